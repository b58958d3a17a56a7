/*
 * Builds the scan folders dialog in code and moves a settings object into its controls and back.
 * Execute runs the whole round: Load fills the controls, the modal loop lets the user edit them,
 * and Store writes them back only on OK. The folder tree can take its paths only when it has a
 * window, so Load parks a copy of the settings until DoShow. Clicks on the check boxes and the
 * type list all lead to UpdateState, which enables the controls that depend on them.
 */
#include "tools/library/ZOLVLib.AddForm.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextCompare.h"
#include "runtime/audioinfo/QEK.Core.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/controls/VUX.ShellTreeView.h"
#include "shared/core/VUX.Editors.Spin.h"
#include "shared/core/ZOLV.FileManager.h"
#include "tools/library/ZOLVLib.Workers.h"

#include <algorithm>
#include <set>

ZOLV_CLASS_IMPL(TZOLVLibAddForm)

namespace {

// "*.mp3;flac;.OGG" into "*.MP3", "*.FLAC", "*.OGG".
void AddTypes(const UnicodeString& list, std::set<UnicodeString>& types) {
    std::size_t from = 0;
    // The "<=" is safe for the end of the list: when no ';' is left, to is the list's size and
    // from becomes size + 1, which ends the loop. An empty list gives one empty part, which is
    // dropped.
    while (from <= list.size()) {
        std::size_t to = list.find(u';', from);
        if (to == UnicodeString::npos) to = list.size();
        UnicodeString ext = list.substr(from, to - from);
        while (!ext.empty() && (ext.front() == u'*' || ext.front() == u'.' || ext.front() == u' '))
            ext.erase(0, 1);
        while (!ext.empty() && ext.back() == u' ')
            ext.pop_back();
        if (!ext.empty()) types.insert(rtl::UpperCase(u"*." + ext));
        from = to + 1;
    }
}

// A negative value counts as 0, so the filters never get a limit below zero.
Int64 SpinValue(TVUXSpinEdit* spin) {
    return std::max<Int64>(0, spin->Value().AsInt64());
}

} // namespace

TZOLVLibAddForm::TZOLVLibAddForm(TComponent* owner) : TVUXLocalizableForm(owner) {
    SetName(u"ZOLVLibAddForm");
    SetCaption(u"Scan Folders");
    SetBorderIcons({biSystemMenu});
    SetPosition(poScreenCenter);
    Font()->SetName(u"Tahoma");
    Font()->SetSize(8);
    SetClientSize(624, 470);
    Constraints()->SetMinWidth(640);
    Constraints()->SetMinHeight(480);

    bScan = vuxNewControl<TVUXButton>(this, this, u"bScan", Bounds(624 - 8 - 121, 470 - 8 - 25, 121, 25));
    bScan->SetCaption(u"Scan");
    bScan->SetDefault(true);
    bScan->SetModalResult(mrOk);
    bScan->SetAnchors({akRight, akBottom});

    tvDirs = vuxNewControl<TVUXShellTreeView>(this, this, u"tvDirs", Bounds(8, 8, 624 - 300 - 24, 470 - 49));
    tvDirs->SetAnchors({akLeft, akTop, akRight, akBottom});
    tvDirs->OptionsBehavior()->SetShowCheckBoxes(true);
    tvDirs->OptionsBehavior()->SetAutoCheckChildItems(true);

    panel_ = vuxNewControl<TVUXPanel>(this, this, u"pnlRight", Bounds(624 - 300 - 8, 8, 300, 470 - 49));
    panel_->SetAnchors({akTop, akRight, akBottom});
    // The right panel is 470 - 49 = 421 high. The list takes 421 - 78 = 343 of it and the group
    // box starts at 351 with a height of 70, which leaves a gap of 8 and ends flush with the
    // panel.
    lvTypes = vuxNewControl<TVUXListView>(this, panel_, u"lvTypes", Bounds(0, 0, 300, 470 - 49 - 78));
    lvTypes->SetAnchors({akLeft, akTop, akRight, akBottom});
    lvTypes->OptionsView()->SetCheckBoxes(true);
    lvTypes->AddColumn(u"Type", 250);
    lvTypes->OnCheck = TVUXListViewSelectItemEvent(this, &TZOLVLibAddForm::TypesCheck);
    for (const UnicodeString& type : FileTypes())
        lvTypes->Add({type});

    gbFiltBy = vuxNewControl<TVUXGroupBox>(this, panel_, u"gbFiltBy", Bounds(0, 470 - 49 - 70, 300, 70));
    gbFiltBy->SetAnchors({akLeft, akRight, akBottom});
    gbFiltBy->SetCaption(u"Filter by");
    // Makes one filter line and hands its two controls back through the reference parameters. The
    // spin edit starts disabled; UpdateState enables it when its check box is ticked.
    const auto row = [this](const char16_t* box, const char16_t* caption, const char16_t* spin, Integer top,
                            const char16_t* format, Integer max, TVUXCheckBox*& cb, TVUXSpinEdit*& se) {
        cb = vuxNewControl<TVUXCheckBox>(this, gbFiltBy, box, Bounds(10, top, 160, 21));
        cb->SetCaption(caption);
        cb->OnClick = TNotifyEvent(this, &TZOLVLibAddForm::FilterClick);
        se = vuxNewControl<TVUXSpinEdit>(this, gbFiltBy, spin, Bounds(180, top, 110, 21));
        se->OptionsValue()->SetMinValue(0);
        se->OptionsValue()->SetMaxValue(max);
        se->OptionsValue()->SetDisplayFormat(format);
        se->SetEnabled(false);
    };
    row(u"cbMinFS", u"Minimum file size", u"seMinFS", 18, u"%s KB", 10000, cbMinFS, seMinFS);
    row(u"cbMinFD", u"Minimum duration", u"seMinFD", 42, u"%s sec", 60, cbMinFD, seMinFD);
    UpdateState();
}

