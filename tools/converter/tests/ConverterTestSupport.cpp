/*
 * Sets up the sound engine once for the process, makes and tags source files, runs conversions to
 * their end and reads back what they wrote. A test takes its encoder from Encoder, its sources
 * from MakeSource and TagSource, and passes them to RunConversion, which waits for the recorder's
 * count of finished runs to rise. The results are then judged by outside programs (ffprobe,
 * ffmpeg, mutagen, md5sum) and not by the engine under test. Making and tagging a file or reading
 * its tags reports a failed tool as a test failure; probing and the digests do not look at the
 * exit code.
 */
#include "tools/converter/tests/ConverterTestSupport.h"

#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLVOptionsDialog.h"
#include "shared/playlists/ZOLV.Plugins.Extension.CUE.h"
#include "shared/sound/JEB.Encoders.FLAC.h"
#include "shared/sound/JEB.Encoders.MP3.h"
#include "shared/sound/JEB.Encoders.Vorbis.h"
#include "shared/sound/JEB.Encoders.WAV.h"
#include "shared/sound/JEB.Encoders.WavPack.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace convtest {

void EnsureEngine() {
    static bool done = false;
    if (done) return;
    // Set before the work, so a set-up that fails half-way is not repeated by the next call, which
    // would register the earlier parts twice.
    done = true;
    soundtest::EnsureDecoders();
    // The window's options pages; the registry goes before the core it is a service of.
    OptionsDialogInitialize(TZOLVCore::Core());
    // Exit handlers run in reverse order of registration, so this one runs before those registered
    // earlier.
    std::atexit([] { OptionsDialogFinalize(); });
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    // The assertion returns from this function only; the caller goes on, without the registrations
    // below. It also requires the function to return void.
    ASSERT_NE(manager, nullptr);
    manager->KnownFormats()->Add(u"Test audio", u"*.wav;*.flac;*.mp3;*.ogg;*.opus;*.m4a;*.wv;", ffcAudio);
    // Makes a file with a cue sheet expand into its tracks. The temporary pointer gives up its
    // reference at the end of the statement, so from then on the object lives by the references
    // others have taken.
    manager->RegisterExtension(
        ComPtr<IUnknown>(static_cast<IZOLVExtensionFileExpander*>(new TZOLVCueTracksContainer())).Get());
    // The MP3 encoder's library lives in the program folder's encoders folder.
    ConfigSetProgramPath(rtl::Utf8ToUtf16(std::string(ZOLV_DIST_DIR) + "/"));
    FLACEncoderRegister();
    VorbisEncoderRegister();
    WavPackEncoderRegister();
    WaveEncoderRegister();
    MP3EncoderRegister();
}

// The engine is set up first because the encoders are found only once registered; later calls cost
// just the check of the flag.
TJEBCustomEncoder* Encoder(const char16_t* name) {
    EnsureEngine();
    return EncoderManager()->FindByName(name);
}

// Returns true when the run has finished within kBoundMs, whether or not its jobs succeeded, and
// false when time ran out. Items of an earlier run are dropped first, and source i gets Row(i), by
// which the tests ask for its status.
bool RunConversion(TZOLVConversionManager& manager, Recorder& recorder, TJEBCustomEncoder* encoder,
                   const std::vector<fs::path>& sources) {
    manager.Items().clear();
    for (std::size_t i = 0; i < sources.size(); ++i)
        manager.AddItem(U(sources[i]), Row(i));
    // Read before Start, so that an end reported during Start is not missed. Comparing with the
    // earlier count lets one recorder serve several runs.
    const int before = recorder.finished;
    manager.Start(encoder);
    return pumptest::PumpUntil([&] { return recorder.finished > before; }, kBoundMs);
}

