/*
 * An options page for the interface language and the code page of 8-bit texts. LoadConfig fills
 * the boxes, a selection only marks the page as modified, and ApplyLanguage puts the choice into
 * effect. codePageChosen_ separates a code page picked by the user from one that came with a
 * language, and decides which of them wins. Changes made by the code itself run under a
 * modification lock, so that they do not count as the user's.
 */
#include "shared/core/ZOLVOptionFrameLang.h"

#include "platform/vcl/Forms.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.Core.Version.h"

#include <cstdint>

ZOLV_CLASS_IMPL(TZOLVOptionsFrameLang)

namespace {

// The code page a combo item stands for.
TObject* CodePageObject(Cardinal id) {
    // The number itself is stored as the pointer: 1251 becomes the address 1251. There is no
    // object behind it, so it must never be dereferenced or deleted.
    return reinterpret_cast<TObject*>(static_cast<std::uintptr_t>(id));
}
Cardinal CodePageOf(TObject* object) {
    return static_cast<Cardinal>(reinterpret_cast<std::uintptr_t>(object));
}

// Undoes the modification lock when the scope ends, also by an exception.
class TZOLVLangPageLock {
public:
    // LoadConfig and ApplyLanguage can hold one lock while UpdateCodePage takes another, so the
    // calls come in nested pairs.
    explicit TZOLVLangPageLock(TZOLVOptionsDialogCustomFrameWindow* page) : page_(page) {
        page_->LockModified(true);
    }
    ~TZOLVLangPageLock() { page_->LockModified(false); }
    TZOLVLangPageLock(const TZOLVLangPageLock&) = delete;
    TZOLVLangPageLock& operator=(const TZOLVLangPageLock&) = delete;

private:
    // Not owned; the page must outlive the lock.
    TZOLVOptionsDialogCustomFrameWindow* page_;
};

} // namespace

TZOLVOptionsFrameLang::TZOLVOptionsFrameLang(TComponent* owner) : TZOLVOptionsDialogCustomFrameWindow(owner) {
    SetName(u"OptionsFrameLang");
    SetCaption(u"Language");
    SetClientWidth(474);
    SetClientHeight(427);
    C1 = rtl::New<TVUXCategory>(static_cast<TComponent*>(this));
    C1->SetName(u"C1");
    C1->SetCaption(u"Interface language");
    C1->SetParent(this);
    C1->SetAlign(alClient);

    cbCodePage = rtl::New<TVUXComboBox>(static_cast<TComponent*>(this));
    cbCodePage->SetName(u"cbCodePage");
    cbCodePage->SetParent(C1);
    cbCodePage->SetBounds(0, 400, 474, 21);
    cbCodePage->SetAlign(alBottom);
    cbCodePage->SetMode(cbmList);
    cbCodePage->OnSelect = TNotifyEvent(this, &TZOLVOptionsFrameLang::CodePageSelect);

    L1 = rtl::New<TVUXLabel>(static_cast<TComponent*>(this));
    L1->SetName(u"L1");
    L1->SetParent(C1);
    L1->Style()->SetWordWrap(true);
    L1->SetCaption(u"Code page of texts in 8-bit encodings (tags, playlists, cue sheets):");
    L1->SetBounds(0, 370, 474, 28);
    L1->SetAlign(alBottom);

    LangBox = rtl::New<TZOLVLangBox>(static_cast<TComponent*>(this));
    LangBox->SetName(u"LangBox");
    LangBox->SetParent(C1);
    LangBox->SetAlign(alClient);
    LangBox->SetDoubleBuffered(true);
    LangBox->OptionsContent()->SetItemHeight(37);
    LangBox->OnDblClick = TNotifyEvent(this, &TZOLVOptionsFrameLang::ApplyLanguage);
    LangBox->OnGetItemGroupName =
        TVUXListViewGetItemGroupNameEvent(this, &TZOLVOptionsFrameLang::LangBoxGetItemGroupName);
    LangBox->OnSelectItem = TVUXListViewSelectItemEvent(this, &TZOLVOptionsFrameLang::LangBoxSelectItem);
}

