#pragma once
// The program's version constants and their texts.

#include "platform/rtl/System.h"

constexpr Integer ZOLVVersionID = 3601;
constexpr Integer ZOLVVersionBuild = 1000;
// A packed file date and time (2026-12-15 12:00:00).
constexpr Cardinal ZOLVVersionBuildDate = 0x5D8F6000;

// Empty for a release build.
UnicodeString ZOLVVersionPrefix();
// The build date as "(dd.MM.yyyy)".
UnicodeString ZOLVVersionDate();
// "v3.60", with " " + the prefix when there is one.
UnicodeString ZOLVVersionShortString();
// "v3.60, build 1000".
UnicodeString ZOLVVersionFullString();
