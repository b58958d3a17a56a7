#pragma once
// The library's statistics page: how many albums, artists, genres, tracks and dates the library
// holds and how many of them were played, the total and the played time, and the 20 most played
// artists, albums and genres, as an XHTML page in UTF-8 without a byte order mark. Texts come
// from the language section "ZOLVLibReports" (keys "0" to "12"). Every value of the library (tag
// values, the title) is HTML-escaped, so a tag cannot put markup or script into the page.
//
// Threading story: one thread at a time (the window's); the engine serializes its statements.

#include "platform/rtl/Types.h"

#include <memory>
#include <vector>

class TStream;
class TZOLVAudioLibrary;

struct TZOLVLibReportItem {
    Int64 PlayCount = 0;
    Int64 Duration = 0; // total play time, ms
    UnicodeString Name;
};

class TZOLVLibReport {
public:
    // The library the page is about (the open session's when null).
    explicit TZOLVLibReport(std::shared_ptr<TZOLVAudioLibrary> library = nullptr);

    // The whole page, "%title%" being the title.
    void Build(TStream* stream, const UnicodeString& title);
    // The page in a new temporary file of its own (mode 0600, "zolv....html"); its name, empty
    // when it could not be written.
    UnicodeString BuildToTempFile(const UnicodeString& title);

    // A top list kept in ascending play count: an item goes after those with an equal count, and
    // the smallest go while more than maxCount are kept.
    static void InsertTop(std::vector<TZOLVLibReportItem>& items, TZOLVLibReportItem item,
                          std::size_t maxCount);

protected:
    void BuildCommon();
    void BuildTopXX(const UnicodeString& caption, const UnicodeString& field, std::size_t maxCount);

private:
    void Write(const UnicodeString& text);
    void Line(const UnicodeString& text);
    void SectionHead(const UnicodeString& caption, const std::vector<UnicodeString>& headers);
    void SectionEnd();
    void Cell(const UnicodeString& text, bool centred, Integer width, bool bold);
    void Row(const std::vector<UnicodeString>& cells);
    Int64 Count(const UnicodeString& field, const UnicodeString& condition);
    Int64 Sum(const UnicodeString& expression, const UnicodeString& condition);
    static UnicodeString Text(Integer index);

    std::shared_ptr<TZOLVAudioLibrary> library_;
    TStream* FStream = nullptr;
};
