// Command-line encoders from an Encoders.xml of the test, run with the real flac, lame and
// oggenc (and dd as a plain file writer): argument vectors without a shell, odd file names,
// formats, limits, and programs that fail.
#include "shared/sound/JEB.Encoders.CmdLine.h"
#include "shared/sound/tests/EncoderTestSupport.h"

#include <gtest/gtest.h>

using namespace enctest;
namespace fs = std::filesystem;

namespace {

// Most entries serve one case each: two presets with a marked default, a lossy encoder, size
// limits, a program that fails, no presets, and a program that does not exist. The audio reaches
// the tools through a pipe, so the flac and oggenc presets tell them to ignore the lengths in the
// header and read to the end of the input. The first "1000" in the text must stay the version
// number, because a test replaces it.
const char* const kDefinitions = R"(<?xml version="1.0" encoding="UTF-8"?>
<encoders generator="zolv" version="1000">
  <encoder Name="TestFLAC" App="flac">
    <description>
      <property Name="Ext" Value=".flac"/>
      <inputformats type="autogen"><autogen SampleRates="44100;48000;0" Channels="2" SampleFormats="16;24"/></inputformats>
    </description>
    <presets>
      <preset Name="Fast" CmdParams="--silent -0 --ignore-chunk-sizes -o %output% -"/>
      <preset Name="Best" CmdParams="--silent -8 --ignore-chunk-sizes -o %output% -" Default="true"/>
    </presets>
  </encoder>
  <encoder Name="TestLAME" App="lame">
    <description>
      <property Name="Ext" Value=".mp3"/>
      <inputformats type="list"><f SampleRate="44100" Channels="2" SampleFormat="16"/></inputformats>
    </description>
    <presets><preset Name="192" CmdParams="--silent -b 192 - %output%"/></presets>
  </encoder>
  <encoder Name="TestOgg" App="oggenc">
    <description>
      <property Name="Ext" Value=".ogg"/>
      <inputformats type="list"><f SampleRate="44100" Channels="2" SampleFormat="16"/></inputformats>
    </description>
    <presets><preset Name="q4" CmdParams="-Q -q 4 --ignorelength -o %output% -"/></presets>
  </encoder>
  <encoder Name="TestDD" App="dd">
    <description>
      <property Name="Ext" Value=".raw"/>
      <property Name="InputMegaByteMax" Value="2048"/>
      <property Name="OutputMegaBytesMax" Value="3"/>
      <inputformats type="list"><f SampleRate="44100" Channels="2" SampleFormat="16"/></inputformats>
    </description>
    <presets><preset Name="copy" CmdParams="status=none of=%output%"/></presets>
  </encoder>
  <encoder Name="TestFalse" App="false">
    <description><inputformats type="list"><f SampleRate="44100" Channels="2" SampleFormat="16"/></inputformats></description>
    <presets><preset Name="x" CmdParams=""/></presets>
  </encoder>
  <encoder Name="NoPresets" App="flac">
    <description><inputformats type="list"><f SampleRate="44100" Channels="2" SampleFormat="16"/></inputformats></description>
  </encoder>
  <encoder Name="Missing" App="no-such-program">
    <description><inputformats type="list"><f SampleRate="44100" Channels="2" SampleFormat="16"/></inputformats></description>
    <presets><preset Name="x" CmdParams=""/></presets>
  </encoder>
</encoders>
)";

// The encoders folder of the test: links to the real programs and the definitions.
fs::path EncodersFolder() {
    // The static runs the setup once per process, and later calls return the same folder. The
    // links and the XML file have to be in place before the load, which looks for the programs in
    // this folder.
    static const fs::path folder = [] {
        const fs::path dir = zolv::testing::MakeTempDir("encoders");
        for (const char* tool : {"flac", "lame", "oggenc", "dd", "false"}) {
            const fs::path real = fs::path("/usr/bin") / tool;
            // A tool that is not installed gets no link.
            if (fs::exists(real)) fs::create_symlink(real, dir / tool);
        }
        zolv::testing::WriteFileBytes(dir / "Encoders.xml", kDefinitions);
        CmdLineEncodersLoad(U(dir / "Encoders.xml"), U(dir));
        return dir;
    }();
    return folder;
}

// Asking for the folder first makes sure that the definitions are loaded, whichever test runs
// first. An unknown name gives null. The cast is unchecked, so the name must belong to a
// command-line encoder.
TJEBCmdLineEncoder* Find(const char16_t* name) {
    EncodersFolder();
    return static_cast<TJEBCmdLineEncoder*>(EncoderManager()->FindByName(name));
}

} // namespace

