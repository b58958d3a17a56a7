// AAC (ADTS and MP4) and Apple Lossless.
#include "platform/bass/addons/CodecAddon.h"

namespace {
const BASS_PLUGINFORM kFormats[] = {
    {BASS_CTYPE_STREAM_AAC, "Advanced Audio Coding", "*.aac;*.adts"},
    {BASS_CTYPE_STREAM_MP4, "MPEG-4 Audio", "*.m4a;*.mp4;*.m4b;*.3gp"},
    {BASS_CTYPE_STREAM_ALAC, "Apple Lossless", "*.m4a;*.caf"},
};
// The list is passed on as a bare pointer without a count, so the closing nullptr has to stay
// last.
const char* const kCodecs[] = {"aac", "aac_latm", "alac", nullptr};
} // namespace

BASS_CODEC_ADDON(kFormats, kCodecs)
