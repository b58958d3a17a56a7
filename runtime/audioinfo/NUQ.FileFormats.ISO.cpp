/*
 * Reads the file tree of an ISO 9660 disc image and gives access to single files in it.
 * TNUQISOImageStream detects the sector layout and turns sector numbers into stream positions.
 * TNUQISOImage uses it to find the primary volume descriptor, walks the directory records into a
 * tree of items, and then builds a flat file list that the path search and the ownership check
 * rely on. TNUQISOFileStream presents one listed file as a stream, reading through a sector reader
 * of its own over the same image stream.
 */
#include "runtime/audioinfo/NUQ.FileFormats.ISO.h"

#include "platform/rtl/SysUtils.h"
#include "runtime/audioinfo/QEK.ByteView.h"
#include "runtime/audioinfo/QEK.Core.Strings.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StreamUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <algorithm>
#include <cstring>
#include <functional>

ZOLV_CLASS_IMPL(TNUQISOFileStream)

namespace {

constexpr Cardinal kLeadIn = 307200;
constexpr Integer kRawSector = 2352;
// An image must be larger than this past its base, which keeps the furthest probe, ending at 16 *
// 2352 + 22 = 37654, inside the stream.
constexpr Int64 kMinImage = 49152;
// ISO 9660 nests eight levels; deeper trees are damage.
constexpr Integer kMaxDepth = 16;
constexpr Cardinal kFirstDescriptor = 16;
// Bounds the search to sectors 16 to 79, so an image without a terminating descriptor does not
// keep it running.
constexpr Cardinal kMaxDescriptors = 64;

// The name of a record: its ";1" version dropped, and the dot of a name without extension.
UnicodeString RecordName(std::string_view raw) {
    RawByteString name(raw);
    // "TRACK.;1" becomes "TRACK." here and "TRACK" on the next line. Just a version of one
    // character is recognised.
    if (name.size() > 2 && name[name.size() - 2] == ';') name.resize(name.size() - 2);
    if (!name.empty() && name.back() == '.') name.pop_back();
    return WideTrim(TagsTryDecodeUTF8(name));
}

// Brings a caller's path into the form GetFullPath builds: "\Music\a.flac" becomes "Music/a.flac".
UnicodeString Slashes(const UnicodeString& path) {
    UnicodeString p = path;
    std::replace(p.begin(), p.end(), u'\\', u'/');
    while (!p.empty() && p.front() == u'/')
        p.erase(p.begin());
    return p;
}

} // namespace

// --- TNUQISOImageStream ---------------------------------------------------------------------

TNUQISOImageStream::TNUQISOImageStream(TStream* stream) : Stream(stream) {
    DetectFormatType();
}

bool TNUQISOImageStream::DetectFormatType() {
    // The start of the stream is tried first; the second base is probed when that fails. Each
    // attempt resets the format fields, so nothing from a failed one remains.
    return DetectFormatType(0) || DetectFormatType(kLeadIn);
}

bool TNUQISOImageStream::DetectFormatType(Cardinal baseOffset) {
    BookFormat = ibfUnknown;
    ImageFormat = iifUnknown;
    BaseOffset = baseOffset;
    if (Stream->Size() - Int64(baseOffset) <= kMinImage) return false;
    auto at = [&](Int64 offset, Int64 count) {
        Stream->SetPosition(Int64(baseOffset) + offset);
        return QEKReadUpTo(Stream, count);
    };
    // The signature follows the descriptor's type byte, hence substr(1). In data-only images
    // sector 16 lies at 16 times the data size, so the offset where it is found tells the mode.
    if (at(16 * 2048, 6).substr(1) == "CD001") {
        ImageFormat = iifOnlyData;
        BookFormat = ibfMode1;
    } else if (at(16 * 2336, 6).substr(1) == "CD001") {
        ImageFormat = iifOnlyData;
        BookFormat = ibfMode2;
    } else {
        // A raw sector puts 16 header bytes before the data, so the signature moves to 17 and ends
        // at byte 22. The last header byte, raw[15], is the mode; a value other than 1 or 2 leaves
        // BookFormat unknown.
        const RawByteString raw = at(16 * kRawSector, 22);
        if (raw.size() < 22 || raw.compare(17, 5, "CD001") != 0) return false;
        ImageFormat = iifCompleteSectors;
        if (raw[15] == 1) BookFormat = ibfMode1;
        if (raw[15] == 2) BookFormat = ibfMode2;
    }
    return GetIsValid();
}

