#pragma once
// How the playlist view looks: the skinnable resources (colours, fonts and images a skin sets
// through the view's published Resources) and the painter that turns them into sizes (header and
// line heights, the widest digit) and draws backgrounds, texts, marks and focus rectangles.
//
// Fonts are drawn through zoomed copies the painter keeps (rebuilt on every Calculate), so a
// resource font keeps the size the skin gave it. The three mark strips are built on first use
// after each Calculate.
//
// Threading: main thread only.

#include "runtime/controls/VUX.Graphics.h"
#include "shared/skins/scene/RUK.Controls.Playlist.h"

#include <array>
#include <memory>

enum TZOLVPlaylistHeaderExpandButtonPosition { ebpLeft, ebpRight };

class TZOLVPlaylistResources : public TZOLVPlaylistPersistent {
    ZOLV_CLASS(TZOLVPlaylistResources, TZOLVPlaylistPersistent)
public:
    explicit TZOLVPlaylistResources(TZOLVPlaylistView* owner);
    ~TZOLVPlaylistResources() override;

    // Only from another resources object; every value goes through its setter.
    void Assign(TPersistent* source) override;
    // The defaults a skin starts from; fonts of entries, the other images, the not-found colour
    // and the selected header's highlight keep their values.
    void Reset();

    TColor BackgroundColor() const { return backgroundColor_; }
    void SetBackgroundColor(TColor value);
    TColor ItemTextColorDead() const { return itemTextColorDead_; }
    void SetItemTextColorDead(TColor value);
    TGpColor ItemBackgroundColors(TZOLVPlaylistViewItemState state) const { return itemColors_[state]; }
    void SetItemBackgroundColors(TZOLVPlaylistViewItemState state, TGpColor value);
    TGpColor ItemBackgroundColor() const { return itemColors_[visNormal]; }
    void SetItemBackgroundColor(TGpColor v) { SetItemBackgroundColors(visNormal, v); }
    TGpColor ItemHighlightColorPlaying() const { return itemColors_[visPlaying]; }
    void SetItemHighlightColorPlaying(TGpColor v) { SetItemBackgroundColors(visPlaying, v); }
    TGpColor ItemHighlightColorSelected() const { return itemColors_[visSelected]; }
    void SetItemHighlightColorSelected(TGpColor v) { SetItemBackgroundColors(visSelected, v); }
    TGpColor ItemHighlightColorSelectedPlaying() const { return itemColors_[visSelectedPlaying]; }
    void SetItemHighlightColorSelectedPlaying(TGpColor v) { SetItemBackgroundColors(visSelectedPlaying, v); }
    TGpColor FocusRectColor() const { return focusRectColor_; }
    void SetFocusRectColor(TGpColor value);
    // Line 1 is the main line, line 2 the second line.
    TRUKFont* ItemFont(Integer line, TZOLVPlaylistViewItemState state) const {
        return fonts_[state * 2 + (line == 1 ? 1 : 0)].get();
    }
    void SetItemFont(Integer line, TZOLVPlaylistViewItemState state, TRUKFont* value);
    TZOLVPlaylistHeaderExpandButtonPosition HeaderExpandButtonPosition() const {
        return expandButtonPosition_;
    }
    void SetHeaderExpandButtonPosition(TZOLVPlaylistHeaderExpandButtonPosition value);
    TRUKFont* HeaderFont() const { return headerFont_.get(); }
    void SetHeaderFont(TRUKFont* value);
    TRUKFont* HeaderFontSelected() const { return headerFontSelected_.get(); }
    void SetHeaderFontSelected(TRUKFont* value);
    TRUKFont* GetHeaderFonts(TZOLVPlaylistViewItemState state) const;
    TGpColor HeaderHighlightColorSelected() const { return headerHighlightColorSelected_; }
    void SetHeaderHighlightColorSelected(TGpColor value);
    const TRect& HeaderIndents() const { return headerIndents_; }
    void SetHeaderIndents(const TRect& value);
    TGpColor ItemBackgroundColor2() const { return itemBackgroundColor2_; }
    void SetItemBackgroundColor2(TGpColor value);
    const TRect& ItemIndents() const { return itemIndents_; }
    void SetItemIndents(const TRect& value);
    Integer ItemLine2Offset() const { return itemLine2Offset_; }
    void SetItemLine2Offset(Integer value);
    TGpColor OverlayColor() const { return overlayColor_; }
    void SetOverlayColor(TGpColor value);

    TVUXSkinImage* Skin() const { return images_[0].get(); }
    TVUXSkinImage* HeaderExpandButtons() const { return images_[1].get(); }
    TVUXSkinImage* SkinMarks() const { return images_[2].get(); }
    TVUXSkinImage* SkinSwitches() const { return images_[3].get(); }
    TVUXSkinImage* HeaderSwitches() const { return images_[4].get(); }
    TVUXSkinImage* HeaderBackground() const { return images_[5].get(); }

