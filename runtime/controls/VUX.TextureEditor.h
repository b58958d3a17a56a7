#pragma once
// The texture editor of the style designer: a skin image previewed, loaded from and saved to a
// 32-bit BMP file, and given its frame count, layout, stretch mode, sizing margins and content
// offsets, with a grip at the preview's corner to see the image stretched to another size.
// Nothing of the running system opens it. The form is built in code.
//
// Threading: main thread only.

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Forms.h"
#include "runtime/controls/VUX.SkinImage.h"

#include <memory>
#include <vector>

class TVUXGroupBox;
class TVUXLabel;
class TVUXPanel;
class TVUXPopup;

// A whole number in a range, typed or stepped with its two buttons.
class TVUXTextureEditorSpin : public TVUXEdit {
    ZOLV_CLASS(TVUXTextureEditorSpin, TVUXEdit)
public:
    explicit TVUXTextureEditorSpin(TComponent* owner);
    Integer Value() const { return value_; }
    // Clamped to the range; OnValueChange when the value changes.
    void SetValue(Integer value);
    Integer MinValue() const { return min_; }
    Integer MaxValue() const { return max_; }
    // The value is clamped anew.
    void SetRange(Integer minimum, Integer maximum);

    TNotifyEvent OnValueChange;

private:
    void TextChanged(TObject* sender);
    void UpClick(TObject* sender);
    void DownClick(TObject* sender);

    Integer value_ = 0, min_ = 0, max_ = 100;
    bool setting_ = false;
};

// A drop-down list: a button showing the chosen item that pops the items up.
class TVUXTextureEditorChoice : public TVUXButton {
    ZOLV_CLASS(TVUXTextureEditorChoice, TVUXButton)
public:
    explicit TVUXTextureEditorChoice(TComponent* owner);
    void SetItems(const std::vector<UnicodeString>& items);
    const std::vector<UnicodeString>& Items() const { return items_; }
    Integer ItemIndex() const { return index_; }
    // Without the select event.
    void SetItemIndex(Integer index);
    // As the user's choice: the index and OnSelect.
    void Select(Integer index);

    TNotifyEvent OnSelect;

private:
    void ShowItems(TObject* sender);
    void ItemClick(TObject* sender);

    std::vector<UnicodeString> items_;
    Integer index_ = -1;
    TVUXPopup* menu_ = nullptr;
};

// A control that only paints through OnPaint and reports the mouse.
class TVUXTextureEditorPreview : public TGraphicControl {
    ZOLV_CLASS(TVUXTextureEditorPreview, TGraphicControl)
public:
    using TGraphicControl::Canvas;
    using TGraphicControl::TGraphicControl;
    TNotifyEvent OnPaint;

protected:
    void Paint() override;
};

class TVUXTextureEditorDialog : public TVUXForm {
    ZOLV_CLASS(TVUXTextureEditorDialog, TVUXForm)
public:
    explicit TVUXTextureEditorDialog(TComponent* owner);
    ~TVUXTextureEditorDialog() override;

    // A copy of the image to edit; the edited picture stays in Texture.
    void Load(TVUXSkinImage* image);
    void InitializeParameters();
    // The 6 x 6 square at the bottom-right corner of frame 0.
    bool CanStartReSize(Integer x, Integer y) const;

    void btnClearClick(TObject* sender);
    void btnLoadClick(TObject* sender);
    void btnSaveClick(TObject* sender);
    void cbLayoutSelect(TObject* sender);
    void cbStretchModeSelect(TObject* sender);
    void seMaxChange(TObject* sender);
    void seFrameChange(TObject* sender);
    void seMarginLeftChange(TObject* sender);
    void seContentOffsetTopChange(TObject* sender);
    void pbDisplayMouseDown(TObject* sender, TMouseButton button, TShiftState shift, Integer x, Integer y);
    void pbDisplayMouseMove(TObject* sender, TShiftState shift, Integer x, Integer y);
    void pbDisplayMouseUp(TObject* sender, TMouseButton button, TShiftState shift, Integer x, Integer y);
    void pbDisplayPaint(TObject* sender);

    TVUXSkinImage* Texture() const { return texture_.get(); }
    bool Updating() const { return updating_; }
    bool Resizing() const { return resizing_; }
    const TRect& PreviewRect() const { return previewRect_; }

    TVUXCheckBox* cbOverride = nullptr;
    TVUXPanel* pnlPreview = nullptr;
    TVUXTextureEditorPreview* pbDisplay = nullptr;
    TVUXTextureEditorChoice* cbStretchMode = nullptr;
    TVUXButton* btnOk = nullptr;
    TVUXButton* btnCancel = nullptr;
    TVUXButton* btnLoad = nullptr;
    TVUXButton* btnSave = nullptr;
    TVUXButton* btnClear = nullptr;
    TVUXPanel* pnlSettings = nullptr;
    TVUXGroupBox* gbFrames = nullptr;
    TVUXGroupBox* gbMargins = nullptr;
    TVUXGroupBox* gbContentOffsets = nullptr;
    TVUXLabel* Label1 = nullptr;
    TVUXLabel* Label2 = nullptr;
    TVUXTextureEditorSpin* seFrame = nullptr;
    TVUXTextureEditorSpin* seMax = nullptr;
    TVUXTextureEditorChoice* cbLayout = nullptr;
    TVUXTextureEditorSpin* seMarginTop = nullptr;
    TVUXTextureEditorSpin* seMarginLeft = nullptr;
    TVUXTextureEditorSpin* seMarginRight = nullptr;
    TVUXTextureEditorSpin* seMarginBottom = nullptr;
    TVUXTextureEditorSpin* seContentOffsetTop = nullptr;
    TVUXTextureEditorSpin* seContentOffsetLeft = nullptr;
    TVUXTextureEditorSpin* seContentOffsetRight = nullptr;
    TVUXTextureEditorSpin* seContentOffsetBottom = nullptr;
    TVUXFileDialog* OpenDialog1 = nullptr;
    TVUXFileDialog* SaveDialog1 = nullptr;

private:
    void TextureChanged(TVUXSkinImage* image);
    TVUXTextureEditorSpin* AddSpin(TWinControl* parent, Integer x, Integer y, Integer minimum,
                                   Integer maximum, const TNotifyEvent& onChange);
    void AddCross(TWinControl* box, TVUXTextureEditorSpin*& top, TVUXTextureEditorSpin*& left,
                  TVUXTextureEditorSpin*& right, TVUXTextureEditorSpin*& bottom,
                  const TNotifyEvent& onChange);

    std::unique_ptr<TVUXSkinImage> texture_;
    bool updating_ = false;
    bool resizing_ = false;
    TPoint lastPoint_;
    TRect previewRect_;
};
