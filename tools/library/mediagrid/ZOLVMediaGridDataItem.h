#pragma once
// The library browser's data columns: what the browser knows of each field of the engine's table
// "MediaBase" — how a row's value is read and interned, shown in a cell, grouped in the group
// tree, turned into the condition that selects one group, and matched by the column filters of
// the track table. The kinds (text, integer, duration, file size, date, mark, rating, file
// format, labels) differ only in these rules.
//
// Values are interned per column: one record per distinct value, in a list sorted by the user
// locale's case-sensitive collation (texts; ties broken by the code units, so two records are
// equal only when their texts are identical, as SQL compares them) or by value (integers). A
// record keeps two flags: present (seen in the current load) and checked (included by the
// column's filter). A value that vanished from the data stays only while it is unchecked, so a
// filter that excludes it survives a reload.
//
// Group conditions are engine conditions (SQL text with placeholders and bound values, never a
// value in the text), and each selects exactly the rows the group tree files under its key:
// - text: a row belongs to every non-empty "/"-separated part of its value (an empty value to the
//   empty key), compared exactly;
// - integers by value; marks by the whole mark they round to (FileMarkToInteger);
// - durations and sizes by bucket, t[k-1] < v <= t[k];
// - dates by age in whole days against today, a value outside 1980..2107 ("-") by that range;
// - formats by the engine's ExtractExt, labels by their IDs.
//
// Threading story: main thread only.

#include "platform/rtl/DateUtils.h"
#include "shared/core/audiolib/ZOLV.AudioLibrary.Query.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class TVUXListViewColumn;
class TZOLVAudioLibraryTable;
class TZOLVMediaGridDataColumns;

// One distinct value of a column.
struct TZOLVMediaGridDataValue {
    static constexpr Byte Present = 1;
    static constexpr Byte Checked = 2;

    Int64 Integer = 0;  // integer values
    UnicodeString Text; // text values; empty for integers
    bool IsInteger = false;
    Byte Flags = Present | Checked;

    // The text itself, or the integer's decimal form.
    UnicodeString GetText() const;
    bool IsChecked() const { return (Flags & Checked) != 0; }
    void SetChecked(bool value) { Flags = value ? Byte(Flags | Checked) : Byte(Flags & ~Checked); }
};

// Texts by the user locale's case-sensitive collation (identical texts only are equal); integers
// by value; an integer and a text by the integer's decimal text. -1, 0, 1.
int CompareDataValues(const TZOLVMediaGridDataValue& a, const TZOLVMediaGridDataValue& b);

// The distinct values of one column, sorted; owns its records.
class TZOLVMediaGridCustomDataList {
public:
    TZOLVMediaGridCustomDataList() = default;
    virtual ~TZOLVMediaGridCustomDataList() = default;
    TZOLVMediaGridCustomDataList(const TZOLVMediaGridCustomDataList&) = delete;
    TZOLVMediaGridCustomDataList& operator=(const TZOLVMediaGridCustomDataList&) = delete;

    // The record of the value: an existing one gets Present, a new one is made present and
    // checked and inserted in order.
    TZOLVMediaGridDataValue* FindOrAddText(const UnicodeString& text);
    TZOLVMediaGridDataValue* FindOrAddInteger(Int64 value);
    void CheckAll();
    bool HasUnchecked() const;
    // Null outside the range.
    TZOLVMediaGridDataValue* GetItem(Integer index) const;
    Integer Count() const { return Integer(items_.size()); }
    // Present cleared on every record (a load begins).
    void ClearPresent();
    // Records neither present nor unchecked go (a load ended).
    void DropAbsentChecked();
    void Clear();

private:
    TZOLVMediaGridDataValue* Insert(std::unique_ptr<TZOLVMediaGridDataValue> value);

    std::vector<std::unique_ptr<TZOLVMediaGridDataValue>> items_;
    // Exact lookups of what is already there (most rows repeat a value).
    std::unordered_map<UnicodeString, TZOLVMediaGridDataValue*> texts_;
    std::unordered_map<Int64, TZOLVMediaGridDataValue*> integers_;
};

