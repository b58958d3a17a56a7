/*
 * Turns the fields of a library row into interned values, cell texts, group keys and SQL
 * conditions, with one column class per kind of field. AddValue reads a row and returns a record
 * owned by the column's list; rows and filters keep bare pointers to it and compare by address. A
 * load calls BeginLoad, then AddValue for its rows, then EndLoad, which frees records, so filters
 * are built after it. GetGroupValue and BuildCondition are two halves of one rule: a change to how
 * a row gets its key needs the same change in the SQL.
 */
#include "tools/library/mediagrid/ZOLVMediaGridDataItem.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/TextCompare.h"
#include "runtime/controls/VUX.ListView.Columns.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/audiolib/ZOLV.AudioLibrary.h"
#include "tools/library/mediagrid/ZOLVMediaGridLocalization.h"

#include <algorithm>
#include <cmath>

namespace {

// Shared by the date columns of the whole program; while it is null, Today() reads the local
// clock.
TDateTime (*gMediaGridToday)() = nullptr;

// Dates the DOS form holds: from 1980-01-01 up to (not including) 2108-01-01.
double DosDateFirst() {
    return EncodeDate(1980, 1, 1);
}
// The end is exclusive because a date-time carries the time as a fraction: 2107-12-31 at noon lies
// above that day's whole number but still below this one.
double DosDateEnd() {
    return EncodeDate(2108, 1, 1);
}

// Returns 0 for identical texts alone, which keeps the sorted list in step with the exact-match
// map that guards it against duplicates.
int CompareTexts(const UnicodeString& a, const UnicodeString& b) {
    const int byLocale = rtl::CompareText(a, b, false);
    if (byLocale != 0) return byLocale;
    // Texts the collation cannot tell apart (canonical equivalents, ignorable characters) stay
    // two values, as SQL compares them.
    return a < b ? -1 : a > b ? 1 : 0;
}

} // namespace

// --- Values ---------------------------------------------------------------------------------------

UnicodeString TZOLVMediaGridDataValue::GetText() const {
    return IsInteger ? IntToStr(Integer) : Text;
}

// Integers are compared rather than subtracted, so values at the two ends of Int64 cannot
// overflow.
int CompareDataValues(const TZOLVMediaGridDataValue& a, const TZOLVMediaGridDataValue& b) {
    if (a.IsInteger && b.IsInteger) return a.Integer < b.Integer ? -1 : a.Integer > b.Integer ? 1 : 0;
    if (!a.IsInteger && !b.IsInteger) return CompareTexts(a.Text, b.Text);
    return CompareTexts(a.GetText(), b.GetText());
}

// Takes ownership and places the record by binary search, so the list must already be sorted and
// the Text or Integer of a stored record must not be changed. Later inserts move the owning
// pointers but not the records, which is why rows, maps and filters can hold their addresses.
TZOLVMediaGridDataValue*
TZOLVMediaGridCustomDataList::Insert(std::unique_ptr<TZOLVMediaGridDataValue> value) {
    // The first entry not below the new one: an equal one would have been found by its key.
    const auto at = std::lower_bound(
        items_.begin(), items_.end(), value,
        [](const std::unique_ptr<TZOLVMediaGridDataValue>& item,
           const std::unique_ptr<TZOLVMediaGridDataValue>& v) { return CompareDataValues(*item, *v) < 0; });
    // Read before the move below, which leaves value empty.
    TZOLVMediaGridDataValue* record = value.get();
    items_.insert(at, std::move(value));
    return record;
}

// A hit touches Present but not Checked, so a value the user unchecked stays unchecked through a
// reload. A new record starts with both flags from its default, so it counts as included at the
// next BuildFilter.
TZOLVMediaGridDataValue* TZOLVMediaGridCustomDataList::FindOrAddText(const UnicodeString& text) {
    if (const auto it = texts_.find(text); it != texts_.end()) {
        it->second->Flags |= TZOLVMediaGridDataValue::Present;
        return it->second;
    }
    auto value = std::make_unique<TZOLVMediaGridDataValue>();
    value->Text = text;
    TZOLVMediaGridDataValue* record = Insert(std::move(value));
    texts_.emplace(text, record);
    return record;
}

