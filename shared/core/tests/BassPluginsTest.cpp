// Decoding-library add-ons dropped into a Plugins/ folder, loaded by the plug-in manager: the
// shipped add-ons from the build, the MIDI add-on with a packaged SoundFont rendered against
// fluidsynth.
#include "shared/core/ZOLV.Plugins.Input.BASS.h"

#include "runtime/foundation/VUX.INI.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/core/tests/PluginFixture.h"

#include "zolv/apiWrappers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace plugintest;
namespace zt = zolv::testing;

namespace {
const fs::path kFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Two notes on the piano, half a second each at 120 beats a minute.
std::string TinyMidi() {
    const unsigned char track[] = {
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xC0, 0x00, 0x00, 0x90, 0x3C, 0x64, 0x60,
        0x80, 0x3C, 0x40, 0x00, 0x90, 0x40, 0x64, 0x60, 0x80, 0x40, 0x40, 0x00, 0xFF, 0x2F, 0x00,
    };
    std::string m = std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14) + "MTrk";
    const uint32_t n = sizeof(track);
    for (int shift : {24, 16, 8, 0})
        m += static_cast<char>(n >> shift);
    m.append(reinterpret_cast<const char*>(track), n);
    return m;
}

struct BassPlugins : FileManagerPluginFixture {
    // Plugins/<name>/<name>.so, linked to the add-on the build made.
    fs::path InstallAddon(const std::string& name) {
        const fs::path dir = program / "Plugins" / name;
        fs::create_directories(dir);
        const fs::path target = dir / (name + ".so");
        fs::create_symlink(fs::path(ZOLV_DIST_DIR) / "Plugins" / name / (name + ".so"), target);
        return target;
    }
    template <class T> T* Loaded(const fs::path& library) {
        TZOLVPlugin* plugin = manager->Find(U(library));
        return plugin && plugin->InheritsFrom(T::ClassId()) ? static_cast<T*>(plugin) : nullptr;
    }
};
} // namespace

TEST_F(BassPlugins, AddonsBecomeDecoderPluginsAndTheirFormatsKnownExtensions) {
    const fs::path flac = InstallAddon("bass_flac");
    const fs::path codecs = InstallAddon("bass_codecs");
    const fs::path midi = InstallAddon("bass_midi");
    EXPECT_FALSE(fileManager->KnownFormats()->IsSupported(u"/m/a.wv"));
    TVUXIniFile ini;
    manager->ConfigLoad(&ini);

    auto* flacPlugin = Loaded<TZOLVBASSPlugin>(flac);
    ASSERT_NE(flacPlugin, nullptr);
    EXPECT_FALSE(flacPlugin->InheritsFrom(TZOLVBASSMIDIPlugin::ClassId()));
    EXPECT_NE(flacPlugin->PluginHandle(), 0u);
    EXPECT_TRUE(flacPlugin->GetInitialized());
    EXPECT_EQ(flacPlugin->GetInfo(0), u"FLAC");
    EXPECT_EQ(flacPlugin->GetInfo(1), u"Unknown"); // ELF files carry no version information
    EXPECT_EQ(flacPlugin->GetInfo(2), u"");
    EXPECT_EQ(flacPlugin->GetInfo(3), u"*.flac;*.oga;");
    EXPECT_EQ(flacPlugin->GetCategories(), ZOLV_PLUGIN_CATEGORY_DECODER);
    EXPECT_EQ(Loaded<TZOLVBASSPlugin>(codecs)->GetInfo(0), u"WavPack");
    // The MIDI add-on is never taken by the plain kind.
    EXPECT_NE(Loaded<TZOLVBASSMIDIPlugin>(midi), nullptr);
    EXPECT_FALSE(TZOLVBASSPlugin::IsSupported(Loaded<TZOLVPlugin>(midi)->Module()));
    EXPECT_FALSE(TZOLVBASSMIDIPlugin::IsSupported(flacPlugin->Module()));

    for (const char16_t* name :
         {u"/m/a.flac", u"/m/a.oga", u"/m/a.wv", u"/m/a.APE", u"/m/a.mid", u"/m/a.kar"})
        EXPECT_TRUE(fileManager->KnownFormats()->IsSupported(name)) << rtl::Utf16ToUtf8(name);

    // A freed add-on goes back to the library, which then takes the same file again.
    manager.reset();
    const HPLUGIN again = BASS_PluginLoad(flac.c_str(), 0);
    EXPECT_NE(again, 0u);
    BASS_PluginFree(again);
}

TEST_F(BassPlugins, ALibraryTheDecodingLibraryRefusesIsAPluginWithoutFormats) {
    // Exports "BASSplugin" but answers no interface: a plug-in object with no handle and no name.
    const fs::path dir = program / "Plugins" / "bass_none";
    fs::create_directories(dir);
    const fs::path library = dir / "bass_none.so";
    fs::copy_file(fs::path(ZOLV_DIST_DIR) / "Plugins" / "bass_flac" / "bass_flac.so", library);
    const HPLUGIN taken = BASS_PluginLoad(library.c_str(), 0); // the library now has this path
    ASSERT_NE(taken, 0u);
    ASSERT_TRUE(manager->Load(U(library)));
    auto* plugin = Loaded<TZOLVBASSPlugin>(library);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->PluginHandle(), 0u);
    EXPECT_EQ(plugin->GetInfo(0), u"");
    EXPECT_EQ(plugin->GetInfo(3), u"");
    manager.reset();
    BASS_PluginFree(taken);
}