// Gives the start of the stored sector: sector 20 at base 0 is at 47040 in a raw image and at
// 40960 in a Mode 1 data-only one. The header of a raw sector is not skipped here; ReadSectorData
// adds GetUserDataOffset for that.
Int64 TNUQISOImageStream::CalcSectorOffset(Int64 sector) const {
    switch (ImageFormat) {
    case iifCompleteSectors:
        return sector * kRawSector + BaseOffset;
    case iifOnlyData:
        return sector * GetSectorDataSize() + BaseOffset;
    default:
        return BaseOffset;
    }
}

Integer TNUQISOImageStream::GetSectorDataSize() const {
    switch (BookFormat) {
    case ibfMode1:
        return 2048;
    case ibfMode2:
        return 2336;
    default:
        // Callers must have a detected format before asking for a size, which is why DoReadStream
        // and TNUQISOFileStream test GetIsValid first.
        throw Exception(u"TNUQISOImageStream.GetSectorDataSize fails");
    }
}

Integer TNUQISOImageStream::GetUserDataOffset() const {
    return ImageFormat == iifCompleteSectors ? 16 : 0;
}

// A negative count asks for the whole data area, and a larger one is cut to it, so the buffer must
// hold GetSectorDataSize bytes when -1 is passed. A short read returns false, yet the sector still
// advances if asked. The position is set on each call, so several readers can take turns on one
// stream.
bool TNUQISOImageStream::ReadSectorData(void* buffer, Integer count, bool advance) {
    const Integer size = GetSectorDataSize();
    const Integer n = count < 0 ? size : std::min(count, size);
    Stream->SetPosition(CalcSectorOffset(CurrentSector) + GetUserDataOffset());
    const Int64 got = Stream->Read(buffer, n);
    if (advance) JumpToNextSector();
    return got == n;
}

// --- Items ----------------------------------------------------------------------------------

UnicodeString TNUQISOImageCustomItem::GetFullPath() const {
    UnicodeString path = Name;
    // Stops at the item without a parent, so the root's name stays out: "01.flac" in folder "Disc"
    // gives "Disc/01.flac".
    for (const TNUQISOImageDirItem* p = Parent; p && p->Parent; p = p->Parent)
        path = p->Name + u"/" + path;
    return path;
}

TNUQISOImageDirItem* TNUQISOImageDirItem::AddDir(const UnicodeString& name) {
    dirs_.push_back(std::make_unique<TNUQISOImageDirItem>(name, this));
    return dirs_.back().get();
}

TNUQISOImageDirItem* TNUQISOImageDirItem::AddDir(const RawByteString& name) {
    return AddDir(TagsDecodeAnsi(name));
}

TNUQISOImageFileItem* TNUQISOImageDirItem::AddFile(const UnicodeString& name, Int64 offset, Int64 sector,
                                                   Int64 size) {
    files_.push_back(std::make_unique<TNUQISOImageFileItem>(name, this));
    TNUQISOImageFileItem* f = files_.back().get();
    f->Offset = offset;
    f->Sector = sector;
    f->Size = size;
    return f;
}

TNUQISOImageFileItem* TNUQISOImageDirItem::AddFile(const RawByteString& name, Int64 offset, Int64 sector,
                                                   Int64 size) {
    return AddFile(TagsDecodeAnsi(name), offset, sector, size);
}

void TNUQISOImageDirItem::Clear() {
    dirs_.clear();
    files_.clear();
}

void TNUQISOImageRootItem::BuildAbsoluteFileList() {
    // The list holds plain pointers into the tree, so it has to be rebuilt after the tree changes.
    absoluteFiles_.clear();
    // Depth first, in listing order: a folder's files, then its folders.
    std::function<void(const TNUQISOImageDirItem*)> walk = [&](const TNUQISOImageDirItem* d) {
        for (Integer i = 0; i < d->GetFilesCount(); ++i)
            absoluteFiles_.push_back(d->GetFiles(i));
        for (Integer i = 0; i < d->GetDirsCount(); ++i)
            walk(d->GetDirs(i));
    };
    walk(this);
}

void TNUQISOImageRootItem::Clear() {
    // The pointers go before the items they refer to are destroyed.
    absoluteFiles_.clear();
    TNUQISOImageDirItem::Clear();
}

// Compares addresses and does not read the item itself.
bool TNUQISOImageRootItem::Contains(const TNUQISOImageFileItem* item) const {
    return std::find(absoluteFiles_.begin(), absoluteFiles_.end(), item) != absoluteFiles_.end();
}

// --- TNUQISOImage ---------------------------------------------------------------------------

TNUQISOImage::TNUQISOImage(const UnicodeString& fileName) : root_(std::make_unique<TNUQISOImageRootItem>()) {
    auto file = std::make_unique<TVUXFileStream>(fileName, fmOpenRead | fmShareDenyNone);
    if (!file->GetIsValid()) return;
    owned_ = std::move(file);
    stream_ = owned_.get();
    DoReadStream();
}

