#pragma once
// The engine behind every tag-editing window: one file (or, in turn, a list of files) loaded
// through the tags manager, one editing page per tag or a single page for the mixed record, a
// common page for album art, lyrics and the cue sheet, and saving with progress, failure events
// and the cross-process file lock. Also the quick-set mask (a record plus the fields to apply),
// the auto-tag template that fills fields from a file's path, and case and transliteration of
// texts.
//
// A save of one file tells each tag whether the user typed into its own page (TQEKTag::Requested),
// so a tag the file lacks is then written or the save refused with the reason; a failed save
// keeps the writer's reason (GetLastSaveError) and reports the file through OnFileSavingFails.
//
// Threading: one thread at a time, normally the main thread (the events drive windows). Lock,
// unlock and rename notices go through the process-wide file change notifier.

#include "runtime/audioinfo/QEK.Core.h"

#include <memory>
#include <vector>

enum TQEKQuickSetMaskField : Byte {
    qsAlbum,
    qsArtist,
    qsComment,
    qsGenre,
    qsTitle,
    qsYear,
    qsLyrics,
    qsComposer,
    qsCopyright,
    qsLink,
    qsAlbumArtist,
    qsDiskNumber,
    qsDiskTotal,
    qsTrackNumber,
    qsTrackTotal,
    qsPublisher,
    qsBPM,
    qsTrackGain,
    qsAlbumGain,
    qsTrackPeak,
    qsAlbumPeak,
};
constexpr Integer QEKQuickSetMaskFieldCount = 21;
using TQEKQuickSetMaskFields = TSet<TQEKQuickSetMaskField, Cardinal>;
// Every one of the 21 fields.
TQEKQuickSetMaskFields QEKQuickSetMaskAllFields();

struct TQEKQuickSetMaskFieldHelper {
    // "Album", "Artist", ... "AlbumPeak".
    static UnicodeString GetName(TQEKQuickSetMaskField field);
};

enum TQEKEditorCaseMode : Byte { tecmNone, tecmAllWordUpper, tecmFirstWordUpper, tecmUpper, tecmLower };
enum TQEKEditorTransliterateMode : Byte { tetmNone, tetmTranslit, tetmDetranslit };

// Case first, then transliteration (Cyrillic to Latin letters or back).
void TagsTranslateString(UnicodeString& text, TQEKEditorCaseMode caseMode,
                         TQEKEditorTransliterateMode transliterateMode);

// A record plus the fields to apply to a tag.
class TQEKQuickSetMask : public TQEKTag {
    ZOLV_CLASS(TQEKQuickSetMask, TQEKTag)
public:
    TQEKQuickSetMask();
    ~TQEKQuickSetMask() override;

    // Writes the chosen fields into the tag (texts through TagsTranslateString). Encoder and cue
    // sheet are never touched.
    void Apply(TQEKTag* tag) const { Apply(tag, tecmNone, tetmNone); }
    void Apply(TQEKTag* tag, TQEKEditorCaseMode caseMode,
               TQEKEditorTransliterateMode transliterateMode) const;
    void Clear() override;

    TQEKQuickSetMaskFields Fields;
    // Change only what the target has empty (texts) or at 0 (numbers).
    bool OnlyEmpty = false;

protected:
    void DoAssign(TNUQCustomFileInfo* source) override;
};

// The sixteen fields a mask writes as texts (every one but BPM and the ReplayGain values), read
// from or written into a record; false for the others.
bool QEKGetFieldText(const TNUQCustomFileInfo* record, TQEKQuickSetMaskField field, UnicodeString& text);
bool QEKSetFieldText(TNUQCustomFileInfo* record, TQEKQuickSetMaskField field, const UnicodeString& text);

// Fills the mask from the file name by the template ("%artist% - %title%", folder levels
// separated by '\' or '/'): the mask's fields and data are cleared first.
void TagsAutoTagParse(const UnicodeString& templ, const UnicodeString& fileName, TQEKQuickSetMask* mask);

class TQEKAutoTag : public TObject {
    ZOLV_CLASS(TQEKAutoTag, TObject)
public:
    TQEKAutoTag();
    ~TQEKAutoTag() override;

    // False, with no fields, without a template.
    bool Prepare(const UnicodeString& fileName);

    std::unique_ptr<TQEKQuickSetMask> Mask;
    UnicodeString Template;
};

enum TQEKEditorPageCommonAssign : Byte { ciaAlbumArt, ciaLyrics, ciaCueSheet };
using TQEKEditorPageCommonAssigns = TSet<TQEKEditorPageCommonAssign, Byte>;

// What a save writes besides the pages: only what Assigns holds.
class TQEKEditorPageCommon : public TPersistent {
    ZOLV_CLASS(TQEKEditorPageCommon, TPersistent)
public:
    // A nil source clears.
    void Assign(TPersistent* source) override;
    void Clear();

    TQEKEditorPageCommonAssigns Assigns;
    ComPtr<INUQImageContainer> AlbumArt;
    UnicodeString CueSheet;
    UnicodeString Lyrics;
};

