// The SQLite wrapper. libsqlite3 is bound here by soname through the platform's library loader;
// its functions are declared by hand (VUX.SQLite3.Api.h, checked against the library's header by
// a test), so the product needs no header of it. Text crosses the boundary as UTF-16 in native
// byte order; pointers SQLite hands out are copied with memcpy, since texts inside its pages need
// not be aligned.

#include "runtime/foundation/VUX.SQLite3.h"

#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Modules.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.HashUtils.h"
#include "runtime/foundation/VUX.SQLite3.Api.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

ZOLV_CLASS_IMPL(TVUXSQLiteColumn)
ZOLV_CLASS_IMPL(TVUXSQLiteTable)
ZOLV_CLASS_IMPL(TVUXSQLiteBase)

namespace {

using namespace sqliteApi;

constexpr const char16_t* kLibraryName = u"libsqlite3.so.0";

// F is deduced from the table member, so the cast takes the signature declared there. Nothing
// checks it at run time: a wrong declaration would bind and then misbehave when called.
template <class F> bool Bind(HMODULE lib, const char* name, F& fn) {
    fn = reinterpret_cast<F>(GetProcAddress(lib, name));
    return fn != nullptr;
}

// Bound on the first call; the library stays loaded for the life of the process.
const SQLiteApi& Api() {
    // Static storage starts out zeroed, so loaded is false and the pointers are null until binding
    // succeeds. Threads that arrive during the first call wait for it to end. A library that
    // cannot be loaded still completes the once-block, so there is no second attempt.
    static SQLiteApi api;
    static std::once_flag once;
    std::call_once(once, [] {
        HMODULE lib = LoadLibraryW(kLibraryName);
        if (!lib) return;
        SQLiteApi& a = api;
        // The chain stops at the first name that is not found. The pointers after it stay null,
        // which is why one missing function leaves the whole table marked as not loaded.
        bool ok =
            Bind(lib, "sqlite3_open16", a.open16) && Bind(lib, "sqlite3_close", a.close) &&
            Bind(lib, "sqlite3_busy_timeout", a.busy_timeout) && Bind(lib, "sqlite3_errmsg16", a.errmsg16) &&
            Bind(lib, "sqlite3_get_autocommit", a.get_autocommit) &&
            Bind(lib, "sqlite3_prepare16_v2", a.prepare16_v2) && Bind(lib, "sqlite3_step", a.step) &&
            Bind(lib, "sqlite3_finalize", a.finalize) && Bind(lib, "sqlite3_bind_blob", a.bind_blob) &&
            Bind(lib, "sqlite3_bind_text16", a.bind_text16) &&
            Bind(lib, "sqlite3_bind_int64", a.bind_int64) &&
            Bind(lib, "sqlite3_bind_double", a.bind_double) && Bind(lib, "sqlite3_bind_null", a.bind_null) &&
            Bind(lib, "sqlite3_column_count", a.column_count) &&
            Bind(lib, "sqlite3_column_name16", a.column_name16) &&
            Bind(lib, "sqlite3_column_type", a.column_type) &&
            Bind(lib, "sqlite3_column_text16", a.column_text16) &&
            Bind(lib, "sqlite3_column_int64", a.column_int64) &&
            Bind(lib, "sqlite3_column_double", a.column_double) &&
            Bind(lib, "sqlite3_column_blob", a.column_blob) &&
            Bind(lib, "sqlite3_column_bytes", a.column_bytes) &&
            Bind(lib, "sqlite3_column_bytes16", a.column_bytes16) &&
            Bind(lib, "sqlite3_create_collation16", a.create_collation16) &&
            Bind(lib, "sqlite3_create_function16", a.create_function16) &&
            Bind(lib, "sqlite3_value_text16", a.value_text16) &&
            Bind(lib, "sqlite3_value_bytes16", a.value_bytes16) &&
            Bind(lib, "sqlite3_value_int", a.value_int) && Bind(lib, "sqlite3_value_int64", a.value_int64) &&
            Bind(lib, "sqlite3_value_double", a.value_double) &&
            Bind(lib, "sqlite3_result_text16", a.result_text16) &&
            Bind(lib, "sqlite3_result_int", a.result_int) &&
            Bind(lib, "sqlite3_result_double", a.result_double) &&
            Bind(lib, "sqlite3_result_null", a.result_null);
        a.loaded = ok;
    });
    return api;
}

UnicodeString CopyText(const void* p, int bytes) {
    // The length is in bytes, as SQLite reports it, and an odd last byte is dropped. Zeros inside
    // the text are kept; ReadStr cuts them off itself.
    if (!p || bytes <= 0) return {};
    UnicodeString s(static_cast<size_t>(bytes) / 2, u'\0');
    std::memcpy(s.data(), p, s.size() * 2);
    return s;
}

// For texts that SQLite returns without a length, such as error messages and column names. A null
// pointer gives an empty text.
UnicodeString ZeroTerminated(const void* p) {
    if (!p) return {};
    UnicodeString s;
    const auto* b = static_cast<const unsigned char*>(p);
    for (;; b += 2) {
        char16_t c;
        std::memcpy(&c, b, 2);
        if (c == 0) return s;
        s.push_back(c);
    }
}

UnicodeString ZeroTerminated(const UnicodeString& s) {
    // With no zero in the text, find returns npos and substr keeps all of it.
    return s.substr(0, s.find(u'\0'));
}

// The "UNICODE" collation: the user's locale, ignoring case.
int UnicodeCollation(void*, int lenA, const void* a, int lenB, const void* b) {
    // SQLite passes lengths in bytes and texts without a terminating zero, hence the copies. An
    // index that uses this collation is stored in the order it yields, so a change to the
    // comparison calls for a REINDEX of existing databases.
    const UnicodeString x = CopyText(a, lenA), y = CopyText(b, lenB);
    const Integer r = WideCompareStrings(x.data(), y.data(), Integer(x.size()), Integer(y.size()), true);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// --- Key lists: keys separated by "/" ---

Integer KeyPosition(const UnicodeString& list, const UnicodeString& key) {
    // Finds a key only as a whole entry, ignoring case, and returns its character offset or -1. In
    // "rock/jazz", "jazz" is at 5, while "roc" is not found because a "k" follows it instead of a
    // slash or the end. An empty key matches only an empty list.
    if (list.empty() && key.empty()) return 0;
    if (key.empty() || key.size() > list.size()) return -1;
    const size_t n = key.size();
    for (size_t p = 0; p + n <= list.size(); ++p) {
        if (p > 0 && list[p - 1] != u'/') continue;
        if (p + n < list.size() && list[p + n] != u'/') continue;
        if (WideCompareStrings(list.data() + p, key.data(), Integer(n), Integer(n), true) == 0)
            return Integer(p);
    }
    return -1;
}

UnicodeString CollapseSlashes(const UnicodeString& s) {
    return WideStringReplace(s, u"//", u"/", TReplaceFlags{rfReplaceAll});
}

void KeyContains(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // A NULL argument reads as empty text, so KeyContains(NULL, NULL) gives 1.
    const bool found = argc == 2 && KeyPosition(SQLiteVarToText(argv[0]), SQLiteVarToText(argv[1])) != -1;
    SQLiteResultSet(ctx, Integer(found ? 1 : 0));
}

void KeyExclude(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc != 2) return SQLiteResultSetNull(ctx);
    UnicodeString list = SQLiteVarToText(argv[0]);
    const UnicodeString key = SQLiteVarToText(argv[1]);
    const Integer p = KeyPosition(list, key);
    if (p != -1) {
        // Takes the slash after the key as well: "rock/jazz/pop" without "jazz" erases 5
        // characters from offset 5 and gives "rock/pop". For the last key there is no such slash;
        // "rock/pop" without "pop" leaves "rock/", and the slash at the end is dropped below. Only
        // the first match is removed.
        list.erase(size_t(p), key.size() + 1);
        list = CollapseSlashes(list);
        if (!list.empty() && list.back() == u'/') list.pop_back();
    }
    SQLiteResultSet(ctx, list);
}

void KeyInclude(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc != 2) return SQLiteResultSetNull(ctx);
    UnicodeString list = SQLiteVarToText(argv[0]);
    const UnicodeString key = SQLiteVarToText(argv[1]);
    // A key already present leaves the list as it was, so including it twice has no further
    // effect. Otherwise it goes to the end: "rock" and "jazz" give "rock/jazz".
    if (KeyPosition(list, key) == -1) list = CollapseSlashes(list.empty() ? key : list + u"/" + key);
    SQLiteResultSet(ctx, list);
}

} // namespace