// Integers have their own map, so the number 5 and the text "5" would be separate records.
TZOLVMediaGridDataValue* TZOLVMediaGridCustomDataList::FindOrAddInteger(Int64 value) {
    if (const auto it = integers_.find(value); it != integers_.end()) {
        it->second->Flags |= TZOLVMediaGridDataValue::Present;
        return it->second;
    }
    auto record = std::make_unique<TZOLVMediaGridDataValue>();
    record->IsInteger = true;
    record->Integer = value;
    TZOLVMediaGridDataValue* added = Insert(std::move(record));
    integers_.emplace(value, added);
    return added;
}

// Changes the flags but not an existing filter; the column's filter goes away at the next
// BuildFilter, which then finds nothing unchecked.
void TZOLVMediaGridCustomDataList::CheckAll() {
    for (const auto& item : items_)
        item->SetChecked(true);
}

// False for an empty list, so a column without values gets no filter.
bool TZOLVMediaGridCustomDataList::HasUnchecked() const {
    return std::any_of(items_.begin(), items_.end(), [](const auto& item) { return !item->IsChecked(); });
}

TZOLVMediaGridDataValue* TZOLVMediaGridCustomDataList::GetItem(Integer index) const {
    return index >= 0 && index < Count() ? items_[std::size_t(index)].get() : nullptr;
}

// Clears one bit and keeps the other: flags 3 (present and checked) become 2, flags 1 become 0.
void TZOLVMediaGridCustomDataList::ClearPresent() {
    for (const auto& item : items_)
        item->Flags &= Byte(~TZOLVMediaGridDataValue::Present);
}

// Of the four flag states only 2, checked but absent, is removed; 0 stays because it records that
// the user excluded the value. The map entry is erased while the record is still alive, since its
// key is read from it, and an entry left behind would hand out a freed record. Pointers kept by
// rows of an earlier load or by an older filter end here too.
void TZOLVMediaGridCustomDataList::DropAbsentChecked() {
    std::erase_if(items_, [this](const std::unique_ptr<TZOLVMediaGridDataValue>& item) {
        if ((item->Flags & TZOLVMediaGridDataValue::Present) || !item->IsChecked()) return false;
        if (item->IsInteger)
            integers_.erase(item->Integer);
        else
            texts_.erase(item->Text);
        return true;
    });
}

// The maps and the list go together, because the maps point into the list's records. Pointers
// handed out earlier are invalid afterwards.
void TZOLVMediaGridCustomDataList::Clear() {
    texts_.clear();
    integers_.clear();
    items_.clear();
}

// --- Filters --------------------------------------------------------------------------------------

bool TZOLVMediaGridDataFilter::Matches(const TZOLVMediaGridDataValue* value) const {
    // Interning makes equal values one record.
    return value && set_.count(value) != 0;
}

// The old filter is dropped first, so a false answer also means that the column has none. The
// filter is a snapshot: with A, B and C where B is unchecked it holds A and C, and later changes
// of the flags need a new call. When nothing is checked the filter is still made, holds no values
// and matches no row.
bool BuildFilter(TZOLVMediaGridDataColumn* column) {
    if (!column) return false;
    column->Filter.reset();
    if (!column->CanFilter || !column->Values->HasUnchecked()) return false;
    auto filter = std::make_unique<TZOLVMediaGridDataFilter>(column->Index());
    for (Integer i = 0; i < column->Values->Count(); ++i)
        if (TZOLVMediaGridDataValue* value = column->Values->GetItem(i); value->IsChecked()) {
            // The same pointers go into the vector, which keeps the sorted order, and into the
            // set, which serves the lookup for each row.
            filter->Values.push_back(value);
            filter->set_.insert(value);
        }
    column->Filter = std::move(filter);
    return true;
}

// A missing filter answers false, not true, so the caller has to leave out columns without one.
// The negative test comes before the cast, which would turn -1 into a huge index.
bool FilterMatches(const TZOLVMediaGridDataFilter* filter, const TZOLVMediaGridRowValues& row) {
    if (!filter || filter->ColumnIndex < 0 || std::size_t(filter->ColumnIndex) >= row.size()) return false;
    return filter->Matches(row[std::size_t(filter->ColumnIndex)]);
}

