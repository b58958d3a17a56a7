#pragma once
// Stand-ins the file manager tests register: a container expander for ".fake" files whose lines
// name their tracks, its virtual files, a provider that counts its calls, a decoders service
// with one decoder of fixed stream properties, and a receiver that records what it gets.

#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileInfo.Adapter.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/core/tests/PathText.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "testing/TestSupport.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fmtest {

using coretest::N;
using coretest::U;

// One track of a ".fake" container: "<part> <start> <finish> <title>".
class TFakeTrack : public TZOLVCustomVirtualFile {
    ZOLV_CLASS(TFakeTrack, TZOLVCustomVirtualFile)
public:
    TFakeTrack() = default;
    TFakeTrack(const UnicodeString& address, double start, double finish, const UnicodeString& title,
               Integer index) {
        address_ = address;
        clipStart_ = start;
        clipFinish_ = finish;
        indexInSet_ = index;
        title_ = title;
    }
    bool failSynchronize = false;

protected:
    bool FillFileInfo(TNUQCustomFileInfo* info) override {
        info->SetTitle(title_);
        return true;
    }
    HRESULT DoSynchronize() override { return failSynchronize ? E_FAIL : S_OK; }

private:
    UnicodeString title_;
};

// Tracks of ".fake" files, one per line; anything else, or an empty file, fails.
class TFakeExpander : public TZOLVCustomFileExpander {
    ZOLV_CLASS(TFakeExpander, TZOLVCustomFileExpander)
public:
    std::atomic<int> calls{0};

protected:
    HRESULT DoExpand(const UnicodeString& fileName, ComPtr<IZOLVObjectList>& files) override {
        ++calls;
        if (WideExtractFileExt(fileName) != u".fake") return E_FAIL;
        std::ifstream in(N(fileName));
        if (!in) return E_FAIL;
        files = CreateList();
        std::string part, title;
        double start = 0, finish = 0;
        Integer index = 0;
        while (in >> part >> start >> finish >> title) {
            ComPtr<IZOLVVirtualFile> track(new TFakeTrack(fileName + u":" + rtl::Utf8ToUtf16(part), start,
                                                          finish, rtl::Utf8ToUtf16(title), index++));
            files->Add(track.Get());
        }
        return index > 0 ? S_OK : E_FAIL;
    }
};

// Fills the title with "provided" for ".mp3" files and counts its calls.
class TCountingProvider : public TInterfacedObject, public IZOLVExtensionFileInfoProvider {
    ZOLV_CLASS(TCountingProvider, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVExtensionFileInfoProvider)
public:
    std::atomic<int> calls{0};
    HRESULT GetFileInfo(IZOLVString* fileName, IZOLVFileInfo* info) noexcept override {
        ++calls;
        const UnicodeString name = TZOLVStringHelper::GetData(fileName);
        if (WideExtractFileExt(name) != u".mp3") return E_FAIL;
        return info->SetValueAsObject(ZOLV_FILEINFO_TITLE, MakeStringAdapter(u"provided").Get());
    }
};

// 16-bit stereo at 44100 Hz, ten seconds of PCM.
class TFakeDecoder : public TInterfacedObject, public IZOLVAudioDecoder {
    ZOLV_CLASS(TFakeDecoder, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVAudioDecoder)
public:
    ZOLV_BOOL GetFileInfo(IZOLVFileInfo*) noexcept override { return ZOLV_FALSE; }
    ZOLV_BOOL GetStreamInfo(int32_t* rate, int32_t* channels, int32_t* format) noexcept override {
        *rate = 44100;
        *channels = 2;
        *format = ZOLV_SAMPLE_FORMAT_16BIT;
        return ZOLV_TRUE;
    }
    ZOLV_BOOL IsSeekable() noexcept override { return ZOLV_TRUE; }
    ZOLV_BOOL IsRealTimeStream() noexcept override { return ZOLV_FALSE; }
    int64_t GetAvailableData() noexcept override { return 0; }
    int64_t GetSize() noexcept override { return 44100LL * 4 * 10; }
    int64_t GetPosition() noexcept override { return 0; }
    ZOLV_BOOL SetPosition(int64_t) noexcept override { return ZOLV_TRUE; }
    int32_t Read(void*, int32_t) noexcept override { return 0; }
};

class TFakeDecoders : public TInterfacedObject, public IZOLVServiceAudioDecoders {
    ZOLV_CLASS(TFakeDecoders, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVServiceAudioDecoders)
public:
    std::atomic<int> created{0};
    HRESULT CreateDecoderForStream(IZOLVStream*, uint32_t, IZOLVErrorInfo*,
                                   IZOLVAudioDecoder** d) noexcept override {
        ++created;
        *d = ComPtr<IZOLVAudioDecoder>(new TFakeDecoder()).Detach();
        return S_OK;
    }
    HRESULT CreateDecoderForFileURI(IZOLVString* uri, uint32_t, IZOLVErrorInfo*,
                                    IZOLVAudioDecoder** d) noexcept override {
        *d = nullptr;
        if (WideExtractFileExt(TZOLVStringHelper::GetData(uri)) != u".wav") return E_FAIL;
        ++created;
        *d = ComPtr<IZOLVAudioDecoder>(new TFakeDecoder()).Detach();
        return S_OK;
    }
};

// Records every file and folder; optionally skips folders by name and stops after a count.
class TRecordingReceiver : public TInterfacedObject,
                           public IZOLVFileManagerFilesReceiver,
                           public IZOLVFileManagerPathReceiver {
    ZOLV_CLASS(TRecordingReceiver, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVFileManagerFilesReceiver, IZOLVFileManagerPathReceiver)
public:
    std::vector<UnicodeString> files;
    std::vector<UnicodeString> paths;
    UnicodeString skipFolderName;
    std::size_t stopAfter = 0;

    void AddFile(const UnicodeString& name, INUQFileInfo*, bool& stop) override {
        files.push_back(name);
        if (stopAfter && files.size() >= stopAfter) stop = true;
    }
    void AddPath(const UnicodeString& folder, bool& skip, bool&) override {
        paths.push_back(folder);
        skip = !skipFolderName.empty() && WideExtractDirName(folder) == skipFolderName;
    }
};

// The files only, as names relative to root.
inline std::vector<std::string> Relative(const std::vector<UnicodeString>& names,
                                         const std::filesystem::path& root) {
    std::vector<std::string> out;
    const std::string prefix = root.string() + "/";
    for (const UnicodeString& n : names) {
        std::string s = N(n);
        out.push_back(s.rfind(prefix, 0) == 0 ? s.substr(prefix.size()) : s);
    }
    return out;
}

// A core with the file manager as the process's one, for a test's duration.
class TFileManagerFixture : public ::testing::Test {
protected:
    void SetUp() override { manager = TZOLVFileManager::CreateInstance(&core); }
    void TearDown() override { TZOLVFileManager::FreeInstance(); }
    void RegisterAudio(const UnicodeString& exts) { manager->KnownFormats()->Add(u"Audio", exts, ffcAudio); }

    TZOLVCore core;
    TZOLVFileManager* manager = nullptr;
};

} // namespace fmtest
