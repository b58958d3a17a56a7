// The internet radio stream: metadata parsing, station records, and a live connection to the
// loopback station (titles and station data reaching the player, drops, playlists).

#include "shared/sound/tests/RadioTestSupport.h"

#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.WEB.h"
#include "shared/sound/JEB.Classes.h"

#include <gtest/gtest.h>

using namespace radiotest;

namespace {

// A metadata text and the artist and title expected after parsing it.
struct MetaCase {
    const char16_t* text;
    const char16_t* artist;
    const char16_t* title;
};

// Quotes and semicolons inside a value belong to it, a dash splits artist from title with or
// without spaces around it, and plain TITLE and ARTIST lines work as well. A title such as
// "../../x" is kept as it came.
TEST(RadioMetaParser, TitlesFromStreamTitle) {
    const MetaCase cases[] = {
        {u"StreamTitle='Artist - Song';StreamUrl='';", u"Artist", u"Song"},
        {u"StreamTitle='';", u"", u"Test Radio"},
        {u"StreamTitle='Just a title';", u"", u"Just a title"},
        {u"StreamTitle='Guns N' Roses - Patience';", u"Guns N' Roses", u"Patience"},
        {u"StreamTitle='A;B - C;D';StreamUrl='x';", u"A;B", u"C;D"},
        {u"StreamTitle=  \"Quoted - Twice\";", u"Quoted", u"Twice"},
        {u"StreamTitle='Dash-Only';", u"Dash", u"Only"},
        {u"TITLE=Ogg Song\r\nARTIST=Ogg Band\r\n", u"Ogg Band", u"Ogg Song"},
        {u"StreamTitle='../../x';", u"", u"../../x"},
    };
    for (const MetaCase& c : cases) {
        TJEBStationInfo info;
        // The name is set because an empty StreamTitle falls back to it, as the second case
        // expects.
        info.SetData(sidName, u"Test Radio");
        TJEBRemoteStreamMetaParser(&info).Parse(c.text);
        EXPECT_EQ(info.GetArtist(), c.artist) << rtl::Utf16ToUtf8(c.text);
        EXPECT_EQ(info.GetTitle(), c.title) << rtl::Utf16ToUtf8(c.text);
    }
}

// Covers the other fields a station can send: bitrates in several notations, header lines,
// key=value pairs, and "data" values that hold further escaped pairs.
TEST(RadioMetaParser, StationFieldsBitratesAndData) {
    struct BitrateCase {
        const char16_t* text;
        Cardinal kbps;
    } bitrates[] = {
        {u"icy-br: 128\r\n", 128},     {u"icy-br:128000\r\n", 128}, {u"icy-br: Quality 6\r\n", 192},
        {u"icy-br: fast\r\n", 128},    {u"bitrate=64000;", 64},     {u"quality=Quality 9;", 320},
        {u"quality=Quality -1;", 128}, {u"quality=Quality 0;", 64},
    };
    // Large numbers are taken as bits per second, so 128000 becomes 128, and quality levels go
    // through a table. Text without a usable number gives 128. A fresh record per case keeps one
    // result from passing for the next.
    for (const auto& c : bitrates) {
        TJEBStationInfo info;
        TJEBRemoteStreamMetaParser(&info).Parse(c.text);
        EXPECT_EQ(info.StreamInfo().Bitrate, c.kbps) << rtl::Utf16ToUtf8(c.text);
    }

    TJEBStationInfo info;
    TJEBRemoteStreamMetaParser(&info).Parse(
        u"ICY 200 OK\r\nicy-name: Test Radio\r\nicy-genre:Testing\r\nicy-url: http://example.org/a:b\r\n"
        u"icy-description: Late\r\nicy-name:\r\nduration=x;server=Box 1;content-type=audio/aacp;"
        u"data=album%3DLive&artist=The%20Band&data=title%3DDeep\r\n");
    // The later, empty icy-name replaces the earlier "Test Radio": the last value wins even when
    // it is empty.
    EXPECT_EQ(info.GetData(sidName), u"");
    EXPECT_EQ(info.GetData(sidGenre), u"Testing");
    // Only the first colon separates key from value, so those inside the address stay.
    EXPECT_EQ(info.GetData(sidURL), u"http://example.org/a:b");
    EXPECT_EQ(info.GetData(sidDescription), u"Late");
    EXPECT_EQ(info.GetData(sidServer), u"Box 1");
    EXPECT_EQ(info.GetData(sidContentType), u"audio/aacp");
    // "x" is not a number, so the duration stays 0.
    EXPECT_EQ(info.StreamInfo().Duration, 0u);
    // album%3DLive is unescaped to album=Live and parsed again as a pair of its own; the title
    // comes from the second "data" value in the same way.
    EXPECT_EQ(info.GetAlbum(), u"Live");
    EXPECT_EQ(info.GetArtist(), u"The Band");
    EXPECT_EQ(info.GetTitle(), u"Deep");

    TJEBStationInfo timed;
    TJEBRemoteStreamMetaParser(&timed).Parse(u"duration=42;");
    // The text gives seconds and the record keeps milliseconds: 42 becomes 42000.
    EXPECT_EQ(timed.StreamInfo().Duration, 42000u);

    // Remote "data" values that nest without end stop at a fixed depth.
    UnicodeString nested = u"title=Bottom";
    // Each round escapes '%' and '=' so that one decoding removes exactly one layer: title=Bottom
    // becomes data=title%3DBottom, then data=data%3Dtitle%253DBottom.
    for (int i = 0; i < 40; ++i) {
        UnicodeString escaped;
        for (WideChar ch : nested)
            escaped += ch == u'%'   ? UnicodeString(u"%25")
                       : ch == u'=' ? UnicodeString(u"%3D")
                                    : UnicodeString(1, ch);
        nested = u"data=" + escaped;
    }
    TJEBStationInfo deep;
    TJEBRemoteStreamMetaParser(&deep).Parse(nested);
    // Forty layers exceed the parser's depth, so the innermost title is never reached. No station
    // name is set that could stand in for it.
    EXPECT_EQ(deep.GetTitle(), u"");
}

// Setting the same name or format again must not fire OnChange, so four calls count as two
// changes.
TEST(RadioStationInfo, SignalsOnlyRealChangesAndMixes) {
    TJEBStationInfo info;
    int changes = 0;
    struct Counter {
        int* n;
        void Changed(TObject*) { ++*n; }
    } counter{&changes};
    info.OnChange = TNotifyEvent(&counter, &Counter::Changed);
    info.SetData(sidName, u"A");
    info.SetData(sidName, u"A");
    info.SetFormat(TJEBStreamFormat::Create(sf16, 2, 44100));
    info.SetFormat(TJEBStreamFormat::Create(sf16, 2, 44100));
    EXPECT_EQ(changes, 2);

    TJEBStationInfo other;
    other.SetData(sidGenre, u"Jazz");
    other.SetData(sidName, u"B");
    other.SetFormat(TJEBStreamFormat::Create(sf32Float, 1, 48000));
    // With false, the name already present is kept and the empty genre is filled in, but the
    // format is taken from the other record although this one had its own.
    info.Mix(&other, false);
    EXPECT_EQ(info.GetData(sidName), u"A");
    EXPECT_EQ(info.GetData(sidGenre), u"Jazz");
    EXPECT_EQ(info.GetFormat(), other.GetFormat());

    auto copy = info.Clone();
    // Clone returns a pointer to a base type, so the cast also proves that the copy is a full
    // station record.
    auto* station = dynamic_cast<TJEBStationInfo*>(copy.get());
    ASSERT_NE(station, nullptr);
    EXPECT_EQ(station->GetData(sidGenre), u"Jazz");
    info.Clear();
    EXPECT_EQ(info.GetData(sidGenre), u"");
    EXPECT_EQ(info.GetFormat(), SoundOutNullFormat);
}

// --- Live connection -------------------------------------------------------------------------

class RadioStream : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = zt::MakeTempDir("radio");
        // Without ffmpeg audio_ stays empty; each test body calls ZOLV_REQUIRE_TOOL before it
        // checks audio_.
        if (!zt::HaveTool("ffmpeg")) return;
        audio_ = MakeAudio(dir_);
    }

    // Reads decoded bytes until cond holds; false after the time-out.
    template <class F> bool ReadUntil(TJEBRemoteStream* s, F&& cond, Int64* silent = nullptr) {
        std::vector<char> buf(8192);
        return WaitFor([&] {
            const Integer n = s->Read(buf.data(), Integer(buf.size()));
            if (silent && n > 0 && std::all_of(buf.begin(), buf.begin() + n, [](char c) { return c == 0; }))
                *silent += n;
            return cond();
        });
    }

    PatientNetwork patience_;
    std::filesystem::path dir_;
    std::string audio_;
};

