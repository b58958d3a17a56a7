#pragma once
// The ready-to-use skinned text controls: TVUXEdit, a single-line edit with edit buttons and a
// search mode that raises OnSearch once the user has stopped typing for a delay, and TVUXMemo,
// a multi-line edit whose platform edit window is wrapped in a painted container with skinned
// scroll bars kept in step with the edit window's own scroll state.
//
// Threading: main thread only.

#include "platform/vcl/StdCtrls.h"
#include "runtime/controls/VUX.Editors.h"
#include "runtime/controls/VUX.ScrollBar.h"
#include "runtime/foundation/VUX.Classes.h"

#include <memory>

class TVUXEdit;

class TVUXEditSearchMode : public TPersistent {
    ZOLV_CLASS(TVUXEditSearchMode, TPersistent)
public:
    explicit TVUXEditSearchMode(TVUXEdit* edit);
    ~TVUXEditSearchMode() override;
    // Active and delay of another search mode.
    void Assign(TPersistent* source) override;

    bool Active() const { return active_; }
    void SetActive(bool value);
    Integer Delay() const { return delay_; }
    // Clamped to 0 .. 5000 ms.
    void SetDelay(Integer value);
    bool Pending() const { return timer_ != nullptr; }

    // Drops a pending search.
    void Changed();
    // The text changed: restarts the delay (a delay of 0 searches at once).
    void DataChanged();

private:
    void TimerHandler(TObject* sender);

    bool active_ = false;
    Integer delay_ = 500;
    TVUXEdit* edit_;
    std::unique_ptr<TVUXTimer> timer_;
    // A timer that fired is kept (stopped) until the next change: it is not freed inside its
    // own handler.
    std::unique_ptr<TVUXTimer> spent_;
};

class TVUXEdit : public TVUXCustomTextEdit {
    ZOLV_CLASS(TVUXEdit, TVUXCustomTextEdit)
public:
    explicit TVUXEdit(TComponent* owner);
    ~TVUXEdit() override;
    void Dispatch(TMessage& message) override;
    void SetText(const UnicodeString& value) override;

    TVUXEditSearchMode* SearchMode() const { return searchMode_.get(); }
    void SetSearchMode(TVUXEditSearchMode* value) { searchMode_->Assign(value); }
    void DoSearch();

    TNotifyEvent OnSearch;

protected:
    void KeyDown(Word& key, TShiftState shift) override;

private:
    bool TakesEscape();
    std::unique_ptr<TVUXEditSearchMode> searchMode_;
};

class TVUXMemo;

// The multi-line editor inside a memo; its container is its owner.
class TVUXInnerMemo : public TMemo, public IVUXInnerControl {
    ZOLV_CLASS(TVUXInnerMemo, TMemo)
    ZOLV_INTERFACES(TMemo, IVUXInnerControl)
public:
    explicit TVUXInnerMemo(TComponent* owner);
    TVUXMemo* GetContainer() const;
    TWinControl* GetInnerContainer() override;
    void WndProc(TMessage& message) override;
    void Dispatch(TMessage& message) override;
    // The edit window's own procedure, past the control's message handling.
    LRESULT CallDefault(UINT msg, WPARAM wParam, LPARAM lParam);

protected:
    void Change() override;
    void CreateParams(TCreateParams& params) override;
};

class TVUXMemo : public TVUXCustomEdit, public IVUXInplaceControl {
    ZOLV_CLASS(TVUXMemo, TVUXCustomEdit)
    ZOLV_CREATE_WITH_RTL_NEW
    ZOLV_INTERFACES(TVUXCustomEdit, IVUXInplaceControl)
public:
    explicit TVUXMemo(TComponent* owner);
    ~TVUXMemo() override;
    void AfterConstruction() override;
    void Dispatch(TMessage& message) override;
    void SkinDataChanged() override;

    void Clear() { GetLines()->Clear(); }
    TStrings* GetLines() const;
    void SetLines(TStrings* value) { GetLines()->Assign(value); }
    bool GetReadOnly() const;
    void SetReadOnly(bool value);
    bool ShowsReadOnly() const override { return GetReadOnly(); }
    TScrollStyle GetScrollBars() const;
    void SetScrollBars(TScrollStyle value);
    TPoint GetCaretPos();
    void SetCaretPos(const TPoint& value);
    UnicodeString GetSelLine();
    UnicodeString GetSelText();
    void SetSelText(const UnicodeString& value);
    TVUXInnerMemo* GetInnerMemo() const;
    TVUXScrollBar* HorzScrollBar() const { return hbar_; }
    TVUXScrollBar* VertScrollBar() const { return vbar_; }
    TVUXStyleScrollBar* StyleScrollBar() const { return styleScrollBar_; }
    void SetStyleScrollBar(TVUXStyleScrollBar* value) { styleScrollBar_->Assign(value); }
    // The corner between the two bars; empty unless both show.
    TRect GetSizeGripArea();
    void UpdateScrollBars();

    virtual void Scroll(TScrollBarKind kind, TScrollCode code, Integer& position);

    UnicodeString InplaceGetValue() override { return GetLines()->GetText(); }
    void InplaceSetFocus() override { SetFocus(); }
    void InplaceSetValue(const UnicodeString& value) override { GetLines()->SetText(value); }

protected:
    friend class TVUXInnerMemo;
    bool CanOpenEditor() override { return true; }
    TWinControl* CreateEditor() override;
    TRect CalculateEditorPosition() override;
    void CalculateContent(const TRect& r) override;
    void DrawContent(TCanvas* canvas) override;
    TVUXScrollBar* CreateScrollBar(TScrollBarKind kind);
    void ScrollBarHandler(TObject* sender, TScrollCode code, Integer& position);

private:
    void InnerChanged();
    TVUXScrollBar* hbar_ = nullptr;
    TVUXScrollBar* vbar_ = nullptr;
    TVUXStyleScrollBar* styleScrollBar_ = nullptr;
    bool scrolling_ = false;
};
