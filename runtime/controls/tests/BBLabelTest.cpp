// The bracket-tag label, headless: the parser on a table of nested, unclosed and malformed
// tags, bare URLs and line ends; breaking at delimiters; scrolling by bar and wheel; links under
// the pointer and which of them a click may open; the drawn colours.

#include "runtime/controls/VUX.BBLabel.h"

#include "runtime/controls/VUX.Forms.h"
#include "runtime/controls/VUX.Graphics.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Colors.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Clock.h"
#include "platform/win/WindowBackend.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace bblabeltest {

// Links handed to the opener, in the order they came. The fixture and the link table below point
// acBBLabelOpenURL at BBLabelTestOpen and empty this list first, so comparing the whole list shows
// both that the right link was opened and that nothing else was.
std::vector<UnicodeString> g_opened;
void BBLabelTestOpen(const UnicodeString& url) {
    g_opened.push_back(url);
}

// A label on a borderless form over a fake clock and a headless window backend. Both are
// process-wide, so SetUp installs them before it creates the form, and TearDown puts the earlier
// ones back after the form is gone.
class BBLabel : public ::testing::Test {
protected:
    void SetUp() override {
        previousClock_ = win::SetClock(&clock_);
        previous_ = win::SetWindowBackend(backend_);
        form_.reset(rtl::New<TVUXForm>(static_cast<TComponent*>(nullptr)));
        form_->SetBorderStyle(bsNone);
        // With no border, the form's client area starts at screen (100, 100), so the label below,
        // placed at (10, 10), starts at (110, 110). The wheel messages further down depend on
        // these numbers.
        form_->SetBounds(100, 100, 500, 400);
        // The form owns the label, so label_ is a plain pointer that dangles once form_ is reset.
        label_ = rtl::New<TVUXBBLabel>(form_.get());
        label_->SetBounds(10, 10, 300, 200);
        label_->SetParent(form_.get());
        acBBLabelOpenURL = &BBLabelTestOpen;
        g_opened.clear();
    }
    // The order matters: the form goes first, then the messages its destruction may have left are
    // processed while the headless backend is still installed, and after that the earlier backend
    // and clock return.
    void TearDown() override {
        acBBLabelOpenURL = nullptr;
        form_.reset();
        Application->ProcessMessages();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    void Show() {
        form_->Show();
        Application->ProcessMessages();
    }
    // Takes label client coordinates and goes through the window procedure. The queue is processed
    // afterwards, so effects that were posted rather than done at once are visible to the next
    // check.
    void Send(UINT msg, WPARAM w, int x, int y) {
        SendMessageW(label_->Handle(), msg, w, MAKELPARAM(WORD(x), WORD(y)));
        Application->ProcessMessages();
    }
    // The parts as "text|flags|url", flags: B I U S and / for a line break, #rrggbb for a colour.
    std::vector<std::string> Parts(const UnicodeString& text) {
        // Replaces the label's text and so its parts. A caller that goes on to read the label
        // finds the text of the last call.
        label_->SetText(text);
        std::vector<std::string> out;
        TVUXFormatedTextPartList* parts = label_->FormatedText()->Parts();
        for (Integer i = 0; i < parts->Count(); ++i) {
            TVUXFormatedTextPart* p = parts->GetItem(i);
            std::string s = rtl::Utf16ToUtf8(p->GetText()) + "|";
            if (p->Style.Contains(fsBold)) s += "B";
            if (p->Style.Contains(fsItalic)) s += "I";
            if (p->Style.Contains(fsUnderline)) s += "U";
            if (p->Style.Contains(fsStrikeOut)) s += "S";
            if (p->LineBreak) s += "/";
            // clDefault marks a part that no colour tag covers, and nothing is added for it.
            // Otherwise the colour is resolved to red, green and blue and written in the order the
            // tag uses, so [color=FF8000] reads back as #ff8000.
            if (p->Color != clDefault) {
                char hex[16];
                const COLORREF c = ColorToRGB(p->Color);
                std::snprintf(hex, sizeof hex, "#%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
                s += hex;
            }
            if (!p->Url.empty()) s += "|" + rtl::Utf16ToUtf8(p->Url);
            out.push_back(s);
        }
        return out;
    }
    // Measures a line with the label's own font on a screen canvas, so expected positions follow
    // whatever font the machine supplies instead of a fixed pixel count.
    Integer LineHeight() {
        TVUXScreenCanvasScope screen;
        TCanvas canvas;
        canvas.SetHandle(screen.Handle());
        canvas.SetFont(label_->Font());
        const Integer h = canvas.TextHeight(u"Qq");
        // The canvas gives up the borrowed handle before the scope that supplied it ends.
        canvas.SetHandle(nullptr);
        return h;
    }

    // Declared ahead of form_, the clock and the backend are destroyed after it, even if TearDown
    // did not get as far as resetting the form.
    win::FakeClock clock_{10000};
    std::shared_ptr<win::HeadlessBackend> backend_ = std::make_shared<win::HeadlessBackend>();
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::WindowBackend> previous_;
    std::unique_ptr<TVUXForm> form_;
    TVUXBBLabel* label_ = nullptr;
};

using V = std::vector<std::string>;

// Styles are tracked tag by tag, so crossed tags work: in "[b]1[i]2[/b]3[/i]4" the [/b] ends bold
// while italic runs on, which leaves "3|I". Colours nest: closing the inner blue brings the outer
// red back. A line end belongs to the part before it, so the final one in "a\nb\n" opens no third
// part.
TEST_F(BBLabel, ParsesTagsUrlsAndLineEnds) {
    struct Case {
        const char16_t* text;
        V parts;
    } cases[] = {
        {u"[b]bold[/b] plain [i]it[/i]", {"bold|B", " plain |", "it|I"}},
        {u"[B]x[/b]y", {"x|B", "y|"}}, // names ignore case
        {u"[b]1[i]2[/b]3[/i]4", {"1|B", "2|BI", "3|I", "4|"}},
        {u"[u]a[s]b", {"a|U", "b|US"}}, // left open: to the end
        {u"[/b]x", {"x|"}},             // an unbalanced close is ignored
        {u"[color=Red]r[/color]", {"r|#ff0000"}},
        {u"[color=FF8000]o", {"o|#ff8000"}},
        {u"[color=red]a[color=0000FF]b[/color]c", {"a|#ff0000", "b|#0000ff", "c|#ff0000"}},
        {u"[url=http://a.example/?x=1&y=2]link[/url]", {"link|U|http://a.example/?x=1&y=2"}},
        {u"[url]t[/url]", {"t|"}},   // no parameter: no link
        {u"[url=]t[/url]", {"t|"}},  // an empty one neither
        {u"[foo]x", {"x|"}},         // an unknown tag disappears
        {u"[foo=bar]x", {"bar]x|"}}, // ... up to its "="
        {u"[/url=x]y", {"x]y|"}},    // a closing tag ends at its "="
        {u"a[b", {"a|"}},            // an unclosed tag swallows the rest
        {u"a[", {"a|"}},             //
        {u"[]x", {"x|"}},            //
        {u"see http://example.com/x now", {"see |", "http://example.com/x|U|http://example.com/x", " now|"}},
        {u"a,https://example.org", {"a,|", "https://example.org|U|https://example.org"}},
        {u"http://example.com/x now", {"http://example.com/x now|U|http://example.com/x now"}},
        {u"ftp:/x", {"ftp:/x|"}},
        {u"a\\nb", {"a|/", "b|"}},            // backslash n: a line end
        {u"a\r\n\r\nb", {"a|/", "|/", "b|"}}, // an empty line
        {u"a\nb\n", {"a|/", "b|/"}},
        {u"line\nhttp://example.com/a b", {"line|/", "http://example.com/a|U|http://example.com/a", " b|"}},
    };
    // One label serves the whole table, so a part left over from the previous text would make the
    // next comparison fail too.
    for (const auto& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.text));
        EXPECT_EQ(Parts(c.text), c.parts);
    }
    // The label still holds the table's last text, and its line feed comes back unchanged. A
    // backslash followed by n is different: it is stored as a carriage return and line feed, as
    // the next check shows.
    EXPECT_EQ(label_->GetText(), u"line\nhttp://example.com/a b");
    label_->SetText(u"x\\ny");
    EXPECT_EQ(label_->GetText(), u"x\r\ny");
}