// Follows one title change from the station to the stream, the player's messages and the capture.
// The latches keep the first title in place until the station data has been checked.
TEST_F(RadioStream, TitlesAndStationDataReachThePlayer) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    ASSERT_FALSE(audio_.empty());
    zt::TestLatch go, next;
    StationScript script;
    script.audio = audio_;
    script.titles = {{0, "StreamTitle='Artist - One';"}, {4, "StreamTitle='Artist - Two';StreamUrl='';"}};
    script.holds = {{3, &go}, {4, &next}};
    Station station(script);

    PlayerStandIn player;
    ComPtr<TJEBRemoteStream> stream = rtl::New<TJEBRemoteStream>(rtl::Utf8ToUtf16(station.Url("/list.pls")));
    stream->SetPlayer(&player);
    // Lets BASS open playlists given as an address, which /list.pls needs. It is a library-wide
    // setting and has to be made before Connect.
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    ComPtr<LoaderStandIn> loader = rtl::New<LoaderStandIn>();
    ASSERT_TRUE(stream->Connect(station.Url("/list.pls"), loader.Get()));
    EXPECT_GE(loader->headers.load(), 1);
    EXPECT_TRUE(stream->IsRealTimeStream());
    EXPECT_FALSE(stream->IsSeekable());
    EXPECT_EQ(stream->GetSize(), 0);
    // A live stream has no end to count down to, so the largest 32-bit signed value stands for the
    // data still available.
    EXPECT_EQ(stream->GetAvailableData(), 2147483647);
    EXPECT_EQ(stream->GetContentType(), u"audio/mpeg");
    EXPECT_EQ(stream->GetFormatType(), u"MP3");

    TJEBStationInfo info;
    stream->GetInfo(&info);
    EXPECT_EQ(info.GetData(sidName), u"Test Radio");
    EXPECT_EQ(info.GetData(sidGenre), u"Testing");
    EXPECT_EQ(info.GetData(sidURL), u"http://example.org/radio");
    EXPECT_EQ(info.GetGenre(), u"Testing");
    EXPECT_EQ(info.StreamInfo().Bitrate, 128u);
    EXPECT_EQ(info.StreamInfo().SampleRate, 44100u);
    EXPECT_EQ(info.StreamInfo().Channels, 2);
    EXPECT_EQ(info.GetFormat().SampleRate, 44100);
    EXPECT_EQ(info.GetArtist(), u"Artist");
    EXPECT_EQ(info.GetTitle(), u"One");
    EXPECT_GT(player.messages.Count(WM_JEB_INFOCHANGED), 0);

    // The position counts within the current title and restarts at each change.
    go.Open();
    // The position must be clearly above zero first, otherwise the 0 expected after the title
    // change would prove nothing.
    ASSERT_TRUE(ReadUntil(stream.Get(), [&] { return stream->GetPosition() > 20000; }));
    // Messages from connecting are removed, so those counted below can only come from what
    // follows.
    player.messages.Clear();
    next.Open();
    // Nothing is read during this wait: the new title must arrive without the help of Read, and
    // the position is still 0 afterwards.
    ASSERT_TRUE(WaitFor([&] { return stream->GetTitle() == u"Two"; }));
    EXPECT_EQ(stream->GetPosition(), 0);
    EXPECT_GT(player.messages.Count(WM_JEB_INFOCHANGED), 0);
    stream->GetInfo(&info);
    EXPECT_EQ(info.GetArtist(), u"Artist");
    // The capture gets the new title with the news of the change.
    EXPECT_TRUE(WaitFor([&] {
        // The capture's record is read under its lock, as it may be updated while the test is
        // looking at it.
        player.capture.Lock();
        const bool got = player.capture.StationInfo()->GetTitle() == u"Two";
        player.capture.Unlock();
        return got;
    }));
    stream->SetPlayer(nullptr);
}

