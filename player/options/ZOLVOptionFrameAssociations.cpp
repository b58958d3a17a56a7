/*
 * Builds the file-types page and carries its state between the controls and
 * TZOLVFileAssociationHelper. Loading the settings reads only the registration state; PrepareData
 * later fills the list, the icon libraries and the check states, once. A row finds its entry in
 * FileTypes() through the index in its Data. User changes arrive through ListChecked or
 * DoControlChanged and end in Modified, which sets the flag that SaveConfig tests before it
 * writes. Code that changes the controls itself raises filling_ first, so that its own changes are
 * not taken for the user's.
 */
#include "player/options/ZOLVOptionFrameAssociations.h"

#include "platform/vcl/Bitmap.h"
#include "player/shell/ZOLVFileAssociations.h"
#include "runtime/controls/VUX.Controls.h"
#include "runtime/controls/VUX.GdiPlus.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.Shell.h"
#include "shared/core/ZOLV.Core.Config.h"

#include <algorithm>
#include <cstring>
#include <set>

ZOLV_CLASS_IMPL(TZOLVFileTypesListView)
ZOLV_CLASS_IMPL(TZOLVOptionsFrameAssociations)

TColor TZOLVFileTypesListView::GetItemColorText(Integer row) {
    const TColor color = TVUXListView::GetItemColorText(row);
    // The range test comes first because the two item lookups after it need a valid row. A
    // selected row keeps the base colour even when it is unchecked.
    if (!IsValid(row) || Items()->GetItem(row)->Checked() || Items()->GetItem(row)->GetSelected())
        return color;
    return TColor(0x909090);
}

namespace {

// The file type of a list item: its index in the table, kept in the item's data.
Integer TypeIndexOf(TVUXListViewItem* item) {
    // Data holds a number, not a pointer, so there is nothing to free. It stays right when rows
    // are grouped or reordered, as long as FileTypes() keeps its order.
    return Integer(reinterpret_cast<std::intptr_t>(item->Data));
}

// A PNG picture as a 32 x 32 image of the list (premultiplied, as the list keeps them).
Integer AddPicture(TVUXImageList* list, const std::string& png) {
    // An icon without data or one that can't be decoded gives -1, the same value IconsLibChange
    // uses for a row without a picture.
    if (png.empty()) return -1;
    TMemoryStream stream;
    stream.WriteBuffer(png.data(), Integer(png.size()));
    // The write leaves the position at the end of the stream, so it goes back to the start before
    // the image is read.
    stream.SetPosition(0);
    TVUXGdiplusImage image(1, 1);
    if (!image.LoadFromStream(stream)) return -1;
    TBitmap bitmap(list->Width(), list->Height(), pf32bit);
    // The picture is drawn over what the bitmap already holds, so the pixels are zeroed to keep
    // its see-through parts transparent.
    std::memset(bitmap.ScanLine(0), 0, std::size_t(bitmap.Stride()) * std::size_t(bitmap.Height()));
    image.Draw(bitmap.Canvas()->Handle(), TRect(0, 0, list->Width(), list->Height()));
    // GDI may batch drawing calls. Flushing completes them before the bitmap's pixels are used
    // further.
    GdiFlush();
    bitmap.SetAlphaFormat(afPremultiplied);
    return list->Add(&bitmap, nullptr);
}

} // namespace

