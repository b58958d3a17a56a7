/*
 * Renames, moves or copies a batch of files to names generated from their tags, and offers the
 * dialog that sets this up. The dialog previews a name per file, and its ticks decide which files
 * stay in the caller's list; Execute then hands back a generator made from the controls.
 * RenameFiles is a separate step that generates the names again and carries them out through one
 * RenameTransfer, which remembers "to all" answers and a cancel for the whole batch. Changes in
 * the dialog reach the preview through a timer, and settings and histories live in the ini file.
 */
#include "shared/core/QEK.Editor.Tools.RenameDialog.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/MessageBox.h"
#include "platform/win/FileOps.h"
#include "runtime/audioinfo/NUQ.FileChangeNotifier.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/controls/VUX.ShellBrowseDialog.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.Shell.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/core/VUX.Editors.DropDown.h"

#include <filesystem>
#include <sys/stat.h>

ZOLV_CLASS_IMPL(TZOLVATERenameForm)

namespace {

const UnicodeString kRenameSection = u"ATEForm";
// Offered when no saved templates are found; the first one is also the starting text.
const char16_t* const kDefaultTemplates[] = {u"%R - %T", u"%tn. %T", u"%tn. %R - %T"};
constexpr Integer kHistoryLimit = 10;

bool RenameBrowseFolder(UnicodeString& folder, HWND owner) {
    return acShellSelectPath(folder, owner);
}

// One chooser shared by all the forms, held in a function static so that it is ready at first use.
// SetFolderChooser swaps it.
TZOLVATERenameForm::TFolderChooser& RenameFolderChooser() {
    static TZOLVATERenameForm::TFolderChooser chooser = RenameBrowseFolder;
    return chooser;
}

// The system's last error (access denied when there is none), then the name in brackets.
UnicodeString RenameFailure(const UnicodeString& target) {
    // Has to be read before anything else that may set the last error, so callers use this
    // directly after the call that failed.
    const DWORD code = GetLastError();
    return SystemErrorMessage(code ? code : ERROR_ACCESS_DENIED) + u" (" + target + u")";
}

// Two names of one file (device and inode): a case change on a volume that ignores case, or a
// hard link. Names that differ only in case are two files on a case-sensitive file system.
bool SameFile(const UnicodeString& a, const UnicodeString& b) {
    // With "song.mp3" and "Song.mp3" on a volume that ignores case, both stat calls reach one
    // inode and the answer is true. If either name does not exist the answer is false, which is
    // the usual case of a free target.
    struct stat sa, sb;
    return a != b && ::stat(rtl::Utf16ToUtf8(a).c_str(), &sa) == 0 &&
           ::stat(rtl::Utf16ToUtf8(b).c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Whether the folder lists an entry of exactly this name (a volume that ignores case finds
// "a" for "A" by stat, but lists only the name it keeps).
bool ListedExactly(const UnicodeString& fileName) {
    const std::filesystem::path path(rtl::Utf16ToUtf8(fileName));
    // With the error code a folder that cannot be opened gives an empty listing instead of an
    // exception, and the answer is then false.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ec))
        if (entry.path().filename() == path.filename()) return true;
    return false;
}

// One file's rename, move or copy; false with a message when it did not happen.
class RenameTransfer {
public:
    // Keeps references to the options and the question, so both must outlive the object;
    // RenameFiles holds it for the length of one call.
    RenameTransfer(const TQEKRenameOptions& options, TVUXStringList* messages,
                   const TQEKRenameReplaceQuestion& question)
        : options_(options), messages_(messages), question_(question) {}

    bool Cancelled() const { return cancelled_; }

    // Moves or copies source to target, asking first when the target exists.
    bool Run(const UnicodeString& source, UnicodeString& target) {
        bool replace = false;
        // Found out before the existence check, since a mere case change would otherwise ask
        // whether to replace the file by itself.
        const bool sameFile = SameFile(source, target);
        if (!sameFile && (WideFileExists(target) || WideDirectoryExists(target))) {
            switch (Ask(target, source)) {
            case mrOk:
                // This answer keeps both files. The target is changed in place, so the caller goes
                // on with the name that was really used.
                target = WideGetFreeFileName(target);
                break;
            case mrYes:
            case mrYesToAll:
                replace = true;
                break;
            case mrCancel:
                // Cancel also reports the current file through the shared branch below; the flag
                // then ends the loop in RenameFiles.
                cancelled_ = true;
                [[fallthrough]];
            // Covers "no", "no to all" and whatever else the question may return, so an unexpected
            // answer does not replace a file.
            default:
                Report(u"The file exists and was left alone (" + target + u")");
                return false;
            }
        }
        // Onto another name of the same file a rename is allowed: it replaces nothing.
        if (!options_.WorkWithCopies || sameFile) return Move(source, target, replace || sameFile, sameFile);
        if (WideCopyFile(source, target, !replace)) return true;
        Report(RenameFailure(target));
        return false;
    }

    void Report(const UnicodeString& text) {
        if (messages_) messages_->Add(text);
    }

private:
    TModalResult Ask(const UnicodeString& target, const UnicodeString& source) {
        // The two "to all" answers hold for the rest of the batch, while the others apply to one
        // file and the next conflict asks again.
        if (lastAnswer_ == mrYesToAll || lastAnswer_ == mrNoToAll) return lastAnswer_;
        // Without someone to ask, an existing file is never replaced.
        lastAnswer_ = question_ ? question_(target, source) : mrNo;
        return lastAnswer_;
    }

    // Works in a fixed order: lock the source, move, note the failure text, announce the new name,
    // unlock. The lock is released under the name the file has by then, which is the source when
    // the move failed.
    bool Move(const UnicodeString& source, const UnicodeString& target, bool replace, bool sameFile) {
        FileChangeNotifier()->Lock(source);
        // MOVEFILE_COPY_ALLOWED lets the move go to another volume, where the system copies the
        // file and deletes the source.
        const DWORD flags = MOVEFILE_COPY_ALLOWED | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
        // After "a.mp3" became "A.mp3" on a volume that ignores case, the folder lists just the
        // new name, so the delete below is skipped. Testing with stat instead would still find the
        // old name and delete the one file there is.
        bool moved = MoveFileExW(source.c_str(), target.c_str(), flags);
        // A rename onto another link of the same file changes nothing: the old name goes, the
        // file stays under the new one.
        if (moved && sameFile && ListedExactly(source) && ListedExactly(target))
            moved = WideDeleteFile(source);
        // Built before the notifier is called again, as its work could overwrite the last error.
        const UnicodeString failure = moved ? UnicodeString() : RenameFailure(target);
        if (moved) FileChangeNotifier()->Renamed(source, target);
        FileChangeNotifier()->Unlock(moved ? target : source);
        if (!moved) Report(failure);
        return moved;
    }

    // A reference, not a copy: changes to the options during a batch would take effect at the next
    // file.
    const TQEKRenameOptions& options_;
    TVUXStringList* messages_;
    const TQEKRenameReplaceQuestion& question_;
    // Starts as mrNone, so the first conflict of a batch is put to the question.
    TModalResult lastAnswer_ = mrNone;
    bool cancelled_ = false;
};

} // namespace

// --- Renaming ------------------------------------------------------------------------------

Integer TZOLVATEFileHelper::RenameFiles(TVUXStringList* files, const TQEKRenameOptions& options,
                                        TVUXStringList* editorFiles, TVUXStringList* messages,
                                        const TQEKToolsProgress& progress, TQEKFileNameGenerator* generator,
                                        const TQEKRenameReplaceQuestion& question) {
    // Returns the number of files moved or copied. Failures are reported and the loop goes on with
    // the next file; a cancel or a false from the progress ends it.
    if (!files || !generator) return 0;
    RenameTransfer transfer(options, messages, question);
    Integer done = 0;
    const Integer count = files->GetCount();
    for (Integer i = 0; i < count && !transfer.Cancelled(); ++i) {
        const UnicodeString source = files->GetString(i);
        // The list may carry a tag record with a file. Without one, or with an object of another
        // class, the cast gives null and the generator is given the file name instead.
        auto* record = dynamic_cast<TNUQCustomFileInfo*>(files->GetObject(i));
        const UnicodeString name =
            record ? generator->Generate(record, i + 1) : generator->Generate(source, i + 1);
        // Without a folder to move to, the file stays in the folder it is in.
        const UnicodeString folder = options.MoveToFolder ? WideIncludeTrailingPathDelimiter(options.MoveTo)
                                                          : WideExtractFilePath(source);
        UnicodeString target;
        // A target equal to the source falls through both branches: it is neither counted nor
        // reported.
        if (!TQEKFileNameGenerator::PlaceInFolder(folder, name, target)) {
            transfer.Report(u"The new name is not valid here (" + name + u")");
        } else if (target != source) {
            // Taken from the finished target and not from the folder above, so a subfolder that
            // came in with the name would be created too.
            const UnicodeString targetFolder = WideExtractFilePath(target);
            if (!WideDirectoryExists(targetFolder) && !WideMakePath(targetFolder)) {
                transfer.Report(RenameFailure(targetFolder));
            } else if (transfer.Run(source, target)) {
                ++done;
                // Tells a move from a copy by the outcome, because with copies requested a
                // same-file target is renamed. The existence check alone is not enough: after
                // "a.mp3" became "A.mp3" on a volume that ignores case the old name is still
                // found, and the text comparison catches that.
                const bool moved =
                    !options.WorkWithCopies || !WideFileExists(source) || WideSameText(source, target);
                if (moved) {
                    if (record) record->SetFileName(target);
                    if (editorFiles) {
                        // Names are replaced at their old position, so the editor's list keeps its
                        // order; after a plain copy it goes on naming the source.
                        const Integer at = editorFiles->IndexOf(source);
                        if (at >= 0) editorFiles->SetString(at, target);
                    }
                }
            }
        }
        // Called for skipped and failed files as well, so the progress runs through the whole
        // list.
        if (progress && !progress(i, count)) break;
    }
    return done;
}

// --- Dialog --------------------------------------------------------------------------------

TZOLVATERenameForm::TFolderChooser TZOLVATERenameForm::SetFolderChooser(TFolderChooser chooser) {
    // An empty chooser restores the built-in one. The swap leaves the previous chooser in the
    // argument, which is returned so that a caller can put it back later.
    if (!chooser) chooser = RenameBrowseFolder;
    std::swap(RenameFolderChooser(), chooser);
    return chooser;
}

TZOLVATERenameForm::TZOLVATERenameForm(TComponent* owner)
    : TQEKToolDialog(owner, u"ATERenameForm", 680, 470), timer_(std::make_unique<TTimer>(nullptr)) {
    SetCaption(u"Rename files");
    // Stays off until Changed starts it; the interval is half a second.
    timer_->SetEnabled(false);
    timer_->SetInterval(500);
    timer_->OnTimer = TNotifyEvent(this, &TZOLVATERenameForm::PreviewTimer);
    const TNotifyEvent changed(this, &TZOLVATERenameForm::Changed);
    auto group = [&](const char16_t* name, const UnicodeString& caption, const TRect& r) {
        auto* g = AddControl<TVUXGroupBox>(this, name, r);
        g->SetCaption(caption);
        return g;
    };
    auto combo = [&](TWinControl* parent, const char16_t* name, Integer top, bool list) {
        return AddCombo(parent, name, TRect(10, top, parent->Width() - 10, top + 24), list, changed);
    };
    gbTemplate = group(u"gbTemplate", u"Template", TRect(8, 8, 224, 128));
    gbTemplate->SetCheckBoxMode(msgcbToggleEnableState);
    // With this box cleared, CreateGenerator passes an empty template whatever the combo box
    // holds.
    gbTemplate->SetCheckBoxState(true);
    gbTemplate->OnCheckBoxStateChanged = changed;
    cbTemplate = combo(gbTemplate, u"cbTemplate", 28, false);

    gbReplace = group(u"gbReplace", u"Search and replace", TRect(232, 8, 448, 128));
    cbReplaceOld = combo(gbReplace, u"cbReplaceOld", 28, false);
    cbReplaceNew = combo(gbReplace, u"cbReplaceNew", 58, false);
    cbCaseSensitive =
        AddCheck(gbReplace, u"cbCaseSensitive", u"Case Sensitive", TRect(10, 88, 206, 110), changed);

    gbCase = group(u"gbCase", u"Letter case", TRect(456, 8, 672, 128));
    cbCase = combo(gbCase, u"cbCase", 28, true);
    cbTranslit = combo(gbCase, u"cbTranslit", 58, true);
    // Filled before the transliteration list, whose first entry borrows the first text of the case
    // list.
    QEKFillCaseModes(cbCase);
    QEKFillTransliterateModes(cbTranslit, cbCase);

    gbMoveTo = group(u"gbMoveTo", u"Move to folder", TRect(8, 136, 672, 190));
    gbMoveTo->SetCheckBoxMode(msgcbToggleEnableState);
    gbMoveTo->SetCheckBoxState(false);
    edMoveTo = AddControl<TVUXEdit>(gbMoveTo, u"edMoveTo", TRect(10, 22, 610, 46));
    btnBrowse = AddControl<TVUXButton>(gbMoveTo, u"btnBrowse", TRect(618, 22, 654, 46));
    btnBrowse->SetCaption(u"...");
    btnBrowse->OnClick = TNotifyEvent(this, &TZOLVATERenameForm::BrowseClick);

    cbWorkWithCopies = AddCheck(this, u"cbWorkWithCopies", u"Work with copies", TRect(8, 196, 400, 218));

    lvPreview = AddControl<TVUXListView>(this, u"lvPreview", TRect(8, 224, 672, 424));
    // The ticks choose the files: Execute removes the unticked ones from the list.
    lvPreview->OptionsView()->SetCheckBoxes(true);
    lvPreview->AddColumn(u"File name", 320);
    lvPreview->AddColumn(u"New file name", 320);
    lvPreview->OnGetItemBackground =
        TVUXListViewGetItemBackgroundEvent(this, &TZOLVATERenameForm::GetRowBackground);

    btnOK->SetCaption(u"Rename");
    // The button must not close the dialog by itself; RenameClick sets the result once the target
    // folder is known to exist.
    btnOK->SetModalResult(mrNone);
    btnOK->OnClick = TNotifyEvent(this, &TZOLVATERenameForm::RenameClick);
}

TZOLVATERenameForm::~TZOLVATERenameForm() = default;

void TZOLVATERenameForm::LangChange() {
    TQEKToolDialog::LangChange();
    // Refilled in the same order as in the constructor, so the transliteration list picks up the
    // translated case text.
    QEKFillCaseModes(cbCase);
    QEKFillTransliterateModes(cbTranslit, cbCase);
    btnCancel->SetCaption(QEKToolsCancelCaption());
}

void TZOLVATERenameForm::Changed(TObject*) {
    if (loading_) return;
    // Switching the timer off and on restarts its interval. With keystrokes at 0, 200 and 400 ms
    // the names are generated once, at about 900 ms.
    timer_->SetEnabled(false);
    timer_->SetEnabled(true);
}

bool TZOLVATERenameForm::PreviewPending() const {
    return timer_->Enabled();
}

void TZOLVATERenameForm::PreviewTimer(TObject*) {
    UpdatePreview();
}

// Builds one row per file and then generates the names. Tags are read here once, so later previews
// work from memory.
void TZOLVATERenameForm::FillPreview(TVUXStringList* files) {
    rows_.clear();
    lvPreview->BeginUpdate();
    lvPreview->Clear();
    for (Integer i = 0; files && i < files->GetCount(); ++i) {
        auto row = std::make_unique<TRow>();
        row->FileName = files->GetString(i);
        // Borrowed from the list, so the list's objects have to outlive the rows; a record read
        // here is owned by the row through Own.
        row->Record = dynamic_cast<TNUQCustomFileInfo*>(files->GetObject(i));
        if (!row->Record) {
            // A file without readable tags still gets an empty record with its name, so there is
            // something to generate from.
            if (!TagsManager()->GetInfo(row->FileName, row->Own)) row->Own = std::make_unique<TQEKTag>();
            row->Own->SetFileName(row->FileName);
            row->Record = row->Own.get();
        }
        TVUXListViewItem* item = lvPreview->Add({WideExtractFileName(row->FileName), UnicodeString()});
        // Links the item to its entry in rows_; UpdatePreview looks the row up by it and Execute
        // checks it.
        item->Tag = i;
        rows_.push_back(std::move(row));
    }
    lvPreview->EndUpdate();
    UpdatePreview();
}

void TZOLVATERenameForm::UpdatePreview() {
    // The timer repeats until it is stopped, so this makes it fire once per change. It also drops
    // a pending tick when the preview is refreshed directly.
    timer_->SetEnabled(false);
    const std::unique_ptr<TQEKFileNameGenerator> generator = CreateGenerator();
    lvPreview->BeginUpdate();
    for (Integer i = 0; i < lvPreview->GetCount(); ++i) {
        TVUXListViewItem* item = lvPreview->Items()->GetItem(i);
        const TRow& row = *rows_.at(std::size_t(item->Tag));
        const UnicodeString name = generator->Generate(row.Record, item->Tag + 1);
        item->SetString(1, name);
        // Ticks are set anew on each refresh: a file whose name would change is ticked, others are
        // not. Choices made by hand are lost here, which is why Execute must not refresh after OK.
        item->SetChecked(name != WideExtractFileName(row.FileName));
    }
    lvPreview->EndUpdate();
    lvPreview->Invalidate();
}

// Takes the present state of the controls into an object independent of the form, so it can be
// used after the dialog is gone.
std::unique_ptr<TQEKFileNameGenerator> TZOLVATERenameForm::CreateGenerator() const {
    auto generator = std::make_unique<TQEKFileNameGenerator>();
    generator->Template = gbTemplate->GetCheckBoxState() ? cbTemplate->Text() : UnicodeString();
    generator->ReplaceFrom = cbReplaceOld->Text();
    generator->ReplaceWith = cbReplaceNew->Text();
    generator->ReplaceCaseSensitive = cbCaseSensitive->GetChecked();
    generator->CaseMode = QEKCaseModeOf(cbCase);
    generator->TransliterateMode = QEKTransliterateModeOf(cbTranslit);
    return generator;
}

void TZOLVATERenameForm::GetRowBackground(TObject*, Integer index, TColor& color) {
    TVUXListViewItem* item = lvPreview->Items()->GetItem(index);
    // Selected rows keep their selection colour, and the second text is read only if the item has
    // one.
    if (!item || item->GetSelected() || item->GetCount() < 2) return;
    // Compares names, not ticks, so a row the user unticked keeps the colour of a changed one.
    if (item->GetString(0) != item->GetString(1)) color = ChangedRowColor;
}

bool TZOLVATERenameForm::GetMoveToFolder() const {
    return gbMoveTo->GetCheckBoxState();
}

UnicodeString TZOLVATERenameForm::GetMoveToFolderPath() const {
    return edMoveTo->Text();
}

bool TZOLVATERenameForm::GetWorkWithCopies() const {
    return cbWorkWithCopies->GetChecked();
}

void TZOLVATERenameForm::BrowseClick(TObject*) {
    // Passed in as the starting folder and overwritten by the chooser; the edit changes only when
    // the chooser answers true.
    UnicodeString folder = edMoveTo->Text();
    if (RenameFolderChooser()(folder, Handle())) edMoveTo->SetText(folder);
}

void TZOLVATERenameForm::RenameClick(TObject*) {
    if (GetMoveToFolder()) {
        const UnicodeString folder = GetMoveToFolderPath();
        // The folder is created here, while the dialog is open and the path can still be
        // corrected. An empty path is refused before anything is created.
        if (folder.empty() || (!WideDirectoryExists(folder) && !WideMakePath(folder))) {
            const UnicodeString text =
                LangGet(u"MSG", u"6", u"The folder cannot be created:") + u"\n" + folder;
            MessageBoxW(Handle(), text.c_str(), Caption().c_str(), MB_OK | MB_ICONSTOP);
            return;
        }
    }
    SetModalResult(mrOk);
}

bool TZOLVATERenameForm::Execute(TVUXStringList* files, std::unique_ptr<TQEKFileNameGenerator>& generator,
                                 TVUXIniFile* ini) {
    // Cleared first, so a cancelled dialog leaves the caller without a generator.
    generator.reset();
    // Loaded ahead of FillPreview, so the first preview already uses the restored settings.
    if (ini) LoadSettings(ini);
    FillPreview(files);
    if (ShowModal() != mrOk) return false;
    // The ticks stand as the user left them: the names are generated again while renaming.
    timer_->SetEnabled(false);
    // Read from the controls as they are now, so a change whose preview was still waiting for the
    // timer counts as well.
    generator = CreateGenerator();
    // Runs backwards because deleting entry i moves those behind it: after entry 4 is removed,
    // entries 0 to 3 are still where the list view has them.
    for (Integer i = lvPreview->GetCount() - 1; i >= 0; --i) {
        TVUXListViewItem* item = lvPreview->Items()->GetItem(i);
        // The row position is used as the index into the files, so a list view in another order
        // would remove the wrong files; it stops with an exception instead.
        if (item->Tag != i) throw Exception(u"Indexes are not synchronized");
        if (!item->Checked()) files->Delete(i);
    }
    if (ini) SaveSettings(ini);
    return true;
}

// --- Settings --------------------------------------------------------------------------------

namespace {

// A section's lines as they stand (templates may hold "=").
void ReadSectionLines(TVUXIniFile* ini, const UnicodeString& section, TVUXComboBox* combo) {
    // Cleared before the lookup, so a missing section leaves an empty list, which LoadSettings
    // takes as the sign to offer the default templates.
    combo->Items()->Clear();
    TVUXIniFileSection* found = nullptr;
    if (ini->FindSection(section, found) < 0 || !found) return;
    for (Integer i = 0; i < found->GetCount(); ++i)
        if (!found->Line(i).empty()) combo->Items()->Add(found->Line(i));
}

void WriteSectionLines(TVUXIniFile* ini, const UnicodeString& section, const TVUXStringList& lines) {
    // An empty list removes the section altogether, so no old lines remain to be read back.
    if (lines.GetCount() == 0) {
        ini->DeleteSection(section);
        return;
    }
    UnicodeString text;
    for (Integer i = 0; i < lines.GetCount(); ++i)
        text += lines.GetString(i) + u"\r\n";
    ini->SetSectionData(section, text);
}

} // namespace

void TZOLVATERenameForm::LoadHistory(TVUXIniFile* ini, const UnicodeString& section, TVUXComboBox* combo) {
    ReadSectionLines(ini, section, combo);
}

// Puts the current text first if it is new and cuts the list to ten entries from the end: ten
// saved texts and a new one make eleven, and the last is dropped. A text already in the list keeps
// its place.
void TZOLVATERenameForm::SaveHistory(TVUXIniFile* ini, const UnicodeString& section, TVUXComboBox* combo) {
    TVUXStringList lines;
    for (Integer i = 0; i < combo->Count(); ++i)
        lines.Add(combo->Items()->Strings(i));
    const UnicodeString text = combo->Text();
    if (!text.empty() && lines.IndexOf(text) < 0) lines.Insert(0, text);
    while (lines.GetCount() > kHistoryLimit)
        lines.Delete(lines.GetCount() - 1);
    WriteSectionLines(ini, section, lines);
}

void TZOLVATERenameForm::LoadSettings(TVUXIniFile* ini) {
    // Holds off Changed while the controls are filled; Execute builds the preview afterwards in
    // one go.
    loading_ = true;
    struct Done {
        bool& f;
        ~Done() { f = false; }
    } done{loading_};
    LoadPosition(ini);
    edMoveTo->SetText(ini->ReadString(kRenameSection, u"RenameMoveTo", ShellGetMyDocuments()));
    cbWorkWithCopies->SetChecked(ini->ReadBool(kRenameSection, u"RenameWorkWithCopies", false));
    gbMoveTo->SetCheckBoxState(ini->ReadBool(kRenameSection, u"RenameCanMove", false));
    // A stored -1, written when nothing was selected, becomes the first entry.
    cbCase->SetItemIndex(std::max<Integer>(0, ini->ReadInteger(kRenameSection, u"RenameCaseMode", 0)));
    cbTranslit->SetItemIndex(
        std::max<Integer>(0, ini->ReadInteger(kRenameSection, u"RenameTransliterateMode", 0)));
    LoadHistory(ini, u"RenameTemplates", cbTemplate);
    if (cbTemplate->Count() == 0)
        for (const char16_t* t : kDefaultTemplates)
            cbTemplate->Items()->Add(t);
    // Set after the list was rebuilt, so that clearing and filling the items cannot disturb the
    // text.
    cbTemplate->SetText(ini->ReadString(kRenameSection, u"RenameTemplate", kDefaultTemplates[0]));
    LoadHistory(ini, u"ATEForm.ReplaceOldTemplateHistory", cbReplaceOld);
    LoadHistory(ini, u"ATEForm.ReplaceNewTemplateHistory", cbReplaceNew);
    cbCaseSensitive->SetChecked(ini->ReadBool(kRenameSection, u"RenameReplaceCaseSensitive", false));
}

void TZOLVATERenameForm::SaveSettings(TVUXIniFile* ini) {
    SavePosition(ini);
    ini->WriteString(kRenameSection, u"RenameMoveTo", edMoveTo->Text());
    ini->WriteBool(kRenameSection, u"RenameWorkWithCopies", cbWorkWithCopies->GetChecked());
    ini->WriteBool(kRenameSection, u"RenameCanMove", gbMoveTo->GetCheckBoxState());
    ini->WriteInteger(kRenameSection, u"RenameCaseMode", cbCase->ItemIndex());
    ini->WriteInteger(kRenameSection, u"RenameTransliterateMode", cbTranslit->ItemIndex());
    // Unlike the two replace histories, the templates are written back as listed, without the
    // current text and without a limit; that text has its own key, RenameTemplate.
    TVUXStringList templates;
    for (Integer i = 0; i < cbTemplate->Count(); ++i)
        templates.Add(cbTemplate->Items()->Strings(i));
    WriteSectionLines(ini, u"RenameTemplates", templates);
    ini->WriteString(kRenameSection, u"RenameTemplate", cbTemplate->Text());
    SaveHistory(ini, u"ATEForm.ReplaceOldTemplateHistory", cbReplaceOld);
    SaveHistory(ini, u"ATEForm.ReplaceNewTemplateHistory", cbReplaceNew);
    ini->WriteBool(kRenameSection, u"RenameReplaceCaseSensitive", cbCaseSensitive->GetChecked());
}
