/*
 * Checks global memory blocks, the clipboard calls and the conversion between Windows clipboard
 * formats and the names other desktops use. The clipboard tests install a headless back end that
 * plays a second program, and events injected into it carry requests, answers and loss of
 * ownership. Those events are served on the test's own thread, so the helpers must pump the
 * message queue before they look at a result. Data set here is read back both through the Windows
 * calls and through the other program's eyes.
 */
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Messages.h"
#include "platform/win/WinClipboard.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <thread>

namespace {

// A desktop with another program on it: it reads what we offer (Request, answered through
// AnswerSelection) and answers our reads from its own data.
class OtherProgram : public win::HeadlessBackend {
public:
    // Replaced as a whole on an ownership call for the clipboard; calls for another selection are
    // accepted but leave it alone.
    std::vector<UnicodeString> offered;
    // Keyed by request serial. An entry that exists but is empty is a refusal, which is why Read
    // waits for the key and not for data.
    std::map<std::uint32_t, std::vector<std::uint8_t>> answers;
    std::map<UnicodeString, std::string> theirs; // what they answer, by name
    bool OwnSelection(win::SelectionKind which, HWND owner,
                      const std::vector<UnicodeString>& formats) override {
        if (which == win::SelectionKind::Clipboard) offered = formats;
        return true;
    }
    void AnswerSelection(std::uint32_t serial, const std::vector<std::uint8_t>& data) override {
        answers[serial] = data;
    }
    bool RequestSelection(win::SelectionKind which, HWND requestor, const UnicodeString& format,
                          std::uint32_t serial) override {
        // A name missing from `theirs` still produces a Data event, with no bytes in it, so the
        // reader gets an empty answer instead of none.
        win::SelectionEvent e;
        e.kind = win::SelectionEvent::Data;
        e.which = which;
        e.serial = serial;
        if (auto it = theirs.find(format); it != theirs.end())
            e.data.assign(it->second.begin(), it->second.end());
        InjectSelection(e); // the answer comes back as the core's task, like a real one
        return true;
    }
    // The other program reads `name` from us; the answer once our loop served the request.
    std::string Read(const UnicodeString& name) {
        // Static, so serials keep rising across tests and an answer cannot be taken for that of an
        // earlier request. The first one used is 1001.
        static std::uint32_t serial = 1000;
        win::SelectionEvent e;
        e.kind = win::SelectionEvent::Request;
        e.serial = ++serial;
        e.format = name;
        InjectSelection(e);
        MSG m;
        // Stops as soon as the serial has an entry, and after 100 waits of at most 600 ms, about a
        // minute, at the latest. PeekMessageW is what runs the waiting request; PM_NOREMOVE leaves
        // posted messages in the queue.
        for (int i = 0; i < 100 && !answers.count(serial); ++i) {
            MsgWaitForMultipleObjects(0, nullptr, 0, 600, QS_SENDMESSAGE);
            PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
        }
        // Indexing creates an empty entry when nothing came, so a time-out and a refusal both read
        // as an empty string.
        auto& a = answers[serial];
        return std::string(a.begin(), a.end());
    }
    void TakeClipboard() {
        win::SelectionEvent e;
        e.kind = win::SelectionEvent::Lost;
        InjectSelection(e);
        MSG m;
        // Lets this thread's queue handle the loss before the caller goes on to check its effects.
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
    }
};

// Each test gets a fresh OtherProgram, so offers and answers do not leak between tests, and the
// former back end is put back afterwards.
class Clipboard : public ::testing::Test {
protected:
    void SetUp() override {
        other_ = std::make_shared<OtherProgram>();
        previous_ = win::SetWindowBackend(other_);
        MSG m;
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE); // the main thread's queue, where requests run
    }
    void TearDown() override { win::SetWindowBackend(previous_); }
    // A failed ASSERT here leaves only this helper, not the calling test, which then goes on with
    // the old clipboard content.
    static void SetText(const UnicodeString& t) {
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        // Two bytes per UTF-16 unit plus the terminator: "ours" needs (4 + 1) * 2 = 10 bytes.
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (t.size() + 1) * 2);
        std::memcpy(GlobalLock(h), t.c_str(), (t.size() + 1) * 2);
        GlobalUnlock(h);
        // Once this succeeds the clipboard owns the block, so the helper must not free it.
        EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, h), h);
        CloseClipboard();
    }
    static UnicodeString Text() {
        // A marker that differs from the empty string, which means the clipboard opened but held
        // no text.
        if (!OpenClipboard(nullptr)) return u"<not open>";
        UnicodeString out;
        if (HGLOBAL h = GetClipboardData(CF_UNICODETEXT)) {
            // Copies the text while the block is locked; the handle stays the clipboard's and is
            // not freed here.
            out = static_cast<const char16_t*>(GlobalLock(h));
            GlobalUnlock(h);
        }
        CloseClipboard();
        return out;
    }
    std::shared_ptr<OtherProgram> other_;
    std::shared_ptr<win::WindowBackend> previous_;
};

