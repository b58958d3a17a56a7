/*
 * Writes the library statistics as one XHTML page, straight to a stream. Build emits the frame of
 * the page and calls BuildCommon for the totals and BuildTopXX once for each ranking; both send
 * their rows through SectionHead, Row and SectionEnd down to Write. FStream is the shared state
 * behind all of these and is set only while Build runs, so none of them can be used outside it.
 * BuildToTempFile wraps Build for callers that want a file instead of a stream.
 */
#include "tools/library/ZOLVLib.Report.h"

#include "runtime/foundation/VUX.StringsUtils.Encoding.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Streams.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StreamUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/audiolib/ZOLV.AudioLibrary.h"

namespace {

// Added by Line to each piece of markup; the closing html tag goes through Write and gets none.
constexpr const char16_t* kReportLineEnd = u"\r\n";

// The texts of the language section "ZOLVLibReports", keys "0" to "12".
constexpr const char16_t* kReportTexts[] = {
    u"General", u"Total",      u"Played",    u"Albums",         u"Artists",       u"Genres",        u"Tracks",
    u"Dates",   u"Play count", u"Play time", u"Top 20 artists", u"Top 20 albums", u"Top 20 genres",
};

UnicodeString ReportTime(Int64 milliseconds) {
    return TVUXTimeFormat::Format(milliseconds, {ftpSeconds, ftpMinutes, ftpHours, ftpDays});
}

} // namespace

TZOLVLibReport::TZOLVLibReport(std::shared_ptr<TZOLVAudioLibrary> library) : library_(std::move(library)) {}

UnicodeString TZOLVLibReport::Text(Integer index) {
    // The index goes into kReportTexts unchecked, so it has to be 0 to 12, and the order of that
    // table must stay in step with the language keys.
    return LangGet(u"ZOLVLibReports", IntToStr(index), kReportTexts[index]);
}

void TZOLVLibReport::Write(const UnicodeString& text) {
    StreamWriteString(FStream, text, stUTF8);
}

void TZOLVLibReport::Line(const UnicodeString& text) {
    Write(text + kReportLineEnd);
}

void TZOLVLibReport::Cell(const UnicodeString& text, bool centred, Integer width, bool bold) {
    // The text goes into the markup as it is, so callers escape it first. A width of 0 leaves the
    // attribute out and the column takes its width from the header row.
    UnicodeString cell = u"<td";
    if (centred) cell += u" align=\"center\"";
    if (width > 0) cell += u" width=\"" + IntToStr(width) + u"%\"";
    cell += u">" + (bold ? u"<b>" + text + u"</b>" : text) + u"</td>";
    Line(cell);
}

void TZOLVLibReport::SectionHead(const UnicodeString& caption, const std::vector<UnicodeString>& headers) {
    // Opens an outer table with a second one inside it. Both stay open for the rows until
    // SectionEnd closes them, so each call needs its matching SectionEnd.
    Line(u"<center><h2>" + caption + u"</h2></center>");
    Line(u"<table class=\"table\" align=\"center\" width=\"90%\">");
    Line(u"<tr><td>");
    Line(u"<table align=\"center\" width=\"100%\" style=\"border: 0px;\">");
    Line(u"<tr><b>");
    // The first column gets two shares and the others one each: three headers give 100 / 4 = 25,
    // so the widths are 50, 25 and 25 percent.
    const Integer share = 100 / (Integer(headers.size()) + 1);
    for (std::size_t i = 0; i < headers.size(); ++i)
        Cell(headers[i], i > 0, i == 0 ? 2 * share : share, true);
    Line(u"</b></tr>");
}

void TZOLVLibReport::SectionEnd() {
    Line(u"</table>");
    Line(u"</td></tr>");
    Line(u"</table>");
    Line(u"<br>");
    Line(u"<br>");
}

void TZOLVLibReport::Row(const std::vector<UnicodeString>& cells) {
    Line(u"<tr>");
    for (std::size_t i = 0; i < cells.size(); ++i)
        Cell(cells[i], i > 0, 0, false);
    Line(u"</tr>");
}

