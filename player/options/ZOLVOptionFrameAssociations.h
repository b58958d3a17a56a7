#pragma once
// The file-types page of the options dialog: registration as a media application, the file types
// with their icons from the selected icon library and whether the player is their default, the
// three kinds checked at once, and the icon library (chosen or deleted). File types that share a
// MIME type go together: checking one checks the others.
//
// Threading: main thread only.

#include "player/options/ZOLVOptionFrameCommon.h"
#include "runtime/controls/VUX.ListView.h"

#include <functional>
#include <memory>

class TVUXImageList;

// The file types' list: unchecked types are drawn in grey.
class TZOLVFileTypesListView : public TVUXListView {
    ZOLV_CLASS(TZOLVFileTypesListView, TVUXListView)
public:
    using TVUXListView::TVUXListView;
    TColor GetItemColorText(Integer row) override;
};

class TZOLVOptionsFrameAssociations : public TZOLVPlayerOptionsFrame {
    ZOLV_CLASS(TZOLVOptionsFrameAssociations, TZOLVPlayerOptionsFrame)
public:
    explicit TZOLVOptionsFrameAssociations(TComponent* owner);
    ~TZOLVOptionsFrameAssociations() override;

    UnicodeString GetLangSection() override { return u"OptionsFrameAssoc"; }
    void PrepareData() override;
    void SaveConfig() override;
    void UpdateStates() override;
    void LangChange() override;

    // The list's item of a file type (its index in the table), nil before the list is filled.
    TVUXListViewItem* ItemOfType(Integer typeIndex) const;
    // Deletes the selected icon library (after asking) into the trash and fills the list again.
    void DeleteIconLibrary();
    bool PageModified() const { return modified_; }
    void Modified() override;

    TVUXCategory* C1 = nullptr;
    TVUXGroupBox* CB41 = nullptr; // its check box: registered as a media application
    TZOLVFileTypesListView* lvFileTypes = nullptr;
    TVUXGroupBox* GB1 = nullptr;
    TVUXCheckBox* CB1 = nullptr; // audio
    TVUXCheckBox* CB2 = nullptr; // playlists
    TVUXCheckBox* CB3 = nullptr; // skins
    TVUXLabel* L1 = nullptr;
    TVUXComboBox* cbIconsLib = nullptr;
    TVUXLabel* lbIconLibInfo = nullptr;
    TVUXImageList* ilIconsLibrary = nullptr;

    // The deletion question and moving a file to the trash (replaceable for tests).
    std::function<bool(const UnicodeString& fileName)> ConfirmDeletion;
    std::function<bool(const UnicodeString& fileName)> DeleteFile;

protected:
    void DoLoadConfig() override;
    bool DoControlChanged(TObject* sender) override;

private:
    void FillIconLibraries();
    void FillFileTypes();
    void ReadCheckStates();
    void UpdateKindBoxes();
    void IconsLibChange();
    void ListChecked(TObject* sender, TVUXListViewItem* item);
    bool ListGroupName(TObject* sender, TVUXListViewItem* item, UnicodeString& name);
    void DeleteButtonClick(TObject* sender) { DeleteIconLibrary(); }
    UnicodeString SelectedLibrary() const;

    bool prepared_ = false;
    bool modified_ = false;
    Integer filling_ = 0;
};
