// Fonts, measuring and DrawText layout rules, with the face pinned to DejaVu Sans ("Tahoma" is
// substituted by it).

#include "platform/gdi/Gdi.h"
#include "platform/gdi/tests/TestDib.h"
#include "platform/win/WinDesktop.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

using zolv::gditest::Dib;

namespace {

HFONT MakeFont(const char16_t* face, int height, int weight = FW_NORMAL) {
    return CreateFontW(height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0, face);
}

struct TextDc : Dib {
    HFONT font;
    HGDIOBJ oldFont;
    TextDc(int w, int h, const char16_t* face = u"Tahoma", int height = -12) : Dib(w, h) {
        font = MakeFont(face, height);
        oldFont = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
    }
    ~TextDc() {
        SelectObject(dc, oldFont);
        DeleteObject(font);
    }
    int Width(const std::u16string& s) {
        SIZE sz{};
        GetTextExtentPoint32W(dc, s.data(), int(s.size()), &sz);
        return sz.cx;
    }
    int LineHeight() {
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        return tm.tmHeight;
    }
    RECT Calc(const std::u16string& s, RECT r, UINT flags) {
        DrawTextW(dc, s.data(), int(s.size()), &r, flags | DT_CALCRECT);
        return r;
    }
    // Columns and rows that hold any drawn (non-zero) pixel.
    RECT Ink() {
        RECT r{w, h, 0, 0};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (At(x, y) & 0xFFFFFF) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        return r;
    }
};

} // namespace

TEST(Text, SubstitutedFacesAndMetrics) {
    TextDc t(10, 10);
    WCHAR face[64] = {};
    GetTextFaceW(t.dc, 64, face);
    EXPECT_EQ(std::u16string(face), u"DejaVu Sans");
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(t.dc, &tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 12); // negative height: the character height
    EXPECT_GT(tm.tmAveCharWidth, 3);

    // Positive height: the cell height.
    HFONT cell = MakeFont(u"Arial", 20);
    HGDIOBJ old = SelectObject(t.dc, cell);
    GetTextMetricsW(t.dc, &tm);
    EXPECT_NEAR(tm.tmHeight, 20, 1);
    GetTextFaceW(t.dc, 64, face);
    EXPECT_EQ(std::u16string(face), u"Liberation Sans");
    SelectObject(t.dc, old);
    DeleteObject(cell);
}

TEST(Text, ExtentsAndFitCount) {
    TextDc t(10, 10);
    std::u16string s = u"Hello world";
    int fit = -1;
    int dx[11] = {};
    SIZE sz{};
    ASSERT_TRUE(GetTextExtentExPointW(t.dc, s.data(), int(s.size()), t.Width(u"Hel"), &fit, dx, &sz));
    EXPECT_EQ(fit, 3);
    EXPECT_EQ(dx[2], t.Width(u"Hel"));
    EXPECT_EQ(dx[10], sz.cx);
    EXPECT_EQ(sz.cx, t.Width(s));
    for (int i = 1; i < 11; ++i)
        EXPECT_GE(dx[i], dx[i - 1]);
    GetTextExtentExPointW(t.dc, s.data(), int(s.size()), 0, &fit, nullptr, nullptr);
    EXPECT_EQ(fit, 0);
    // A surrogate pair is one cluster: both units share its extent.
    std::u16string emoji = u"a\U0001F600b";
    int edx[4] = {};
    GetTextExtentExPointW(t.dc, emoji.data(), 4, 1000, &fit, edx, nullptr);
    EXPECT_EQ(edx[1], edx[2]);
}

