// The conversion manager's runs: output names that never take an existing or reserved file, tag
// text that cannot leave the target folder, the source to the Trash with the output under its
// name, all sources into one file with a cue sheet (and no file when one source fails), a stop
// in the middle of a job, and a decoder that asks to be tried again later.

#include "tools/converter/tests/ConverterTestSupport.h"

#include "shared/sdk/zolv/apiDecoders.h"
#include "shared/sound/JEB.Decoders.h"

#include <cstring>
#include <fstream>
#include <regex>

using namespace convtest;
namespace zt = zolv::testing;

namespace {

// Each test gets a new folder, recorder and manager, so no state of these carries over; the engine
// alone is shared by the process. The recorder is declared before the manager and therefore
// destroyed after it: the manager holds a pointer to it from its construction, so keep this order.
class ConversionManager : public ::testing::Test {
protected:
    void SetUp() override {
        ZOLV_REQUIRE_TOOL("ffmpeg");
        ZOLV_REQUIRE_TOOL("ffprobe");
        ZOLV_REQUIRE_TOOL("/usr/bin/python3");
        // The engine comes before the manager, since the encoders the tests look up by name are
        // registered there.
        EnsureEngine();
        dir = zt::MakeTempDir("manager");
        recorder = ComPtr<Recorder>(new Recorder());
        manager = std::make_unique<TZOLVConversionManager>(recorder.Get());
    }
    // Half a second is 22050 samples a channel, enough for a real encode while the runs stay
    // short. Tests that check lengths pass their own.
    fs::path Flac(const fs::path& file, double seconds = 0.5) {
        return MakeSource(file, 44100, 2, seconds, {"-c:a", "flac"});
    }
    fs::path dir;
    ComPtr<Recorder> recorder;
    std::unique_ptr<TZOLVConversionManager> manager;
};

// Two kinds of clash in one run: two sources that want the same new name, and one whose name is
// already taken on the disk.
TEST_F(ConversionManager, SameNamesAreNumberedAndExistingFilesStayUntouched) {
    const fs::path a = Flac(dir / "a" / "x.flac"), b = Flac(dir / "b" / "x.flac"),
                   y = Flac(dir / "a" / "y.flac");
    const fs::path out = dir / "out";
    fs::create_directories(out);
    // The content is no FLAC at all, so a file written over it would show in the digest taken
    // next.
    zt::WriteFileBytes(out / "y.flac", "not a flac of ours");
    const std::string before = Md5(out / "y.flac");
    // With two threads the two x.flac jobs can run side by side. Either may get the plain name, so
    // only the set of names is checked, not which source took which.
    manager->SetThreadsNumber(2);
    manager->UseTargetFolder = true;
    manager->TargetFolder = U(out);
    ASSERT_TRUE(RunConversion(*manager, *recorder, Encoder(u"FLAC"), {a, b, y}));
    EXPECT_TRUE(recorder->errors.empty()) << recorder->ErrorsText();
    // The list is sorted by bytes and a space comes before a dot, hence "x (2).flac" ahead of
    // "x.flac".
    EXPECT_EQ(FilesBelow(out), (std::vector<std::string>{"x (2).flac", "x.flac", "y (2).flac", "y.flac"}));
    EXPECT_EQ(Md5(out / "y.flac"), before);
    EXPECT_EQ(ProbeFile(out / "x (2).flac").codec, "flac");
    EXPECT_EQ(recorder->finished, 1);
}

TEST_F(ConversionManager, TemplateTagsCannotAddFoldersOrLeaveTheTarget) {
    const fs::path acdc = Flac(dir / "in" / "1.flac"), climb = Flac(dir / "in" / "2.flac");
    TagSource(acdc, "Back", "AC/DC", "Album", false);
    // As a path this title would climb two folders up, and the artist alone would name the parent
    // folder.
    TagSource(climb, "../../x", "..", "Album", false);
    const fs::path out = dir / "out";
    manager->UseTargetFolder = true;
    manager->TargetFolder = U(out);
    manager->UseFileNameTemplate = true;
    // %R gives the artist and %T the title: "AC/DC" and "Back" become "ACDC - Back".
    manager->FileNameTemplate = u"%R - %T";
    ASSERT_TRUE(RunConversion(*manager, *recorder, Encoder(u"FLAC"), {acdc, climb}));
    EXPECT_TRUE(recorder->errors.empty()) << recorder->ErrorsText();
    const auto made = FilesBelow(out);
    // This must be an assertion that ends the test, because the lines below index both elements.
    ASSERT_EQ(made.size(), 2u);
    // ".." sorts first: its parts lost their delimiters and stayed one name.
    EXPECT_EQ(made[1], "ACDC - Back.flac");
    // "../../x" without its two slashes is four dots and an x. The artist's ".." may stay, as
    // inside a longer name it is no step to the parent folder.
    EXPECT_EQ(made[0], ".. - ....x.flac");
    // Nothing was written beside the target or above it.
    EXPECT_EQ(FilesBelow(dir),
              (std::vector<std::string>{"in/1.flac", "in/2.flac", "out/" + made[0], "out/" + made[1]}));
}

TEST_F(ConversionManager, DeletedSourceGoesToTheTrashAndTheOutputTakesItsName) {
    const fs::path data = dir / "data";
    // The desktop's Trash lies in the Trash folder below XDG_DATA_HOME, so this keeps the user's
    // own Trash out of the test and puts the deleted file where the test can look.
    zt::ScopedEnv env("XDG_DATA_HOME", data.string());
    const fs::path source = Flac(dir / "music" / "x.flac");
    // No target folder is set, so the output belongs beside the source, where its name is taken
    // until the source has gone.
    manager->DeleteSource = true;
    ASSERT_TRUE(RunConversion(*manager, *recorder, Encoder(u"FLAC"), {source}));
    EXPECT_TRUE(recorder->errors.empty()) << recorder->ErrorsText();
    EXPECT_EQ(recorder->LastStatus(Row(0)), ZOLVJobDone);
    // One file means that neither a numbered "x (2).flac" nor a temporary file was left behind.
    EXPECT_EQ(FilesBelow(dir / "music"), (std::vector<std::string>{"x.flac"}));
    // Source and output are both FLAC, so this tells only that the file under the name is
    // readable; the copy in the Trash tells that the source was moved.
    EXPECT_EQ(ProbeFile(source).codec, "flac");
    EXPECT_TRUE(fs::exists(data / "Trash" / "files" / "x.flac"));
    // The .trashinfo file carries the path from which a file manager can restore the source.
    const std::string info = zt::ReadFileBytes(data / "Trash" / "info" / "x.flac.trashinfo");
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
    EXPECT_NE(info.find("Path="), std::string::npos) << info;
}

TEST_F(ConversionManager, AllToOneWithCueSheetJoinsTheSourcesAtTheirBoundaries) {
    // Lengths of whole cue frames (1/75 s), so that the boundaries are exact.
    const fs::path a = Flac(dir / "in" / "a.flac", 1.0), b = Flac(dir / "in" / "b.flac", 1.2),
                   c = Flac(dir / "in" / "c.flac", 0.8);
    TagSource(a, "One", "Artist", "Album", false);
    TagSource(b, "Two", "Artist", "Album", false);
    TagSource(c, "Three", "Artist", "Album", false);
    const fs::path out = dir / "out";
    manager->Mode = acmAllToOneCue;
    manager->UseTargetFolder = true;
    manager->TargetFolder = U(out);
    ASSERT_TRUE(RunConversion(*manager, *recorder, Encoder(u"FLAC"), {a, b, c}));
    EXPECT_TRUE(recorder->errors.empty()) << recorder->ErrorsText();
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(recorder->LastStatus(Row(i)), ZOLVJobDone);
    // No output name is given: both files take the name of the first source.
    ASSERT_EQ(FilesBelow(out), (std::vector<std::string>{"a.cue", "a.flac"}));
    // 1.0 + 1.2 + 0.8 s make 3.0 s; the tolerance is 4608 samples, about 0.1 s.
    EXPECT_NEAR(ProbeFile(out / "a.flac").played, 3.0, 4608.0 / 44100);
    const std::string cue = zt::ReadFileBytes(out / "a.cue");
    std::vector<std::string> indexes;
    // The pattern needs a named object, because the iterators keep a pointer to it for the whole
    // loop.
    const std::regex index("INDEX 01 ([0-9:]+)");
    for (auto it = std::sregex_iterator(cue.begin(), cue.end(), index); it != std::sregex_iterator(); ++it)
        indexes.push_back((*it)[1]);
    // A time is minutes, seconds and frames of 1/75 s. The second track starts after 1.0 s, at
    // 00:01:00; the third after 2.2 s, and 0.2 s are 15 frames, so 00:02:15.
    EXPECT_EQ(indexes, (std::vector<std::string>{"00:00:00", "00:01:00", "00:02:15"})) << cue;
    EXPECT_NE(cue.find("Two"), std::string::npos) << cue;
    EXPECT_EQ(ReadTags(out / "a.flac")["album"], "Album");
}

TEST_F(ConversionManager, AllToOneLeavesNoFileWhenASourceCannotBeOpened) {
    const fs::path a = Flac(dir / "in" / "a.flac"), c = Flac(dir / "in" / "c.flac");
    const fs::path bad = dir / "in" / "b.flac";
    // 4096 equal bytes have the extension of a FLAC but not its header, so opening this source
    // fails in the middle of the list.
    zt::WriteFileBytes(bad, std::string(4096, 'x'));
    const fs::path out = dir / "out";
    manager->Mode = acmAllToOneCue;
    manager->UseTargetFolder = true;
    manager->TargetFolder = U(out);
    // True means only that the run came to its end, which a failed run does as well; the outcome
    // is in the recorder.
    ASSERT_TRUE(RunConversion(*manager, *recorder, Encoder(u"FLAC"), {a, bad, c}));
    EXPECT_EQ(FilesBelow(out), std::vector<std::string>{});
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_NE(S(recorder->errors[0].second).find("b.flac"), std::string::npos) << recorder->ErrorsText();
    // The sources taken so far end failed; the one never reached stays as it was.
    EXPECT_EQ(recorder->LastStatus(Row(0)), ZOLVJobFailed);
    EXPECT_EQ(recorder->LastStatus(Row(1)), ZOLVJobFailed);
    EXPECT_EQ(recorder->LastStatus(Row(2)), -1);
    EXPECT_EQ(recorder->finished, 1);
}

TEST_F(ConversionManager, StopInTheMiddleLeavesNoPartialFileAndFinishesOnce) {
    // A minute of sound, about 10.5 MB of samples, so that the job is still under way when its
    // first progress arrives.
    const fs::path source = MakeSource(dir / "in" / "long.wav", 44100, 2, 60.0, {"-c:a", "pcm_s16le"});
    const fs::path out = dir / "out";
    manager->UseTargetFolder = true;
    manager->TargetFolder = U(out);
    // The item is added and started by hand, since RunConversion would wait for the end of the
    // run.
    manager->AddItem(U(source), Row(0));
    manager->Start(Encoder(u"FLAC"));
    // The first progress shows that the job has begun, so the stop meets a running job and not a
    // waiting one.
    ASSERT_TRUE(pumptest::PumpUntil([&] { return !recorder->progress.empty(); }, kBoundMs));
    manager->Stop();
    // Nothing is pumped between Stop and these checks: when it returns, the manager must be idle
    // and the end already reported.
    EXPECT_FALSE(manager->Active());
    EXPECT_EQ(recorder->finished, 1);
    EXPECT_EQ(recorder->LastStatus(Row(0)), ZOLVJobStopped);
    EXPECT_EQ(FilesBelow(out), std::vector<std::string>{});
    // Nothing comes after the end.
    pumptest::PumpUntil([] { return false; }, 200);
    // The wait above has a condition that is never met, so it lasts its full 200 ms; a late second
    // notice would make this 2.
    EXPECT_EQ(recorder->finished, 1);
}

// A decoder of half a second of silence, 16-bit stereo at 44.1 kHz.
class TSilenceDecoder : public TInterfacedObject, public IZOLVAudioDecoder {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVAudioDecoder)
public:
    // 22050 frames of 4 bytes (two channels of 2 bytes) are 88200 bytes, half a second at 44.1
    // kHz. It must agree with the format given by GetStreamInfo.
    static constexpr Int64 kBytes = 22050 * 4;
    ZOLV_BOOL GetFileInfo(IZOLVFileInfo*) noexcept override { return ZOLV_FALSE; }
    ZOLV_BOOL GetStreamInfo(Integer* rate, Integer* channels, Integer* format) noexcept override {
        *rate = 44100;
        *channels = 2;
        *format = ZOLV_SAMPLE_FORMAT_16BIT;
        return ZOLV_TRUE;
    }
    ZOLV_BOOL IsSeekable() noexcept override { return ZOLV_TRUE; }
    ZOLV_BOOL IsRealTimeStream() noexcept override { return ZOLV_FALSE; }
    Int64 GetAvailableData() noexcept override { return kBytes - position_; }
    Int64 GetSize() noexcept override { return kBytes; }
    Int64 GetPosition() noexcept override { return position_; }
    // The end itself, 88200, is a valid position, and a read from there gives 0 bytes.
    ZOLV_BOOL SetPosition(Int64 value) noexcept override {
        if (value < 0 || value > kBytes) return ZOLV_FALSE;
        position_ = value;
        return ZOLV_TRUE;
    }
    // Gives what is left when more is asked for: 100000 bytes from the start yield 88200, and the
    // next call 0, which is the end of the stream.
    Integer Read(void* buffer, Integer count) noexcept override {
        const Integer n = Integer(std::min<Int64>(count, kBytes - position_));
        // The lower bound of 0 keeps a negative number from turning into a huge unsigned size.
        std::memset(buffer, 0, std::size_t(std::max(n, 0)));
        position_ += n;
        return n;
    }

private:
    Int64 position_ = 0;
};