TEST_F(BBLabel, HostileMarkupNeverBreaksTheLayout) {
    // Random strings of the markup's own characters: parts stay inside the text, items inside
    // their parts, and the layout ends.
    const char16_t alphabet[] = u"[]=/bBiusUcolr:h tp\\n\r\n.x";
    // A fixed seed makes the same 300 texts on every run, so a failure can be repeated. Lengths
    // run from 0 to 59, which lets the empty text in as well.
    std::mt19937 rng(7);
    Show();
    for (int round = 0; round < 300; ++round) {
        UnicodeString text;
        const int length = int(rng() % 60);
        // The alphabet has two bytes a character and ends in a null; dividing by 2 and taking one
        // off keeps that null out of the texts.
        for (int i = 0; i < length; ++i)
            text += alphabet[rng() % (sizeof alphabet / 2 - 1)];
        SCOPED_TRACE(rtl::Utf16ToUtf8(text));
        label_->SetText(text);
        // Offsets are checked against the stored text, not the generated one, because SetText can
        // change the length, for instance when a backslash and n become a line end.
        const UnicodeString& stored = label_->FormatedText()->Text();
        TVUXFormatedTextPartList* parts = label_->FormatedText()->Parts();
        for (Integer i = 0; i < parts->Count(); ++i) {
            TVUXFormatedTextPart* p = parts->GetItem(i);
            ASSERT_GE(p->Start, 0);
            ASSERT_LE(p->Start + p->Length, Integer(stored.size()));
        }
        TVUXFormatedTextViewInfo* items = label_->FormatedText()->ViewInfo();
        for (Integer i = 0; i < items->Count(); ++i) {
            TVUXFormatedTextViewInfoItem* item = items->GetItem(i);
            // An item with a negative start points at no place in the text, so there is no range
            // to compare with its part.
            if (item->StartOffset < 0) continue;
            ASSERT_GE(item->StartOffset, item->Part->Start);
            ASSERT_LE(item->EndOffset, item->Part->Start + item->Part->Length);
        }
    }
}