TEST(Text, CalcRectSizes) {
    TextDc t(10, 10);
    int lh = t.LineHeight();
    RECT r = t.Calc(u"Playlist", RECT{5, 5, 500, 500}, DT_SINGLELINE);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.right - r.left, t.Width(u"Playlist"));
    EXPECT_EQ(r.bottom - r.top, lh);
    // Word break: lines wrap at spaces; the widest line gives the width.
    int w2 = t.Width(u"aaa bbb");
    r = t.Calc(u"aaa bbb ccc", RECT{0, 0, w2 + 2, 0}, DT_WORDBREAK);
    EXPECT_EQ(r.bottom, 2 * lh);
    EXPECT_EQ(r.right, w2);
    // Explicit line breaks.
    r = t.Calc(u"one\r\ntwo\nthree", RECT{0, 0, 500, 0}, 0);
    EXPECT_EQ(r.bottom, 3 * lh);
    // A word longer than the line is not broken.
    r = t.Calc(u"abcdefghij", RECT{0, 0, 10, 0}, DT_WORDBREAK);
    EXPECT_EQ(r.bottom, lh);
    EXPECT_EQ(r.right, t.Width(u"abcdefghij"));
}

TEST(Text, PrefixCharacters) {
    TextDc t(10, 10);
    RECT big{0, 0, 500, 100};
    EXPECT_EQ(t.Calc(u"&File", big, DT_SINGLELINE).right, t.Width(u"File"));
    EXPECT_EQ(t.Calc(u"A&&B", big, DT_SINGLELINE).right, t.Width(u"A&B"));
    EXPECT_EQ(t.Calc(u"&File", big, DT_SINGLELINE | DT_NOPREFIX).right, t.Width(u"&File"));
}

TEST(Text, PrefixUnderlineHiddenOrAlone) {
    auto draw = [](UINT flags) {
        auto t = std::make_unique<TextDc>(60, 20);
        RECT r{0, 0, 60, 20};
        DrawTextW(t->dc, u"&File", -1, &r, DT_SINGLELINE | flags);
        return t;
    };
    auto shown = draw(0), hidden = draw(DT_HIDEPREFIX), only = draw(DT_PREFIXONLY);
    RECT a = shown->Ink(), b = hidden->Ink(), c = only->Ink();
    EXPECT_GT(a.bottom, b.bottom);  // the underline lies below the glyphs
    EXPECT_EQ(c.bottom - c.top, 1); // prefix only: just the underline
    EXPECT_EQ(c.top, a.bottom - 1);
    EXPECT_LT(c.right, a.right); // under "F" only
}

TEST(Text, Ellipses) {
    TextDc t(10, 10);
    // End ellipsis with the string modified: the shortened text fits and ends in "...".
    std::u16string s = u"A rather long playlist title";
    std::u16string buf = s;
    int width = t.Width(u"A rather");
    RECT r{0, 0, width, 20};
    DrawTextExW(t.dc, buf.data(), int(buf.size()), &r,
                DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING | DT_CALCRECT, nullptr);
    std::u16string out(buf.c_str());
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out.substr(out.size() - 3), u"...");
    EXPECT_LE(t.Width(out), width);
    EXPECT_EQ(s.substr(0, out.size() - 3), out.substr(0, out.size() - 3));

    // Narrower than "..." itself: no character of the text stays.
    buf = s;
    r = RECT{0, 0, 2, 20};
    DrawTextExW(t.dc, buf.data(), int(buf.size()), &r,
                DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING | DT_CALCRECT, nullptr);
    EXPECT_EQ(std::u16string(buf.c_str()), u"...");

    // Path ellipsis keeps the file name.
    std::u16string path = u"/home/user/Music/Some Artist/Some Album/track.flac";
    buf = path;
    r = RECT{0, 0, t.Width(u"/home/.../track.flac") + 1, 20};
    DrawTextExW(t.dc, buf.data(), int(buf.size()), &r,
                DT_SINGLELINE | DT_PATH_ELLIPSIS | DT_MODIFYSTRING | DT_CALCRECT, nullptr);
    out = buf.c_str();
    EXPECT_NE(out.find(u"..."), std::u16string::npos);
    EXPECT_EQ(out.substr(out.size() - 11), u"/track.flac");

    // Word ellipsis cuts at a word end.
    buf = s;
    r = RECT{0, 0, t.Width(u"A rather lo..."), 20};
    DrawTextExW(t.dc, buf.data(), int(buf.size()), &r,
                DT_SINGLELINE | DT_WORD_ELLIPSIS | DT_MODIFYSTRING | DT_CALCRECT, nullptr);
    EXPECT_EQ(std::u16string(buf.c_str()), u"A rather...");
}

