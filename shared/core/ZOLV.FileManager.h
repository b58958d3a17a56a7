#pragma once
// The file manager: the one gateway through which a file name, a virtual file address
// ("<container>:<part>") or a stream becomes file information, a byte stream, the real audio
// file behind a name, its format, whether it exists, and the list of playable files a folder,
// a shortcut, a container or a playlist stands for. It hosts four kinds of extensions:
// file-information providers, container expanders, object expanders (all registered under
// IZOLVServiceFileManager) and file formats (under IZOLVServiceFileFormats, kept by the known
// formats).
//
// Threading story: used from the main thread, the player's loader thread and tasks. The
// extension list has a many-readers lock; the information cache, the virtual-file cache, the
// known formats, the failed-containers memo and the statistics slot each have a lock of their
// own, held only for their own operation. Providers, expanders and decoders are called with none
// of these locks held. The constructor and destructor run on the main thread.

#include "runtime/audioinfo/NUQ.Types.h"
#include "shared/core/ZOLV.FileManager.Extensions.h"
#include "shared/core/ZOLV.FileManager.FileInfoCache.h"
#include "shared/core/ZOLV.FileManager.KnownFormats.h"
#include "shared/core/ZOLV.FileManager.StatisticsLib.h"
#include "shared/core/ZOLV.FileManager.VirtualFiles.h"
#include "zolv/apiDecoders.h"

#include <mutex>
#include <set>

class TZOLVCore;
class TVUXStringList;

enum TZOLVFileManagerFileGetInfoOption : Byte {
    fgioAskCache,
    fgioAskVirtuals,
    fgioAskProviders,
    fgioAskAudioDecoders
};
using TZOLVFileManagerFileGetInfoOptions = TSet<TZOLVFileManagerFileGetInfoOption, Byte>;

inline TZOLVFileManagerFileGetInfoOptions AllFileGetInfoOptions() {
    return {fgioAskCache, fgioAskVirtuals, fgioAskProviders, fgioAskAudioDecoders};
}

// When false, expansion adds container files whole instead of their virtual tracks (the
// converter's setting). Set at start-up, before files are added.
extern bool SplitFilesToSubTracks;