// Writes a 440 Hz tone made at the wanted rate, so nothing is resampled, and spreads it over the
// channels. The tone has no end of its own: the -t option is what makes ffmpeg stop. Returns the
// path it was given, for use in an expression.
fs::path MakeSource(const fs::path& file, int rate, int channels, double seconds,
                    const std::vector<std::string>& codec) {
    fs::create_directories(file.parent_path());
    std::vector<std::string> argv{"ffmpeg", "-loglevel",
                                  "error",  "-y",
                                  "-f",     "lavfi",
                                  "-i",     "sine=frequency=440:sample_rate=" + std::to_string(rate),
                                  "-t",     std::to_string(seconds),
                                  "-ac",    std::to_string(channels)};
    // ffmpeg applies options to the file named after them, so the codec's have to come before the
    // output path.
    argv.insert(argv.end(), codec.begin(), codec.end());
    argv.push_back(file.string());
    EXPECT_EQ(zolv::testing::RunTool(argv), 0) << file;
    return file;
}

namespace {
// The tag writer and reader: one script, the action first.
const char* const kTagsScript = R"PY(
import sys, base64, mutagen
from mutagen.flac import Picture
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TRCK, APIC
from mutagen.mp4 import MP4, MP4Cover
from mutagen.apev2 import APEv2File
PNG = base64.b64decode('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==')
action, path = sys.argv[1], sys.argv[2]
f = mutagen.File(path)
kind = type(f).__name__
if action == 'write':
    title, artist, album, cover = sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6] == '1'
    if kind in ('MP3', 'WAVE', 'AIFF'):
        if f.tags is None: f.add_tags()
        t = f.tags
        t.add(TIT2(encoding=3, text=title)); t.add(TPE1(encoding=3, text=artist))
        t.add(TALB(encoding=3, text=album)); t.add(TRCK(encoding=3, text='3'))
        if cover: t.add(APIC(encoding=3, mime='image/png', type=3, desc='', data=PNG))
    elif kind == 'MP4':
        if f.tags is None: f.add_tags()
        f.tags['\xa9nam'] = title; f.tags['\xa9ART'] = artist; f.tags['\xa9alb'] = album
        f.tags['trkn'] = [(3, 0)]
        if cover: f.tags['covr'] = [MP4Cover(PNG, imageformat=MP4Cover.FORMAT_PNG)]
    else:
        if f.tags is None: f.add_tags()
        f.tags['title'] = title; f.tags['artist'] = artist; f.tags['album'] = album
        f.tags['tracknumber'] = '3'
        if cover:
            p = Picture(); p.type = 3; p.mime = 'image/png'; p.width = 1; p.height = 1; p.depth = 32; p.data = PNG
            if kind == 'FLAC': f.add_picture(p)
            else: f.tags['metadata_block_picture'] = base64.b64encode(p.write()).decode('ascii')
    f.save()
else:
    out = {}
    tags = f.tags
    pictures = 0
    if kind in ('MP3', 'WAVE', 'AIFF'):
        for key, name in (('TIT2', 'title'), ('TPE1', 'artist'), ('TALB', 'album'), ('TRCK', 'tracknumber')):
            if tags is not None and key in tags: out[name] = str(tags[key].text[0])
        pictures = len(tags.getall('APIC')) if tags is not None else 0
    elif kind == 'MP4':
        for key, name in (('\xa9nam', 'title'), ('\xa9ART', 'artist'), ('\xa9alb', 'album')):
            if tags is not None and key in tags: out[name] = str(tags[key][0])
        if tags is not None and 'trkn' in tags: out['tracknumber'] = str(tags['trkn'][0][0])
        pictures = len(tags.get('covr', [])) if tags is not None else 0
    elif kind == 'WavPack' or kind == 'MonkeysAudio':
        for key, name in (('Title', 'title'), ('Artist', 'artist'), ('Album', 'album'), ('Track', 'tracknumber')):
            if tags is not None and key in tags: out[name] = str(tags[key])
        pictures = sum(1 for k in (tags.keys() if tags is not None else []) if k.lower().startswith('cover art'))
    else:
        for name in ('title', 'artist', 'album', 'tracknumber'):
            if tags is not None and name in tags: out[name] = str(tags[name][0])
        pictures = len(f.pictures) if kind == 'FLAC' else len(tags.get('metadata_block_picture', [])) if tags is not None else 0
    out['cover'] = str(pictures)
    for k in sorted(out): print(k + '=' + out[k])
)PY";
} // namespace

