// A cue sheet opened as a playlist plays its tracks as virtual files: each entry opens through
// the decoder manager and the process's file manager as a clip of the audio file, and the next
// track of the same file continues on the same data stream without a gap or an overlap. The
// audio is a WAV made by ffmpeg, decoded by the decoding library; the two tracks together must
// give exactly the samples of the whole file.

#include "PlaylistTestSupport.h"

#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/playlists/ZOLV.Plugins.Extension.CUE.h"
#include "shared/sound/BASSAPI.h"
#include "shared/sound/JEB.DataStream.h"
#include "shared/sound/JEB.Decoders.BASS.h"
#include "shared/sound/JEB.Decoders.h"
#include "shared/sound/JEB.Player.h"
#include "shared/sound/tests/PacedDeviceTestSupport.h"
#include "zolv/apiWrappers.h"

#include "platform/win/Threads.h"

#include <gtest/gtest.h>

using namespace plstest;
namespace fs = std::filesystem;

namespace {

constexpr Integer kRate = 8000;

std::unique_ptr<TJEBDataStream> Open(const UnicodeString& name, ComPtr<IZOLVVirtualFile>& virtualFile) {
    TJEBErrorLog log;
    TJEBSourceParams params(&log);
    params.SetFileName(name);
    ComPtr<IZOLVAudioDecoder> decoder;
    EXPECT_EQ(SoundOutDecoderManager()->CreateDecoder(params, decoder), S_OK) << S(name);
    if (!decoder) return nullptr;
    virtualFile = params.VirtualFile;
    return std::make_unique<TJEBDataStream>(decoder.Get(), 0, &params,
                                            TJEBStreamFormat::Create(sf32Float, 1, kRate));
}

std::vector<float> Drain(TJEBDataStream& stream) {
    std::vector<float> out;
    TJEBSamples block(1, 1000);
    for (;;) {
        block.Flush(false);
        stream.GetData(block);
        if (block.Count() == 0) break;
        out.insert(out.end(), block.Items(), block.Items() + block.Count());
    }
    return out;
}

// The process's file manager with the decoders and the cue expander.
TZOLVFileManager* StartDecoders() {
    TZOLVFileManager* manager = TZOLVFileManager::CreateInstance(Core());
    TZOLVAPIWrappers::Initialize(Core());
    EXPECT_TRUE(BASS_CheckInitialize());
    TJEBBASSLibrary::Instance().Register();
    manager->KnownFormats()->Add(u"Audio", u"*.wav;", ffcAudio);
    manager->RegisterExtension(
        ComPtr<IUnknown>(static_cast<IZOLVExtensionFileExpander*>(new TZOLVCueTracksContainer())).Get());
    return manager;
}

// A WAV made by ffmpeg and a sheet of two tracks that meet at 1.4 s, read as a playlist.
void MakeSheet(const fs::path& dir, double seconds, Receiver& entries) {
    ASSERT_EQ(zolv::testing::RunTool({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                      "aevalsrc=0.5*sin(2*PI*441*t):s=8000", "-t", std::to_string(seconds),
                                      "-c:a", "pcm_s16le", (dir / "live.wav").string()}),
              0);
    zolv::testing::WriteFileBytes(dir / "live.cue",
                                  "FILE \"live.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                  "TRACK 02 AUDIO\nINDEX 01 00:01:30\n");
    TZOLVPlaylistFormatsManager formats;
    RegisterCuePlaylistFormat(&formats);
    ASSERT_TRUE(formats.Load(U(dir / "live.cue"), &entries, {prsTags}));
}

TEST(CuePlayback, TracksPlayAsClipsAndTheNextFollowsSeamlessly) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    TZOLVFileManager* manager = StartDecoders();
    struct Free {
        ~Free() { TZOLVFileManager::FreeInstance(); }
    } free;
    const fs::path dir = zolv::testing::MakeTempDir("play");
    Receiver entries;
    MakeSheet(dir, 4, entries);
    ASSERT_EQ(entries.items.size(), 2u);
    EXPECT_EQ(entries.items[1].Record()->StreamInfo().Duration, 2600u);

    ComPtr<IZOLVVirtualFile> plain, one, two;
    auto whole = Open(U(dir / "live.wav"), plain);
    ASSERT_TRUE(whole);
    EXPECT_FALSE(plain);
    const std::vector<float> expected = Drain(*whole);
    ASSERT_EQ(expected.size(), std::size_t(4 * kRate));

    auto stream = Open(entries.items[0].fileName, one);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(one) << "opened as a virtual file";
    EXPECT_TRUE(stream->IsFilePart());
    EXPECT_NEAR(stream->GetDuration(), 1.4, 1e-9);
    std::vector<float> played = Drain(*stream);
    EXPECT_EQ(played.size(), std::size_t(1.4 * kRate)) << "the first track stops at its end";

    // The next entry lies in the same stream: the player continues the same decoder.
    ASSERT_TRUE(manager->GetVirtualFile(entries.items[1].fileName, two));
    EXPECT_EQ(one->IsInSameStream(two.Get()), S_OK);
    stream->InitializeFilePart(two.Get(), nullptr);
    EXPECT_NEAR(stream->GetDuration(), 2.6, 1e-9);
    const std::vector<float> rest = Drain(*stream);
    played.insert(played.end(), rest.begin(), rest.end());
    ASSERT_EQ(played.size(), expected.size());
    for (std::size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], expected[i]) << "frame " << i;
}