TEST(GlobalMemory, FixedAndMoveableBlocks) {
    HGLOBAL fixed = GlobalAlloc(GPTR, 16);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(GlobalLock(fixed), fixed); // a fixed block's handle is its address
    // The last of the 16 bytes: GPTR asks for zeroed memory.
    EXPECT_EQ(static_cast<std::uint8_t*>(fixed)[15], 0);
    HGLOBAL moveable = GlobalAlloc(GHND, 3);
    void* p = GlobalLock(moveable);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p, moveable);
    EXPECT_EQ(GlobalSize(moveable), 3u);
    EXPECT_EQ(GlobalReAlloc(moveable, 100, 0), nullptr) << "a locked block cannot move";
    // FALSE is the good result here: it says the lock count has dropped to zero, which lets the
    // next GlobalReAlloc succeed.
    EXPECT_FALSE(GlobalUnlock(moveable));
    EXPECT_EQ(GlobalReAlloc(moveable, 100, GMEM_ZEROINIT), moveable);
    EXPECT_EQ(GlobalSize(moveable), 100u);
    // GlobalFree returns null on success and the handle itself on failure, so these two lines
    // expect opposite outcomes.
    EXPECT_EQ(GlobalFree(moveable), nullptr);
    EXPECT_EQ(GlobalFree(moveable), moveable) << "a freed handle names nothing";
    EXPECT_EQ(GlobalLock(moveable), nullptr);
    // A request for 2^40 bytes must fail with null.
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, SIZE_T(1) << 40), nullptr);
    EXPECT_EQ(GlobalFree(fixed), nullptr);
}

TEST_F(Clipboard, TextRoundTripAndTheTextFormatsGiveEachOther) {
    SetText(u"caf\u00e9 \u043f\u0440\u0438");
    EXPECT_EQ(Text(), u"caf\u00e9 \u043f\u0440\u0438");
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Enumeration passes the last format back in and ends at 0. It lists only the text format that
    // was set, although CF_TEXT is available through conversion.
    EXPECT_EQ(EnumClipboardFormats(0), CF_UNICODETEXT);
    EXPECT_EQ(EnumClipboardFormats(CF_UNICODETEXT), 0u);
    HGLOBAL a = GetClipboardData(CF_TEXT);
    ASSERT_NE(a, nullptr);
    // Only the ASCII start is compared, because the bytes of the other characters depend on the
    // code page.
    EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(a))).substr(0, 3), "caf");
    GlobalUnlock(a);
    EXPECT_EQ(GetClipboardData(CF_HDROP), nullptr);
    CloseClipboard();
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr) << "reads need the clipboard open";
}

TEST_F(Clipboard, OpenedByOneThreadAtATime) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Starts as true, so the false expected below can only come from the failed call. Joining each
    // thread makes the value readable here.
    bool other = true;
    std::thread([&] { other = OpenClipboard(nullptr); }).join();
    EXPECT_FALSE(other);
    CloseClipboard();
    std::thread([&] {
        other = OpenClipboard(nullptr);
        // The thread that opened the clipboard closes it again, or it would stay taken for later
        // tests.
        CloseClipboard();
    }).join();
    EXPECT_TRUE(other);
}

