#pragma once
// The MIDI add-on (Plugins/bass_midi/bass_midi.so): Standard MIDI files rendered by FluidSynth
// with SoundFonts (SF2, SF3).

#include "platform/bass/bass.h"

extern "C" {

typedef DWORD HSOUNDFONT;

struct BASS_MIDI_FONT {
    HSOUNDFONT font;
    int preset; // -1: every preset
    int bank;
};

struct BASS_MIDI_FONTINFO {
    const char* name;
    const char* copyright;
    const char* comment;
    DWORD presets;
    DWORD samsize;
    DWORD samload;
    DWORD samtype;
};

// file: UTF-16 with BASS_UNICODE, else UTF-8. 0 with BASS_ERROR_FILEOPEN / FILEFORM.
HSOUNDFONT BASS_MIDI_FontInit(const void* file, DWORD flags);
BOOL BASS_MIDI_FontFree(HSOUNDFONT handle);
// The texts stay valid until the font is freed.
BOOL BASS_MIDI_FontGetInfo(HSOUNDFONT handle, BASS_MIDI_FONTINFO* info);
// handle 0 sets the fonts of MIDI streams made from now on.
BOOL BASS_MIDI_StreamSetFonts(HSTREAM handle, const void* fonts, DWORD count);

} // extern "C"
