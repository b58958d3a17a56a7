/*
 * Builds SQL text and the list of values bound to it, without touching a database. Each form adds
 * its values in the order its placeholders stand in the text, since plain "?" marks are numbered
 * by position. A field the table does not have gives an empty query, which the library's Exec
 * turns away.
 */
#include "shared/core/audiolib/ZOLV.AudioLibrary.Query.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/TextCompare.h"

// Joins without parentheses, so a condition with OR has to bring its own: "a OR b" joined with "c"
// would read as a OR (b AND c).
TZOLVAudioLibraryQuery& TZOLVAudioLibraryQuery::And(const TZOLVAudioLibraryQuery& other) {
    if (other.IsEmpty()) return *this;
    Text = IsEmpty() ? other.Text : Text + u" AND " + other.Text;
    Params.insert(Params.end(), other.Params.begin(), other.Params.end());
    return *this;
}

const std::vector<UnicodeString>& TZOLVAudioLibraryQueryBuilder::Columns() {
    static const std::vector<UnicodeString> columns = {
        u"ID",     u"iDriveID", u"sName",     u"sTitle",       u"sArtist",   u"sAlbumArtist", u"sAlbum",
        u"sGenre", u"sDate",    u"sTrack",    u"sDisk",        u"sComposer", u"sPublisher",   u"sLabels",
        u"iFreq",  u"iBitrate", u"iChannels", u"iDuration",    u"iSize",     u"iMark",        u"iPlayCount",
        u"iBPM",   u"dPlaying", u"dAdded",    u"dFirstPlayed", u"iModified"};
    return columns;
}

// Names cannot be bound to placeholders, so this check decides what may enter the text as a field.
bool TZOLVAudioLibraryQueryBuilder::IsColumn(const UnicodeString& name) {
    for (const UnicodeString& column : Columns())
        if (rtl::SameText(column, name)) return true;
    return false;
}

TZOLVAudioLibraryQuery TZOLVAudioLibraryQueryBuilder::Select(const std::vector<UnicodeString>& fields,
                                                             const TZOLVAudioLibraryCondition& condition,
                                                             Integer flags) {
    UnicodeString list;
    for (const UnicodeString& field : fields) {
        if (!IsColumn(field)) return {};
        list += (list.empty() ? u"" : u", ") + field;
    }
    TZOLVAudioLibraryQuery query(u"SELECT " + (list.empty() ? UnicodeString(u"*") : list) + u" FROM " +
                                 TableName());
    if (!condition.IsEmpty()) {
        query.Text += u" WHERE " + condition.Text;
        query.Params = condition.Params;
    }
    // The flag limits the result; it does not pick the row, which is the condition's task.
    if (flags & AudioLibSelectOneRecord) query.Text += u" LIMIT 1";
    return query;
}

TZOLVAudioLibraryQuery TZOLVAudioLibraryQueryBuilder::Update(const std::vector<UnicodeString>& fields,
                                                             const TVUXSQLiteParams& values,
                                                             const TZOLVAudioLibraryCondition& condition) {
    if (fields.empty() || fields.size() != values.size()) return {};
    UnicodeString list;
    for (const UnicodeString& field : fields) {
        // The row's identity is the engine's, never the caller's.
        if (!IsColumn(field) || rtl::SameText(field, u"ID")) return {};
        list += (list.empty() ? u"" : u", ") + field + u" = ?";
    }
    TZOLVAudioLibraryQuery query(u"UPDATE " + TableName() + u" SET " + list, values);
    if (!condition.IsEmpty()) {
        query.Text += u" WHERE " + condition.Text;
        // The condition's values follow those of the SET part: for sTitle and sGenre with an ID
        // condition the order is title, genre, ID list. An empty condition changes all rows.
        query.Params.insert(query.Params.end(), condition.Params.begin(), condition.Params.end());
    }
    return query;
}

TZOLVAudioLibraryCondition TZOLVAudioLibraryQueryBuilder::QueryConditionByID(const std::vector<Int64>& ids) {
    // One JSON array bound as a text: no limit on the number of placeholders, no value in the text.
    UnicodeString list = u"[";
    // IDs 3 and 7 become "[3,7]"; no IDs become "[]", which matches no row.
    for (std::size_t i = 0; i < ids.size(); ++i)
        list += (i ? u"," : u"") + IntToStr(ids[i]);
    list += u"]";
    return {u"(ID IN (SELECT value FROM json_each(?)))", {list}};
}

TZOLVAudioLibraryQuery TZOLVAudioLibraryQueryBuilder::QueryModifyFileLabels(Int64 labelID, bool add,
                                                                            const std::vector<Int64>& ids) {
    TZOLVAudioLibraryQuery query(u"UPDATE " + TableName() + u" SET sLabels = " +
                                     (add ? u"KeyInclude" : u"KeyExclude") + u"(sLabels, ?) WHERE ",
                                 {IntToStr(labelID)});
    // The label's ID is bound first because its placeholder stands in the SET part, before the one
    // of the rows.
    const TZOLVAudioLibraryCondition rows = QueryConditionByID(ids);
    query.Text += rows.Text;
    query.Params.insert(query.Params.end(), rows.Params.begin(), rows.Params.end());
    return query;
}
