#!/usr/bin/python3
# Runs one statement on a library file through Python's sqlite3 module, with the values bound to
# its '?' placeholders, and prints the first column of every row, one a line. The request is the
# JSON file named by the first argument: {"db": file, "sql": text, "params": [values]}. The engine's ExtractExt is
# given here from its definition: the name's extension (after its last '/' and '.'), cut at a
# ':' (a track inside a container), upper-cased.
import json
import sqlite3
import sys


def extract_ext(name):
    if name is None:
        return ""
    name = name[name.rfind("/") + 1:]
    dot = name.rfind(".")
    if dot < 0:
        return ""
    ext = name[dot + 1:]
    colon = ext.find(":")
    if colon >= 0:
        ext = ext[:colon]
    return ext.upper()


with open(sys.argv[1], encoding="utf-8") as f:
    request = json.load(f)
db = sqlite3.connect(request["db"])
db.create_function("ExtractExt", 1, extract_ext)
for row in db.execute(request["sql"], request["params"]):
    print(row[0])