// --- Text columns ---------------------------------------------------------------------------------

TZOLVMediaGridDataColumn::TZOLVMediaGridDataColumn(TZOLVMediaGridDataColumns* owner)
    : Values(std::make_unique<TZOLVMediaGrideDataSourceList>()), owner_(owner) {}

TZOLVMediaGridDataColumn::~TZOLVMediaGridDataColumn() = default;

// Searched for at each call rather than stored; -1 for a column without an owner, a value that
// FilterMatches rejects.
Integer TZOLVMediaGridDataColumn::Index() const {
    return owner_ ? owner_->IndexOf(this) : -1;
}

// A null row is interned as the empty text, so the result is a real record in either case.
TZOLVMediaGridDataValue* TZOLVMediaGridDataColumn::AddValue(TZOLVAudioLibraryTable* row) {
    return Values->FindOrAddText(row ? row->ReadStrOrEmpty(FieldName) : UnicodeString());
}

UnicodeString TZOLVMediaGridDataColumn::GetValueText(const TZOLVMediaGridDataValue* value) {
    return value ? value->GetText() : UnicodeString();
}

UnicodeString TZOLVMediaGridDataColumn::GetFieldExpression() {
    return FieldName;
}

// The row is read under the text of GetFieldExpression, not FieldName, so the grouping query must
// return its value under that same text.
void TZOLVMediaGridDataColumn::GetGroupValue(TZOLVAudioLibraryTable* row, UnicodeString& displayText,
                                             UnicodeString& key) {
    displayText = row ? row->ReadStrOrEmpty(GetFieldExpression()) : UnicodeString();
    key = displayText;
}

// The empty key needs plain equality: the search form would look for "//", which also occurs
// inside a value such as "A//B".
TZOLVAudioLibraryCondition TZOLVMediaGridDataColumn::BuildCondition(const UnicodeString& key) {
    // The group tree files a value under each of its "/"-separated parts; the empty value is a
    // group of its own.
    if (key.empty()) return {u"(" + FieldName + u" = ?)", {key}};
    // Slashes around both sides make the search match whole parts. Key "Rock" looks for "/Rock/":
    // it is found in "/Pop/Rock/" but not in "/Hard Rock/".
    return {u"(instr('/' || " + FieldName + u" || '/', '/' || ? || '/'))", {key}};
}

void TZOLVMediaGridDataColumn::SetupColumn(TVUXListViewColumn* column) {
    if (!column) return;
    column->SetSortType(vlstHybrid);
    column->SetVisible(Visible);
}

// --- Labels ---------------------------------------------------------------------------------------

TZOLVMediaGridDataColumnLabels::TZOLVMediaGridDataColumnLabels(TZOLVMediaGridDataColumns* owner)
    : TZOLVMediaGridDataColumn(owner) {
    UseGroupChar = false;
}

// Walks the parts between slashes and keeps one separator for each, so names and IDs stay in step:
// "5//7" gives the name of 5, two slashes and the name of 7. A part that is not a number is looked
// up as 0. Without a library the separators alone remain.
UnicodeString TZOLVMediaGridDataColumnLabels::LabelNames(const UnicodeString& ids) {
    const std::shared_ptr<TZOLVAudioLibrary> library = AudioLib();
    UnicodeString names;
    std::size_t start = 0;
    for (bool first = true;; first = false) {
        const std::size_t slash = ids.find(u'/', start);
        const UnicodeString part =
            ids.substr(start, slash == UnicodeString::npos ? UnicodeString::npos : slash - start);
        if (!first) names += u'/';
        if (!part.empty() && library) names += library->GetLabelNameByID(StrToInt64Def(part, 0));
        if (slash == UnicodeString::npos) break;
        // For "5/" this becomes 2, the text's length, where find reports nothing and substr yields
        // an empty part, so the trailing slash is kept.
        start = slash + 1;
    }
    return names;
}

