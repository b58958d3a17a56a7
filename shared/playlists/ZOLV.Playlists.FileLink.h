#pragma once
// The few questions the playlists ask of the file manager: file information, rating marks, the
// real audio file behind a name. Kept in one place so the playlist units need no more of it.
//
// Threading: as the file manager's own calls (any thread for information, the main thread for
// marks).

#include "platform/rtl/System.h"

class TNUQCustomFileInfo;

namespace zolvpls {

enum class InfoSources {
    CacheVirtualsProviders, // what is known without opening a decoder
    All,                    // the above and the audio decoders
};

// False when nothing could tell; the record is left as the file manager left it.
bool FileGetInfo(const UnicodeString& fileName, TNUQCustomFileInfo* info, InfoSources sources);
// Whether a statistics library (play counts, marks) is attached.
bool FileManagerHasStatistics();
// The stored mark (0..5) and whether it was set automatically; false when none is known.
bool FileGetMark(const UnicodeString& fileName, float& mark, bool& automatic);
bool FileSetMark(const UnicodeString& fileName, float mark);
// The audio file behind a virtual address, else the name itself.
UnicodeString GetAudioSource(const UnicodeString& fileName);
bool IsVirtualFileAddress(const UnicodeString& fileName);

// The playlist extensions as one entry of the file manager's known formats (category
// playlist); the handle removes it again.
void* PublishPlaylistFormats(const UnicodeString& extensions);
void UnpublishPlaylistFormats(void*& entry);
// Hands the expander that opens playlist files to the file manager, once.
void AddPlaylistExpander();

} // namespace zolvpls
