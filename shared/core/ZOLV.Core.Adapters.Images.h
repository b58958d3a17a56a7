#pragma once
// The API's image objects over the album-art classes: IZOLVImage over a drawable image and
// IZOLVImageContainer over the encoded bytes, each remembering the file it came from (the
// object answers IZOLVString with that name). Format identifiers are those of the image format:
// 0 unknown, 1 BMP, 2 GIF, 3 JPEG, 4 PNG.
//
// Threading story: no locks. An image belongs to the thread that draws it; a container may be
// made and read on any thread and is handed over, not shared while it changes.

#include "runtime/audioinfo/NUQ.Images.h"
#include "shared/core/ZOLV.Core.ApiWrappers.h"

class TZOLVCore;

// A counted base whose query may answer with a new object: AnswerQuery runs before the
// interface table, and a true answer ends the query.
class TZOLVQueryAnsweringObject : public TInterfacedObject {
    ZOLV_CLASS(TZOLVQueryAnsweringObject, TInterfacedObject)
public:
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;

protected:
    // A new reference in obj, or false to go on with the interface table.
    virtual bool AnswerQuery(const TGUID& iid, void** obj) = 0;
};

class TZOLVImageAdapter : public TZOLVQueryAnsweringObject, public IZOLVImage, public IZOLVObjectAccess {
    ZOLV_CLASS(TZOLVImageAdapter, TZOLVQueryAnsweringObject)
    ZOLV_INTERFACES(TZOLVQueryAnsweringObject, IZOLVImage, IZOLVObjectAccess)
public:
    TZOLVImageAdapter();
    explicit TZOLVImageAdapter(const TVUXBitmap& bitmap);
    // Decoded; the name is remembered (an undecodable file leaves the image empty).
    explicit TZOLVImageAdapter(const UnicodeString& fileName);
    explicit TZOLVImageAdapter(TStream* stream);
    // Over an existing image; nil makes an empty one.
    explicit TZOLVImageAdapter(const ComPtr<INUQImage>& image,
                               const UnicodeString& fileName = UnicodeString());

    HRESULT LoadFromFile(IZOLVString* fileName) noexcept override;
    HRESULT LoadFromStream(IZOLVStream* stream) noexcept override;
    // Replaces the file atomically.
    HRESULT SaveToFile(IZOLVString* fileName, Integer formatID) noexcept override;
    HRESULT SaveToStream(IZOLVStream* stream, Integer formatID) noexcept override;
    Integer GetFormatID() noexcept override;
    HRESULT GetSize(ZOLV_SIZE* size) noexcept override;
    HRESULT Clone(IZOLVImage** image) noexcept override;
    HRESULT Draw(void* dc, const ZOLV_RECT* rect, Integer flags, IUnknown* attrs) noexcept override;
    HRESULT Resize(Integer width, Integer height) noexcept override;
    TObject* GetObject() noexcept override { return this; }

    INUQImage* Image() const { return image_.Get(); }
    const UnicodeString& FileName() const { return fileName_; }

protected:
    bool AnswerQuery(const TGUID& iid, void** obj) override;

private:
    // False for an identifier outside 0..4 or an encoding that failed.
    bool Encode(TStream* stream, Integer formatID);

    ComPtr<INUQImage> image_;
    UnicodeString fileName_;
};

class TZOLVImageContainerAdapter : public TZOLVQueryAnsweringObject,
                                   public IZOLVImageContainer,
                                   public IZOLVHashCode,
                                   public IZOLVObjectAccess {
    ZOLV_CLASS(TZOLVImageContainerAdapter, TZOLVQueryAnsweringObject)
    ZOLV_INTERFACES(TZOLVQueryAnsweringObject, IZOLVImageContainer, IZOLVHashCode, IZOLVObjectAccess)
public:
    TZOLVImageContainerAdapter();
    // The whole stream from position 0.
    explicit TZOLVImageContainerAdapter(TStream* stream);
    // count bytes from the current position (at most what is left).
    TZOLVImageContainerAdapter(TStream* stream, Int64 count);
    // The file's bytes; raises the system's error when the file cannot be read.
    explicit TZOLVImageContainerAdapter(const UnicodeString& fileName);
    // Over an existing container; nil raises an exception whose message is the class name.
    TZOLVImageContainerAdapter(const ComPtr<INUQImageContainer>& container,
                               const UnicodeString& fileName = UnicodeString());
    // The image encoded in a format (-1: its own); an image without size, or a failed encoding,
    // gives an empty container. The image's file name is kept.
    TZOLVImageContainerAdapter(IZOLVImage* image, Integer formatID);

    HRESULT CreateImage(IZOLVImage** image) noexcept override;
    HRESULT GetInfo(ZOLV_SIZE* size, Integer* formatID) noexcept override;
    void* GetData() noexcept override;
    Int64 GetDataSize() noexcept override;
    // Zero bytes of the new size; forgets the file name and the hash.
    HRESULT SetDataSize(Int64 size) noexcept override;
    // CRC-32 of the bytes, computed on first request.
    Integer GetHashCode() noexcept override;
    void Recalculate() noexcept override { UpdateHashCode(); }
    TObject* GetObject() noexcept override { return this; }

    void UpdateHashCode() { hash_ = 0; }
    INUQImageContainer* Container() const { return container_.Get(); }
    const UnicodeString& FileName() const { return fileName_; }

protected:
    bool AnswerQuery(const TGUID& iid, void** obj) override;

private:
    ComPtr<INUQImageContainer> container_;
    UnicodeString fileName_;
    Cardinal hash_ = 0;
};

class TZOLVImageHelper {
public:
    TZOLVImageHelper() = delete;
    // The name an image or container answers as IZOLVString; empty otherwise.
    static UnicodeString GetFileName(IUnknown* obj);
    // The image when given, else other queried for IZOLVImage.
    static ComPtr<IZOLVImage> GetImage(IZOLVImage* image, IUnknown* other);
};

class TZOLVImageContainerHelper {
public:
    TZOLVImageContainerHelper() = delete;
    // The album-art container behind the system's own API container; nil for any other object.
    static ComPtr<INUQImageContainer> GetContainer(IUnknown* obj);
};

// The factories of IZOLVImage and IZOLVImageContainer.
void ZOLVCoreAdaptersImagesRegister(TZOLVCore* core);
