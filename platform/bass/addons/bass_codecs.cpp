// The other lossless and surround formats.
#include "platform/bass/addons/CodecAddon.h"

namespace {
// DTS and TAK carry the general stream type, so the type alone does not tell them apart.
const BASS_PLUGINFORM kFormats[] = {
    {BASS_CTYPE_STREAM_WV, "WavPack", "*.wv"},
    {BASS_CTYPE_STREAM_APE, "Monkey's Audio", "*.ape"},
    {BASS_CTYPE_STREAM_TTA, "True Audio", "*.tta"},
    {BASS_CTYPE_STREAM_MPC, "Musepack", "*.mpc;*.mp+;*.mpp"},
    {BASS_CTYPE_STREAM_AC3, "Dolby Digital (AC-3)", "*.ac3"},
    {BASS_CTYPE_STREAM, "DTS", "*.dts"},
    {BASS_CTYPE_STREAM, "TAK", "*.tak"},
};
// Musepack needs two codec names for its one format row; eac3 is accepted without a row.
const char* const kCodecs[] = {"wavpack", "ape",  "tta", "musepack7", "musepack8",
                               "ac3",     "eac3", "dts", "tak",       nullptr};
} // namespace

BASS_CODEC_ADDON(kFormats, kCodecs)
