/*
 * Presents decoded images and their encoded bytes as API objects that answer some queries with a
 * newly made object. AnswerQuery runs first and may hand out the remembered file name as a string
 * or, for a container, a freshly decoded image; otherwise the interface table decides. An image
 * takes its name from a successful file load and loses it when loaded from a stream. The container
 * caches a hash, with 0 for not computed, which has to be dropped when its bytes change. The
 * helpers lead from an API object back to its name, image or container.
 */
#include "shared/core/ZOLV.Core.Adapters.Images.h"

#include "platform/rtl/SysUtils.h"
#include "runtime/foundation/VUX.HashUtils.h"
#include "runtime/foundation/VUX.StreamUtils.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.h"
#include "zolv/apiWrappers.h"

#include <cstring>

ZOLV_CLASS_IMPL(TZOLVQueryAnsweringObject)
ZOLV_CLASS_IMPL(TZOLVImageAdapter)
ZOLV_CLASS_IMPL(TZOLVImageContainerAdapter)

namespace {
// Guards the cast in Encode. The unknown format 0 passes as well, while -1 and 5 are refused
// before they become a TNUQImageFormat.
bool ValidFormatID(Integer id) {
    return id >= ifUnknown && id <= ifPNG;
}

// A new string object with the name, for a query for IZOLVString; false without a name.
bool AnswerFileName(const UnicodeString& fileName, void** obj) {
    // With no name the query goes on to the interface table instead of answering with an empty
    // string.
    if (fileName.empty()) return false;
    *obj = MakeStringAdapter(fileName).Detach();
    return true;
}
} // namespace

HRESULT TZOLVQueryAnsweringObject::QueryInterface(const TGUID& iid, void** obj) noexcept {
    if (!obj) return E_POINTER;
    *obj = nullptr;
    try {
        // An answer of true with a null pointer, as when a container cannot decode its bytes, must
        // not reach the caller as S_OK.
        if (AnswerQuery(iid, obj)) return *obj ? S_OK : E_NOINTERFACE;
    } catch (...) {
        *obj = nullptr;
        return E_NOINTERFACE;
    }
    return TInterfacedObject::QueryInterface(iid, obj);
}

// --- Images -----------------------------------------------------------------------------------

TZOLVImageAdapter::TZOLVImageAdapter() : image_(new TNUQImage()) {}

TZOLVImageAdapter::TZOLVImageAdapter(const TVUXBitmap& bitmap) : image_(new TNUQImage(bitmap)) {}

TZOLVImageAdapter::TZOLVImageAdapter(const UnicodeString& fileName)
    : image_(new TNUQImage(fileName)), fileName_(fileName) {}

TZOLVImageAdapter::TZOLVImageAdapter(TStream* stream) : image_(new TNUQImage(stream)) {}

TZOLVImageAdapter::TZOLVImageAdapter(const ComPtr<INUQImage>& image, const UnicodeString& fileName)
    : image_(image ? image : ComPtr<INUQImage>(new TNUQImage())), fileName_(fileName) {}

bool TZOLVImageAdapter::AnswerQuery(const TGUID& iid, void** obj) {
    return iid == IZOLVString::IID && AnswerFileName(fileName_, obj);
}

HRESULT TZOLVImageAdapter::LoadFromFile(IZOLVString* fileName) noexcept {
    return ApiGuard([&] {
        const UnicodeString name = TZOLVStringHelper::GetData(fileName);
        TFileStream stream(name, fmOpenRead | fmShareDenyNone);
        if (!image_->LoadFromStream(&stream)) return E_INVALIDARG;
        // The name is taken over only after decoding worked, so a failed load keeps the old one.
        fileName_ = name;
        return S_OK;
    });
}

HRESULT TZOLVImageAdapter::LoadFromStream(IZOLVStream* stream) noexcept {
    return ApiGuard([&] {
        if (!stream) return E_INVALIDARG;
        TZOLVStreamWrapper source(stream);
        if (!image_->LoadFromStream(&source)) return E_INVALIDARG;
        // The picture no longer comes from the remembered file, so a query for IZOLVString must
        // stop answering with its name.
        fileName_.clear();
        return S_OK;
    });
}

bool TZOLVImageAdapter::Encode(TStream* stream, Integer formatID) {
    return ValidFormatID(formatID) && image_->SaveToStream(stream, TNUQImageFormat(formatID));
}

HRESULT TZOLVImageAdapter::SaveToFile(IZOLVString* fileName, Integer formatID) noexcept {
    return ApiGuard([&] {
        // Encoding goes to memory first, so a failed one returns before the target file is
        // touched. E_INVALIDARG means the format or the encoding failed, E_FAIL the writing.
        TMemoryStream data;
        if (!Encode(&data, formatID)) return E_INVALIDARG;
        data.SetPosition(0);
        return StreamSaveToFile(&data, TZOLVStringHelper::GetData(fileName)) ? S_OK : E_FAIL;
    });
}