TEST_F(BBLabel, BreaksAtDelimitersAndKeepsLongWordsWhole) {
    Show();
    // With the label at 300 by 200 this is (6, 6) to (294, 194), or 288 by 188 pixels for text.
    const TRect area = label_->GetVisibleTextArea();
    EXPECT_EQ(area, TRect(2 + 4, 2 + 4, 300 - 2 - 4, 200 - 2 - 4)); // the panel's borders, then 4
    const Integer h = LineHeight();
    // Short words in one run: broken into lines, each line's item within the area, all text kept.
    label_->SetText(u"alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi");
    // Fetched once and read again after the later SetText calls: the list object stays and its
    // items are replaced.
    TVUXFormatedTextViewInfo* items = label_->FormatedText()->ViewInfo();
    // Without a second item nothing was broken, and the loop below would prove little.
    ASSERT_GT(items->Count(), 1);
    UnicodeString joined;
    for (Integer i = 0; i < items->Count(); ++i) {
        TVUXFormatedTextViewInfoItem* item = items->GetItem(i);
        EXPECT_LE(item->Bounds.Right, area.Right);
        EXPECT_EQ(item->Bounds.Left, area.Left);
        // The text is one run without tags, so item i is also line i: the first top is 6, the
        // second 6 + h.
        EXPECT_EQ(item->Bounds.Top, area.Top + i * h);
        // The space at a break stays at the end of the line before it, so joining the items gives
        // the text back with nothing added or lost.
        joined += item->GetText();
    }
    EXPECT_EQ(joined, label_->GetText());
    // A word wider than the label: a line of its own, wider than the area (clipped when drawn).
    const UnicodeString wide(120, u'W');
    label_->SetText(u"a " + wide + u" b");
    // Breaks fall after the two spaces, giving "a ", the long word with its space, and "b". The
    // long word moves to a fresh line but is not cut.
    ASSERT_EQ(items->Count(), 3);
    EXPECT_EQ(items->GetItem(0)->GetText(), u"a ");
    EXPECT_EQ(items->GetItem(1)->GetText(), wide + u" ");
    EXPECT_EQ(items->GetItem(1)->Bounds.Left, area.Left);
    EXPECT_EQ(items->GetItem(1)->Bounds.Top, area.Top + h);
    EXPECT_GT(items->GetItem(1)->Bounds.Right, area.Right);
    EXPECT_EQ(items->GetItem(2)->GetText(), u"b");
    EXPECT_EQ(items->GetItem(2)->Bounds.Top, area.Top + 2 * h);
    // Runs of several styles share a line.
    label_->SetText(u"[b]one[/b] two");
    ASSERT_EQ(items->Count(), 2);
    // A change of style starts a new item but not a new line: " two" begins exactly where the bold
    // "one" ends.
    EXPECT_EQ(items->GetItem(1)->Bounds.Left, items->GetItem(0)->Bounds.Right);
    EXPECT_EQ(items->GetItem(1)->Bounds.Top, area.Top);
}

