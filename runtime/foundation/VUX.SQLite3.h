#pragma once
// The SQLite 3 wrapper: a database object that opens one file, runs statements under its own
// lock, hands query results out as table objects, nests transactions and update sections and
// registers the "UNICODE" collation and the key-list functions on every database it opens.
//
// libsqlite3 is loaded by soname (libsqlite3.so.0) on the first call into it, so a process that
// never opens a database never loads it; only the ABI test reads its header. When it cannot be
// loaded, every call fails with SQLITE_ERROR and the text "Cannot load libsqlite3.so.0".
//
// Statement failures are reported: `Exec` is false when the statement fails while running, and
// a failure inside a transaction rolls it back and makes the rest of it (down to the outermost
// `TransactionEnd`, which then returns false) refuse to run, so no half of it is committed.
// Values from outside should travel as parameters (the `params` forms bind ?1, ?2, ...).
//
// Threading: a database object may be used from several threads. Everything that prepares or
// runs a statement holds the database lock (re-entrant per thread); a transaction holds it from
// `TransactionBegin` to the matching `TransactionEnd`, so other threads wait for the whole
// transaction. A statement or table handed out is read outside the lock by one thread, and is
// freed before its database.

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Types.h"
#include "platform/rtl/Variants.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.Threading.h"

#include <initializer_list>
#include <vector>

class TMemoryStream;
class TStream;

// SQLite's own opaque types (no header: the library is bound at run time).
struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_context;
struct sqlite3_value;

// SQLite result codes the callers look at.
constexpr Integer SQLITE_OK = 0;
constexpr Integer SQLITE_ERROR = 1;
constexpr Integer SQLITE_BUSY = 5;
constexpr Integer SQLITE_ROW = 100;
constexpr Integer SQLITE_DONE = 101;

enum TVUXSQLiteColumnType : Byte {
    sctUnknown = 0,
    sctInteger = 1,
    sctFloat = 2,
    sctText = 3,
    sctBlob = 4,
    sctNull = 5,
};

class TVUXSQLiteColumn : public TObject {
    ZOLV_CLASS(TVUXSQLiteColumn, TObject)
public:
    TVUXSQLiteColumnType DataType = sctUnknown;
    UnicodeString Name;
    Cardinal NameHash = 0; // ElfHash of the name, ignoring case
};

struct TVUXSQLiteBaseCompressInfo {
    float Ratio = 0;       // percent the file shrank by, 0 when it did not
    UInt64 SizeBefore = 0; // bytes
    UInt64 SizeAfter = 0;
};

// Bound in order to ?1, ?2, ...: integers as 64-bit, doubles, texts; Empty as NULL.
using TVUXSQLiteParams = std::vector<Variant>;

// A scalar SQL function's callback: (context, argument count, arguments).
using TVUXSQLiteFunction = void (*)(sqlite3_context* context, int argc, sqlite3_value** argv);

class TVUXSQLiteBase;
class TVUXSQLiteTable;
// The class reference of table objects: makes one around a statement positioned on its first row.
using TVUXSQLiteTableClass = TVUXSQLiteTable* (*)(TVUXSQLiteBase* base, sqlite3_stmt* statement);

// One prepared statement positioned on a result row; owns the statement.
class TVUXSQLiteTable : public TObject {
    ZOLV_CLASS(TVUXSQLiteTable, TObject)
public:
    TVUXSQLiteTable(TVUXSQLiteBase* base, sqlite3_stmt* statement);
    ~TVUXSQLiteTable() override;
    TVUXSQLiteTable(const TVUXSQLiteTable&) = delete;
    TVUXSQLiteTable& operator=(const TVUXSQLiteTable&) = delete;

    static TVUXSQLiteTable* Create(TVUXSQLiteBase* base, sqlite3_stmt* statement) {
        return new TVUXSQLiteTable(base, statement);
    }

    // Steps the statement: true while a row is there.
    bool NextRecord();