// Interns the names, not the IDs, so ID lists that resolve to the same names share a record. The
// names are those at load time; a renamed label shows after the rows are read again.
TZOLVMediaGridDataValue* TZOLVMediaGridDataColumnLabels::AddValue(TZOLVAudioLibraryTable* row) {
    return Values->FindOrAddText(LabelNames(row ? row->ReadStrOrEmpty(FieldName) : UnicodeString()));
}

// The key stays in IDs because the inherited BuildCondition searches the stored field, which holds
// IDs. Text and key have the same number of parts, so they can be split side by side.
void TZOLVMediaGridDataColumnLabels::GetGroupValue(TZOLVAudioLibraryTable* row, UnicodeString& displayText,
                                                   UnicodeString& key) {
    key = row ? row->ReadStrOrEmpty(FieldName) : UnicodeString();
    displayText = LabelNames(key);
}

// --- Formats --------------------------------------------------------------------------------------

TZOLVMediaGridDataColumnFormat::TZOLVMediaGridDataColumnFormat(TZOLVMediaGridDataColumns* owner)
    : TZOLVMediaGridDataColumn(owner) {
    UseGroupChar = false;
}

// FieldName is not used: the format comes from the row's file name.
TZOLVMediaGridDataValue* TZOLVMediaGridDataColumnFormat::AddValue(TZOLVAudioLibraryTable* row) {
    return Values->FindOrAddText(AudioLibGetFileFormat(row ? row->ReadFileName() : UnicodeString()));
}

UnicodeString TZOLVMediaGridDataColumnFormat::GetFieldExpression() {
    return u"ExtractExt(sName)";
}

// Keeps what follows the last "/", so the key stands for a single group; a value without a slash
// is taken whole.
void TZOLVMediaGridDataColumnFormat::GetGroupValue(TZOLVAudioLibraryTable* row, UnicodeString& displayText,
                                                   UnicodeString& key) {
    const UnicodeString value = row ? row->ReadStrOrEmpty(GetFieldExpression()) : UnicodeString();
    const std::size_t slash = value.rfind(u'/');
    key = slash == UnicodeString::npos ? value : value.substr(slash + 1);
    displayText = key;
}

// Compares the computed expression; the inherited condition would search FieldName instead.
TZOLVAudioLibraryCondition TZOLVMediaGridDataColumnFormat::BuildCondition(const UnicodeString& key) {
    return {u"(" + GetFieldExpression() + u" = ?)", {key}};
}

// --- Integers -------------------------------------------------------------------------------------

TZOLVMediaGridDataValue* TZOLVMediaGridDataColumnInteger::AddValue(TZOLVAudioLibraryTable* row) {
    return Values->FindOrAddInteger(row ? row->ReadIntOrZero(FieldName) : 0);
}

void TZOLVMediaGridDataColumnInteger::GetGroupValue(TZOLVAudioLibraryTable* row, UnicodeString& displayText,
                                                    UnicodeString& key) {
    key = IntToStr(row ? row->ReadIntOrZero(FieldName) : 0);
    displayText = key;
}

// A key that parses is bound as an integer, so "320" becomes a comparison with the number 320;
// another key is bound as its text.
TZOLVAudioLibraryCondition TZOLVMediaGridDataColumnInteger::BuildCondition(const UnicodeString& key) {
    Int64 value = 0;
    if (TryStrToInt64(key, value)) return {u"(" + FieldName + u" = ?)", {value}};
    return {u"(" + FieldName + u" = ?)", {key}};
}

void TZOLVMediaGridDataColumnInteger::SetupColumn(TVUXListViewColumn* column) {
    TZOLVMediaGridDataColumn::SetupColumn(column);
    // Must follow the base call, which sets the hybrid sort type.
    if (column) column->SetSortType(vlstInteger);
}

// --- Buckets --------------------------------------------------------------------------------------

TZOLVMediaGridDataColumnBuckets::TZOLVMediaGridDataColumnBuckets(TZOLVMediaGridDataColumns* owner,
                                                                 std::vector<Int64> thresholds, Int64 unit,
                                                                 UnicodeString suffix)
    : TZOLVMediaGridDataColumnInteger(owner), thresholds_(std::move(thresholds)), unit_(unit),
      suffix_(std::move(suffix)) {
    UseGroupChar = false;
}

