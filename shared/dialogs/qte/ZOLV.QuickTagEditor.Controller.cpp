// The quick tag editor's controller.

#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Controller.h"

#include "platform/vcl/Forms.h"
#include "platform/vcl/MessageBox.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.DropTarget.h"
#include "runtime/controls/VUX.ProgressBars.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileInfo.Formatter.h"
#include "shared/core/ZOLV.FileManager.VirtualFiles.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.AutoTagDialog.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Menus.h"

#include <algorithm>

// Loads one file of the list at a time into the tag engine and lets the owner build pages over the
// engine's masks. Edits travel from a page into its mask by DataSave and back by DataLoad, so
// steps that read or change a mask save the active page first. Saving gathers the engine's failure
// events through failures_, which is set only while SaveChanges runs. The pages must go before the
// engine replaces its masks, and activePageIndex_ goes to -1 before they are cleared.
ZOLV_CLASS_IMPL(TZOLVQuickTagEditorController)

namespace {

// The language message (or the built-in text without a language file) with its "%s" filled.
UnicodeString Message(Integer number, const char16_t* fallback, const UnicodeString& argument) {
    UnicodeString text = LangGetMsg(number);
    if (text.empty()) text = fallback;
    // Only the first "%s" is filled, and the text is not searched again, so a file name that
    // itself contains "%s" stays intact. A text without "%s" comes back unchanged.
    if (const auto at = text.find(u"%s"); at != UnicodeString::npos) text.replace(at, 2, argument);
    return text;
}

} // namespace