// Takes files that start with "BUSY" and a digit: busy that often, then the silence decoder;
// "BUSY*" is busy for ever.
class TBusyExtension : public TInterfacedObject, public IZOLVExtensionAudioDecoder {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVExtensionAudioDecoder)
public:
    // Calls counted by the fifth character of the file, so each test file has its own count, which
    // starts at 0.
    std::map<char, int> asked;
    // A file that is shorter than five bytes or starts otherwise is declined with E_FAIL, as
    // ok.flac is here, which still converts. E_PENDING is the answer that asks for another try.
    HRESULT CreateDecoder(IZOLVStream* stream, Cardinal, IZOLVErrorInfo*,
                          IZOLVAudioDecoder** decoder) noexcept override {
        *decoder = nullptr;
        char head[5] = {};
        if (stream->Read(head, 5) != 5 || std::memcmp(head, "BUSY", 4) != 0) return E_FAIL;
        const int n = ++asked[head[4]];
        // For "BUSY2" calls 1 and 2 are pending and call 3 goes on. The star must be tested first:
        // '*' - '0' is -6, so the comparison alone would let it through at once.
        if (head[4] == '*' || n <= head[4] - '0') return E_PENDING;
        // Detach hands the reference held here to the caller, who has to release it.
        ComPtr<IZOLVAudioDecoder> made = rtl::New<TSilenceDecoder>();
        *decoder = made.Detach();
        return S_OK;
    }
};