class TZOLVMediaGrideDataSourceList : public TZOLVMediaGridCustomDataList {};

// The checked values of a column that has unchecked ones.
class TZOLVMediaGridDataFilter {
public:
    explicit TZOLVMediaGridDataFilter(Integer columnIndex) : ColumnIndex(columnIndex) {}
    Integer ColumnIndex;
    // Not owned.
    std::vector<TZOLVMediaGridDataValue*> Values;
    // True when the record equals one of the values.
    bool Matches(const TZOLVMediaGridDataValue* value) const;

private:
    friend bool BuildFilter(class TZOLVMediaGridDataColumn* column);
    std::unordered_set<const TZOLVMediaGridDataValue*> set_;
};

// A row as the table keeps it: the record of each column, by column index.
using TZOLVMediaGridRowValues = std::vector<TZOLVMediaGridDataValue*>;

class TZOLVMediaGridDataColumn {
public:
    explicit TZOLVMediaGridDataColumn(TZOLVMediaGridDataColumns* owner);
    virtual ~TZOLVMediaGridDataColumn();
    TZOLVMediaGridDataColumn(const TZOLVMediaGridDataColumn&) = delete;
    TZOLVMediaGridDataColumn& operator=(const TZOLVMediaGridDataColumn&) = delete;

    static std::unique_ptr<TZOLVMediaGridDataColumn> Create(TZOLVMediaGridDataColumns* owner) {
        return std::make_unique<TZOLVMediaGridDataColumn>(owner);
    }

    // Reads the row's value of this column and interns it; the record is what the row keeps.
    virtual TZOLVMediaGridDataValue* AddValue(TZOLVAudioLibraryTable* row);
    // The text of a table cell and of the filter popup.
    virtual UnicodeString GetValueText(const TZOLVMediaGridDataValue* value);
    // The column's SQL expression (the field's name).
    virtual UnicodeString GetFieldExpression();
    // The group tree's text and key for a row of a grouping query. A key holding "/" stands for
    // several groups.
    virtual void GetGroupValue(TZOLVAudioLibraryTable* row, UnicodeString& displayText, UnicodeString& key);
    // The condition of the rows of one group key.
    virtual TZOLVAudioLibraryCondition BuildCondition(const UnicodeString& key);
    // The track table's column that shows this one: sort type and visibility.
    virtual void SetupColumn(TVUXListViewColumn* column);

    TZOLVMediaGridDataColumns* Owner() const { return owner_; }
    // Its place in the column list, which is its place in every row.
    Integer Index() const;

    std::unique_ptr<TZOLVMediaGrideDataSourceList> Values;
    std::unique_ptr<TZOLVMediaGridDataFilter> Filter;
    bool UseGroupChar = true;
    bool CanFilter = true;
    bool CanGroup = true;
    UnicodeString FieldName;
    bool Visible = true;

private:
    TZOLVMediaGridDataColumns* owner_;
};

using TZOLVMediaGridDataColumnClass =
    std::unique_ptr<TZOLVMediaGridDataColumn> (*)(TZOLVMediaGridDataColumns*);

#define ZOLV_MEDIAGRID_COLUMN_CLASS(name)                                                                    \
    static std::unique_ptr<TZOLVMediaGridDataColumn> Create(TZOLVMediaGridDataColumns* owner) {              \
        return std::make_unique<name>(owner);                                                                \
    }

// A field of label IDs joined by "/": shown by their names.
class TZOLVMediaGridDataColumnLabels : public TZOLVMediaGridDataColumn {
public:
    explicit TZOLVMediaGridDataColumnLabels(TZOLVMediaGridDataColumns* owner);
    ZOLV_MEDIAGRID_COLUMN_CLASS(TZOLVMediaGridDataColumnLabels)
    TZOLVMediaGridDataValue* AddValue(TZOLVAudioLibraryTable* row) override;
    void GetGroupValue(TZOLVAudioLibraryTable* row, UnicodeString& displayText, UnicodeString& key) override;
    // The names of the IDs of a field's text, joined by "/" (an empty part keeps its separator).
    static UnicodeString LabelNames(const UnicodeString& ids);
};

