#pragma once
// The quick tag editor's three popup menus, made and owned by the controller: the album-art
// menu of the display (find online, catalogs, resize, load, save, remove), the change-case menu
// and the context menu of every edit field (letter case, transliteration and the edit
// commands). Each rebuilds its texts after a language change.
//
// Threading: main thread only.

#include "runtime/controls/VUX.PopupMenu.h"
#include "runtime/foundation/VUX.MUI.h"

#include <functional>
#include <memory>

class TActionList;
class TAction;
class TCustomForm;
class TVUXImageList;
class TZOLVQTEAlbumArtDisplay;
class TZOLVQuickTagEditorController;

class TZOLVQuickTagEditorCustomMenu : public TVUXPopup {
    ZOLV_CLASS(TZOLVQuickTagEditorCustomMenu, TVUXPopup)
    ZOLV_CREATE_WITH_RTL_NEW
public:
    explicit TZOLVQuickTagEditorCustomMenu(TComponent* owner);
    ~TZOLVQuickTagEditorCustomMenu() override;
    void AfterConstruction() override;

    virtual void PopulateMenu() {}
    virtual void Localize() {}

private:
    class LangListener final : public IVUXLocalizationListener {
    public:
        explicit LangListener(TZOLVQuickTagEditorCustomMenu* menu) : menu_(menu) {}
        HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
        Integer AddRef() noexcept override { return -1; }
        Integer Release() noexcept override { return -1; }
        void AfterLangChange() override { menu_->Localize(); }
        void BeforeLangChange() override {}

    private:
        TZOLVQuickTagEditorCustomMenu* menu_;
    };
    LangListener listener_{this};
};

class TZOLVQuickTagEditorAlbumArtDisplayMenu : public TZOLVQuickTagEditorCustomMenu {
    ZOLV_CLASS(TZOLVQuickTagEditorAlbumArtDisplayMenu, TZOLVQuickTagEditorCustomMenu)
public:
    TZOLVQuickTagEditorAlbumArtDisplayMenu(TComponent* owner, TZOLVQuickTagEditorController* controller);
    ~TZOLVQuickTagEditorAlbumArtDisplayMenu() override;

    void PopulateMenu() override;
    void Localize() override;
    // Sets the items' state and rebuilds the catalogs and resize submenus (run on popup).
    void Prepare();

    TZOLVQTEAlbumArtDisplay* Display() const;
    TMenuItem* FindOnline() const { return findOnline_; }
    TMenuItem* Catalogs() const { return catalogs_; }
    TMenuItem* Resize() const { return resize_; }
    TMenuItem* Load() const { return load_; }
    TMenuItem* Save() const { return save_; }
    TMenuItem* Remove() const { return remove_; }

    void FindOnlineClick(TObject* sender);
    void CatalogClick(TObject* sender);
    void ResizeClick(TObject* sender);
    void LoadClick(TObject* sender);
    void SaveClick(TObject* sender);
    void RemoveClick(TObject* sender);

    // How the load and save items ask for a file name (filter, folder or proposed name in; the
    // name out, empty when cancelled). The file dialog by default.
    std::function<UnicodeString(const UnicodeString& filter, const UnicodeString& folder)> ChooseImageToLoad;
    std::function<UnicodeString(const UnicodeString& filter, const UnicodeString& proposed)>
        ChooseImageToSave;

protected:
    void DoPopup(TObject* sender) override;

private:
    TZOLVQuickTagEditorController* controller_;
    std::unique_ptr<TVUXImageList> icons_;
    TMenuItem* findOnline_ = nullptr;
    TMenuItem* catalogs_ = nullptr;
    TMenuItem* resize_ = nullptr;
    TMenuItem* load_ = nullptr;
    TMenuItem* save_ = nullptr;
    TMenuItem* remove_ = nullptr;
};

class TZOLVQuickTagEditorChangeCaseMenu : public TZOLVQuickTagEditorCustomMenu {
    ZOLV_CLASS(TZOLVQuickTagEditorChangeCaseMenu, TZOLVQuickTagEditorCustomMenu)
public:
    TZOLVQuickTagEditorChangeCaseMenu(TComponent* owner, TZOLVQuickTagEditorController* controller);
    void PopulateMenu() override;
    void Localize() override;
    // Checks the item of the engine's case mode.
    void Prepare();
    void ItemClick(TObject* sender);

protected:
    void DoPopup(TObject* sender) override;

private:
    TZOLVQuickTagEditorController* controller_;
};

class TZOLVQuickTagEditorEditFieldContextMenu : public TZOLVQuickTagEditorCustomMenu {
    ZOLV_CLASS(TZOLVQuickTagEditorEditFieldContextMenu, TZOLVQuickTagEditorCustomMenu)
public:
    explicit TZOLVQuickTagEditorEditFieldContextMenu(TComponent* owner);
    ~TZOLVQuickTagEditorEditFieldContextMenu() override;
    void PopulateMenu() override;
    void Localize() override;

    TActionList* Actions() const { return actions_; }
    TAction* Action(Integer index) const;
    // Conversion 0 upper case, 1 lower case, 2 first word capitalised, 3 every word
    // capitalised, 4 transliterate, 5 transliterate back, on the focused edit's whole text.
    static void ConvertFocused(Integer conversion);
    static UnicodeString Convert(const UnicodeString& text, Integer conversion);

private:
    void ConversionExecute(TObject* sender);
    void Rebuild();

    TActionList* actions_ = nullptr;
};