TEST_F(ConversionManager, BusySourceIsTriedAgainAndReportedWhenItStaysBusy) {
    ComPtr<TBusyExtension> busy = rtl::New<TBusyExtension>();
    // One pointer is kept for both calls, so that the extension is removed under the same identity
    // it was registered with.
    IUnknown* extension = static_cast<IZOLVExtensionAudioDecoder*>(busy.Get());
    SoundOutDecoderManager()->RegisterExtension(extension);
    const fs::path ok = Flac(dir / "in" / "ok.flac");
    zt::WriteFileBytes(dir / "in" / "twice.wav", "BUSY2");
    zt::WriteFileBytes(dir / "in" / "never.wav", "BUSY*");
    manager->SetThreadsNumber(2);
    manager->UseTargetFolder = true;
    manager->TargetFolder = U(dir / "out");
    // The result is kept and asserted only after the extension is unregistered: an assertion that
    // fails here would leave the test and the extension in the shared decoder manager for the
    // tests that follow.
    const bool ran = RunConversion(*manager, *recorder, Encoder(u"FLAC"),
                                   {dir / "in" / "twice.wav", dir / "in" / "never.wav", ok});
    SoundOutDecoderManager()->UnregisterExtension(extension);
    ASSERT_TRUE(ran);
    EXPECT_EQ(recorder->LastStatus(Row(0)), ZOLVJobDone);
    EXPECT_EQ(recorder->LastStatus(Row(1)), ZOLVJobFailed);
    EXPECT_EQ(recorder->LastStatus(Row(2)), ZOLVJobDone);
    ASSERT_EQ(recorder->errors.size(), 1u) << recorder->ErrorsText();
    EXPECT_EQ(recorder->errors[0].first, Row(1)) << recorder->ErrorsText();
    EXPECT_NE(S(recorder->errors[0].second).find("Decoder is busy"), std::string::npos);
    // Two busy answers and the one that gave the decoder.
    EXPECT_EQ(busy->asked['2'], 3);
    // The first attempt and then each retry allowed; after the last the job fails with the one
    // error checked above.
    EXPECT_EQ(busy->asked['*'], 1 + TZOLVConversionManager::MaxBusyRetries);
    EXPECT_EQ(FilesBelow(dir / "out"), (std::vector<std::string>{"ok.flac", "twice.flac"}));
    // The decoder's 22050 frames at 44.1 kHz, with only a millisecond of tolerance.
    EXPECT_NEAR(ProbeFile(dir / "out" / "twice.flac").played, 0.5, 0.001);
    EXPECT_EQ(recorder->finished, 1);
}

} // namespace
