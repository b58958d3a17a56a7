#pragma once
// The library browser's hold on the audio library engine, which it links: the session on the
// profile's "AudioLibrary/" folder (or the configured one), whose statistics go to the file
// manager, so marks and plays read the same in the browser as in the player.
//
// Threading story: main thread (start and end of the program, and its tests).

#include "platform/rtl/Types.h"

// Opens the session; false, with the engine's reason in error (a file that is no database, one
// of a newer schema, a folder that cannot be made), when it could not.
bool AudioLibOpen(const UnicodeString& folder, UnicodeString& error);
// Takes the statistics from the file manager and closes the session.
void AudioLibClose();
