#pragma once
// The file-information record: the one value that describes an audio file or track everywhere
// (tag texts, ReplayGain, BPM, file name and size, stream properties; in its full form also album
// art, a rating mark, custom fields and a change event). Tag readers fill it, the tags manager
// mixes several tags of a file into one, multi-selection editors generalise many into their
// common values, the formatter renders it and playlists keep one per entry.
//
// Change notices: every setter that stores a different value calls Changed, which fires at once
// or, inside BeginUpdate/EndUpdate, once at the outermost EndUpdate. Assign, Mix, Generalize and
// Clear bracket themselves, so each gives at most one notice.
//
// Threading: a record is not locked; one thread uses it at a time. Records move between threads
// by hand-over (a task fills one, the main thread takes it), usually inside a keeper.

#include "platform/rtl/Delegates.h"
#include "runtime/audioinfo/NUQ.AudioTypes.h"
#include "runtime/audioinfo/NUQ.Images.Container.h"
#include "runtime/foundation/VUX.Classes.h"

#include <array>
#include <memory>

// Indexes of the record's texts; the numbers are fixed (plug-in property ids and templates rely
// on them).
enum TNUQFileInfoStringIndex : Integer {
    fisAlbum = 0,
    fisAlbumArtist = 1,
    fisArtist = 2,
    fisComment = 3,
    fisComposer = 4,
    fisCopyright = 5,
    fisDate = 6,
    fisEncoder = 7,
    fisGenre = 8,
    fisCueSheet = 9,
    fisLink = 10,
    fisLyrics = 11,
    fisTitle = 12,
    fisTrack = 13,
    fisDisk = 14,
    fisPublisher = 15,
};
constexpr Integer NUQFileInfoStringCount = 16;

// What SetString keeps of a text: 65535 characters for Comment, CueSheet and Lyrics, else 256.
Integer NUQFileInfoStringLimit(Integer index);

// How far a record's texts can be trusted (GetSourceEncoding).
constexpr Integer NUQSourceEncodingReliable = 1;
// Read from an 8-bit source whose code page may be wrong.
constexpr Integer NUQSourceEncodingUnsure = 2;

// The record's texts, keeping only those that are not empty, in index order: most files fill a
// handful of the sixteen, and a playlist keeps a record for every entry.
class TNUQFileInfoTexts {
public:
    TNUQFileInfoTexts() = default;
    TNUQFileInfoTexts(const TNUQFileInfoTexts& other) { *this = other; }
    TNUQFileInfoTexts& operator=(const TNUQFileInfoTexts& other);
    TNUQFileInfoTexts(TNUQFileInfoTexts&& other) noexcept { Swap(other); }
    TNUQFileInfoTexts& operator=(TNUQFileInfoTexts&& other) noexcept {
        Swap(other);
        return *this;
    }

    static constexpr std::size_t size() { return std::size_t(NUQFileInfoStringCount); }
    // The text at an index below size(); empty when it has none.
    const UnicodeString& operator[](std::size_t index) const;
    void Set(std::size_t index, UnicodeString value);
    void Clear();
    bool Empty() const { return mask_ == 0; }

private:
    void Swap(TNUQFileInfoTexts& other) noexcept;
    std::size_t SlotOf(std::size_t index) const;

    std::unique_ptr<UnicodeString[]> items_;
    Word mask_ = 0;
    Byte capacity_ = 0;
};

class TNUQCustomFileInfo : public TVUXUnknownPersistent {
    ZOLV_CLASS(TNUQCustomFileInfo, TVUXUnknownPersistent)
public:
    TNUQCustomFileInfo();
    ~TNUQCustomFileInfo() override;

    // A nil source clears the record; another record is copied as it is (texts uncut).
    void Assign(TPersistent* source) override;
    // A new record of this one's own class (its default constructor), assigned from this one.
    // Raises EInvalidOperation for a class that cannot be made that way.
    std::unique_ptr<TNUQCustomFileInfo> Clone() const;
    // Fills what this record lacks from the other (see MixStrings for the texts).
    void Mix(TNUQCustomFileInfo* other, bool preferBetter);
    // Keeps only what this record has in common with the other.
    void Generalize(TNUQCustomFileInfo* other);
    // No texts, gains, peaks or BPM (file name, size and stream info do not count).
    virtual bool IsEmpty() const;
    // Everything but the file name.
    virtual void Clear();
    // Texts, gains, peaks and BPM.
    virtual void ClearData();

