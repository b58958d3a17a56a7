// 100,000 rows inserted in one transaction through the SQLite wrapper (each statement prepared,
// bound and run as callers do), into a fresh database file per iteration.

#include "runtime/foundation/VUX.SQLite3.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr int kRows = 100000;

// The process id in the name keeps two runs at the same time off each other's database. An unset
// or empty TMPDIR falls back to /tmp.
std::string DbFile() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/zolv-bench-sqlite-" + std::to_string(getpid()) + ".db";
}

void BM_SQLiteInsert100kInOneTransaction(benchmark::State& state) {
    const std::string file = DbFile();
    for (auto _ : state) {
        state.PauseTiming();
        // A file left from an earlier pass would already hold the tracks table and its rows, so it
        // goes before the database is opened.
        std::remove(file.c_str());
        auto db = rtl::Create<TVUXSQLiteBase>(rtl::Utf8ToUtf16(file));
        db->Exec(u"CREATE TABLE tracks (id INTEGER PRIMARY KEY, title TEXT, length REAL, plays INTEGER)");
        state.ResumeTiming();
        db->TransactionBegin();
        // Values vary with i: row i = 61 gets the title "Track 61", length 181.5 and 61 plays.
        for (int i = 0; i < kRows; ++i)
            db->Exec(u"INSERT INTO tracks (title, length, plays) VALUES (?1, ?2, ?3)",
                     {UnicodeString(u"Track ") + IntToStr(i), 180.5 + i % 60, Int64(i % 100)});
        if (!db->TransactionEnd()) state.SkipWithError("commit failed");
        state.PauseTiming();
        // Checked with the clock stopped, so counting the rows does not add to the insert time.
        if (db->ExecInt(u"SELECT COUNT(*) FROM tracks") != kRows) state.SkipWithError("rows missing");
        // Let go of the database here, before the next pass removes its file.
        db.reset();
        state.ResumeTiming();
    }
    std::remove(file.c_str());
    state.SetItemsProcessed(Int64(state.iterations()) * kRows);
}
BENCHMARK(BM_SQLiteInsert100kInOneTransaction)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
