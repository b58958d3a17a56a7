#pragma once
// The options dialog: the page menu at the left, the selected page at the right, OK (saves and
// keeps the dialog open), Cancel (closes), Language and About. The registry of this unit answers
// FrameShow, so a plug-in can open the dialog on its page or switch an open dialog to it. The
// dialog is made on demand and freed when closed; the last selected page survives it.
//
// Threading story: main thread only.

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Forms.h"
#include "runtime/controls/VUX.Statics.h"
#include "shared/core/ZOLV.UI.Background.h"
#include "shared/core/ZOLVOptionsDialogClasses.h"
#include "shared/core/ZOLVOptionsDialogClassesUI.h"

#include <functional>

class TZOLVOptionsDialogFrames : public TZOLVCustomOptionsDialogFrames {
    ZOLV_CLASS(TZOLVOptionsDialogFrames, TZOLVCustomOptionsDialogFrames)
public:
    using TZOLVCustomOptionsDialogFrames::TZOLVCustomOptionsDialogFrames;
    HRESULT FrameShow(IZOLVOptionsDialogFrame* frame, ZOLV_BOOL force) override;
};

// The panel that holds the page windows; keys reach the form's dialog-key handling as usual.
class TZOLVOptionsDialogFrameContainer : public TVUXContainer {
    ZOLV_CLASS(TZOLVOptionsDialogFrameContainer, TVUXContainer)
public:
    explicit TZOLVOptionsDialogFrameContainer(TComponent* owner);
};

// Moves the keyboard focus into, through and out of a plug-in page that offers the keyboard
// helper; other pages get the form's usual dialog-key handling.
class TZOLVOptionsCustomForm : public TVUXLocalizableForm {
    ZOLV_CLASS(TZOLVOptionsCustomForm, TVUXLocalizableForm)
public:
    using TVUXLocalizableForm::TVUXLocalizableForm;
    void Dispatch(TMessage& message) override;

protected:
    virtual TWinControl* GetFrameContainer() { return nullptr; }
    virtual IZOLVOptionsDialogFrameKeyboardHelper* GetKeyboardHelper() { return nullptr; }

private:
    bool FocusInContainer();
    bool HandleDialogKey(Word key);
    bool MoveFocus(Word key, bool shift);
};

class TZOLVOptionsForm : public TZOLVOptionsCustomForm {
    ZOLV_CLASS(TZOLVOptionsForm, TZOLVOptionsCustomForm)
public:
    explicit TZOLVOptionsForm(TComponent* owner);
    ~TZOLVOptionsForm() override;

    void LangChange() override;
    UnicodeString GetLangSection() override { return u"Options"; }
    bool CloseQuery() override;
    void Dispatch(TMessage& message) override;

    // Saves every page and reloads it; the dialog stays open.
    void SaveChanges();
    void LockModify(bool lock) { modificationLock_ += lock ? 1 : -1; }
    void ShowAndActivate();
    void ShowPage(Integer frameID);

    TZOLVBackground* Background = nullptr;
    TZOLVOptionsMenu* Menu = nullptr;
    TZOLVOptionsDialogFrameContainer* Container = nullptr;
    TVUXLabel* lbProfile = nullptr;
    TVUXButton* bAbout = nullptr;
    TVUXButton* bLang = nullptr;
    TVUXButton* bOk = nullptr;
    TVUXButton* bCancel = nullptr;

    Integer ModificationLock() const { return modificationLock_; }
    Integer CloseLock() const { return closeLock_; }

protected:
    void DoClose(TCloseAction& action) override;
    TWinControl* GetFrameContainer() override { return Container; }
    IZOLVOptionsDialogFrameKeyboardHelper* GetKeyboardHelper() override;

private:
    class THook;
    void CoreMessage(Cardinal message);
    void MenuSelectionChanged(TObject* sender);
    void OkClick(TObject* sender);
    void CancelClick(TObject* sender);
    void LangClick(TObject* sender);
    void AboutClick(TObject* sender);
    void UpdateCaption();

    ComPtr<THook> hook_;
    ComPtr<IZOLVOptionsDialogFrameKeyboardHelper> helper_;
    Integer modificationLock_ = 0;
    Integer closeLock_ = 0;
};

// The unit's initialization (the registry, a service of that core) and finalization (closes the
// dialog and frees the registry).
void OptionsDialogInitialize(TZOLVCore* core);
void OptionsDialogFinalize();
// The registry; raises "FOptionsFrames = nil" when it does not exist.
TZOLVOptionsDialogFrames* OptionsFrames();
// The dialog, or null while it is closed.
TZOLVOptionsForm* OptionsDialog();
// Shows the page in an open dialog (creating one first when create is set); whether a dialog
// exists.
bool ExecuteOptions(IZOLVOptionsDialogFrame* frame, bool create);
// Opens the dialog on the page (a negative identifier: the page last selected).
bool ExecuteOptions(Integer frameID);
// The About button's handler (empty: the button is disabled).
void SetAboutDialogExecuteProc(std::function<void()> proc);
