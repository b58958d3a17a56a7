// Radio capture: settings, file names from remote metadata, and recording the loopback station.

#include "shared/sound/tests/RadioTestSupport.h"

#include "platform/win/Clock.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.Shell.h"
#include "shared/sound/JEB.Utils.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

using namespace radiotest;

namespace {

std::string U8(const UnicodeString& s) {
    return rtl::Utf16ToUtf8(s);
}

// Values beyond the range come back at the upper limit: 5000 MB reads as 4096, 2000 min as 1440
// and 40000 ms as 30000. The unknown split type 7 reads as rsmByTime. Settings missing from the
// ini take the defaults checked at the end of this block.
TEST(RadioCaptureSettings, ClampedOnReadingAndSavedBack) {
    TVUXIniFile ini;
    const UnicodeString s = SoundOutSection;
    ini.WriteInteger(s, u"CaptureBreakSizeInMB", 5000);
    ini.WriteInteger(s, u"CaptureBreakTimeInMin", 2000);
    ini.WriteInteger(s, u"CaptureBreakTimeDelay", 40000);
    ini.WriteInteger(s, u"CaptureBreakType", 7);
    ini.WriteBool(s, u"CaptureBreakFiles", true);
    TJEBRadioCapture capture;
    capture.ConfigLoad(&ini);
    EXPECT_EQ(capture.SplitParams()->GetSize(), 4096);
    EXPECT_EQ(capture.SplitParams()->GetTime(), 1440);
    EXPECT_EQ(capture.SplitParams()->GetTrackDelay(), 30000);
    EXPECT_EQ(capture.SplitParams()->Mode, rsmByTime);
    EXPECT_TRUE(capture.SplitParams()->Enabled);
    EXPECT_TRUE(capture.CaptureStreamAsIs);
    EXPECT_FALSE(capture.CaptureCueLogging);
    EXPECT_EQ(capture.CaptureRipTemplate, u"WAVE");
    EXPECT_EQ(capture.CaptureFileTemplate, u"%time%. %stationname%");

    // Covers the lower limit by a round trip: -3 set here is 0 after saving and loading into a
    // second object, which starts without any state of the first.
    capture.SplitParams()->SetSize(-3);
    capture.CaptureStreamAsIs = false;
    capture.ConfigSave(&ini);
    TJEBRadioCapture again;
    again.ConfigLoad(&ini);
    EXPECT_EQ(again.SplitParams()->GetSize(), 0);
    EXPECT_FALSE(again.CaptureStreamAsIs);
}

// Checks how a template and the station's data become a path. Slashes in remote data turn into
// underscores, while a slash in the template itself makes a subfolder.
TEST(RadioCaptureNames, TemplateOverStationData) {
    const auto dir = zt::MakeTempDir("names");
    const UnicodeString folder = rtl::Utf8ToUtf16((dir / "rec").string());
    TJEBRadioCapture capture;
    capture.SetDestinationFolder(folder);
    // The station record is changed between Lock and Unlock, and the lock is released again before
    // the capture is asked for a name.
    capture.Lock();
    capture.StationInfo()->SetData(sidName, u"Test Radio");
    capture.Unlock();

    // The time is matched as three pairs of digits joined by dashes, such as 12-34-56, so the
    // result holds no colon, which Windows file names cannot contain.
    const std::string name = U8(capture.GetOutputFileName(u".wav"));
    EXPECT_TRUE(std::regex_match(name, std::regex(".*/rec/\\d\\d-\\d\\d-\\d\\d\\. Test Radio\\.wav")))
        << name;
    // The test never created this folder, so the capture must have done it on the way to the name.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "rec"));

    // A title of dots alone and an empty field both become "Unknown", and a leading "../" in the
    // template is dropped. So "../%title%" with "Song" still gives Song.mp3 in the folder itself.
    struct Case {
        const char16_t* title;
        const char16_t* templ;
        const char* expected; // below the folder
    } cases[] = {
        {u"../../x", u"%title%", ".._.._x.mp3"},
        {u"..", u"%title%", "Unknown.mp3"},
        {u"/etc/passwd", u"%title%", "_etc_passwd.mp3"},
        {u"", u"%artist% - %title%", "Unknown - Unknown.mp3"},
        {u"Song", u"sub/%title%", "sub/Song.mp3"},
        {u"Song", u"../%title%", "Song.mp3"},
    };
    // The last case must stay the one that gives Song.mp3: its title and template are still set
    // when the taken name is checked after the loop.
    for (const Case& c : cases) {
        capture.Lock();
        capture.StationInfo()->SetTitle(c.title);
        capture.Unlock();
        capture.CaptureFileTemplate = c.templ;
        const std::string got = U8(capture.GetOutputFileName(u".mp3"));
        EXPECT_EQ(got, (dir / "rec" / c.expected).string()) << U8(c.title);
    }
    // A taken name gets a number.
    zt::WriteFileBytes(dir / "rec" / "Song.mp3", "x");
    // The base name is Song, and since Song.mp3 now exists the number goes between the base name
    // and the extension.
    EXPECT_EQ(U8(capture.GetOutputFileName(u".mp3")), (dir / "rec" / "Song (2).mp3").string());
}

// The documents folder is saved as an empty string and is also the fallback when the chosen folder
// cannot be made.
TEST(RadioCaptureNames, DocumentsFolderStandsForEmptyAndForFailures) {
    const UnicodeString documents = WideIncludeTrailingPathDelimiter(ShellGetMyDocuments());
    TJEBRadioCapture capture;
    capture.SetDestinationFolder(documents);
    TVUXIniFile ini;
    capture.ConfigSave(&ini);
    // The default "?" tells a stored empty string from a missing key, which would come back as
    // "?".
    EXPECT_EQ(ini.ReadString(SoundOutSection, u"CaptureDestFolder", u"?"), u"");
    EXPECT_EQ(capture.GetDestinationFolder(), documents);

    // "file" is a plain file, so no folder can be created below it and the getter has to fall
    // back.
    const auto dir = zt::MakeTempDir("blocked");
    zt::WriteFileBytes(dir / "file", "x");
    capture.SetDestinationFolder(rtl::Utf8ToUtf16((dir / "file" / "sub").string()));
    EXPECT_EQ(capture.GetDestinationFolder(), documents);
}

} // namespace