// Counting gives the right bucket only while the thresholds ascend. For durations, 200000 has 0
// and 60000 below it and lands in bucket 2; exactly 60000 has just 0 below it and lands in bucket
// 1.
Integer TZOLVMediaGridDataColumnBuckets::BucketOf(Int64 value) const {
    return Integer(
        std::count_if(thresholds_.begin(), thresholds_.end(), [value](Int64 t) { return t < value; }));
}

// Needs at least two thresholds, since bucket 0 reads the second one, and a unit other than zero.
// For durations bucket 2 gives 60000 / 60000 and 600000 / 60000, so "1 - 10 Min".
UnicodeString TZOLVMediaGridDataColumnBuckets::BucketText(Integer bucket) const {
    const Integer n = Integer(thresholds_.size());
    if (bucket <= 0) return u" < " + IntToStr(thresholds_[1] / unit_) + suffix_;
    if (bucket >= n) return u" > " + IntToStr(thresholds_[std::size_t(n - 1)] / unit_) + suffix_;
    return IntToStr(thresholds_[std::size_t(bucket - 1)] / unit_) + u" - " +
           IntToStr(thresholds_[std::size_t(bucket)] / unit_) + suffix_;
}

void TZOLVMediaGridDataColumnBuckets::GetGroupValue(TZOLVAudioLibraryTable* row, UnicodeString& displayText,
                                                    UnicodeString& key) {
    const Integer bucket = BucketOf(row ? row->ReadIntOrZero(FieldName) : 0);
    displayText = BucketText(bucket);
    key = IntToStr(bucket);
}

// The bounds mirror BucketOf, open below and closed above, so a value equal to a threshold is
// selected once. For durations key "2" gives > 60000 and <= 600000. The key is clamped while still
// 64 bits wide, so "9" becomes the last bucket, 5, and a huge number cannot wrap when narrowed.
TZOLVAudioLibraryCondition TZOLVMediaGridDataColumnBuckets::BuildCondition(const UnicodeString& key) {
    const Integer n = Integer(thresholds_.size());
    const Integer bucket = Integer(std::clamp<Int64>(StrToInt64Def(key, 0), 0, n));
    if (bucket == 0) return {u"(" + FieldName + u" <= ?)", {thresholds_[0]}};
    if (bucket == n) return {u"(" + FieldName + u" > ?)", {thresholds_[std::size_t(n - 1)]}};
    return {u"(" + FieldName + u" > ? AND " + FieldName + u" <= ?)",
            {thresholds_[std::size_t(bucket - 1)], thresholds_[std::size_t(bucket)]}};
}

// Limits at 0, 1, 10, 30 and 60 minutes. They should stay whole multiples of the unit, because
// BucketText divides integers and would cut off a remainder.
TZOLVMediaGridDataColumnDuration::TZOLVMediaGridDataColumnDuration(TZOLVMediaGridDataColumns* owner)
    : TZOLVMediaGridDataColumnBuckets(owner, {0, 60000, 600000, 1800000, 3600000}, 60000, u" Min") {}

UnicodeString TZOLVMediaGridDataColumnDuration::GetValueText(const TZOLVMediaGridDataValue* value) {
    return value ? TVUXTimeFormat::Format(value->Integer, {ftpMinutes, ftpSeconds}) : UnicodeString();
}

// Limits at 0, 1, 10, 50, 100 and 500 MB, with 1048576 bytes to the megabyte.
TZOLVMediaGridDataColumnFileSize::TZOLVMediaGridDataColumnFileSize(TZOLVMediaGridDataColumns* owner)
    : TZOLVMediaGridDataColumnBuckets(owner, {0, 1048576, 10485760, 52428800, 104857600, 524288000}, 1048576,
                                      u" MB") {}

UnicodeString TZOLVMediaGridDataColumnFileSize::GetValueText(const TZOLVMediaGridDataValue* value) {
    // Divided as double to keep the fraction: 1572864 bytes are 1.5 MB, where an integer division
    // would give 1.
    return value ? FormatFloat(u"0.00", double(value->Integer) / 1048576.0) + u" MB" : UnicodeString();
}

