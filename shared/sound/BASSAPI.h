#pragma once
// The engine's binding of the decoding library (libbass.so, linked at load time: a missing
// library stops the program at start with the dynamic loader's message). The library only
// decodes; nothing here plays.
//
// Threading story: the library may be called from any thread. The unit lock guards the one-time
// initialisation and the float-output probe; both results are kept for the process.

#include "platform/bass/bass.h"
#include "platform/rtl/System.h"

// Initialises the library once (no sound device, 44100 Hz); true when that succeeded.
bool BASS_CheckInitialize();
// Whether decode channels can deliver 32-bit float, probed once per process.
bool BASS_StreamIs32BitSupported();
// The most bytes one BASS_ChannelGetData call takes: larger counts would reach its flag bits.
constexpr Integer BASS_MaxDataCount = 0x0FFFFFFF;
// The format name of a channel's type ("FLAC", "MP3", "WAV (Float)"…); empty for other types
// or when the channel is not known.
UnicodeString BASS_ChannelGetFormatType(DWORD handle);
UnicodeString BASS_ErrorGetDescription(int code);
// Sets the library's last error through its add-on function table, for add-on style decoders;
// false when the table is not available.
bool BASS_ErrorSetCode(int code);