void TZOLVOptionsFrameLang::PopulateCodePages() {
    TVUXComboBoxStrings* items = cbCodePage->Items();
    items->BeginUpdate();
    // Ends the update on every way out, so an exception while adding items cannot leave the box
    // stuck in its update state.
    struct End {
        TVUXComboBoxStrings* items;
        ~End() { items->EndUpdate(); }
    } end{items};
    items->Clear();
    // Must stay the first item: UpdateCodePage falls back to index 0 and expects the default,
    // stored as 0, there.
    cbCodePage->AddItem(LangGet(GetLangSection(), u"Default", u"Default"), CodePageObject(0));
    TVUXCodePages* pages = CodePages();
    for (Integer i = 0; i < pages->GetCount(); ++i)
        cbCodePage->AddItem(pages->GetName(i), CodePageObject(pages->GetID(i)));
}

void TZOLVOptionsFrameLang::LoadConfig() {
    TZOLVLangPageLock lock(this);
    // A page just loaded holds no choice of the user yet.
    codePageChosen_ = false;
    PopulateCodePages();
    UpdateCodePage();
    // The languages are listed only while the box is empty, whereas the code pages are rebuilt on
    // every load.
    if (LangBox->GetCount() == 0) {
        TVUXStringList files;
        LangGetFiles(&files);
        LangBox->Populate(&files, ZOLVVersionID);
    }
}

void TZOLVOptionsFrameLang::UpdateCodePage() {
    TZOLVLangPageLock lock(this);
    const Integer index = cbCodePage->IndexOfObject(CodePageObject(DefaultCodePage.load()));
    // A code page that is not in the list gives a negative index and shows as the default entry.
    cbCodePage->SetItemIndex(index < 0 ? 0 : index);
}

void TZOLVOptionsFrameLang::LangChange() {
    TZOLVOptionsDialogCustomFrameWindow::LangChange();
    // The groups' names are read again in the new language.
    LangBox->Regroup();
    // The language can change before LoadConfig has filled the box; there is nothing to select
    // then.
    if (cbCodePage->Count() > 0) UpdateCodePage();
}

void TZOLVOptionsFrameLang::ApplyLanguage(TObject*) {
    TZOLVLangPageLock lock(this);
    // Read before the language is loaded, because LangChange may move the selection to the new
    // language's code page.
    const Cardinal chosen = cbCodePage->HasSelection() ? CodePageOf(cbCodePage->SelectedObject()) : 0;
    if (LangBox->CanApply(LangFile()->FileName())) {
        // The new language brings its own code page, which the box then shows; a code page the
        // user picked meanwhile is kept rather than lost to it.
        LangFile()->LoadFromFile(LangBox->GetSelected()->ShortFileName);
        // If the user picked 1251 and the language brings 1252, the box has moved to 1252 by now;
        // this puts 1251 back in both the setting and the box.
        if (codePageChosen_) {
            DefaultCodePage = chosen;
            UpdateCodePage();
        }
    }
    codePageChosen_ = false;
    // Reads the box again instead of using chosen, since the box may now show the language's own
    // code page. This is also where a change of the code page alone takes effect.
    DefaultCodePage = cbCodePage->HasSelection() ? CodePageOf(cbCodePage->SelectedObject()) : 0;
    // The windows repaint in the new language before this returns.
    Application->ProcessMessages();
}

void TZOLVOptionsFrameLang::CodePageSelect(TObject*) {
    // Tells ApplyLanguage to keep this pick over the code page of a newly loaded language.
    codePageChosen_ = true;
    Modified();
}

void TZOLVOptionsFrameLang::LangBoxSelectItem(TObject*, TVUXListViewItem*) {
    // Going back to the language in use is no change.
    if (LangBox->CanApply(LangFile()->FileName())) Modified();
}

// The outdated test comes first, so an item that is both outdated and unofficial goes to the
// outdated group. The cast requires that the box hold only TZOLVLangBoxItem items. Names are
// looked up on each call, which is why Regroup is enough after a language change.
bool TZOLVOptionsFrameLang::LangBoxGetItemGroupName(TObject*, TVUXListViewItem* item, UnicodeString& name) {
    auto* lang = static_cast<TZOLVLangBoxItem*>(item);
    if (lang->Outdated())
        name = LangGet(GetLangSection(), u"L4", u"Outdated translations");
    else if (lang->Unofficial())
        name = LangGet(GetLangSection(), u"L3", u"Unofficial translations");
    else
        name = LangGet(GetLangSection(), u"L2", u"Official translations");
    return true;
}

// Registers the page's class, not an instance, so no page is built here.
void ZOLVRegisterOptionsFrameLang(TZOLVCustomOptionsDialogFrames* frames, bool isChild) {
    frames->AddFrame(OptionsFrameClass<TZOLVOptionsFrameLang>(), isChild);
}