// The file's format: the engine's ExtractExt of its name.
class TZOLVMediaGridDataColumnFormat : public TZOLVMediaGridDataColumn {
public:
    explicit TZOLVMediaGridDataColumnFormat(TZOLVMediaGridDataColumns* owner);
    ZOLV_MEDIAGRID_COLUMN_CLASS(TZOLVMediaGridDataColumnFormat)
    TZOLVMediaGridDataValue* AddValue(TZOLVAudioLibraryTable* row) override;
    UnicodeString GetFieldExpression() override;
    void GetGroupValue(TZOLVAudioLibraryTable* row, UnicodeString& displayText, UnicodeString& key) override;
    TZOLVAudioLibraryCondition BuildCondition(const UnicodeString& key) override;
};

class TZOLVMediaGridDataColumnInteger : public TZOLVMediaGridDataColumn {
public:
    using TZOLVMediaGridDataColumn::TZOLVMediaGridDataColumn;
    ZOLV_MEDIAGRID_COLUMN_CLASS(TZOLVMediaGridDataColumnInteger)
    TZOLVMediaGridDataValue* AddValue(TZOLVAudioLibraryTable* row) override;
    void GetGroupValue(TZOLVAudioLibraryTable* row, UnicodeString& displayText, UnicodeString& key) override;
    TZOLVAudioLibraryCondition BuildCondition(const UnicodeString& key) override;
    void SetupColumn(TVUXListViewColumn* column) override;
};

// Values in buckets between thresholds: bucket k holds t[k-1] < v <= t[k] (bucket 0: v <= t[0],
// the last: v > every threshold).
class TZOLVMediaGridDataColumnBuckets : public TZOLVMediaGridDataColumnInteger {
public:
    TZOLVMediaGridDataColumnBuckets(TZOLVMediaGridDataColumns* owner, std::vector<Int64> thresholds,
                                    Int64 unit, UnicodeString suffix);
    // The bucket of a value: the number of thresholds strictly below it.
    Integer BucketOf(Int64 value) const;
    // " < 1 Min", "1 - 10 Min", " > 60 Min".
    UnicodeString BucketText(Integer bucket) const;
    void GetGroupValue(TZOLVAudioLibraryTable* row, UnicodeString& displayText, UnicodeString& key) override;
    TZOLVAudioLibraryCondition BuildCondition(const UnicodeString& key) override;

private:
    std::vector<Int64> thresholds_;
    Int64 unit_;
    UnicodeString suffix_;
};

// Milliseconds.
class TZOLVMediaGridDataColumnDuration : public TZOLVMediaGridDataColumnBuckets {
public:
    explicit TZOLVMediaGridDataColumnDuration(TZOLVMediaGridDataColumns* owner);
    ZOLV_MEDIAGRID_COLUMN_CLASS(TZOLVMediaGridDataColumnDuration)
    // Minutes and seconds ("03:25", minutes not wrapped into hours).
    UnicodeString GetValueText(const TZOLVMediaGridDataValue* value) override;
};

// Bytes.
class TZOLVMediaGridDataColumnFileSize : public TZOLVMediaGridDataColumnBuckets {
public:
    explicit TZOLVMediaGridDataColumnFileSize(TZOLVMediaGridDataColumns* owner);
    ZOLV_MEDIAGRID_COLUMN_CLASS(TZOLVMediaGridDataColumnFileSize)
    // Megabytes, "0.00 MB".
    UnicodeString GetValueText(const TZOLVMediaGridDataValue* value) override;
};

// A date-time field (days since 1899-12-30), interned as its packed DOS date-time (0 outside
// 1980..2107, shown "-").
class TZOLVMediaGridDataColumnDateTime : public TZOLVMediaGridDataColumn {
public:
    // Age thresholds of the groups in days: 0 today (or later), 1 yesterday, 2 to 7 days, ...
    static constexpr Integer AgeThresholds[7] = {0, 1, 7, 30, 90, 180, 365};