class TZOLVFileManager : public TVUXUnknownObject,
                         public IZOLVServiceFileStreaming,
                         public IZOLVServiceFileManager,
                         public IZOLVServiceFileInfo,
                         public IZOLVServiceAttrExtendable {
    ZOLV_CLASS(TZOLVFileManager, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IZOLVServiceFileStreaming, IZOLVServiceFileManager,
                    IZOLVServiceFileInfo, IZOLVServiceAttrExtendable)
public:
    // Registers itself and then the known formats with the core as services.
    explicit TZOLVFileManager(TZOLVCore* core);
    ~TZOLVFileManager() override;

    // The process-wide manager, or nil before the package's start and after its end.
    static TZOLVFileManager* Instance();
    static TZOLVFileManager* CreateInstance(TZOLVCore* core);
    static void FreeInstance();

    // --- File information ---
    HRESULT FileGetInfo(IZOLVString* fileName, IZOLVFileInfo* info,
                        TZOLVFileManagerFileGetInfoOptions options);
    bool FileGetInfo(const UnicodeString& fileName, IZOLVFileInfo* info,
                     TZOLVFileManagerFileGetInfoOptions options);
    // The record wrapped in a non-owning file-information adapter.
    bool FileGetInfo(const UnicodeString& fileName, TNUQCustomFileInfo* info,
                     TZOLVFileManagerFileGetInfoOptions options);
    HRESULT FileGetInfo(IZOLVStream* stream, IZOLVFileInfo* info, TZOLVFileManagerFileGetInfoOptions options);
    // Flags bit 0: cache, virtual files and providers only; otherwise the decoders too.
    HRESULT GetFileInfoFromFileURI(IZOLVString* fileURI, Cardinal flags,
                                   IZOLVFileInfo* info) noexcept override;
    HRESULT GetFileInfoFromStream(IZOLVStream* stream, Cardinal flags, IZOLVFileInfo* info) noexcept override;

    // --- Virtual files ---
    bool GetVirtualFile(const UnicodeString& fileURI, ComPtr<IZOLVVirtualFile>& file);
    HRESULT GetVirtualFile(IZOLVString* fileURI, Cardinal flags, IZOLVVirtualFile** file) noexcept override;
    // A virtual file whose Synchronize failed has its container expanded again.
    void GetVirtualFileForPlaying(const UnicodeString& fileURI, ComPtr<IZOLVVirtualFile>& file);

    // --- Streams ---
    HRESULT CreateStreamForFile(const UnicodeString& fileName, Cardinal flags, Int64 offset, Int64 size,
                                ComPtr<IZOLVStream>& stream);
    HRESULT CreateStreamForFile(IZOLVString* fileName, Cardinal flags, Int64 offset, Int64 size,
                                IZOLVStream** stream) noexcept override;
    HRESULT CreateStreamForFileURI(const UnicodeString& fileURI, ComPtr<IZOLVVirtualFile>& file,
                                   ComPtr<IZOLVStream>& stream);
    HRESULT CreateStreamForFileURI(IZOLVString* fileURI, IZOLVVirtualFile** file,
                                   IZOLVStream** stream) noexcept override;

    // --- Names ---
    // The real file behind a name: a cached virtual file's audio source, else the container.
    UnicodeString GetAudioSource(const UnicodeString& fileName);
    // Its folder, with a trailing delimiter.
    UnicodeString GetAudioSourcePath(const UnicodeString& fileName);
    // URLs always; a virtual file by its own answer; else an existing entry that is no folder.
    bool IsFileExists(const UnicodeString& fileName);
    // "MP3"; a virtual file's own format first.
    UnicodeString FileGetFormat(const UnicodeString& fileName);

    // --- Statistics of the audio library engine (nothing without one) ---
    double FileGetMark(const UnicodeString& fileName);
    bool FileGetMark(const UnicodeString& fileName, TZOLVFileMark& mark);
    bool FileGetStatistics(const UnicodeString& fileName, TZOLVFileStatistics& statistics);
    bool FileSetMark(const UnicodeString& fileName, TZOLVFileMark mark);
    void FileUpdate(TNUQFileInfo* info);
    void SetStatisticsLibrary(const ComPtr<IZOLVFileStatisticsLibrary>& library);
    ComPtr<IZOLVFileStatisticsLibrary> StatisticsLibrary();
    bool HasStatisticsLibrary() { return StatisticsLibrary() != nullptr; }

    // --- Expansion ---
    void AddObject(const UnicodeString& name, INUQFileInfo* keeper, IZOLVFileManagerFilesReceiver* receiver,
                   TZOLVFileManagerExpandAttributes* expandAttributes, bool& stop);
    void AddObject(const UnicodeString& name, Integer attributes, INUQFileInfo* keeper,
                   IZOLVFileManagerFilesReceiver* receiver,
                   TZOLVFileManagerExpandAttributes* expandAttributes, bool& stop);
    // Each item's interface is taken as its file-information keeper.
    void AddObjects(TVUXStringList* names, IZOLVFileManagerFilesReceiver* receiver,
                    TZOLVFileManagerExpandAttributes* expandAttributes);
    void AddObjects(TVUXStringList* names, IZOLVFileManagerFilesReceiver* receiver,
                    TZOLVFileManagerExpandAttributes* expandAttributes, bool& stop);
    bool CanAddObject(const UnicodeString& name, TZOLVFileManagerExpandAttributes* expandAttributes);
    // The first container expander that lists tracks for the file; a container without tracks
    // counts as not expanded.
    bool ExpandContainer(const UnicodeString& fileName, ComPtr<IZOLVFileContainer>& container);
    bool ExpandContainer(const UnicodeString& fileName, Integer attributes,
                         ComPtr<IZOLVFileContainer>& container);
    bool ExpandContainer(const UnicodeString& fileName, Integer attributes,
                         TZOLVFileManagerExpandAttributes* expandAttributes,
                         ComPtr<IZOLVFileContainer>& container);
    bool ExpandObject(const UnicodeString& name, Integer attributes, IZOLVFileManagerFilesReceiver* receiver,
                      TZOLVFileManagerExpandAttributes* expandAttributes, bool& stop);

    // --- Extensions ---
    HRESULT RegisterExtension(IUnknown* extension) noexcept override;
    HRESULT UnregisterExtension(IUnknown* extension) noexcept override;

    TZOLVFileInfoCache* InfoCache() { return infoCache_.get(); }
    TZOLVFileManagerKnownFormats* KnownFormats() { return knownFormats_.get(); }
    TZOLVVirtualFileCacheList* VirtualFileCache() { return virtualFiles_.get(); }
    bool IsFailedContainer(const UnicodeString& fileName);

private:
    HRESULT InternalFileGetInfo(IZOLVString* nameObject, const UnicodeString& fileName, IZOLVFileInfo* info,
                                TZOLVFileManagerFileGetInfoOptions options);

    TZOLVCore* core_;
    TZOLVREWSInterfaceList extensions_;
    std::unique_ptr<TZOLVFileInfoCache> infoCache_;
    std::mutex statisticsLock_;
    ComPtr<IZOLVFileStatisticsLibrary> statistics_;
    std::unique_ptr<TZOLVFileManagerKnownFormats> knownFormats_;
    std::unique_ptr<TZOLVVirtualFileCacheList> virtualFiles_;
    std::mutex failedLock_;
    std::set<UnicodeString> failedContainers_; // exact names; never cleared while the manager lives
};

// The process-wide manager; raises Exception "File Manager is nil" when there is none.
TZOLVFileManager* FileManager();

class TZOLVFileManagerHelper {
public:
    TZOLVFileManagerHelper() = delete;
    // Stream properties from an opened decoder into info; clipDuration (seconds, above 0) cuts the
    // duration and the file size to the clip.
    static bool GetFileInfoFromAudioStream(const UnicodeString& fileName, IZOLVFileInfo* info,
                                           double clipDuration, IZOLVAudioDecoder* decoder);
    static bool GetFileInfoFromAudioStream(IZOLVStream* stream, IZOLVFileInfo* info, double clipDuration,
                                           IZOLVAudioDecoder* decoder);

private:
    static bool DoGetFileInfo(Int64 fileSize, IZOLVFileInfo* info, double clipDuration,
                              IZOLVAudioDecoder* decoder);
};

// Routines of names (POSIX paths; ':' is an ordinary character).
// False for an empty name, an absolute one ('/'), a drive form ("C:...") and anything holding
// "//" or "\\" (URLs, network names).
bool WideIsRelativeFileName(const UnicodeString& name);
// A relative name joined to the folder of the base file; when that does not exist and the name
// does below the root, the root form.
UnicodeString WideAbsoluteFileName(const UnicodeString& baseFile, const UnicodeString& name);
// The name after the base folder when it lies below it; otherwise the name unchanged.
UnicodeString WideRelativeFileName(const UnicodeString& name, const UnicodeString& baseFolder);
// Shows the real file of the name selected in the desktop's file manager; false for an empty
// name.
bool WideJumpToFile(const UnicodeString& fileName);