TEST_F(BBLabel, ScrollsByBarAndWheelWithinTheText) {
    Show();
    const Integer h = LineHeight();
    label_->SetText(u"short");
    EXPECT_FALSE(label_->ScrollBar()->Visible());
    UnicodeString many;
    for (int i = 0; i < 40; ++i)
        many += u"line " + rtl::Utf8ToUtf16(std::to_string(i)) + u"\\n";
    label_->SetText(many);
    ASSERT_TRUE(label_->ScrollBar()->Visible());
    const TRect area = label_->GetVisibleTextArea();
    EXPECT_EQ(area.Right, 300 - 2 - 4 - label_->ScrollBar()->Width());
    // The furthest offset puts the last line at the bottom of the area. With lines of 13 pixels,
    // for example, it would be 40 * 13 - 188 = 332. The text ends in a line end, yet its height is
    // 40 lines, not 41.
    const Integer range = 40 * h - area.Height();
    EXPECT_EQ(label_->FormatedText()->GetTextArea().Height(), 40 * h);
    // The wheel: 15 pixels a notch, never past either end.
    label_->SetContentOffset(TPoint(0, 0));
    // Wheel messages carry screen coordinates: (120, 120) is (10, 10) inside the label. A negative
    // delta moves down through the text, and WORD keeps its low 16 bits for the high half of the
    // parameter.
    SendMessageW(label_->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), MAKELPARAM(120, 120));
    Application->ProcessMessages();
    EXPECT_EQ(label_->ContentOffset(), TPoint(0, 15));
    EXPECT_EQ(label_->ScrollBar()->GetScrollInfo().Position, 15);
    // Two notches up from 15: the first reaches 0 and the second would give -15, so the offset has
    // to be held at 0.
    SendMessageW(label_->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(WHEEL_DELTA)), MAKELPARAM(120, 120));
    SendMessageW(label_->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(WHEEL_DELTA)), MAKELPARAM(120, 120));
    Application->ProcessMessages();
    EXPECT_EQ(label_->ContentOffset().Y, 0);
    // Both coordinates are limited: X falls back to 0 and Y to the end of the range.
    label_->SetContentOffset(TPoint(50, 100000));
    EXPECT_EQ(label_->ContentOffset(), TPoint(0, range));
    SendMessageW(label_->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), MAKELPARAM(120, 120));
    Application->ProcessMessages();
    EXPECT_EQ(label_->ContentOffset().Y, range);
    // The bar's own scrolling moves the text.
    Integer position = 30;
    label_->ScrollBar()->Scroll(scTrack, position);
    EXPECT_EQ(label_->ContentOffset().Y, 30);
    // Less text again: the bar goes and the offset with it.
    label_->SetText(u"short");
    EXPECT_FALSE(label_->ScrollBar()->Visible());
    EXPECT_EQ(label_->ContentOffset().Y, 0);
    // Growing the label until everything fits hides the bar as well.
    label_->SetText(many);
    // The borders and margins take 12 of the 20 extra pixels, so 40 * h + 8 remain for text that
    // needs 40 * h.
    label_->SetBounds(10, 10, 300, 40 * h + 20);
    EXPECT_FALSE(label_->ScrollBar()->Visible());
}

TEST_F(BBLabel, LinksUnderThePointerAndClicks) {
    Show();
    label_->SetText(u"go [url=https://example.org/a?b=c]here[/url] or www.example.net");
    TVUXFormatedTextViewInfo* items = label_->FormatedText()->ViewInfo();
    ASSERT_GE(items->Count(), 2);
    // Item 0 is the plain "go " and item 1 the link's "here", so its bounds give a point that is
    // surely on the link.
    const TRect link = items->GetItem(1)->Bounds;
    const TPoint mid((link.Left + link.Right) / 2, (link.Top + link.Bottom) / 2);
    EXPECT_EQ(label_->GetHyperLink(mid.X, mid.Y), u"https://example.org/a?b=c");
    EXPECT_EQ(label_->GetCursor(mid), crHandPoint);
    const TRect plain = items->GetItem(0)->Bounds;
    EXPECT_EQ(label_->GetCursor(TPoint(plain.Left + 1, plain.Top + 1)), crDefault);
    // A press and a release at the same point make the click. It travels as window messages, which
    // is why the focus can be checked afterwards as well.
    Send(WM_LBUTTONDOWN, MK_LBUTTON, mid.X, mid.Y);
    Send(WM_LBUTTONUP, 0, mid.X, mid.Y);
    EXPECT_EQ(g_opened, (std::vector<UnicodeString>{u"https://example.org/a?b=c"}));
    EXPECT_TRUE(label_->Focused());
    // The right button opens nothing; neither does plain text.
    Send(WM_RBUTTONDOWN, MK_RBUTTON, mid.X, mid.Y);
    Send(WM_RBUTTONUP, 0, mid.X, mid.Y);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, plain.Left + 1, plain.Top + 1);
    Send(WM_LBUTTONUP, 0, plain.Left + 1, plain.Top + 1);
    // The one entry is still the left click from before.
    EXPECT_EQ(g_opened.size(), 1u);
    // Disabled: links show in the disabled text colour.
    TCanvas canvas;
    // Sets a known starting state on the formatted text itself. The later SetEnabled call goes to
    // the label, so the second colour check also shows that the label's state reaches its parts.
    label_->FormatedText()->Enabled = true;
    items->GetItem(1)->Part->AssignParamsToCanvas(&canvas);
    EXPECT_EQ(canvas.Font()->Color(), label_->StyleLabel()->GetColor(0));
    label_->SetEnabled(false);
    items->GetItem(1)->Part->AssignParamsToCanvas(&canvas);
    EXPECT_EQ(canvas.Font()->Color(), label_->StyleLabel()->GetTextColor(false));
}