    explicit TZOLVMediaGridDataColumnDateTime(TZOLVMediaGridDataColumns* owner);
    ZOLV_MEDIAGRID_COLUMN_CLASS(TZOLVMediaGridDataColumnDateTime)
    TZOLVMediaGridDataValue* AddValue(TZOLVAudioLibraryTable* row) override;
    // "yyyy.mm.dd hh:nn:ss", "-" for 0.
    UnicodeString GetValueText(const TZOLVMediaGridDataValue* value) override;
    void GetGroupValue(TZOLVAudioLibraryTable* row, UnicodeString& displayText, UnicodeString& key) override;
    TZOLVAudioLibraryCondition BuildCondition(const UnicodeString& key) override;
    // The group of a date-time value: its age group 0..7, or -1 for "-".
    static Integer GroupOf(double value, Int64 today);

    // Today as a whole day number; the local date unless a test set another.
    static Int64 Today();
    static void SetToday(TDateTime (*today)());
};

// The rating mark: the whole mark a stored mark rounds to.
class TZOLVMediaGridDataColumnMark : public TZOLVMediaGridDataColumnInteger {
public:
    using TZOLVMediaGridDataColumnInteger::TZOLVMediaGridDataColumnInteger;
    ZOLV_MEDIAGRID_COLUMN_CLASS(TZOLVMediaGridDataColumnMark)
    TZOLVMediaGridDataValue* AddValue(TZOLVAudioLibraryTable* row) override;
    void GetGroupValue(TZOLVAudioLibraryTable* row, UnicodeString& displayText, UnicodeString& key) override;
    TZOLVAudioLibraryCondition BuildCondition(const UnicodeString& key) override;
    // Not resizable, 84 pixels: the table draws stars.
    void SetupColumn(TVUXListViewColumn* column) override;
};

// The file's rating against the most played one (0 to 5, "0.00"); it has no field of its own.
class TZOLVMediaGridDataColumnRating : public TZOLVMediaGridDataColumn {
public:
    explicit TZOLVMediaGridDataColumnRating(TZOLVMediaGridDataColumns* owner);
    ZOLV_MEDIAGRID_COLUMN_CLASS(TZOLVMediaGridDataColumnRating)
    TZOLVMediaGridDataValue* AddValue(TZOLVAudioLibraryTable* row) override;
};

// The ordered column list; owns its columns.
class TZOLVMediaGridDataColumns {
public:
    TZOLVMediaGridDataColumns() = default;
    TZOLVMediaGridDataColumns(const TZOLVMediaGridDataColumns&) = delete;
    TZOLVMediaGridDataColumns& operator=(const TZOLVMediaGridDataColumns&) = delete;

    TZOLVMediaGridDataColumn* Add(const UnicodeString& fieldName, TZOLVMediaGridDataColumnClass columnClass,
                                  bool canFilter, bool visible);
    // The first column of that field, ignoring case; null when none.
    TZOLVMediaGridDataColumn* Find(const UnicodeString& fieldName) const;
    TZOLVMediaGridDataColumn* GetItem(Integer index) const;
    Integer IndexOf(const TZOLVMediaGridDataColumn* column) const;
    Integer Count() const { return Integer(columns_.size()); }
    void Clear() { columns_.clear(); }
    // Present cleared on every value of every column.
    void BeginLoad();
    // In every column, each value that is neither present nor unchecked goes.
    void EndLoad();
    // The standard set of the browser, in its order.
    void AddStandardColumns();

private:
    std::vector<std::unique_ptr<TZOLVMediaGridDataColumn>> columns_;
};

// One column of the browser's standard set.
struct TZOLVMediaGridStandardColumn {
    const char16_t* field;
    TZOLVMediaGridDataColumnClass kind;
    bool canFilter, visible;
};
// The standard set in its order.
const std::vector<TZOLVMediaGridStandardColumn>& MediaGridStandardColumns();

// Frees the column's filter; when it can filter and some value is unchecked, makes one of the
// checked values and answers true.
bool BuildFilter(TZOLVMediaGridDataColumn* column);
// The row's value at the filter's column equals one of the filter's values.
bool FilterMatches(const TZOLVMediaGridDataFilter* filter, const TZOLVMediaGridRowValues& row);