TZOLVQuickTagEditorController::TZOLVQuickTagEditorController(IZOLVQuickTagEditorControllerEvents* events)
    : autoTag_(std::make_unique<TQEKAutoTag>()), editor_(std::make_unique<TQEKEditor>()), events_(events),
      files_(std::make_unique<TVUXStringList>()) {
    // The engine reports back through these events, some of them in the middle of a SaveTags or
    // Rename call, so the handlers run nested inside SaveChanges and Rename.
    editor_->OnFileRenamed = TQEKFileRenameEvent(this, &TZOLVQuickTagEditorController::EditorFileRenamed);
    editor_->OnFileSavingFails =
        TQEKSavingFailsEvent(this, &TZOLVQuickTagEditorController::EditorSavingFails);
    editor_->OnFileSavingDone = TNotifyEvent(this, &TZOLVQuickTagEditorController::EditorFileSavingDone);
    editor_->OnSavingBegin = TNotifyEvent(this, &TZOLVQuickTagEditorController::EditorSavingBegin);
    editor_->OnSavingEnd = TNotifyEvent(this, &TZOLVQuickTagEditorController::EditorSavingEnd);
    editor_->OnFileSavingBegin = TNotifyEvent(this, &TZOLVQuickTagEditorController::EditorFileSavingBegin);
    editor_->OnSavingProgress =
        TQEKSavingProgressEvent(this, &TZOLVQuickTagEditorController::EditorSavingProgress);
    // The menus get no owner component; the unique_ptr members alone free them.
    albumArtMenu_.reset(
        rtl::New<TZOLVQuickTagEditorAlbumArtDisplayMenu>(static_cast<TComponent*>(nullptr), this));
    changeCaseMenu_.reset(
        rtl::New<TZOLVQuickTagEditorChangeCaseMenu>(static_cast<TComponent*>(nullptr), this));
    editFieldMenu_.reset(
        rtl::New<TZOLVQuickTagEditorEditFieldContextMenu>(static_cast<TComponent*>(nullptr)));
    // The three dialogs are plain function members with defaults, so an owner can replace them.
    // The callers test AutoTagDialog, InputName and ShowError before use, so an empty one is
    // allowed.
    AutoTagDialog = [](HWND owner, TQEKAutoTag* autoTag) { return AutoTagDialogExecute(owner, autoTag); };
    InputName = [this](const UnicodeString& caption, const UnicodeString& prompt, UnicodeString& name,
                       Integer selStart, Integer selLength) {
        return WideInputQuery(caption, prompt, name, WideMakeSelection(selStart, selLength), GetOwnerForm());
    };
    ShowError = [this](const UnicodeString& text) {
        TCustomForm* form = GetOwnerForm();
        const UnicodeString caption = form ? form->Caption() : UnicodeString();
        MessageBoxW(form ? form->Handle() : nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
    };
}

// Members are destroyed in reverse order of declaration, so editFieldMenu_ would go before pages_,
// although the edit pages' fields were given its pointer. Clearing here makes the pages go first.
TZOLVQuickTagEditorController::~TZOLVQuickTagEditorController() {
    // The pages point into the engine's masks.
    pages_.Clear();
}

// Leaving early on an empty list also keeps the clamp valid, as its upper bound would be -1.
// Values typed into the old page are dropped, not saved: the index is already -1 when
// SetActivePageIndex runs, so it finds no old page to save.
void TZOLVQuickTagEditorController::FileLoad(Integer index) {
    if (files_->Count() == 0) return;
    index = std::clamp<Integer>(index, 0, files_->Count() - 1);
    const Integer active = activePageIndex_;
    activePageIndex_ = -1;
    pages_.Clear();
    fileIndex_ = index;
    editor_->CaseMode = tecmNone;
    editor_->LoadFromFile(files_->GetString(index), files_->GetObject(index));
    // Reset first, so that a failed read does not leave the previous file's statistics behind.
    statistics_ = TZOLVFileStatistics();
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    statisticsValid_ = manager && manager->FileGetStatistics(files_->GetString(index), statistics_);
    if (events_) events_->CreatePages();
    // Returns to the page that was active before the load, or to the first one on the very first
    // load. If page 2 was active and the owner now registers only two pages, the clamp gives page
    // 1.
    SetActivePageIndex(std::max<Integer>(active, 0));
    if (events_) events_->FileIndexChanged();
    // SetActivePageIndex has loaded this page already; it is loaded once more after the owner has
    // handled FileIndexChanged.
    if (TZOLVQuickTagEditorCustomPage* page = GetActivePage()) page->DataLoad();
}

void TZOLVQuickTagEditorController::SetFileIndex(Integer index) {
    if (files_->Count() == 0) return;
    index = std::clamp<Integer>(index, 0, files_->Count() - 1);
    // The current index does nothing here, which keeps unsaved edits; FileReload is the way to
    // load the same file again. With five files, index 9 becomes 4 and loads only if another file
    // was current.
    if (index != fileIndex_) FileLoad(index);
}

UnicodeString TZOLVQuickTagEditorController::GetFileName() const {
    return fileIndex_ >= 0 && fileIndex_ < files_->Count() ? files_->GetString(fileIndex_) : UnicodeString();
}

TObject* TZOLVQuickTagEditorController::GetFileObject() const {
    return fileIndex_ >= 0 && fileIndex_ < files_->Count() ? files_->GetObject(fileIndex_) : nullptr;
}

void TZOLVQuickTagEditorController::SetMultipleMode(bool value) {
    if (value == GetMultipleMode()) return;
    const Integer index = fileIndex_;
    // With no current file, GetFileName is empty while the engine switches. FileLoad then sets the
    // index again, and a former -1 becomes 0 if there are files. With an empty list it returns at
    // once and the index stays -1.
    fileIndex_ = -1;
    // The engine rebuilds its masks: no page may point into the old ones.
    activePageIndex_ = -1;
    pages_.Clear();
    editor_->SetMultipleMode(value);
    FileLoad(index);
}

void TZOLVQuickTagEditorController::ClearPages() {
    activePageIndex_ = -1;
    pages_.Clear();
}

void TZOLVQuickTagEditorController::RegisterPage(std::unique_ptr<TZOLVQuickTagEditorCustomPage> page) {
    // The plain pointer is taken before the move, because page is empty afterwards.
    TZOLVQuickTagEditorCustomPage* p = page.get();
    pages_.Add(std::move(page));
    // Only edit pages have fields to set up. This comes before the two updates below, so they run
    // on initialized fields.
    if (auto* edit = dynamic_cast<TZOLVQuickTagEditorEditPage*>(p))
        edit->Fields().Initialize(GetMultipleMode(), editFieldMenu_.get(),
                                  TNotifyEvent(this, &TZOLVQuickTagEditorController::HandlerEditChange));
    p->UpdateLocalizations();
    p->UpdateState();
}

void TZOLVQuickTagEditorController::SetActivePageIndex(Integer index) {
    // While pages exist, -1 becomes 0, so this method cannot deselect; only clearing the pages
    // does. With three pages, index 7 becomes 2.
    index = pages_.Count() == 0 ? -1 : std::clamp<Integer>(index, 0, pages_.Count() - 1);
    if (index == activePageIndex_) return;
    // The old page is saved while activePageIndex_ still points to it, since GetActivePage goes by
    // that index.
    if (TZOLVQuickTagEditorCustomPage* old = GetActivePage()) old->DataSave();
    activePageIndex_ = index;
    if (TZOLVQuickTagEditorCustomPage* page = GetActivePage()) page->DataLoad();
}

TZOLVQuickTagEditorCustomPage* TZOLVQuickTagEditorController::GetActivePage() const {
    return activePageIndex_ >= 0 && activePageIndex_ < pages_.Count() ? pages_.Get(activePageIndex_)
                                                                      : nullptr;
}

TQEKQuickSetMask* TZOLVQuickTagEditorController::GetActivePageMask() const {
    auto* page = dynamic_cast<TZOLVQuickTagEditorEditPage*>(GetActivePage());
    return page ? page->GetMask() : nullptr;
}

bool TZOLVQuickTagEditorController::GetCanEdit() const {
    return editor_->GetIsLoaded() && editor_->GetCanEdit();
}

UnicodeString TZOLVQuickTagEditorController::GetReadOnlyReason() const {
    if (GetCanEdit() || fileIndex_ < 0) return {};
    const UnicodeString name = GetFileName();
    if (!editor_->GetIsLoaded()) {
        TZOLVFileManager* manager = TZOLVFileManager::Instance();
        // For a track inside a container, the reason is looked up for the audio source the file
        // manager names, not for the track's own address.
        const UnicodeString source = manager ? manager->GetAudioSource(name) : name;
        return u"The file cannot be read: " + TNUQFileInfoUtils::GetUnreadableReason(source) + u".";
    }
    return u"Read only: tags in " + WideExtractFileFormat(name) + u" files cannot be saved.";
}

bool TZOLVQuickTagEditorController::GetCanAutoTag() const {
    return GetCanEdit() && (GetMultipleMode() || GetActivePageMask());
}

bool TZOLVQuickTagEditorController::GetCanJumpBack() const {
    return !GetMultipleMode() && fileIndex_ >= 1;
}

bool TZOLVQuickTagEditorController::GetCanJumpNext() const {
    // An empty list gives -1 < -1, which is false, so no special case is needed.
    return !GetMultipleMode() && fileIndex_ < files_->Count() - 1;
}

void TZOLVQuickTagEditorController::HandlerEditChange(TObject*) {
    TZOLVQuickTagEditorCustomPage* page = GetActivePage();
    // Filling the fields raises change events too. Without this test, the DataLoad at the end of
    // ChangeCase would reset the mode just chosen.
    if (page && page->GetLoading()) return;
    editor_->CaseMode = tecmNone;
}

void TZOLVQuickTagEditorController::ChangeCase(TQEKEditorCaseMode mode) {
    // The engine takes the mode even when the active page is no edit page. It stays until the next
    // user edit or file load sets it back to tecmNone.
    editor_->CaseMode = mode;
    auto* page = dynamic_cast<TZOLVQuickTagEditorEditPage*>(GetActivePage());
    if (!page) return;
    // What the user typed goes into the mask first, then the case is applied from a copy, so that
    // source and target are not the same mask. DataLoad finally shows the result.
    page->DataSave();
    TQEKQuickSetMask copy;
    copy.Assign(page->GetMask());
    copy.Apply(page->GetMask(), mode, tetmNone);
    page->DataLoad();
}

void TZOLVQuickTagEditorController::AssignActivePageDataTo(TQEKQuickSetMask* mask) {
    auto* page = dynamic_cast<TZOLVQuickTagEditorEditPage*>(GetActivePage());
    if (GetMultipleMode() || !page) return;
    page->DataSave();
    if (mask)
        mask->Assign(page->GetMask());
    else
        editor_->ApplyToAll(page->GetMask());
}

bool TZOLVQuickTagEditorController::ExecuteAutoTag(bool showDialog) {
    if (showDialog || autoTag_->Template.empty()) {
        TCustomForm* form = GetOwnerForm();
        if (!AutoTagDialog || !AutoTagDialog(form ? form->Handle() : nullptr, autoTag_.get())) return false;
    }
    // Tested again because the dialog can end with OK and still leave no template. In multiple
    // mode the template also stays in autoTag_, and SaveChanges hands it to the engine.
    if (autoTag_->Template.empty() || !autoTag_->Prepare(GetFileName())) return false;
    auto* page = dynamic_cast<TZOLVQuickTagEditorEditPage*>(GetActivePage());
    if (!page) return false;
    page->ApplyAutoTag(autoTag_.get(), !GetMultipleMode());
    return true;
}

UnicodeString TZOLVQuickTagEditorController::Rename(const UnicodeString& newFileName) {
    // A bare name has no folder part and skips the check.
    const UnicodeString folder = WideExtractFileDir(newFileName);
    if (!folder.empty() && !WideDirectoryExists(folder))
        return Message(29, u"The folder \"%s\" does not exist.", folder);
    if (editor_->Rename(newFileName)) return UnicodeString();
    // The engine's result carries no reason, so the message is picked afterwards: if the target
    // exists, the name was taken, otherwise the file is reported as in use.
    return WideFileExists(newFileName) ? UnicodeString(u"A file of that name already exists.")
                                       : UnicodeString(u"The file is in use by another program.");
}

bool TZOLVQuickTagEditorController::ExecuteRenameDialog() {
    const UnicodeString current = GetFileName();
    if (current.empty() || !InputName) return false;
    // The name part without folder and extension is selected; for a track inside a container
    // the container's name decides.
    const UnicodeString shown = TZOLVFileURI::GetContainerFileName(current);
    const UnicodeString path = WideExtractFilePath(shown);
    const UnicodeString stem = WideExtractFileNameWithoutExt(shown);
    UnicodeString name = current;
    UnicodeString caption = LangGetMsg(9), prompt = LangGetMsg(2);
    if (caption.empty()) caption = u"Rename";
    if (prompt.empty()) prompt = u"New file name:";
    // The selection starts after the folder and covers the stem. For C:\Music\Song.mp3 that is
    // start 9 and length 4, leaving folder and extension unselected.
    if (!InputName(caption, prompt, name, Integer(path.size()), Integer(stem.size()))) return false;
    // An unchanged name counts as nothing done, so the engine is not called and no error appears.
    if (name == current) return false;
    // URLs and addresses inside containers are names only: no folder to check.
    const bool virtualName = IsUrlFileName(name) || TZOLVFileURI::IsVirtual(name);
    UnicodeString failure;
    if (virtualName) {
        if (!editor_->Rename(name)) failure = u"The file could not be renamed.";
    } else
        failure = Rename(name);
    if (failure.empty()) return true;
    if (ShowError) ShowError(failure);
    return false;
}

bool TZOLVQuickTagEditorController::ChangeMark(Integer rating) {
    // Values outside the range are pulled in, so 7 is stored as 5 and -1 as 0. The file manager is
    // asked before statistics_ changes, so a refusal leaves the shown mark as it was.
    rating = std::clamp<Integer>(rating, 0, 5);
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    if (!manager || GetFileName().empty() || !manager->FileSetMark(GetFileName(), TZOLVFileMark(rating)))
        return false;
    statistics_.Mark = rating;
    return true;
}

void TZOLVQuickTagEditorController::CopyFileInfoToClipboard() {
    if (editor_->GetIsLoaded())
        WideCopyStringToClipBoard(FormatFileInfoForCopyToClipboard(editor_->GetMixedInfo()));
}

void TZOLVQuickTagEditorController::CopyFileToClipboard() {
    const UnicodeString name = GetFileName();
    if (!name.empty() && !IsUrlFileName(name)) WideCopyFileToClipBoard(name);
}

void TZOLVQuickTagEditorController::EditorSavingBegin(TObject*) {
    if (ProgressBox) ProgressBox->StartProgress(false, TVUXProgressBoxOptions{pboAllowCancel});
}

void TZOLVQuickTagEditorController::EditorSavingEnd(TObject*) {
    if (ProgressBox) ProgressBox->StopProgress();
}

void TZOLVQuickTagEditorController::EditorFileSavingBegin(TObject*) {
    if (ProgressBox) ProgressBox->SetText(0, WideExtractFileName(editor_->GetFileName()));
}

void TZOLVQuickTagEditorController::EditorSavingProgress(TObject*, float progress, bool& canContinue) {
    // The percentage is clamped and rounded to the nearest whole number: 49.6 becomes 50, 49.4
    // becomes 49. The box's answer decides whether the engine goes on; without a box canContinue
    // keeps the value it came with.
    if (ProgressBox) canContinue = ProgressBox->Progress(Integer(std::clamp(progress, 0.0f, 100.0f) + 0.5f));
}

UnicodeString TZOLVQuickTagEditorController::SaveChanges() {
    std::vector<UnicodeString> failures;
    failures_ = &failures;
    // failures_ points to a local vector. The guard clears it on every way out, including an
    // exception, so a later EditorSavingFails does not write into a vector that is gone.
    struct TReset {
        std::vector<UnicodeString>*& p;
        ~TReset() { p = nullptr; }
    } reset{failures_};
    // The active page may hold values its mask does not have yet, so it is saved before the pages
    // prepare for writing.
    if (TZOLVQuickTagEditorCustomPage* page = GetActivePage()) page->DataSave();
    pages_.PrepareToSaveToFile();
    if (GetMultipleMode()) {
        editor_->SetAllowChangeTags(ApplyToTagNames);
        editor_->LimitChangedTags = ApplyToTags;
        editor_->DeleteTagNames = RemoveTagNames;
        editor_->DeleteNamedTags = RemoveTags;
        editor_->SaveTagsToFiles(files_.get(), autoTag_->Template.empty() ? nullptr : autoTag_.get());
        // The engine loaded every file in turn, so its masks (and the pages over them) are gone.
        ClearPages();
        FileReload();
    } else {
        // Both switches may still be on from an earlier save in multiple mode, and a single file
        // must not be limited or stripped by them.
        editor_->LimitChangedTags = false;
        editor_->DeleteNamedTags = false;
        // A writer's refusal says why; the dialog shows it and stays open.
        try {
            // SaveTags may already have reported the failure through the event. A message is added
            // only when the list is empty, so one failure is not shown twice.
            if (!editor_->SaveTags() && failures.empty()) EditorSavingFails(editor_.get(), GetFileName());
        } catch (const Exception& e) {
            // The engine reported it as a failure already; the message is the writer's.
            if (failures.empty()) failures.push_back(e.Message());
        }
    }
    UnicodeString result;
    for (const UnicodeString& f : failures)
        result += (result.empty() ? u"" : u"\r\n\r\n") + f;
    return result;
}

void TZOLVQuickTagEditorController::EditorFileRenamed(TObject*, const UnicodeString& oldName,
                                                      const UnicodeString& newName) {
    TObject* object = nullptr;
    // The loop does not stop at the first match: a file listed twice is renamed in both entries,
    // and the event carries the object of the last one. Without a match the event still goes out,
    // with a null object.
    for (Integer i = 0; i < files_->Count(); ++i)
        if (files_->GetString(i) == oldName) {
            files_->SetString(i, newName);
            object = files_->GetObject(i);
        }
    if (events_) events_->FileRenamed(oldName, newName, object);
}

void TZOLVQuickTagEditorController::EditorSavingFails(TObject*, const UnicodeString& fileName) {
    // Failures reported outside SaveChanges have no list to go to and are dropped.
    if (!failures_) return;
    const UnicodeString& reason = editor_->GetLastSaveError();
    failures_->push_back(reason.empty() ? Message(25, u"The file \"%s\" could not be saved.", fileName)
                                        : reason);
}

void TZOLVQuickTagEditorController::EditorFileSavingDone(TObject*) {
    // The cache rows of the file go: they may hold the picture just replaced.
    ComPtr<IZOLVAlbumArtManager> manager;
    // If the core has no album-art manager, the flush is skipped and the owner is still told. The
    // flush comes before FileInfoChanged, so an owner that asks for the picture in that event does
    // not get the old cached one.
    if (SUCCEEDED(Core()->QueryInterface(IZOLVAlbumArtManager::IID, manager.ReleaseAndGetAddressOf())) &&
        manager)
        manager->CacheFlush(editor_->GetMixedInfo());
    if (events_) events_->FileInfoChanged(editor_->GetMixedInfo(), editor_->GetUserData());
}
