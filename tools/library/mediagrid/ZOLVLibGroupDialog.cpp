/*
 * Builds and runs a modal editor in which a grouping view gets a name, an icon and an ordered list
 * of levels. Levels are moved between two lists, whose items carry a caption in column 0 and the
 * field name in a hidden column 1; the order of the right list is the order stored. Data flows
 * from the table's columns into the left list, then from the view into the controls, and back into
 * the view after OK. The flag autoName_ decides whether changes to the levels rewrite the name,
 * and loading_ keeps the change handlers quiet while a view is being loaded.
 */
#include "tools/library/mediagrid/ZOLVLibGroupDialog.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/Resources.h"
#include "platform/rtl/TextCompare.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/ImageList.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.Styles.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "tools/library/mediagrid/ZOLVMediaGridTable.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVLibGroupIconBox)
ZOLV_CLASS_IMPL(TZOLVLibGroupForm)

namespace {} // namespace

TZOLVLibGroupForm::TZOLVLibGroupForm(TComponent* owner)
    : TVUXLocalizableForm(owner), image_(std::make_unique<TVUXGdiplusImage>()) {
    SetName(u"ZOLVLibGroupForm");
    SetCaption(u"Add / Edit Groupping Views");
    SetBorderStyle(bsSingle);
    SetBorderIcons({biSystemMenu});
    SetPosition(poScreenCenter);
    Font()->SetName(u"Tahoma");
    Font()->SetSize(8);
    SetClientSize(524, 398);

    panel_ = vuxNewControl<TVUXPanel>(this, this, u"pnlMain", Bounds(10, 60, 504, 286));
    vuxNewControl<TVUXBevel>(this, panel_, u"bvIcon", Bounds(8, 8, 38, 38));
    imIcon = vuxNewControl<TZOLVLibGroupIconBox>(this, panel_, u"imIcon", Bounds(11, 11, 32, 32));
    imIcon->SetCursor(crHandPoint);
    imIcon->OnClick = TNotifyEvent(this, &TZOLVLibGroupForm::imIconClick);
    imIcon->OnPaint = TNotifyEvent(this, &TZOLVLibGroupForm::imIconPaint);
    vuxNewControl<TVUXLabel>(this, panel_, u"lbName", Bounds(52, 8, 100, 15))->SetCaption(u"Name:");
    edName = vuxNewControl<TVUXEdit>(this, panel_, u"edName", Bounds(52, 25, 440, 21));
    edName->SetAnchors({akLeft, akTop, akRight});
    TVUXEditButton* autoName = edName->Buttons()->Add(u"AutoName");
    autoName->SetWidth(75);
    autoName->OnClick = TNotifyEvent(this, &TZOLVLibGroupForm::AutoNameClick);
    edName->OnChange = TNotifyEvent(this, &TZOLVLibGroupForm::edNameChange);

    // Both lists share this layout and these handlers. The visible column has no caption because
    // the header text is drawn by lvAvailableDrawColumnBar, which looks it up by the control's
    // name, so the name passed here is also a language key.
    const auto makeList = [this](const char16_t* name, Integer left, TAnchors anchors) {
        TVUXListView* list = vuxNewControl<TVUXListView>(this, panel_, name, Bounds(left, 52, 225, 224));
        list->SetAnchors(anchors);
        list->OptionsView()->SetCells({});
        list->AddColumn(UnicodeString(), 200);
        list->AddColumn(UnicodeString(), 0)->SetVisible(false);
        list->OnSelectItem = TVUXListViewSelectItemEvent(this, &TZOLVLibGroupForm::lvGroupSelectItem);
        list->OnDrawColumnBar = TVUXCustomDrawEvent(this, &TZOLVLibGroupForm::DrawColumnBar);
        return list;
    };
    lvAvailable = makeList(u"lvAvailable", 8, {akLeft, akTop, akBottom});
    lvAvailable->OnDblClick = TNotifyEvent(this, &TZOLVLibGroupForm::bIncludeClick);
    lvGroup = makeList(u"lvGroup", 267, {akTop, akRight, akBottom});
    lvGroup->OnDblClick = TNotifyEvent(this, &TZOLVLibGroupForm::bExcludeClick);
    lvGroup->OptionsBehavior()->DragAllow = true;
    lvGroup->OptionsBehavior()->DragDropReordering = true;
    lvGroup->OnDragDropReorderingDone = TNotifyEvent(this, &TZOLVLibGroupForm::lvGroupDragDropSortingDone);

    // The form owns the image list and the two buttons get a plain pointer to it. Index 0 is the
    // include arrow and index 1 the exclude arrow, both cut from one strip of 10 pixel wide
    // images.
    arrows_ = std::make_unique<TCustomImageList>(10, 10);
    TBitmap strip;
    strip.LoadFromResourceName(rtl::MainInstance(), u"MEDIAGRID_ARROWS");
    if (!strip.Empty()) arrows_->Add(&strip, nullptr);
    bInclude = vuxNewControl<TVUXButton>(this, panel_, u"bInclude", Bounds(239, 128, 26, 30));
    bInclude->SetImages(arrows_.get());
    bInclude->SetImageIndex(0);
    bInclude->OnClick = TNotifyEvent(this, &TZOLVLibGroupForm::bIncludeClick);
    bExclude = vuxNewControl<TVUXButton>(this, panel_, u"bExclude", Bounds(239, 164, 26, 30));
    bExclude->SetImages(arrows_.get());
    bExclude->SetImageIndex(1);
    bExclude->OnClick = TNotifyEvent(this, &TZOLVLibGroupForm::bExcludeClick);

    bApply = vuxNewControl<TVUXButton>(this, this, u"bApply", Bounds(268, 366, 121, 25));
    bApply->SetCaption(u"Apply");
    bApply->SetDefault(true);
    bApply->SetModalResult(mrOk);
    bCancel = vuxNewControl<TVUXButton>(this, this, u"bCancel", Bounds(395, 366, 121, 25));
    bCancel->SetCaption(u"Cancel");
    bCancel->SetCancel(true);
    bCancel->SetModalResult(mrCancel);
    UpdateButtonsState();
}

