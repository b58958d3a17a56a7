#pragma once
// The common background of the shared dialogs: a picture header with the caption, a light
// gradient content area, an optional menu column at the left and an optional footer strip for
// the buttons. The look comes from two data resources of the library ("DLG_MAP", a 330 x 50
// bitmap, and "DLG_MAP_INFO", its INI), loaded while at least one background exists.
//
// Threading story: main thread only.

#include "runtime/controls/VUX.Controls.h"
#include "runtime/controls/VUX.SkinImage.h"
#include "runtime/foundation/VUX.INI.h"

#include <memory>

class TZOLVDialogResources : public TObject {
    ZOLV_CLASS(TZOLVDialogResources, TObject)
public:
    static constexpr Integer FooterHeight = 42;
    static constexpr Integer ContentMargin = 10;

    TZOLVDialogResources();
    ~TZOLVDialogResources() override;

    // The first reference loads the resources, removing the last one frees them.
    void ReferenceAdd();
    void ReferenceRemove();

    // The area for child controls inside rect.
    void AdjustClientRect(TRect& rect, bool showCaption, bool showFooter);
    void Draw(TCanvas* canvas, const TRect& rect, Integer menuAreaWidth, bool showFooter, bool showCaption,
              const UnicodeString& caption);

    bool Loaded() const { return loaded_; }
    Integer ReferenceCount() const { return referenceCount_; }
    Integer HeaderHeight() const { return headerImage_ ? headerImage_->Height() : 0; }
    TVUXSkinImage* HeaderImage() const { return headerImage_.get(); }
    TColor BackgroundColor() const { return backgroundColor_; }
    TColor ContentColor() const { return contentColor_; }
    TColor ContentSeparatorColor() const { return contentSeparatorColor_; }
    TColor MenuAreaColor() const { return menuAreaColor_; }
    TColor MenuAreaSeparatorColor() const { return menuAreaSeparatorColor_; }
    // clNone when the caption has no shadow.
    TColor CaptionShadowColor() const { return captionShadowColor_; }
    TFont* CaptionFont() const { return captionFont_.get(); }
    const TRect& CaptionMargins() const { return captionMargins_; }

private:
    void Load();
    void Unload();
    void DrawHeader(HDC dc, const TRect& r, const UnicodeString& caption);

    TColor backgroundColor_ = 0;
    std::unique_ptr<TFont> captionFont_;
    TColor contentColor_ = 0;
    TColor contentSeparatorColor_ = 0;
    std::unique_ptr<TVUXSkinImage> headerImage_;
    std::unique_ptr<TVUXIniFile> ini_;
    TColor menuAreaColor_ = 0;
    TColor menuAreaSeparatorColor_ = 0;
    Integer referenceCount_ = 0;
    TColor captionShadowColor_ = 0;
    TRect captionMargins_{0, 0, 0, 0};
    bool loaded_ = false;
};

// The process-wide painter, created on first use.
TZOLVDialogResources* DialogResources();

class TZOLVBackground : public TVUXContainer {
    ZOLV_CLASS(TZOLVBackground, TVUXContainer)
public:
    explicit TZOLVBackground(TComponent* owner);
    ~TZOLVBackground() override;

    const UnicodeString& Caption() const { return caption_; }
    void SetCaption(const UnicodeString& value);
    Integer MenuAreaWidth() const { return menuAreaWidth_; }
    void SetMenuAreaWidth(Integer value);
    // The menu area grows with the dialog's scale.
    void ChangeScale(Integer m, Integer d) override;
    bool ShowCaption() const { return showCaption_; }
    void SetShowCaption(bool value);
    bool ShowFooter() const { return showFooter_; }
    void SetShowFooter(bool value);

protected:
    void AdjustClientRect(TRect& rect) override;
    void Paint() override;

private:
    UnicodeString caption_;
    Integer menuAreaWidth_ = 0;
    bool showCaption_ = true;
    bool showFooter_ = true;
};
