/*
 * Reads and writes skin packages built from a scrambled details block followed by a deflated,
 * scrambled file table. Load takes the version, the seed and the details, then ContentUnpack
 * inflates the rest and hands it to the virtual ContentLoad; LoadDetails stops before the content.
 * Save writes the same parts in the same order through DetailsSave and ContentPack. Both blocks
 * depend on the one seed stored ahead of them, so it has to be read first. A static initializer
 * hooks the formats into the manager.
 */
#include "shared/skins/packages/RUK.Skins.v350.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Ticks.h"
#include "platform/rtl/ZLib.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.HashUtils.h"
#include "runtime/foundation/VUX.StreamUtils.h"
#include "shared/skins/packages/RUK.Skins.Utils.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TRUKSkinFormatTUZ3)
ZOLV_CLASS_IMPL(TRUKSkinFormatTUZ3v3)
ZOLV_CLASS_IMPL(TRUKSkinFormatTUZ3v5)
ZOLV_CLASS_IMPL(TRUKSkinFormatTUZ3v6)

namespace {

// One entry of the file table: each is at least its name length, offset and size.
constexpr Int64 kMinTableEntry = 2 + 4 + 4;

struct TTableEntry {
    UnicodeString Name;
    Integer Offset;
    Integer Size;
};

} // namespace

// ---- TRUKSkinFormatTUZ3

void TRUKSkinFormatTUZ3::ContentLoad(TStream* stream, TRUKSkin* skin) const {
    const Integer count = StreamReadInteger(stream);
    // Dividing the remaining bytes by the smallest entry rejects an impossible count before memory
    // is reserved for it: 35 bytes can hold at most 3 entries.
    if (count < 0 || count > (stream->Size() - stream->Position()) / kMinTableEntry) throw EReadError();
    if (count > rukSkinMaxFileCount) throw ERUKException(u"Skin package is too large");
    std::vector<TTableEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (Integer i = 0; i < count; ++i) {
        TTableEntry e;
        e.Name = StreamReadStringWithLen(stream);
        e.Offset = StreamReadInteger(stream);
        e.Size = StreamReadInteger(stream);
        rukSkinCheckFileName(e.Name);
        entries.push_back(std::move(e));
    }
    // Every entry lies inside the data area, and all of them together stay within bounds,
    // before anything is copied.
    const Int64 tableEnd = stream->Position();
    const Int64 dataSize = stream->Size() - tableEnd;
    Int64 total = 0;
    for (const TTableEntry& e : entries) {
        // The sum is widened to 64 bits because two large Integers would overflow; offset 10 with
        // size 5 needs at least 15 bytes of data.
        if (e.Offset < 0 || e.Size < 0 || Int64(e.Offset) + e.Size > dataSize) throw EReadError();
        // Entries sharing one offset each count in full, since each becomes its own file in
        // memory.
        total += e.Size;
        if (total > rukSkinMaxFilesSize) throw ERUKException(u"Skin package is too large");
    }
    for (const TTableEntry& e : entries) {
        TRUKSkinFile* file = skin->Files().Add(e.Name);
        // Offsets count from the end of the table and may repeat or run backwards, so every entry
        // seeks for itself.
        stream->SetPosition(tableEnd + e.Offset);
        StreamCopy(file->GetData(), stream, e.Size);
    }
}