TZOLVOptionsFrameAssociations::TZOLVOptionsFrameAssociations(TComponent* owner)
    : TZOLVPlayerOptionsFrame(owner) {
    SetCaption(u"File types");
    C1 = AddCategory(u"C1", u"File types", 420);
    CB41 = AddGroup(C1, u"CB41", u"Open these files with the player", TRect(8, 28, 462, 416), true);
    lvFileTypes =
        ZOLVOptionsMake<TZOLVFileTypesListView>(this, CB41, u"lvFileTypes", TRect(10, 22, 444, 262));
    lvFileTypes->AddColumn(u"Type", 120);
    lvFileTypes->AddColumn(u"Description", 280);
    lvFileTypes->OptionsView()->SetCheckBoxes(true);
    lvFileTypes->OptionsContent()->SetItemHeight(36);
    // The list reports to ListChecked instead of the shared click handler, because the rows with a
    // common MIME type must follow before the page counts as changed.
    lvFileTypes->OnCheck = TVUXListViewSelectItemEvent(this, &TZOLVOptionsFrameAssociations::ListChecked);
    lvFileTypes->OnGetItemGroupName =
        TVUXListViewGetItemGroupNameEvent(this, &TZOLVOptionsFrameAssociations::ListGroupName);
    // The frame owns the image list and the list view merely refers to it, which is why the
    // destructor has to detach it.
    ilIconsLibrary = rtl::New<TVUXImageList>(static_cast<TComponent*>(this));
    ilIconsLibrary->SetName(u"ilIconsLibrary");
    ilIconsLibrary->SetSize(32, 32);
    ilIconsLibrary->SetColorDepth(cd32Bit);
    ilIconsLibrary->SetMasked(false);
    lvFileTypes->OptionsContent()->SetImages(ilIconsLibrary);
    GB1 = AddGroup(CB41, u"GB1", u"All of a kind", TRect(10, 266, 444, 312));
    CB1 = AddCheck(GB1, u"CB1", u"Audio", 12, 20, 130);
    CB2 = AddCheck(GB1, u"CB2", u"Playlists", 150, 20, 130);
    CB3 = AddCheck(GB1, u"CB3", u"Skins", 290, 20, 130);
    L1 = AddLabel(CB41, u"L1", u"Icons:", TRect(10, 322, 80, 338));
    cbIconsLib = AddCombo(CB41, u"cbIconsLib", TRect(80, 318, 444, 342), {});
    // This is the combo's first button; UpdateStates reaches it as item 0.
    TVUXEditButton* del = cbIconsLib->Buttons()->Add(u"x");
    del->SetHint(u"Delete");
    del->OnClick = TNotifyEvent(this, &TZOLVOptionsFrameAssociations::DeleteButtonClick);
    lbIconLibInfo = AddLabel(CB41, u"lbIconLibInfo", u"", TRect(80, 346, 444, 378));
    // The window handle is fetched when the question is asked, not here, so building the page
    // doesn't need a window.
    ConfirmDeletion = [this](const UnicodeString& fileName) {
        return WideFileDeletionQuery(fileName, Handle());
    };
    DeleteFile = [](const UnicodeString& fileName) { return ShellDeleteFile(fileName); };
}

TZOLVOptionsFrameAssociations::~TZOLVOptionsFrameAssociations() {
    // The image list belongs to this frame and is destroyed with its other components, in an order
    // this class doesn't set. Detaching it first keeps the list view from referring to a freed
    // object.
    if (lvFileTypes) lvFileTypes->OptionsContent()->SetImages(nullptr);
}

void TZOLVOptionsFrameAssociations::Modified() {
    // Changes made while loading, filling or under a modification lock are not the user's. They
    // neither set modified_ nor reach the base class, so SaveConfig has nothing to write for them.
    if (Loading() || filling_ > 0 || ModificationLock() > 0) return;
    modified_ = true;
    TZOLVPlayerOptionsFrame::Modified();
}

void TZOLVOptionsFrameAssociations::LangChange() {
    TZOLVPlayerOptionsFrame::LangChange();
    // The group names are the captions of the three check boxes, so the groups are rebuilt after
    // the base class has translated those. Before PrepareData the list has no rows to regroup.
    if (prepared_) lvFileTypes->Regroup();
}

bool TZOLVOptionsFrameAssociations::ListGroupName(TObject*, TVUXListViewItem* item, UnicodeString& name) {
    switch (FileTypes()[std::size_t(TypeIndexOf(item))].Kind) {
    case ftkPlaylist:
        name = CB2->Caption();
        break;
    case ftkAudio:
        name = CB1->Caption();
        break;
    case ftkSkin:
        name = CB3->Caption();
        break;
    default:
        name = u"-";
    }
    return true;
}

UnicodeString TZOLVOptionsFrameAssociations::SelectedLibrary() const {
    return cbIconsLib->HasSelection() ? cbIconsLib->Items()->Strings(cbIconsLib->ItemIndex())
                                      : UnicodeString();
}

void TZOLVOptionsFrameAssociations::FillIconLibraries() {
    ++filling_;
    cbIconsLib->Items()->Clear();
    for (const UnicodeString& file : IconsLibraryFiles())
        cbIconsLib->AddItem(file);
    // The configured library is looked up by its bare file name. If it isn't in the folder the
    // first entry is chosen, and with no entries the index is -1.
    const Integer index = cbIconsLib->IndexOf(WideExtractFileName(IconsLibrary));
    cbIconsLib->SetItemIndex(index >= 0 ? index : (cbIconsLib->Count() > 0 ? 0 : -1));
    --filling_;
    // The combo's events don't count while filling_ is raised, so the icons are refreshed by a
    // direct call.
    IconsLibChange();
}

