#pragma once
// MPEG-4 audio files (AAC, ALAC, FLAC, Opus, AC-3 and E-AC-3 in the ISO base media format):
// stream properties from the first audio track, the iTunes-style item list (moov/udta/meta/ilst) and Nero
// chapters (moov/udta/chpl). Saving rewrites only the movie atom: "free" padding absorbs the change where it
// can, and when the movie atom grows or shrinks in front of media data, the chunk offsets
// ("stco" and "co64") of every track are shifted by the same amount.
//
// Only the movie and file-type atoms are loaded; the media data and any other top-level atom
// stay in the file untouched. Items nobody edited stay as they are; of several covers the first
// is the album art, and an edited one replaces only that one. Several values of an item (data
// atoms) show joined by "; ", and an edited text is split there again. A file whose movie atom does not
// read whole is not saved (EQEKDamagedFile).
//
// Threading: one thread at a time.

#include "runtime/audioinfo/NUQ.FileFormats.MP4.h"
#include "runtime/audioinfo/QEK.Core.h"

class TQEKTagM4A : public TQEKTag {
    ZOLV_CLASS(TQEKTagM4A, TQEKTag)
public:
    TQEKTagM4A();

private:
    friend class TQEKTagsContainerM4A;
};

// The atom tree of an M4A file: top-level atoms other than the movie and the file type are
// known by position and size only.
class TQEKM4AContainer : public TMP4Container {
public:
    TMP4AtomClass GetAtomClass(TMP4AtomID parentID, TMP4AtomID id) override;
};

// An atom whose content is never read (the media data).
class TQEKM4ATrackDataAtom : public TMP4Atom {
public:
    using TMP4Atom::TMP4Atom;
    void LoadContent(TStream*, Int64) override {}
    bool LoadsContent() const override { return false; }
    Int64 DataGetSize() override { return 0; }
    void DataLoad(TStream*, Int64) override {}
    void DataSave(TStream*) override {}
};

// The item list being written, made when missing.
class TQEKM4ABuildHelper {
public:
    // Raises Exception "TQEKM4ABuildHelper: "moov" atom not found!" without a movie atom; adds a
    // missing udta, meta (with its handler) and ilst.
    explicit TQEKM4ABuildHelper(TMP4Container* tree);

    // Removes every item of the type.
    void Remove(TMP4AtomID id);
    // Replaces the items of the type by one in the first one's place (appended when there was
    // none; nothing for an empty value). The values of record field `index` (QEKFieldValues)
    // are its data atoms.
    void WriteText(TMP4AtomID id, const UnicodeString& text, Integer index);
    void WritePair(TMP4AtomID id, Integer number, Integer total);
    void WriteWord(TMP4AtomID id, Integer value);
    void WriteImage(TMP4AtomID id, const RawByteString& bytes);
    // Replaces the first picture of the item (removes it for no bytes); the others stay.
    void WriteFirstImage(TMP4AtomID id, const RawByteString& bytes);
    // A "----" item of the iTunes namespace: the first one of that name is replaced (the others
    // of that name go), a new one appended, or with an empty value all of them removed.
    void WriteCustom(const RawByteString& name, const UnicodeString& text);

    TMP4Atom* GetIlst() const { return ilst_; }

private:
    TMP4Atom* ilst_ = nullptr;
};

class TQEKTagsContainerM4A : public TQEKTagsContainer {
    ZOLV_CLASS(TQEKTagsContainerM4A, TQEKTagsContainer)
public:
    static constexpr const char16_t* ClassNameW = u"TQEKTagsContainerM4A";

    TQEKTagsContainerM4A();
    ~TQEKTagsContainerM4A() override;

    bool DataRead(TStream* stream) override;
    bool DataWrite(TStream* stream) override;
    TQEKTagsContainerAttributes GetAttributes() const override { return ClassAttributes(); }
    static TQEKTagsContainerAttributes ClassAttributes() {
        return {tcaCanCheckByContent, tcaAlbumArtSupports, tcaLyricsSupports};
    }
    static UnicodeString ClassSupportsExts() { return u"*.m4a;*.mp4;*.m4b;*.m4r;"; }

    // An "ftyp" with the brand "M4A ", "M4B ", "mp41" or "mp42".
    static bool IsSupports(TMP4AtomFTYP* ftyp);
    // The tree of the stream when it is an accepted file.
    static bool CreateContainer(TStream* stream, std::unique_ptr<TQEKM4AContainer>& tree);

    TQEKTagM4A* Tag() const { return tag_; }
    TNUQChapters* Chapters() const { return chapters_.get(); }

    // The first track of AAC, ALAC, FLAC, Opus, AC-3 or E-AC-3 audio; channels, rate and bits
    // from the codec's own configuration where the sample entry holds placeholders.
    bool ReadStreamInfo(TMP4Atom* mdia);
    // The track's edit list, when it has one, gives the duration.
    void ReadEditListDuration(TMP4Atom* moov, TMP4Atom* trak);
    // The stream the tree was read from, where a cover can stay until it is asked for.
    void ReadTags(TMP4Atom* ilst, TStream* stream);
    void ReadTagsProcessCustom(TMP4Atom* item);
    void ReadChapters(TMP4Atom* chpl);
    // The tag into the item list of the tree (which must hold a movie atom); the meta atom is
    // removed instead when the tag is marked for deletion.
    void WriteTags(TMP4Container* tree);
    // Raises EQEKDamagedFile when the part of the tree a save rewrites does not check out: the
    // movie atom and the lists the items go into must read as atoms whole, every track needs an
    // intact chunk offset table pointing into the file, and without a movie or media atom the
    // top-level atoms must fill the file.
    static void CheckTree(TStream* stream, TMP4Container* tree);

private:
    std::unique_ptr<TNUQChapters> chapters_;
    TQEKTagM4A* tag_;
};
