/*
 * Reads nested, size-prefixed atoms from a stream into a tree of typed nodes and writes the tree
 * back. Load passes the stream to LoadChildren, which decodes each header, has Add pick the node's
 * kind through GetAtomClass, and calls LoadContent; that tries the content as children first and
 * falls back on DataLoad. Saving mirrors this: SaveHeader computes the size from the current
 * content, then SaveContent writes children or data. A kind's DataGetSize must therefore equal the
 * bytes its DataSave writes, or the sizes of all its ancestors are wrong too.
 */
#include "runtime/audioinfo/NUQ.FileFormats.MP4.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/audioinfo/NUQ.ReadBuffer.h"
#include "runtime/audioinfo/QEK.ByteView.h"
#include "runtime/foundation/VUX.StreamUtils.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr TMP4AtomID kDataAtom = MP4AtomID("data");
constexpr TMP4AtomID kMetaAtom = MP4AtomID("meta");
constexpr TMP4AtomID kUdtaAtom = MP4AtomID("udta");
constexpr TMP4AtomID kFreeAtom = MP4AtomID("free");

// High half first: 0x0000000100000002 is written as 00 00 00 01 00 00 00 02.
void PutBE64(RawByteString& out, UInt64 v) {
    QEKPutBE32(out, Cardinal(v >> 32));
    QEKPutBE32(out, Cardinal(v));
}

void WriteBytes(TStream* stream, const RawByteString& bytes) {
    if (!bytes.empty()) stream->WriteBuffer(bytes.data(), Int64(bytes.size()));
}

// A top-level atom's bytes in memory, at their offsets in the file: a tree is read with one
// read per top-level atom instead of several calls per atom. The bytes go into the thread's
// read buffer (a cover alone is some hundred kilobytes), not into a fresh one per file.
class TWindowStream : public TStream {
public:
    // The source must stand at the first content byte, whose file offset is base; the bytes are
    // consumed from it here.
    TWindowStream(TStream* source, Int64 size, Int64 base)
        : data_(buffer_.Reserve(std::size_t(size))), size_(size), base_(base), position_(base) {
        source->ReadBuffer(data_, size);
    }
    // Stops at the window's end: with base 1000, size 50 and position 1040, a request for 20 bytes
    // returns 10. A position outside the window returns 0.
    Int64 Read(void* buffer, Int64 count) override {
        const Int64 at = position_ - base_;
        if (count <= 0 || at < 0 || at >= size_) return 0;
        const Int64 n = std::min(count, size_ - at);
        std::memcpy(buffer, data_ + at, std::size_t(n));
        position_ += n;
        return n;
    }
    Int64 Write(const void*, Int64) override { return 0; }
    // Positions are file offsets, not offsets into the window, so loading code works the same on a
    // window and on the file. A seek may land outside the window; Read and Take then deliver
    // nothing.
    Int64 Seek(Int64 offset, TSeekOrigin origin) override {
        const Int64 from = origin == soBeginning ? 0 : origin == soCurrent ? position_ : Size();
        position_ = std::max<Int64>(0, from + offset);
        return position_;
    }
    Int64 Size() override { return base_ + size_; }
    // The next `count` bytes where they lie, consumed, or null when fewer are left.
    const char* Take(Int64 count) {
        // The pointer leads into the window's buffer, so the caller has to copy the bytes while
        // the window lives. The count must not be negative; ReadExact clamps it before calling.
        const Int64 at = position_ - base_;
        if (at < 0 || count > size_ - at) return nullptr;
        position_ += count;
        return data_ + at;
    }

private:
    // Must stay declared before data_: members are initialised in declaration order, and data_
    // comes from this buffer's Reserve.
    TNUQReadBuffer<TNUQReadBufferSlot::Atom> buffer_;
    char* data_;
    Int64 size_;
    Int64 base_;
    Int64 position_;
};

// A negative size counts as zero. When a window has fewer bytes left than asked for, Take gives
// null and the request goes on to ReadBuffer.
RawByteString ReadExact(TStream* stream, Int64 size) {
    size = std::max<Int64>(0, size);
    // From a window the bytes are copied once, not into zeros first.
    if (auto* window = dynamic_cast<TWindowStream*>(stream))
        if (const char* p = window->Take(size)) return RawByteString(p, std::size_t(size));
    RawByteString b(std::size_t(size), '\0');
    if (!b.empty()) stream->ReadBuffer(b.data(), Int64(b.size()));
    return b;
}