    void BeginUpdate();
    void EndUpdate();

    // 1 when the texts are reliable, 2 when their 8-bit source may have had another code page.
    virtual Integer GetSourceEncoding() const { return NUQSourceEncodingReliable; }

    const UnicodeString& GetString(Integer index) const;
    // Cuts the text to the field's limit and turns NUL and TAB into spaces (raw while assigning).
    void SetString(Integer index, const UnicodeString& value);

    const UnicodeString& GetFileName() const { return fileName_; }
    virtual void SetFileName(const UnicodeString& value);
    Int64 GetFileSize() const { return fileSize_; }
    void SetFileSize(Int64 value);
    float GetAlbumGain() const { return albumGain_; }
    void SetAlbumGain(float value);
    float GetAlbumPeak() const { return albumPeak_; }
    void SetAlbumPeak(float value);
    float GetTrackGain() const { return trackGain_; }
    void SetTrackGain(float value);
    float GetTrackPeak() const { return trackPeak_; }
    void SetTrackPeak(float value);
    SmallInt GetBPM() const { return bpm_; }
    // A negative BPM is stored as 0.
    void SetBPM(SmallInt value);

    // Direct access stores without a notice (readers fill it in one go).
    TNUQStreamInfo& StreamInfo() { return streamInfo_; }
    const TNUQStreamInfo& StreamInfo() const { return streamInfo_; }
    void SetStreamInfo(const TNUQStreamInfo& value);

    // The Track and Disk texts as "number/total".
    UnicodeString GetTrackNumber() const { return NumberPart(fisTrack); }
    UnicodeString GetTrackTotal() const { return TotalPart(fisTrack); }
    void SetTrackNumber(const UnicodeString& value) { SetNumberPart(fisTrack, value); }
    void SetTrackTotal(const UnicodeString& value) { SetTotalPart(fisTrack, value); }
    UnicodeString GetDiskNumber() const { return NumberPart(fisDisk); }
    UnicodeString GetDiskTotal() const { return TotalPart(fisDisk); }
    void SetDiskNumber(const UnicodeString& value) { SetNumberPart(fisDisk, value); }
    void SetDiskTotal(const UnicodeString& value) { SetTotalPart(fisDisk, value); }

    // Named forms of GetString / SetString.
    const UnicodeString& GetAlbum() const { return strings_[fisAlbum]; }
    void SetAlbum(const UnicodeString& v) { SetString(fisAlbum, v); }
    const UnicodeString& GetAlbumArtist() const { return strings_[fisAlbumArtist]; }
    void SetAlbumArtist(const UnicodeString& v) { SetString(fisAlbumArtist, v); }
    const UnicodeString& GetArtist() const { return strings_[fisArtist]; }
    void SetArtist(const UnicodeString& v) { SetString(fisArtist, v); }
    const UnicodeString& GetComment() const { return strings_[fisComment]; }
    void SetComment(const UnicodeString& v) { SetString(fisComment, v); }
    const UnicodeString& GetComposer() const { return strings_[fisComposer]; }
    void SetComposer(const UnicodeString& v) { SetString(fisComposer, v); }
    const UnicodeString& GetCopyright() const { return strings_[fisCopyright]; }
    void SetCopyright(const UnicodeString& v) { SetString(fisCopyright, v); }
    const UnicodeString& GetDate() const { return strings_[fisDate]; }
    void SetDate(const UnicodeString& v) { SetString(fisDate, v); }
    const UnicodeString& GetEncoder() const { return strings_[fisEncoder]; }
    void SetEncoder(const UnicodeString& v) { SetString(fisEncoder, v); }
    const UnicodeString& GetGenre() const { return strings_[fisGenre]; }
    void SetGenre(const UnicodeString& v) { SetString(fisGenre, v); }
    const UnicodeString& GetCueSheet() const { return strings_[fisCueSheet]; }
    void SetCueSheet(const UnicodeString& v) { SetString(fisCueSheet, v); }
    const UnicodeString& GetLink() const { return strings_[fisLink]; }
    void SetLink(const UnicodeString& v) { SetString(fisLink, v); }
    const UnicodeString& GetLyrics() const { return strings_[fisLyrics]; }
    void SetLyrics(const UnicodeString& v) { SetString(fisLyrics, v); }
    const UnicodeString& GetTitle() const { return strings_[fisTitle]; }
    void SetTitle(const UnicodeString& v) { SetString(fisTitle, v); }
    const UnicodeString& GetTrack() const { return strings_[fisTrack]; }
    void SetTrack(const UnicodeString& v) { SetString(fisTrack, v); }
    const UnicodeString& GetDisk() const { return strings_[fisDisk]; }
    void SetDisk(const UnicodeString& v) { SetString(fisDisk, v); }
    const UnicodeString& GetPublisher() const { return strings_[fisPublisher]; }
    void SetPublisher(const UnicodeString& v) { SetString(fisPublisher, v); }