    // Published font accessors (the skin's names).
    TRUKFont* ItemLine1Font() const { return ItemFont(1, visNormal); }
    TRUKFont* ItemLine1FontPlaying() const { return ItemFont(1, visPlaying); }
    TRUKFont* ItemLine1FontSelected() const { return ItemFont(1, visSelected); }
    TRUKFont* ItemLine1FontSelectedPlaying() const { return ItemFont(1, visSelectedPlaying); }
    TRUKFont* ItemLine2Font() const { return ItemFont(2, visNormal); }
    TRUKFont* ItemLine2FontPlaying() const { return ItemFont(2, visPlaying); }
    TRUKFont* ItemLine2FontSelected() const { return ItemFont(2, visSelected); }
    TRUKFont* ItemLine2FontSelectedPlaying() const { return ItemFont(2, visSelectedPlaying); }

protected:
    // Painter Calculate, then a full refresh of the view.
    virtual void Changed();

private:
    void FontChangeHandler(TObject* sender);
    void SetImage(TVUXSkinImage* target, TVUXSkinImage* value);
    void AssignFont(TRUKFont* target, TRUKFont* value);

    TColor backgroundColor_ = 0xAAAAAA;
    TColor itemTextColorDead_ = clGray;
    std::array<TGpColor, 4> itemColors_{};
    TGpColor focusRectColor_ = 0;
    std::array<std::unique_ptr<TRUKFont>, 8> fonts_;
    TZOLVPlaylistHeaderExpandButtonPosition expandButtonPosition_ = ebpLeft;
    std::unique_ptr<TRUKFont> headerFont_;
    std::unique_ptr<TRUKFont> headerFontSelected_;
    TGpColor headerHighlightColorSelected_ = 0;
    TRect headerIndents_;
    TGpColor itemBackgroundColor2_ = 0;
    TRect itemIndents_;
    Integer itemLine2Offset_ = 0;
    TGpColor overlayColor_ = 0;
    std::array<std::unique_ptr<TVUXSkinImage>, 6> images_;
    // Set while Assign or Reset copy values, so they end in one change.
    Integer updateCount_ = 0;
    bool changed_ = false;
};

class TZOLVPlaylistPainter : public TZOLVPlaylistPersistent {
    ZOLV_CLASS(TZOLVPlaylistPainter, TZOLVPlaylistPersistent)
public:
    explicit TZOLVPlaylistPainter(TZOLVPlaylistView* owner);
    ~TZOLVPlaylistPainter() override;

    Integer HeaderHeight() const { return headerHeight_; }
    Integer LineHeight() const { return lineHeight_; }
    Integer WidestDigitWidth() const { return widestDigitWidth_; }
    TRUKFont* MaximalItemFont() const { return maximalItemFont_.get(); }

    virtual TSize GetExpandButtonSize();
    virtual TSize GetMarksSize();
    virtual TSize GetSwitchSize();
    TSize GetHeaderSwitchSize();

    // Frees the mark strips, measures again and refreshes the view.
    void Calculate();
    // Scales the font's height by the viewer zoom.
    void ZoomFont(TRUKFont& font) const;
    TRect ItemContentOffset(bool grouping) const;
    Integer HeaderGetSeparatorSize() const;
    // Each digit counts as the widest digit, every other character its own width.
    Integer GetDigitsWidth(const UnicodeString& text) const;
    Integer GetTextWidth(const UnicodeString& text) const;
    // The zoomed copy of a resource font that text is drawn with.
    TRUKFont* ItemDrawFont(Integer line, TZOLVPlaylistViewItemState state) const;
    TRUKFont* HeaderDrawFont(TZOLVPlaylistViewItemState state) const;

    // --- Drawing (the origin is the row's corner)
    void DrawBackground(HDC canvas, const TRect& r);
    void DrawOverlay(HDC canvas, const TRect& r);
    void DrawCoverGlass(HDC canvas, const TRect& r);
    void DrawDropLine(HDC canvas, const TRect& bounds, Integer position);
    void DrawFocusRect(HDC canvas, const TRect& r);
    void HeaderDrawBackground(HDC canvas, const TRect& r, bool expanded);
    void HeaderDrawSelection(HDC canvas, const TRect& r, TZOLVPlaylistViewItemState state);
    void ItemDrawBackground(HDC canvas, const TRect& r, TZOLVPlaylistViewItemState state,
                            Integer visibleIndex);
    void ItemDrawSwitch(HDC canvas, const TRect& r, bool on);
    void ItemDrawMark(HDC canvas, const TRect& r, float mark, bool automatic);

protected:
    virtual void CalculateSizes();

private:
    void CalculateMaximalItemFont();
    void CalculateDrawFonts();
    TVUXAlphaLayer* MarkStrip(Integer kind);

    std::array<std::unique_ptr<TVUXAlphaLayer>, 3> marks_;
    Integer headerHeight_ = 0;
    std::unique_ptr<TRUKFont> maximalItemFont_;
    Integer widestDigitWidth_ = 0;
    Integer lineHeight_ = 0;
    std::array<std::unique_ptr<TRUKFont>, 8> itemDrawFonts_;
    std::array<std::unique_ptr<TRUKFont>, 2> headerDrawFonts_;
};
