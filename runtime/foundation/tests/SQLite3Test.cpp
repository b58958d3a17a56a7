/*
 * Runs the SQLite wrapper against real database files in temporary folders and checks statements,
 * result tables, blobs, SQL functions, transactions and compaction. Databases are opened as
 * RecordingBase, so errors meant for the user land in a vector, which many tests expect to be
 * empty at the end. A query hands back a raw table pointer through its last argument, and the test
 * puts it into a unique_ptr at once. Where a rule is about commits or locks, a second connection
 * to the same file shows what others can see.
 */
#include "runtime/foundation/VUX.SQLite3.h"

#include "PinnedLocaleTest.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/UnicodeConv.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zolv::testing;

namespace {

// Records the errors instead of showing them.
class RecordingBase : public TVUXSQLiteBase {
public:
    using TVUXSQLiteBase::TVUXSQLiteBase;
    // The base class reports through this method, so the size of Errors counts the reports: one
    // failing step adds exactly one.
    void ErrorMsg(const UnicodeString& text) override { Errors.push_back(text); }
    // Reports stay in order of arrival and pile up over a test, so a test that counts them late
    // has to clear the vector first.
    std::vector<UnicodeString> Errors;
};

// A test that needs a second connection or an outside tool must keep the returned name, because
// another call asks for another temporary folder.
UnicodeString NewDbFile(const std::string& name = "db.sqlite") {
    return rtl::Utf8ToUtf16((MakeTempDir("sql") / name).string());
}

std::unique_ptr<RecordingBase> Open(const UnicodeString& file) {
    return rtl::Create<RecordingBase>(file);
}

class SQLiteTest : public PinnedLocaleTest {};

TEST_F(SQLiteTest, StatementsTablesAndBlobs) {
    auto db = Open(NewDbFile());
    ASSERT_NE(db->Handle(), nullptr);
    ASSERT_TRUE(db->Exec(u"CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, score REAL, data BLOB)"));
    EXPECT_TRUE(db->Exec(u"INSERT INTO t (name, score) VALUES (?1, ?2)", {u"Grüße 'quoted'", 2.5}));
    // The empty Variant is stored as NULL. The integer 7 becomes 7.0, since the column has REAL
    // affinity.
    EXPECT_TRUE(db->Exec(u"INSERT INTO t (name, score) VALUES (?1, ?2)", {Variant(), Int64(7)}));

    // ExecInt reduces a result to one number, so for the caller a stored -1 or 0 looks the same as
    // a missing row or a NULL.
    EXPECT_EQ(db->ExecInt(u"SELECT COUNT(*) FROM t"), 2);
    EXPECT_EQ(db->ExecInt(u"SELECT id FROM t WHERE id > 100"), -1); // no row
    EXPECT_EQ(db->ExecInt(u"SELECT name FROM t WHERE id = 2"), 0);  // NULL

    // The made-up address is compared and not dereferenced. Starting from null could not tell a
    // pointer left alone from one set to null.
    TVUXSQLiteTable* sentinel = reinterpret_cast<TVUXSQLiteTable*>(0x1);
    TVUXSQLiteTable* t = sentinel;
    EXPECT_FALSE(db->Exec(u"SELECT * FROM t WHERE id > 100", t));
    EXPECT_EQ(t, sentinel); // left as it was

    t = nullptr;
    ASSERT_TRUE(db->Exec(u"SELECT id, name AS Title, score FROM t ORDER BY id", t));
    std::unique_ptr<TVUXSQLiteTable> table(t);
    ASSERT_EQ(table->GetColumnCount(), 3);
    // The alias in the SELECT names the column, not the name it has in the table.
    EXPECT_EQ(table->GetColumn(1)->Name, u"Title");
    EXPECT_EQ(table->GetColumn(1)->DataType, sctText);
    EXPECT_EQ(table->GetColumn(2)->DataType, sctFloat);
    // Field names are looked up without regard to case, and an unknown one gives -1.
    EXPECT_EQ(table->GetFieldIndex(u"TITLE"), 1);
    EXPECT_EQ(table->GetFieldIndex(u"missing"), -1);
    // The table already stands on its first row when Exec returns. A loop over the rows must
    // therefore read first and call NextRecord afterwards, or it skips a row.
    EXPECT_EQ(table->ReadStr(u"title"), u"Grüße 'quoted'");
    EXPECT_EQ(table->ReadDouble(2), 2.5);
    ASSERT_TRUE(table->NextRecord());
    // Row 2 holds NULL here, which reads as empty text.
    EXPECT_EQ(table->ReadStr(u"Title"), u"");
    EXPECT_EQ(table->ReadInt(u"score"), 7);
    EXPECT_EQ(table->ReadStr(u"missing"), u""); // column -1
    EXPECT_FALSE(table->NextRecord());
    table.reset();

    // Blobs: a stream's bytes, an empty blob without a stream; a plain INSERT is a success.
    TMemoryStream bytes;
    const std::string payload = RandomBytes(3000, 1);
    bytes.WriteBuffer(payload.data(), Int64(payload.size()));
    EXPECT_TRUE(db->ExecInsertBlob(u"UPDATE t SET data = ?1 WHERE id = 1", &bytes));
    EXPECT_TRUE(db->ExecInsertBlob(u"INSERT INTO t (name, data) VALUES ('empty', ?1)", nullptr));
    // The three rows come back as the payload, the NULL of row 2 and the empty blob.
    ASSERT_TRUE(db->Exec(u"SELECT data FROM t ORDER BY id", t));
    table.reset(t);
    TMemoryStream back;
    EXPECT_EQ(table->ReadBlob(0, &back), 3000);
    EXPECT_EQ(std::string(static_cast<const char*>(back.Memory()), size_t(back.Size())), payload);
    ASSERT_TRUE(table->NextRecord());
    EXPECT_EQ(table->ReadBlob(0, nullptr), 0); // NULL
    ASSERT_TRUE(table->NextRecord());
    // The stream still holds the 3000 bytes of the first row, so its size of 0 afterwards shows
    // that an empty blob also clears old contents.
    EXPECT_EQ(table->ReadBlob(0, &back), 0);
    EXPECT_EQ(back.Size(), 0);
    table.reset();
    // ReadBlob returns 0 for NULL and for an empty blob alike. Asking SQL for the type proves that
    // the null stream was stored as a blob of length zero.
    EXPECT_EQ(db->ExecInt(u"SELECT typeof(data) = 'blob' FROM t WHERE name = 'empty'"), 1);

    // The caller owns the returned list, whose order is that of the CREATE TABLE: id, name, score,
    // data.
    std::unique_ptr<TVUXStringList> cols(db->FetchColumns(u"t"));
    ASSERT_EQ(cols->Count(), 4);
    EXPECT_EQ(cols->GetString(3), u"data");
    // The SELECT without rows returned false above, yet nothing was reported. False from a query
    // can mean an empty result as well as an error.
    EXPECT_TRUE(db->Errors.empty());
}

TEST_F(SQLiteTest, FailuresAreReported) {
    auto db = Open(NewDbFile());
    ASSERT_TRUE(db->Exec(u"CREATE TABLE u (k TEXT UNIQUE)"));
    EXPECT_TRUE(db->Exec(u"INSERT INTO u VALUES ('a')"));
    // The step fails: reported, false.
    EXPECT_FALSE(db->Exec(u"INSERT INTO u VALUES ('a')"));
    // This is the basic code, not the extended one for a unique violation, so callers can compare
    // it with the plain constants.
    EXPECT_EQ(db->LastErrorCode(), 19); // SQLITE_CONSTRAINT
    ASSERT_EQ(db->Errors.size(), 1u);
    EXPECT_NE(db->Errors[0].find(u"UNIQUE"), UnicodeString::npos);
    // UNIQUE lets several NULLs through, so the next insert can fail only because a null stream is
    // stored as an empty blob, and two of those are equal.
    EXPECT_TRUE(db->ExecInsertBlob(u"INSERT INTO u VALUES (?1)", nullptr));
    EXPECT_FALSE(db->ExecInsertBlob(u"INSERT INTO u VALUES (?1)", nullptr)); // a second empty blob
    // Preparation errors.
    EXPECT_FALSE(db->Exec(u"SELEKT 1"));
    // The text is kept even though it could not be prepared.
    EXPECT_EQ(db->LastQuery(), u"SELEKT 1");
    // An error gives the same -1 as an empty result.
    EXPECT_EQ(db->ExecInt(u"SELECT nope FROM u"), -1);

    // A table name from outside cannot add statements.
    std::unique_ptr<TVUXStringList> cols(db->FetchColumns(u"u\"); DROP TABLE u; --"));
    // The whole string is quoted as a single identifier, so SQLite looks for a table of that odd
    // name and finds no columns.
    EXPECT_EQ(cols->Count(), 0);
    // The two rows are 'a' and the empty blob, so the table was not dropped.
    EXPECT_EQ(db->ExecInt(u"SELECT COUNT(*) FROM u"), 2);
    EXPECT_EQ(PrepareIdentifier(u"a\"b"), u"\"a\"\"b\"");

    // A database that cannot be opened: reported, and every call fails.
    RecordingBase bad(u"/nonexistent-folder/x.db");
    // A failed open does not throw. The object stays usable, and the failure shows in return
    // values, the error code and the reports.
    EXPECT_FALSE(bad.Exec(u"CREATE TABLE x (v)"));
    EXPECT_NE(bad.LastErrorCode(), 0);
    EXPECT_FALSE(bad.Errors.empty());
}

TEST_F(SQLiteTest, KeyFunctionsAndCollationInSql) {
    auto db = Open(NewDbFile());
    struct Case {
        const char16_t* sql;
        const char16_t* expected;
    };
    // A key is a text of parts joined by slashes. KeyContains compares whole parts without regard
    // to case, so 'B' is found in 'a/b/c' but 'b' is not found in 'a/bc'. KeyExclude takes a part
    // out together with one slash, and KeyInclude appends a part unless it is there already: 'a/x'
    // with 'X' stays 'a/x'.
    const Case cases[] = {
        {u"KeyContains('a/b/c', 'B')", u"1"},     {u"KeyContains('a/bc', 'b')", u"0"},
        {u"KeyContains('', '')", u"1"},           {u"KeyContains('a', '')", u"0"},
        {u"KeyContains('a/b', 'a/b/c')", u"0"},   {u"KeyExclude('a/b/c', 'b')", u"a/c"},
        {u"KeyExclude('a/b', 'b')", u"a"},        {u"KeyExclude('b/c', 'B')", u"c"},
        {u"KeyExclude('a/c', 'b')", u"a/c"},      {u"KeyInclude('', 'x')", u"x"},
        {u"KeyInclude('a', 'x')", u"a/x"},        {u"KeyInclude('a/x', 'X')", u"a/x"},
        {u"KeyInclude('Ä/b', 'ä')", u"Ä/b"},      {u"'abc' = 'ABC' COLLATE UNICODE", u"1"},
        {u"'abc' < 'ABD' COLLATE UNICODE", u"1"},
    };
    for (const Case& c : cases) {
        TVUXSQLiteTable* t = nullptr;
        // Selecting a bare expression gives exactly one row, so Exec must return true. Truth
        // values arrive as 1 or 0 and are read as text like the rest.
        ASSERT_TRUE(db->Exec(UnicodeString(u"SELECT ") + c.sql, t)) << rtl::Utf16ToUtf8(c.sql);
        std::unique_ptr<TVUXSQLiteTable> table(t);
        EXPECT_EQ(table->ReadStr(0), c.expected) << rtl::Utf16ToUtf8(c.sql);
    }

    ASSERT_TRUE(db->Exec(u"CREATE TABLE n (name TEXT COLLATE UNICODE, keys TEXT)"));
    for (const char16_t* name : {u"b", u"C", u"ä", u"A"})
        ASSERT_TRUE(db->Exec(u"INSERT INTO n VALUES (?1, 'rock/pop')", {name}));
    TVUXSQLiteTable* t = nullptr;
    // ORDER BY names no collation and takes the column's own. Plain code order would give A,C,b,ä
    // instead of A,ä,b,C.
    ASSERT_TRUE(db->Exec(u"SELECT group_concat(name, ',') FROM (SELECT name FROM n ORDER BY name)", t));
    std::unique_ptr<TVUXSQLiteTable> table(t);
    EXPECT_EQ(table->ReadStr(0), u"A,ä,b,C");
    table.reset();
    // Both functions also work inside an UPDATE: 'rock/pop' without 'ROCK' leaves 'pop' in the
    // four rows.
    EXPECT_TRUE(db->Exec(u"UPDATE n SET keys = KeyExclude(keys, 'ROCK') WHERE KeyContains(keys, 'rock')"));
    EXPECT_EQ(db->ExecInt(u"SELECT COUNT(*) FROM n WHERE keys = 'pop'"), 4);
    EXPECT_TRUE(db->Errors.empty());
}

// What we write, the sqlite3 tool reads; what it writes, we read.
TEST_F(SQLiteTest, SqliteToolReadsOurTables) {
    ZOLV_REQUIRE_TOOL("sqlite3");
    const UnicodeString file = NewDbFile();
    {
        // The connection closes at the end of this block, so the file is complete and unlocked
        // before the tool opens it.
        auto db = Open(file);
        ASSERT_TRUE(db->Exec(u"CREATE TABLE art (id INTEGER PRIMARY KEY, album TEXT, size REAL, img BLOB)"));
        db->TransactionBegin();
        EXPECT_TRUE(db->Exec(u"INSERT INTO art (album, size) VALUES (?1, ?2)",
                             {u"Motörhead — 1916 \U0001F3B8", 1.25}));
        TMemoryStream img;
        img.WriteBuffer("\x89PNG\r\n", 6);
        EXPECT_TRUE(db->ExecInsertBlob(u"UPDATE art SET img = ?1 WHERE id = 1", &img));
        EXPECT_TRUE(db->TransactionEnd());
    }
    const std::string path = rtl::Utf16ToUtf8(file);
    std::string out;
    ASSERT_EQ(RunTool({"sqlite3", path, "SELECT id, album, size, hex(img) FROM art; PRAGMA integrity_check;"},
                      &out),
              0);
    // The last character of the title is a surrogate pair in UTF-16 but four bytes in the tool's
    // UTF-8, so the conversion is checked too. The hex digits are the six image bytes, and "ok" is
    // the integrity check's answer.
    EXPECT_EQ(out, "1|Motörhead — 1916 \xf0\x9f\x8e\xb8|1.25|89504E470D0A\nok\n");

    const std::string theirs = rtl::Utf16ToUtf8(NewDbFile("theirs.sqlite"));
    ASSERT_EQ(
        RunTool({"sqlite3", theirs,
                 "CREATE TABLE r (name TEXT, url TEXT); INSERT INTO r VALUES ('Радио 1', 'http://x/');"}),
        0);
    auto db = Open(rtl::Utf8ToUtf16(theirs));
    TVUXSQLiteTable* t = nullptr;
    ASSERT_TRUE(db->Exec(u"SELECT name, url FROM r", t));
    std::unique_ptr<TVUXSQLiteTable> table(t);
    EXPECT_EQ(table->ReadStr(u"name"), u"Радио 1");
}

TEST_F(SQLiteTest, NestedTransactionsCommitOnce) {
    const UnicodeString file = NewDbFile();
    auto db = Open(file);
    auto other = Open(file);
    ASSERT_TRUE(db->Exec(u"CREATE TABLE t (v INTEGER)"));
    db->TransactionBegin();
    db->TransactionBegin(); // a second BEGIN would fail: one transaction
    EXPECT_TRUE(db->Exec(u"INSERT INTO t VALUES (1)"));
    EXPECT_TRUE(db->TransactionEnd());
    // The inner end merely lowers the depth from 2 to 1. The COMMIT comes when the depth reaches
    // 0, which is why the other connection still counts no rows here.
    EXPECT_EQ(db->TransactionDepth(), 1);
    EXPECT_EQ(other->ExecInt(u"SELECT COUNT(*) FROM t"), 0); // not committed yet
    EXPECT_TRUE(db->Exec(u"INSERT INTO t VALUES (2)"));
    EXPECT_TRUE(db->TransactionEnd());
    EXPECT_EQ(db->TransactionDepth(), 0);
    EXPECT_EQ(other->ExecInt(u"SELECT COUNT(*) FROM t"), 2);
    EXPECT_TRUE(db->Errors.empty());
    EXPECT_TRUE(other->Errors.empty());

    db->BeginUpdate();
    db->BeginUpdate();
    EXPECT_EQ(db->ExecInt(u"PRAGMA synchronous"), 0);
    db->EndUpdate();
    EXPECT_EQ(db->ExecInt(u"PRAGMA synchronous"), 0);
    db->EndUpdate();
    EXPECT_EQ(db->ExecInt(u"PRAGMA synchronous"), 2);
}

TEST_F(SQLiteTest, FailedTransactionsNeverLookCommitted) {
    const UnicodeString file = NewDbFile();
    auto db = Open(file);
    ASSERT_TRUE(db->Exec(u"CREATE TABLE t (v INTEGER UNIQUE)"));

    // A failing statement rolls the transaction back; the rest of it does not run.
    db->TransactionBegin();
    EXPECT_TRUE(db->Exec(u"INSERT INTO t VALUES (1)"));
    EXPECT_FALSE(db->Exec(u"INSERT INTO t VALUES (1)"));
    // The table itself would accept 2. After the rollback the statement would run outside a
    // transaction and be stored on its own, so Exec refuses it until TransactionEnd.
    EXPECT_FALSE(db->Exec(u"INSERT INTO t VALUES (2)"));
    // The end call is still needed to close the pair, and its false tells the caller that nothing
    // was stored.
    EXPECT_FALSE(db->TransactionEnd());
    EXPECT_EQ(db->ExecInt(u"SELECT COUNT(*) FROM t"), 0);

    // COMMIT fails while another connection reads: reported, rolled back, not committed.
    auto reader = Open(file);
    ASSERT_TRUE(reader->Exec(u"INSERT INTO t VALUES (10)"));
    ASSERT_TRUE(reader->Exec(u"INSERT INTO t VALUES (11)"));
    sqlite3_stmt* open = nullptr;
    ASSERT_TRUE(reader->Exec(u"SELECT v FROM t", open)); // holds a shared lock while open
    // The UNIQUE failure above has left its report here and would spoil the count below.
    db->Errors.clear();
    db->TransactionBegin();
    // Writing is possible beside a reader, as the change waits in the transaction. It is the
    // COMMIT that needs the file for itself and gets SQLITE_BUSY.
    EXPECT_TRUE(db->Exec(u"INSERT INTO t VALUES (3)"));
    EXPECT_FALSE(db->TransactionEnd());
    EXPECT_EQ(db->LastErrorCode(), SQLITE_BUSY);
    EXPECT_EQ(db->Errors.size(), 1u);
    // While this statement is open, its lock would make the next COMMIT fail as well.
    TVUXSQLiteBase::FinalizeStatement(open);
    EXPECT_EQ(reader->ExecInt(u"SELECT COUNT(*) FROM t WHERE v = 3"), 0);

    // The connection is usable again.
    db->TransactionBegin();
    EXPECT_TRUE(db->Exec(u"INSERT INTO t VALUES (4)"));
    EXPECT_TRUE(db->TransactionEnd());
    // The rows are 10, 11 and 4; the 3 was rolled back.
    EXPECT_EQ(reader->ExecInt(u"SELECT COUNT(*) FROM t"), 3);
}

TEST_F(SQLiteTest, TwoThreadsShareOneDatabase) {
    auto db = Open(NewDbFile());
    ASSERT_TRUE(db->Exec(u"CREATE TABLE t (thread INTEGER, n INTEGER)"));
    auto work = [&](int id) {
        // Each pass adds i and -i in one transaction on the shared connection. Counting only its
        // own rows, a thread must see 2 after the first pass and 40 after the last, however the
        // two interleave.
        for (int i = 0; i < 20; ++i) {
            db->TransactionBegin();
            db->Exec(u"INSERT INTO t VALUES (?1, ?2)", {id, i});
            db->Exec(u"INSERT INTO t VALUES (?1, ?2)", {id, -i});
            db->TransactionEnd();
            TVUXSQLiteTable* t = nullptr;
            if (db->Exec(u"SELECT COUNT(*) FROM t WHERE thread = ?1", {id}, t)) {
                std::unique_ptr<TVUXSQLiteTable> table(t);
                EXPECT_EQ(table->ReadInt(0), 2 * (i + 1));
            }
        }
    };
    std::thread a(work, 1), b(work, 2);
    a.join();
    b.join();
    // Two threads times 20 passes times 2 rows make 80, and the pairs cancel to a sum of 0, so
    // half a pair would show.
    EXPECT_EQ(db->ExecInt(u"SELECT COUNT(*) FROM t"), 80);
    EXPECT_EQ(db->ExecInt(u"SELECT SUM(n) FROM t"), 0);
    EXPECT_TRUE(db->Errors.empty());
}

TEST_F(SQLiteTest, CompressAndLiterals) {
    const UnicodeString file = NewDbFile();
    auto db = Open(file);
    ASSERT_TRUE(db->Exec(u"CREATE TABLE t (v TEXT)"));
    TVUXSQLiteBaseCompressInfo same = db->Compress();
    EXPECT_GT(same.SizeBefore, 0u);
    EXPECT_EQ(same.Ratio, 0);
    db->TransactionBegin();
    // The rows hold 100,000 characters. DELETE leaves their pages in the file as free space, which
    // gives Compress something to return.
    for (int i = 0; i < 200; ++i)
        db->Exec(u"INSERT INTO t VALUES (?1)", {UnicodeString(500, u'x')});
    EXPECT_TRUE(db->TransactionEnd());
    ASSERT_TRUE(db->Exec(u"DELETE FROM t"));
    TVUXSQLiteBaseCompressInfo info = db->Compress();
    EXPECT_LT(info.SizeAfter, info.SizeBefore);
    // Ratio grows with the space won back: 0 for the unchanged file above, over 50 here.
    EXPECT_GT(info.Ratio, 50);

    EXPECT_EQ(PrepareData(UnicodeString(u"it's")), u"'it''s'");
    // Numbers are quoted like text, so the result can go into a statement without regard to its
    // type.
    EXPECT_EQ(PrepareData(Int64(-42)), u"'-42'");
    EXPECT_EQ(PrepareData(Variant(u"a'b")), u"'a''b'");
    EXPECT_EQ(PrepareData(Variant(Int64(7))), u"'7'");
    // The settings are global, so they are put back at the end; a failed EXPECT still gets that
    // far.
    const TFormatSettings saved = FormatSettings;
    FormatSettings.DecimalSeparator = u',';
    // SQL needs a point whatever the user's settings say, because a comma would separate two
    // values.
    EXPECT_EQ(SQLiteFormatDouble(0.5), u"0.5");
    EXPECT_EQ(SQLiteFormatDouble(1.0 / 3), u"0.333333333333333");
    EXPECT_EQ(SQLiteEncodeDateTime(36526.25), u"36526.25");
    FormatSettings = saved;
}

} // namespace