TZOLVLibGroupForm::~TZOLVLibGroupForm() = default;

void TZOLVLibGroupForm::BeforeDestruction() {
    // Set before the inherited teardown, so that a selection or text event raised from then on
    // finds UpdateButtonsState switched off instead of touching controls that are going away.
    destroying_ = true;
    TVUXLocalizableForm::BeforeDestruction();
}

bool TZOLVLibGroupForm::Execute(TZOLVMediaGridGroupView* view, TVUXListViewColumns* tableColumns) {
    std::unique_ptr<TZOLVLibGroupForm> form(rtl::New<TZOLVLibGroupForm>(static_cast<TComponent*>(nullptr)));
    // The left list has to be filled before Load, which finds the view's levels there and moves
    // them across. The view is written only after mrOk, so cancelling leaves it as it was.
    form->FillAvailable(tableColumns);
    form->Load(view);
    const bool ok = form->ShowModal() == mrOk;
    if (ok) form->Store(view);
    return ok;
}

void TZOLVLibGroupForm::SortAvailable() {
    lvAvailable->SortManual(0, lvsdAlphabetic, vlstHybrid);
}

void TZOLVLibGroupForm::FillAvailable(TVUXListViewColumns* tableColumns) {
    lvAvailable->BeginUpdate();
    lvAvailable->Clear();
    if (tableColumns)
        for (Integer i = 0; i < tableColumns->Count(); ++i) {
            auto* column = dynamic_cast<TZOLVMediaGridTableColumn*>(tableColumns->GetItem(i));
            // Columns of another class, without a data column or not groupable are left out. A
            // null column collection simply leaves the list empty.
            if (!column || !column->DataColumn || !column->DataColumn->CanGroup) continue;
            lvAvailable->Add({column->Caption(), column->DataColumn->FieldName});
        }
    SortAvailable();
    lvAvailable->EndUpdate();
}

// Moves the selected item to the end of the other list, or does nothing without a selection. The
// strings are copied into the new item before the old one is deleted, since item belongs to the
// source list.
void TZOLVLibGroupForm::MoveItem(TVUXListView* from, TVUXListView* to) {
    TVUXListViewItem* item = from->GetSelected();
    if (!item) return;
    to->BeginUpdate();
    to->Add({item->GetString(0), item->GetString(1)});
    to->EndUpdate();
    from->Delete(item->GetIndex());
}

void TZOLVLibGroupForm::Load(TZOLVMediaGridGroupView* view) {
    if (!view) return;
    // Keeps edNameChange from taking the loaded name for a typed one.
    loading_ = true;
    edName->SetText(view->Name);
    if (!view->Icon.Empty()) image_->LoadFromBitmap(view->Icon);
    for (const UnicodeString& field : view->Fields) {
        // A field whose column cannot group or is gone has no item: the level is dropped.
        for (Integer i = 0; i < lvAvailable->GetCount(); ++i)
            if (rtl::SameText(lvAvailable->Items()->GetItem(i)->GetString(1), field)) {
                // MoveItem works on the selection, so exactly this item must be selected first.
                // Fields are handled in view order, which gives the right list its level order; a
                // field listed twice finds no item the second time, as the first pass took it
                // away.
                lvAvailable->SetFocusedItem(lvAvailable->Items()->GetItem(i), false);
                lvAvailable->SelectNone();
                lvAvailable->Select(lvAvailable->Items()->GetItem(i), true);
                MoveItem(lvAvailable, lvGroup);
                break;
            }
    }
    loading_ = false;
    // Worked out after the levels are in place. With the levels Artist and Album, the name "Artist
    // - Album" keeps following them, while "My view" stays fixed; a dropped level also makes a
    // formerly matching name count as typed.
    autoName_ = view->Name == AutoName();
    UpdateButtonsState();
}

