// Fuzzes the container expanders with hostile files: cue sheets (as files, and embedded in an
// audio file's tags), chained and chaptered Ogg Vorbis and Opus files, MP4 books and CD images
// of Monkey's Audio. The first byte picks the expander and the file's extension; the rest is the
// file. Every virtual file found gives its information and its stream. Anything but an empty
// or short list (a crash, a hang, unbounded memory, a sanitizer report) is a finding.

#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.FileInfo.Adapter.h"
#include "shared/playlists/ZOLV.Plugins.Extension.CUE.h"
#include "shared/sound/ZOLV.Plugins.Extension.ISO.APE.h"
#include "shared/sound/ZOLV.Plugins.Extension.M4B.h"
#include "shared/sound/ZOLV.Plugins.Extension.OGG.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

char g_root[] = "/dev/shm/zolv-fuzz-XXXXXX";

// A folder of our own in memory for the container file; removed when the process ends.
const std::string& Folder() {
    static const std::string dir = [] {
        if (!::mkdtemp(g_root)) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(g_root, ec);
        });
        return std::string(g_root) + "/";
    }();
    return dir;
}

template <class T> ComPtr<IZOLVExtensionFileExpander> Make() {
    return ComPtr<IZOLVExtensionFileExpander>(new T());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    struct Kind {
        const char* ext;
        ComPtr<IZOLVExtensionFileExpander> (*make)();
    };
    static const Kind kinds[] = {
        {".cue", &Make<TZOLVCueTracksContainer>},      {".flac", &Make<TZOLVCueTracksContainer>},
        {".ogg", &Make<TZOLVVorbisContainerExpander>}, {".opus", &Make<TZOLVOpusContainerExpander>},
        {".m4b", &Make<TZOLVM4BContainerExpander>},    {".iso", &Make<TZOLVAPEISOFileExpander>},
    };
    const Kind& kind = kinds[data[0] % 6];
    const std::string path = Folder() + "container" + kind.ext;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    }
    ComPtr<IZOLVObjectList> list;
    kind.make()->Expand(MakeStringAdapter(rtl::Utf8ToUtf16(path)).Get(), list.Out(), nullptr);
    ComPtr<IZOLVVirtualFile> first;
    for (Integer i = 0; list && i < list->GetCount() && i < 32; ++i) {
        ComPtr<IZOLVVirtualFile> file;
        if (list->GetObject(i, IZOLVVirtualFile::IID, reinterpret_cast<void**>(file.Out())) != S_OK || !file)
            continue;
        (void)ZOLVVirtualFileAddress(file.Get());
        double clip = 0;
        file->GetValueAsFloat(ZOLV_VIRTUALFILE_CLIPSTART, &clip);
        file->GetValueAsFloat(ZOLV_VIRTUALFILE_CLIPFINISH, &clip);
        TNUQFileInfo record;
        ComPtr<IZOLVFileInfo> info(new TZOLVFileInfoAdapter(&record, false));
        file->GetFileInfo(info.Get());
        ComPtr<IZOLVStream> stream;
        if (file->CreateStream(stream.Out()) == S_OK && stream) {
            char buffer[4096];
            stream->Read(buffer, sizeof(buffer));
        }
        (void)file->IsExists();
        (void)file->Synchronize();
        if (first)
            (void)first->IsInSameStream(file.Get());
        else
            first = file;
    }
    return 0;
}