TNUQISOImage::TNUQISOImage(TStream* stream, bool ownsStream)
    : root_(std::make_unique<TNUQISOImageRootItem>()), stream_(stream) {
    // A stream that is not owned must stay alive as long as this image. Streams from
    // CreateFileStream also read through the plain pointer, so they must not outlive it either.
    if (ownsStream) owned_.reset(stream);
    if (stream_) DoReadStream();
}

TNUQISOImage::~TNUQISOImage() = default;

void TNUQISOImage::Clear() {
    root_->Clear();
    VolumeID.clear();
    BookFormat = ibfUnknown;
    ImageFormat = iifUnknown;
}

std::unique_ptr<TNUQISOImageStream> TNUQISOImage::CreateStream() const {
    return std::make_unique<TNUQISOImageStream>(stream_);
}

void TNUQISOImage::DoReadStream() {
    Clear();
    try {
        const std::unique_ptr<TNUQISOImageStream> reader = CreateStream();
        BookFormat = reader->BookFormat;
        ImageFormat = reader->ImageFormat;
        // Leaves an empty tree, and returns before GetSectorDataSize would throw for an unknown
        // format.
        if (!reader->GetIsValid()) return;
        RawByteString sector(std::size_t(reader->GetSectorDataSize()), '\0');
        for (Cardinal s = kFirstDescriptor; s < kFirstDescriptor + kMaxDescriptors; ++s) {
            reader->CurrentSector = s;
            if (!reader->ReadSectorData(sector.data(), -1, false)) return;
            const Byte type = Byte(sector[0]);
            // Type 255 ends the descriptor list and type 1 is the primary one; others are passed
            // over.
            if (type == 255) return;
            if (type != 1) continue;
            TQEKByteView v(sector.data(), 883);
            std::string_view id;
            Cardinal extent = 0, length = 0;
            v.Seek(40);
            v.Bytes(32, id);
            // The root's directory record is embedded at 156, with extent and length at offsets 2
            // and 10, as in the records ReadDirectory parses.
            v.Seek(156 + 2);
            v.LE32(extent);
            v.Seek(156 + 10);
            v.LE32(length);
            VolumeID = WideTrim(TagsTryDecodeUTF8(RawByteString(id)));
            std::vector<Cardinal> path;
            ReadDirectory(*reader, extent, length, root_.get(), 0, path);
            root_->BuildAbsoluteFileList();
            return;
        }
    } catch (const std::exception&) {
        // A damaged image keeps what was read of its tree.
        root_->BuildAbsoluteFileList();
    }
}

void TNUQISOImage::ReadDirectory(TNUQISOImageStream& reader, Cardinal extent, Cardinal length,
                                 TNUQISOImageDirItem* dir, Integer depth, std::vector<Cardinal>& path) {
    // path holds the extents of the directories now open, from the root down, so a folder that
    // points back to an ancestor ends here instead of recursing.
    if (depth >= kMaxDepth || std::find(path.begin(), path.end(), extent) != path.end()) return;
    path.push_back(extent);
    const Integer dataSize = reader.GetSectorDataSize();
    // Rounded up to whole sectors: with 2048 data bytes, a length of 4096 gives 2, 4097 gives 3
    // and 0 gives none.
    const Int64 sectors = (Int64(length) + dataSize - 1) / dataSize;
    RawByteString sector(std::size_t(dataSize), '\0');
    // Only the sectors of the directory's own extent; records never cross a sector's end.
    for (Int64 s = 0; s < sectors; ++s) {
        reader.CurrentSector = Cardinal(extent + s);
        if (!reader.ReadSectorData(sector.data(), -1, false)) break;
        // The last sector may be partly used: a length of 3000 leaves 952 bytes for the second
        // sector, and what follows is not parsed.
        const Int64 used = std::min<Int64>(dataSize, Int64(length) - s * dataSize);
        TQEKByteView v(sector.data(), std::size_t(used));
        // 33 bytes is the fixed part of a record, up to and including the name length at offset
        // 32.
        while (v.Left() >= 33) {
            const Byte recordLength = Byte(v.PeekAt(0));
            // A zero length is the padding at the end of a sector.
            if (recordLength < 33 || recordLength > v.Left()) break;
            TQEKByteView record;
            // Takes the whole record off v, so each continue below moves on to the next record.
            v.Sub(recordLength, record);
            Cardinal fileExtent = 0, fileLength = 0;
            Byte flags = 0, nameLength = 0;
            std::string_view name;
            record.Seek(2);
            record.LE32(fileExtent);
            record.Seek(10);
            record.LE32(fileLength);
            record.Seek(25);
            record.U8(flags);
            record.Seek(32);
            record.U8(nameLength);
            // A name length that runs past its record drops that record alone.
            if (!record.Bytes(nameLength, name)) continue;
            // The entries for the directory itself and its parent have the one-byte names 0 and 1.
            if (nameLength == 1 && (name[0] == 0 || name[0] == 1)) continue;
            const UnicodeString text = RecordName(name);
            if (text.empty()) continue;
            if (flags & 2) {
                // The folder is added before the call checks depth and loops, so a refused folder
                // is still listed, but empty.
                ReadDirectory(reader, fileExtent, fileLength, dir->AddDir(text), depth + 1, path);
            } else {
                dir->AddFile(text, reader.CalcSectorOffset(fileExtent), fileExtent, fileLength);
            }
        }
    }
    // Failed reads leave the loop by break, not return, so the extent is removed and a sibling may
    // refer to it again.
    path.pop_back();
}