TEST_F(RadioStream, DropGivesSilenceAndAReconnectOnTheSameStream) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    ASSERT_FALSE(audio_.empty());
    StationScript script;
    // The audio is cut short so that the station soon runs out and drops the connection.
    script.audio = audio_.substr(0, 12 * kMetaInt);
    script.titles = {{0, "StreamTitle='Before';"}};
    Station station(script);

    PlayerStandIn player;
    ComPtr<TJEBRemoteStream> stream = rtl::New<TJEBRemoteStream>(rtl::Utf8ToUtf16(station.Url("/stream")));
    stream->SetPlayer(&player);
    ASSERT_TRUE(stream->Connect(station.Url("/stream"), nullptr));
    Int64 silent = 0;
    ASSERT_TRUE(ReadUntil(stream.Get(), [&] { return player.Reconnects() == 1; }));
    // After the drop the stream keeps the device fed with silence until the player reconnects.
    std::vector<char> buf(4096, 1);
    // The buffer was filled with ones, so the zeros found afterwards must have been written by
    // this read.
    EXPECT_EQ(stream->Read(buf.data(), 4096), 4096);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](char c) { return c == 0; }));
    // Reading on after the drop does not ask for another reconnect; one drop makes one request.
    EXPECT_EQ(player.Reconnects(), 1);
    EXPECT_FALSE(stream->Finished());

    // The player's loader reconnects the same object after its countdown.
    ASSERT_TRUE(stream->Connect(station.Url("/stream"), nullptr));
    EXPECT_EQ(station.Connections(), 2);
    EXPECT_EQ(stream->GetTitle(), u"Before");
    // The second drop raises the count to 2, so the request is armed again by a successful
    // Connect.
    ASSERT_TRUE(ReadUntil(
        stream.Get(), [&] { return player.Reconnects() == 2; }, &silent));
    stream->SetPlayer(nullptr);
}

