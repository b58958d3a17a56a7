// Windows Media Audio: decoding through the library, encoding (BASS_WMA_Encode*) in WmaEncode.cpp.
#include "platform/bass/addons/CodecAddon.h"

namespace {
const BASS_PLUGINFORM kFormats[] = {
    {BASS_CTYPE_STREAM_WMA, "Windows Media Audio", "*.wma;*.asf"},
};
const char* const kCodecs[] = {"wmav1", "wmav2", "wmapro", "wmalossless", "wmavoice", nullptr};
} // namespace

BASS_CODEC_ADDON(kFormats, kCodecs)