TZOLVLibAddForm::~TZOLVLibAddForm() = default;

std::vector<UnicodeString> TZOLVLibAddForm::FileTypes() {
    // The set merges both sources: a type that the formats and the tags library both know appears
    // once, and the result comes out sorted.
    std::set<UnicodeString> types;
    if (TZOLVFileManager* manager = TZOLVFileManager::Instance(); manager && manager->KnownFormats())
        AddTypes(manager->KnownFormats()->GetExts({ffcAudio}), types);
    if (TQEKTagsManager* tags = TagsManager()) AddTypes(tags->GetSupportExts(), types);
    return {types.begin(), types.end()};
}

bool TZOLVLibAddForm::Execute(TZOLVPathScanSettings* settings) {
    // The form has no owner, so the unique_ptr alone frees it, also when the dialog is cancelled.
    std::unique_ptr<TZOLVLibAddForm> form(rtl::New<TZOLVLibAddForm>(static_cast<TComponent*>(nullptr)));
    form->Load(settings);
    const bool ok = form->ShowModal() == mrOk;
    if (ok) form->Store(settings);
    return ok;
}

void TZOLVLibAddForm::Load(const TZOLVPathScanSettings* settings) {
    if (!settings) return;
    // Without a visible window the paths cannot be ticked in the tree yet, so a copy waits in
    // pending_ for DoShow. A load into a visible dialog drops an older copy, which would otherwise
    // count as newer in Store.
    if (tvDirs->HandleAllocated() && Showing()) {
        pending_.reset();
        settings->Paths->LoadToTree(tvDirs);
    } else {
        pending_ = std::make_unique<TZOLVPathScanSettings>();
        pending_->Assign(settings);
    }
    const UnicodeString exts = rtl::UpperCase(settings->ExtList);
    for (Integer i = 0; i < lvTypes->GetCount(); ++i) {
        TVUXListViewItem* item = lvTypes->Items()->GetItem(i);
        // The closing ';' is part of the search text, so "*.MP;" is not found in "*.MP3;". The
        // last type in ExtList therefore needs its ';' as well, which is how Store writes it.
        const UnicodeString entry = rtl::UpperCase(item->GetString(0)) + u";";
        // An entry stands at the list's start or after a ';'.
        bool found = false;
        for (std::size_t at = exts.find(entry); at != UnicodeString::npos && !found;
             at = exts.find(entry, at + 1))
            found = at == 0 || exts[at - 1] == u';';
        // An empty list means no restriction, so it ticks each type.
        item->SetChecked(settings->ExtList.empty() || found);
    }
    cbMinFS->SetChecked(settings->SizeFilter);
    // The limits repeat the spin edits' own ranges, 0 to 10000 KB and 0 to 60 seconds; a stored 90
    // seconds shows as 60.
    seMinFS->SetValue(Variant(Integer(std::clamp<Int64>(settings->SizeFilterValue, 0, 10000))));
    cbMinFD->SetChecked(settings->DurationFilter);
    seMinFD->SetValue(Variant(Integer(std::clamp<Int64>(settings->DurationFilterValue, 0, 60))));
    UpdateState();
}

void TZOLVLibAddForm::DoShow() {
    TVUXLocalizableForm::DoShow();
    if (!pending_) return;
    // The window handle must exist before the paths go into the tree. Resetting pending_
    // afterwards tells Store that the tree now holds the folders.
    tvDirs->HandleNeeded();
    pending_->Paths->LoadToTree(tvDirs);
    pending_.reset();
}

void TZOLVLibAddForm::Store(TZOLVPathScanSettings* settings) {
    if (!settings) return;
    // Shown never: the folders stay as they were loaded.
    if (pending_) {
        settings->Paths->Assign(pending_->Paths.get());
    }
    settings->SetSizeFilter(cbMinFS->GetChecked(), SpinValue(seMinFS));
    settings->SetDurationFilter(cbMinFD->GetChecked(), SpinValue(seMinFD));
    settings->ExtList.clear();
    for (Integer i = 0; i < lvTypes->GetCount(); ++i)
        if (TVUXListViewItem* item = lvTypes->Items()->GetItem(i); item->Checked())
            settings->ExtList += item->GetString(0) + u";";
    settings->RecursiveScan = true;
    // The tree was not filled in this case, so reading it would replace the folders just copied
    // from pending_.
    if (pending_) return;
    settings->Paths->Clear();
    settings->Paths->LoadFromTree(tvDirs);
}

void TZOLVLibAddForm::UpdateState() {
    seMinFS->SetEnabled(cbMinFS->GetChecked());
    seMinFD->SetEnabled(cbMinFD->GetChecked());
    // Scan needs at least one ticked type. With none ticked Store would write an empty ExtList,
    // which Load reads back as all types ticked.
    bool any = false;
    for (Integer i = 0; i < lvTypes->GetCount() && !any; ++i)
        any = lvTypes->Items()->GetItem(i)->Checked();
    bScan->SetEnabled(any);
}

void TZOLVLibAddForm::FilterClick(TObject*) {
    UpdateState();
}

void TZOLVLibAddForm::TypesCheck(TObject*, TVUXListViewItem*) {
    UpdateState();
}
