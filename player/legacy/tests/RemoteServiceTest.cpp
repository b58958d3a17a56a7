// The remote-control endpoint: the shared block's layout and bounds, and the window driven by a
// client in a second process (legacy_helper_remote_client) against a core whose player a test
// hook stands in for.

#include "player/legacy/ZOLV.Plugins.Remote.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/WinUser.h"
#include "platform/win/tests/IpcChild.h"
#include "shared/core/ZOLV.Core.Adapters.Images.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/skins/binding/RUK.Providers.FileInfo.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Copying the bytes avoids a cast to a wider pointer, so p may have any alignment.
std::uint32_t U32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The header as a reader copies it out (the packed fields are not aligned in place).
TZOLVRemoteFileInfo Header(const std::vector<std::uint8_t>& block) {
    TZOLVRemoteFileInfo h;
    std::memcpy(&h, block.data(), sizeof h);
    return h;
}

// The six texts are 5, 6, 4, 13, 4 and 4 characters long, 36 in all with the default title. The
// expected lengths and offsets in the tests below are built on these counts, so changing a text
// here changes them too.
void Track(TNUQFileInfo& info, const UnicodeString& track, const UnicodeString& title = u"Song") {
    info.SetAlbum(u"Album");
    info.SetArtist(u"Artist");
    info.SetDate(u"2001");
    info.SetFileName(u"/music/a.flac");
    info.SetGenre(u"Rock");
    info.SetTitle(title);
    info.SetString(fisTrack, track);
    info.StreamInfo().Bitrate = 320;
    info.StreamInfo().Channels = 2;
    info.StreamInfo().Duration = 5000;
    info.StreamInfo().SampleRate = 44100;
    // The size does not fit in 32 bits, so a field or conversion that drops the upper half fails
    // the test.
    info.SetFileSize(123456789012LL);
}

TEST(RemoteInfoBlock, HeaderTextsAndTrackNumbers) {
    // Starting from 0xAA shows that the fill clears the whole block itself: without a track, only
    // the header size of 88 may be nonzero.
    std::vector<std::uint8_t> block(kRemoteInfoSize, 0xAA);
    RemoteInfoFill(block.data(), block.size(), nullptr, 0);
    EXPECT_EQ(U32(block.data()), 88u);
    for (std::size_t i = 4; i < block.size(); ++i)
        ASSERT_EQ(block[i], 0) << i;

    TNUQFileInfo info;
    Track(info, u"3/12");
    // 3.6 must arrive as 4 in FileMark: the value is rounded, not truncated to 3.
    RemoteInfoFill(block.data(), block.size(), &info, 3.6f);
    TZOLVRemoteFileInfo header = Header(block);
    const TZOLVRemoteFileInfo* h = &header;
    EXPECT_EQ(h->Active, -1);
    EXPECT_EQ(h->BitRate, 320u);
    EXPECT_EQ(h->Channels, 2u);
    EXPECT_EQ(h->Duration, 5000u);
    EXPECT_EQ(std::int64_t{h->FileSize}, 123456789012LL);
    EXPECT_EQ(h->FileMark, 4u);
    EXPECT_EQ(h->SampleRate, 44100u);
    EXPECT_EQ(h->TrackNumber, 3u);
    // The texts follow the header in this fixed order with no separators, so a reader can split
    // them only by the lengths in the header.
    const std::u16string all = u"AlbumArtist2001/music/a.flacRockSong";
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(block.data() + 88), all.size()), all);
    EXPECT_EQ(block[88 + 2 * all.size()], 0);
    // Lengths count characters, not bytes: they add up to 36, while the text takes 72 bytes and
    // ends at offset 160.
    EXPECT_EQ(h->AlbumLength + h->ArtistLength + h->DateLength + h->FileNameLength + h->GenreLength +
                  h->TitleLength,
              all.size());
    EXPECT_EQ(h->FileNameLength, 13u);

    // The part before a slash must be a number as a whole: "3/12" gave 3 above, but "3a" gives 0.
    // Text, an empty string and a value too large for 32 bits give 0 as well.
    for (const char16_t* track : {u"x", u"", u"3a", u"99999999999"}) {
        TNUQFileInfo other;
        Track(other, track);
        RemoteInfoFill(block.data(), block.size(), &other, 0);
        EXPECT_EQ(Header(block).TrackNumber, 0u) << U8(track);
    }
}

