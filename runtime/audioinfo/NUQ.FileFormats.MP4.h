#pragma once
// The atom tree of ISO base media files (M4A, MP4, M4B). Any hierarchy is loaded generically:
// an atom's content is first tried as child atoms (the type check keeps binary payloads from
// passing for atoms, and the children must fill the content exactly, up to 7 trailing zero
// bytes kept as a trailer), else kept as the kind's data. A few kinds have typed content (iTunes-style
// "data" items, "name"/"mean" texts, "ftyp", "free" padding, "stco"/"co64" chunk offsets, "meta"
// with its version word). The tree saves back with recomputed sizes, and its "free" padding can
// be resized so that a rewritten movie atom keeps its byte size.
//
// Reading is bounded: every size is checked against what its parent has left, nesting deeper
// than kMP4MaxDepth is kept as raw bytes, and a derived tree can leave atoms unloaded (the
// media data). Sizes of the 64-bit form and the "to the end" form (0) are understood.
//
// Threading: a tree belongs to one thread at a time.

#include "platform/rtl/System.h"

#include <initializer_list>
#include <memory>
#include <vector>

class TStream;
class TMP4Container;

// The four type characters as they stand in the file (the first in the lowest byte).
using TMP4AtomID = Cardinal;

constexpr TMP4AtomID MP4AtomID(const char (&s)[5]) {
    return Cardinal(Byte(s[0])) | Cardinal(Byte(s[1])) << 8 | Cardinal(Byte(s[2])) << 16 |
           Cardinal(Byte(s[3])) << 24;
}
// The four characters as 8-bit text.
RawByteString AtomGetName(TMP4AtomID id);
// Each byte a space to 'z', or 0xA9.
bool MP4AtomIDIsValid(TMP4AtomID id);

constexpr Integer kMP4MaxDepth = 24;

struct TMP4AtomHeader {
    Int64 Size = 0; // header included
    TMP4AtomID ID = 0;
    Integer HeaderSize = 8; // 16 for the 64-bit form

    // Reads a header at the stream's position; false when it does not fit into maxSize bytes,
    // its size is below its header or its type is not valid. The size 0 ("to the end") is taken
    // only where toEnd allows it: inside an atom, a zero word is more likely a payload's. With
    // pastEnd a whole header whose atom runs past maxSize is taken too (Size stays as stored):
    // a file cut short ends inside its last atom.
    bool Decode(TStream* stream, Int64 maxSize, bool toEnd = false, bool pastEnd = false);
    Int64 ContentSize() const { return Size - HeaderSize; }
};

class TMP4Atom;
using TMP4AtomClass = std::unique_ptr<TMP4Atom> (*)(TMP4Atom* parent);
template <class T> TMP4AtomClass MP4AtomClass() {
    return [](TMP4Atom* parent) -> std::unique_ptr<TMP4Atom> { return std::make_unique<T>(parent); };
}

class TMP4Atom {
public:
    explicit TMP4Atom(TMP4Atom* parent);
    virtual ~TMP4Atom();
    TMP4Atom(const TMP4Atom&) = delete;
    TMP4Atom& operator=(const TMP4Atom&) = delete;

    // A new last child of the kind the container gives for this atom's type and the new one.
    TMP4Atom* Add(TMP4AtomID id);
    // The same, inserted at an index (clamped).
    TMP4Atom* Insert(Integer index, TMP4AtomID id);
    bool Delete(Integer index);
    bool Delete(TMP4Atom* child);
    // The atom at the end of the path below this one, removed from its parent.
    bool Delete(std::initializer_list<TMP4AtomID> path);
    // The first direct child of that type.
    bool Find(TMP4AtomID id, TMP4Atom*& child) const;
    // Child by child along the path.
    bool Find(std::initializer_list<TMP4AtomID> path, TMP4Atom*& atom) const;
    // The direct children first, then depth-first into each child in order.
    bool FindRecursive(TMP4AtomID id, TMP4Atom*& atom) const;