void TZOLVLibGroupForm::Store(TZOLVMediaGridGroupView* view) {
    if (!view) return;
    view->Name = edName->Text();
    // Cleared first, so the view ends up without an icon when the image yields no bitmap.
    view->Icon.Clear();
    if (HBITMAP icon = image_->CloneAsBitmap(32, 32, true)) {
        view->Icon.SetSize(32, 32);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, icon);
        BitBlt(view->Icon.Canvas(), 0, 0, 32, 32, dc, 0, 0, SRCCOPY);
        // The bitmap has to be deselected before DeleteObject, because GDI does not delete a
        // bitmap that is still selected into a device context.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(icon);
    }
    view->Fields.clear();
    for (Integer i = 0; i < lvGroup->GetCount(); ++i)
        view->Fields.push_back(lvGroup->Items()->GetItem(i)->GetString(1));
}

// Joins the visible captions, not the field names, in level order: Genre, Artist and Album give
// "Genre - Artist - Album", and no levels give an empty name.
UnicodeString TZOLVLibGroupForm::AutoName() const {
    UnicodeString name;
    for (Integer i = 0; i < lvGroup->GetCount(); ++i) {
        if (i) name += u" - ";
        name += lvGroup->Items()->GetItem(i)->GetString(0);
    }
    return name;
}

void TZOLVLibGroupForm::SetAutoName() {
    if (!autoName_ || loading_) return;
    edName->SetText(AutoName());
    // Setting the text is no typing.
    autoName_ = true;
}

void TZOLVLibGroupForm::AutoNameClick(TObject*) {
    edName->SetText(AutoName());
    // Set after the text, because edNameChange clears the flag when the edit reports the change.
    // From here on the name follows the levels again.
    autoName_ = true;
    UpdateButtonsState();
}

void TZOLVLibGroupForm::edNameChange(TObject*) {
    if (loading_) return;
    autoName_ = false;
    UpdateButtonsState();
}

void TZOLVLibGroupForm::bIncludeClick(TObject*) {
    if (!lvAvailable->GetSelected()) return;
    MoveItem(lvAvailable, lvGroup);
    UpdateButtonsState();
    // Runs after the move, since the name is built from the right list's current content.
    SetAutoName();
}

void TZOLVLibGroupForm::bExcludeClick(TObject*) {
    if (!lvGroup->GetSelected()) return;
    MoveItem(lvGroup, lvAvailable);
    // MoveItem appends at the end, so the left list is sorted again. The right list is not sorted,
    // as its order carries meaning.
    SortAvailable();
    UpdateButtonsState();
    SetAutoName();
}

void TZOLVLibGroupForm::lvGroupDragDropSortingDone(TObject*) {
    SetAutoName();
}

void TZOLVLibGroupForm::lvGroupSelectItem(TObject*, TVUXListViewItem*) {
    UpdateButtonsState();
}

void TZOLVLibGroupForm::UpdateButtonsState() {
    // Events can arrive while the constructor is still creating controls, when the button pointers
    // are null, and again during teardown.
    if (destroying_ || !bApply || !bInclude || !bExclude) return;
    // A view needs a name and at least one level; a name made of blanks alone trims to nothing and
    // keeps Apply disabled.
    bApply->SetEnabled(!WideTrim(edName->Text()).empty() && lvGroup->GetCount() > 0);
    bInclude->SetEnabled(lvAvailable->GetSelected() != nullptr);
    bExclude->SetEnabled(lvGroup->GetSelected() != nullptr);
    if (edName->Buttons()->Count() > 0) edName->Buttons()->GetItem(0)->SetEnabled(lvGroup->GetCount() > 0);
}

bool TZOLVLibGroupForm::LoadIcon(const UnicodeString& fileName) {
    if (!image_->LoadFromFile(fileName)) return false;
    // Brings the picture to the size Store writes; the repaint then goes through imIconPaint.
    image_->Resize(32, 32);
    imIcon->Invalidate();
    return true;
}

void TZOLVLibGroupForm::imIconClick(TObject*) {
    TVUXFileDialog dialog(nullptr);
    dialog.SetFilter(u"All Supported (*.bmp;*.png;)|*.bmp;*.png;");
    if (dialog.Execute(false, Handle())) LoadIcon(dialog.FileName());
}

void TZOLVLibGroupForm::imIconPaint(TObject*) {
    if (!image_->GetIsEmpty())
        image_->Draw(imIcon->Canvas()->Handle(), TRect(0, 0, imIcon->Width(), imIcon->Height()), 255);
}

bool TZOLVLibGroupForm::lvAvailableDrawColumnBar(TObject* sender, HDC dc, const TRect& r) {
    auto* list = dynamic_cast<TVUXListView*>(sender);
    // Returning false reports the header as not handled, through DrawColumnBar's handled flag.
    if (!list) return false;
    list->StyleTable()->DrawHeader(dc, r, acBorder(mBottom));
    const UnicodeString text = LangGet(GetLangSection(), list->Name(), list->Name());
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ old = SelectObject(dc, list->Font()->Handle());
    WideTextDraw(dc, text, r, taCenter, taVerticalCenter, true);
    SelectObject(dc, old);
    return true;
}

void TZOLVLibGroupForm::LangChange() {
    TVUXLocalizableForm::LangChange();
    if (edName->Buttons()->Count() > 0)
        edName->Buttons()->GetItem(0)->SetCaption(LangGet(GetLangSection(), u"L1", u"AutoName"));
}
