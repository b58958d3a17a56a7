#pragma once
// The few questions the playlists ask of the file manager: file information, rating marks, the
// real audio file behind a name, the known-formats entry of the playlist extensions and the add
// routine of expansions. Kept in one place so the playlist units need no more of it; without a
// file manager (early start-up, tests) each answers as if nothing were known.
//
// Threading: as the file manager's own calls (information and adding from any thread, marks on
// the main thread).

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/System.h"

class TNUQCustomFileInfo;
struct INUQFileInfo;
struct IZOLVFileManagerFilesReceiver;
class TZOLVFileManagerExpandAttributes;

namespace zolvpls {

enum class InfoSources {
    CacheVirtualsProviders, // what is known without opening a decoder
    All,                    // the above and the audio decoders
};

// False when nothing could tell; the record is left as the file manager left it.
bool FileGetInfo(const UnicodeString& fileName, TNUQCustomFileInfo* info, InfoSources sources);
// Whether the file manager can be asked for marks at all.
bool FileManagerHasStatistics();
// The stored mark (0..5) and whether it was set automatically; false when none is known.
bool FileGetMark(const UnicodeString& fileName, float& mark, bool& automatic);
bool FileSetMark(const UnicodeString& fileName, float mark);
// The audio file behind a virtual address, else the name itself.
UnicodeString GetAudioSource(const UnicodeString& fileName);
bool IsVirtualFileAddress(const UnicodeString& fileName);

// Whether the file manager of now knows the playlist extension probe (for example "x.zolvpl").
bool PlaylistFormatsPublished(const UnicodeString& probe);
// Adds the playlist extensions as one known-formats entry (category playlist) and, when asked,
// hands the expander to the file manager; the handle removes the entry again.
void* PublishPlaylistFormats(const UnicodeString& extensions, IUnknown* expander);
void UnpublishPlaylistFormats(void*& entry);

// The file manager's add routine: the name expanded (folders, containers, playlists) into the
// receiver.
void AddObject(const UnicodeString& name, INUQFileInfo* info, IZOLVFileManagerFilesReceiver* receiver,
               TZOLVFileManagerExpandAttributes* expandAttributes, bool& stop);

} // namespace zolvpls
