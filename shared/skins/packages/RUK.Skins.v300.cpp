/*
 * Loads older skin packages that carry no details block and rebuilds the details from the packed
 * files. The scrambled kinds read a seed and go through the inherited ContentUnpack, which calls
 * back into ContentLoad for either the table or the list form. The TUZ2 kinds read a fixed header,
 * inflate unscrambled content, read the entries and then resolve links. Either way the files must
 * be in the skin before rukSkinDetailsFromContent looks them up.
 */
#include "shared/skins/packages/RUK.Skins.v300.h"

#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.StreamUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/skins/packages/RUK.Skins.Utils.h"

ZOLV_CLASS_IMPL(TRUKSkinFormatTUZ3v2)
ZOLV_CLASS_IMPL(TRUKSkinFormatTUZ3v1)
ZOLV_CLASS_IMPL(TRUKSkinFormatTUZPv33)
ZOLV_CLASS_IMPL(TRUKSkinFormatTUZPv32)
ZOLV_CLASS_IMPL(TRUKSkinFormatTUZ2)
ZOLV_CLASS_IMPL(TRUKSkinFormatTUZPv30)

namespace {

Int64 Remaining(TStream* stream) {
    return stream->Size() - stream->Position();
}

void CheckFileCount(Integer count, TStream* stream, Int64 minEntry) {
    // Dividing first bounds the count by what the stream can hold: with 36 bytes per entry, 100
    // remaining bytes allow 2 files.
    if (count < 0 || count > Remaining(stream) / minEntry) throw EReadError();
    if (count > rukSkinMaxFileCount) throw ERUKException(u"Skin package is too large");
}

// An ANSI field of fixed size, ending at its first zero byte.
UnicodeString AnsiField(const char* field, std::size_t size) {
    std::size_t length = 0;
    while (length < size && field[length] != 0)
        ++length;
    return WideFromAnsi(RawByteString(field, length));
}

// Names of the TUZ2 archives lose their first "_skin" (matched with case).
UnicodeString StripSkinMarker(UnicodeString name) {
    const std::size_t at = name.find(u"_skin");
    // One marker goes and later ones stay: "a_skin_skin.bmp" becomes "a_skin.bmp".
    if (at != UnicodeString::npos) name.erase(at, 5);
    return name;
}

Int64 FilesSize(TRUKSkinFiles& files) {
    Int64 total = 0;
    for (Integer i = 0; i < files.Count(); ++i)
        total += files.Item(i)->GetSize();
    return total;
}

// links.system: each 64-byte record names a link and its target; a link becomes a copy of an
// existing target. The copies count against the bound of all files together.
void ResolveLinks(TRUKSkin* skin) {
    TRUKSkinFiles& files = skin->Files();
    TMemoryStream* links;
    if (!files.Find(u"links.system", links)) return;
    TMemoryStream table;
    // Copies the records out first, because the next line removes the file that holds them.
    table.LoadFromStream(links);
    files.Remove(u"links.system");
    Int64 total = FilesSize(files);
    const Int64 records = table.Size() / 64;
    const char* data = static_cast<const char*>(table.Memory());
    for (Int64 i = 0; i < records; ++i) {
        // Stored names were stripped on loading, so both fields need the same stripping to match
        // them.
        const UnicodeString link = StripSkinMarker(AnsiField(data + i * 64, 32));
        const UnicodeString target = StripSkinMarker(AnsiField(data + i * 64 + 32, 32));
        // Records apply in order, so a target may be a copy made by an earlier record; one that is
        // missing is skipped.
        TRUKSkinFile* source = files.Find(target);
        if (!source) continue;
        rukSkinCheckFileName(link);
        if (link == source->Name) continue;
        if (TRUKSkinFile* old = files.Find(link)) {
            // Removing the source here would destroy the bytes about to be copied.
            if (old == source) continue;
            // The replaced file's size comes off first: at a total of 100, replacing 30 bytes with
            // a copy of 50 gives 120.
            total -= old->GetSize();
            files.Remove(old);
        }
        total += source->GetSize();
        if (total > rukSkinMaxFilesSize) throw ERUKException(u"Skin package is too large");
        // Adding may move entries of the list, never the files themselves.
        TMemoryStream* bytes = source->GetData();
        files.Add(link, bytes->Size(), bytes);
    }
}

} // namespace