    // The rule by which Mix takes a text: an empty other text, or any other text when the other
    // record is unsure or preferBetter is off, only fills an empty own text. Otherwise the other
    // text wins when it holds characters code page 1250 cannot carry and the own does not, or
    // when both are alike in that and the own is shorter.
    static void MixStrings(UnicodeString& own, const UnicodeString& other, bool preferBetter,
                           bool otherUnsure);

protected:
    void Changed();
    bool IsAssigning() const { return (flags_ & FlagAssigning) != 0; }

    virtual void DoAssign(TNUQCustomFileInfo* source);
    virtual void DoChanged() {}
    virtual void DoGeneralize(TNUQCustomFileInfo* other);
    virtual void DoMix(TNUQCustomFileInfo* other, bool preferBetter);

    // Written directly by Mix, Generalize and ClearData (no cut, no notice).
    TNUQFileInfoTexts strings_;

private:
    static constexpr Byte FlagAssigning = 1;
    static constexpr Byte FlagChangePending = 2;

    UnicodeString NumberPart(Integer index) const;
    UnicodeString TotalPart(Integer index) const;
    void SetNumberPart(Integer index, const UnicodeString& number);
    void SetTotalPart(Integer index, const UnicodeString& total);
    void StoreNumberAndTotal(Integer index, const UnicodeString& number, const UnicodeString& total);

    float albumGain_ = 0;
    float albumPeak_ = 0;
    SmallInt bpm_ = 0;
    Int64 fileSize_ = 0;
    Byte flags_ = 0;
    float trackGain_ = 0;
    float trackPeak_ = 0;
    Word updateCount_ = 0;
    UnicodeString fileName_;
    TNUQStreamInfo streamInfo_;
};

// A free-form name/value pair; both 8-bit (tag readers store UTF-8 or raw values).
class TNUQFileInfoCustomField : public TObject {
    ZOLV_CLASS(TNUQFileInfoCustomField, TObject)
public:
    TNUQFileInfoCustomField() = default;
    TNUQFileInfoCustomField(const RawByteString& name, const RawByteString& data) : Name(name), Data(data) {}
    RawByteString Name;
    RawByteString Data;
};

// Owning list of custom fields; names compare ignoring case and may repeat. OnChanged (of the
// object list) fires after every change.
class TNUQFileInfoCustomFields : public TVUXObjectList {
    ZOLV_CLASS(TNUQFileInfoCustomFields, TVUXObjectList)
public:
    TNUQFileInfoCustomFields() : TVUXObjectList(true) {}

    // Always appends.
    Integer Add(const RawByteString& name, const RawByteString& data);
    // The LAST item of that name, or -1.
    Integer Find(const RawByteString& name) const;
    bool Find(const RawByteString& name, TNUQFileInfoCustomField*& item) const;
    // The data of that item, empty when there is none.
    RawByteString GetValue(const RawByteString& name) const;
    // Removes that one item.
    void Remove(const RawByteString& name);
    // Clears, then copies every pair in order.
    void Assign(const TNUQFileInfoCustomFields* other);
    // The same pairs in the same order.
    bool Equals(const TNUQFileInfoCustomFields* other) const;

    TNUQFileInfoCustomField* Items(Integer index) const {
        return TVUXObjectList::Items<TNUQFileInfoCustomField>(index);
    }

    static bool SameName(const RawByteString& a, const RawByteString& b);
};