// The script picks the tag format by the file's type: ID3 frames, MP4 atoms or plain named fields.
// The track number is always 3, which the format test expects back, and the cover is one small
// PNG.
void TagSource(const fs::path& file, const std::string& title, const std::string& artist,
               const std::string& album, bool cover) {
    EXPECT_EQ(zolv::testing::RunTool({"/usr/bin/python3", "-c", kTagsScript, "write", file.string(), title,
                                      artist, album, cover ? "1" : "0"}),
              0)
        << file;
}

// The script prints one key=value line for each tag it finds, so a missing tag has no entry. The
// key "cover" is there whenever the script succeeds and holds the number of pictures, "0" for
// none.
std::map<std::string, std::string> ReadTags(const fs::path& file) {
    std::string out;
    EXPECT_EQ(zolv::testing::RunTool({"/usr/bin/python3", "-c", kTagsScript, "read", file.string()}, &out), 0)
        << file;
    std::map<std::string, std::string> tags;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        // Split at the first equals sign, so a value may contain others: "title=a=b" gives "a=b".
        if (eq != std::string::npos) tags[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return tags;
}

// Takes two passes: ffprobe for the format and the container's length, then a full decode for the
// length really played. Fields for which nothing was printed keep their defaults.
Probe ProbeFile(const fs::path& file) {
    std::string out;
    // Only the first audio stream is asked for, so a cover stored as a picture stream cannot mix
    // its values in.
    zolv::testing::RunTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                            "stream=codec_name,sample_rate,channels,bits_per_raw_sample:format=duration",
                            "-of", "default=noprint_wrappers=1", file.string()},
                           &out);
    Probe p;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "codec_name") p.codec = value;
        if (key == "sample_rate") p.rate = std::atoi(value.c_str());
        if (key == "channels") p.channels = std::atoi(value.c_str());
        // Where ffprobe prints N/A instead of a depth, atoi gives 0.
        if (key == "bits_per_raw_sample") p.bits = std::atoi(value.c_str());
        if (key == "duration") p.duration = std::atof(value.c_str());
    }
    // The container's length counts an MP3's priming and padding; ffmpeg's decoder drops them
    // as the file's Info frame says, so the samples it gives are what a player plays.
    if (p.rate > 0) {
        // Decoded to one channel of 16 bits, so that the size depends on the length alone and not
        // on the channels.
        std::string pcm;
        zolv::testing::RunTool(
            {"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:a:0", "-ac", "1", "-f", "s16le", "-"},
            &pcm);
        // Two bytes are one sample: half a second at 44100 Hz is 44100 bytes, 22050 samples, 0.5
        // s.
        p.played = double(pcm.size() / 2) / p.rate;
    }
    return p;
}

// Not an MD5: std::hash of the decoded samples and their size in bytes. Such a value can be
// compared within one run of the program but not stored. The samples are brought to 16 bits, so it
// shows identity only for sources no deeper than that.
std::string PcmMd5(const fs::path& file) {
    std::string out;
    zolv::testing::RunTool(
        {"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:a:0", "-f", "s16le", "-"}, &out);
    return std::to_string(std::hash<std::string>()(out)) + ":" + std::to_string(out.size());
}

std::string Md5(const fs::path& file) {
    std::string out;
    zolv::testing::RunTool({"md5sum", file.string()}, &out);
    // md5sum prints the digest, a space and then the file's name; only the digest is kept.
    return out.substr(0, out.find(' '));
}

// Lists the files of all subfolders by their path relative to the folder, without the folders
// themselves. A folder that does not exist counts as empty, so a test for "no output" holds
// whether or not the target was created.
std::vector<std::string> FilesBelow(const fs::path& folder) {
    std::vector<std::string> files;
    if (!fs::exists(folder)) return files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files.push_back(fs::relative(e.path(), folder).string());
    // The iterator's order is unspecified; sorting lets the tests compare with a fixed list.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace convtest
