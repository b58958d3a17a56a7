// Opus (and Speex) in Ogg.
#include "platform/bass/addons/CodecAddon.h"

namespace {
const BASS_PLUGINFORM kFormats[] = {
    {BASS_CTYPE_STREAM_OPUS, "Opus", "*.opus"},
    {BASS_CTYPE_STREAM_SPX, "Speex", "*.spx"},
};
const char* const kCodecs[] = {"opus", "speex", nullptr};
} // namespace

BASS_CODEC_ADDON(kFormats, kCodecs)