namespace {

// A capture writing into a folder of its own, with the station's record handed over as the
// player does it.
struct CaptureRun {
    // With "%title%" as the whole template, the file names follow from the scripted titles alone,
    // and the tests can compare them exactly.
    explicit CaptureRun(const std::string& hint) : dir(zt::MakeTempDir(hint)) {
        player.capture.SetDestinationFolder(rtl::Utf8ToUtf16((dir / "rec").string()));
        player.capture.CaptureFileTemplate = u"%title%";
    }
    // Copies the stream's record into a local one and passes that to the capture. Call it after
    // Connect and before StartCapture, because a capture without a station format does not start.
    void HandOver(TJEBRemoteStream* stream) {
        TJEBStationInfo info;
        stream->GetInfo(&info);
        player.capture.UpdateStationInfo(&info);
    }
    // Lists only files directly in the folder that have this extension. The order of a directory
    // listing is unspecified, so the paths are sorted to let tests address them by index.
    std::vector<std::filesystem::path> Files(const std::string& ext) const {
        std::vector<std::filesystem::path> out;
        for (const auto& e : std::filesystem::directory_iterator(dir / "rec"))
            if (e.path().extension() == ext) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Members are built in this order and destroyed in reverse, so patience is in place before the
    // player exists and outlasts it.
    PatientNetwork patience;
    std::filesystem::path dir;
    PlayerStandIn player;
};

// Reads the stream until the station dropped it (the player is asked to reconnect); returns the
// decoded bytes that were not silence.
Int64 ReadToDrop(TJEBRemoteStream* stream, PlayerStandIn& player) {
    std::vector<char> buf(8192);
    Int64 audio = 0;
    // Reading happens inside the wait condition: each poll takes one block and then looks for the
    // reconnect request, so the stream keeps being drained while the test waits.
    WaitFor([&] {
        const Integer n = stream->Read(buf.data(), Integer(buf.size()));
        // A block counts in full as soon as one byte in it is not zero; a read of 8192 bytes with
        // a single non-zero byte adds 8192.
        if (n > 0 && !std::all_of(buf.begin(), buf.begin() + n, [](char c) { return c == 0; })) audio += n;
        return player.Reconnects() > 0;
    });
    return audio;
}

// The output options strip section wrappers and keys, leaving bare values, one per line. Several
// entries therefore come back as several lines, and only the line ends at the very end are
// trimmed.
std::string ProbeTag(const std::filesystem::path& file, const char* entry) {
    std::string out;
    zt::RunTool({"ffprobe", "-v", "error", "-show_entries", entry, "-of", "default=nw=1:nk=1", file.string()},
                &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Returns the length of a leading ID3v2 tag, or 0 if there is none. The size field is four bytes
// of seven bits each and leaves out the 10-byte header: 00 00 02 01 means 2 * 128 + 1 = 257, so
// the result is 267.
std::size_t ID3v2Size(const std::string& file) {
    if (file.compare(0, 3, "ID3") != 0) return 0;
    std::size_t size = 0;
    for (int i = 6; i < 10; ++i)
        size = size << 7 | (Byte(file[std::size_t(i)]) & 0x7F);
    return size + 10;
}

struct RawCase {
    const char* format;      // ffmpeg's muxer
    const char* contentType; // what the station says
    const char* ext;
    // Whether the raw file is expected to start with an ID3v2 tag, which must be cut off before
    // comparing it with the served audio.
    bool tagged;
};

class RadioCaptureLive : public ::testing::TestWithParam<RawCase> {};

// Connects, hands the record over and starts the capture while the station waits at the latch,
// then lets it play to the drop. The file must equal the end of what the station sent.
TEST_P(RadioCaptureLive, RawRipIsTheServedAudioWithoutMetadata) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    const RawCase c = GetParam();
    LoadAacAddOn();
    CaptureRun run("raw");
    zt::TestLatch go;
    StationScript script;
    script.audio = MakeAudio(run.dir, c.format);
    ASSERT_FALSE(script.audio.empty());
    script.contentType = c.contentType;
    // The second title arrives during the capture, yet one file named after the first title is
    // expected: a change of title alone must not split the rip.
    script.titles = {{0, "StreamTitle='Band - Live Song';"}, {5, "StreamTitle='Band - Next';"}};
    // Holding the station here lets StartCapture run early in the audio. That is why the rip may
    // lack at most 3 * kMetaInt bytes.
    script.holds = {{3, &go}};
    Station station(script);

    ComPtr<TJEBRemoteStream> stream = rtl::New<TJEBRemoteStream>(u"radio");
    stream->SetPlayer(&run.player);
    ASSERT_TRUE(stream->Connect(station.Url("/stream"), nullptr));
    EXPECT_TRUE(run.player.capture.GetCanCaptureStreamAsIs());
    run.HandOver(stream.Get());
    run.player.capture.StartCapture();
    ASSERT_TRUE(run.player.capture.GetCapturing());
    go.Open();
    ReadToDrop(stream.Get(), run.player);
    run.player.capture.StopCapture();
    stream->SetPlayer(nullptr);

    const auto files = run.Files(c.ext);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string(), std::string("Live Song") + c.ext);
    const std::string file = zt::ReadFileBytes(files[0]);
    const std::size_t tag = ID3v2Size(file);
    EXPECT_EQ(tag > 0, c.tagged);
    const std::string rip = file.substr(tag);
    // Taken after the drop, when the station has sent all of its audio.
    const std::string sent = station.SentAudio();
    // Everything from the start of the capture on, byte for byte, without a metadata block.
    ASSERT_GE(rip.size(), sent.size() - 3 * kMetaInt);
    // Compares with the tail of the sent audio, since the bytes before the capture began are
    // missing: with 100000 bytes sent and a rip of 97000, the comparison starts at byte 3000.
    EXPECT_TRUE(sent.compare(sent.size() - rip.size(), rip.size(), rip) == 0);
    if (c.tagged) {
        EXPECT_EQ(ProbeTag(files[0], "format_tags=title"), "Live Song");
        EXPECT_EQ(ProbeTag(files[0], "format_tags=artist"), "Band");
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RadioCaptureLive,
                         ::testing::Values(RawCase{"mp3", "audio/mpeg", ".mp3", true},
                                           RawCase{"adts", "audio/aacp", ".aac", false}),
                         [](const ::testing::TestParamInfo<RawCase>& info) {
                             // The muxer name becomes the suffix of the test name, which
                             // GoogleTest limits to letters, digits and underscores.
                             return std::string(info.param.format);
                         });

// Each latch opens only when the step before it is confirmed: capture started, first part filled,
// second part filled. This keeps the result independent of the machine's speed.
TEST(RadioCaptureLiveWave, ReencodedSplitByTrackWithCueLog) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    ZOLV_REQUIRE_TOOL("cueprint");
    CaptureRun run("wave");
    zt::TestLatch go, second, last;
    StationScript script;
    script.audio = MakeAudio(run.dir, "mp3");
    ASSERT_FALSE(script.audio.empty());
    script.titles = {{0, "StreamTitle='Band - One';"}, {7, "StreamTitle='Band - ../../x';"}};
    // "second" sits at the same point as the second title, so the split cannot come before the
    // first part has enough audio. "last" delays the drop until the second part has enough as
    // well.
    script.holds = {{3, &go}, {7, &second}, {9, &last}};
    Station station(script);

    TJEBRadioCapture& capture = run.player.capture;
    capture.CaptureStreamAsIs = false;
    capture.CaptureCueLogging = true;
    capture.SplitParams()->Enabled = true;
    capture.SplitParams()->Mode = rsmByTrack;
    ComPtr<TJEBRemoteStream> stream = rtl::New<TJEBRemoteStream>(u"radio");
    stream->SetPlayer(&run.player);
    ASSERT_TRUE(stream->Connect(station.Url("/stream"), nullptr));
    run.HandOver(stream.Get());
    capture.StartCapture();
    ASSERT_TRUE(capture.GetCapturing());
    go.Open();
    std::vector<char> buf(8192);
    // The megabytes the capture wrote into its current part, as its hint tells them.
    const auto partMB = [&] {
        // Cuts out the number between the last " / " and the last " MB"; a hint ending in " / 0.05
        // MB" gives 0.05. Without both marks the result is 0.0, so a wait on it simply goes on.
        const std::string hint = U8(capture.MakeCapturingHint());
        const auto from = hint.rfind(" / "), to = hint.rfind(" MB");
        return from == std::string::npos || to == std::string::npos || to < from
                   ? 0.0
                   : std::stod(hint.substr(from + 3, to - from - 3));
    };
    // Reads until the first part holds well over a tenth of a second (0.03 MB), however the
    // stream's reads and the capture's writes fall on this machine.
    ASSERT_TRUE(WaitFor([&] {
        stream->Read(buf.data(), Integer(buf.size()));
        return stream->GetPosition() > 50000 && partMB() >= 0.03;
    })) << U8(capture.MakeCapturingHint());
    second.Open();
    // The title change splits the file under the capture's lock, and what the stream decodes
    // meanwhile is dropped, not queued: so the test reads on until the capture writes the new
    // part (its lock is taken once the split is done), and only then counts the second title's
    // audio, which is decoded before the station drops the connection.
    ASSERT_TRUE(WaitFor([&] {
        stream->Read(buf.data(), Integer(buf.size()));
        return U8(capture.MakeCapturingHint()).find(".._.._x.wav") != std::string::npos;
    }));
    // The stream reports the title unchanged; only the file name made from it has its slashes
    // replaced.
    EXPECT_EQ(stream->GetTitle(), u"../../x");
    ASSERT_TRUE(WaitFor([&] {
        stream->Read(buf.data(), Integer(buf.size()));
        return partMB() >= 0.03;
    })) << U8(capture.MakeCapturingHint());
    last.Open();
    ReadToDrop(stream.Get(), run.player);
    capture.StopCapture();
    stream->SetPlayer(nullptr);

    // Sorting puts the second track first, because '.' comes before 'O'.
    const auto wavs = run.Files(".wav");
    ASSERT_EQ(wavs.size(), 2u);
    // The remote "../../x" names a file inside the folder.
    EXPECT_EQ(wavs[0].filename().string(), ".._.._x.wav");
    EXPECT_EQ(wavs[1].filename().string(), "One.wav");
    for (const auto& wav : wavs) {
        const std::string probed = ProbeTag(wav, "stream=sample_rate,channels,duration_ts");
        std::istringstream in(probed);
        Int64 rate = 0, channels = 0, frames = 0;
        in >> rate >> channels >> frames;
        EXPECT_EQ(rate, 44100) << probed;
        EXPECT_EQ(channels, 2) << probed;
        // 4410 frames are a tenth of a second. The waits above asked for 0.03 MB per part, about
        // 30000 bytes or 7500 frames at 4 bytes each, which leaves a margin.
        EXPECT_GT(frames, 4410) << wav.filename() << " " << probed << " " << std::filesystem::file_size(wav);
    }
    const auto cues = run.Files(".cue");
    // Both parts share one cue sheet, named after the first part.
    ASSERT_EQ(cues.size(), 1u);
    EXPECT_EQ(cues[0].filename().string(), "One.cue");
    std::string printed;
    // The disc line prints title, performer and number of tracks, the track lines number, title
    // and performer. The genre is a REM line, so it is looked up in the file's text instead.
    ASSERT_EQ(zt::RunTool({"cueprint", "-d", "%T|%P|%N\n", "-t", "%n|%t|%p\n", cues[0].string()}, &printed),
              0);
    EXPECT_NE(printed.find("Night Show|Test Radio|2"), std::string::npos) << printed;
    EXPECT_NE(zt::ReadFileBytes(cues[0]).find("REM GENRE \"Testing\""), std::string::npos);
    EXPECT_NE(printed.find("1|One|Band"), std::string::npos) << printed;
    EXPECT_NE(printed.find("2|../../x|Band"), std::string::npos) << printed;
}

// A capture fed PCM directly, as the stream's procedures would.
struct DirectCapture {
    // Needs no stream or station: the record with name, title and format is handed over here, so
    // StartCapture finds a format at once.
    explicit DirectCapture(const std::string& hint,
                           const TJEBStreamFormat& format = TJEBStreamFormat::Create(sf16, 2, 44100))
        : dir(zt::MakeTempDir(hint)) {
        capture.SetDestinationFolder(rtl::Utf8ToUtf16((dir / "rec").string()));
        capture.CaptureFileTemplate = u"%title%";
        TJEBStationInfo info;
        info.SetData(sidName, u"Direct");
        info.SetTitle(u"First");
        info.SetFormat(format);
        capture.UpdateStationInfo(&info);
    }
    // Writes whole blocks of 8000 zero bytes, so the amount is rounded up: 17640 bytes become
    // three blocks, 24000 bytes.
    void Feed(Int64 bytes) {
        std::vector<char> block(8000, 0);
        for (Int64 done = 0; done < bytes; done += Int64(block.size()))
            capture.WriteData(block.data(), Integer(block.size()), true);
    }
    // Starts from a copy of the capture's own record so that name and format survive. The new
    // title goes in before TrackChanged, which lets a split made there use it.
    void Title(const char16_t* title) {
        TJEBStationInfo info;
        capture.Lock();
        info.Assign(capture.StationInfo());
        capture.Unlock();
        info.SetTitle(title);
        capture.UpdateStationInfo(&info);
        capture.TrackChanged();
    }
    // Unlike CaptureRun::Files this lists every entry whatever its extension, so leftovers of a
    // failed start would be counted too.
    std::vector<std::filesystem::path> Files() const {
        std::vector<std::filesystem::path> out;
        for (const auto& e : std::filesystem::directory_iterator(dir / "rec"))
            out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::filesystem::path dir;
    TJEBRadioCapture capture;
};

TEST(RadioCaptureSplit, BySizeAndByTime) {
    {
        DirectCapture d("size");
        d.capture.SplitParams()->Enabled = true;
        d.capture.SplitParams()->Mode = rsmBySize;
        d.capture.SplitParams()->SetSize(1);
        d.capture.StartCapture();
        // 300000 bytes beyond the 1 MB limit are enough for a second part but not for a third.
        d.Feed(1048576 + 300000);
        d.capture.StopCapture();
        const auto files = d.Files();
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0].filename().string(), "First (2).wav");
        // files[1] is the first part: "First (2).wav" sorts before "First.wav" because a space
        // comes before a dot.
        const auto first = std::filesystem::file_size(files[1]);
        EXPECT_GE(first, 1048576u);
        EXPECT_LT(first, 1048576u + 2 * 65536u);
        EXPECT_EQ(ProbeTag(files[1], "stream=sample_rate"), "44100");
    }
    {
        // One byte per sample at 8000 Hz makes 8000 bytes a second, so 70 seconds are only 560000
        // bytes. The first part ends before 68.2 seconds, which leaves audio for the second.
        DirectCapture d("time", TJEBStreamFormat::Create(sf08, 1, 8000));
        d.capture.SplitParams()->Enabled = true;
        d.capture.SplitParams()->Mode = rsmByTime;
        d.capture.SplitParams()->SetTime(1);
        d.capture.StartCapture();
        d.Feed(Int64(8000) * 70);
        d.capture.StopCapture();
        const auto files = d.Files();
        ASSERT_EQ(files.size(), 2u);
        const double first = std::stod(ProbeTag(files[1], "format=duration"));
        // The split comes with the first encoded block at or past the minute.
        EXPECT_GE(first, 60.0);
        EXPECT_LT(first, 60.0 + 65536.0 / 8000);
    }
}

TEST(RadioCaptureSplit, ByTrackAfterTheDelay) {
    win::FakeClock clock;
    // From here the delay runs on the fake clock, which moves only through Advance.
    win::SetClock(&clock);
    DirectCapture d("delay");
    d.capture.SplitParams()->Enabled = true;
    d.capture.SplitParams()->Mode = rsmByTrack;
    d.capture.SplitParams()->SetTrackDelay(2000);
    d.capture.StartCapture();
    d.Feed(176400);
    d.Title(u"Second");
    // This is another full second of audio, but the clock stands still, so no split follows: the
    // delay is measured in clock time, not in audio.
    d.Feed(176400);
    EXPECT_EQ(d.Files().size(), 1u);
    clock.Advance(1999);
    d.Feed(17640);
    EXPECT_EQ(d.Files().size(), 1u);
    // This completes the 2000 ms, and the next data fed goes to the new file.
    clock.Advance(1);
    d.Feed(17640);
    EXPECT_EQ(d.Files().size(), 2u);

    // Nine milliseconds or less split at once.
    d.capture.SplitParams()->SetTrackDelay(9);
    // No data is fed between this change and the count, so the split has to happen within the
    // title change itself.
    d.Title(u"Third");
    EXPECT_EQ(d.Files().size(), 3u);
    d.capture.StopCapture();
    // The real clock returns before the fake one goes out of scope. The checks above are EXPECTs,
    // which do not leave the test early; an ASSERT there could skip this line.
    win::SetClock(nullptr);
    const auto files = d.Files();
    EXPECT_EQ(files[0].filename().string(), "First.wav");
    EXPECT_EQ(files[1].filename().string(), "Second.wav");
    EXPECT_EQ(files[2].filename().string(), "Third.wav");
}

// Two ways of not starting: without a station format StartCapture returns quietly, while a file
// that cannot be created makes it throw. In both cases the capture is not running afterwards.
TEST(RadioCaptureSplit, NothingWithoutAStationFormatAndFailuresCleanUp) {
    const auto dir = zt::MakeTempDir("noformat");
    TJEBRadioCapture capture;
    capture.SetDestinationFolder(rtl::Utf8ToUtf16((dir / "rec").string()));
    capture.StartCapture();
    EXPECT_FALSE(capture.GetCapturing());

    // A destination the encoder cannot write: the error reaches the caller, nothing is left.
    DirectCapture d("fail");
    // The template needs a folder named "First", but a plain file of that name is put in its
    // place.
    d.capture.CaptureFileTemplate = u"%title%/x";
    std::filesystem::create_directories(d.dir / "rec");
    zt::WriteFileBytes(d.dir / "rec" / "First", "not a folder");
    EXPECT_ANY_THROW(d.capture.StartCapture());
    EXPECT_FALSE(d.capture.GetCapturing());
    // The one entry left is the blocking file the test wrote itself.
    EXPECT_EQ(d.Files().size(), 1u);
}

} // namespace