TEST_F(Clipboard, OtherProgramsReadEachFormatUnderTheirNames) {
    UINT html = RegisterClipboardFormatW(u"HTML Format");
    // Names are matched without regard to case, and registered formats get ids from 0xC000 up.
    EXPECT_EQ(RegisterClipboardFormatW(u"html format"), html);
    EXPECT_GE(html, 0xC000u);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    std::vector<UnicodeString> files{u"/music/a b.mp3", u"/music/\u00e9t\u00e9#1.flac"};
    // Builds a file drop by hand: the header, each path with its terminator, then one more zero
    // unit to end the list. "/music/a b.mp3" has 14 units and takes 30 bytes.
    std::vector<std::uint8_t> drop(sizeof(DROPFILES));
    DROPFILES df;
    std::memcpy(drop.data(), &df, sizeof df);
    for (auto& f : files) {
        auto at = drop.size();
        drop.resize(at + (f.size() + 1) * 2);
        std::memcpy(drop.data() + at, f.c_str(), (f.size() + 1) * 2);
    }
    drop.resize(drop.size() + 2);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, drop.size());
    std::memcpy(GlobalLock(h), drop.data(), drop.size());
    GlobalUnlock(h);
    SetClipboardData(CF_HDROP, h);
    std::string cf = win::ClipboardHtmlFromHtml("<b>bold</b>");
    HGLOBAL hh = GlobalAlloc(GMEM_MOVEABLE, cf.size() + 1);
    std::memcpy(GlobalLock(hh), cf.c_str(), cf.size() + 1);
    GlobalUnlock(hh);
    SetClipboardData(html, hh);
    CloseClipboard();

    // Two blocks give four names: the file list is offered as text, as a URI list and as copied
    // files, the HTML under its MIME name.
    auto& o = other_->offered;
    for (auto n : {u"UTF8_STRING", u"text/uri-list", u"x-special/gnome-copied-files", u"text/html"})
        EXPECT_NE(std::find(o.begin(), o.end(), n), o.end()) << U8(n);
    // Paths are percent-encoded from their UTF-8 bytes: a space becomes %20, # becomes %23 and é,
    // two bytes, becomes %C3%A9. Here each line ends in CRLF; the next format begins with "copy"
    // and has no final newline.
    EXPECT_EQ(other_->Read(u"text/uri-list"),
              "file:///music/a%20b.mp3\r\nfile:///music/%C3%A9t%C3%A9%231.flac\r\n");
    EXPECT_EQ(other_->Read(u"x-special/gnome-copied-files"),
              "copy\nfile:///music/a%20b.mp3\nfile:///music/%C3%A9t%C3%A9%231.flac");
    EXPECT_EQ(other_->Read(u"UTF8_STRING"), "/music/a b.mp3\n/music/\xC3\xA9t\xC3\xA9#1.flac");
    EXPECT_EQ(other_->Read(u"text/html"), "<b>bold</b>");
    EXPECT_EQ(other_->Read(u"image/png"), "") << "a format we do not hold is refused";
    EXPECT_EQ(win::PathsFromUriList(win::UriListFromDropFiles(files)), files);
}

TEST_F(Clipboard, AnotherProgramsDataIsReadThroughTheBackEnd) {
    SetText(u"ours");
    EXPECT_EQ(other_->Read(u"STRING"), "ours");
    // The answer to TARGETS lists the names on offer, one per line. The availability checks below
    // follow from it: two names map to formats, and HTML is absent.
    other_->theirs[u"TARGETS"] = "TARGETS\nUTF8_STRING\ntext/uri-list";
    other_->theirs[u"UTF8_STRING"] = "th\xC3\xA9irs";
    other_->theirs[u"text/uri-list"] =
        "# comment\r\nfile:///tmp/x%20y\r\nhttp://not/a/file\r\nfile:///a%00b\r\n";
    other_->TakeClipboard();
    EXPECT_EQ(other_->Read(u"UTF8_STRING"), "") << "what we lost is no longer offered";
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_HDROP));
    EXPECT_FALSE(IsClipboardFormatAvailable(RegisterClipboardFormatW(u"HTML Format")));
    EXPECT_EQ(Text(), u"th\u00e9irs");
    ASSERT_TRUE(OpenClipboard(nullptr));
    HGLOBAL h = GetClipboardData(CF_HDROP);
    ASSERT_NE(h, nullptr);
    auto* df = static_cast<DROPFILES*>(GlobalLock(h));
    EXPECT_TRUE(df->fWide);
    // pFiles counts bytes from the start of the header, so it is added to a char pointer before
    // the cast to UTF-16.
    UnicodeString first = reinterpret_cast<const char16_t*>(reinterpret_cast<const char*>(df) + df->pFiles);
    GlobalUnlock(h);
    CloseClipboard();
    EXPECT_EQ(first, u"/tmp/x y") << "only local file URIs become paths; one with a zero byte is dropped";
}

TEST(ClipboardHtml, HeaderOffsetsFrameTheFragment) {
    std::string cf = win::ClipboardHtmlFromHtml("<i>x</i>");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(cf.rfind("Version:0.9\r\n", 0), 0u);
    EXPECT_EQ(win::HtmlFromClipboardHtml(cf), "<i>x</i>");
    // Offsets beyond the data fall back to the whole text, never out of bounds.
    EXPECT_EQ(win::HtmlFromClipboardHtml("StartFragment:999999\r\nEndFragment:9999999\r\n<p>"),
              "StartFragment:999999\r\nEndFragment:9999999\r\n<p>");
}

} // namespace
