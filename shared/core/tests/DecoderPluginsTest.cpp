// Outside decoder libraries as plug-ins: the TAK stand-in library of the build, decoding files
// from the TAK test writer, and a small OptimFROG library built for the tests.
#include "shared/core/ZOLV.Plugins.Input.OptimFROG.h"
#include "shared/core/ZOLV.Plugins.Input.TAK.h"

#include "platform/tak/tests/TakWriter.h"
#include "shared/core/ZOLV.Core.ApiWrappers.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/core/tests/PluginFixture.h"

#include "zolv/apiWrappers.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace plugintest;

namespace {
// Writing leaves the position at the end, so it is set back to 0 for the decoder to find the
// signature. The adapter takes ownership of the memory stream, and nothing here deletes it.
ComPtr<IZOLVStream> MemoryStream(const std::string& bytes) {
    auto* memory = new TMemoryStream();
    memory->Write(bytes.data(), Int64(bytes.size()));
    memory->SetPosition(0);
    return ComPtr<IZOLVStream>(new TZOLVStreamAdapter(memory, TZOLVStreamOwnership::Owned, true));
}

// Reads from the current position, not from the start, until Read gives 0 or less. An error
// therefore ends the loop like the end of the data does, and callers compare the whole result to
// notice missing bytes.
std::string ReadAll(IZOLVAudioDecoder* decoder, int32_t chunk = 10000) {
    std::string out, buffer(std::size_t(chunk), '\0');
    for (int32_t n; (n = decoder->Read(buffer.data(), chunk)) > 0;)
        out.append(buffer.data(), std::size_t(n));
    return out;
}

// Builds a file for the test library: the 4-byte signature, three 32-bit numbers and a 64-bit
// frame count, 24 bytes in all, then the samples. With 2 channels of 32 bits a frame takes 8
// bytes, so 4000 bytes of samples make 500 frames.
std::string Ofr(uint32_t channels, uint32_t rate, uint32_t bits, const std::string& pcm) {
    const int64_t frames = int64_t(pcm.size()) / (channels * bits / 8);
    std::string s = "OFR ";
    for (uint32_t v : {channels, rate, bits})
        s.append(reinterpret_cast<const char*>(&v), 4);
    s.append(reinterpret_cast<const char*>(&frames), 8);
    return s + pcm;
}

struct DecoderPlugins : FileManagerPluginFixture {
    // Gives each library its own folder below Plugins, with file and folder of the same name. The
    // folder must exist before the copy, and the copy fails if the file is already there, so a
    // name can be used once per program folder.
    fs::path InstallLibrary(const fs::path& built, const std::string& name) {
        const fs::path dir = program / "Plugins" / name;
        fs::create_directories(dir);
        fs::copy_file(built, dir / (name + ".so"));
        return dir / (name + ".so");
    }
    // Gives null when the manager refuses the library, does not list it, or made a plug-in of
    // another class. The class check has to come before the static_cast, which checks nothing
    // itself.
    template <class T> T* Load(const fs::path& library) {
        if (!manager->Load(U(library))) return nullptr;
        TZOLVPlugin* plugin = manager->Find(U(library));
        return plugin && plugin->InheritsFrom(T::ClassId()) ? static_cast<T*>(plugin) : nullptr;
    }
    // The stream is a temporary that this function lets go of once CreateDecoder has returned, so
    // a decoder that reads later depends on its own reference to it.
    static ComPtr<IZOLVAudioDecoder> Open(TZOLVCustomLibraryDecoderPlugin* plugin, const std::string& bytes,
                                          HRESULT* result = nullptr) {
        ComPtr<IZOLVAudioDecoder> decoder;
        const HRESULT hr =
            plugin->DecoderExtension()->CreateDecoder(MemoryStream(bytes).Get(), 0, nullptr, decoder.Out());
        if (result) *result = hr;
        return decoder;
    }
};
} // namespace