    // Up to the first zero character; empty for NULL.
    UnicodeString ReadStr(Integer column);
    UnicodeString ReadStr(const UnicodeString& name) { return ReadStr(GetFieldIndex(name)); }
    Int64 ReadInt(Integer column);
    Int64 ReadInt(const UnicodeString& name) { return ReadInt(GetFieldIndex(name)); }
    double ReadDouble(Integer column);
    double ReadDouble(const UnicodeString& name) { return ReadDouble(GetFieldIndex(name)); }
    // The column's size in bytes; with a stream, its size becomes that and the bytes are copied in.
    Integer ReadBlob(Integer column, TStream* stream);
    Integer ReadBlob(const UnicodeString& name, TStream* stream) {
        return ReadBlob(GetFieldIndex(name), stream);
    }

    // The first column of that name (ignoring case); -1 when none.
    Integer GetFieldIndex(const UnicodeString& name);
    Integer GetColumnCount();
    TVUXSQLiteColumn* GetColumn(Integer index);

    TVUXSQLiteBase* Base() const { return FBase; }
    sqlite3_stmt* Statement() const { return FStatement; }

protected:
    // The column list of the current row, made on first use.
    void FetchColumns();

private:
    std::unique_ptr<TVUXObjectList> FColumns;
    TVUXSQLiteBase* FBase;
    bool FColumnsFetched = false;
    sqlite3_stmt* FStatement;
};

class TVUXSQLiteBase : public TVUXUnknownObject {
    ZOLV_CLASS(TVUXSQLiteBase, TVUXUnknownObject)
    ZOLV_CREATE_WITH_RTL_NEW
public:
    // Opens the database with the "UNICODE" collation and a busy time-out of 1000 ms. A failure
    // to open is reported and leaves an object whose calls fail. The virtual set-up
    // (InitializeFunctions, InitializeTables, then synchronous=FULL) runs in AfterConstruction
    // (rtl::Create / rtl::New), or before the first statement of an object made with plain new.
    explicit TVUXSQLiteBase(const UnicodeString& fileName);
    ~TVUXSQLiteBase() override;
    TVUXSQLiteBase(const TVUXSQLiteBase&) = delete;
    TVUXSQLiteBase& operator=(const TVUXSQLiteBase&) = delete;

    void AfterConstruction() override;

    // Prepares, runs and finalizes; true when the statement ran to its end or gave a row.
    bool Exec(const UnicodeString& sql);
    bool Exec(const UnicodeString& sql, const TVUXSQLiteParams& params);
    // True only when the statement gave a row; the statement then stays open on it and belongs
    // to the caller (sqlite3_finalize through FinalizeStatement).
    bool Exec(const UnicodeString& sql, sqlite3_stmt*& statement);
    bool Exec(const UnicodeString& sql, const TVUXSQLiteParams& params, sqlite3_stmt*& statement);
    // As above, with a table object of GetTableClass around the statement (the caller frees it).
    // On false the out argument is left as it was.
    bool Exec(const UnicodeString& sql, TVUXSQLiteTable*& table);
    bool Exec(const UnicodeString& sql, const TVUXSQLiteParams& params, TVUXSQLiteTable*& table);
    // Column 0 of the first row; -1 when there is no row.
    Int64 ExecInt(const UnicodeString& sql);
    Int64 ExecInt(const UnicodeString& sql, const TVUXSQLiteParams& params);
    // Binds parameter 1 to the memory stream's bytes (an empty blob without a stream) and runs
    // the statement; true when it ran to its end or gave a row.
    bool ExecInsertBlob(const UnicodeString& sql, TMemoryStream* stream);
    // Binds the params to ?1 .. ?n and the bytes to ?n+1 (NULL when data is null) and runs the
    // statement; true when it ran to its end or gave a row.
    bool ExecWithBlob(const UnicodeString& sql, const TVUXSQLiteParams& params, const void* data, Int64 size);
    // The column names of a table (the caller frees the list); the name is quoted as an
    // identifier, so any text is safe.
    TVUXStringList* FetchColumns(const UnicodeString& tableName);