HRESULT TZOLVImageAdapter::SaveToStream(IZOLVStream* stream, Integer formatID) noexcept {
    return ApiGuard([&] {
        if (!stream) return E_INVALIDARG;
        TZOLVStreamWrapper target(stream);
        return Encode(&target, formatID) ? S_OK : E_INVALIDARG;
    });
}

Integer TZOLVImageAdapter::GetFormatID() noexcept {
    try {
        return Integer(image_->GetFormat());
    } catch (...) {
        return 0;
    }
}

HRESULT TZOLVImageAdapter::GetSize(ZOLV_SIZE* size) noexcept {
    try {
        if (!size) return E_INVALIDARG;
        const TSize s = image_->GetSize();
        size->cx = s.cx;
        size->cy = s.cy;
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT TZOLVImageAdapter::Clone(IZOLVImage** image) noexcept {
    if (!image) return E_INVALIDARG;
    *image = nullptr;
    return ApiGuard([&] {
        ComPtr<IZOLVImage> copy(new TZOLVImageAdapter(image_->Clone(), fileName_));
        *image = copy.Detach();
        return S_OK;
    });
}

HRESULT TZOLVImageAdapter::Draw(void* dc, const ZOLV_RECT* rect, Integer flags, IUnknown* attrs) noexcept {
    return ApiGuard([&] {
        // Drawing attributes are not supported: passing them is an error rather than being
        // ignored.
        if (attrs || !rect) return E_INVALIDARG;
        // Within each group the lower bit wins: flags 3 fills, flags 24 draws in low quality.
        // Flags 22 (2 + 4 + 16) gives a proportional stretch, tiled, in high quality.
        const TVUXFitMode fit = (flags & 1) ? afmFill : (flags & 2) ? afmProportionalStretch : afmStretch;
        const TVUXStretchMode stretch = (flags & 4) ? smTile : smStretch;
        const TVUXGdiplusInterpolationMode quality = (flags & 8)    ? imLowQuality
                                                     : (flags & 16) ? imHighQuality
                                                                    : imDefault;
        image_->Draw(static_cast<HDC>(dc), TRect(rect->Left, rect->Top, rect->Right, rect->Bottom), fit,
                     stretch, quality);
        return S_OK;
    });
}

HRESULT TZOLVImageAdapter::Resize(Integer width, Integer height) noexcept {
    return ApiGuard([&] {
        if (width <= 0 || height <= 0) return E_INVALIDARG;
        image_->SetSize(TSize(width, height));
        return S_OK;
    });
}

// --- Containers -------------------------------------------------------------------------------

TZOLVImageContainerAdapter::TZOLVImageContainerAdapter() : container_(new TNUQImageContainer()) {}

TZOLVImageContainerAdapter::TZOLVImageContainerAdapter(TStream* stream)
    : container_(new TNUQImageContainer(stream)) {}

TZOLVImageContainerAdapter::TZOLVImageContainerAdapter(TStream* stream, Int64 count)
    : container_(new TNUQImageContainer(stream, count)) {}

TZOLVImageContainerAdapter::TZOLVImageContainerAdapter(const UnicodeString& fileName)
    : container_(new TNUQImageContainer(fileName)), fileName_(fileName) {}

TZOLVImageContainerAdapter::TZOLVImageContainerAdapter(const ComPtr<INUQImageContainer>& container,
                                                       const UnicodeString& fileName)
    : container_(container), fileName_(fileName) {
    // The other methods use container_ without a null test, so an adapter without one must not
    // come into being.
    if (!container_) throw Exception(UnicodeString(ClassName()));
}

TZOLVImageContainerAdapter::TZOLVImageContainerAdapter(IZOLVImage* image, Integer formatID)
    : container_(new TNUQImageContainer()) {
    if (!image) return;
    // Taken before the size test, so the name survives even when no bytes can be made.
    fileName_ = TZOLVImageHelper::GetFileName(image);
    ZOLV_SIZE size{};
    if (FAILED(image->GetSize(&size)) || size.cx <= 0 || size.cy <= 0) return;
    // -1 asks for the image's own format: a PNG image reports 4 and is encoded as 4.
    if (formatID == -1) formatID = image->GetFormatID();
    ComPtr<IZOLVMemoryStream> target(new TZOLVMemoryStreamAdapter());
    if (FAILED(image->SaveToStream(target.Get(), formatID))) return;
    TMemoryStream* data = container_->GetData();
    TMemoryStream* encoded = static_cast<TZOLVMemoryStreamAdapter*>(target.Get())->Memory();
    data->LoadFromStream(encoded);
}

bool TZOLVImageContainerAdapter::AnswerQuery(const TGUID& iid, void** obj) {
    if (iid == IZOLVString::IID) return AnswerFileName(fileName_, obj);
    if (iid == IZOLVImage::IID) {
        // The result code can be dropped: on failure CreateImage leaves the pointer null, and
        // QueryInterface turns that into E_NOINTERFACE. Each query decodes the bytes anew, so two
        // queries give two separate images.
        CreateImage(reinterpret_cast<IZOLVImage**>(obj));
        return true;
    }
    return false;
}

HRESULT TZOLVImageContainerAdapter::CreateImage(IZOLVImage** image) noexcept {
    if (!image) return E_INVALIDARG;
    *image = nullptr;
    return ApiGuard([&] {
        TMemoryStream* data = container_->GetData();
        // The stream is the container's own and its position may stand anywhere after earlier use;
        // decoding must begin at the first byte.
        data->SetPosition(0);
        ComPtr<INUQImage> decoded(new TNUQImage());
        if (!decoded->LoadFromStream(data)) return E_INVALIDARG;
        *image = ComPtr<IZOLVImage>(new TZOLVImageAdapter(decoded, fileName_)).Detach();
        return S_OK;
    });
}

HRESULT TZOLVImageContainerAdapter::GetInfo(ZOLV_SIZE* size, Integer* formatID) noexcept {
    return ApiGuard([&] {
        if (!size || !formatID) return E_INVALIDARG;
        TSize s;
        *formatID = Integer(container_->GetInfo(s));
        size->cx = s.cx;
        size->cy = s.cy;
        return S_OK;
    });
}

void* TZOLVImageContainerAdapter::GetData() noexcept {
    // The container's own memory, not a copy. Whoever writes through the pointer must call
    // Recalculate afterwards, or GetHashCode goes on returning the old hash; SetDataSize may move
    // the memory.
    return container_->GetDataPtr();
}

Int64 TZOLVImageContainerAdapter::GetDataSize() noexcept {
    return container_->GetDataSize();
}

HRESULT TZOLVImageContainerAdapter::SetDataSize(Int64 size) noexcept {
    return ApiGuard([&] {
        if (size < 0) return E_INVALIDARG;
        TMemoryStream* data = container_->GetData();
        data->SetSize(size);
        // SetSize alone would leave old or undefined bytes visible. Size 0 is skipped because the
        // memory pointer may then be null, which memset does not allow.
        if (size > 0) std::memset(data->Memory(), 0, std::size_t(size));
        data->SetPosition(0);
        fileName_.clear();
        UpdateHashCode();
        return S_OK;
    });
}

Integer TZOLVImageContainerAdapter::GetHashCode() noexcept {
    try {
        // 0 stands for not computed, so bytes whose CRC really is 0 are hashed again on each call,
        // with the same result.
        if (hash_ == 0) hash_ = CRC32(container_->GetDataPtr(), NativeInt(container_->GetDataSize()), 0);
        return Integer(hash_);
    } catch (...) {
        return 0;
    }
}

// --- Helpers ----------------------------------------------------------------------------------

UnicodeString TZOLVImageHelper::GetFileName(IUnknown* obj) {
    ComPtr<IZOLVString> name;
    if (!obj || FAILED(obj->QueryInterface(IZOLVString::IID, name.ReleaseAndGetAddressOf())))
        return UnicodeString();
    return TZOLVStringHelper::GetData(name.Get());
}

ComPtr<IZOLVImage> TZOLVImageHelper::GetImage(IZOLVImage* image, IUnknown* other) {
    if (image) return ComPtr<IZOLVImage>(image);
    ComPtr<IZOLVImage> result;
    // A failed query leaves result null. When other is a container adapter, this decodes a new
    // image from its bytes.
    if (other) other->QueryInterface(IZOLVImage::IID, result.ReleaseAndGetAddressOf());
    return result;
}

ComPtr<INUQImageContainer> TZOLVImageContainerHelper::GetContainer(IUnknown* obj) {
    ComPtr<IZOLVObjectAccess> access;
    if (!obj || FAILED(obj->QueryInterface(IZOLVObjectAccess::IID, access.ReleaseAndGetAddressOf())))
        return {};
    // An image adapter answers IZOLVObjectAccess too, so the type behind it has to be tested. The
    // container returned is shared with the adapter, not copied.
    auto* adapter = dynamic_cast<TZOLVImageContainerAdapter*>(access->GetObject());
    return adapter ? ComPtr<INUQImageContainer>(adapter->Container()) : ComPtr<INUQImageContainer>();
}

void ZOLVCoreAdaptersImagesRegister(TZOLVCore* core) {
    core->RegisterObject(IZOLVImage::IID,
                         [] { return ComPtr<IUnknown>(static_cast<IZOLVImage*>(new TZOLVImageAdapter())); });
    core->RegisterObject(IZOLVImageContainer::IID, [] {
        return ComPtr<IUnknown>(static_cast<IZOLVImageContainer*>(new TZOLVImageContainerAdapter()));
    });
}