void TRUKSkinFormatTUZ3::ContentSave(TStream* stream, TRUKSkin* skin) const {
    TRUKSkinFiles& files = skin->Files();
    std::vector<TRUKSkinFile*> order;
    for (Integer i = 0; i < files.Count(); ++i)
        order.push_back(files.Item(i));
    // Smallest first; equal sizes keep their name order, so a skin always packs the same way.
    std::stable_sort(order.begin(), order.end(),
                     [](TRUKSkinFile* a, TRUKSkinFile* b) { return a->GetSize() < b->GetSize(); });

    std::vector<Int64> offsets(order.size());
    std::vector<TRUKSkinFile*> stored;
    Int64 next = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i]->GetSize() > INT32_MAX) throw EWriteError();
        // Identical files have equal sizes, and those stand together.
        std::size_t same = i;
        // Walks back through files of the same size until one matches by content. With sizes 5, 5,
        // 5 and 9, where the third repeats the first, the offsets are 0, 5, 0 and 10. A match that
        // is itself a repeat already carries the offset of the stored copy.
        for (std::size_t j = i; j-- > 0 && order[j]->GetSize() == order[i]->GetSize() && same == i;)
            if (order[j]->CompareByData(*order[i])) same = j;
        if (same != i) {
            offsets[i] = offsets[same];
            continue;
        }
        offsets[i] = next;
        next += order[i]->GetSize();
        if (next > INT32_MAX) throw EWriteError();
        stored.push_back(order[i]);
    }
    StreamWriteInteger(stream, static_cast<Integer>(order.size()));
    for (std::size_t i = 0; i < order.size(); ++i) {
        StreamWriteStringWithLen(stream, order[i]->Name);
        StreamWriteInteger(stream, static_cast<Integer>(offsets[i]));
        StreamWriteInteger(stream, static_cast<Integer>(order[i]->GetSize()));
    }
    // The stored files go out in the order their offsets were given, so the bytes land where the
    // table says without any seeking.
    for (TRUKSkinFile* file : stored)
        StreamCopy(stream, file->GetData());
}

void TRUKSkinFormatTUZ3::ContentPack(TStream* stream, TRUKSkin* skin, Cardinal seed) const {
    TVUXTemporaryFileStream content(u"TUZ3");
    ContentSave(&content, skin);
    content.SetPosition(0);
    TMemoryStream packed;
    ZCompressStream(&content, &packed, zcMax);
    // Scrambling comes after compression, so a reader must unscramble before it inflates.
    Crypt(packed.Memory(), static_cast<std::size_t>(packed.Size()), rukSkinScrambleKey(seed));
    StreamWriteBuffer(stream, packed.Memory(), packed.Size());
}

void TRUKSkinFormatTUZ3::ContentUnpack(TStream* stream, TRUKSkin* skin, Cardinal seed) const {
    const Cardinal key = rukSkinScrambleKey(seed);
    const TBytes content = rukSkinUnpackContent(stream, &key, rukSkinMaxPackedSize, rukSkinMaxContentSize);
    TRUKMappedStream mapped(content.data(), static_cast<Integer>(content.size()));
    ContentLoad(&mapped, skin);
}

// ---- TRUKSkinFormatTUZ3v3

TRUKSkinVersion TRUKSkinFormatTUZ3v3::ReadVersion(TStream*) const {
    return TRUKSkinVersion::Create(350, 0);
}

void TRUKSkinFormatTUZ3v3::Load(TStream* stream, TRUKSkin* skin) const {
    // ReadVersion comes first even where it consumes nothing: version 6 overrides it to take four
    // bytes that stand before the seed.
    skin->Details().Version = ReadVersion(stream);
    const Cardinal seed = static_cast<Cardinal>(StreamReadInteger(stream));
    DetailsLoad(stream, &skin->Details(), seed);
    ContentUnpack(stream, skin, seed);
}

void TRUKSkinFormatTUZ3v3::LoadDetails(TStream* stream, TRUKSkinDetails* details) const {
    details->Version = ReadVersion(stream);
    const Cardinal seed = static_cast<Cardinal>(StreamReadInteger(stream));
    DetailsLoad(stream, details, seed);
}