// Larger top-level atoms are read from the stream itself.
constexpr Int64 kWindowLimit = 64 * 1048576;

// The first padding atom of the tree, in FindRecursive's order.
TMP4AtomFree* FindFree(const TMP4Atom* root) {
    for (Integer i = 0; i < root->GetChildAtomCount(); ++i)
        if (auto* f = dynamic_cast<TMP4AtomFree*>(root->GetChildAtom(i))) return f;
    // Descends only when no direct child is padding, so a shallow padding atom wins over a deeper
    // one that comes earlier in the file.
    for (Integer i = 0; i < root->GetChildAtomCount(); ++i)
        if (TMP4AtomFree* f = FindFree(root->GetChildAtom(i))) return f;
    return nullptr;
}

// Takes at most 8 bytes, most significant first: 00 00 01 02 gives 258.
UInt64 BE(const Byte* p, int n) {
    UInt64 v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

// Unpacks from the lowest byte up, the reverse of MP4AtomID, so the characters come out in file
// order and can be appended to a header as they are.
RawByteString AtomGetName(TMP4AtomID id) {
    RawByteString s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[std::size_t(i)] = char(id >> (8 * i));
    return s;
}

bool MP4AtomIDIsValid(TMP4AtomID id) {
    for (int i = 0; i < 4; ++i) {
        const Byte b = Byte(id >> (8 * i));
        if ((b < 0x20 || b > 0x7A) && b != 0xA9) return false;
    }
    return true;
}

// On failure the stream may already have moved by 8 or 16 bytes; TryLoadChildren rewinds it before
// the content is read as data.
bool TMP4AtomHeader::Decode(TStream* stream, Int64 maxSize, bool toEnd, bool pastEnd) {
    Byte h[16];
    if (maxSize < 8 || stream->Read(h, 8) != 8) return false;
    // Packed lowest byte first, unlike the big-endian size before it, so that it compares equal to
    // the MP4AtomID constants.
    ID = Cardinal(h[4]) | Cardinal(h[5]) << 8 | Cardinal(h[6]) << 16 | Cardinal(h[7]) << 24;
    if (!MP4AtomIDIsValid(ID)) return false;
    Size = Int64(BE(h, 4));
    HeaderSize = 8;
    // A stored size of 1 means that the real size follows the type as a 64-bit number.
    if (Size == 1) {
        if (maxSize < 16 || stream->Read(h + 8, 8) != 8) return false;
        const UInt64 large = BE(h + 8, 8);
        // Compared while still unsigned: a value with the top bit set would turn negative as Int64
        // and pass for small. The limit of 2^62 keeps it positive where maxSize is no bound.
        if (large > UInt64(pastEnd ? UInt64(1) << 62 : UInt64(maxSize))) return false;
        Size = Int64(large);
        HeaderSize = 16;
    } else if (Size == 0 && toEnd) {
        // The last atom of a file may run to its end.
        Size = maxSize;
    }
    // Also rejects a size of 0 where toEnd is off, since 0 is below the header size of 8.
    return Size >= HeaderSize && (Size <= maxSize || pastEnd);
}

// --- TMP4Atom -------------------------------------------------------------------------------

TMP4Atom::TMP4Atom(TMP4Atom* parent) : Parent(parent), depth_(parent ? parent->depth_ + 1 : 0) {}

TMP4Atom::~TMP4Atom() = default;

// Climbs to the root, where TMP4Container returns itself. A tree without a container at its top
// yields null, and Insert then creates raw atoms only.
TMP4Container* TMP4Atom::GetContainer() {
    return Parent ? Parent->GetContainer() : nullptr;
}

// The returned pointer is owned by children_ and dies with Delete or Clear. The index is clamped:
// with 3 children, 99 appends and -1 inserts at the front.
TMP4Atom* TMP4Atom::Insert(Integer index, TMP4AtomID id) {
    TMP4Container* container = GetContainer();
    // The root has no type of its own, so its children are looked up with parent type 0.
    const TMP4AtomID parentID = Parent ? ID : 0;
    std::unique_ptr<TMP4Atom> atom =
        container ? container->GetAtomClass(parentID, id)(this) : std::make_unique<TMP4AtomRaw>(this);
    atom->ID = id;
    index = std::clamp<Integer>(index, 0, GetChildAtomCount());
    TMP4Atom* raw = atom.get();
    children_.insert(children_.begin() + index, std::move(atom));
    return raw;
}

TMP4Atom* TMP4Atom::Add(TMP4AtomID id) {
    return Insert(GetChildAtomCount(), id);
}

bool TMP4Atom::Delete(Integer index) {
    if (index < 0 || index >= GetChildAtomCount()) return false;
    children_.erase(children_.begin() + index);
    return true;
}

// The parent check refuses an atom from elsewhere in the tree. On success the child is destroyed,
// so the caller's pointer is dead afterwards.
bool TMP4Atom::Delete(TMP4Atom* child) {
    return child && child->Parent == this && Delete(child->GetIndex());
}

bool TMP4Atom::Delete(std::initializer_list<TMP4AtomID> path) {
    TMP4Atom* atom = nullptr;
    return Find(path, atom) && atom->Parent && atom->Parent->Delete(atom);
}

bool TMP4Atom::Find(TMP4AtomID id, TMP4Atom*& child) const {
    for (const auto& c : children_)
        if (c->ID == id) {
            child = c.get();
            return true;
        }
    child = nullptr;
    return false;
}

// An empty path finds nothing: it returns false and sets atom to null, so Delete with an empty
// path removes nothing.
bool TMP4Atom::Find(std::initializer_list<TMP4AtomID> path, TMP4Atom*& atom) const {
    const TMP4Atom* at = this;
    TMP4Atom* next = nullptr;
    for (const TMP4AtomID id : path) {
        if (!at->Find(id, next)) {
            atom = nullptr;
            return false;
        }
        at = next;
    }
    atom = next;
    return path.size() > 0;
}

bool TMP4Atom::FindRecursive(TMP4AtomID id, TMP4Atom*& atom) const {
    if (Find(id, atom)) return true;
    for (const auto& c : children_)
        if (c->FindRecursive(id, atom)) return true;
    atom = nullptr;
    return false;
}

TMP4Atom* TMP4Atom::GetChildAtom(Integer index) const {
    return index >= 0 && index < GetChildAtomCount() ? children_[std::size_t(index)].get() : nullptr;
}

Integer TMP4Atom::GetIndex() const {
    if (!Parent) return -1;
    for (Integer i = 0; i < Parent->GetChildAtomCount(); ++i)
        if (Parent->children_[std::size_t(i)].get() == this) return i;
    return -1;
}

// Walks sibling atoms until the size is used up or a header fails to decode. Take 100 bytes whose
// first atom has 60: if the next header claims 50, the root cuts that atom to 40 and marks it
// truncated, while an untruncated inner atom stops and returns 40. Fewer than 8 bytes left also
// end the loop, as Decode needs a whole header.
Int64 TMP4Atom::LoadChildren(TStream* stream, Int64 size) {
    Int64 left = size;
    // Where the file ends early, the atom it ends in is read as far as it goes.
    const bool mayBeCut = Parent == nullptr || Truncated;
    while (left > 0) {
        const Int64 at = stream->Position();
        TMP4AtomHeader h;
        if (!h.Decode(stream, left, Parent == nullptr, mayBeCut)) break;
        const bool cut = h.Size > left;
        if (cut) h.Size = left;
        TMP4Atom* child = Add(h.ID);
        child->Size = h.Size;
        child->Position = at;
        // Set before LoadContent, because the child's own LoadChildren and TryLoadChildren read it
        // to decide whether a cut-off last atom is acceptable.
        child->Truncated = cut;
        // Only children of the root get a window; deeper atoms are read through the one of their
        // top-level ancestor, so windows do not nest in the shared buffer. Padding is left out
        // because its content is not read.
        if (!Parent && child->LoadsContent() && h.ContentSize() > 0 && h.ContentSize() <= kWindowLimit) {
            TWindowStream window(stream, h.ContentSize(), at + h.HeaderSize);
            child->LoadContent(&window, h.ContentSize());
        } else {
            child->LoadContent(stream, h.ContentSize());
        }
        // Moves to the next sibling by the header's size, however much the child consumed. Padding
        // relies on this, as it reads none of its content.
        stream->SetPosition(at + h.Size);
        left -= h.Size;
    }
    return std::max<Int64>(0, left);
}

// Sets up a retry: whenever it returns false, children_ is empty and the stream is back at the
// content's start, so the caller can go on with DataLoad. At the depth limit it gives up before
// reading anything.
bool TMP4Atom::TryLoadChildren(TStream* stream, Int64 contentSize) {
    if (depth_ >= kMP4MaxDepth) return false;
    const Int64 start = stream->Position();
    const Int64 left = LoadChildren(stream, contentSize);
    if (!children_.empty()) {
        // An atom cut off by the end of the file ends in the middle of a child.
        if (left == 0 || (Truncated && left < 8)) return true;
        // With 100 content bytes and children taking 96, four zero bytes become the trailer; four
        // other bytes, or 8 or more left over, make the whole content data.
        if (left < 8) {
            stream->SetPosition(start + contentSize - left);
            RawByteString rest(std::size_t(left), '\0');
            if (stream->Read(rest.data(), left) == left &&
                std::all_of(rest.begin(), rest.end(), [](char c) { return c == 0; })) {
                Trailer = std::move(rest);
                return true;
            }
        }
        // Atoms that do not fill their parent were bytes that only looked like atoms.
        children_.clear();
    }
    stream->SetPosition(start);
    return false;
}

// Empty content never reaches DataLoad, so the atom keeps its field defaults and the minimum-size
// checks of the typed kinds do not apply to it.
void TMP4Atom::LoadContent(TStream* stream, Int64 contentSize) {
    if (contentSize <= 0) return;
    if (!TryLoadChildren(stream, contentSize)) DataLoad(stream, contentSize);
}

void TMP4Atom::SaveChildren(TStream* stream) {
    for (const auto& c : children_) {
        c->SaveHeader(stream);
        c->SaveContent(stream);
    }
}

// Children take precedence over data: once an atom has a child, its own data is no longer written.
// CalculateSize makes the same choice, and the two must stay in step.
void TMP4Atom::SaveContent(TStream* stream) {
    if (!children_.empty()) {
        SaveChildren(stream);
        WriteBytes(stream, Trailer);
    } else {
        DataSave(stream);
    }
}

// Overwrites the Size that was read with the size about to be written. The content must not change
// between this call and SaveContent.
void TMP4Atom::SaveHeader(TStream* stream) {
    Size = CalculateSize();
    RawByteString h;
    // Size already includes the header, 16 bytes in this form; the 32-bit field then holds the
    // marker 1.
    if (Size > Int64(0xFFFFFFFFu)) {
        QEKPutBE32(h, 1);
        h += AtomGetName(ID);
        PutBE64(h, UInt64(Size));
    } else {
        QEKPutBE32(h, Cardinal(Size));
        h += AtomGetName(ID);
    }
    WriteBytes(stream, h);
}

Int64 TMP4Atom::CalculateSize() {
    Int64 content = 0;
    if (children_.empty()) {
        content = DataGetSize();
    } else {
        for (const auto& c : children_)
            content += c->CalculateSize();
        content += Int64(Trailer.size());
    }
    // Content of 0xFFFFFFF7 bytes plus 8 just fits 32 bits; one byte more needs the 16-byte
    // header. The sum returned here then exceeds the limit that SaveHeader tests, so it writes the
    // long form.
    return content + (content + 8 > Int64(0xFFFFFFFFu) ? 16 : 8);
}

// Drops only what the base class holds; a kind's own fields stay unless its override resets them.
void TMP4Atom::Clear() {
    children_.clear();
    Trailer.clear();
}

// A kind that can exist without children has to override this, DataLoad and DataSave together:
// loading and saving a childless atom goes through them.
Int64 TMP4Atom::DataGetSize() {
    throw ENotImplemented(u"not implemented");
}

void TMP4Atom::DataLoad(TStream*, Int64) {
    throw ENotImplemented(u"not implemented");
}

void TMP4Atom::DataSave(TStream*) {
    throw ENotImplemented(u"not implemented");
}

// --- Kinds ----------------------------------------------------------------------------------

void TMP4AtomRaw::DataLoad(TStream* stream, Int64 size) {
    Data = ReadExact(stream, size);
}

void TMP4AtomRaw::DataSave(TStream* stream) {
    WriteBytes(stream, Data);
}

// The size check comes before the subtraction of 8. Its exception passes through the enclosing
// loads up to TMP4Container::Load, which then drops the whole tree, not just this atom.
void TMP4AtomData::DataLoad(TStream* stream, Int64 size) {
    if (size < 8) throw Exception(u"TMP4AtomData: Invalid atom Size");
    Byte h[8];
    stream->ReadBuffer(h, 8);
    // Straight into the payload: a cover is read once, not into a buffer and then copied.
    RawByteString payload = ReadExact(stream, size - 8);
    DataType = Cardinal(BE(h, 4));
    Locale = Cardinal(BE(h + 4, 4));
    Payload = std::move(payload);
}

void TMP4AtomData::DataSave(TStream* stream) {
    RawByteString h;
    QEKPutBE32(h, DataType);
    QEKPutBE32(h, Locale);
    WriteBytes(stream, h + Payload);
}

void TMP4AtomData::Clear() {
    TMP4Atom::Clear();
    DataType = 0;
    Locale = 0;
    Payload.clear();
}

// For the numeric types the bytes 01 02 give 258; further bytes are ignored and a single byte
// gives 0. Text that does not parse as a number gives 0 as well, so 0 does not tell a missing
// value from a stored one.
Integer TMP4AtomData::DataGetAsInteger() const {
    if (DataType == 0 || DataType == 21) {
        if (Payload.size() < 2) return 0;
        return Integer(BE(reinterpret_cast<const Byte*>(Payload.data()), 2));
    }
    Integer v = 0;
    return TryStrToInt(rtl::Utf8ToUtf16(Payload), v) ? v : 0;
}

UnicodeString TMP4AtomData::DataGetAsUnicodeString() const {
    if (DataType == 0 || DataType == 21) return IntToStr(DataGetAsInteger());
    if (DataType == 1) return rtl::Utf8ToUtf16(Payload);
    return {};
}

// Clear also removes any children, which would otherwise be saved in place of the new payload, and
// resets the locale to 0. The bytes must not be this atom's own Payload, since that is emptied
// before the copy.
void TMP4AtomData::DataSetAs(Cardinal type, const RawByteString& bytes) {
    Clear();
    DataType = type;
    Payload = bytes;
}

void TMP4AtomData::DataSetAsUnicodeString(const UnicodeString& text) {
    DataSetAs(1, rtl::Utf16ToUtf8(text));
}

// High byte first, as DataGetAsInteger expects for type 21: 258 is stored as 01 02.
void TMP4AtomData::DataSetAsWord(Word value) {
    DataSetAs(21, RawByteString{char(value >> 8), char(value)});
}

// The version word has to be consumed before the children are tried, or its bytes would be taken
// for an atom's size. Content shorter than 4 bytes fills only the first bytes of VersionFlags.
void TMP4AtomMeta::LoadContent(TStream* stream, Int64 contentSize) {
    const RawByteString v = ReadExact(stream, std::min<Int64>(4, std::max<Int64>(0, contentSize)));
    std::memcpy(VersionFlags, v.data(), v.size());
    if (contentSize <= 4) return;
    if (!TryLoadChildren(stream, contentSize - 4)) DataLoad(stream, contentSize - 4);
}

// These 4 bytes are the ones that the CalculateSize override adds to the base result.
void TMP4AtomMeta::SaveContent(TStream* stream) {
    stream->WriteBuffer(VersionFlags, 4);
    TMP4Atom::SaveContent(stream);
}

void TMP4AtomMeta::DataLoad(TStream* stream, Int64 size) {
    Rest = ReadExact(stream, size);
}

void TMP4AtomMeta::DataSave(TStream* stream) {
    WriteBytes(stream, Rest);
}

// Written in pieces, so the 64-bit padding size never has to fit an Integer: 100000 bytes go out
// as 65536 and 34464.
void TMP4AtomFree::DataSave(TStream* stream) {
    for (Int64 left = PaddingSize; left > 0;) {
        const Integer n = Integer(std::min<Int64>(left, 65536));
        StreamWritePadding(stream, n);
        left -= n;
    }
}

// Content below 4 bytes fills only part of Flags and leaves the text empty.
void TMP4AtomName::DataLoad(TStream* stream, Int64 size) {
    const RawByteString b = ReadExact(stream, size);
    std::memcpy(Flags, b.data(), std::min<std::size_t>(4, b.size()));
    Text = b.size() > 4 ? b.substr(4) : RawByteString();
}

void TMP4AtomName::DataSave(TStream* stream) {
    stream->WriteBuffer(Flags, 4);
    WriteBytes(stream, Text);
}

// The 8 bytes are the version word and the count that DataSave writes before the offsets.
Int64 TMP4AtomSTCO::DataGetSize() {
    return 8 + Int64(Offsets.size()) * (wide_ ? 8 : 4);
}

void TMP4AtomSTCO::DataLoad(TStream* stream, Int64 size) {
    const RawByteString b = ReadExact(stream, size);
    TQEKByteView v(b);
    Cardinal count = 0;
    v.BE32(VersionFlags);
    v.BE32(count);
    const std::size_t width = wide_ ? 8 : 4;
    // The count can claim more than the atom holds; only the offsets that are there are kept.
    const std::size_t n = std::min<std::size_t>(count, v.Left() / width);
    // With 4-byte offsets, a count of 3 and 8 bytes left, two offsets are kept and Intact is
    // false; with 12 bytes left all three are kept and it is true. Surplus bytes after the table
    // also make it false.
    Intact = v.Ok() && n == count && v.Left() == n * width;
    Offsets.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        Offsets[i] = BE(v.Data() + 8 + i * width, int(width));
}

// The count comes from the offsets held, not from the one read. The narrow form stores the low 32
// bits of each offset, so callers must keep these below 4 GiB.
void TMP4AtomSTCO::DataSave(TStream* stream) {
    RawByteString out;
    out.reserve(std::size_t(DataGetSize()));
    QEKPutBE32(out, VersionFlags);
    QEKPutBE32(out, Cardinal(Offsets.size()));
    for (const UInt64 o : Offsets)
        if (wide_)
            PutBE64(out, o);
        else
            QEKPutBE32(out, Cardinal(o));
    WriteBytes(stream, out);
}

// With delta -100 and from 1000, an offset of 1500 becomes 1400 while 900 stays. The comparison
// uses the old offset, so from refers to the layout before the move. Results below zero become 0.
void TMP4AtomSTCO::AdjustOffsets(Int64 delta, Int64 from) {
    for (UInt64& o : Offsets)
        if (Int64(o) >= from) o = UInt64(std::max<Int64>(0, Int64(o) + delta));
}

void TMP4AtomFTYP::DataLoad(TStream* stream, Int64 size) {
    if (size < 8) throw Exception(u"TMP4AtomFTYP: AtomSize is invalid");
    const RawByteString b = ReadExact(stream, size);
    const auto* p = reinterpret_cast<const Byte*>(b.data());
    // Same byte order as the atom types, so brands can be compared with MP4AtomID constants.
    auto id = [&](std::size_t at) {
        return Cardinal(p[at]) | Cardinal(p[at + 1]) << 8 | Cardinal(p[at + 2]) << 16 |
               Cardinal(p[at + 3]) << 24;
    };
    MajorBrand = id(0);
    MinorVersion = Cardinal(BE(p + 4, 4));
    CompatibleBrands.clear();
    // One to three bytes at the end are no brand and are dropped: 18 content bytes give the brands
    // at 8 and 12.
    for (std::size_t at = 8; at + 4 <= b.size(); at += 4)
        CompatibleBrands.push_back(id(at));
}

void TMP4AtomFTYP::DataSave(TStream* stream) {
    RawByteString out = AtomGetName(MajorBrand);
    QEKPutBE32(out, MinorVersion);
    for (const TMP4AtomID b : CompatibleBrands)
        out += AtomGetName(b);
    WriteBytes(stream, out);
}

void TMP4AtomFTYP::Clear() {
    TMP4Atom::Clear();
    MajorBrand = 0;
    MinorVersion = 0;
    CompatibleBrands.clear();
}

bool TMP4AtomFTYP::CheckBrand(TMP4AtomID brand) const {
    return MajorBrand == brand ||
           std::find(CompatibleBrands.begin(), CompatibleBrands.end(), brand) != CompatibleBrands.end();
}

// --- TMP4Container --------------------------------------------------------------------------

TMP4Container::TMP4Container() : TMP4Atom(nullptr) {}

TMP4Container::~TMP4Container() = default;

// The factory chosen here fixes the node's C++ type for its lifetime. An override should keep
// TMP4AtomFree for "free", because AdjustPadding casts the atom it adds to that type without a
// check.
TMP4AtomClass TMP4Container::GetAtomClass(TMP4AtomID parentID, TMP4AtomID id) {
    switch (id) {
    case kDataAtom:
        return MP4AtomClass<TMP4AtomData>();
    case kMetaAtom:
        // Outside "udta" the atom is raw: its content is tried as children from the first byte,
        // with no version word skipped.
        return parentID == kUdtaAtom ? MP4AtomClass<TMP4AtomMeta>() : MP4AtomClass<TMP4AtomRaw>();
    case kFreeAtom:
        return MP4AtomClass<TMP4AtomFree>();
    case MP4AtomID("name"):
    case MP4AtomID("mean"):
        return MP4AtomClass<TMP4AtomName>();
    case MP4AtomID("stco"):
        return MP4AtomClass<TMP4AtomSTCO>();
    case MP4AtomID("co64"):
        return MP4AtomClass<TMP4AtomCO64>();
    case MP4AtomID("ftyp"):
        return MP4AtomClass<TMP4AtomFTYP>();
    default:
        return MP4AtomClass<TMP4AtomRaw>();
    }
}

// Starts from offset 0 wherever the stream stands. After an error the partly built tree is cleared
// as well, and the whole stream counts as unread.
void TMP4Container::Load(TStream* stream) {
    Clear();
    try {
        stream->SetPosition(0);
        Unread = LoadChildren(stream, stream->Size());
    } catch (const std::exception&) {
        Clear();
        Unread = stream->Size();
    }
}

// Just the sum of the children, since Save writes no header for the root.
Int64 TMP4Container::CalculateSize() {
    Int64 size = 0;
    for (const auto& c : children_)
        size += c->CalculateSize();
    return size;
}

// Measures the tree again after each change, since removing a padding atom also frees its header.
// Take a tree of 1050 bytes with 50 bytes of padding and a target of 1000: the padding would
// shrink to 0, so the atom goes, leaving 992; the gap of 8 is then filled by a new padding atom
// with no content.
Int64 TMP4Container::AdjustPadding(Int64 target) {
    Int64 diff = 0;
    for (;;) {
        diff = target - CalculateSize();
        TMP4AtomFree* free = diff != 0 ? FindFree(this) : nullptr;
        if (free) {
            // The found atom may lie deep in the tree, so it is removed through its own parent.
            if (free->PaddingSize + diff > 0)
                free->PaddingSize += diff;
            else
                free->Parent->Delete(free);
            continue;
        }
        // A padding atom needs 8 bytes for its header, so a gap of 100 gets 92 bytes of content. A
        // gap of 1 to 7 with no padding atom left to grow cannot be closed and is returned.
        if (diff >= 8) {
            static_cast<TMP4AtomFree*>(Add(kFreeAtom))->PaddingSize = diff - 8;
            continue;
        }
        break;
    }
    // Too large even without padding: the data after the tree moves anyway, so leave room for
    // the next rewrite.
    if (diff < 0) static_cast<TMP4AtomFree*>(Add(kFreeAtom))->PaddingSize = 4096;
    // Measured afresh because the added padding counts too: a tree of 1042 bytes for a target of
    // 1000 grows by 4104 to 5146, and the result is -4146.
    return target - CalculateSize();
}
