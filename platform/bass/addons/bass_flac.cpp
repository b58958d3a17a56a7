// FLAC, native and in Ogg.
#include "platform/bass/addons/CodecAddon.h"

namespace {
const BASS_PLUGINFORM kFormats[] = {
    {BASS_CTYPE_STREAM_FLAC, "FLAC", "*.flac"},
    {BASS_CTYPE_STREAM_FLAC_OGG, "FLAC (Ogg)", "*.oga"},
};
const char* const kCodecs[] = {"flac", nullptr};
} // namespace

BASS_CODEC_ADDON(kFormats, kCodecs)
