/*
 * Prepares audio files with command-line tools, reads their tags back as maps of text, and drives
 * the analyser to its end on the test's own thread. Tool failures are recorded as test failures
 * and the helpers still return, so a test may go on with a missing file or an empty map. A typical
 * test makes files, tags them, turns them into entries, runs Analyze and looks results up with
 * EntryOf. The decoder setup and the event receiver are static and shared by all tests of the
 * process.
 */
#include "tools/tageditor/tests/TagEditorTestSupport.h"

#include "runtime/audioinfo/QEK.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/sound/tests/DecoderTestSupport.h"
#include "shared/sound/tests/PumpTestSupport.h"

#include <cmath>
#include <sstream>

namespace atetest {

namespace {

// Writing uses mutagen's easy keys but reading lists the raw ones, so "bpm" written to an MP3
// comes back as "TBPM". Writing adds to the tags already there. Reading gives the first value of a
// list only.
const char* const kTagsScript = R"PY(
import sys, mutagen
action, path = sys.argv[1], sys.argv[2]
if action == 'write':
    f = mutagen.File(path, easy=True)
    if f.tags is None: f.add_tags()
    for kv in sys.argv[3:]:
        k, v = kv.split('=', 1)
        f.tags[k] = v
    f.save()
else:
    f = mutagen.File(path)
    out = []
    if f.tags is not None:
        if type(f.tags).__name__ == 'ID3':
            for frame in f.tags.values():
                fid = frame.FrameID
                if fid == 'TXXX': out.append('TXXX:%s=%s' % (frame.desc, frame.text[0]))
                elif hasattr(frame, 'text'): out.append('%s=%s' % (fid, frame.text[0]))
        else:
            for k, v in f.tags.items():
                out.append('%s=%s' % (k.lower(), v[0] if isinstance(v, list) else v))
    sys.stdout.write('\n'.join(out) + '\n')
)PY";

// Splits at the first '=', so values may contain more of them. Lines without one are dropped, and
// of a repeated key the last value stays.
std::map<std::string, std::string> Lines(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

} // namespace

void EnsureEngine() {
    static bool done = false;
    if (done) return;
    done = true;
    soundtest::EnsureDecoders();
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    // ASSERT_NE returns from the function on failure, which compiles only while this function
    // returns void.
    ASSERT_NE(manager, nullptr);
    manager->KnownFormats()->Add(u"Test audio", u"*.wav;*.flac;*.mp3;*.ogg;*.opus;*.m4a;", ffcAudio);
}

fs::path MakeSox(const fs::path& file, int rate, const std::vector<std::string>& synth) {
    fs::create_directories(file.parent_path());
    // The rate and channels of the null input, so that "s" lengths count its samples.
    std::vector<std::string> argv = {"sox", "-r", std::to_string(rate), "-c", "2", "-n",
                                     "-b",  "16", file.string()};
    argv.insert(argv.end(), synth.begin(), synth.end());
    // The same on both channels: the loudest channel and a channel mean then measure alike.
    argv.insert(argv.end(), {"remix", "1", "1"});
    EXPECT_EQ(zolv::testing::RunTool(argv), 0) << file;
    return file;
}

fs::path Convert(const fs::path& from, const fs::path& to, const std::vector<std::string>& options) {
    fs::create_directories(to.parent_path());
    // With -y an existing target is replaced and ffmpeg never stops to ask.
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-i", from.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(to.string());
    EXPECT_EQ(zolv::testing::RunTool(argv), 0) << to;
    return to;
}

// A key must not contain '=', as the script splits each argument at the first one; a value may.
void Tag(const fs::path& file, const std::map<std::string, std::string>& tags) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", kTagsScript, "write", file.string()};
    for (const auto& [k, v] : tags)
        argv.push_back(k + "=" + v);
    EXPECT_EQ(zolv::testing::RunTool(argv), 0) << file;
}

std::map<std::string, std::string> ReadTags(const fs::path& file) {
    std::string out;
    EXPECT_EQ(zolv::testing::RunTool({"/usr/bin/python3", "-c", kTagsScript, "read", file.string()}, &out), 0)
        << file;
    return Lines(out);
}