TEST(Text, AlignmentClippingAndReturnValue) {
    TextDc t(100, 40);
    int lh = t.LineHeight();
    RECT r{10, 0, 90, 40};
    int ret = DrawTextW(t.dc, u"Right", -1, &r, DT_SINGLELINE | DT_RIGHT | DT_VCENTER);
    EXPECT_EQ(ret, (40 - lh) / 2 + lh);
    RECT ink = t.Ink();
    EXPECT_LE(ink.right, 90);
    EXPECT_GE(ink.right, 87);
    EXPECT_GE(ink.top, (40 - lh) / 2);

    // Clipped to the rectangle unless DT_NOCLIP.
    t.Fill(0);
    RECT small{0, 0, 6, 40};
    DrawTextW(t.dc, u"Clipped text", -1, &small, DT_SINGLELINE);
    EXPECT_LE(t.Ink().right, 6);
    t.Fill(0);
    DrawTextW(t.dc, u"Clipped text", -1, &small, DT_SINGLELINE | DT_NOCLIP);
    EXPECT_GT(t.Ink().right, 20);
}

TEST(Text, TextOutWritesColourWithAlphaZero) {
    TextDc t(40, 20);
    t.Fill(0xFF000000);
    TextOutW(t.dc, 2, 2, u"Hi", 2);
    int touched = 0, kept = 0;
    for (int i = 0; i < t.w * t.h; ++i) {
        if (t.px[i] & 0xFFFFFF) {
            ++touched;
            EXPECT_EQ(t.px[i] >> 24, 0u);
        } else if (t.px[i] == 0xFF000000) {
            ++kept;
        }
    }
    EXPECT_GT(touched, 5);
    EXPECT_GT(kept, 100);
    // Opaque background mode fills the cell with the background colour.
    t.Fill(0);
    SetBkMode(t.dc, OPAQUE);
    SetBkColor(t.dc, RGB(0, 0, 255));
    TextOutW(t.dc, 0, 0, u"Hi", 2);
    EXPECT_EQ(t.At(0, 0), 0x000000FFu);
    EXPECT_EQ(t.At(t.Width(u"Hi") - 1, t.LineHeight() - 1) & 0xFFFFFF, 0x0000FFu);
    // ExtTextOut clips to its rectangle.
    t.Fill(0);
    SetBkMode(t.dc, TRANSPARENT);
    RECT clip{0, 0, 3, 20};
    ExtTextOutW(t.dc, 0, 0, ETO_CLIPPED, &clip, u"WWW", 3, nullptr);
    EXPECT_LE(t.Ink().right, 3);
}

TEST(Text, FallbackCoversCyrillicChineseAndRightToLeft) {
    TextDc t(10, 10, u"Tahoma", -16);
    // Chinese comes from a CJK font: full-width glyphs, not narrow boxes.
    EXPECT_GE(t.Width(u"\u4E2D\u6587"), 2 * 15);
    EXPECT_GT(t.Width(u"\u041F\u0440\u0438\u0432\u0435\u0442"), 30);
    EXPECT_GT(t.Width(u"\u05E9\u05DC\u05D5\u05DD"), 20);
    TextDc d(80, 30, u"Tahoma", -16);
    TextOutW(d.dc, 2, 2, u"\u05E9\u05DC\u05D5\u05DD", 4);
    EXPECT_GT(d.Ink().right, 10);
}

namespace {

// DejaVu Sans Mono under a family name no system has: a real font whose presence shows in
// every measurement (monospaced, unlike the DejaVu Sans fallback).
std::string RenamedMonoFont() {
    std::string bytes = zolv::testing::ReadFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    const std::string from = "DejaVu Sans Mono", to = "Zolv Skin Mono X";
    auto replaceAll = [&bytes](const std::string& a, const std::string& b) {
        for (std::size_t at = bytes.find(a); at != std::string::npos; at = bytes.find(a, at + b.size()))
            bytes.replace(at, a.size(), b);
    };
    auto utf16be = [](const std::string& s) {
        std::string out;
        for (char c : s)
            out += {'\0', c};
        return out;
    };
    replaceAll(from, to);
    replaceAll(utf16be(from), utf16be(to));
    return bytes;
}

bool LooksMonospaced(const char16_t* face) {
    TextDc t(10, 10, face, -20);
    return t.Width(u"iiiiiiii") == t.Width(u"WWWWWWWW");
}

} // namespace