// --- Table ---------------------------------------------------------------------------------

TVUXSQLiteTable::TVUXSQLiteTable(TVUXSQLiteBase* base, sqlite3_stmt* statement)
    : FColumns(std::make_unique<TVUXObjectList>(true)), FBase(base), FStatement(statement) {}

TVUXSQLiteTable::~TVUXSQLiteTable() {
    // The table owns its statement. Delete tables before their database object, since
    // sqlite3_close refuses to close a connection that still has unfinalized statements.
    TVUXSQLiteBase::FinalizeStatement(FStatement);
}

bool TVUXSQLiteTable::NextRecord() {
    // A table from Exec already stands on its first row, so read that row before the first call
    // here, as the do-while loop in TVUXSQLiteBase::FetchColumns does. False means the end of the
    // rows or a failed step.
    return FStatement && Api().step(FStatement) == SQLITE_ROW;
}

UnicodeString TVUXSQLiteTable::ReadStr(Integer column) {
    if (!FStatement) return {};
    // The text is fetched first because that call does any conversion to UTF-16; the byte count
    // asked for afterwards then belongs to the converted text.
    const void* p = Api().column_text16(FStatement, column);
    return ZeroTerminated(CopyText(p, Api().column_bytes16(FStatement, column)));
}

Int64 TVUXSQLiteTable::ReadInt(Integer column) {
    return FStatement ? Api().column_int64(FStatement, column) : 0;
}

