// The MIDI add-on's SoundFont window, headless: the plug-in manager loads the real add-on from a
// program folder with the packaged TimGM6mb font; the window opens from the plug-in's dialog
// call, shows the font, takes a file from the file dialog relative to the plug-ins folder, and
// only OK makes it the setting.

#include "shared/sound/options/ZOLV.Plugins.Input.BASS.SettingsDialog.h"

#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/tests/PluginFixture.h"
#include "shared/sound/options/tests/OptionsTestSupport.h"

#include <gtest/gtest.h>

namespace soundfontwindowtest {
using namespace plugintest;

// The test's program folders get links to this installed font rather than copies; `create_symlink`
// does not look at its target, so the test that needs the font checks that it exists first.
const fs::path kFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Both bases have a set-up of their own, so the overrides call each by name. They nest: the window
// back end is up before the plug-in fixture starts and goes only after it has ended.
struct SoundFontWindow : FileManagerPluginFixture, soundoptionstest::WindowsRig {
    void SetUp() override {
        StartWindows();
        FileManagerPluginFixture::SetUp();
    }
    void TearDown() override {
        // The runner captures locals of the test by reference, and they are gone by now, so it is
        // dropped before anything else is torn down.
        TVUXFileDialog::SetRunner(nullptr);
        FileManagerPluginFixture::TearDown();
        StopWindows();
    }
    // Gives the add-on found under its linked path, or null when the manager has none there or it
    // is of another class; the class is checked before the cast.
    TZOLVBASSMIDIPlugin* LoadMidi() {
        const fs::path dir = program / "Plugins" / "bass_midi";
        fs::create_directories(dir);
        fs::create_symlink(fs::path(ZOLV_DIST_DIR) / "Plugins" / "bass_midi" / "bass_midi.so",
                           dir / "bass_midi.so");
        // The font has to lie in the plug-ins folder before `ConfigLoad` brings the add-on in: the
        // first test expects the mask "*.sf2" to lead to this file.
        fs::create_symlink(kFont, program / "Plugins" / "TimGM6mb.sf2");
        TVUXIniFile ini;
        manager->ConfigLoad(&ini);
        TZOLVPlugin* plugin = manager->Find(U(dir / "bass_midi.so"));
        return plugin && plugin->InheritsFrom(TZOLVBASSMIDIPlugin::ClassId())
                   ? static_cast<TZOLVBASSMIDIPlugin*>(plugin)
                   : nullptr;
    }
};

TEST_F(SoundFontWindow, OpensFromThePluginShowsTheFontAndOnlyOkChangesTheSetting) {
    ZOLV_REQUIRE(fs::exists(kFont), "timgm6mb-soundfont");
    // Device 0 is BASS's "no sound" device, so no sound card is needed. BASS is initialised once
    // per process, so a device left initialised by an earlier test counts as success.
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr) || BASS_ErrorGetCode() == BASS_ERROR_ALREADY);
    TZOLVBASSMIDIPlugin* plugin = LoadMidi();
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->SoundFontName(), u"*.sf2");
    // The second font is the same file under another name, one folder down, so a right relative
    // path has a folder in it: "fonts/Other.sf2".
    const fs::path other = program / "Plugins" / "fonts" / "Other.sf2";
    fs::create_directories(other.parent_path());
    fs::create_symlink(kFont, other);
    // Stands in for the file dialog: it checks what the window asks for and answers with an
    // absolute path, which the window has to shorten to one relative to the plug-ins folder.
    TVUXFileDialog::SetRunner(
        [&](const shell::FileDialogRequest& r, shell::FileDialogResult& result) -> shell::FileDialogOutcome {
            EXPECT_EQ(r.folder, U(program / "Plugins") + u"/");
            EXPECT_EQ(r.filters.size(), 1u);
            // A failed EXPECT does not stop the test, so an empty list must not be indexed.
            if (!r.filters.empty()) {
                EXPECT_EQ(r.filters[0].patterns, (std::vector<UnicodeString>{u"*.sf2", u"*.sfz"}));
            }
            result.files = {U(other)};
            return shell::FileDialogOutcome::Chosen;
        });
    // Arms the next modal run with the same checks and a closing key. The inner lambda runs after
    // this call has returned, so it holds `key` by value.
    auto script = [&](UINT key) {
        WhenShown<TZOLVBASSMIDIPluginSettingsForm>([&, key](TZOLVBASSMIDIPluginSettingsForm* f) {
            EXPECT_EQ(f->Caption(), u"BASS MIDI: Settings");
            EXPECT_EQ(f->Width(), 300);
            EXPECT_EQ(f->Height(), 400);
            EXPECT_FALSE(f->lbFontName->Caption().empty());
            EXPECT_TRUE(f->lbFontName->Font()->Style().Contains(fsBold));
            // The edit keeps the mask, while this label names the file the mask led to.
            EXPECT_EQ(f->lbFileName->Caption(), u"TimGM6mb.sf2");
            EXPECT_EQ(f->edFont->Text(), u"*.sf2");
            f->ChooseFile();
            EXPECT_EQ(f->edFont->Text(), u"fonts/Other.sf2");
            EXPECT_EQ(f->lbFileName->Caption(), u"fonts/Other.sf2");
            EXPECT_EQ(f->btnOk->Left() + f->btnOk->Width() / 2, f->ClientWidth() / 2);
            Key(key);
        });
    };
    // Armed before `ShowDialog`, which returns only when the window has closed. Escape comes after
    // a file was chosen, so the unchanged setting shows that the choice lived in the window alone.
    script(VK_ESCAPE);
    EXPECT_EQ(plugin->ShowDialog(0), S_FALSE);
    EXPECT_EQ(plugin->SoundFontName(), u"*.sf2");
    EXPECT_EQ(GlobalConfig()->ReadString(u"MIDI", u"SoundFont", u"-"), u"*.sf2");
    const HSOUNDFONT before = plugin->FontHandle();

    // The script expects "*.sf2" at its start again, so this run also shows that the cancelled
    // choice was not remembered.
    script(VK_RETURN);
    EXPECT_EQ(plugin->ShowDialog(0), S_OK);
    EXPECT_EQ(plugin->SoundFontName(), u"fonts/Other.sf2");
    EXPECT_EQ(GlobalConfig()->ReadString(u"MIDI", u"SoundFont", u"-"), u"fonts/Other.sf2");
    EXPECT_NE(plugin->FontHandle(), 0u);
    EXPECT_NE(plugin->FontHandle(), before);
}