// Through the player: the second entry continues the first one's decoder. The move happens when
// the first track's end comes near, in the main thread; on the paced device the track plays no
// further than the test's pump lets it, so the end cannot come before the move on a slow machine.
TEST(CuePlayback, ThePlayerMovesToTheNextTrackOfTheSameFileWithoutReopening) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    StartDecoders();
    struct Free {
        ~Free() { TZOLVFileManager::FreeInstance(); }
    } free;
    const fs::path dir = zolv::testing::MakeTempDir("player");
    Receiver entries;
    MakeSheet(dir, 2, entries);
    ASSERT_EQ(entries.items.size(), 2u);

    auto player = std::make_unique<TJEBPlayer>();
    pacedtest::UsePacedDevice(*player);
    for (auto reason : {sarAutomatic, sarManual}) {
        TJEBStreamFadingOptions none;
        none.SetEnabled(false);
        player->Settings().SetFading(reason, none);
    }
    struct Owner {
        std::vector<std::pair<std::string, IZOLVAudioDecoder*>> loaded;
        UnicodeString next;
        void Loaded(TObject*, const UnicodeString& file, IUnknown*, IZOLVAudioDecoder* decoder) {
            loaded.emplace_back(S(file), decoder);
        }
        void GetNext(TObject*, bool, UnicodeString& file, ComPtr<IUnknown>&, bool& handled) {
            if (next.empty()) return;
            file = std::exchange(next, UnicodeString());
            handled = true;
        }
    } owner;
    owner.next = entries.items[1].fileName;
    player->OnFileLoaded = TJEBPlayerFileLoadedEvent(&owner, &Owner::Loaded);
    player->OnGetNextFile = TJEBPlayerFileGetNext(&owner, &Owner::GetNext);
    player->OpenFile(entries.items[0].fileName, true, opsPlay, 0, nullptr, false);

    EXPECT_TRUE(pacedtest::PlayUntil(*player, [&] {
        return owner.loaded.size() >= 2 && player->GetState() == opsStop && !player->GetLoaderActive();
    }));
    ASSERT_EQ(owner.loaded.size(), 2u);
    EXPECT_EQ(owner.loaded[0].first, S(entries.items[0].fileName));
    EXPECT_EQ(owner.loaded[1].first, S(entries.items[1].fileName));
    ASSERT_NE(owner.loaded[0].second, nullptr);
    EXPECT_EQ(owner.loaded[1].second, owner.loaded[0].second) << "the same decoder plays on";
    EXPECT_EQ(player->GetState(), opsStop);
    player.reset();
    CheckSynchronize();
}

} // namespace