double TVUXSQLiteTable::ReadDouble(Integer column) {
    return FStatement ? Api().column_double(FStatement, column) : 0;
}

Integer TVUXSQLiteTable::ReadBlob(Integer column, TStream* stream) {
    if (!FStatement) return 0;
    // The blob first, then its size in bytes: asking for a UTF-16 size would convert the value.
    const void* p = Api().column_blob(FStatement, column);
    const Integer size = Api().column_bytes(FStatement, column);
    if (stream) {
        // A NULL or empty blob comes back as a null pointer and empties the stream. Otherwise the
        // stream is sized, filled from the start and rewound, so that the caller can read it at
        // once.
        stream->SetSize(p ? size : 0);
        stream->SetPosition(0);
        if (p && size > 0) stream->WriteBuffer(p, size);
        stream->SetPosition(0);
    }
    return size;
}

void TVUXSQLiteTable::FetchColumns() {
    // Columns are gathered once, on first use. DataType is therefore the type of the value in the
    // row that was current then; SQLite types values rather than columns, so a later row may
    // differ.
    if (FColumnsFetched) return;
    FColumnsFetched = true;
    FColumns->Clear();
    if (!FStatement) return;
    const int n = Api().column_count(FStatement);
    for (int i = 0; i < n; ++i) {
        auto* c = new TVUXSQLiteColumn;
        const int type = Api().column_type(FStatement, i);
        // Codes 1 to 5 are cast straight to the enum, so its values have to stay equal to
        // SQLite's.
        c->DataType = type < 1 ? sctUnknown : type > 5 ? sctNull : TVUXSQLiteColumnType(type);
        c->Name = ZeroTerminated(Api().column_name16(FStatement, i));
        // GetFieldIndex must hash with the same second argument, or names would no longer be
        // found.
        c->NameHash = ElfHash(c->Name, true);
        FColumns->Add(c);
    }
}