// --- Dates ----------------------------------------------------------------------------------------

TZOLVMediaGridDataColumnDateTime::TZOLVMediaGridDataColumnDateTime(TZOLVMediaGridDataColumns* owner)
    : TZOLVMediaGridDataColumn(owner) {
    UseGroupChar = false;
}

// The floor drops the time of day, so ages are counted between calendar days and not in spans of
// 24 hours.
Int64 TZOLVMediaGridDataColumnDateTime::Today() {
    return Int64(std::floor(gMediaGridToday ? gMediaGridToday() : Date()));
}

// Null goes back to the local date.
void TZOLVMediaGridDataColumnDateTime::SetToday(TDateTime (*today)()) {
    gMediaGridToday = today;
}

// The packed form has steps of two seconds, so times within one step share a record. Infinite and
// NaN values are turned into 0 before the conversion can see them.
TZOLVMediaGridDataValue* TZOLVMediaGridDataColumnDateTime::AddValue(TZOLVAudioLibraryTable* row) {
    const double value = row ? row->ReadDoubleOrZero(FieldName) : 0.0;
    return Values->FindOrAddInteger(std::isfinite(value) ? DateTimeToFileDate(value) : 0);
}

UnicodeString TZOLVMediaGridDataColumnDateTime::GetValueText(const TZOLVMediaGridDataValue* value) {
    if (!value || value->Integer == 0) return u"-";
    // The cast is unsigned because the packed form fills 32 bits and its top bit is set from the
    // year 2044 on.
    return FormatDateTime(u"yyyy.mm.dd hh:nn:ss", FileDateToDateTime(Cardinal(value->Integer)));
}

// The range test comes first, so NaN and huge values never reach the cast to Int64. With today
// 45000, the value 44998.6 has age 2, above the thresholds 0 and 1, so group 2. A future date has
// a negative age and falls into group 0.
Integer TZOLVMediaGridDataColumnDateTime::GroupOf(double value, Int64 today) {
    if (!std::isfinite(value) || value < DosDateFirst() || value >= DosDateEnd()) return -1;
    const Int64 age = today - Int64(std::floor(value));
    return Integer(std::count_if(std::begin(AgeThresholds), std::end(AgeThresholds),
                                 [age](Integer t) { return t < age; }));
}

// Values without an age group get "-" as the key, which BuildCondition recognises because it does
// not parse as a number.
void TZOLVMediaGridDataColumnDateTime::GetGroupValue(TZOLVAudioLibraryTable* row, UnicodeString& displayText,
                                                     UnicodeString& key) {
    const Integer group = GroupOf(row ? row->ReadDoubleOrZero(FieldName) : 0.0, Today());
    if (group < 0) {
        displayText = key = u"-";
        return;
    }
    displayText = Localizations()->GetDateText(group);
    key = IntToStr(group);
}

TZOLVAudioLibraryCondition TZOLVMediaGridDataColumnDateTime::BuildCondition(const UnicodeString& key) {
    Int64 group = 0;
    const double first = DosDateFirst(), end = DosDateEnd();
    // "-": the dates the DOS form cannot hold (0 among them).
    if (!TryStrToInt64(key, group) || group < 0 || group > 7)
        return {u"(" + FieldName + u" < ? OR " + FieldName + u" >= ?)", {first, end}};
    // Group c holds the ages t[c-1] < age <= t[c] in whole days: the days from today - t[c] up
    // to (not including) today - t[c-1].
    const double today = double(Today());
    // With today 45000, group 2 runs from 45000 - 7 = 44993 up to 44999, which covers the ages 7
    // down to 2. Group 7 has no oldest age and group 0 no youngest, so the ends of the DOS range
    // take their place.
    double from = group < 7 ? today - AgeThresholds[group] : first;
    double to = group > 0 ? today - AgeThresholds[group - 1] : end;
    // Keeps the window within the range GroupOf accepts; otherwise a row filed under "-" could
    // also be selected by an age group.
    from = std::max(from, first);
    to = std::min(to, end);
    return {u"(" + FieldName + u" >= ? AND " + FieldName + u" < ?)", {from, to}};
}