    TMP4Atom* GetChildAtom(Integer index) const;
    Integer GetChildAtomCount() const { return Integer(children_.size()); }
    // Position in the parent; -1 for the root.
    Integer GetIndex() const;
    RawByteString GetName() const { return AtomGetName(ID); }
    Integer GetDepth() const { return depth_; }

    virtual TMP4Container* GetContainer();
    // False for kinds whose content is never read (padding, media data).
    virtual bool LoadsContent() const { return true; }
    // Returns the bytes at the end that were no atoms (0 when the atoms fill the size).
    Int64 LoadChildren(TStream* stream, Int64 size);
    virtual void LoadContent(TStream* stream, Int64 contentSize);
    void SaveChildren(TStream* stream);
    virtual void SaveContent(TStream* stream);
    void SaveHeader(TStream* stream);
    // The size the atom takes when saved: its header and its children or data.
    virtual Int64 CalculateSize();
    // Drops the children.
    virtual void Clear();

    // The content without children; the base kind has none and raises ENotImplemented.
    virtual Int64 DataGetSize();
    virtual void DataLoad(TStream* stream, Int64 size);
    virtual void DataSave(TStream* stream);

    TMP4AtomID ID = 0;
    TMP4Atom* Parent;
    Int64 Position = 0; // of the header in the stream read
    Int64 Size = 0;     // as read
    // Zero bytes after the children, too few for an atom (some writers end a list with a zero
    // word); written back after them.
    RawByteString Trailer;
    // The atom ran past the end of the file (or of a parent that did): only what was there is
    // loaded, and its last child may be cut off as well.
    bool Truncated = false;

protected:
    // The content tried as child atoms: they must fill it (up to a trailer of zeros), or it is
    // no list of atoms and stays data. False when no children came out; the stream is then left
    // where the content starts.
    bool TryLoadChildren(TStream* stream, Int64 contentSize);

    std::vector<std::unique_ptr<TMP4Atom>> children_;

private:
    Integer depth_;
};

// Raw bytes: every kind without typed content.
class TMP4AtomRaw : public TMP4Atom {
public:
    using TMP4Atom::TMP4Atom;
    Int64 DataGetSize() override { return Int64(Data.size()); }
    void DataLoad(TStream* stream, Int64 size) override;
    void DataSave(TStream* stream) override;
    RawByteString Data;
};

// An iTunes-style value: type, locale, payload.
class TMP4AtomData : public TMP4Atom {
public:
    using TMP4Atom::TMP4Atom;
    Int64 DataGetSize() override { return Int64(Payload.size()) + 8; }
    // Raises Exception "TMP4AtomData: Invalid atom Size" below 8 bytes.
    void DataLoad(TStream* stream, Int64 size) override;
    void DataSave(TStream* stream) override;
    void Clear() override;

    // Types 0 and 21: the first two bytes, big-endian; otherwise the text as a decimal (0 when none).
    Integer DataGetAsInteger() const;
    // Types 0 and 21: the integer's digits; type 1: the UTF-8 text; otherwise empty.
    UnicodeString DataGetAsUnicodeString() const;
    void DataSetAs(Cardinal type, const RawByteString& bytes);
    void DataSetAsAnsiString(const RawByteString& bytes) { DataSetAs(1, bytes); }
    void DataSetAsUnicodeString(const UnicodeString& text);
    void DataSetAsRaw(const RawByteString& bytes) { DataSetAs(13, bytes); }
    void DataSetAsWord(Word value);

    Cardinal DataType = 0;
    Cardinal Locale = 0;
    RawByteString Payload;
};