// A station is live whatever length it claims (some send a made-up Content-Length): it has no
// length, does not seek, and a drop asks for a reconnect instead of ending it like a file.
TEST_F(RadioStream, AStationThatSendsALengthIsStillLive) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    ASSERT_FALSE(audio_.empty());
    StationScript script;
    script.audio = audio_.substr(0, 6 * kMetaInt);
    script.contentLength = 54000000;
    Station station(script);
    PlayerStandIn player;
    ComPtr<TJEBRemoteStream> stream = rtl::New<TJEBRemoteStream>(rtl::Utf8ToUtf16(station.Url("/stream")));
    stream->SetPlayer(&player);
    ASSERT_TRUE(stream->Connect(station.Url("/stream"), nullptr));
    EXPECT_TRUE(stream->IsRealTimeStream());
    EXPECT_FALSE(stream->IsSeekable());
    EXPECT_EQ(stream->GetSize(), 0);
    ASSERT_TRUE(ReadUntil(stream.Get(), [&] { return player.Reconnects() == 1; }));
    EXPECT_FALSE(stream->Finished());
    stream->SetPlayer(nullptr);
}

// The counterpart to the live tests: a file has a size, ends with a read of 0 bytes instead of
// silence, and asks for no reconnect. A missing address makes Connect return false and leaves a
// code and a text in the error log.
TEST_F(RadioStream, FileOfKnownLengthEndsAndErrorsAreReported) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    ASSERT_FALSE(audio_.empty());
    Station station(StationScript{audio_});
    PlayerStandIn player;
    ComPtr<TJEBRemoteStream> stream = rtl::New<TJEBRemoteStream>(rtl::Utf8ToUtf16(station.Url("/file")));
    stream->SetPlayer(&player);
    ASSERT_TRUE(stream->Connect(station.Url("/file"), nullptr));
    EXPECT_FALSE(stream->IsRealTimeStream());
    EXPECT_GT(stream->GetSize(), 0);
    std::vector<char> buf(65536);
    ASSERT_TRUE(WaitFor([&] { return stream->Read(buf.data(), Integer(buf.size())) == 0; }));
    EXPECT_TRUE(stream->Finished());
    EXPECT_EQ(player.Reconnects(), 0);
    stream->SetPlayer(nullptr);

    ComPtr<TJEBRemoteStream> missing = rtl::New<TJEBRemoteStream>(u"x");
    EXPECT_FALSE(missing->Connect(station.Url("/nothing"), nullptr));
    TJEBErrorLog log;
    missing->GetErrorInfo(&log);
    EXPECT_NE(log.Code(), 0);
    EXPECT_FALSE(log.GetString(1).empty());
}