TEST(BBLabelLinks, OnlyWebAndMailLinksOpen) {
    acBBLabelOpenURL = &BBLabelTestOpen;
    struct Case {
        const char16_t* link;
        const char16_t* opened; // null: refused
    } cases[] = {
        {u"https://example.org/x?a=b", u"https://example.org/x?a=b"},
        {u"HTTP://example.org", u"HTTP://example.org"},
        {u"ftp://files.example.org/a", u"ftp://files.example.org/a"},
        {u"mailto:someone@example.org", u"mailto:someone@example.org"},
        {u"www.example.org", u"http://www.example.org"},
        {u"file:///etc/passwd", nullptr},
        {u"javascript:alert(1)", nullptr},
        {u"smb://host/share", nullptr},
        {u"http:evil", nullptr},
        {u"-option", nullptr},
        {u"/usr/bin/xterm", nullptr},
        {u"https://example.org/\nsecond", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.link));
        g_opened.clear();
        // The result has to agree with what reached the hook: true with one link recorded, false
        // with none.
        EXPECT_EQ(TVUXBBLabel::OpenLink(c.link), c.opened != nullptr);
        EXPECT_EQ(g_opened, c.opened ? std::vector<UnicodeString>{c.opened} : std::vector<UnicodeString>{});
    }
    acBBLabelOpenURL = nullptr;
}

TEST_F(BBLabel, DrawsColouredRunsClippedToTheTextArea) {
    label_->StyleLabel()->SetColor(4, clBlack);
    // Eighty letters without a delimiter cannot be broken, so the red item runs past the right
    // edge of the area. The line end puts the bold word on a second line, as item 1.
    label_->SetText(u"[color=Red]" + UnicodeString(80, u'M') + u"[/color]\\n[b]plain[/b]");
    Show();
    // A white surface, so neither the red nor the black count can pick up pixels that were there
    // before painting.
    DibSurface s(300, 200, 0xFFFFFF);
    label_->PaintTo(s.dc(), 0, 0);
    TVUXFormatedTextViewInfo* items = label_->FormatedText()->ViewInfo();
    const TRect red = items->GetItem(0)->Bounds, black = items->GetItem(1)->Bounds;
    const TRect area = label_->GetVisibleTextArea();
    int reds = 0, blacks = 0, outside = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            const std::uint32_t c = s.At(x, y);
            // The limits leave out pale pixels where a letter's edge blends into the background,
            // but accept reds that are slightly off.
            const bool isRed = GetRValue(c) > 200 && GetGValue(c) < 60 && GetBValue(c) < 60;
            if (isRed) {
                ++reds;
                // A red pixel must lie in the text area and also in the run's own line, so drawing
                // over the margin, the border or the next line counts as outside.
                if (!area.Contains(TPoint(x, y)) || !red.Contains(TPoint(x, y))) ++outside;
            }
            if (black.Contains(TPoint(x, y)) && c == RGB(0, 0, 0)) ++blacks;
        }
    // Guards the next check: if nothing had been drawn, no pixel would be outside either.
    EXPECT_GT(reds, 50);
    EXPECT_EQ(outside, 0) << "the over-long run is clipped to the text area";
    EXPECT_GT(blacks, 10);
}

} // namespace bblabeltest