TEST_F(SoundFontWindow, AFontThatCannotBeReadIsSaidInGrey) {
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr) || BASS_ErrorGetCode() == BASS_ERROR_ALREADY);
    // No font is linked into the program folder this time, so the add-on loads without one to
    // show.
    const fs::path dir = program / "Plugins" / "bass_midi";
    fs::create_directories(dir);
    fs::create_symlink(fs::path(ZOLV_DIST_DIR) / "Plugins" / "bass_midi" / "bass_midi.so",
                       dir / "bass_midi.so");
    ASSERT_TRUE(manager->Load(U(dir / "bass_midi.so")));
    auto* plugin = static_cast<TZOLVBASSMIDIPlugin*>(manager->Find(U(dir / "bass_midi.so")));
    ASSERT_NE(plugin, nullptr);
    // The form is built directly, with no owner, and is not run modally; its labels must be filled
    // by construction alone.
    std::unique_ptr<TZOLVBASSMIDIPluginSettingsForm> form(
        rtl::New<TZOLVBASSMIDIPluginSettingsForm>(HWND(nullptr), plugin));
    EXPECT_FALSE(form->lbFontName->Caption().empty());
    EXPECT_EQ(form->lbFontName->Font()->Color(), clGray);
    EXPECT_FALSE(form->lbFontName->Font()->Style().Contains(fsBold));
    EXPECT_EQ(form->lbFileName->Caption(), u"");
    EXPECT_EQ(form->lbDescription->Caption(), u"");
}

} // namespace soundfontwindowtest
