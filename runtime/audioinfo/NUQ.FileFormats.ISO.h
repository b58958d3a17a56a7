#pragma once
// CD images with an ISO 9660 file system (a disc of one large audio file, its cue sheet and its
// covers): the sector layout of the image (2048 or 2336 user bytes a sector, raw 2352-byte
// sectors or user data only, optionally behind 150 sectors of lead-in), the directory tree of the
// primary volume descriptor, and read-only streams over the files inside.
//
// The walk is bounded: a directory is read within its own extent only, nesting and loops
// (a directory pointing back at an ancestor) end the descent, and every record must fit its
// sector. Full paths inside the image are joined with "/"; lookups also take "\".
//
// Threading: an image and its streams belong to one thread at a time.

#include "platform/rtl/Streams.h"

#include <memory>
#include <vector>

enum TNUQISOBookFormat { ibfUnknown, ibfMode1, ibfMode2 };
enum TNUQISOImageFormat { iifUnknown, iifCompleteSectors, iifOnlyData };

// Reads user data sector by sector.
class TNUQISOImageStream {
public:
    // Detects the layout at once.
    explicit TNUQISOImageStream(TStream* stream);

    // Tries base offset 0, then 307200.
    bool DetectFormatType();
    bool DetectFormatType(Cardinal baseOffset);
    Int64 CalcSectorOffset(Int64 sector) const;
    // 2048 or 2336; raises Exception "TNUQISOImageStream.GetSectorDataSize fails" when unknown.
    Integer GetSectorDataSize() const;
    Integer GetUserDataOffset() const;
    // min(count, the data size) user bytes of CurrentSector (-1: all of them); true when all
    // were there.
    bool ReadSectorData(void* buffer, Integer count, bool advance);
    void JumpToNextSector() { ++CurrentSector; }
    bool GetIsValid() const { return BookFormat != ibfUnknown && ImageFormat != iifUnknown; }

    TNUQISOBookFormat BookFormat = ibfUnknown;
    Cardinal CurrentSector = 0;
    TNUQISOImageFormat ImageFormat = iifUnknown;
    Cardinal BaseOffset = 0;
    TStream* Stream;
};

class TNUQISOImageDirItem;

class TNUQISOImageCustomItem {
public:
    TNUQISOImageCustomItem(const UnicodeString& name, TNUQISOImageDirItem* parent)
        : Name(name), Parent(parent) {}
    virtual ~TNUQISOImageCustomItem() = default;
    // The names from the root down, joined by "/".
    UnicodeString GetFullPath() const;

    UnicodeString Name;
    TNUQISOImageDirItem* Parent;
};

class TNUQISOImageFileItem : public TNUQISOImageCustomItem {
public:
    using TNUQISOImageCustomItem::TNUQISOImageCustomItem;
    Int64 Offset = 0; // of the first sector in the image
    Int64 Sector = 0;
    Int64 Size = 0;
};

class TNUQISOImageDirItem : public TNUQISOImageCustomItem {
public:
    using TNUQISOImageCustomItem::TNUQISOImageCustomItem;

    TNUQISOImageDirItem* AddDir(const UnicodeString& name);
    // Names of the image in its 8-bit form.
    TNUQISOImageDirItem* AddDir(const RawByteString& name);
    TNUQISOImageFileItem* AddFile(const UnicodeString& name, Int64 offset, Int64 sector, Int64 size);
    TNUQISOImageFileItem* AddFile(const RawByteString& name, Int64 offset, Int64 sector, Int64 size);
    virtual void Clear();
    TNUQISOImageDirItem* GetDirs(Integer index) const { return dirs_[std::size_t(index)].get(); }
    Integer GetDirsCount() const { return Integer(dirs_.size()); }
    TNUQISOImageFileItem* GetFiles(Integer index) const { return files_[std::size_t(index)].get(); }
    Integer GetFilesCount() const { return Integer(files_.size()); }

private:
    std::vector<std::unique_ptr<TNUQISOImageDirItem>> dirs_;
    std::vector<std::unique_ptr<TNUQISOImageFileItem>> files_;
};

class TNUQISOImageRootItem : public TNUQISOImageDirItem {
public:
    TNUQISOImageRootItem() : TNUQISOImageDirItem(UnicodeString(), nullptr) {}
    // Every file of the tree, depth first.
    void BuildAbsoluteFileList();
    void Clear() override;
    TNUQISOImageFileItem* GetAbsoluteFiles(Integer index) const { return absoluteFiles_[std::size_t(index)]; }
    Integer GetAbsoluteFilesCount() const { return Integer(absoluteFiles_.size()); }
    bool Contains(const TNUQISOImageFileItem* item) const;

private:
    std::vector<TNUQISOImageFileItem*> absoluteFiles_;
};

class TNUQISOImage {
public:
    // Opens the file for reading; an image that cannot be read has an empty tree.
    explicit TNUQISOImage(const UnicodeString& fileName);
    TNUQISOImage(TStream* stream, bool ownsStream);
    ~TNUQISOImage();
    TNUQISOImage(const TNUQISOImage&) = delete;
    TNUQISOImage& operator=(const TNUQISOImage&) = delete;

    void Clear();
    std::unique_ptr<TNUQISOImageStream> CreateStream() const;
    // The first file whose full path equals the path ignoring case ("/" or "\" between names).
    bool FindFile(const UnicodeString& path, TNUQISOImageFileItem*& item) const;
    // The first file of the root folder with that extension (with its dot), ignoring case.
    bool FindFileByExt(const UnicodeString& extension, TNUQISOImageFileItem*& item) const;
    // A read-only stream over a file of this image's tree.
    bool CreateFileStream(const TNUQISOImageFileItem* item, std::unique_ptr<TStream>& stream) const;
    // The file's bytes into the target file (replaced atomically); false when it cannot be.
    bool ExtractFile(const TNUQISOImageFileItem* item, const UnicodeString& targetFileName) const;

    TNUQISOBookFormat BookFormat = ibfUnknown;
    TNUQISOImageRootItem* Root() const { return root_.get(); }
    TNUQISOImageFormat ImageFormat = iifUnknown;
    TStream* Stream() const { return stream_; }
    UnicodeString VolumeID;

private:
    void DoReadStream();
    void ReadDirectory(TNUQISOImageStream& reader, Cardinal extent, Cardinal length, TNUQISOImageDirItem* dir,
                       Integer depth, std::vector<Cardinal>& path);

    std::unique_ptr<TNUQISOImageRootItem> root_;
    TStream* stream_ = nullptr;
    std::unique_ptr<TStream> owned_;
};

// One file inside an image, read-only.
class TNUQISOFileStream : public TStream {
    ZOLV_CLASS(TNUQISOFileStream, TStream)
public:
    TNUQISOFileStream(TStream* image, Cardinal startSector, Int64 size);
    ~TNUQISOFileStream() override;

    Int64 Read(void* buffer, Int64 count) override;
    // Writes nothing.
    Int64 Write(const void*, Int64) override { return 0; }
    Int64 Seek(Int64 offset, TSeekOrigin origin) override;
    using TStream::Read;
    using TStream::Write;
    Int64 Size() override { return size_; }
    Int64 GetSize() const { return size_; }

private:
    TNUQISOImageStream reader_;
    RawByteString buffer_;
    Int64 cachedSector_ = -1;
    Int64 position_ = 0;
    Cardinal startSector_;
    Int64 size_;
};
