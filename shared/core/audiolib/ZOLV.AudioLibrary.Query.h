#pragma once
// Statements and conditions of the audio library engine: SQL text that holds only column names,
// SQL functions, operators and '?' placeholders, with the values bound to the placeholders in
// order. No value ever enters the text, so a tag, a file name or a key from anywhere cannot change
// what a statement does. Conditions join with AND by appending their texts and their values.
//
// The builder forms the statements the library browser runs on the table "MediaBase": selections,
// updates of fields, the condition of a set of rows by ID and the change of a label on rows.
// Field names are checked against the table's columns; a statement with an unknown field is
// empty and runs nothing.
//
// Threading story: plain values and stateless class functions.

#include "runtime/foundation/VUX.SQLite3.h"

#include <vector>

#define ZOLV_AUDIOLIB_API __attribute__((visibility("default")))

// A statement or a condition with its bound values.
struct ZOLV_AUDIOLIB_API TZOLVAudioLibraryQuery {
    UnicodeString Text;
    TVUXSQLiteParams Params;

    TZOLVAudioLibraryQuery() = default;
    TZOLVAudioLibraryQuery(UnicodeString text, TVUXSQLiteParams params = {})
        : Text(std::move(text)), Params(std::move(params)) {}

    bool IsEmpty() const { return Text.empty(); }
    // "a AND b"; an empty side adds nothing.
    TZOLVAudioLibraryQuery& And(const TZOLVAudioLibraryQuery& other);
};
using TZOLVAudioLibraryCondition = TZOLVAudioLibraryQuery;

// Select flags: one record (by ID).
constexpr Integer AudioLibSelectOneRecord = 1;

class ZOLV_AUDIOLIB_API TZOLVAudioLibraryQueryBuilder {
public:
    TZOLVAudioLibraryQueryBuilder() = delete;

    static UnicodeString TableName() { return u"MediaBase"; }
    // Every column of the table, in the table's order.
    static const std::vector<UnicodeString>& Columns();
    // Exactly a column's name (SQL names ignore case, so do we).
    static bool IsColumn(const UnicodeString& name);

    // "SELECT <fields or *> FROM MediaBase [WHERE condition]"; flags AudioLibSelectOneRecord adds
    // LIMIT 1.
    static TZOLVAudioLibraryQuery Select(const std::vector<UnicodeString>& fields,
                                         const TZOLVAudioLibraryCondition& condition, Integer flags = 0);
    // "UPDATE MediaBase SET f1 = ?, ... [WHERE condition]"; empty without fields or when the
    // counts differ.
    static TZOLVAudioLibraryQuery Update(const std::vector<UnicodeString>& fields,
                                         const TVUXSQLiteParams& values,
                                         const TZOLVAudioLibraryCondition& condition);
    // The rows of those IDs, as one bound list (any number of them).
    static TZOLVAudioLibraryCondition QueryConditionByID(const std::vector<Int64>& ids);
    // Adds the label to, or takes it from, the label list of those rows.
    static TZOLVAudioLibraryQuery QueryModifyFileLabels(Int64 labelID, bool add,
                                                        const std::vector<Int64>& ids);
};
