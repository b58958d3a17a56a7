// The SQLite wrapper's hand-declared libsqlite3 interface against sqlite3.h. Everything but the
// destructor markers is checked while compiling; those are casts, compared when the test runs.

#include "runtime/foundation/VUX.SQLite3.Api.h"
#include "testing/AbiCheck.h"

#include <gtest/gtest.h>

// sqlite3.h makes macros of the result codes our header declares as constants, so the constants
// are taken before it is read.
namespace {
// Once sqlite3.h is read, SQLITE_OK and the other names expand to the library's numbers, even
// where our constant is meant. Without copies under different names the comparison further down
// would test a macro against itself and could not fail.
constexpr Integer kOurOk = SQLITE_OK, kOurError = SQLITE_ERROR, kOurBusy = SQLITE_BUSY, kOurRow = SQLITE_ROW,
                  kOurDone = SQLITE_DONE;
} // namespace

#include <sqlite3.h>

namespace {

using namespace sqliteApi;

// Left of each comparison stands our saved value, right of it the library's macro, so a differing
// number stops the build.
static_assert(kOurOk == SQLITE_OK && kOurError == SQLITE_ERROR && kOurBusy == SQLITE_BUSY &&
              kOurRow == SQLITE_ROW && kOurDone == SQLITE_DONE);
// A column's type is taken over as the library reports it.
static_assert(sctInteger == SQLITE_INTEGER && sctFloat == SQLITE_FLOAT && sctText == SQLITE3_TEXT &&
              sctBlob == SQLITE_BLOB && sctNull == SQLITE_NULL);
// This value goes to the library as the text encoding when a collation or function is registered,
// and stands for UTF-16 in the machine's byte order.
static_assert(kUtf16 == SQLITE_UTF16);

// The library takes this pointer beside a bound blob or text and a text result, to learn how the
// buffer is released.
ZOLV_ABI_CHECK_CALLBACK(Destructor, sqlite3_destructor_type);
// The library itself calls functions of this type, so a mismatch would damage calls coming in, not
// going out.
ZOLV_ABI_CHECK_CALLBACK(TVUXSQLiteFunction, void (*)(sqlite3_context*, int, sqlite3_value**));

// In each pair our declaration stands first and the library's function second. A declaration
// without such a line is not compared.
ZOLV_ABI_CHECK(SQLiteApi::open16, sqlite3_open16);
ZOLV_ABI_CHECK(SQLiteApi::close, sqlite3_close);
ZOLV_ABI_CHECK(SQLiteApi::busy_timeout, sqlite3_busy_timeout);
ZOLV_ABI_CHECK(SQLiteApi::errmsg16, sqlite3_errmsg16);
ZOLV_ABI_CHECK(SQLiteApi::get_autocommit, sqlite3_get_autocommit);
ZOLV_ABI_CHECK(SQLiteApi::prepare16_v2, sqlite3_prepare16_v2);
ZOLV_ABI_CHECK(SQLiteApi::step, sqlite3_step);
ZOLV_ABI_CHECK(SQLiteApi::finalize, sqlite3_finalize);
ZOLV_ABI_CHECK(SQLiteApi::bind_blob, sqlite3_bind_blob);
ZOLV_ABI_CHECK(SQLiteApi::bind_text16, sqlite3_bind_text16);
ZOLV_ABI_CHECK(SQLiteApi::bind_int64, sqlite3_bind_int64);
ZOLV_ABI_CHECK(SQLiteApi::bind_double, sqlite3_bind_double);
ZOLV_ABI_CHECK(SQLiteApi::bind_null, sqlite3_bind_null);
ZOLV_ABI_CHECK(SQLiteApi::column_count, sqlite3_column_count);
ZOLV_ABI_CHECK(SQLiteApi::column_name16, sqlite3_column_name16);
ZOLV_ABI_CHECK(SQLiteApi::column_type, sqlite3_column_type);
ZOLV_ABI_CHECK(SQLiteApi::column_text16, sqlite3_column_text16);
ZOLV_ABI_CHECK(SQLiteApi::column_int64, sqlite3_column_int64);
ZOLV_ABI_CHECK(SQLiteApi::column_double, sqlite3_column_double);
ZOLV_ABI_CHECK(SQLiteApi::column_blob, sqlite3_column_blob);
ZOLV_ABI_CHECK(SQLiteApi::column_bytes, sqlite3_column_bytes);
ZOLV_ABI_CHECK(SQLiteApi::column_bytes16, sqlite3_column_bytes16);
ZOLV_ABI_CHECK(SQLiteApi::create_collation16, sqlite3_create_collation16);
ZOLV_ABI_CHECK(SQLiteApi::create_function16, sqlite3_create_function16);
ZOLV_ABI_CHECK(SQLiteApi::value_text16, sqlite3_value_text16);
ZOLV_ABI_CHECK(SQLiteApi::value_bytes16, sqlite3_value_bytes16);
ZOLV_ABI_CHECK(SQLiteApi::value_int, sqlite3_value_int);
ZOLV_ABI_CHECK(SQLiteApi::value_int64, sqlite3_value_int64);
ZOLV_ABI_CHECK(SQLiteApi::value_double, sqlite3_value_double);
ZOLV_ABI_CHECK(SQLiteApi::result_text16, sqlite3_result_text16);
ZOLV_ABI_CHECK(SQLiteApi::result_int, sqlite3_result_int);
ZOLV_ABI_CHECK(SQLiteApi::result_double, sqlite3_result_double);
ZOLV_ABI_CHECK(SQLiteApi::result_null, sqlite3_result_null);

TEST(SQLite3Abi, DestructorMarkersAreTheLibrarys) {
    // A null marker promises that the buffer stays valid, so the library neither copies nor frees
    // it.
    EXPECT_EQ(kStatic, SQLITE_STATIC);
    // This marker makes the library take its own copy before the call returns. Any other non-null
    // value would be called as a function.
    EXPECT_EQ(kTransient, SQLITE_TRANSIENT);
}

} // namespace