TEST_F(BassPlugins, MidiRendersWithThePackagedSoundFontLikeFluidsynth) {
#if defined(__SANITIZE_THREAD__)
    // FluidSynth renders on OpenMP threads whose synchronisation ThreadSanitizer cannot see.
    GTEST_SKIP() << "FluidSynth's OpenMP threads are invisible to ThreadSanitizer";
#endif
    ZOLV_REQUIRE_TOOL("fluidsynth");
    ZOLV_REQUIRE(fs::exists(kFont), "timgm6mb-soundfont");
    const fs::path midi = InstallAddon("bass_midi");
    fs::create_symlink(kFont, program / "Plugins" / "TimGM6mb.sf2");
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr) || BASS_ErrorGetCode() == BASS_ERROR_ALREADY);
    TVUXIniFile ini;
    manager->ConfigLoad(&ini);
    auto* plugin = Loaded<TZOLVBASSMIDIPlugin>(midi);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->SoundFontName(), u"*.sf2");
    ASSERT_NE(plugin->FontHandle(), 0u);
    EXPECT_EQ(GlobalConfig()->ReadString(u"MIDI", u"SoundFont", u"-"), u"*.sf2");

    const fs::path dir = zt::MakeTempDir("midi");
    const fs::path tune = dir / "tune.mid";
    zt::WriteFileBytes(tune, TinyMidi());
    const fs::path raw = dir / "tune.raw";
    ASSERT_EQ(zt::RunTool({"fluidsynth", "-ni", "-q", "-F", raw.string(), "-T", "raw", "-O", "float", "-r",
                           "44100", kFont.string(), tune.string()}),
              0);
    const std::string ref = zt::ReadFileBytes(raw);
    ASSERT_GT(ref.size(), size_t(44100 * 4));

    HSTREAM h = BASS_StreamCreateFile(0, tune.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    std::string all;
    char buffer[16384];
    for (DWORD n; (n = BASS_ChannelGetData(h, buffer, sizeof buffer)) != DWORD(-1) && n > 0;)
        all.append(buffer, n);
    BASS_StreamFree(h);
    // The song's length is its events' and the 2 s FluidSynth plays on (a release tail after that
    // is cut): FluidSynth's sound up to there.
    ASSERT_LE(all.size(), ref.size());
    ASSERT_GE(all.size(), size_t(44100 * 8 * 2));
    float worst = 0;
    for (size_t i = 0; i + 4 <= all.size(); i += 4) {
        float a, b;
        std::memcpy(&a, all.data() + i, 4);
        std::memcpy(&b, ref.data() + i, 4);
        worst = std::max(worst, std::fabs(a - b));
    }
    EXPECT_LT(worst, 1e-6f);

    // The same font named in other letters is not loaded again.
    const HSOUNDFONT loaded = plugin->FontHandle();
    plugin->SetSoundFont(u"*.SF2");
    EXPECT_EQ(plugin->FontHandle(), loaded);
    // The dialog shows the font and writes what OK confirms.
    TZOLVBASSMIDIPluginSettingsDialog dialog(plugin);
    EXPECT_FALSE(dialog.FontNameGrey);
    EXPECT_FALSE(dialog.FontNameLabel.empty());
    EXPECT_EQ(dialog.FileNameLabel, u"TimGM6mb.sf2");
    dialog.FileChosen(U(program / "Plugins" / "TimGM6mb.sf2"));
    EXPECT_EQ(dialog.EditText, u"TimGM6mb.sf2");
    dialog.Ok();
    EXPECT_EQ(plugin->SoundFontName(), u"TimGM6mb.sf2");
    EXPECT_NE(plugin->FontHandle(), 0u);
    // A font that cannot be opened leaves no default font; the setting is saved all the same.
    plugin->SetSoundFont(U(dir / "missing.sf2"));
    EXPECT_EQ(plugin->FontHandle(), 0u);
    EXPECT_EQ(GlobalConfig()->ReadString(u"MIDI", u"SoundFont", u""), U(dir / "missing.sf2"));
}

TEST_F(BassPlugins, WithoutAFontInThePluginsFolderTheDialogSaysSo) {
    const fs::path midi = InstallAddon("bass_midi");
    ASSERT_TRUE(manager->Load(U(midi)));
    auto* plugin = Loaded<TZOLVBASSMIDIPlugin>(midi);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->FontHandle(), 0u);
    EXPECT_EQ(TZOLVBASSMIDIPlugin::ResolveName(u"*.sf2"), u"*.sf2");
    TZOLVBASSMIDIPluginSettingsDialog dialog(plugin);
    EXPECT_TRUE(dialog.FontNameGrey);
    EXPECT_EQ(dialog.FontNameLabel, LangGetMsg(111));
    EXPECT_EQ(dialog.FileNameLabel, u"");
    EXPECT_EQ(dialog.FileDialogFolder(), U(program / "Plugins") + u"/");
    EXPECT_EQ(TZOLVBASSMIDIPluginSettingsDialog::Caption(), u"BASS MIDI: Settings");
    // Names are resolved inside their folder; the working folder stays.
    const fs::path fonts = program / "Plugins" / "fonts";
    fs::create_directories(fonts);
    zt::WriteFileBytes(fonts / "b.sf2", "x");
    zt::WriteFileBytes(fonts / "a.sf2", "x");
    const fs::path cwd = fs::current_path();
    EXPECT_EQ(TZOLVBASSMIDIPlugin::ResolveName(u"fonts/*.sf2"), u"fonts/a.sf2");
    EXPECT_EQ(TZOLVBASSMIDIPlugin::ResolveName(U(fonts) + u"/b*"), U(fonts) + u"/b.sf2");
    EXPECT_EQ(fs::current_path(), cwd);
}
