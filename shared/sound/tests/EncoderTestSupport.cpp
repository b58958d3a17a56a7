/*
 * Generates test audio and tags, drives an encoder over them and reads the results back through
 * outside tools. A typical test gets PCM from sox, passes it with sample tags to EncodeFile, then
 * compares SoxDecode's bytes with the source. EncodeFile creates a controller for the target, and
 * RunJob takes that controller through its fixed order of calls. Tool failures are recorded
 * without stopping the test, while a refused write comes back as false.
 */
#include "shared/sound/tests/EncoderTestSupport.h"

#include "platform/rtl/Streams.h"
#include "runtime/audioinfo/NUQ.Images.Container.h"

#include <algorithm>

namespace enctest {

// Returns headerless samples. In stereo each channel gets its own tone, 440 and 1234 Hz, so
// swapped channels would show up in a comparison.
std::string SoxPcm(const std::filesystem::path& dir, int rate, int channels, const char* encoding, int bits,
                   double seconds) {
    // The duration is not in the name, so a second length in the same folder replaces the file.
    // The bytes returned earlier are unaffected.
    const auto raw = dir / ("source-" + std::to_string(rate) + "-" + std::to_string(channels) + "-" +
                            std::to_string(bits) + encoding + ".raw");
    const std::string duration = std::to_string(seconds);
    EXPECT_EQ(zolv::testing::RunTool({"sox",        "-n",
                                      "-r",         std::to_string(rate),
                                      "-c",         std::to_string(channels),
                                      "-e",         encoding,
                                      "-b",         std::to_string(bits),
                                      "-t",         "raw",
                                      raw.string(), "synth",
                                      duration,     "sine",
                                      "440",        "sine",
                                      "1234",       "gain",
                                      "-3"}),
              0);
    return zolv::testing::ReadFileBytes(raw);
}

std::string SamplePng() {
    // A 1x1 PNG.
    static const unsigned char png[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
        0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
        0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99,
        0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    // The length is passed explicitly because the data contains zero bytes, at which a plain C
    // string would end.
    return std::string(reinterpret_cast<const char*>(png), sizeof(png));
}

// The caller owns the result and must keep it alive while an encoder works with the raw pointer.
std::unique_ptr<TNUQFileInfo> SampleInfo(bool withArt) {
    auto info = std::make_unique<TNUQFileInfo>();
    info->SetTitle(u"Tïtle one");
    info->SetArtist(u"Some Artist");
    info->SetAlbum(u"The Album");
    info->SetGenre(u"Rock");
    info->SetDate(u"2024");
    info->SetTrack(u"3/12");
    // Set so that tests can prove the cue sheet is left out of the tags.
    info->SetCueSheet(u"REM not for the tags");
    if (withArt) {
        TMemoryStream m;
        const std::string png = SamplePng();
        m.Write(png.data(), Int64(png.size()));
        ComPtr<INUQImageContainer> art(new TNUQImageContainer(&m));
        info->SetAlbumArt(art);
    }
    return info;
}

bool RunJob(TJEBEncodingController& controller, const TJEBStreamFormat& format, const std::string& pcm,
            TNUQFileInfo* info) {
    Cardinal bufferSize = 0;
    controller.Initialize(info, format, bufferSize);
    controller.TrackBegin(info);
    // A buffer size of 0 still gives one frame, so the loop below moves forward. The next line
    // rounds down to whole frames: with 6-byte frames, 4096 becomes 4092. The frame size itself
    // must not be 0.
    std::size_t block = std::max<std::size_t>(std::size_t(format.FrameSize), bufferSize);
    block -= block % std::size_t(format.FrameSize);
    // Empty input skips the loop but still reaches Finish, which is how a file without samples is
    // made.
    for (std::size_t at = 0; at < pcm.size(); at += block) {
        const std::size_t n = std::min(block, pcm.size() - at);
        if (!controller.WriteData(pcm.data() + at, Integer(n))) {
            // A refused write ends the job through Cancel, and Finish is not called.
            controller.Cancel();
            return false;
        }
    }
    // Finish reports nothing back here, so true means that every write was accepted. The file
    // itself is for the caller to check.
    controller.Finish();
    return true;
}

bool EncodeFile(TJEBCustomEncoder* encoder, const std::filesystem::path& target,
                const TJEBStreamFormat& format, const std::string& pcm, TNUQFileInfo* info) {
    // The controller is destroyed on return, before the caller opens the file.
    TJEBEncodingController controller(U(target), encoder);
    return RunJob(controller, format, pcm, info);
}

// The output is returned even after a failure, and the message names the tool and its last
// argument. The list must hold at least the tool's name.
std::string ToolOutput(const std::vector<std::string>& argv) {
    std::string out;
    EXPECT_EQ(zolv::testing::RunTool(argv, &out), 0)
        << argv[0] << " " << (argv.size() > 1 ? argv.back() : "");
    return out;
}

// Encoding and depth must match the source, or sox converts the samples and a byte comparison
// means nothing. The final "-" sends the raw data to standard output, where it is captured.
std::string SoxDecode(const std::filesystem::path& file, const char* encoding, int bits) {
    return ToolOutput({"sox", file.string(), "-t", "raw", "-e", encoding, "-b", std::to_string(bits), "-"});
}

} // namespace enctest
