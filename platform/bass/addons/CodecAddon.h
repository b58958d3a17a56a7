/*
 * Builds the whole plugin interface of a codec add-on from two arrays. The exported BASSplugin
 * hands out a table pairing the format list with a create function, and that function forwards to
 * the host's CreateCodecStream with the codec list.
 */
#pragma once
// The FFmpeg-backed add-ons: each names its formats and the FFmpeg codecs it takes; the
// decoding itself is the library's own FFmpeg path (BASS_ADDON_FUNCTIONS::CreateCodecStream).

#include "platform/bass/bass.h"

// Use it once in a source file, since it defines BASSplugin. The formats argument must be a real
// array, because sizeof counts its entries; a pointer would give a wrong count.
#define BASS_CODEC_ADDON(formats, codecs)                                                                    \
    namespace {                                                                                              \
    HSTREAM AddonStreamCreate(const BASS_FILEPROCS* procs, void* user, DWORD flags) {                        \
        auto* table = static_cast<const BASS_ADDON_FUNCTIONS*>(BASS_GetConfigPtr(BASS_CONFIG_ADDON));        \
        return table ? table->CreateCodecStream(procs, user, flags, codecs) : 0;                             \
    }                                                                                                        \
    const BASS_PLUGININFO kInfo = {BASSVERSION, sizeof(formats) / sizeof(formats[0]), formats};              \
    const BASS_ADDON kAddon = {&kInfo, &AddonStreamCreate};                                                  \
    }                                                                                                        \
    extern "C" __attribute__((visibility("default"))) const BASS_ADDON* BASSplugin(DWORD face) {             \
        return face == BASS_ADDON_FACE ? &kAddon : nullptr;                                                  \
    }