// "meta" under "udta": a version word, then child atoms.
class TMP4AtomMeta : public TMP4Atom {
public:
    using TMP4Atom::TMP4Atom;
    void LoadContent(TStream* stream, Int64 contentSize) override;
    void SaveContent(TStream* stream) override;
    Int64 CalculateSize() override { return TMP4Atom::CalculateSize() + 4; }
    Int64 DataGetSize() override { return Int64(Rest.size()); }
    void DataLoad(TStream* stream, Int64 size) override;
    void DataSave(TStream* stream) override;
    Byte VersionFlags[4] = {};
    // What follows the version word when it is no child atoms.
    RawByteString Rest;
};

// Padding; its bytes are not kept.
class TMP4AtomFree : public TMP4Atom {
public:
    using TMP4Atom::TMP4Atom;
    Int64 DataGetSize() override { return PaddingSize; }
    void DataLoad(TStream*, Int64 size) override { PaddingSize = size; }
    void DataSave(TStream* stream) override;
    // The atom is only ever padding.
    void LoadContent(TStream* stream, Int64 contentSize) override { DataLoad(stream, contentSize); }
    bool LoadsContent() const override { return false; }
    Int64 PaddingSize = 0;
};

// "name" and "mean": a flags word, then 8-bit text.
class TMP4AtomName : public TMP4Atom {
public:
    using TMP4Atom::TMP4Atom;
    Int64 DataGetSize() override { return 4 + Int64(Text.size()); }
    void DataLoad(TStream* stream, Int64 size) override;
    void DataSave(TStream* stream) override;
    Byte Flags[4] = {};
    RawByteString Text;
};

// Chunk offsets: 32-bit ("stco") or 64-bit ("co64").
class TMP4AtomSTCO : public TMP4Atom {
public:
    TMP4AtomSTCO(TMP4Atom* parent, bool wide = false) : TMP4Atom(parent), wide_(wide) {}
    Int64 DataGetSize() override;
    void DataLoad(TStream* stream, Int64 size) override;
    void DataSave(TStream* stream) override;
    // Adds delta to every offset at or after `from` (the media data that moved).
    void AdjustOffsets(Int64 delta, Int64 from = 0);
    bool IsWide() const { return wide_; }
    // The table held as many offsets as its count says, and no more.
    bool Intact = true;
    Cardinal VersionFlags = 0;
    std::vector<UInt64> Offsets;

private:
    bool wide_;
};

class TMP4AtomCO64 : public TMP4AtomSTCO {
public:
    explicit TMP4AtomCO64(TMP4Atom* parent) : TMP4AtomSTCO(parent, true) {}
};

class TMP4AtomFTYP : public TMP4Atom {
public:
    using TMP4Atom::TMP4Atom;
    Int64 DataGetSize() override { return 8 + 4 * Int64(CompatibleBrands.size()); }
    // Raises Exception "TMP4AtomFTYP: AtomSize is invalid" below 8 bytes.
    void DataLoad(TStream* stream, Int64 size) override;
    void DataSave(TStream* stream) override;
    void Clear() override;
    // The major brand or one of the compatible ones.
    bool CheckBrand(TMP4AtomID brand) const;
    std::vector<TMP4AtomID> CompatibleBrands;
    TMP4AtomID MajorBrand = 0;
    Cardinal MinorVersion = 0;
};

// The root of a file: no header of its own.
class TMP4Container : public TMP4Atom {
public:
    TMP4Container();
    ~TMP4Container() override;

    TMP4Container* GetContainer() override { return this; }
    // The kind of a new atom by its parent's type (0 for the root) and its own.
    virtual TMP4AtomClass GetAtomClass(TMP4AtomID parentID, TMP4AtomID id);
    // The whole stream; any error leaves an empty tree.
    void Load(TStream* stream);
    // The bytes at the end of the stream that the last Load could not read as atoms.
    Int64 Unread = 0;
    void Save(TStream* stream) { SaveChildren(stream); }
    Int64 CalculateSize() override;
    // Resizes, removes or adds "free" padding so that the tree takes `target` bytes; returns
    // target minus the size reached (0 when it fits; otherwise the data after it must move).
    Int64 AdjustPadding(Int64 target);
};