using TQEKFileRenameEvent =
    TDelegate<void(TObject* Sender, const UnicodeString& APrevFileName, const UnicodeString& ANewFileName)>;
using TQEKSavingFailsEvent = TDelegate<void(TObject* Sender, const UnicodeString& AFileName)>;
using TQEKSavingProgressEvent = TDelegate<void(TObject* Sender, float AProgress, bool& ACanContinue)>;

class TQEKEditor : public TVUXUnknownObject {
    ZOLV_CLASS(TQEKEditor, TVUXUnknownObject)
public:
    TQEKEditor();
    ~TQEKEditor() override;

    // Whether the tags manager recognised the file.
    bool LoadFromFile(const UnicodeString& fileName, TObject* userData = nullptr);
    void CloseFile();
    // Moves the file (a missing file only renames the tags); an existing target is never
    // replaced: the move fails instead.
    bool Rename(const UnicodeString& newFileName);
    bool SaveTags();
    // The list holds file names with a user-data object each. A mask from page 0 (or the given
    // one) and, per file, the auto-tag's fields are applied; the common page goes to every file.
    // True when at least one file was saved.
    bool SaveTagsToFiles(TVUXStringList* list, TQEKAutoTag* autoTag);
    bool SaveTagsToFiles(TVUXStringList* list, TQEKQuickSetMask* mask, TQEKAutoTag* autoTag);

    void ApplyToAll(TQEKQuickSetMask* mask);
    void ApplyToAll(TNUQCustomFileInfo* record);
    TQEKQuickSetMask* GetPage(Integer index) const;
    Integer GetPageCount() const { return Integer(Pages.size()); }
    void SetMultipleMode(bool value);
    bool GetMultipleMode() const { return MultipleMode; }
    void SetAllowChangeTags(const UnicodeString& value);
    const UnicodeString& GetAllowChangeTags() const { return AllowChangeTags; }
    void ReloadPages();
    void UpdateMixedInfo();
    void PrepareTagsForSaving();
    bool AllowApplyChanges(TQEKTag* tag) const;
    bool NeedDeleteTagOnSaving(TQEKTag* tag, TQEKQuickSetMask* page) const;

    bool GetCanEdit() const;
    bool GetReadOnly() const;
    bool GetCanEditAlbumArt() const;
    bool GetHasCueSheetProperty() const;
    bool GetHasLyricsProperty() const;
    UnicodeString GetFileFormat() const;
    UnicodeString GetFileSizeString() const;
    UnicodeString GetQualityString() const;

    TQEKTagsContainer* GetContainer() const { return Container.get(); }
    const UnicodeString& GetFileName() const { return FileName; }
    bool GetIsLoaded() const { return IsLoaded; }
    TQEKTag* GetMixedInfo() const { return MixedInfo.get(); }
    TQEKEditorPageCommon* GetPageCommon() const { return PageCommon.get(); }
    Integer GetSavingCurrent() const { return SavingCurrent; }
    // Why the last file that failed could not be saved (the writer's message), empty when it
    // gave none (a read-only or virtual file).
    const UnicodeString& GetLastSaveError() const { return LastSaveError; }
    Integer GetSavingTotal() const { return SavingTotal; }
    TObject* GetUserData() const { return UserData; }

    // Tag names, each followed by ';'.
    bool LimitChangedTags = false;
    TQEKEditorCaseMode CaseMode = tecmNone;
    UnicodeString DeleteTagNames;
    bool DeleteNamedTags = false;
    TQEKEditorTransliterateMode TransliterateMode = tetmNone;

    TQEKFileRenameEvent OnFileRenamed;
    TNotifyEvent OnSavingBegin;
    TNotifyEvent OnSavingEnd;
    TQEKSavingFailsEvent OnFileSavingFails;
    TNotifyEvent OnFileSavingBegin;
    TNotifyEvent OnFileSavingDone;
    TNotifyEvent OnFileSavingEnd;
    TQEKSavingProgressEvent OnSavingProgress;

protected:
    bool DoSaveTags();
    void FileSavingBegin();
    void FileSavingEnd();
    void FileProgress(TObject* sender, float progress);

private:
    UnicodeString AllowChangeTags;
    UnicodeString FileName;
    std::unique_ptr<TQEKTagsContainer> Container;
    bool IsLoaded = false;
    std::unique_ptr<TQEKTag> MixedInfo;
    bool MultipleMode = false;
    std::unique_ptr<TQEKEditorPageCommon> PageCommon;
    std::vector<std::unique_ptr<TQEKQuickSetMask>> Pages;
    Integer SavingTotal = 0;
    Integer SavingCurrent = 0;
    TObject* UserData = nullptr;
    UnicodeString LastSaveError;
    // A single save is running, and the pages hold one record or mask given to every tag
    // (ApplyToAll) rather than what was typed into each tag's own page.
    bool SingleSave = false;
    bool PagesShared = false;
};