// --- Marks and ratings ----------------------------------------------------------------------------

TZOLVMediaGridDataValue* TZOLVMediaGridDataColumnMark::AddValue(TZOLVAudioLibraryTable* row) {
    // Interns the rounded mark, so 3.6 and 4.2 share the record of 4.
    return Values->FindOrAddInteger(FileMarkToInteger(row ? row->ReadDoubleOrZero(FieldName) : 0.0));
}

void TZOLVMediaGridDataColumnMark::GetGroupValue(TZOLVAudioLibraryTable* row, UnicodeString& displayText,
                                                 UnicodeString& key) {
    key = IntToStr(FileMarkToInteger(row ? row->ReadDoubleOrZero(FieldName) : 0.0));
    displayText = key;
}

TZOLVAudioLibraryCondition TZOLVMediaGridDataColumnMark::BuildCondition(const UnicodeString& key) {
    // The marks that round to the whole mark (halves to even, as FileMarkToInteger rounds).
    const Int64 mark = std::clamp<Int64>(StrToInt64Def(key, 0), 0, 5);
    // Halves go to the even neighbour, so even marks include both ends and odd marks neither: mark
    // 2 takes 1.5 to 2.5 inclusive, mark 3 what lies strictly between 2.5 and 3.5. The outer marks
    // are open-ended: 0 takes everything up to 0.5, 5 everything above 4.5. No value is selected
    // by two marks.
    const double below = double(mark) - 0.5, above = double(mark) + 0.5;
    if (mark == 0) return {u"(" + FieldName + u" <= ?)", {above}};
    if (mark == 5) return {u"(" + FieldName + u" > ?)", {below}};
    if (mark % 2 == 0) return {u"(" + FieldName + u" >= ? AND " + FieldName + u" <= ?)", {below, above}};
    return {u"(" + FieldName + u" > ? AND " + FieldName + u" < ?)", {below, above}};
}

void TZOLVMediaGridDataColumnMark::SetupColumn(TVUXListViewColumn* column) {
    TZOLVMediaGridDataColumnInteger::SetupColumn(column);
    if (!column) return;
    column->CanResize = false;
    column->SetWidth(84);
}

TZOLVMediaGridDataColumnRating::TZOLVMediaGridDataColumnRating(TZOLVMediaGridDataColumns* owner)
    : TZOLVMediaGridDataColumn(owner) {
    UseGroupChar = false;
    // The rating is computed per row from the statistics, so a grouping query would have no field
    // to name.
    CanGroup = false;
}

// Without a library, a row or statistics the rating stays 0. The statistics value is scaled by 5,
// so 0.5 becomes 2.5, and it is interned as text with two decimals, which merges closer ratings.
TZOLVMediaGridDataValue* TZOLVMediaGridDataColumnRating::AddValue(TZOLVAudioLibraryTable* row) {
    double rating = 0;
    TZOLVFileStatistics statistics;
    if (const std::shared_ptr<TZOLVAudioLibrary> library = AudioLib();
        library && row && library->FileGetStatistics(row, statistics))
        rating = statistics.Rating * 5;
    return Values->FindOrAddText(FormatFloat(u"0.00", rating));
}

// --- The column list ------------------------------------------------------------------------------

TZOLVMediaGridDataColumn* TZOLVMediaGridDataColumns::Add(const UnicodeString& fieldName,
                                                         TZOLVMediaGridDataColumnClass columnClass,
                                                         bool canFilter, bool visible) {
    // A null class makes a plain text column. The factory receives just the owner, so a column's
    // constructor cannot rely on FieldName or the flags set below.
    std::unique_ptr<TZOLVMediaGridDataColumn> column =
        (columnClass ? columnClass : &TZOLVMediaGridDataColumn::Create)(this);
    column->CanFilter = canFilter;
    column->Visible = visible;
    column->FieldName = fieldName;
    // The position becomes the column's index in the rows, so columns are to be added before rows
    // are read. The returned pointer stays valid while the list grows, until Clear.
    columns_.push_back(std::move(column));
    return columns_.back().get();
}