Integer TVUXSQLiteTable::GetFieldIndex(const UnicodeString& name) {
    FetchColumns();
    const Cardinal hash = ElfHash(name, true);
    for (Integer i = 0; i < FColumns->Count(); ++i) {
        auto* c = FColumns->Items<TVUXSQLiteColumn>(i);
        // The hash only rules out most columns cheaply; equal hashes can come from different
        // names, so the text decides. When two columns share a name, the first one wins.
        if (c->NameHash == hash && WideSameText(c->Name, name)) return i;
    }
    return -1;
}

Integer TVUXSQLiteTable::GetColumnCount() {
    FetchColumns();
    return FColumns->Count();
}

TVUXSQLiteColumn* TVUXSQLiteTable::GetColumn(Integer index) {
    FetchColumns();
    return index >= 0 && index < FColumns->Count() ? FColumns->Items<TVUXSQLiteColumn>(index) : nullptr;
}

// --- Database ------------------------------------------------------------------------------

TVUXSQLiteBase::TVUXSQLiteBase(const UnicodeString& fileName) : FFileName(fileName) {
    const SQLiteApi& api = Api();
    if (!api.loaded) {
        // Set by hand, since without the library there is no call that could report a code.
        // FHandle stays null, and the query routines then return their failure results.
        FLastErrorCode = SQLITE_ERROR;
        ErrorMsg(u"Cannot load " + UnicodeString(kLibraryName));
        return;
    }
    const UnicodeString name = fileName; // zero-terminated copy for the call
    // SQLite usually hands out a handle even when opening fails. It is kept, as the error text is
    // read from it and the destructor has to close it.
    CheckError(api.open16(name.c_str(), &FHandle));
    // Collations belong to a connection, so this is needed on each open, before a statement that
    // names UNICODE is prepared.
    CheckError(api.create_collation16(FHandle, u"UNICODE", kUtf16, nullptr, &UnicodeCollation));
    // A statement that meets another connection's lock is retried for up to 1000 ms before it
    // fails as busy.
    api.busy_timeout(FHandle, 1000);
}

TVUXSQLiteBase::~TVUXSQLiteBase() {
    if (FHandle) CheckError(Api().close(FHandle));
}

void TVUXSQLiteBase::AfterConstruction() {
    // The Exec calls below enter FLock again on the same thread, so it has to be re-entrant.
    TVUXLockGuard g(FLock);
    EnsureInitialized();
}

void TVUXSQLiteBase::EnsureInitialized() {
    if (FInitialized) return;
    // Set before the work starts: the Exec below reaches PrepareQuery, which calls this method
    // again and would otherwise recurse without end.
    FInitialized = true;
    InitializeFunctions();
    InitializeTables();
    // The normal state, to which the outermost EndUpdate returns.
    Exec(u"PRAGMA synchronous=FULL");
}

void TVUXSQLiteBase::InitializeFunctions() {
    CreateFunction(u"KeyContains", 2, &KeyContains);
    CreateFunction(u"KeyExclude", 2, &KeyExclude);
    CreateFunction(u"KeyInclude", 2, &KeyInclude);
}

bool TVUXSQLiteBase::CheckError(Integer code) {
    // Success is recorded too, so the code is that of the latest checked call. The message text
    // belongs to the connection's latest call, so check a failure before making another SQLite
    // call that could replace it.
    FLastErrorCode = code;
    if (code == SQLITE_OK) return true;
    if (FHandle && Api().loaded) ErrorMsg(ZeroTerminated(Api().errmsg16(FHandle)));
    return false;
}

void TVUXSQLiteBase::ErrorMsg(const UnicodeString& text) {
    if (!ShowErrors || text.empty() || !Application) return;
    Application->ShowException(
        Exception(Format(u"Error: %s (%d)\r\nLast query:\r\n%s", {text, FLastErrorCode, FLastQuery})));
}