// The web settings are shared by the whole process, so they are saved first and put back at the
// end. The checks between are EXPECTs, so the restoring lines are reached even when one fails.
TEST(RadioStreamProxy, CredentialsStayOutOfErrorReports) {
    TVUXWebSettings* web = WebSettings();
    const auto savedMode = web->ConnectionMode;
    const TVUXWebProxyInfo savedProxy = web->Proxy;
    web->ConnectionMode = ncmUserDefined;
    web->Proxy.Server = u"127.0.0.1";
    // Nothing is expected to listen on this loopback port, so Connect fails and there is a report
    // to search for the password.
    web->Proxy.ServerPort = u"1";
    web->Proxy.UserName = u"user";
    web->Proxy.UserPass = u"s3cret";
    ComPtr<TJEBRemoteStream> stream = rtl::New<TJEBRemoteStream>(u"http://127.0.0.1:1/");
    EXPECT_FALSE(stream->Connect("http://127.0.0.1:1/", nullptr));
    TJEBErrorLog log;
    stream->GetErrorInfo(&log);
    EXPECT_NE(log.Code(), 0);
    EXPECT_EQ(rtl::Utf16ToUtf8(log.MakeReport()).find("s3cret"), std::string::npos);
    web->ConnectionMode = savedMode;
    web->Proxy = savedProxy;
    // BASS has its own proxy setting, separate from the web settings; null turns it off for the
    // tests that follow.
    BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, nullptr);
}

// The word is matched without regard to case and digits are read up to the first other character,
// so "Quality 1x" counts as level 1 and gives 80. Text without a level gives 128, the same as
// level 4.
TEST(RadioQuality, LevelsMapToBitrates) {
    const std::pair<const char16_t*, Integer> cases[] = {
        {u"Quality 0", 64},  {u"Quality 4", 128}, {u"Quality 9", 320}, {u"quality 8", 256},
        {u"Quality x", 128}, {u"", 128},          {u"Qual", 128},      {u"Quality 1x", 80}};
    for (const auto& [text, kbps] : cases)
        EXPECT_EQ(ExtractBitrateFromQuality(text), kbps) << rtl::Utf16ToUtf8(text);
}

} // namespace
