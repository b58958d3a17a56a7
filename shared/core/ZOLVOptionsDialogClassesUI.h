#pragma once
// The options dialog's page menu: built-in pages in registration order, plug-in pages right
// after the plug-ins page, each run of child pages between two top-level pages sorted by name.
// The menu is a plain owner-drawn list of rows (a child page indented by one row height) with
// the painter's look; a tree view could stand in its place behind the same operations.
//
// Threading story: main thread only.

#include "runtime/controls/VUX.Controls.h"
#include "shared/core/ZOLVOptionsDialogClasses.h"

#include <memory>
#include <vector>

// The page last selected in a menu; survives the dialog, so it reopens on that page.
extern Integer FLastSelectedFrameID;

class TZOLVOptionsMenuItem : public TObject {
    ZOLV_CLASS(TZOLVOptionsMenuItem, TObject)
public:
    TZOLVOptionsMenuItem(IZOLVOptionsDialogFrame* frame, HWND handle, Integer frameID, bool builtIn);

    IZOLVOptionsDialogFrame* Frame() const { return frame_.Get(); }
    HWND Handle() const { return handle_; }
    Integer FrameID() const { return frameID_; }
    bool BuiltIn() const { return builtIn_; }
    // The control of the page's window when it belongs to this process, else null.
    TWinControl* Control() const;
    bool IsChild() const;
    const UnicodeString& Text() const { return text_; }
    // The page's name, or "none" when it gives none.
    void UpdateText();

private:
    ComPtr<IZOLVOptionsDialogFrame> frame_;
    HWND handle_;
    Integer frameID_;
    bool builtIn_;
    UnicodeString text_;
};

class TZOLVOptionsMenu;

struct TZOLVOptionsMenuPainter {
    static constexpr TColor TopLevelMark = RGB(239, 104, 0);
    static constexpr TColor ChildMark = RGB(194, 194, 194);
    static void DrawLine(TZOLVOptionsMenu* menu, TCanvas* canvas, const TRect& row,
                         TZOLVOptionsMenuItem* item, bool selected);
};

class TZOLVOptionsMenu : public TVUXCustomControl {
    ZOLV_CLASS(TZOLVOptionsMenu, TVUXCustomControl)
public:
    explicit TZOLVOptionsMenu(TComponent* owner);
    ~TZOLVOptionsMenu() override;

    // A new container clears the menu, destroys every page window and reloads.
    void SetFrameContainer(TZOLVCustomOptionsDialogFrames* frames, TWinControl* container);
    TWinControl* FrameContainer() const { return container_; }
    void Reload(TZOLVCustomOptionsDialogFrames* frames);
    void Clear();

    Integer FindFrame(Integer frameID) const;
    Integer FindFrameID(IZOLVOptionsDialogFrame* frame) const;
    void SelectByID(Integer frameID);

    Integer Count() const { return static_cast<Integer>(items_.size()); }
    TZOLVOptionsMenuItem* Item(Integer index) const { return items_.at(index).get(); }
    Integer ItemIndex() const { return itemIndex_; }
    // -1 clears the selection (the first item is taken instead while items exist).
    void SetItemIndex(Integer index);
    TZOLVOptionsMenuItem* Selected() const { return itemIndex_ >= 0 ? Item(itemIndex_) : nullptr; }
    Integer ItemHeight() const { return itemHeight_; }
    void SetItemHeight(Integer value);
    // The rows grow with the dialog's scale.
    void ChangeScale(Integer m, Integer d) override;
    // The texts come from the pages: read them again and re-sort.
    void LangChanged();

    TNotifyEvent OnSelectionChanged;

    void Dispatch(TMessage& message) override;

protected:
    void Paint() override;
    void KeyDown(Word& key, TShiftState shift) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;

private:
    void Sort();
    void SelectionChanged();
    void ScrollIntoView();

    std::vector<std::unique_ptr<TZOLVOptionsMenuItem>> items_;
    TWinControl* container_ = nullptr;
    Integer itemIndex_ = -1;
    Integer itemHeight_ = 16;
    Integer topIndex_ = 0;
    Integer updating_ = 0;
};