TEST_F(DecoderPlugins, TakLibraryDecodesWholeFramesAndRefusesAWrongSignature) {
    auto* plugin = Load<TZOLVTakPlugin>(InstallLibrary(
        fs::path(ZOLV_DIST_DIR) / "Plugins" / "tak_decoder" / "tak_decoder.so", "tak_decoder"));
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->GetInitialized());
    EXPECT_EQ(plugin->GetInfo(0), u"TAK Decoder");
    const UnicodeString description = plugin->GetInfo(2);
    // The version is checked by shape and not by value: " v" and three numbers with two dots need
    // at least 7 characters.
    ASSERT_GE(description.size(), 7u);
    EXPECT_EQ(description.substr(0, 2), u" v");
    EXPECT_EQ(std::count(description.begin(), description.end(), u'.'), 2);
    EXPECT_EQ(plugin->GetInfo(3), u"*.tak;");
    EXPECT_EQ(plugin->GetCategories(), ZOLV_PLUGIN_CATEGORY_DECODER);
    // Loading the plug-in must also make its extension known to the file manager, with no further
    // call.
    EXPECT_TRUE(fileManager->KnownFormats()->IsSupported(u"/m/a.tak"));

    taktest::TakSpec spec;
    // 24 bits in 2 channels give 3 * 2 = 6 bytes a frame, so 3000 frames decode to 18000 bytes.
    spec.bits = 24;
    spec.frames = 3000;
    const taktest::TakFile tak = taktest::MakeTak(spec);
    HRESULT hr;
    ComPtr<IZOLVAudioDecoder> decoder = Open(plugin, tak.bytes, &hr);
    ASSERT_EQ(hr, S_OK);
    int32_t rate = 0, channels = 0, format = 0;
    EXPECT_TRUE(decoder->GetStreamInfo(&rate, &channels, &format));
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(format, 3);
    EXPECT_EQ(decoder->GetSize(), 3000 * 6);
    EXPECT_TRUE(decoder->IsSeekable());
    EXPECT_FALSE(decoder->IsRealTimeStream());
    // 6 bytes a frame: a read of 1,000 bytes gives 166 frames.
    std::string first(1000, '\0');
    ASSERT_EQ(decoder->Read(first.data(), 1000), 996);
    EXPECT_EQ(decoder->GetPosition(), 996);
    EXPECT_EQ(decoder->GetAvailableData(), 3000 * 6 - 996);
    EXPECT_EQ(first.substr(0, 996) + ReadAll(decoder.Get()), tak.pcm);
    // Byte 7409 lies in frame 1234, which begins at byte 7404; reading has to go on from there.
    ASSERT_TRUE(decoder->SetPosition(1234 * 6 + 5)); // inside a frame: that frame
    EXPECT_EQ(ReadAll(decoder.Get()), tak.pcm.substr(1234 * 6));

    // A ".tak" that does not begin with "tBaK" never reaches the library.
    std::string wrong = tak.bytes;
    wrong[3] = 'X';
    EXPECT_EQ(Open(plugin, wrong, &hr), nullptr);
    EXPECT_EQ(hr, E_FAIL);
    // Three bytes are fewer than the signature has, so a short read must be refused like a wrong
    // one.
    EXPECT_EQ(Open(plugin, "tBa", &hr), nullptr);
    EXPECT_EQ(hr, E_FAIL);
    // The signature alone is not a file the library opens.
    EXPECT_EQ(Open(plugin, std::string("tBaK") + std::string(100, '\0'), &hr), nullptr);
    EXPECT_EQ(hr, E_FAIL);
}

TEST_F(DecoderPlugins, OptimFrogLibraryBecomesADecoderOfItsFiles) {
    auto* plugin = Load<TZOLVOptimFROGPlugin>(
        InstallLibrary(fs::path(ZOLV_TEST_CORE_PLUGINS_DIR) / "zolv_test_optimfrog.so", "optimfrog"));
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->GetInfo(0), u"OptimFROG Decoder");
    EXPECT_EQ(plugin->GetInfo(2), u" v5.100");
    EXPECT_EQ(plugin->GetInfo(3), u"*.ofr;*.ofs;");
    EXPECT_TRUE(fileManager->KnownFormats()->IsSupported(u"/m/a.ofs"));

    std::string pcm;
    // The values wrap round, and since 7 is odd all 256 of them occur before the pattern repeats,
    // so lost or shifted bytes show up in the comparison.
    for (int i = 0; i < 4000; ++i)
        pcm += char(i * 7);
    HRESULT hr;
    ComPtr<IZOLVAudioDecoder> decoder = Open(plugin, Ofr(2, 48000, 32, pcm), &hr);
    ASSERT_EQ(hr, S_OK);
    int32_t rate = 0, channels = 0, format = 0;
    EXPECT_TRUE(decoder->GetStreamInfo(&rate, &channels, &format));
    EXPECT_EQ(format, 4);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(decoder->GetSize(), 4000);
    // 1003 is not a multiple of the 8-byte frame, so the pieces do not match the buffer and must
    // still join without a gap.
    EXPECT_EQ(ReadAll(decoder.Get(), 1003), pcm);
    ASSERT_TRUE(decoder->SetPosition(800));
    EXPECT_EQ(decoder->GetPosition(), 800);
    EXPECT_EQ(ReadAll(decoder.Get()), pcm.substr(800));
    // 8000 is past the 4000 bytes of the stream, and the refusal has to reach the caller.
    EXPECT_FALSE(decoder->SetPosition(8000)); // the library's answer

    // 12-bit audio opens but has no sample format.
    decoder = Open(plugin, Ofr(2, 44100, 12, pcm.substr(0, 300)), &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_FALSE(decoder->GetStreamInfo(&rate, &channels, &format));
    EXPECT_EQ(format, 0);
    // The wrong signature, and a header the library refuses.
    EXPECT_EQ(Open(plugin, "OFRX" + pcm, &hr), nullptr);
    EXPECT_EQ(hr, E_FAIL);
    // Ten bytes after a correct signature are fewer than the 20 that the rest of the header takes.
    EXPECT_EQ(Open(plugin, "OFR " + std::string(10, '\0'), &hr), nullptr);
    EXPECT_EQ(hr, E_FAIL);
}

TEST_F(DecoderPlugins, ALibraryWithoutEveryCallIsNotTaken) {
    const fs::path partial =
        InstallLibrary(fs::path(ZOLV_TEST_CORE_PLUGINS_DIR) / "zolv_test_optimfrog_partial.so", "partial");
    EXPECT_FALSE(manager->Load(U(partial)));
    // Loading the module directly shows that the file itself is a working library, so the refusal
    // above comes from the calls it lacks and not from a failed load.
    HMODULE module = LoadLibraryW(U(partial).c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_FALSE(TZOLVOptimFROGPlugin::IsSupported(module));
    EXPECT_FALSE(TZOLVTakPlugin::IsSupported(module));
    FreeLibrary(module);
}