TEST(Text, PrivateFontFromMemoryIsDrawnUntilRemoved) {
    ZOLV_REQUIRE(std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"),
                 "fonts-dejavu-core");
    std::string font = RenamedMonoFont();
    const char16_t* face = u"Zolv Skin Mono X";
    // A font of the same description kept from before: fonts made alike share their measures,
    // but not across a change of the faces there are.
    TextDc before(10, 10, face, -20);
    ASSERT_FALSE(LooksMonospaced(face)); // the fallback face

    DWORD count = 99;
    HANDLE h = AddFontMemResourceEx(font.data(), DWORD(font.size()), nullptr, &count);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(count, 1u);
    font.assign(font.size(), '\0'); // the caller's bytes may go
    EXPECT_TRUE(LooksMonospaced(face));
    // Drawn pixels differ from the fallback's too.
    auto ink = [face] {
        TextDc t(200, 40, face, -20);
        TextOutW(t.dc, 2, 2, u"iiiiii", 6);
        return t.Ink();
    };
    RECT withFont = ink();

    EXPECT_TRUE(RemoveFontMemResourceEx(h));
    EXPECT_FALSE(LooksMonospaced(face));
    EXPECT_GT(withFont.right - withFont.left, ink().right - ink().left + 20);
    EXPECT_FALSE(RemoveFontMemResourceEx(h)); // once only
}

TEST(Text, BytesThatAreNoFontRegisterNothing) {
    std::string junk(4096, 'x');
    junk.replace(0, 4, std::string("\0\1\0\0", 4)); // a TrueType signature over garbage
    for (std::size_t size : {std::size_t(1), std::size_t(12), junk.size()}) {
        DWORD count = 99;
        EXPECT_EQ(AddFontMemResourceEx(junk.data(), DWORD(size), nullptr, &count), nullptr) << size;
        EXPECT_EQ(count, 0u);
    }
    DWORD count = 99;
    EXPECT_EQ(AddFontMemResourceEx(nullptr, 10, nullptr, &count), nullptr);
    EXPECT_EQ(AddFontMemResourceEx(junk.data(), DWORD(junk.size()), nullptr, nullptr), nullptr);
    EXPECT_FALSE(RemoveFontMemResourceEx(nullptr));
}

TEST(Text, NonClientMetricsGiveTheSystemsFontsThroughTheFaceTable) {
    NONCLIENTMETRICSW m;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0));
    EXPECT_EQ(m.iScrollWidth, GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(m.iCaptionHeight, GetSystemMetrics(SM_CYSIZE));
    EXPECT_EQ(m.iMenuHeight, GetSystemMetrics(SM_CYMENU));
    for (const LOGFONTW* lf : {&m.lfCaptionFont, &m.lfMenuFont, &m.lfStatusFont, &m.lfMessageFont}) {
        EXPECT_EQ(std::u16string(lf->lfFaceName), u"Segoe UI");
        EXPECT_EQ(lf->lfHeight, -12); // 9 pt at 96 dpi
        TextDc t(10, 10);
        HFONT f = CreateFontIndirectW(lf);
        HGDIOBJ old = SelectObject(t.dc, f);
        WCHAR face[64] = {};
        GetTextFaceW(t.dc, 64, face);
        EXPECT_EQ(std::u16string(face), u"DejaVu Sans");
        SelectObject(t.dc, old);
        DeleteObject(f);
    }
    // The record of older programs, without the padded border.
    NONCLIENTMETRICSW old;
    old.cbSize = sizeof old - sizeof(int);
    old.iPaddedBorderWidth = 77;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, old.cbSize, &old, 0));
    EXPECT_EQ(old.iPaddedBorderWidth, 77); // not written
    old.cbSize = 100;
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 0, &old, 0));
}
