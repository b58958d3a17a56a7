#pragma once
// The bases of every window of the system: a form coloured by the style system that saves its
// place in an INI file, stays on top on request, closes by Escape when asked and hands the wheel
// to the control under the pointer; a form localized from the language file; a borderless
// drop-down form that closes when it loses the activation; and the rules that decide which
// forms stay topmost.
//
// Stay on top: a form is topmost when its style is fsStayOnTop, or when it (or the form that
// owns its window) asks for it and no modal loop runs. Every show and stay-on-top change and
// the start and end of each modal loop refresh all forms, so a modal dialog is never hidden
// behind a form that is topmost only by its own request.
//
// Construction: BeforeFormCreate and AfterFormCreate run in AfterConstruction (virtual calls do
// not reach descendants from a constructor), before OnCreate. The class library keeps no
// stored form layouts, so both constructors build the same empty form.
//
// Threading: main thread only.

#include "platform/vcl/Forms.h"
#include "runtime/controls/VUX.Styles.Intf.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.MUI.h"

class TVUXForm : public TForm {
    ZOLV_CLASS(TVUXForm, TForm)
    ZOLV_CREATE_WITH_RTL_NEW
public:
    explicit TVUXForm(TComponent* owner);
    // A form owned by a foreign window; isNew makes it as CreateNew does.
    TVUXForm(HWND ownerWindow, bool isNew);
    ~TVUXForm() override;
    void AfterConstruction() override;

    // "WindowRect" and "WindowMaximized" in the section GetConfigSection.
    virtual void LoadPosition(TVUXIniFile* ini);
    virtual void SavePosition(TVUXIniFile* ini);
    // Shows the form, brings it to the foreground and focuses it (first hidden when the
    // application is minimized).
    virtual void ShowAndActivate();

    bool StayOnTop() const { return stayOnTop_; }
    void SetStayOnTop(bool value);
    virtual bool ShouldBeStayOnTop();
    HWND OwnerWindowHandle() const { return ownerWindow_; }

    bool GetIsDestroying() const { return ComponentState().Contains(csDestroying); }
    void UpdateFormColor();
    // The form's IVUXSkinDataListener.
    virtual void SkinDataChanged();

    void WndProc(TMessage& message) override;
    void Dispatch(TMessage& message) override;
    void MouseWheelHandler(TMessage& message) override;

protected:
    virtual void AfterFormCreate();
    virtual void BeforeFormCreate() {}
    virtual bool CanCloseByEscape() { return false; }
    virtual UnicodeString GetConfigSection() { return Name(); }
    virtual void StayOnTopChanged() {}
    HWND OwnerWindow() override;
    // Moves the form fully onto the work area of the monitor nearest to it.
    void MakeFullyVisible();
    void* GetInterfaceEntry(const TGUID& iid) override;

private:
    // The form's interfaces are members: an IUnknown base of its own would need a Release()
    // that hides the form's Release.
    class SkinDataListener final : public IVUXSkinDataListener {
    public:
        explicit SkinDataListener(TVUXForm* form) : form_(form) {}
        HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
            return form_->QueryInterface(iid, obj);
        }
        Integer AddRef() noexcept override { return -1; }
        Integer Release() noexcept override { return -1; }
        void SkinDataChanged() override { form_->SkinDataChanged(); }

    private:
        TVUXForm* form_;
    };

    void CMDialogKey(TMessage& message);
    TControl* WheelTarget(TPoint screenPoint);

    bool wheelRedirect_ = false;
    bool stayOnTop_ = false;
    HWND ownerWindow_ = nullptr;
    SkinDataListener skinDataListener_{this};
};

class TVUXLocalizableForm : public TVUXForm {
    ZOLV_CLASS(TVUXLocalizableForm, TVUXForm)
    ZOLV_CREATE_WITH_RTL_NEW
public:
    using TVUXForm::TVUXForm;
    void AfterConstruction() override;
    void Dispatch(TMessage& message) override;

