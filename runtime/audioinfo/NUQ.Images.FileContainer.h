#pragma once
// Album art kept as its place in a file: the file, the offset and size of the encoded picture,
// and the file's size and modification time when the tag was read. The bytes are read the
// first time anyone asks for them, so scanning a library of covered files copies no pictures.
// A file changed since (another size or time) gives an empty picture rather than whatever
// bytes now stand at that place.
//
// Threading: made on a reader's thread and handed over; the first read of the bytes happens
// under the container's lock, so several threads may ask at once.

#include "runtime/audioinfo/NUQ.Images.Container.h"

#include <mutex>

class TVUXFileStream;

class TNUQImageFileContainer : public TInterfacedObject, public INUQImageContainer {
    ZOLV_CLASS(TNUQImageFileContainer, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, INUQImageContainer)
public:
    TNUQImageFileContainer(const UnicodeString& fileName, Int64 offset, Int64 size);
    ~TNUQImageFileContainer() override;

    TMemoryStream* GetData() override;
    void* GetDataPtr() override;
    Int64 GetDataSize() override;
    TNUQImageFormat GetInfo(TSize& size) override;

    // Whether the bytes have been read.
    bool GetLoaded();

private:
    TMemoryStream& Loaded();

    std::mutex lock_;
    bool loaded_ = false;
    TMemoryStream data_;
    UnicodeString fileName_;
    Int64 offset_;
    Int64 size_;
    Int64 fileSize_ = -1;
    Int64 fileTime_ = 0;
};

// A picture of `size` bytes at `offset` of the stream as its place in the file; nil when the
// stream is no file of its own, the bytes are not all there, or the picture is so small that
// copying it costs less (the reader copies it then).
ComPtr<INUQImageContainer> NUQImageInFile(TStream* stream, Int64 offset, Int64 size);