    bool PrepareQuery(const UnicodeString& sql, sqlite3_stmt*& statement);
    // Keeps the code; reports a non-zero code's message; true for 0.
    bool CheckError(Integer code);
    // With ShowErrors, shows "Error: %s (%d)\r\nLast query:\r\n%s" through the exception display.
    virtual void ErrorMsg(const UnicodeString& text);
    bool CreateFunction(const UnicodeString& name, Integer argCount, TVUXSQLiteFunction function);
    static void FinalizeStatement(sqlite3_stmt* statement);

    void Lock() { FLock.Enter(); }
    void Unlock() { FLock.Leave(); }

    // Nest; only the outermost pair runs BEGIN and COMMIT. The lock is held in between.
    void TransactionBegin();
    // True when the outermost end committed (always true for an inner end). After a failure in
    // the transaction it rolls back and returns false.
    bool TransactionEnd();
    // synchronous=OFF from the outermost BeginUpdate to its EndUpdate.
    virtual void BeginUpdate();
    virtual void EndUpdate();
    // VACUUM, with the file's sizes before and after.
    TVUXSQLiteBaseCompressInfo Compress();

    virtual TVUXSQLiteTableClass GetTableClass() { return &TVUXSQLiteTable::Create; }

    const UnicodeString& FileName() const { return FFileName; }
    sqlite3* Handle() const { return FHandle; }
    Integer LastErrorCode() const { return FLastErrorCode; }
    const UnicodeString& LastQuery() const { return FLastQuery; }
    Integer TransactionDepth() const { return FTransactionDepth; }
    Integer UpdateDepth() const { return FUpdateDepth; }
    bool ShowErrors = false;

protected:
    // Registers KeyContains, KeyExclude and KeyInclude.
    virtual void InitializeFunctions();
    virtual void InitializeTables() {}

private:
    // Lock held: the virtual set-up, once.
    void EnsureInitialized();
    // Lock held: prepares and binds; false (reported) on failure.
    bool Prepare(const UnicodeString& sql, const TVUXSQLiteParams* params, sqlite3_stmt*& statement);
    bool Run(const UnicodeString& sql, const TVUXSQLiteParams* params);
    bool RunForRow(const UnicodeString& sql, const TVUXSQLiteParams* params, sqlite3_stmt*& statement);
    bool RunForTable(const UnicodeString& sql, const TVUXSQLiteParams* params, TVUXSQLiteTable*& table);
    Int64 RunInt(const UnicodeString& sql, const TVUXSQLiteParams* params);
    // Lock held, after a failed statement was reported and finalized: marks the transaction
    // failed and rolls back an open one.
    void Failed();

    UnicodeString FFileName;
    sqlite3* FHandle = nullptr;
    Integer FLastErrorCode = 0;
    UnicodeString FLastQuery;
    TVUXCriticalSection FLock;
    Integer FTransactionDepth = 0;
    bool FTransactionFailed = false;
    Integer FUpdateDepth = 0;
    bool FInitialized = false;
};

// SQL string literals for text that callers build: the value in single quotes, quotes doubled.
UnicodeString PrepareData(Int64 value);
UnicodeString PrepareData(const UnicodeString& value);
UnicodeString PrepareData(const Variant& value);
// An identifier in double quotes, double quotes doubled.
UnicodeString PrepareIdentifier(const UnicodeString& name);
// 15 significant digits, "." whatever the locale.
UnicodeString SQLiteFormatDouble(double value);
UnicodeString SQLiteEncodeDateTime(TDateTime value);

// Arguments and results of SQL functions.
UnicodeString SQLiteVarToText(sqlite3_value* value);
Integer SQLiteVarToInt32(sqlite3_value* value);
Int64 SQLiteVarToInt64(sqlite3_value* value);
double SQLiteVarToDouble(sqlite3_value* value);
void SQLiteResultSet(sqlite3_context* context, const UnicodeString& text);
void SQLiteResultSet(sqlite3_context* context, Integer value);
void SQLiteResultSet(sqlite3_context* context, double value);
void SQLiteResultSetNull(sqlite3_context* context);
