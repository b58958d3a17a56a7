#pragma once
// Album rips kept as ISO 9660 images ("*.iso.ape", "*.iso.wv") that hold one compressed audio
// file beside its cue sheet and covers: finding the sheet and the cover inside the image, and a
// decoder that plays the audio file inside such an image (its cue tracks name the image as their
// audio source).
//
// Threading: an image belongs to the thread that opened it; the decoder extension is called
// under the decoder manager's lock.

#include "runtime/audioinfo/NUQ.FileFormats.ISO.h"
#include "zolv/apiDecoders.h"

class TNUQCustomFileInfo;
class TNUQFileInfo;

// The first file of the root folder whose full path begins (ignoring case) with name without
// its extension and whose name matches "*.cue;".
bool ISO_FindCueFile(TNUQISOImage* image, const UnicodeString& name, TNUQISOImageFileItem*& item);
// The found sheet's text (UTF-8 unless it says otherwise) into the record's CueSheet; whether a
// sheet was found.
bool ISO_LoadCueSheet(TNUQISOImage* image, const UnicodeString& name, TNUQCustomFileInfo* fileInfo);
// name.jpg/.jpeg/.png/.bmp, else the first root file with one of these extensions, as the
// record's album art; whether a picture was found.
bool ISO_LoadAlbumArt(TNUQISOImage* image, const UnicodeString& name, TNUQFileInfo* fileInfo);
// The first file of the root folder with the extension (".ape", ".wv").
bool ISO_FindAudioFile(TNUQISOImage* image, const UnicodeString& extension, TNUQISOImageFileItem*& item);
// A read-only API stream over a file inside the image: a range of the image file itself when
// the image keeps its files' bytes together, else a stream through the image's sectors.
HRESULT ISO_CreateInnerStream(const UnicodeString& imageFileName, Int64 offset, Int64 size,
                              ComPtr<IZOLVStream>& stream);

// Decodes the ".wv" or ".ape" file inside an image stream through the other decoders.
class TZOLVISOImageDecoderExtension : public TInterfacedObject, public IZOLVExtensionAudioDecoder {
    ZOLV_CLASS(TZOLVISOImageDecoderExtension, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVExtensionAudioDecoder)
public:
    HRESULT CreateDecoder(IZOLVStream* stream, Cardinal flags, IZOLVErrorInfo* errorInfo,
                          IZOLVAudioDecoder** decoder) noexcept override;
};