void TZOLVOptionsFrameAssociations::IconsLibChange() {
    ++filling_;
    // The list shows the chosen library's icons; the setting changes only on applying.
    TZOLVFileTypeIconsLibrary library;
    const UnicodeString name = SelectedLibrary();
    if (!name.empty()) library.LoadFromFile(ConfigGetPath(ZOLV_PATH_ICONS) + name);
    lbIconLibInfo->SetCaption(library.Name().empty() ? UnicodeString()
                                                     : library.Name() + u",\r\n" + library.Author());
    // The old pictures go first, so the indexes handed out below start again with the new library.
    ilIconsLibrary->Clear();
    // Maps an icon's ID to its place in the image list, so types that share an icon share one
    // picture. If two types both yield ID 5, the first adds the picture and the second reuses its
    // index. A failed picture is remembered as -1 and not decoded again.
    std::map<Integer, Integer> images;
    lvFileTypes->BeginUpdate();
    for (Integer i = 0; i < lvFileTypes->GetCount(); ++i) {
        TVUXListViewItem* item = lvFileTypes->Items()->GetItem(i);
        const TZOLVFileTypeInfo& type = FileTypes()[std::size_t(TypeIndexOf(item))];
        TZOLVFileTypeIconsLibraryItem icon;
        Integer image = -1;
        if (library.Find(type.Ext, type.Kind, icon)) {
            const auto known = images.find(icon.ID);
            image = known != images.end()
                        ? known->second
                        : (images[icon.ID] = AddPicture(ilIconsLibrary, library.IconData(icon.ID)));
        }
        item->SetImageIndex(image);
    }
    lvFileTypes->EndUpdate();
    --filling_;
}

void TZOLVOptionsFrameAssociations::FillFileTypes() {
    ++filling_;
    lvFileTypes->BeginUpdate();
    lvFileTypes->Items()->Clear();
    const std::vector<TZOLVFileTypeInfo>& types = FileTypes();
    for (std::size_t i = 0; i < types.size(); ++i) {
        TVUXListViewItem* item = lvFileTypes->Add({types[i].Ext, types[i].Description});
        // Ties the row to its table entry; TypeIndexOf reads this back wherever a row's type is
        // needed.
        item->Data = reinterpret_cast<void*>(std::intptr_t(i));
    }
    lvFileTypes->EndUpdate();
    --filling_;
}

TVUXListViewItem* TZOLVOptionsFrameAssociations::ItemOfType(Integer typeIndex) const {
    for (Integer i = 0; i < lvFileTypes->GetCount(); ++i)
        if (TVUXListViewItem* item = lvFileTypes->Items()->GetItem(i); TypeIndexOf(item) == typeIndex)
            return item;
    return nullptr;
}

void TZOLVOptionsFrameAssociations::ReadCheckStates() {
    ++filling_;
    for (Integer i = 0; i < lvFileTypes->GetCount(); ++i) {
        TVUXListViewItem* item = lvFileTypes->Items()->GetItem(i);
        // The check marks show what the helper reports at this moment, replacing any choice not
        // yet applied.
        item->SetChecked(
            TZOLVFileAssociationHelper::IsAssociated(FileTypes()[std::size_t(TypeIndexOf(item))]));
    }
    --filling_;
    UpdateKindBoxes();
}

void TZOLVOptionsFrameAssociations::UpdateKindBoxes() {
    ++filling_;
    for (auto [box, kind] :
         {std::pair{CB1, ftkAudio}, std::pair{CB2, ftkPlaylist}, std::pair{CB3, ftkSkin}}) {
        // A box is checked when no row of its kind is unchecked: with nine of ten audio types
        // checked, CB1 is clear. A kind without rows counts as checked.
        bool all = true;
        for (Integer i = 0; i < lvFileTypes->GetCount(); ++i) {
            TVUXListViewItem* item = lvFileTypes->Items()->GetItem(i);
            if (FileTypes()[std::size_t(TypeIndexOf(item))].Kind == kind && !item->Checked()) all = false;
        }
        box->SetChecked(all);
    }
    --filling_;
}

void TZOLVOptionsFrameAssociations::PrepareData() {
    if (prepared_) return;
    prepared_ = true;
    // The rows must exist first, since choosing a library gives each row its picture and reading
    // the states sets each row's check mark.
    FillFileTypes();
    FillIconLibraries();
    ReadCheckStates();
    UpdateStates();
}

void TZOLVOptionsFrameAssociations::DoLoadConfig() {
    modified_ = false;
    // The list is left alone here; a page that is never prepared doesn't pay for reading icons and
    // associations.
    CB41->SetCheckBoxState(TZOLVFileAssociationHelper::IsRegistered());
}