TEST(RemoteInfoBlock, LongTextsAreCutBeforeTheLastByte) {
    // Six texts of 70,000 bytes together. The record keeps titles to 256 characters, so the
    // file name is the long one: it is cut, and the texts after it are left empty.
    TNUQFileInfo info;
    Track(info, u"1");
    // This replaces the short name set by Track. The 23 characters left out of the count are those
    // of the other five texts.
    info.SetFileName(u"/" + UnicodeString(35000 - 23, u'n'));
    // The 64 extra bytes are a guard zone. The fill is told only kRemoteInfoSize, so they must
    // still hold 0xAA afterwards.
    std::vector<std::uint8_t> block(kRemoteInfoSize + 64, 0xAA);
    RemoteInfoFill(block.data(), kRemoteInfoSize, &info, 0);
    TZOLVRemoteFileInfo header = Header(block);
    const TZOLVRemoteFileInfo* h = &header;
    EXPECT_EQ(h->AlbumLength, 5u);
    EXPECT_EQ(h->ArtistLength, 6u);
    const std::size_t written = 88 + 2 * (h->AlbumLength + h->ArtistLength + h->DateLength +
                                          h->FileNameLength + h->GenreLength + h->TitleLength);
    EXPECT_LE(written, kRemoteInfoSize - 1);
    // Characters take two bytes, so the text may stop one byte short of the limit when the
    // remaining room is odd; a larger gap would mean that it was cut too early.
    EXPECT_GE(written, kRemoteInfoSize - 2);
    // The room after the header, without the reserved last byte, is halved to get characters.
    // Album, artist and date have already used 15 of them (5 + 6 + 4), and the file name takes all
    // the rest.
    EXPECT_EQ(h->FileNameLength, (kRemoteInfoSize - 1 - 88) / 2 - 15);
    EXPECT_EQ(h->GenreLength, 0u);
    EXPECT_EQ(h->TitleLength, 0u);
    EXPECT_EQ(block[kRemoteInfoSize - 1], 0);
    for (std::size_t i = kRemoteInfoSize; i < block.size(); ++i)
        ASSERT_EQ(block[i], 0xAA) << "written past the block at " << i;
    // A block too small for the header is left alone.
    std::uint8_t tiny[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    RemoteInfoFill(tiny, sizeof tiny, &info, 0);
    EXPECT_EQ(tiny[0], 1);
}

// The player as the core's messages see it.
class FakePlayer : public TInterfacedObject, public IZOLVMessageHook {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVMessageHook)
public:
    // The fractions make the unit conversions visible to the client: 0.2 is read as 20, 12.5 as
    // 12500 and 200.25 as 200250.
    float Volume = 0.2f, Position = 12.5f, Duration = 200.25f;
    Integer Mute = -1, State = 2;
    std::vector<Cardinal> Commands;
    // The helper's return value is stored back into the field, so one case serves both directions:
    // a write changes the field and a read leaves it as it was.
    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override {
        switch (message) {
        case prop::Volume:
            Volume = cmruProcessPropertyQuery(param1, param2, result, Volume);
            break;
        case prop::Mute:
            Mute = cmruProcessPropertyQuery(param1, param2, result, Mute);
            break;
        case prop::PlayerState:
            State = cmruProcessPropertyQuery(param1, param2, result, State);
            break;
        case prop::Position:
            Position = cmruProcessPropertyQuery(param1, param2, result, Position);
            break;
        case prop::Duration:
            // The returned value is dropped here, so no message can change the duration.
            cmruProcessPropertyQuery(param1, param2, result, Duration);
            break;
        // These messages are recorded in order of arrival and answered with S_OK. Any other
        // command leaves result untouched, which is how a command that nobody carries out shows up
        // as a failure.
        case 9:
        case 14:
        case 19:
            Commands.push_back(message);
            result = S_OK;
            break;
        default:
            break;
        }
    }
};

class Extension : public TInterfacedObject, public IZOLVExtensionRemote {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVExtensionRemote)
public:
    // Code 4 has a fixed answer that ignores param. Other codes put both arguments into the
    // answer, so code 32 with param 7 gives 32007 and shows that both arrived intact.
    Integer RemoteCommand(Integer code, Integer param) override {
        return code == 4 ? 3601 : code * 1000 + param;
    }
};

// Each test gets its own service and a fake player hooked into the shared core. The service lives
// on the test's thread, so requests from the client process are answered only while that thread
// pumps messages; use Ask for any request that reaches the window.
class RemoteWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Core()->MessageDispatcher()->Hook(player_.Get());
        service_ = rtl::New<TZOLVServiceRemote>();
    }
    void TearDown() override {
        // The service goes first, so it is no longer there when the track is cleared and the
        // player is unhooked.
        service_->Shutdown();
        service_ = nullptr;
        // The provider is shared by the whole process and outlives the fixture. A track left in it
        // would break the next test that expects an empty block or no cover.
        PlayingFileInfoProvider()->LoadFileInfoFromProvider(nullptr);
        Core()->MessageDispatcher()->Unhook(player_.Get());
    }
    // The client's sends run on this thread's window: messages are pumped while it answers.
    std::string Ask(ipctest::Child& child, const std::string& line) {
        // A plain blocking read here would deadlock: the client waits for this thread to handle
        // its message while this thread waits for the client's answer. Short reads therefore
        // alternate with pumping, for at most 20 seconds.
        child.Send(line);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            std::string r = child.Read(5);
            if (r != "<timeout>") return r;
        }
        return "<timeout>";
    }
    static std::string ClientPath() {
        return std::string(ZOLV_TEST_BINARY_DIR) + "/legacy_helper_remote_client";
    }

    ComPtr<FakePlayer> player_ = rtl::New<FakePlayer>();
    ComPtr<TZOLVServiceRemote> service_;
};