// Writes into the files it is given, so pass copies when the originals must stay as they are. The
// result has one map per file, in the order of the argument.
std::vector<std::map<std::string, double>> MetaflacReplayGain(const std::vector<fs::path>& files) {
    std::vector<std::string> argv = {"metaflac", "--add-replay-gain"};
    for (const fs::path& f : files)
        argv.push_back(f.string());
    EXPECT_EQ(zolv::testing::RunTool(argv), 0);
    std::vector<std::map<std::string, double>> out;
    for (const fs::path& f : files) {
        std::string text;
        zolv::testing::RunTool({"metaflac", "--export-tags-to=-", f.string()}, &text);
        std::map<std::string, double> values;
        for (const auto& [k, v] : Lines(text)) {
            std::string key = k;
            for (char& c : key)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            // rfind from position 0 is a prefix test. strtod stops at the unit, so "-7.12 dB"
            // becomes -7.12.
            if (key.rfind("replaygain_", 0) == 0) values[key] = std::strtod(v.c_str(), nullptr);
        }
        out.push_back(values);
    }
    return out;
}

double Number(const std::map<std::string, std::string>& tags, const std::string& key) {
    const auto it = tags.find(key);
    // NaN and not 0, so that a missing tag cannot pass for a gain near zero.
    return it == tags.end() ? std::nan("") : std::strtod(it->second.c_str(), nullptr);
}

TATEFileAnalyzerFileInfoList Entries(const std::vector<fs::path>& files) {
    TATEFileAnalyzerFileInfoList out;
    for (const fs::path& f : files) {
        std::unique_ptr<TQEKTag> tag;
        // A file whose tags cannot be read still gets an entry, found by its name but otherwise
        // from an empty record.
        if (!TagsManager()->GetInfo(U(f), tag)) tag = std::make_unique<TQEKTag>();
        tag->SetFileName(U(f));
        out.push_back(TATEFileAnalyzerFileInfo::FromRecord(*tag));
    }
    return out;
}

namespace {
class Events : public IATEFileAnalyzerEvents {
public:
    AnalysisRun* run = nullptr;
    std::function<bool(Integer)> goOn;
    void AnalysisFinished(bool terminated) override {
        run->finished = true;
        run->terminated = terminated;
    }
    void AnalysisProgress(const UnicodeString&, Integer total, bool& go) override {
        run->totals.push_back(total);
        // Without a callback the flag keeps the value the analyser passed in; returning false asks
        // it to stop.
        if (goOn) go = goOn(total);
    }
};
} // namespace

bool Analyze(TATEFileAnalyzer& analyzer, TATEFileAnalyzerMode mode, bool skip, AnalysisRun* out,
             std::function<bool(Integer)> goOn) {
    AnalysisRun local;
    // A caller's AnalysisRun may be reused: it is reset before the start, or an old finished flag
    // would end the wait at once.
    AnalysisRun* run = out ? out : &local;
    *run = AnalysisRun();
    // The analyser tells its own events: hand them over for this run.
    static Events events;
    events.run = run;
    events.goOn = std::move(goOn);
    analyzer.SetEvents(&events);
    analyzer.Start(mode, skip);
    const bool done = pumptest::PumpUntil([&] { return run->finished; }, kBoundMs);
    // run may point at the local above, so the analyser must let go of the receiver before this
    // returns, also after a timeout.
    analyzer.SetEvents(nullptr);
    return done;
}

// The reference points into analyzer.Files and does not outlive a new assignment to that list.
const TATEFileAnalyzerFileInfo& EntryOf(const TATEFileAnalyzer& analyzer, const fs::path& file) {
    for (const TATEFileAnalyzerFileInfo& e : analyzer.Files)
        if (e.FileName == U(file)) return e;
    // Static, so the reference returned for a missing file stays valid.
    static TATEFileAnalyzerFileInfo none;
    ADD_FAILURE() << "no entry of " << file;
    return none;
}

} // namespace atetest
