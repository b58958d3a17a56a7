/*
 * Finds and reads the files that accompany the audio inside a disc image, and plays that audio.
 * The lookup functions take an open image and the inner audio file's name, and put the sheet text
 * or cover into the caller's record. For playback, the decoder extension opens the image over the
 * caller's stream, wraps the inner file as a stream of its own and hands that to the decoder
 * manager. ISO_CreateInnerStream is the other route: it opens a byte range of the image file
 * directly.
 */
#include "shared/sound/ZOLV.Plugins.Extension.ISO.h"

#include "runtime/audioinfo/QEK.Core.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StreamUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.ApiWrappers.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/sound/JEB.Decoders.h"
#include "zolv/apiWrappers.h"

ZOLV_CLASS_IMPL(TZOLVISOImageDecoderExtension)

namespace {
const char16_t* const kPictureExts[] = {u".jpg", u".jpeg", u".png", u".bmp"};

// A picture is small next to the audio; a bigger "cover" is not read into memory.
constexpr Int64 kMaxPictureBytes = 64ll << 20;

bool StartsWithIgnoringCase(const UnicodeString& text, const UnicodeString& prefix) {
    // The length test comes first, so a text shorter than the prefix is refused before the
    // comparison.
    return text.size() >= prefix.size() && WideSameText(text.substr(0, prefix.size()), prefix);
}
} // namespace

bool ISO_FindCueFile(TNUQISOImage* image, const UnicodeString& name, TNUQISOImageFileItem*& item) {
    item = nullptr;
    // For "Album.ape" the prefix is "Album", which also accepts "Album (disc 2).cue"; the first
    // match in the root folder's order wins.
    const UnicodeString prefix = WideChangeFileExt(name, UnicodeString());
    TNUQISOImageRootItem* root = image->Root();
    for (Integer i = 0; i < root->GetFilesCount(); ++i) {
        TNUQISOImageFileItem* file = root->GetFiles(i);
        if (StartsWithIgnoringCase(file->GetFullPath(), prefix) && WideIsOurFile(u"*.cue;", file->Name)) {
            item = file;
            return true;
        }
    }
    return false;
}

bool ISO_LoadCueSheet(TNUQISOImage* image, const UnicodeString& name, TNUQCustomFileInfo* fileInfo) {
    TNUQISOImageFileItem* item;
    if (!ISO_FindCueFile(image, name, item)) return false;
    std::unique_ptr<TStream> stream;
    // A sheet above 4 * 2^20 = 4194304 bytes, or one whose stream cannot be created, is left
    // unread. The result is still true, since it reports that a sheet was found, not that it was
    // loaded.
    if (item->Size <= Int64(4) << 20 && image->CreateFileStream(item, stream))
        fileInfo->SetCueSheet(WideLoadString(stream.get(), stUTF8));
    return true;
}

bool ISO_LoadAlbumArt(TNUQISOImage* image, const UnicodeString& name, TNUQFileInfo* fileInfo) {
    TNUQISOImageFileItem* item = nullptr;
    // Pictures named like the audio file are tried with all extensions before any other picture is
    // considered. Within both passes the order of kPictureExts decides, so a .jpg is preferred to
    // a .png.
    for (const char16_t* ext : kPictureExts)
        if (image->FindFile(WideChangeFileExt(name, ext), item)) break;
    if (!item)
        for (const char16_t* ext : kPictureExts)
            if (image->FindFileByExt(ext, item)) break;
    if (!item) return false;
    std::unique_ptr<TStream> stream;
    if (item->Size > 0 && item->Size <= kMaxPictureBytes && image->CreateFileStream(item, stream)) {
        std::string bytes(std::size_t(item->Size), '\0');
        // A short read trims the buffer to the bytes received, and a negative result counts as
        // zero. If no image can be made of them the record keeps its old cover, though the
        // function still returns true.
        bytes.resize(std::size_t(std::max<Int64>(0, stream->Read(bytes.data(), item->Size))));
        if (ComPtr<INUQImageContainer> art = QEKImageFromBytes(bytes)) fileInfo->SetAlbumArt(art);
    }
    return true;
}

bool ISO_FindAudioFile(TNUQISOImage* image, const UnicodeString& extension, TNUQISOImageFileItem*& item) {
    return image->FindFileByExt(extension, item);
}

HRESULT ISO_CreateInnerStream(const UnicodeString& imageFileName, Int64 offset, Int64 size,
                              ComPtr<IZOLVStream>& stream) {
    stream = nullptr;
    // The range is passed on as one run of bytes in the image file, so the inner file must lie
    // there unbroken. An empty range fails like a negative offset.
    if (offset < 0 || size <= 0) return E_FAIL;
    return FileManager()->CreateStreamForFile(imageFileName, 0, offset, size, stream);
}

// --- TZOLVISOImageDecoderExtension ------------------------------------------------------------

namespace {
// An inner file read through the image's sectors, keeping the image's own stream alive.
class TISOInnerStream : public TStream {
public:
    // The initializer reads image_, not the parameter, which has already been moved from. Just the
    // sector and size are taken from item, and no pointer to it is kept.
    TISOInnerStream(std::unique_ptr<TStream> image, const TNUQISOImageFileItem* item)
        : image_(std::move(image)), inner_(image_.get(), Cardinal(item->Sector), item->Size) {}
    Int64 Read(void* buffer, Int64 count) override { return inner_.Read(buffer, count); }
    Int64 Write(const void*, Int64) override { return 0; }
    Int64 Seek(Int64 offset, TSeekOrigin origin) override { return inner_.Seek(offset, origin); }
    Int64 Size() override { return inner_.Size(); }
    using TStream::Read;
    using TStream::Write;

private:
    // This must stay declared before inner_: members are built in this order and destroyed in
    // reverse, so the image's stream exists for as long as inner_ does.
    std::unique_ptr<TStream> image_;
    TNUQISOFileStream inner_;
};
} // namespace

HRESULT TZOLVISOImageDecoderExtension::CreateDecoder(IZOLVStream* stream, Cardinal flags,
                                                     IZOLVErrorInfo* errorInfo,
                                                     IZOLVAudioDecoder** decoder) noexcept {
    // Without an output pointer there is nowhere to put a decoder, so this is checked before
    // anything is written through it.
    if (!decoder) return E_INVALIDARG;
    *decoder = nullptr;
    // The method is noexcept, so an exception escaping from it would end the program; the work
    // therefore runs inside the guard.
    return ApiGuard(
        [&] {
            if (!stream) return E_FAIL;
            // The image reads the caller's stream through a wrapper that does not own it.
            auto source = std::make_unique<TZOLVStreamWrapper>(stream);
            TNUQISOImage image(source.get(), false);
            TNUQISOImageFileItem* item = nullptr;
            // The .wv search runs first, so an image holding both kinds plays its .wv file.
            if (!ISO_FindAudioFile(&image, u".wv", item) && !ISO_FindAudioFile(&image, u".ape", item))
                return E_FAIL;
            ComPtr<IZOLVStream> inner(new TZOLVStreamAdapter(new TISOInnerStream(std::move(source), item),
                                                             TZOLVStreamOwnership::Owned, true));
            // The manager is asked again, now with the inner file's bytes in place of the image's,
            // and its result becomes this method's result.
            return SoundOutDecoderManager()->CreateDecoderForStream(inner.Get(), flags, errorInfo, decoder);
        },
        errorInfo);
}
