/*
 * Passes the playlists' questions on to the file manager, with a fixed answer for the time when
 * there is none. Each call fetches the manager anew, so nothing here holds on to an old one. The
 * one thing that outlives a call is the handle from PublishPlaylistFormats, which the caller keeps
 * and gives back to UnpublishPlaylistFormats.
 */
#include "shared/playlists/ZOLV.Playlists.FileLink.h"

#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "shared/core/ZOLV.FileManager.h"

namespace zolvpls {

namespace {

TZOLVFileManager* Manager() {
    return TZOLVFileManager::Instance();
}

} // namespace

bool FileGetInfo(const UnicodeString& fileName, TNUQCustomFileInfo* info, InfoSources sources) {
    TZOLVFileManager* manager = Manager();
    if (!manager || !info) return false;
    const TZOLVFileManagerFileGetInfoOptions options =
        sources == InfoSources::All
            ? AllFileGetInfoOptions()
            : TZOLVFileManagerFileGetInfoOptions{fgioAskCache, fgioAskVirtuals, fgioAskProviders};
    return manager->FileGetInfo(fileName, info, options);
}

bool FileManagerHasStatistics() {
    return Manager() != nullptr;
}

bool FileGetMark(const UnicodeString& fileName, float& mark, bool& automatic) {
    // Both results are set before the first return, so a caller gets 0 and false even when no mark
    // is known.
    mark = 0;
    // The statistics library keeps no "set automatically" mark of its own.
    automatic = false;
    TZOLVFileManager* manager = Manager();
    TZOLVFileMark value = 0;
    if (!manager || !manager->FileGetMark(fileName, value)) return false;
    mark = value;
    return true;
}

bool FileSetMark(const UnicodeString& fileName, float mark) {
    TZOLVFileManager* manager = Manager();
    return manager && manager->FileSetMark(fileName, mark);
}

UnicodeString GetAudioSource(const UnicodeString& fileName) {
    if (TZOLVFileManager* manager = Manager()) return manager->GetAudioSource(fileName);
    return TZOLVFileURI::GetContainerFileName(fileName);
}

bool IsVirtualFileAddress(const UnicodeString& fileName) {
    return TZOLVFileURI::IsVirtual(fileName);
}

bool PlaylistFormatsPublished(const UnicodeString& probe) {
    TZOLVFileManager* manager = Manager();
    // True without a file manager, so that callers see nothing left to publish and wait for a
    // later call.
    return !manager || manager->KnownFormats()->IsSupported(probe, {ffcPlaylist});
}

void* PublishPlaylistFormats(const UnicodeString& extensions, IUnknown* expander) {
    TZOLVFileManager* manager = Manager();
    if (!manager) return nullptr;
    // The expander is handed over even when the extension list is empty and no handle comes back.
    if (expander) manager->RegisterExtension(expander);
    return extensions.empty() ? nullptr : manager->KnownFormats()->Add(u"-", extensions, ffcPlaylist);
}

void UnpublishPlaylistFormats(void*& entry) {
    if (TZOLVFileManager* manager = Manager(); manager && entry)
        manager->KnownFormats()->Remove(static_cast<TZOLVFileManagerKnownFormatInfo*>(entry));
    // Cleared even when no manager is left, so a handle into a vanished one cannot be used later.
    entry = nullptr;
}

void AddObject(const UnicodeString& name, INUQFileInfo* info, IZOLVFileManagerFilesReceiver* receiver,
               TZOLVFileManagerExpandAttributes* expandAttributes, bool& stop) {
    if (TZOLVFileManager* manager = Manager())
        manager->AddObject(name, info, receiver, expandAttributes, stop);
}

} // namespace zolvpls
