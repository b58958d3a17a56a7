/*
 * Turns a CR LF separated text into a scrolling banner in three stages: Start splits it into
 * lines_, WrapRows breaks these into rows_ that fit the width, and Paint draws the rows downwards
 * from position_, the y of the first row's top. The timer, left off until Start, moves position_
 * through Step, and the invalidation there brings the next Paint. A resize wraps lines_ again, so
 * the text needs no second Start and the scroll position is kept.
 */
#include "shared/dialogs/ZOLVAboutBanner.h"

#include "platform/gdi/Gdi.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/win/WinInput.h"
#include "runtime/controls/VUX.Graphics.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVAboutBanner)

TZOLVAboutBanner::TZOLVAboutBanner(TComponent* owner) : TVUXCustomControl(owner) {
    // Space reaches KeyDown only while the banner has the focus, so it must be able to take it.
    SetTabStop(true);
    timer_ = new TTimer(this);
    timer_->SetEnabled(false);
    timer_->SetInterval(kInterval);
    timer_->OnTimer = TNotifyEvent(this, &TZOLVAboutBanner::TimerTick);
}

TZOLVAboutBanner::~TZOLVAboutBanner() = default;

void TZOLVAboutBanner::Start(const UnicodeString& text) {
    lines_.clear();
    std::size_t start = 0;
    // With "a", CR LF, CR LF, "b" (6 characters) start goes 0, 3, 5, 8 and the lines are "a", ""
    // and "b". The <= lets start equal the size, so an empty text still gives one empty line.
    while (start <= text.size()) {
        std::size_t end = text.find(u"\r\n", start);
        if (end == UnicodeString::npos) end = text.size();
        lines_.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    // A trailing CR LF ends the last line rather than adding one.
    if (!lines_.empty() && text.size() >= 2 && text.compare(text.size() - 2, 2, u"\r\n") == 0)
        lines_.pop_back();
    WrapRows();
    position_ = Height();
    timer_->SetEnabled(true);
    Invalidate();
}

Integer TZOLVAboutBanner::LineHeight() const {
    const TCustomForm* form = Parent() ? GetParentForm(const_cast<TZOLVAboutBanner*>(this)) : nullptr;
    return form ? form->ScaleValue(kLineHeight) : kLineHeight;
}

// The result depends on the width, the font and the line height, and replaces rows_ as a whole.
void TZOLVAboutBanner::WrapRows() {
    rows_.clear();
    const Integer line = LineHeight();
    // Titles are painted bold and bold text runs wider, so they are measured with a bold copy of
    // the font; the normal one would let them overflow.
    TFont bold;
    bold.Assign(Font());
    bold.SetStyle(bold.Style() + TFontStyles{fsBold});
    // A row is cut at the last space that lets it fit; a word wider than the banner stands alone.
    auto wrap = [&](const UnicodeString& text, bool title, bool entry) {
        const Integer width = std::max<Integer>(Width() - (entry ? line : 0) - 4, line);
        HFONT font = title ? bold.Handle() : Font()->Handle();
        UnicodeString rest = text;
        bool first = true;
        while (!rest.empty()) {
            std::size_t cut = rest.size();
            while (cut > 0 && WideTextSize(font, UnicodeStringView(rest).substr(0, cut)).cx > width) {
                const std::size_t space = rest.rfind(u' ', cut - 1);
                // A space at index 0 is no use as a cut, since it would leave an empty row.
                if (space == UnicodeString::npos || space == 0) break;
                cut = space;
            }
            rows_.push_back({rest.substr(0, cut), title, entry && first, entry});
            // The space at the cut is dropped: "one two" cut at 3 goes on with "two". The min
            // keeps the start in range when the cut is the end, which leaves rest empty and ends
            // the loop.
            rest = rest.substr(std::min(rest.size(), cut + 1));
            first = false;
        }
    };
    // An empty line stays as a blank row for spacing, a leading '+' marks an entry and is removed,
    // and other lines are titles.
    for (const UnicodeString& l : lines_) {
        if (l.empty())
            rows_.push_back({UnicodeString(), false, false, false});
        else if (l.front() == u'+')
            wrap(l.substr(1), false, true);
        else
            wrap(l, true, false);
    }
}

void TZOLVAboutBanner::Resize() {
    TVUXCustomControl::Resize();
    if (!lines_.empty()) WrapRows();
}

bool TZOLVAboutBanner::Scrolling() const {
    return timer_->Enabled();
}

void TZOLVAboutBanner::ToggleScrolling() {
    timer_->SetEnabled(!timer_->Enabled());
}

void TZOLVAboutBanner::Step(bool reverse) {
    // position_ runs from Height(), all rows below the edge, to -textHeight, all above it. With
    // height 200 and ten rows of 16, a step up from -160 gives 200 and a step down from 200 gives
    // -160.
    const Integer textHeight = LineHeight() * Integer(rows_.size());
    if (reverse) {
        if (++position_ > Height()) position_ = -textHeight;
    } else {
        if (--position_ < -textHeight) position_ = Height();
    }
    Invalidate();
}

void TZOLVAboutBanner::TimerTick(TObject*) {
    Step(GetKeyState(VK_SHIFT) < 0);
}

void TZOLVAboutBanner::KeyDown(Word& key, TShiftState shift) {
    if (key == VK_SPACE) {
        ToggleScrolling();
        key = 0;
        return;
    }
    TVUXCustomControl::KeyDown(key, shift);
}

void TZOLVAboutBanner::Paint() {
    TCanvas* c = Canvas();
    const TRect client = ClientRect();
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(clWhite);
    c->FillRect(client);
    c->Font()->Assign(Font());
    const TFontStyles normal = Font()->Style();
    const Integer line = LineHeight(), square = std::max<Integer>(4, line / 4);
    Integer y = position_;
    for (const TRow& row : rows_) {
        // Rows outside the client area are not drawn, but y still advances for them below.
        if (y + line > client.Top && y < client.Bottom && !row.Text.empty()) {
            if (row.Bullet) {
                c->Brush()->SetStyle(bsSolid);
                c->Brush()->SetColor(TColor(RGB(192, 192, 192)));
                const Integer at = (line - square) / 2;
                c->FillRect(TRect(at, y + at, at + square, y + at + square));
            }
            // Each row starts from the normal style again, so a title's bold does not carry over.
            TFontStyles style = normal;
            if (row.Title) style.Include(fsBold);
            c->Font()->SetStyle(style);
            c->Brush()->SetStyle(bsClear);
            TRect r(row.Indented ? line : 0, y, client.Right, y + line);
            UnicodeString text = row.Text;
            c->TextRect(r, text, TTextFormat{tfLeft, tfTop, tfSingleLine});
        }
        y += line;
    }
    // Both edges fade into the white: one blended white row per pixel of the band.
    const Integer width = client.Right - client.Left;
    if (width <= 0) return;
    TVUXAlphaLayer row(width, 1);
    for (Integer x = 0; x < width; ++x)
        row.Colors()[x] = RGBQUAD{255, 255, 255, 255};
    HDC dc = c->Handle();
    const Integer fade = std::min<Integer>(client.Bottom / 2, LineHeight() * kFadeHeight / kLineHeight);
    for (Integer i = 0; i < fade; ++i) {
        // Full white at the edge, thinning inwards: for a band of 50, i = 0 gives 255, i = 25
        // gives 127 and i = 49 gives 5.
        const Byte alpha = Byte(255 * (fade - i) / fade);
        row.DrawAlphaBlend(dc, TRect(0, i, width, i + 1), alpha);
        row.DrawAlphaBlend(dc, TRect(0, client.Bottom - 1 - i, width, client.Bottom - i), alpha);
    }
}