TEST(CmdLineEncoder, DefinitionsLoadOnlyReadyEncoders) {
    ZOLV_REQUIRE_TOOL("flac");
    ASSERT_NE(Find(u"TestFLAC"), nullptr);
    // This entry names the same flac program as TestFLAC, so only its lack of presets keeps it
    // out.
    EXPECT_EQ(Find(u"NoPresets"), nullptr);
    EXPECT_EQ(Find(u"Missing"), nullptr);
    // The lookup ignores case.
    TJEBCmdLineEncoder* flac = Find(u"testflac");
    EXPECT_EQ(flac->GetFormatExtension(), u".flac");
    // The second preset is chosen because it is marked as the default, not the first in the list.
    EXPECT_EQ(flac->GetSettings()->GetParamsInfo(), u"Best");
    // 16 and 24 bits at two rates, stereo; the rate override leaves two.
    EXPECT_EQ(flac->GetFormats().Count(), 4);
    // With the rate fixed at 48000, one rate times two sample formats leaves 2 entries. The list
    // is rebuilt after each change of the settings.
    flac->Settings()->SampleRateSet = true;
    flac->Settings()->SampleRate = 48000;
    flac->PopulateFormatList();
    EXPECT_EQ(flac->GetFormats().Count(), 2);
    // The encoder belongs to the manager and is shared by the tests of this process, so the
    // override is taken back and the full list restored.
    flac->Settings()->SampleRateSet = false;
    flac->PopulateFormatList();

    const fs::path dir = zolv::testing::MakeTempDir("encxml");
    std::string wrong = kDefinitions;
    // Only the version changes, from 1000 to 999, so the refusal below can have no other cause.
    wrong.replace(wrong.find("1000"), 4, "999");
    zolv::testing::WriteFileBytes(dir / "Encoders.xml", wrong);
    EXPECT_EQ(CmdLineEncodersLoad(U(dir / "Encoders.xml"), U(EncodersFolder())), 0);
    EXPECT_EQ(CmdLineEncodersLoad(U(dir / "none.xml"), U(EncodersFolder())), 0);
    // The text ends in the middle of an attribute; the loader must answer 0 here, as for a missing
    // file, and not throw.
    zolv::testing::WriteFileBytes(dir / "broken.xml",
                                  "<encoders generator=\"ZOLV\" version=\"1000\"><encoder Name=");
    EXPECT_EQ(CmdLineEncodersLoad(U(dir / "broken.xml"), U(EncodersFolder())), 0);
}

TEST(CmdLineEncoder, OnlyTheFirstOutputIsReplacedInsideItsArgument) {
    const auto argv =
        CmdLineEncoderArguments(u"/e/prog", u"-a \"x y\" --out=%OUTPUT% %output%", u"a \"b\" $(c); d");
    // The template is split into arguments before the file name goes in, so the quotes and spaces
    // of the name cannot split it further. The five are the program, -a, the quoted "x y", --out=
    // with the name, and the second placeholder.
    ASSERT_EQ(argv.size(), 5u);
    EXPECT_EQ(argv[0], u"/e/prog");
    EXPECT_EQ(argv[2], u"x y");
    // The placeholder is found in any case and inside a longer argument.
    EXPECT_EQ(argv[3], u"--out=a \"b\" $(c); d");
    EXPECT_EQ(argv[4], u"%output%");
}

