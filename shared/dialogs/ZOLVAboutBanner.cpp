#include "shared/dialogs/ZOLVAboutBanner.h"

#include "platform/vcl/ExtCtrls.h"
#include "platform/win/WinInput.h"
#include "runtime/controls/VUX.Graphics.h"

ZOLV_CLASS_IMPL(TZOLVAboutBanner)

TZOLVAboutBanner::TZOLVAboutBanner(TComponent* owner) : TVUXCustomControl(owner) {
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
    while (start <= text.size()) {
        std::size_t end = text.find(u"\r\n", start);
        if (end == UnicodeString::npos) end = text.size();
        lines_.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    // A trailing CR LF ends the last line rather than adding one.
    if (!lines_.empty() && text.size() >= 2 && text.compare(text.size() - 2, 2, u"\r\n") == 0)
        lines_.pop_back();
    position_ = Height();
    timer_->SetEnabled(true);
    Invalidate();
}

bool TZOLVAboutBanner::Scrolling() const {
    return timer_->Enabled();
}

void TZOLVAboutBanner::ToggleScrolling() {
    timer_->SetEnabled(!timer_->Enabled());
}

void TZOLVAboutBanner::Step(bool reverse) {
    const Integer textHeight = kLineHeight * Integer(lines_.size());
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
    Integer y = position_;
    for (const UnicodeString& line : lines_) {
        if (y + kLineHeight > client.Top && y < client.Bottom && !line.empty()) {
            if (line.front() == u'+') {
                c->Brush()->SetStyle(bsSolid);
                c->Brush()->SetColor(TColor(RGB(192, 192, 192)));
                c->FillRect(TRect(6, y + 6, 10, y + 10));
                c->Font()->SetStyle(normal);
                c->Brush()->SetStyle(bsClear);
                TRect r(kLineHeight, y, client.Right, y + kLineHeight);
                UnicodeString text = line.substr(1);
                c->TextRect(r, text, TTextFormat{tfLeft, tfTop, tfSingleLine});
            } else {
                TFontStyles bold = normal;
                bold.Include(fsBold);
                c->Font()->SetStyle(bold);
                c->Brush()->SetStyle(bsClear);
                TRect r(0, y, client.Right, y + kLineHeight);
                UnicodeString text = line;
                c->TextRect(r, text, TTextFormat{tfLeft, tfTop, tfSingleLine});
            }
        }
        y += kLineHeight;
    }
    // Both edges fade into the white: one blended white row per pixel of the band.
    const Integer width = client.Right - client.Left;
    if (width <= 0) return;
    TVUXAlphaLayer row(width, 1);
    for (Integer x = 0; x < width; ++x)
        row.Colors()[x] = RGBQUAD{255, 255, 255, 255};
    HDC dc = c->Handle();
    for (Integer i = 0; i < kFadeHeight; ++i) {
        const Byte alpha = Byte(255 * (kFadeHeight - i) / kFadeHeight);
        row.DrawAlphaBlend(dc, TRect(0, i, width, i + 1), alpha);
        row.DrawAlphaBlend(dc, TRect(0, client.Bottom - 1 - i, width, client.Bottom - i), alpha);
    }
}