// Searches the flat list, so files at each level are found and the first match in listing order
// wins.
bool TNUQISOImage::FindFile(const UnicodeString& path, TNUQISOImageFileItem*& item) const {
    const UnicodeString wanted = Slashes(path);
    for (Integer i = 0; i < root_->GetAbsoluteFilesCount(); ++i)
        if (WideSameText(root_->GetAbsoluteFiles(i)->GetFullPath(), wanted)) {
            item = root_->GetAbsoluteFiles(i);
            return true;
        }
    item = nullptr;
    return false;
}

// Looks just at files directly in the root folder. The extension must have the form
// WideExtractFileExt returns.
bool TNUQISOImage::FindFileByExt(const UnicodeString& extension, TNUQISOImageFileItem*& item) const {
    for (Integer i = 0; i < root_->GetFilesCount(); ++i)
        if (WideSameText(WideExtractFileExt(root_->GetFiles(i)->Name), extension)) {
            item = root_->GetFiles(i);
            return true;
        }
    item = nullptr;
    return false;
}

bool TNUQISOImage::CreateFileStream(const TNUQISOImageFileItem* item,
                                    std::unique_ptr<TStream>& stream) const {
    stream.reset();
    // Refuses items of another image or of a cleared tree, whose sectors would mean nothing here;
    // stream is then null.
    if (!item || !root_->Contains(item)) return false;
    stream = std::make_unique<TNUQISOFileStream>(stream_, Cardinal(item->Sector), item->Size);
    return true;
}

bool TNUQISOImage::ExtractFile(const TNUQISOImageFileItem* item, const UnicodeString& targetFileName) const {
    std::unique_ptr<TStream> s;
    // The target is not touched when the item is refused, because the save runs after a stream
    // exists.
    return CreateFileStream(item, s) && StreamSaveToFile(s.get(), targetFileName);
}

// --- TNUQISOFileStream ----------------------------------------------------------------------

TNUQISOFileStream::TNUQISOFileStream(TStream* image, Cardinal startSector, Int64 size)
    : reader_(image), startSector_(startSector), size_(std::max<Int64>(0, size)) {
    // An unrecognised image leaves the buffer empty, which Read takes as having no data.
    if (reader_.GetIsValid()) buffer_.resize(std::size_t(reader_.GetSectorDataSize()));
}

TNUQISOFileStream::~TNUQISOFileStream() = default;

Int64 TNUQISOFileStream::Read(void* buffer, Int64 count) {
    if (buffer_.empty()) return 0;
    const Int64 dataSize = Int64(buffer_.size());
    auto* out = static_cast<char*>(buffer);
    Int64 done = 0;
    while (count > 0 && position_ < size_) {
        // With 2048 data bytes, position 5000 is the third sector of the file at offset 904, so up
        // to 1144 bytes come from it before the next one is loaded.
        const Int64 sector = position_ / dataSize + startSector_;
        const Int64 offset = position_ % dataSize;
        // Small reads within one sector are served from the buffer without going back to the
        // image.
        if (sector != cachedSector_) {
            reader_.CurrentSector = Cardinal(sector);
            if (!reader_.ReadSectorData(buffer_.data(), -1, false)) break;
            cachedSector_ = sector;
        }
        // Limited by what the caller still wants, what is left in the sector and what is left of
        // the file, so padding after the file's end is not returned.
        const Int64 n = std::min({count, dataSize - offset, size_ - position_});
        std::memcpy(out + done, buffer_.data() + offset, std::size_t(n));
        done += n;
        count -= n;
        position_ += n;
    }
    return done;
}

Int64 TNUQISOFileStream::Seek(Int64 offset, TSeekOrigin origin) {
    const Int64 base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : size_;
    // Positions before the start are raised to 0. One past the end is kept, and Read then returns
    // 0.
    position_ = std::max<Int64>(0, base + offset);
    if (!buffer_.empty()) reader_.CurrentSector = Cardinal(position_ / Int64(buffer_.size()) + startSector_);
    return position_;
}