TEST_F(RemoteWindowTest, ClientRegistersReadsTheBlockAndHearsNotices) {
    ipctest::Child client(ClientPath());
    ASSERT_EQ(client.Read(), "ready");
    ASSERT_EQ(Ask(client, "find"), "1");
    // Header size, active flag, track number and duration come first, then the six text lengths,
    // then the six texts between bars. The last number matches the offset of the last nonzero
    // byte, here byte 0 with the 88.
    EXPECT_EQ(Ask(client, "block"), "88 0 0 0 0 0 0 0 0 0 | ||||| | 0");

    ASSERT_EQ(Ask(client, "cmd 11 self"), "0");
    // Registering the same window twice is not merged: it holds two entries, gets every notice
    // twice and has to be unregistered twice.
    ASSERT_EQ(Ask(client, "cmd 11 self"), "0");
    // A key that names no window is taken and dropped at the next notice.
    ASSERT_EQ(Ask(client, "cmd 11 123456"), "0");
    EXPECT_EQ(service_->NoticeWindows().size(), 3u);

    // The track as the player hands it on: information first, then its (missing) cover.
    TNUQFileInfo info;
    Track(info, u"3/12");
    auto source = std::make_unique<TRUKProviderFileInfo>(nullptr);
    source->LoadFileInfoFromTag(&info);
    PlayingFileInfoProvider()->LoadFileInfoFromProvider(source.get());
    EXPECT_EQ(service_->NoticeWindows().size(), 2u);
    // Each notice goes to both entries before the next one is sent: 1,0 for the information, then
    // 1,1 for the cover, even though there is none.
    EXPECT_EQ(Ask(client, "notices 4"), "1,0 1,0 1,1 1,1");
    EXPECT_EQ(Ask(client, "block"),
              "88 -1 3 5000 5 6 4 13 4 4 | Album|Artist|2001|/music/a.flac|Rock|Song | " +
                  std::to_string(88 + 2 * 36 - 2));

    CoreSend(evt::StreamStarted);
    EXPECT_EQ(Ask(client, "notices 2"), "2,0 2,0");
    // This removes only one of the two entries, so the notices that follow arrive once each.
    ASSERT_EQ(Ask(client, "cmd 12 self"), "0");
    CoreSend(evt::PlayerStateChanged);
    CoreSend(evt::PropertyChanged, prop::Volume);
    CoreSend(evt::PropertyChanged, prop::Chorus); // not forwarded
    CoreSend(evt::PositionChanged);
    // The second number is the code that reads the changed property: 64 for the state, 80 for the
    // volume and 32 for the position.
    EXPECT_EQ(Ask(client, "notices 3"), "3,64 3,80 3,32");
    ASSERT_EQ(Ask(client, "cmd 12 self"), "0");
    CoreSend(evt::StreamStarted);
    EXPECT_EQ(Ask(client, "notices 0"), "none");
    EXPECT_TRUE(service_->NoticeWindows().empty());
    // Unregistering what is not there changes nothing.
    EXPECT_EQ(Ask(client, "cmd 12 self"), "0");
    EXPECT_EQ(client.Ask("quit"), "<eof>");
}

