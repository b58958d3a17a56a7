/*
 * Describes the libsqlite3 calls the wrapper makes as a table of typed function pointers, so that
 * nothing has to be linked against the library. The table is filled once at run time, and the
 * wrapper then makes its SQLite calls through it. The constants are the encoding and destructor
 * arguments that go with those calls.
 */
#pragma once
// libsqlite3's C interface as the SQLite wrapper binds it at run time (the product reads no
// header of the library). tests/SQLite3AbiTest.cpp checks every declaration here, and the
// result codes and column types of VUX.SQLite3.h, against sqlite3.h at compile time.

#include "runtime/foundation/VUX.SQLite3.h"

#include <cstdint>

namespace sqliteApi {

constexpr int kUtf16 = 4; // SQLITE_UTF16: native byte order
using Destructor = void (*)(void*);
// Promises SQLite that the bytes stay valid and unchanged while they are bound; it neither copies
// nor frees them.
inline const Destructor kStatic = nullptr;
// Makes SQLite take its own copy before the bind call returns, so the source may be a local
// string.
inline const Destructor kTransient = reinterpret_cast<Destructor>(std::intptr_t(-1)); // SQLITE_TRANSIENT
using CollationCompare = int (*)(void*, int, const void*, int, const void*);
using AggregateStep = void (*)(sqlite3_context*, int, sqlite3_value**);
using AggregateFinal = void (*)(sqlite3_context*);

struct SQLiteApi {
    // True only when every function was found; the pointers may be called only then.
    bool loaded = false;
    int (*open16)(const void*, sqlite3**);
    int (*close)(sqlite3*);
    int (*busy_timeout)(sqlite3*, int);
    const void* (*errmsg16)(sqlite3*);
    int (*get_autocommit)(sqlite3*);
    int (*prepare16_v2)(sqlite3*, const void*, int, sqlite3_stmt**, const void**);
    int (*step)(sqlite3_stmt*);
    int (*finalize)(sqlite3_stmt*);
    int (*bind_blob)(sqlite3_stmt*, int, const void*, int, Destructor);
    // The length is in bytes, not characters, for the UTF-16 calls too.
    int (*bind_text16)(sqlite3_stmt*, int, const void*, int, Destructor);
    int (*bind_int64)(sqlite3_stmt*, int, long long);
    int (*bind_double)(sqlite3_stmt*, int, double);
    int (*bind_null)(sqlite3_stmt*, int);
    int (*column_count)(sqlite3_stmt*);
    const void* (*column_name16)(sqlite3_stmt*, int);
    int (*column_type)(sqlite3_stmt*, int);
    const void* (*column_text16)(sqlite3_stmt*, int);
    long long (*column_int64)(sqlite3_stmt*, int);
    double (*column_double)(sqlite3_stmt*, int);
    const void* (*column_blob)(sqlite3_stmt*, int);
    int (*column_bytes)(sqlite3_stmt*, int);
    int (*column_bytes16)(sqlite3_stmt*, int);
    int (*create_collation16)(sqlite3*, const void*, int, void*, CollationCompare);
    // A scalar function fills the first of the three callbacks and leaves step and final null.
    int (*create_function16)(sqlite3*, const void*, int, int, void*, TVUXSQLiteFunction, AggregateStep,
                             AggregateFinal);
    const void* (*value_text16)(sqlite3_value*);
    int (*value_bytes16)(sqlite3_value*);
    int (*value_int)(sqlite3_value*);
    long long (*value_int64)(sqlite3_value*);
    double (*value_double)(sqlite3_value*);
    void (*result_text16)(sqlite3_context*, const void*, int, Destructor);
    void (*result_int)(sqlite3_context*, int);
    void (*result_double)(sqlite3_context*, double);
    void (*result_null)(sqlite3_context*);
};

} // namespace sqliteApi