    // The caption from the key "Caption" of the form's section, then the section applied to
    // its components by name.
    virtual void LangChange();
    // The form's IVUXLocalizableComponentRoot.
    virtual UnicodeString GetLangSection() { return Name(); }

protected:
    UnicodeString GetConfigSection() override { return GetLangSection(); }
    void* GetInterfaceEntry(const TGUID& iid) override;

private:
    class LangRoot final : public IVUXLocalizableComponentRoot {
    public:
        explicit LangRoot(TVUXLocalizableForm* form) : form_(form) {}
        HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
            return form_->QueryInterface(iid, obj);
        }
        Integer AddRef() noexcept override { return -1; }
        Integer Release() noexcept override { return -1; }
        UnicodeString GetLangSection() override { return form_->GetLangSection(); }

    private:
        TVUXLocalizableForm* form_;
    };
    LangRoot langRoot_{this};
};

// Makes the control a popup form hosts (no owner); null for none.
using TVUXControlClass = TControl* (*)();
template <class T> TVUXControlClass vuxControlClass() {
    return [] { return static_cast<TControl*>(new T(nullptr)); };
}

class TVUXCustomPopupForm : public TVUXForm {
    ZOLV_CLASS(TVUXCustomPopupForm, TVUXForm)
    ZOLV_CREATE_WITH_RTL_NEW
public:
    explicit TVUXCustomPopupForm(TComponent* owner);
    // The owner window, when given, becomes the popup's parent window.
    TVUXCustomPopupForm(HWND ownerWindow, TComponent* owner);
    ~TVUXCustomPopupForm() override;
    void AfterConstruction() override;

    // Shows the popup at the rectangle, moved left and up onto the monitor of its top-left.
    void Popup(TRect rect);
    // Under the control (aligned by its left edge, right edge or centre), 2 pixels below it, or
    // above it when there is no room below on the work area.
    void PopupUnderControl(TControl* control, TAlignment alignment = taLeftJustify);
    void PopupUnderControl(const TRect& controlRect, TPoint screenPoint, TAlignment alignment);
    void PopupClose();
    void ShowPopup(const TRect& rect);

    TControl* Control() const { return control_; }
    bool IsPopupVisible() const { return isPopupVisible_; }
    HWND PopupOwnerWindow() const { return popupOwnerWindow_; }
    bool IsShortCut(TWMKey& message) override;
    void WndProc(TMessage& message) override;

    TNotifyEvent OnClosePopup;
    TNotifyEvent OnPopup;

protected:
    virtual TVUXControlClass GetControlClass() { return nullptr; }
    virtual void DoClosePopup();
    virtual void DoPopup();
    virtual void Initialize();
    // Raises the width and height to the minimum constraints (left and top stay).
    virtual void ValidatePopupFormBounds(TRect& rect);
    void CreateParams(TCreateParams& params) override;
    void Deactivate() override;

private:
    TControl* control_ = nullptr; // owned
    HWND popupOwnerWindow_ = nullptr;
    bool isPopupVisible_ = false;
    HWND prevActiveWindow_ = nullptr;
};

class TVUXStayOnTopHelper {
public:
    TVUXStayOnTopHelper() = delete;

    // Every form of the screen, from the last to the first.
    static void Refresh();
    static void Refresh(TVUXForm* form);
    static bool IsStayOnTop(HWND window);
    // The window belongs to a TVUXForm that should stay on top.
    static bool ShouldBeStayOnTop(HWND window);
    // No modal loop runs.
    static bool StayOnTopAvailable();
    // Makes the application-events object that refreshes at modal begin and end, once.
    static void CheckForApplicationEvents();
    static void AppEventsModalHandler(TObject* sender);
    // Runs a system dialog as a modal loop, so topmost forms let it stay in front. The
    // dialog's Execute takes the owner window.
    template <class Dialog> static bool ExecuteCommonDialog(Dialog* dialog, HWND ownerWindow) {
        const ModalScope scope;
        return dialog->Execute(ownerWindow);
    }

private:
    // Balances the modal-start notification also when the dialog throws.
    struct ModalScope {
        ModalScope() { Application->ModalStarted(); }
        ~ModalScope() { Application->ModalFinished(); }
        ModalScope(const ModalScope&) = delete;
        ModalScope& operator=(const ModalScope&) = delete;
    };
};

// Disables the Close command of the window's system menu.
void FormDisableCloseButton(HWND window);
// Closes every form of the screen from the last to the first except the main form, then
// handles the waiting messages once.
void TerminateOpenForms();