// The real programs get the name as one argument, the output is moved into place and tagged.
TEST(CmdLineEncoder, RealEncodersWithAHostileFileName) {
    ZOLV_REQUIRE_TOOL("flac");
    ZOLV_REQUIRE_TOOL("lame");
    ZOLV_REQUIRE_TOOL("oggenc");
    ZOLV_REQUIRE_TOOL("metaflac");
    ZOLV_REQUIRE_TOOL("ffprobe");
    const fs::path dir = zolv::testing::MakeTempDir("enccmd");
    const std::string pcm = SoxPcm(dir, 44100, 2, "signed-integer", 16, 1.0);
    // Quotes, $(...), a semicolon and backticks are all legal in a file name but would mean
    // something to a shell.
    const std::string stem = "it's \"odd\" $(touch pwned); `touch pwned2` - name";
    const auto format = TJEBStreamFormat::Create(sf16, 2, 44100);
    for (const char16_t* name : {u"TestFLAC", u"TestLAME", u"TestOgg"}) {
        TJEBCmdLineEncoder* e = Find(name);
        ASSERT_NE(e, nullptr);
        const fs::path out = dir / (stem + rtl::Utf16ToUtf8(e->GetFormatExtension()));
        auto info = SampleInfo(false);
        ASSERT_TRUE(EncodeFile(e, out, format, pcm, info.get())) << rtl::Utf16ToUtf8(name);
        ASSERT_TRUE(fs::exists(out)) << out;
        EXPECT_GT(fs::file_size(out), 1000u);
    }
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    EXPECT_FALSE(fs::exists(dir / "pwned2"));
    // Only the three outputs and the source are left: no temporary names.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4);
    const fs::path flacOut = dir / (stem + ".flac");
    ToolOutput({"flac", "-t", "-s", flacOut.string()});
    // FLAC is lossless, so the decoded bytes must equal the source exactly. Comparing inside
    // EXPECT_TRUE keeps a failure from printing the whole buffers.
    EXPECT_TRUE(SoxDecode(flacOut, "signed-integer", 16) == pcm);
    const std::string list = ToolOutput({"metaflac", "--export-tags-to=-", flacOut.string()});
    EXPECT_NE(list.find("Some Artist"), std::string::npos) << list;
    // MP3 and Ogg Vorbis are lossy, so only the duration is compared, with room for the padding an
    // encoder may add.
    for (const char* ext : {".mp3", ".ogg"})
        EXPECT_NEAR(std::stod(ToolOutput({"ffprobe", "-v", "quiet", "-show_entries", "format=duration", "-of",
                                          "csv=p=0", (dir / (stem + ext)).string()})),
                    1.0, 0.1)
            << ext;
}

TEST(CmdLineEncoder, LimitsTempNameAndMove) {
    TJEBCmdLineEncoder* dd = Find(u"TestDD");
    ASSERT_NE(dd, nullptr);
    const fs::path dir = zolv::testing::MakeTempDir("encdd");
    // An existing file of the temporary name is never touched.
    zolv::testing::WriteFileBytes(dir / "a_b.raw", "keep");
    // 10000 stereo frames of 16 bits, far below the 3 MB output limit.
    const std::string pcm(40000, '\x11');
    {
        // The stream lives in its own block because the checks after it need the finished file,
        // once the destructor has run.
        TJEBCmdLineEncoderStream s(U(dir / "a-b.raw"), TJEBStreamFormat::Create(sf16, 2, 44100), nullptr, dd);
        // 2048 * 1048576 is one more than a signed 32-bit integer can hold, so the limit needs 64
        // bits.
        EXPECT_EQ(s.MaxInputBytes, 2147483648LL);
        EXPECT_EQ(s.MaxOutputBytes, 3LL * 1048576);
        // One frame is 2 channels of 2 bytes, and the buffer holds 4096 frames: 16384 bytes.
        EXPECT_EQ(s.BufferSize, 4u * 4096);
        // The plain temporary name is taken by the file written above, so the stream has to pick
        // another.
        EXPECT_NE(s.TempName, u"a_b.raw");
        EXPECT_TRUE(s.Encode(pcm.data(), Integer(pcm.size())));
    }
    EXPECT_EQ(zolv::testing::ReadFileBytes(dir / "a_b.raw"), "keep");
    // dd copies its input unchanged, so the file is the 44-byte WAV header plus the samples: 40044
    // bytes.
    EXPECT_EQ(fs::file_size(dir / "a-b.raw"), 44 + pcm.size());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST(CmdLineEncoder, AProgramThatFailsLeavesNothing) {
    TJEBCmdLineEncoder* bad = Find(u"TestFalse");
    ASSERT_NE(bad, nullptr);
    const fs::path dir = zolv::testing::MakeTempDir("encfalse");
    // More than a Linux pipe holds by default (64 KB), so the writing cannot finish into the
    // pipe's buffer alone while nobody reads.
    const std::string pcm(400000, '\0');
    bool failed = false;
    try {
        // The false program exits with an error and reads nothing. Depending on timing, that shows
        // as a false result or as an exception, and both count as the failure expected here.
        failed = !EncodeFile(bad, dir / "x.wav", TJEBStreamFormat::Create(sf16, 2, 44100), pcm, nullptr);
    } catch (const Exception& e) {
        // Seen at once, or only when the pipe has no reader any more; the program may even be
        // gone before the header is written.
        EXPECT_TRUE(e.Message() == u"Command line encoder process is terminated" ||
                    e.Message() == u"Write headers fails")
            << rtl::Utf16ToUtf8(e.Message());
        failed = true;
    }
    EXPECT_TRUE(failed);
    // The samples come from memory, so the folder was empty at the start and any entry would be a
    // leftover output or temporary file.
    EXPECT_TRUE(fs::is_empty(dir));
}