void TZOLVOptionsFrameAssociations::UpdateStates() {
    const bool on = CB41->Enabled() && CB41->GetCheckBoxState();
    for (TControl* c :
         {static_cast<TControl*>(lbIconLibInfo), static_cast<TControl*>(cbIconsLib),
          static_cast<TControl*>(lvFileTypes), static_cast<TControl*>(GB1), static_cast<TControl*>(CB1),
          static_cast<TControl*>(CB2), static_cast<TControl*>(CB3), static_cast<TControl*>(L1)})
        c->SetEnabled(on);
    // Deleting needs at least two libraries, the same limit DeleteIconLibrary checks, so one is
    // left to choose.
    cbIconsLib->Buttons()->GetItem(0)->SetEnabled(on && cbIconsLib->Count() > 1);
}

void TZOLVOptionsFrameAssociations::ListChecked(TObject*, TVUXListViewItem* item) {
    if (filling_ > 0) return;
    // The types that share a MIME type with this one follow it.
    ++filling_;
    const TZOLVFileTypeInfo& type = FileTypes()[std::size_t(TypeIndexOf(item))];
    // Rows are compared with the clicked type's MIME types only, so the effect goes one step. If A
    // has x and y, B has y and z, and C has z, checking A checks B but not C. A type without MIME
    // types changes no other row.
    const std::set<UnicodeString> mimes(type.MimeTypes.begin(), type.MimeTypes.end());
    for (Integer i = 0; i < lvFileTypes->GetCount(); ++i) {
        TVUXListViewItem* other = lvFileTypes->Items()->GetItem(i);
        for (const UnicodeString& mime : FileTypes()[std::size_t(TypeIndexOf(other))].MimeTypes)
            if (mimes.count(mime) && other->Checked() != item->Checked()) other->SetChecked(item->Checked());
    }
    --filling_;
    UpdateKindBoxes();
    // This has to follow the release of filling_: DoControlChanged returns false while it is
    // raised, and the change would not be recorded.
    ControlChanged(lvFileTypes);
}

bool TZOLVOptionsFrameAssociations::DoControlChanged(TObject* sender) {
    if (filling_ > 0) return false;
    if (sender == cbIconsLib) {
        IconsLibChange();
    } else if (sender == CB1 || sender == CB2 || sender == CB3) {
        const Byte kind = sender == CB1 ? ftkAudio : sender == CB2 ? ftkPlaylist : ftkSkin;
        const bool checked = static_cast<TVUXCheckBox*>(sender)->GetChecked();
        // While filling_ is raised ListChecked returns at once, so setting a whole kind doesn't
        // spread to other kinds through shared MIME types.
        ++filling_;
        for (Integer i = 0; i < lvFileTypes->GetCount(); ++i) {
            TVUXListViewItem* item = lvFileTypes->Items()->GetItem(i);
            if (FileTypes()[std::size_t(TypeIndexOf(item))].Kind == kind) item->SetChecked(checked);
        }
        --filling_;
        // The boxes are worked out again from the rows, so the clicked one shows the list's real
        // state.
        UpdateKindBoxes();
    }
    return true;
}

void TZOLVOptionsFrameAssociations::DeleteIconLibrary() {
    const UnicodeString name = SelectedLibrary();
    if (name.empty() || cbIconsLib->Count() < 2) return;
    const UnicodeString fileName = ConfigGetPath(ZOLV_PATH_ICONS) + name;
    if (!ConfirmDeletion(fileName)) return;
    DeleteFile(fileName);
    // The folder is read again, so the combo shows what is there now. If the configured library is
    // gone, the first remaining one is selected.
    FillIconLibraries();
    ControlChanged(cbIconsLib);
}

void TZOLVOptionsFrameAssociations::SaveConfig() {
    if (!modified_) return;
    modified_ = false;
    const UnicodeString library = SelectedLibrary();
    // The chosen library is stored before UpdateRegistration runs, so the setting is already the
    // new one during that call.
    if (!library.empty() && library != IconsLibrary) {
        IconsLibrary = library;
        TZOLVFileAssociationHelper::UpdateRegistration();
    }
    TZOLVFileAssociationHelper::SetRegistered(CB41->GetCheckBoxState());
    // An unprepared page has no rows, and the vector would say that every type is unchecked.
    // Associations are therefore applied only when the list was filled and the player is to be
    // registered.
    if (CB41->GetCheckBoxState() && prepared_) {
        std::vector<bool> checked(FileTypes().size(), false);
        for (Integer i = 0; i < lvFileTypes->GetCount(); ++i) {
            TVUXListViewItem* item = lvFileTypes->Items()->GetItem(i);
            // The vector is ordered by type index, not by row, so the order of the rows doesn't
            // matter.
            checked[std::size_t(TypeIndexOf(item))] = item->Checked();
        }
        TZOLVFileAssociationHelper::ApplyAssociations(checked);
        TZOLVFileAssociationHelper::NotifyShell();
        // Reads the associations back, so the rows show what actually took effect rather than what
        // was asked for.
        ReadCheckStates();
    }
}
