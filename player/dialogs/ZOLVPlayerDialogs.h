#pragma once
// What the player's non-modal dialogs share: a form built in code, at least its designed size,
// Escape closes it, closing frees it, and its place and list layouts are kept in its own section
// of the main configuration (read when it is made, written once when it closes or goes). Also
// the drag source of playlist entries that windows other than the playlist view register, so the
// queue manager takes entries dragged from them.
//
// Threading: main thread only.

#include "runtime/controls/VUX.Forms.h"

#include <functional>
#include <vector>

class TVUXIniFile;

// Interfaces a window implements through a member object: not counted (the window owns it and
// removes it from whatever it listens to before it goes); asked for, it answers each of them.
template <class First, class... More> class TZOLVWindowListener : public First, public More... {
public:
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
        *obj = nullptr;
        if (iid == First::IID || iid == IUnknown::IID)
            *obj = static_cast<First*>(this);
        else
            (void)((iid == More::IID ? (*obj = static_cast<More*>(this), true) : false) || ...);
        return *obj ? S_OK : E_NOINTERFACE;
    }
    Integer AddRef() noexcept override { return -1; }
    Integer Release() noexcept override { return -1; }
};
class TZOLVPlaylistItem;

class TZOLVPlayerDialogForm : public TVUXLocalizableForm {
    ZOLV_CLASS(TZOLVPlayerDialogForm, TVUXLocalizableForm)
    ZOLV_CREATE_WITH_RTL_NEW
public:
    // Owned by the main form (when there is one); the client has at least that size.
    TZOLVPlayerDialogForm(const UnicodeString& name, const UnicodeString& caption, TSize client);
    void AfterConstruction() override;

    // The place and layouts written now (once).
    void StoreSettings();

    // A control of the form on a parent at a place, anchored as asked.
    template <class T>
    T* Make(TWinControl* parent, const char16_t* name, const TRect& bounds,
            TAnchors anchors = TAnchors{akLeft, akTop}) {
        auto* c = rtl::New<T>(static_cast<TComponent*>(this));
        c->SetName(name);
        c->SetParent(parent);
        c->SetBoundsRect(bounds);
        c->SetAnchors(anchors);
        return c;
    }

protected:
    bool CanCloseByEscape() override { return true; }
    void DoClose(TCloseAction& action) override;
    // The lists' layouts and other keys of the dialog's section.
    virtual void SettingsLoad(TVUXIniFile*) {}
    virtual void SettingsSave(TVUXIniFile*) {}

private:
    bool stored_ = false;
};

// The main configuration while the core has one, else nil.
TVUXIniFile* PlayerDialogsConfig();

// Entries dragged out of a window other than a playlist view (the advanced search): registered
// while the drag runs, by the window that started it.
void PlayerDragSourceSet(TObject* owner, const std::vector<TZOLVPlaylistItem*>& entries);
void PlayerDragSourceClear(TObject* owner);
// What a running drag of entries carries: the registered entries, else the selection of the
// playlist a playlist view's drag started from. False when no such drag runs.
bool PlayerDragSourceEntries(std::vector<TZOLVPlaylistItem*>& entries);

// The folder chooser of the player's dialogs: the folder to start in goes in, the chosen one comes
// out, with the "with sub-folders" box when recursive is given. False when cancelled, or while no
// chooser is installed (the program installs the desktop's).
using TZOLVFolderChooser = std::function<bool(UnicodeString& folder, bool* recursive)>;
TZOLVFolderChooser SetPlayerFolderChooser(TZOLVFolderChooser chooser);
bool PlayerChooseFolder(UnicodeString& folder, bool* recursive);