void rukSkinDetailsFromContent(TRUKSkin* skin) {
    TRUKSkinDetails& details = skin->Details();
    TRUKSkinFiles& files = skin->Files();
    TMemoryStream* data;
    if (files.Find(u"Info.txt", data)) details.Info = WideLoadString(data, stANSI);
    if (files.Find(u"Preview.bmp", data) && !details.Preview().LoadFromStream(*data))
        details.Preview().SetSize(0, 0);
    if (files.Find(u"Main.ini", data)) {
        TVUXIniFile ini;
        ini.LoadFromStream(data);
        details.Author = ini.ReadString(u"FILE", u"Author", details.Author);
        details.Name = ini.ReadString(u"FILE", u"SkinName", details.Name);
    }
}

// ---- Layout B

void TRUKSkinFormatTUZ3v2::Load(TStream* stream, TRUKSkin* skin) const {
    skin->Details().Version = GetVersion();
    const Cardinal seed = static_cast<Cardinal>(StreamReadInteger(stream));
    // Unpacking runs the ContentLoad of the actual class, so the list formats share this Load; it
    // must follow the seed, which unscrambles the content.
    ContentUnpack(stream, skin, seed);
    rukSkinDetailsFromContent(skin);
}

void TRUKSkinFormatTUZPv33::ContentLoad(TStream* stream, TRUKSkin* skin) const {
    const Integer count = StreamReadInteger(stream);
    CheckFileCount(count, stream, 2 + 4);
    for (Integer i = 0; i < count; ++i) {
        const UnicodeString name = StreamReadStringWithLen(stream);
        rukSkinCheckFileName(name);
        const Integer size = StreamReadInteger(stream);
        skin->Files().Add(name, size, stream);
    }
}

// ---- Layout C

UnicodeString TRUKSkinFormatTUZ2::ReadFileName(TStream* stream) const {
    const Byte length = StreamReadByte(stream);
    // A byte can't exceed 255, so any length fits the buffer; zero gives an empty name.
    char name[255];
    StreamReadBuffer(stream, name, length);
    return WideFromAnsi(RawByteString(name, length));
}

void TRUKSkinFormatTUZ2::Load(TStream* stream, TRUKSkin* skin) const {
    skin->Details().Version = GetVersion();
    char header[71];
    StreamReadBuffer(stream, header, sizeof header);
    Integer count = 0;
    // Offset 67 is 32 + 32 + 3; copying the bytes avoids an unaligned read of the integer.
    std::memcpy(&count, header + 67, 4);

    const TBytes content = rukSkinUnpackContent(stream, nullptr, rukSkinMaxPackedSize, rukSkinMaxContentSize);
    TRUKMappedStream data(content.data(), static_cast<Integer>(content.size()));
    CheckFileCount(count, &data, MinFileNameSize() + 4);
    for (Integer i = 0; i < count; ++i) {
        const UnicodeString name = StripSkinMarker(ReadFileName(&data));
        rukSkinCheckFileName(name);
        const Integer size = StreamReadInteger(&data);
        skin->Files().Add(name, size, &data);
    }
    // Links come before the details, so that a link may supply Info.txt, Preview.bmp or Main.ini.
    ResolveLinks(skin);
    rukSkinDetailsFromContent(skin);
    const UnicodeString name = AnsiField(header, 32);
    const UnicodeString author = AnsiField(header + 32, 32);
    // Applied last, so a name or author in the header wins over Main.ini, while an empty field
    // keeps the value found there.
    if (!author.empty()) skin->Details().Author = author;
    if (!name.empty()) skin->Details().Name = name;
}

void rukRegisterFormatsV300(TRUKSkinManager& manager) {
    manager.RegisterFormat(rukSkinFormatClass<TRUKSkinFormatTUZ3v1>());
    manager.RegisterFormat(rukSkinFormatClass<TRUKSkinFormatTUZ3v2>());
    manager.RegisterFormat(rukSkinFormatClass<TRUKSkinFormatTUZPv30>());
    manager.RegisterFormat(rukSkinFormatClass<TRUKSkinFormatTUZPv32>());
    manager.RegisterFormat(rukSkinFormatClass<TRUKSkinFormatTUZPv33>());
}

namespace {

const bool formatsV300Registered = (rukRegisterSkinManagerExtension(20, &rukRegisterFormatsV300), true);

} // namespace
