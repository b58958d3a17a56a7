// Fuzzes the album-art header readers (the format by its magic, the size from the JPEG, PNG, GIF
// and BMP headers): pictures come from tags, folders and the network. Any bytes give a format
// (or none) and a size (or none); a crash, a hang or a sanitizer report is a finding.

#include "runtime/audioinfo/NUQ.Images.Container.h"

#include "platform/rtl/Streams.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)TNUQImageFormatHelper::GetFormat(data, Int64(size));
    TBytesStream stream(TBytes(data, data + size));
    (void)TNUQImageFormatHelper::GetFormat(&stream);
    stream.SetPosition(0);
    TSize dimensions{};
    (void)TNUQImageFormatHelper::GetImageDimensions(&stream, dimensions);
    stream.SetPosition(0);
    (void)TNUQImageFormatHelper::GetImageClass(&stream);
    // Each reader on its own, past the magic that picks one.
    for (TNUQImageFormat format : {ifJPG, ifPNG, ifGIF, ifBMP}) {
        stream.SetPosition(0);
        (void)TNUQImageFormatHelper::GetImageDimensions(&stream, format, dimensions);
    }
    return 0;
}