void TRUKSkinFormatTUZ3v3::DetailsLoad(TStream* stream, TRUKSkinDetails* details, Cardinal seed) const {
    const Integer length = StreamReadInteger(stream);
    // The length is checked before it sizes the buffer, so a damaged value can't ask for a huge or
    // negative allocation.
    if (length <= 0 || length > rukSkinMaxDetailsSize)
        throw ERUKException(ClassName() + u".DetailsLoad fails");
    TBytes block(static_cast<std::size_t>(length));
    StreamReadBuffer(stream, block.data(), length);
    Crypt(block.data(), block.size(), rukSkinScrambleKey(seed));

    // The fields are read from the block alone, so the outer stream already stands at the content
    // and the padding needs no skipping.
    TRUKMappedStream data(block.data(), length);
    details->Name = StreamReadStringWithLen(&data);
    details->Author = StreamReadStringWithLen(&data);
    details->Info = StreamReadStringWithLen(&data);
    details->Preview().SetSize(0, 0);
    if (StreamReadBoolean(&data) && !details->Preview().LoadFromStream(data))
        details->Preview().SetSize(0, 0);
}

void TRUKSkinFormatTUZ3v3::DetailsSave(TStream* stream, TRUKSkinDetails* details, Cardinal seed) const {
    TMemoryStream block;
    StreamWriteStringWithLen(&block, details->Name);
    StreamWriteStringWithLen(&block, details->Author);
    StreamWriteStringWithLen(&block, details->Info);
    const bool hasPreview = !details->Preview().Empty();
    StreamWriteBoolean(&block, hasPreview);
    if (hasPreview) details->Preview().SaveToStream(block);
    // A size already divisible by 4 still gets 4 bytes: 13 grows to 16, and 16 to 20. The limit
    // below therefore admits blocks up to 131068 bytes.
    StreamWritePadding(&block, static_cast<Integer>(4 - block.Size() % 4));
    // A longer block would be refused by every reader: the package would not load again.
    if (block.Size() > rukSkinMaxDetailsSize) throw ERUKException(ClassName() + u".DetailsSave fails");
    Crypt(block.Memory(), static_cast<std::size_t>(block.Size()), rukSkinScrambleKey(seed));
    StreamWriteInteger(stream, static_cast<Integer>(block.Size()));
    StreamWriteBuffer(stream, block.Memory(), block.Size());
}

// ---- TRUKSkinFormatTUZ3v6

TRUKSkinVersion TRUKSkinFormatTUZ3v6::ReadVersion(TStream* stream) const {
    TRUKSkinVersion v;
    v.Major = StreamReadWord(stream);
    v.Minor = StreamReadWord(stream);
    return v;
}

void TRUKSkinFormatTUZ3v6::Save(TStream* stream, TRUKSkin* skin) const {
    // The seed usually changes from save to save, so the same skin gives different bytes; the
    // overload with a seed gives a caller control of that.
    Save(stream, skin, ElfHash(IntToStr(GetTickCount())));
}

void TRUKSkinFormatTUZ3v6::Save(TStream* stream, TRUKSkin* skin, Cardinal seed) const {
    const TRUKSkinHeader header = Header();
    StreamWriteBuffer(stream, header.Magic, 4);
    StreamWriteByte(stream, header.Version);
    StreamWriteWord(stream, skin->Details().Version.Major);
    StreamWriteWord(stream, skin->Details().Version.Minor);
    StreamWriteInteger(stream, static_cast<Integer>(seed));
    // An exception from here on leaves the header already written, so the stream holds a package
    // only after a normal return.
    DetailsSave(stream, &skin->Details(), seed);
    ContentPack(stream, skin, seed);
}

void rukRegisterFormatsV350(TRUKSkinManager& manager) {
    manager.RegisterFormat(rukSkinFormatClass<TRUKSkinFormatTUZ3v3>());
    manager.RegisterFormat(rukSkinFormatClass<TRUKSkinFormatTUZ3v5>());
    manager.RegisterFormat(rukSkinFormatClass<TRUKSkinFormatTUZ3v6>());
}

namespace {

const bool formatsV350Registered = (rukRegisterSkinManagerExtension(10, &rukRegisterFormatsV350), true);

} // namespace
