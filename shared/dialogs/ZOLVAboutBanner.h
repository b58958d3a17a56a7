#pragma once
// The about dialog's credits banner: lines scrolling slowly upwards (downwards while Shift is
// held), titles in bold, entries with a small grey square, faded out at the top and bottom edges.
// Space stops and restarts it.
//
// Threading story: main thread only.

#include "runtime/controls/VUX.Controls.h"

#include <memory>
#include <vector>

class TTimer;

class TZOLVAboutBanner : public TVUXCustomControl {
    ZOLV_CLASS(TZOLVAboutBanner, TVUXCustomControl)
public:
    static constexpr Integer kLineHeight = 16;
    static constexpr Integer kFadeHeight = 50;
    static constexpr Cardinal kInterval = 30;

    explicit TZOLVAboutBanner(TComponent* owner);
    ~TZOLVAboutBanner() override;

    // Lines from the CR LF separated text; the first line starts at the bottom edge.
    void Start(const UnicodeString& text);
    // One step of the timer: up by a pixel, or down while Shift is held, wrapping around.
    void Step(bool reverse);
    void ToggleScrolling();

    const std::vector<UnicodeString>& Lines() const { return lines_; }
    // The lines as drawn: one too wide for the banner goes on in rows below it.
    struct TRow {
        UnicodeString Text;
        bool Title;    // bold
        bool Bullet;   // the first row of an entry
        bool Indented; // an entry's row, right of the bullets
    };
    const std::vector<TRow>& Rows() const { return rows_; }
    // A line's height at the scale of the dialog the banner is on.
    Integer LineHeight() const;
    Integer Position() const { return position_; }
    bool Scrolling() const;

protected:
    void Paint() override;
    void KeyDown(Word& key, TShiftState shift) override;
    void Resize() override;

private:
    void TimerTick(TObject* sender);
    void WrapRows();

    std::vector<UnicodeString> lines_;
    std::vector<TRow> rows_;
    Integer position_ = 0;
    TTimer* timer_ = nullptr;
};
