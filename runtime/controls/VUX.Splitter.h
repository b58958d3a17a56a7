#pragma once
// A thin bar beside one aligned control of a form: dragging it resizes the control, a double
// click or a drag to zero collapses and restores it, and the control's state goes to an INI file.

#include "runtime/controls/VUX.Controls.h"

#include <memory>

class TVUXIniFile;
class TVUXSplitter;

// Works on widths: the control's width, the parent's width, the x part of a point.
class TVUXSplitterViewInfo : public TObject {
    ZOLV_CLASS(TVUXSplitterViewInfo, TObject)
public:
    explicit TVUXSplitterViewInfo(TVUXSplitter* splitter) : Splitter(splitter) {}

    TCursor Cursor = crHSplit;
    TVUXSplitter* Splitter;
    Integer StoredSize = 0;

    virtual void AdjustSize();
    virtual Integer Along(const TPoint& p) const { return p.X; }
    virtual Integer GetParentSize();
    virtual Integer GetControlSize();
    virtual void SetControlSize(Integer size);

    // The part of the delta that the control took.
    Integer CalculateControlPosition(Integer delta);
    Integer CalculateControlSize(Integer percent) { return MulDiv(GetParentSize(), percent, 100); }
    TControl* GetControl();
    void StoreSize() { StoredSize = GetControlSize(); }
    void RestoreSize() { SetControlSize(StoredSize); }

protected:
    bool Reversed();
};

// The same on heights.
class TVUXSplitterVerticalViewInfo : public TVUXSplitterViewInfo {
    ZOLV_CLASS(TVUXSplitterVerticalViewInfo, TVUXSplitterViewInfo)
public:
    explicit TVUXSplitterVerticalViewInfo(TVUXSplitter* splitter) : TVUXSplitterViewInfo(splitter) {
        Cursor = crVSplit;
    }
    void AdjustSize() override;
    Integer Along(const TPoint& p) const override { return p.Y; }
    Integer GetParentSize() override;
    Integer GetControlSize() override;
    void SetControlSize(Integer size) override;
};

class TVUXSplitter : public TVUXGraphicControl {
    ZOLV_CLASS(TVUXSplitter, TVUXGraphicControl)
public:
    explicit TVUXSplitter(TComponent* owner);
    ~TVUXSplitter() override;

    TNotifyEvent OnPaint;

    bool HasTransparency() override { return true; }
    void Notification(TComponent* component, TOperation operation) override;

    bool CanToggle() const { return canToggle_; }
    void SetCanToggle(bool value);
    TControl* Control() const { return control_; }
    void SetControl(TControl* value);
    void SetAlign(TAlign value);
    bool Dragging() const { return dragging_; }
    bool GetIsControlVisible() const { return control_ && control_->Visible(); }
    TVUXSplitterViewInfo* ViewInfo() const { return viewInfo_.get(); }

    void Refresh();
    void Toggle();
    void UpdateControlBounds();
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section, const UnicodeString& prefix);
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section, const UnicodeString& prefix);

protected:
    void AdjustSize() override;
    void DblClick() override;
    void DoToggle();
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void Paint() override;

private:
    friend class TVUXSplitterViewInfo;
    void InheritedAdjustSize() { TVUXGraphicControl::AdjustSize(); }

    bool canToggle_ = true;
    TControl* control_ = nullptr;
    TPoint lastPos_;
    bool dragging_ = false;
    std::unique_ptr<TVUXSplitterViewInfo> viewInfo_;
};