bool TVUXSQLiteBase::CreateFunction(const UnicodeString& name, Integer argCount,
                                    TVUXSQLiteFunction function) {
    if (!FHandle) return false;
    TVUXLockGuard g(FLock);
    // The two null callbacks at the end register a scalar function, called once per row, rather
    // than an aggregate.
    return CheckError(Api().create_function16(FHandle, name.c_str(), argCount, kUtf16, nullptr, function,
                                              nullptr, nullptr));
}

void TVUXSQLiteBase::FinalizeStatement(sqlite3_stmt* statement) {
    // The null test also keeps the unbound function from being called when the library did not
    // load, since no statement exists then.
    if (statement) Api().finalize(statement);
}

bool TVUXSQLiteBase::PrepareQuery(const UnicodeString& sql, sqlite3_stmt*& statement) {
    TVUXLockGuard g(FLock);
    statement = nullptr;
    // Stored before anything can fail, as ErrorMsg shows it.
    FLastQuery = sql;
    if (!FHandle) return false;
    EnsureInitialized();
    // The length is in bytes: "BEGIN;" passes 12. With no pointer for the rest of the text, only
    // the first statement of sql is compiled and whatever follows it is ignored.
    return CheckError(Api().prepare16_v2(FHandle, sql.data(), Integer(sql.size() * 2), &statement, nullptr));
}

bool TVUXSQLiteBase::Prepare(const UnicodeString& sql, const TVUXSQLiteParams* params,
                             sqlite3_stmt*& statement) {
    statement = nullptr;
    // A failed transaction runs nothing more until its outermost end rolls it back.
    if (FTransactionFailed) return false;
    // On False the statement has been finalized and set to null, so callers return without any
    // cleanup of their own.
    if (!PrepareQuery(sql, statement)) {
        FinalizeStatement(statement);
        statement = nullptr;
        return false;
    }
    if (!params) return true;
    const SQLiteApi& api = Api();
    for (size_t i = 0; i < params->size(); ++i) {
        const Variant& v = (*params)[i];
        // SQLite counts parameters from 1, so element 0 binds to the first placeholder.
        const int index = int(i + 1);
        int rc;
        if (v.IsEmpty())
            rc = api.bind_null(statement, index);
        else if (v.IsString()) {
            // This string dies at the end of the branch, before the statement is stepped, so
            // SQLite has to copy it.
            const UnicodeString s = v.AsString();
            rc = api.bind_text16(statement, index, s.data(), int(s.size() * 2), kTransient);
        } else if (v.IsFloat())
            rc = api.bind_double(statement, index, v.AsDouble());
        else
            rc = api.bind_int64(statement, index, v.AsInt64());
        // More values than placeholders end here with a range error, whereas placeholders without
        // a value stay NULL.
        if (!CheckError(rc)) {
            FinalizeStatement(statement);
            statement = nullptr;
            return false;
        }
    }
    return true;
}

void TVUXSQLiteBase::Failed() {
    // At a depth above 0 the flag makes Prepare refuse the statements that follow, so they cannot
    // run outside the transaction that is rolled back here.
    if (FTransactionDepth > 0) FTransactionFailed = true;
    // Whatever else of an open transaction ran must not be committed by a later statement.
    if (FHandle && Api().get_autocommit(FHandle) == 0) {
        // Goes around Exec on purpose: Prepare would refuse the statement once the flag is set,
        // and FLastQuery and FLastErrorCode would lose the failure they describe.
        sqlite3_stmt* s = nullptr;
        static const UnicodeString rollback = u"ROLLBACK";
        if (Api().prepare16_v2(FHandle, rollback.data(), Integer(rollback.size() * 2), &s, nullptr) ==
            SQLITE_OK)
            Api().step(s);
        FinalizeStatement(s);
    }
}

bool TVUXSQLiteBase::Run(const UnicodeString& sql, const TVUXSQLiteParams* params) {
    TVUXLockGuard g(FLock);
    sqlite3_stmt* s;
    if (!Prepare(sql, params, s)) return false;
    const Integer rc = Api().step(s);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
        FinalizeStatement(s);
        return true;
    }
    CheckError(rc); // before finalizing: the message belongs to the failed statement
    FinalizeStatement(s);
    Failed();
    return false;
}

