/*
 * Loads one audio file into a container, offers its tags as editable pages and writes the pages
 * back. Loading builds the mixed record first and the pages after it; saving merges pages and the
 * common page into the container's tags, then has the container write the file. Lyrics, cue sheet
 * and art travel through the common page and reach the tags only when flagged in its Assigns.
 * Batch saving runs the same load and save for each listed file, so it replaces whatever the
 * editor had open. The saving events and the change notifier's lock surround each file's write.
 */
#include "runtime/audioinfo/QEK.Editor.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/SysUtils.h"
#include "runtime/audioinfo/NUQ.FileChangeNotifier.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"

ZOLV_CLASS_IMPL(TQEKEditorPageCommon)
ZOLV_CLASS_IMPL(TQEKEditor)

namespace {

const char16_t* const Unknown = u"<unknown>";

// Whether "name;" is one of the names of a list written "a;b;".
bool InNameList(const UnicodeString& list, const UnicodeString& name) {
    // The list needs a ';' after its last name too: "APE" is looked up as "APE;" and would not be
    // found in "ID3v1;APE".
    return WidePos(name + u';', list, true) > 0;
}

} // namespace

// --- Common page ------------------------------------------------------------------------------

void TQEKEditorPageCommon::Assign(TPersistent* source) {
    // A null source means empty, so it resets the page; an object of another class is left to the
    // base class.
    if (!source) {
        Clear();
        return;
    }
    auto* other = dynamic_cast<TQEKEditorPageCommon*>(source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    Assigns = other->Assigns;
    AlbumArt = other->AlbumArt;
    CueSheet = other->CueSheet;
    Lyrics = other->Lyrics;
}

void TQEKEditorPageCommon::Clear() {
    Assigns = {};
    AlbumArt = nullptr;
    CueSheet.clear();
    Lyrics.clear();
}

// --- Editor -----------------------------------------------------------------------------------

TQEKEditor::TQEKEditor()
    : MixedInfo(std::make_unique<TQEKTag>()), PageCommon(std::make_unique<TQEKEditorPageCommon>()) {}

TQEKEditor::~TQEKEditor() {
    CloseFile();
}

// Closes the old file before searching, so a failed load leaves no container and no pages, but
// FileName already names the new file.
bool TQEKEditor::LoadFromFile(const UnicodeString& fileName, TObject* userData) {
    CloseFile();
    FileName = fileName;
    IsLoaded = TagsManager()->Find(fileName, Container, userData);
    if (IsLoaded) {
        UserData = userData;
        Container->OnProgress = TVUXProgressEvent(this, &TQEKEditor::FileProgress);
        // Has to come before ReloadPages, which builds its single page from MixedInfo in multiple
        // mode.
        UpdateMixedInfo();
        ReloadPages();
    } else {
        Container.reset();
    }
    return IsLoaded;
}

void TQEKEditor::CloseFile() {
    Pages.clear();
    Container.reset();
    IsLoaded = false;
    UserData = nullptr;
    FileName.clear();
    // Runs after the container is gone, so it takes the clearing branch and empties the common
    // page's values as well.
    UpdateMixedInfo();
}

// Refreshes the values of the common page but leaves its Assigns alone: what was merely read from
// the file is not thereby marked for writing.
void TQEKEditor::UpdateMixedInfo() {
    if (Container)
        Container->GetMixedInfo(MixedInfo.get());
    else
        MixedInfo->Clear();
    PageCommon->AlbumArt = MixedInfo->GetAlbumArt();
    PageCommon->CueSheet = MixedInfo->GetCueSheet();
    PageCommon->Lyrics = MixedInfo->GetLyrics();
}

// Makes one page per tag in container order, which PrepareTagsForSaving relies on to pair them by
// index, or a single page in multiple mode. Edits not yet saved are lost and pointers from GetPage
// become invalid.
void TQEKEditor::ReloadPages() {
    Pages.clear();
    PagesShared = false;
    auto add = [&](TQEKTag* source) {
        auto page = std::make_unique<TQEKQuickSetMask>();
        page->Assign(source);
        page->Attributes = source->Attributes;
        page->Name = source->Name;
        Pages.push_back(std::move(page));
    };
    if (MultipleMode)
        add(MixedInfo.get());
    else if (Container)
        for (Integer i = 0; i < Container->GetCount(); ++i)
            add(Container->GetTagItem(i));
}

void TQEKEditor::SetMultipleMode(bool value) {
    if (MultipleMode == value) return;
    MultipleMode = value;
    ReloadPages();
}

// An empty list lifts the limit, and any other new value turns it on.
void TQEKEditor::SetAllowChangeTags(const UnicodeString& value) {
    if (AllowChangeTags == value) return;
    AllowChangeTags = value;
    LimitChangedTags = !value.empty();
}

TQEKQuickSetMask* TQEKEditor::GetPage(Integer index) const {
    return index >= 0 && index < GetPageCount() ? Pages[std::size_t(index)].get() : nullptr;
}

void TQEKEditor::ApplyToAll(TQEKQuickSetMask* mask) {
    for (const auto& page : Pages)
        page->Assign(mask);
    // The pages no longer hold what was typed for one particular tag, so PrepareTagsForSaving will
    // not mark tags as Requested until the pages are reloaded.
    PagesShared = true;
}

void TQEKEditor::ApplyToAll(TNUQCustomFileInfo* record) {
    if (!record) return;
    PageCommon->CueSheet = record->GetCueSheet();
    PageCommon->Lyrics = record->GetLyrics();
    // Replaces earlier flags. Art is added only for a record that can carry a picture, so a
    // plainer record does not wipe the art of the files.
    PageCommon->Assigns = {ciaLyrics, ciaCueSheet};
    if (auto* full = dynamic_cast<TNUQFileInfo*>(record)) {
        PageCommon->AlbumArt = full->GetAlbumArt();
        PageCommon->Assigns += ciaAlbumArt;
    }
    TQEKQuickSetMask mask;
    mask.Assign(record);
    // Set after Assign, because a record that is itself a mask would bring its own, perhaps
    // smaller, field set.
    mask.Fields = QEKQuickSetMaskAllFields();
    ApplyToAll(&mask);
}

// Reads MarkedForDeletion, so the marks must be up to date before it is asked.
bool TQEKEditor::AllowApplyChanges(TQEKTag* tag) const {
    if (!tag || tag->MarkedForDeletion) return false;
    return !LimitChangedTags || InNameList(AllowChangeTags, tag->Name);
}

bool TQEKEditor::NeedDeleteTagOnSaving(TQEKTag* tag, TQEKQuickSetMask* page) const {
    // In multiple mode one page stands for all tags, so its mark cannot single one out and is
    // ignored; the list of names works in both modes.
    const bool marked = !MultipleMode && page && page->MarkedForDeletion;
    if (DeleteNamedTags) return marked || (tag && InNameList(DeleteTagNames, tag->Name));
    return marked;
}

void TQEKEditor::PrepareTagsForSaving() {
    if (!Container || Pages.empty()) return;
    const Integer count = Container->GetCount();
    // With one page and three tags each index gives page 0; with three pages each tag gets its
    // own. The check for empty Pages above keeps this from dividing by zero.
    auto pageOf = [&](Integer i) { return Pages[std::size_t(i) % Pages.size()].get(); };
    for (Integer i = 0; i < count; ++i) {
        TQEKTag* tag = Container->GetTagItem(i);
        // All marks are set in a loop of their own, since both loops below ask AllowApplyChanges;
        // this also overwrites marks left by an earlier save.
        tag->MarkedForDeletion = NeedDeleteTagOnSaving(tag, pageOf(i));
    }
    // Lyrics, cue sheet and art go to a tag at the end of the file (APEv2) rather than to the
    // one at its beginning when the file has both. Only a tag the file really holds counts:
    // containers keep objects for tags they write only when present.
    const TQEKTagAttributes full{atoAdditionalFields, atoCueSheetField, atoImageField};
    bool haveTrailingFullTag = false;
    for (Integer i = 0; i < count; ++i) {
        TQEKTag* tag = Container->GetTagItem(i);
        // The <= tests for a subset: the tag must support extra fields, cue sheet and image
        // together.
        if (tag->Size > 0 && AllowApplyChanges(tag) && full <= tag->Attributes &&
            !tag->Attributes.Contains(atoPlacedAtFileBeginning))
            haveTrailingFullTag = true;
    }
    for (Integer i = 0; i < count; ++i) {
        TQEKTag* tag = Container->GetTagItem(i);
        // Reset before the check, so that a tag skipped here does not keep the request of an
        // earlier save.
        tag->Requested = false;
        if (!AllowApplyChanges(tag)) continue;
        pageOf(i)->Apply(tag, CaseMode, TransliterateMode);
        // What the user typed into this tag's own page is meant for this tag, also for one the
        // file does not have yet (the common page's lyrics, cue sheet and art are not).
        tag->Requested = SingleSave && !PagesShared && !MultipleMode && !tag->IsEmpty() && !tag->AllAsRead();
        // Comes after Apply on purpose: the tag at the beginning still gets its page's fields and
        // misses only the common page's values.
        if (tag->Attributes.Contains(atoPlacedAtFileBeginning) && haveTrailingFullTag) continue;
        if (PageCommon->Assigns.Contains(ciaLyrics) && tag->Attributes.Contains(atoAdditionalFields))
            tag->SetLyrics(PageCommon->Lyrics);
        if (PageCommon->Assigns.Contains(ciaCueSheet) && tag->Attributes.Contains(atoCueSheetField))
            tag->SetCueSheet(PageCommon->CueSheet);
        if (PageCommon->Assigns.Contains(ciaAlbumArt) && tag->Attributes.Contains(atoImageField))
            tag->SetAlbumArt(PageCommon->AlbumArt);
    }
}

void TQEKEditor::FileSavingBegin() {
    FileChangeNotifier()->Lock(FileName);
    if (OnFileSavingBegin) OnFileSavingBegin(this);
}

void TQEKEditor::FileSavingEnd() {
    FileChangeNotifier()->Unlock(FileName);
    if (OnFileSavingEnd) OnFileSavingEnd(this);
}

// Turns one file's percentage into that of the whole run: with 4 files, 1 finished and the second
// at 50, it reports (1 + 0.5) * 100 / 4 = 37.5.
void TQEKEditor::FileProgress(TObject*, float progress) {
    if (!OnSavingProgress || SavingTotal <= 0) return;
    bool canContinue = true; // a file half written cannot stop
    OnSavingProgress(this, (float(SavingCurrent) + progress / 100.0f) * 100.0f / float(SavingTotal),
                     canContinue);
}

// Saves the loaded file and calls FileSavingEnd whether the write succeeds, is declined or raises.
// A plain false leaves LastSaveError empty; an Exception fills it and is raised again for the
// caller.
bool TQEKEditor::DoSaveTags() {
    FileSavingBegin();
    bool saved = false;
    LastSaveError.clear();
    try {
        PrepareTagsForSaving();
        saved = Container && Container->SaveChanges();
        if (saved) {
            // The tags now hold the edited values, so the mixed record has to be built again; the
            // pages stay as they are.
            UpdateMixedInfo();
            if (OnFileSavingDone) OnFileSavingDone(this);
        } else if (OnFileSavingFails) {
            OnFileSavingFails(this, FileName);
        }
    } catch (const Exception& e) {
        // A refused or failed write is a failure like any other, with its reason.
        LastSaveError = e.Message();
        if (OnFileSavingFails) OnFileSavingFails(this, FileName);
        FileSavingEnd();
        throw;
    } catch (...) {
        // OnFileSavingFails is not called for these; SaveTagsToFiles calls it in its own handler.
        FileSavingEnd();
        throw;
    }
    FileSavingEnd();
    return saved;
}

bool TQEKEditor::SaveTags() {
    if (!IsLoaded) return false;
    SavingCurrent = 0;
    SavingTotal = 1;
    if (OnSavingBegin) OnSavingBegin(this);
    bool saved = false;
    SingleSave = true;
    {
        // Runs also when DoSaveTags raises, so SingleSave cannot stay set and leak into a later
        // batch save.
        const rtl::ScopeExit cleanUp([&] {
            SingleSave = false;
            if (OnSavingEnd) OnSavingEnd(this);
        });
        saved = DoSaveTags();
    }
    return saved;
}

bool TQEKEditor::SaveTagsToFiles(TVUXStringList* list, TQEKAutoTag* autoTag) {
    std::unique_ptr<TQEKQuickSetMask> mask;
    if (TQEKQuickSetMask* first = GetPage(0)) {
        // A copy is needed because loading the first file destroys the pages. Without a page the
        // mask stays null and each file keeps the pages made from its own tags.
        mask = std::make_unique<TQEKQuickSetMask>();
        mask->Assign(first);
    }
    return SaveTagsToFiles(list, mask.get(), autoTag);
}

// A file that cannot be loaded is passed over but still counts as progress. True means at least
// one file was saved, and the editor is left on the last file tried.
bool TQEKEditor::SaveTagsToFiles(TVUXStringList* list, TQEKQuickSetMask* mask, TQEKAutoTag* autoTag) {
    if (!list || list->Count() == 0) return false;
    TQEKEditorPageCommon common;
    // Kept aside because each LoadFromFile overwrites the common page's values with those of the
    // file; it is put back before every save.
    common.Assign(PageCommon.get());
    if (OnSavingBegin) OnSavingBegin(this);
    SavingCurrent = 0;
    SavingTotal = list->Count();
    bool anySaved = false;
    for (Integer i = 0; i < list->Count(); ++i) {
        const UnicodeString name = list->GetString(i);
        if (LoadFromFile(name, list->GetObject(i))) {
            if (mask) ApplyToAll(mask);
            if (autoTag && autoTag->Prepare(name)) ApplyToAll(autoTag->Mask.get());
            PageCommon->Assign(&common);
            // One file that cannot be written must not hide what happens to the others.
            try {
                // DoSaveTags stands on the left of ||, so it still runs once a file has been
                // saved.
                anySaved = DoSaveTags() || anySaved;
            } catch (const Exception&) {
                // Reported by DoSaveTags.
            } catch (...) {
                if (OnFileSavingFails) OnFileSavingFails(this, name);
            }
        }
        SavingCurrent = i + 1;
        bool canContinue = true;
        if (OnSavingProgress)
            OnSavingProgress(this, float(SavingCurrent) * 100.0f / float(SavingTotal), canContinue);
        // Stopping takes effect between files; the one just handled is already finished.
        if (!canContinue) break;
    }
    if (OnSavingEnd) OnSavingEnd(this);
    return anySaved;
}

bool TQEKEditor::Rename(const UnicodeString& newFileName) {
    FileSavingBegin();
    bool renamed = false;
    {
        const rtl::ScopeExit cleanUp([&] { FileSavingEnd(); });
        // The move never replaces an existing file: it fails instead.
        renamed = !WideFileExists(FileName) || WideMoveFile(FileName, newFileName);
        // Also reached when the old file does not exist: nothing is moved then, but the names
        // still change. While OnFileRenamed runs, the editor's own FileName is still the old one.
        if (renamed) {
            const UnicodeString previous = FileName;
            FileChangeNotifier()->Renamed(previous, newFileName);
            if (OnFileRenamed) OnFileRenamed(this, previous, newFileName);
            FileName = newFileName;
            if (Container) Container->Rename(newFileName);
        }
    }
    return renamed;
}

// --- Queries ----------------------------------------------------------------------------------

bool TQEKEditor::GetReadOnly() const {
    // Without a container there is nothing to write to, so the answer is read-only.
    return !Container || Container->GetAttributes().Contains(tcaReadOnly);
}

bool TQEKEditor::GetCanEdit() const {
    return Container && !GetReadOnly();
}

bool TQEKEditor::GetCanEditAlbumArt() const {
    return GetCanEdit() && Container->GetAttributes().Contains(tcaAlbumArtSupports);
}

bool TQEKEditor::GetHasCueSheetProperty() const {
    // Asks only what the format supports, so unlike GetCanEditAlbumArt it can be true for a
    // read-only class.
    return Container && Container->GetAttributes().Contains(tcaCueSheetSupports);
}

bool TQEKEditor::GetHasLyricsProperty() const {
    return Container && Container->GetAttributes().Contains(tcaLyricsSupports);
}

// Prefers the codec read from the stream, then the name from the extension. The VBR note is added
// to whichever text was chosen, even "<unknown>".
UnicodeString TQEKEditor::GetFileFormat() const {
    if (!Container) return Unknown;
    UnicodeString format = Container->StreamInfo.Codec;
    if (format.empty()) format = Container->GetFormatType();
    if (format.empty()) format = Unknown;
    if (Container->IsVBR) format += u", VBR";
    return format;
}

UnicodeString TQEKEditor::GetFileSizeString() const {
    // Size 0 covers both no container and an empty file, and both show as unknown.
    const Int64 size = Container ? Container->FileSize : 0;
    return size == 0 ? UnicodeString(Unknown) : SizeFormat(size, true);
}

UnicodeString TQEKEditor::GetQualityString() const {
    if (!Container || Container->StreamInfo.SampleRate == 0) return Unknown;
    const TNUQStreamInfo& info = Container->StreamInfo;
    UnicodeString s =
        IntToStr(Int64(info.SampleRate)) + u" Hz, " + IntToStr(Int64(info.Bitrate)) + u" kbps, ";
    // A bit depth of 0 is left out, so the text goes straight from the bitrate to the channels, as
    // in "44100 Hz, 128 kbps, " plus the channel text.
    if (info.BitDepth.ToInteger() > 0) s += info.BitDepth.ToString() + u", ";
    return s + ChannelsToString(info.Channels);
}