TZOLVMediaGridDataColumn* TZOLVMediaGridDataColumns::Find(const UnicodeString& fieldName) const {
    for (const auto& column : columns_)
        if (rtl::SameText(column->FieldName, fieldName)) return column.get();
    return nullptr;
}

TZOLVMediaGridDataColumn* TZOLVMediaGridDataColumns::GetItem(Integer index) const {
    return index >= 0 && index < Count() ? columns_[std::size_t(index)].get() : nullptr;
}

Integer TZOLVMediaGridDataColumns::IndexOf(const TZOLVMediaGridDataColumn* column) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].get() == column) return Integer(i);
    return -1;
}

// Comes before the first AddValue of a load; a later call would mark values already read as
// absent.
void TZOLVMediaGridDataColumns::BeginLoad() {
    for (const auto& column : columns_)
        column->Values->ClearPresent();
}

// Belongs after the last row: after a partial read it would also drop checked values whose rows
// had not been reached.
void TZOLVMediaGridDataColumns::EndLoad() {
    for (const auto& column : columns_)
        column->Values->DropAbsentChecked();
}

// Built at the first call and kept for the life of the program, so the reference stays valid. The
// two flags are canFilter and visible, and the order sets the column indexes. The names sFormat
// and dRating serve lookups by Find; their columns get values from the file name and the
// statistics.
const std::vector<TZOLVMediaGridStandardColumn>& MediaGridStandardColumns() {
    static const std::vector<TZOLVMediaGridStandardColumn> standard = {
        {u"sTrack", &TZOLVMediaGridDataColumn::Create, true, true},
        {u"sDisk", &TZOLVMediaGridDataColumn::Create, true, true},
        {u"sTitle", &TZOLVMediaGridDataColumn::Create, true, true},
        {u"sArtist", &TZOLVMediaGridDataColumn::Create, true, true},
        {u"sAlbumArtist", &TZOLVMediaGridDataColumn::Create, true, false},
        {u"sAlbum", &TZOLVMediaGridDataColumn::Create, true, true},
        {u"sGenre", &TZOLVMediaGridDataColumn::Create, true, true},
        {u"sDate", &TZOLVMediaGridDataColumn::Create, true, true},
        {u"sLabels", &TZOLVMediaGridDataColumnLabels::Create, true, false},
        {u"iFreq", &TZOLVMediaGridDataColumnInteger::Create, true, false},
        {u"iBitrate", &TZOLVMediaGridDataColumnInteger::Create, true, true},
        {u"iChannels", &TZOLVMediaGridDataColumnInteger::Create, true, false},
        {u"iDuration", &TZOLVMediaGridDataColumnDuration::Create, false, true},
        {u"iSize", &TZOLVMediaGridDataColumnFileSize::Create, false, false},
        {u"iMark", &TZOLVMediaGridDataColumnMark::Create, true, true},
        {u"iPlayCount", &TZOLVMediaGridDataColumnInteger::Create, true, true},
        {u"dPlaying", &TZOLVMediaGridDataColumnDateTime::Create, true, true},
        {u"dAdded", &TZOLVMediaGridDataColumnDateTime::Create, true, true},
        {u"sName", &TZOLVMediaGridDataColumn::Create, false, true},
        {u"iBPM", &TZOLVMediaGridDataColumnInteger::Create, true, false},
        {u"sComposer", &TZOLVMediaGridDataColumn::Create, true, false},
        {u"sPublisher", &TZOLVMediaGridDataColumn::Create, true, false},
        {u"sFormat", &TZOLVMediaGridDataColumnFormat::Create, true, true},
        {u"dRating", &TZOLVMediaGridDataColumnRating::Create, false, true},
    };
    return standard;
}

// Appends without clearing, so a second call would add the set again and Find would keep returning
// the first copies.
void TZOLVMediaGridDataColumns::AddStandardColumns() {
    for (const TZOLVMediaGridStandardColumn& s : MediaGridStandardColumns())
        Add(s.field, s.kind, s.canFilter, s.visible);
}