bool TVUXSQLiteBase::RunForRow(const UnicodeString& sql, const TVUXSQLiteParams* params,
                               sqlite3_stmt*& statement) {
    TVUXLockGuard g(FLock);
    sqlite3_stmt* s;
    if (!Prepare(sql, params, s)) return false;
    const Integer rc = Api().step(s);
    if (rc == SQLITE_ROW) {
        // The statement passes to the caller, standing on its first row, and must be finalized
        // there. On False the output argument is left untouched.
        statement = s;
        return true;
    }
    // False covers both no rows and an error. Once the statement has been stepped, FLastErrorCode
    // tells them apart: no rows leaves the SQLITE_OK from preparing and binding.
    if (rc != SQLITE_DONE) CheckError(rc);
    FinalizeStatement(s);
    if (rc != SQLITE_DONE) Failed();
    return false;
}

bool TVUXSQLiteBase::RunForTable(const UnicodeString& sql, const TVUXSQLiteParams* params,
                                 TVUXSQLiteTable*& table) {
    sqlite3_stmt* s;
    if (!RunForRow(sql, params, s)) return false;
    // The new table takes over the statement, and the caller owns the table. GetTableClass chooses
    // the class that is created.
    table = GetTableClass()(this, s);
    return true;
}

Int64 TVUXSQLiteBase::RunInt(const UnicodeString& sql, const TVUXSQLiteParams* params) {
    sqlite3_stmt* s;
    // A result of -1 means no row or an error, and a stored -1 looks the same. A NULL is a row and
    // reads as 0: the maximum over an empty table gives 0, not -1.
    if (!RunForRow(sql, params, s)) return -1;
    const Int64 v = Api().column_int64(s, 0);
    FinalizeStatement(s);
    return v;
}

bool TVUXSQLiteBase::Exec(const UnicodeString& sql) {
    return Run(sql, nullptr);
}
bool TVUXSQLiteBase::Exec(const UnicodeString& sql, const TVUXSQLiteParams& params) {
    return Run(sql, &params);
}
bool TVUXSQLiteBase::Exec(const UnicodeString& sql, sqlite3_stmt*& statement) {
    // True only when there is a first row. An INSERT without a result runs to its end here and
    // still returns False, so use the plain Exec for it.
    return RunForRow(sql, nullptr, statement);
}
bool TVUXSQLiteBase::Exec(const UnicodeString& sql, const TVUXSQLiteParams& params,
                          sqlite3_stmt*& statement) {
    return RunForRow(sql, &params, statement);
}
bool TVUXSQLiteBase::Exec(const UnicodeString& sql, TVUXSQLiteTable*& table) {
    return RunForTable(sql, nullptr, table);
}
bool TVUXSQLiteBase::Exec(const UnicodeString& sql, const TVUXSQLiteParams& params, TVUXSQLiteTable*& table) {
    return RunForTable(sql, &params, table);
}
Int64 TVUXSQLiteBase::ExecInt(const UnicodeString& sql) {
    return RunInt(sql, nullptr);
}
Int64 TVUXSQLiteBase::ExecInt(const UnicodeString& sql, const TVUXSQLiteParams& params) {
    return RunInt(sql, &params);
}

bool TVUXSQLiteBase::ExecWithBlob(const UnicodeString& sql, const TVUXSQLiteParams& params, const void* data,
                                  Int64 size) {
    TVUXLockGuard g(FLock);
    sqlite3_stmt* s;
    if (!Prepare(sql, &params, s)) return false;
    // The blob takes the placeholder after the other values: with 2 parameters it is number 3.
    // Null data stores NULL.
    const int index = int(params.size() + 1);
    // A null pointer would bind NULL, so an empty blob needs some valid address, although no byte
    // is read from it.
    static const char kEmpty = 0;
    // The library takes at most 2^31 - 1 bytes a value; larger is refused rather than cut.
    const int rc0 = !data ? Api().bind_null(s, index)
                    : size < 0 || size > 0x7FFFFFFF
                        ? SQLITE_ERROR
                        : Api().bind_blob(s, index, size > 0 ? data : &kEmpty, int(size), kStatic);
    if (!CheckError(rc0)) {
        FinalizeStatement(s);
        Failed();
        return false;
    }
    // The data is bound without a copy, so it must stay valid until the statement is finalized
    // below.
    const Integer rc = Api().step(s);
    const bool ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
    if (!ok) CheckError(rc);
    FinalizeStatement(s);
    if (!ok) Failed();
    return ok;
}