class TNUQFileInfo : public TNUQCustomFileInfo {
    ZOLV_CLASS(TNUQFileInfo, TNUQCustomFileInfo)
public:
    TNUQFileInfo();
    ~TNUQFileInfo() override;

    // Called (sender: the record) after every effective change.
    TNotifyEvent OnChange;

    // Shared, not copied.
    const ComPtr<INUQImageContainer>& GetAlbumArt() const { return albumArt_; }
    void SetAlbumArt(const ComPtr<INUQImageContainer>& value);
    // Drops the reference without a notice.
    void ClearAlbumArt() { albumArt_ = nullptr; }

    TNUQFileInfoCustomFields* CustomFields() const { return customFields_.get(); }
    // Rating 0..5 read from tags; 0 = none.
    Integer GetMark() const { return mark_; }
    void SetMark(Integer value);

    bool IsEmpty() const override;
    void Clear() override;
    void ClearData() override;

protected:
    void DoAssign(TNUQCustomFileInfo* source) override;
    void DoChanged() override;
    void DoGeneralize(TNUQCustomFileInfo* other) override;
    void DoMix(TNUQCustomFileInfo* other, bool preferBetter) override;

private:
    void CustomFieldsChanged(TObject* sender);

    ComPtr<INUQImageContainer> albumArt_;
    std::unique_ptr<TNUQFileInfoCustomFields> customFields_;
    Integer mark_ = 0;
};

class TNUQChapters;

// Times in seconds; a Finish of -1 runs until the next chapter.
class TNUQChapter : public TObject {
    ZOLV_CLASS(TNUQChapter, TObject)
public:
    TNUQChapter() = default;
    TNUQChapter(TNUQChapters* owner, const UnicodeString& name, double start, double finish)
        : Owner(owner), Finish(finish), Start(start), Name(name) {}

    TNUQChapters* Owner = nullptr;
    double Finish = -1;
    double Start = 0;
    UnicodeString Name;

    // The position in its list, -1 without one.
    Integer GetIndex() const;
};

class TNUQChapters : public TVUXObjectList {
    ZOLV_CLASS(TNUQChapters, TVUXObjectList)
public:
    TNUQChapters() : TVUXObjectList(true) {}

    Integer Add(const UnicodeString& name, double start, double finish);
    // The name as UTF-8 bytes.
    Integer Add(const RawByteString& nameUtf8, double start, double finish);
    TNUQChapter* Items(Integer index) const { return TVUXObjectList::Items<TNUQChapter>(index); }
};

// Carries one record across components and threads; the last reference frees it.
struct INUQFileInfo : IUnknown {
    ZOLV_INTERFACE(INUQFileInfo, "{4E555146-494E-4601-A3C5-51D7E2B94C30}")
    virtual TNUQCustomFileInfo* GetData() = 0;
};

class TNUQFileInfoKeeper : public TInterfacedObject, public INUQFileInfo {
    ZOLV_CLASS(TNUQFileInfoKeeper, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, INUQFileInfo)
public:
    // Owns a new empty TNUQFileInfo.
    TNUQFileInfoKeeper();
    // Takes ownership of the record.
    explicit TNUQFileInfoKeeper(std::unique_ptr<TNUQCustomFileInfo> record);
    ~TNUQFileInfoKeeper() override;

    TNUQCustomFileInfo* GetData() override { return data_.get(); }

private:
    std::unique_ptr<TNUQCustomFileInfo> data_;
};

class TNUQFileInfoUtils {
public:
    TNUQFileInfoUtils() = delete;

    // "Artist - Title", the title alone, or the file's name with its extension.
    static UnicodeString GetFileTitle(const UnicodeString& fileName, const UnicodeString& artist,
                                      const UnicodeString& title);
    static UnicodeString GetFileTitle(const TNUQCustomFileInfo* info);
    // Splits the file's name (without folder and extension) at its first " - "; the outputs are
    // untouched when there is none.
    static bool ExtractArtistAndTitleFromFileName(const UnicodeString& fileName, UnicodeString& artist,
                                                  UnicodeString& title);
    // Why a file that no reader could take cannot be read, for the user: it is missing, may not
    // be read, is empty, or else it is damaged or in no format the system knows.
    static UnicodeString GetUnreadableReason(const UnicodeString& fileName);
};