TEST_F(RemoteWindowTest, PropertiesAndCommandsReachThePlayer) {
    ipctest::Child client(ClientPath());
    ASSERT_EQ(client.Read(), "ready");

    struct Case {
        const char* request;
        const char* answer;
    };
    // The rows run in order against one player, so later rows read what earlier ones wrote. An odd
    // code writes the property whose even code reads it: 81 with 50 answers -1, and 80 then reads
    // 50. For duration, state and code 17 the write is ignored and the current value comes back.
    const Case cases[] = {
        {"prop 80 0", "20"},    {"prop 81 50", "-1"},      {"prop 80 0", "50"},       {"prop 96 0", "-1"},
        {"prop 97 0", "-1"},    {"prop 96 0", "0"},        {"prop 32 0", "12500"},    {"prop 33 83250", "-1"},
        {"prop 32 0", "83250"}, {"prop 48 0", "200250"},   {"prop 49 7", "200250"},   {"prop 64 0", "2"},
        {"prop 65 0", "2"},     {"prop 16 0", "23593960"}, {"prop 17 5", "23593960"}, {"prop 99999 0", "0"},
        {"prop 112 0", "0"},    {"cmd 32 0", "0"},         {"cmd 4 0", "0"},          {"cmd 29 self", "0"},
        {"cmd 29 0", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ask(client, c.request), c.answer) << c.request;
    EXPECT_FLOAT_EQ(player_->Volume, 0.5f);
    EXPECT_EQ(player_->Mute, 0);
    EXPECT_FLOAT_EQ(player_->Position, 83.25f);
    EXPECT_EQ(player_->State, 2);

    // Commands go to the core; one no component carries out answers the core's failure.
    EXPECT_EQ(Ask(client, "cmd 13 0"), "0");
    EXPECT_EQ(Ask(client, "cmd 17 0"), "0");
    // The fake player does not handle the message behind this command, so the answer is nonzero
    // and nothing is added to Commands.
    EXPECT_NE(Ask(client, "cmd 16 0"), "0");
    // The client's codes are not the core's: 13 arrives as message 14 and 17 as message 19.
    EXPECT_EQ(player_->Commands, (std::vector<Cardinal>{14, 19}));

    // Codes the service does not know are the extension's while one is registered.
    ComPtr<Extension> ext = rtl::New<Extension>();
    service_->RegisterExtension(static_cast<IZOLVExtensionRemote*>(ext.Get()));
    EXPECT_EQ(Ask(client, "cmd 4 0"), "3601");
    EXPECT_EQ(Ask(client, "cmd 32 7"), "32007");
    // Once the extension is gone, code 4 answers 0 again, as it did in the table above.
    service_->UnregisterExtension(static_cast<IZOLVExtensionRemote*>(ext.Get()));
    EXPECT_EQ(Ask(client, "cmd 4 0"), "0");

    // WM_CLOSE quits the player and leaves the window.
    EXPECT_EQ(Ask(client, "close"), "0");
    EXPECT_EQ(player_->Commands.back(), 9u);
    EXPECT_TRUE(IsWindow(service_->Handle()));
    EXPECT_EQ(Ask(client, "find"), "1");
    EXPECT_EQ(client.Ask("quit"), "<eof>");
}

TEST_F(RemoteWindowTest, CoverArtGoesToTheClientAsPng) {
    namespace zt = zolv::testing;
    const auto dir = zt::MakeTempDir("cover");
    const std::string cover = (dir / "cover.png").string(), got = (dir / "got.png").string();
    // Unequal sides make swapped dimensions show up in the size check below.
    ASSERT_EQ(zt::RunTool({"convert", "-size", "37x23", "gradient:red-blue", cover}), 0);

    TNUQFileInfo info;
    Track(info, u"1");
    auto source = std::make_unique<TRUKProviderFileInfo>(nullptr);
    source->LoadFileInfoFromTag(&info);
    ComPtr<IZOLVImage> image = rtl::New<TZOLVImageAdapter>(U16(cover));
    source->ReceiveAlbumArt(image.Get());
    PlayingFileInfoProvider()->LoadFileInfoFromProvider(source.get());

    ipctest::Child client(ClientPath());
    ASSERT_EQ(client.Read(), "ready");
    // A key that names no window gets nothing.
    EXPECT_EQ(Ask(client, "cmd 29 123456"), "0");
    // Nothing has been delivered yet, so a later nonzero answer must come from the request that
    // follows.
    EXPECT_EQ(Ask(client, "cover"), "0 0");
    EXPECT_EQ(Ask(client, "cmd 29 self"), "1");
    const std::string answer = Ask(client, "cover " + got);
    // Only the first number and its space are compared; the rest of the answer appears just in the
    // failure message.
    EXPECT_EQ(answer.substr(0, 11), "1515606083 ") << answer;
    EXPECT_EQ(zt::ToolOutput({"identify", "-format", "%m %wx%h", got}), "PNG 37x23");
    // The exit code of compare is not checked, because it is also nonzero when the images differ
    // only slightly; the metric decides instead.
    std::string rmse;
    // compare writes its metric to stderr.
    zt::RunTool({"sh", "-c", "compare -metric RMSE \"$0\" \"$1\" null: 2>&1", cover, got}, &rmse);
    // "<absolute> (<normalized>)": the normalized error within 1 %.
    const auto open = rmse.find('(');
    ASSERT_NE(open, std::string::npos) << rmse;
    // stod stops at the closing bracket, so the text after the opening one can be passed as it is.
    EXPECT_LE(std::stod(rmse.substr(open + 1)), 0.01) << rmse;
    EXPECT_EQ(client.Ask("quit"), "<eof>");
}

} // namespace