bool TVUXSQLiteBase::ExecInsertBlob(const UnicodeString& sql, TMemoryStream* stream) {
    TVUXLockGuard g(FLock);
    sqlite3_stmt* s;
    if (!Prepare(sql, nullptr, s)) return false;
    // Bound without a copy: the stream stays unchanged until the step is done.
    const void* data = stream && stream->Size() > 0 ? stream->Memory() : nullptr;
    // A null or empty stream stores an empty blob, unlike ExecWithBlob, where null data stores
    // NULL. The blob has to be the first parameter in sql.
    const int size = data ? int(stream->Size()) : 0;
    static const char kEmpty = 0;
    if (!CheckError(Api().bind_blob(s, 1, data ? data : &kEmpty, size, kStatic))) {
        FinalizeStatement(s);
        return false;
    }
    const Integer rc = Api().step(s);
    const bool ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
    if (!ok) CheckError(rc);
    FinalizeStatement(s);
    if (!ok) Failed();
    return ok;
}

TVUXStringList* TVUXSQLiteBase::FetchColumns(const UnicodeString& tableName) {
    auto* list = new TVUXStringList;
    TVUXSQLiteTable* t = nullptr;
    if (Exec(u"PRAGMA table_info(" + PrepareIdentifier(tableName) + u");", t)) {
        std::unique_ptr<TVUXSQLiteTable> owned(t);
        const Integer name = t->GetFieldIndex(u"name");
        do
            list->Add(t->ReadStr(name));
        while (t->NextRecord());
    }
    return list;
}

void TVUXSQLiteBase::TransactionBegin() {
    // Held until the matching TransactionEnd, so other threads wait for the whole transaction.
    // Each begin needs its end on the same thread, also after a failure.
    FLock.Enter();
    // Only the outermost call starts a transaction; inner ones just count. If BEGIN fails, the
    // flag stops the statements meant for the transaction from running and being committed one by
    // one.
    if (FTransactionDepth++ == 0) {
        FTransactionFailed = false;
        if (!Exec(u"BEGIN;")) FTransactionFailed = true;
    }
}

bool TVUXSQLiteBase::TransactionEnd() {
    bool ok = true;
    // Suppose a statement fails at depth 2. Failed rolls back at once; the inner end lowers the
    // depth to 1 and returns False, and the outer end clears the flag and returns False without a
    // COMMIT. An inner end that returns True has committed nothing yet.
    if (FTransactionDepth > 0 && --FTransactionDepth == 0) {
        if (FTransactionFailed) {
            FTransactionFailed = false;
            ok = false; // rolled back when it failed
        } else {
            // The depth is already 0, so if the COMMIT step fails, Failed rolls back what is still
            // open without setting the flag.
            ok = Exec(u"COMMIT;");
            FTransactionFailed = false;
        }
    } else if (FTransactionFailed) {
        ok = false;
    }
    FLock.Leave();
    return ok;
}

void TVUXSQLiteBase::BeginUpdate() {
    TVUXLockGuard g(FLock);
    // With OFF, SQLite does not wait for data to reach the disk: faster, but a power loss can
    // damage the database. SQLite refuses to change this setting inside a transaction, so begin
    // the update before the transaction and end it after.
    if (FUpdateDepth == 0) Exec(u"PRAGMA synchronous=OFF");
    ++FUpdateDepth;
}