Int64 TZOLVLibReport::Count(const UnicodeString& field, const UnicodeString& condition) {
    // Field and condition become part of the statement unquoted, so pass only fixed column names
    // and expressions. COUNT(DISTINCT) leaves NULL values out.
    const UnicodeString sql = u"SELECT COUNT(DISTINCT " + field + u") FROM MediaBase" +
                              (condition.empty() ? UnicodeString() : u" WHERE " + condition) + u";";
    // A negative result is shown as 0, and so is the count when there is no library.
    return library_ ? std::max<Int64>(library_->TVUXSQLiteBase::ExecInt(sql), 0) : 0;
}

Int64 TZOLVLibReport::Sum(const UnicodeString& expression, const UnicodeString& condition) {
    // SUM over no rows is NULL in SQL, not 0. The same rules as in Count apply to the text passed
    // in and to the result.
    const UnicodeString sql = u"SELECT SUM(" + expression + u") FROM MediaBase" +
                              (condition.empty() ? UnicodeString() : u" WHERE " + condition) + u";";
    return library_ ? std::max<Int64>(library_->TVUXSQLiteBase::ExecInt(sql), 0) : 0;
}

void TZOLVLibReport::Build(TStream* stream, const UnicodeString& title) {
    if (!stream) return;
    // The session's library is kept in library_, so later pages from this object use the same one.
    if (!library_) library_ = AudioLib();
    FStream = stream;
    Line(u"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
         u"\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">");
    Line(u"<html>");
    Line(u"  <head>");
    Line(u"    <meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />");
    Line(u"    <title>" + TVUXHtmlcode::Escape(title) + u"</title>");
    Line(u"    <style type=\"text/css\">");
    Line(u" body {font-Size: 12px; font-family: Verdana; background-color: #EEEEEE;}");
    Line(u" .content {border: 1px solid #999999; background-color: #FFFFFF; padding: 4px;}");
    Line(u" .table {border: 1px solid #CACACA; background-color: #F7F7F7; padding: 4px;}");
    Line(u" a:link, a:visited, a:active {color: #FF6600; text-decoration: none;}");
    Line(u" a:hover {color: #FF6600; text-decoration: underline;}");
    Line(u" .separator {border: 0px; border-top: 1px solid #BBBBBB;}");
    Line(u"</style>");
    Line(u"  </head>");
    Line(u"  <body>");
    Line(u"    <table class=\"content\" align=\"center\" width=\"90%\">");
    Line(u"      <tr><td>");
    // An error in a section passes on to the caller, but FStream is cleared first so that no
    // pointer to the caller's stream stays behind.
    try {
        BuildCommon();
        BuildTopXX(Text(10), u"sArtist", 20);
        BuildTopXX(Text(11), u"sAlbum", 20);
        BuildTopXX(Text(12), u"sGenre", 20);
    } catch (...) {
        FStream = nullptr;
        throw;
    }
    Line(u"      </td></tr>");
    Line(u"    </table>");
    Line(u"<hr class=\"separator\" width=90%><br>");
    Line(u"<center>");
    Line(u"  <span style=\"color: #777777\">Generated by ZOLV3</span><br>");
    Line(u"</center>");
    Line(u"  </body>");
    Write(u"</html>");
    FStream = nullptr;
}

void TZOLVLibReport::BuildCommon() {
    SectionHead(TVUXHtmlcode::Escape(Text(0)),
                {UnicodeString(), TVUXHtmlcode::Escape(Text(1)), TVUXHtmlcode::Escape(Text(2))});
    const std::pair<Integer, const char16_t*> counts[] = {
        {3, u"sAlbum"}, {4, u"sArtist"}, {5, u"sGenre"}, {6, u"ID"}, {7, u"sDate"}};
    for (const auto& [text, field] : counts) {
        // Played is the total less the values found on a row with play count 0. With 10 albums, 4
        // of which have at least one unplayed track, the column shows 6, so a partly played album
        // does not count.
        const Int64 all = Count(field, {});
        Row({TVUXHtmlcode::Escape(Text(text)), IntToStr(all),
             IntToStr(all - Count(field, u"iPlayCount = 0"))});
    }
    // The second figure weighs each track by its plays: a track of 200000 ms played 3 times adds
    // 600000 ms.
    Row({TVUXHtmlcode::Escape(LangGetMsg(115)), ReportTime(Sum(u"iDuration", {})),
         ReportTime(Sum(u"iDuration * iPlayCount", u"iPlayCount > 0"))});
    SectionEnd();
}

void TZOLVLibReport::InsertTop(std::vector<TZOLVLibReportItem>& items, TZOLVLibReportItem item,
                               std::size_t maxCount) {
    auto at = items.begin();
    // Passing equal counts puts the new item behind them. With a limit of 2, adding a 5 to counts
    // 3 and 5 gives 3, 5, 5, and the 3 at the front is dropped. An item smaller than all the
    // others lands at the front and goes at once when the list is full.
    while (at != items.end() && at->PlayCount <= item.PlayCount)
        ++at;
    items.insert(at, std::move(item));
    while (items.size() > maxCount)
        items.erase(items.begin());
}

void TZOLVLibReport::BuildTopXX(const UnicodeString& caption, const UnicodeString& field,
                                std::size_t maxCount) {
    SectionHead(TVUXHtmlcode::Escape(caption),
                {UnicodeString(), TVUXHtmlcode::Escape(Text(8)), TVUXHtmlcode::Escape(Text(9))});
    try {
        std::vector<TZOLVLibReportItem> top;
        TVUXSQLiteTable* raw = nullptr;
        if (library_ &&
            library_->TVUXSQLiteBase::Exec(u"SELECT " + field +
                                               u", iPlayCount, (iPlayCount * iDuration) FROM MediaBase "
                                               u"WHERE (iPlayCount > 0) ORDER BY " +
                                               field + u";",
                                           raw)) {
            // The table returned through raw is owned from here on and is freed on every way out,
            // also when a read throws.
            std::unique_ptr<TVUXSQLiteTable> rows(raw);
            TZOLVLibReportItem group;
            // A placeholder for the time before the first row. Its play count is 0, so close adds
            // nothing for it.
            group.Name = u"~";
            auto close = [&] {
                if (group.PlayCount > 0) InsertTop(top, group, maxCount);
            };
            do {
                const UnicodeString value = rows->ReadStr(0);
                if (value != group.Name) {
                    close();
                    group = TZOLVLibReportItem();
                    group.Name = value;
                }
                group.PlayCount += rows->ReadInt(1);
                group.Duration += rows->ReadInt(2);
            } while (rows->NextRecord());
            // The last group has no following row to close it, so it is added here.
            close();
        }
        Integer rank = 1;
        // The list ascends, so it is read from the back to give rank 1 to the highest count. Among
        // equal counts the one inserted later ranks first.
        for (auto it = top.rbegin(); it != top.rend(); ++it, ++rank)
            Row({IntToStr(rank) + u". " +
                     (it->Name.empty() ? UnicodeString(u"&lt;unknown&gt;") : TVUXHtmlcode::Escape(it->Name)),
                 IntToStr(it->PlayCount), ReportTime(it->Duration)});
    } catch (...) {
        // Closes the open tables while FStream is still set; Build clears it once the exception
        // gets there.
        SectionEnd();
        throw;
    }
    SectionEnd();
}

UnicodeString TZOLVLibReport::BuildToTempFile(const UnicodeString& title) {
    UnicodeString name;
    try {
        // Made exclusively with mode 0600 in the user's private temporary folder; the rename keeps both.
        name = WideTempFileName(u"zolv");
        {
            // The inner block closes the file before it is renamed.
            TVUXFileStream file(name, fmOpenWrite);
            if (!file.GetIsValid()) {
                WideDeleteFile(name);
                return {};
            }
            Build(&file, title);
        }
        // The page gets its .html name only after it has been written completely. When the rename
        // fails, the temporary file is deleted and the result is empty.
        const UnicodeString page = WideChangeFileExt(name, u".html");
        if (!WideMoveFile(name, page)) {
            WideDeleteFile(name);
            return {};
        }
        return page;
    } catch (...) {
        // Errors from Build end here too: the partial file is removed and the caller sees only an
        // empty name.
        if (!name.empty()) WideDeleteFile(name);
        return {};
    }
}