void TVUXSQLiteBase::EndUpdate() {
    TVUXLockGuard g(FLock);
    // An end without a begin is ignored, so the depth cannot go negative.
    if (FUpdateDepth <= 0) return;
    if (--FUpdateDepth == 0) Exec(u"PRAGMA synchronous=FULL");
}

TVUXSQLiteBaseCompressInfo TVUXSQLiteBase::Compress() {
    TVUXLockGuard g(FLock);
    TVUXSQLiteBaseCompressInfo info;
    const Int64 before = WideFileSize(FFileName);
    info.SizeBefore = before > 0 ? UInt64(before) : 0;
    // Call this outside a transaction: VACUUM fails within one, and Failed would then roll that
    // transaction back.
    Exec(u"VACUUM");
    const Int64 after = WideFileSize(FFileName);
    info.SizeAfter = after > 0 ? UInt64(after) : 0;
    // The share saved, in percent: from 200 to 150 bytes gives 25. If the file did not shrink or
    // its size was unknown, Ratio keeps its initial value.
    if (info.SizeBefore != 0 && info.SizeAfter < info.SizeBefore)
        info.Ratio = float((1.0 - double(info.SizeAfter) / double(info.SizeBefore)) * 100.0);
    return info;
}

// --- Free routines -------------------------------------------------------------------------

UnicodeString PrepareData(const UnicodeString& value) {
    // Doubling inner quotes keeps the value one literal: it's becomes 'it''s'.
    return u"'" + WideStringReplace(value, u"'", u"''", TReplaceFlags{rfReplaceAll}) + u"'";
}

UnicodeString PrepareData(Int64 value) {
    // The number becomes a text literal, 5 giving '5'. A column with numeric affinity turns it
    // back into a number, but an expression without affinity compares it as text.
    return PrepareData(IntToStr(value));
}

UnicodeString PrepareData(const Variant& value) {
    return value.IsString() ? PrepareData(value.AsString()) : PrepareData(value.AsInt64());
}

UnicodeString PrepareIdentifier(const UnicodeString& name) {
    // Identifiers take double quotes, doubled inside: a"b becomes "a""b".
    return u"\"" + WideStringReplace(name, u"\"", u"\"\"", TReplaceFlags{rfReplaceAll}) + u"\"";
}

UnicodeString SQLiteFormatDouble(double value) {
    // Invariant settings keep the decimal separator a point; a locale's comma would split the
    // number into two SQL values.
    return Format(u"%.15g", {value}, TFormatSettings::Invariant());
}

UnicodeString SQLiteEncodeDateTime(TDateTime value) {
    // Dates are written as a day count with the time as the fraction, so noon on day 2 is 2.5.
    return SQLiteFormatDouble(double(value));
}

UnicodeString SQLiteVarToText(sqlite3_value* value) {
    // Text before length, for the same reason as in ReadStr. NULL gives an empty text.
    const void* p = Api().value_text16(value);
    return CopyText(p, Api().value_bytes16(value));
}

Integer SQLiteVarToInt32(sqlite3_value* value) {
    return Api().value_int(value);
}

Int64 SQLiteVarToInt64(sqlite3_value* value) {
    return Api().value_int64(value);
}

double SQLiteVarToDouble(sqlite3_value* value) {
    return Api().value_double(value);
}

void SQLiteResultSet(sqlite3_context* context, const UnicodeString& text) {
    // A heap copy that SQLite frees when it is done with it.
    const size_t bytes = text.size() * 2;
    // At least one byte is requested because malloc(0) may return null, which would turn an empty
    // text into NULL below. Running out of memory does give NULL.
    void* copy = std::malloc(bytes ? bytes : 1);
    if (!copy) return Api().result_null(context);
    if (bytes) std::memcpy(copy, text.data(), bytes);
    Api().result_text16(context, copy, int(bytes), &std::free);
}

void SQLiteResultSet(sqlite3_context* context, Integer value) {
    Api().result_int(context, value);
}

void SQLiteResultSet(sqlite3_context* context, double value) {
    Api().result_double(context, value);
}

void SQLiteResultSetNull(sqlite3_context* context) {
    Api().result_null(context);
}
