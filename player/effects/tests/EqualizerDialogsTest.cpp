// The effects' value texts on a table, and the equalizer presets dialog and the save prompt
// through the real playback controller and its default presets: a dialog that does not end with
// OK leaves the equalizer and the user's own setting as they were, bit for bit.

#include "player/effects/ZOLV.Dialogs.Equalizer.h"

#include "player/app/tests/PlayerTestSupport.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.ListView.h"
#include "shared/sound/JEB.Filters.Equalizer.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace eqdialogstest {

using namespace playertest;

// Every row goes through both functions, so the short text and the hint are held to the same
// value. Fractions become whole percents before the two decimals are added: 0.456 is 45.6, shown
// as 46.00 %, and 0.004 ends as 0.00 %. That small value still differs from an exact 0, which
// reads None. Balance puts the sign into the side letter, so -0.125 is L +12.5 %.
TEST(EffectValueTexts, EachPropertyReadsAsItsSliderShowsIt) {
    struct Case {
        Cardinal property;
        double value;
        const char* text;
        const char* hint;
    };
    // A NaN has no text to show: the value text is empty and the hint keeps just the property's
    // name and the space after it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : {
             Case{prop::Balance, -0.125, "L +12.5 %", "Balance (L +12.5 %)"},
             Case{prop::Balance, 0, "L = R", "Balance (L = R)"},
             Case{prop::Balance, 0.5, "R +50.0 %", "Balance (R +50.0 %)"},
             Case{prop::Chorus, 0.456, "46.00 %", "Chorus (46.00 %)"},
             Case{prop::Chorus, 0, "None", "Chorus (None)"},
             Case{prop::Echo, 1, "100.00 %", "Echo (100.00 %)"},
             Case{prop::Flanger, 0.004, "0.00 %", "Flanger (0.00 %)"},
             Case{prop::Reverb, 0.25, "25.00 %", "Reverb (25.00 %)"},
             Case{prop::Pitch, -2, "-2.00 st", "Pitch (-2.00 st)"},
             Case{prop::Enhancer, 5, "5.00 X", "Enhancer (5.00 X)"},
             Case{prop::Speed, 1.25, "1.25 X", "Rate (1.25 X)"},
             Case{prop::Tempo, 0.8, "0.80 X", "Tempo (0.80 X)"},
             Case{prop::TrueBass, 2, "2.00 X", "True Bass (2.00 X)"},
             Case{prop::Preamp, 3, "", " "},
             Case{prop::Balance, nan, "", "Balance "},
         }) {
        EXPECT_EQ(S(EffectValueText(c.property, c.value)), c.text) << c.property << " " << c.value;
        EXPECT_EQ(S(EffectHintText(c.property, c.value)), c.hint) << c.property << " " << c.value;
    }
}

class EqualizerDialogsTest : public ControllerFixture {
protected:
    // The early return in the base SetUp leaves only that function, so a failure or skip there has
    // to be tested again here before the controller is used. Loading the defaults gives each test
    // the named presets it looks up.
    void SetUp() override {
        ControllerFixture::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        Record().Library().LoadDefaults();
    }
    // Both hooks hold lambdas that refer to locals of a finished test body. They are cleared here
    // so that no later dialog can call into them.
    void TearDown() override {
        SetEqualizerPresetsRunner(nullptr);
        SetEqualizerPresetNameQuery(nullptr);
        ControllerFixture::TearDown();
    }
    TZOLVPlaybackControllerEqualizerInfo& Record() { return controller->EqualizerInfo(); }
    TJEBCustomEqualizer* Equalizer() { return controller->GetEqualizer(); }
    // The live bands are these, bit for bit.
    bool LiveIs(const double (&bands)[18]) {
        TZOLVEqualizerBands b;
        Equalizer()->GetEQBandsArr(b);
        return Same(b, bands);
    }
    // The parameters are references to whole arrays, so sizeof gives all 18 doubles, 144 bytes,
    // and not the size of a pointer. Comparing bytes also tells -0.0 from 0.0, which == would not.
    static bool Same(const double (&a)[18], const double (&b)[18]) {
        return std::memcmp(a, b, sizeof a) == 0;
    }
    // Finds a row by the exact text of its first column, or gives null. Rows belong to the form
    // passed in, so each opening of the dialog looks them up again.
    static TVUXListViewItem* Row(TZOLVEQSettingsForm* form, const std::string& name) {
        TVUXListViewItems* items = form->lvPresets->Items();
        for (Integer i = 0; i < items->Count(); ++i)
            if (S(items->GetItem(i)->GetString(0)) == name) return items->GetItem(i);
        return nullptr;
    }
};

TEST_F(EqualizerDialogsTest, PresetsChosenAndCancelledLeaveEveryBandBitForBit) {
    // Gains no preset has, with bits a sloppy copy (through float, rounding) would lose.
    TZOLVEqualizerBands odd, own;
    // The first odd gain is one representable step above -3, and at i = 9 it is the smallest
    // positive double; a float copy would turn them into -3 and 0. The first own value is -0.0, so
    // even a lost sign shows.
    for (int i = 0; i < 18; ++i) {
        odd[i] = std::nextafter((i - 9) / 3.0, 20.0);
        own[i] = -std::sqrt(double(i)) / 7;
    }
    Equalizer()->SetEQBandsArr(odd);
    Record().CustomPreset().SetBands(own);
    TZOLVEqualizerBands live;
    // The baseline is read back from the equalizer instead of using odd, so the later check is
    // about restoring what was really held.
    Equalizer()->GetEQBandsArr(live);

    std::vector<std::string> names;
    // The runner takes the place of the modal loop: it receives the form, acts as the user and
    // returns the modal result. Because it returns a value, the fatal ASSERT macros cannot be used
    // inside it, hence the EXPECT checks and the explicit continue on a missing row.
    SetEqualizerPresetsRunner([&](TZOLVEQSettingsForm* form) {
        EXPECT_EQ(form->lvPresets->Items()->Count(), Record().Library().GetCount());
        EXPECT_FALSE(form->B1->Enabled()) << "no preset matches the live bands: none selected";
        EXPECT_FALSE(form->B3->Enabled());
        for (const char* name : {"Rock", "Classic", "Full Bass"}) {
            TVUXListViewItem* row = Row(form, name);
            EXPECT_NE(row, nullptr) << name;
            if (!row) continue;
            // Selecting is enough to change the live bands; no button is pressed before they are
            // compared with the preset's.
            form->lvPresets->SetSelected(row);
            TZOLVEqualizerPreset* preset = nullptr;
            EXPECT_TRUE(Record().Library().FindByName(U(name), preset));
            EXPECT_TRUE(preset && LiveIs(preset->Bands())) << name << " is heard at once";
            EXPECT_TRUE(form->B1->Enabled());
            names.push_back(name);
        }
        form->B2->Click();
        return form->ModalResult();
    });
    ShowEqualizerPresets(nullptr);
    // Three names prove that the runner was called and found its rows. Without this, a dialog that
    // never ran would pass the two checks below.
    EXPECT_EQ(names.size(), 3u);
    EXPECT_TRUE(LiveIs(live)) << "the live equalizer as before";
    EXPECT_TRUE(Same(Record().CustomPreset().Bands(), own)) << "the user's own setting as before";

    // OK keeps the chosen one; it is then the current preset and selected on the next opening.
    SetEqualizerPresetsRunner([&](TZOLVEQSettingsForm* form) {
        form->lvPresets->SetSelected(Row(form, "Pop"));
        form->B1->Click();
        return form->ModalResult();
    });
    ShowEqualizerPresets(nullptr);
    EXPECT_EQ(S(Record().PresetName()), "Pop");
    SetEqualizerPresetsRunner([&](TZOLVEQSettingsForm* form) {
        EXPECT_EQ(form->lvPresets->GetSelected(), Row(form, "Pop"));
        EXPECT_TRUE(form->B1->Enabled());
        // The list is sorted by name.
        TVUXListViewItems* items = form->lvPresets->Items();
        for (Integer i = 1; i < items->Count(); ++i)
            EXPECT_LE(S(items->GetItem(i - 1)->GetString(0)), S(items->GetItem(i)->GetString(0)));
        return TModalResult(mrCancel);
    });
    ShowEqualizerPresets(nullptr);

    // Enter on the list loads the selected preset as the default button does.
    SetEqualizerPresetsRunner([&](TZOLVEQSettingsForm* form) {
        form->lvPresets->SetSelected(Row(form, "Jazz"));
        // Perform hands the key straight to the list, so neither keyboard focus nor a message loop
        // is needed and the result is set when it returns.
        form->lvPresets->Perform(WM_KEYDOWN, VK_RETURN, 0);
        return form->ModalResult();
    });
    ShowEqualizerPresets(nullptr);
    EXPECT_EQ(S(Record().PresetName()), "Jazz");
}

TEST_F(EqualizerDialogsTest, DeletingAndRestoringTheDefaultsAskFirst) {
    TZOLVEqualizerPresetsLibrary& library = Record().Library();
    const Integer defaults = library.GetCount();
    // One preset is left so that a single confirmed deletion empties the list and shows the
    // dialog's empty state.
    while (library.GetCount() > 1)
        library.Delete(0);
    // The name is copied because its preset is deleted inside the dialog, while the checks after
    // it still need the text.
    const std::string last = S(library.GetItem(0)->Name());
    std::vector<std::string> asked;
    bool answer = false;
    SetEqualizerPresetsRunner([&](TZOLVEQSettingsForm* form) {
        // The answer is captured by reference, so changing it between clicks changes the reply.
        // Three questions are expected: a refused deletion, an accepted one and the restoring of
        // the defaults.
        form->Confirm = [&](const UnicodeString& text) {
            asked.push_back(S(text));
            return answer;
        };
        form->lvPresets->SetSelected(Row(form, last));
        form->B3->Click();
        EXPECT_EQ(library.GetCount(), 1) << "No keeps it";
        answer = true;
        // The second click works without a new selection, so a refusal must leave the row
        // selected.
        form->B3->Click();
        EXPECT_EQ(library.GetCount(), 0);
        EXPECT_EQ(form->lvPresets->Items()->Count(), 0);
        EXPECT_FALSE(form->B1->Enabled());
        EXPECT_FALSE(form->B3->Enabled());
        form->B4->Click();
        EXPECT_EQ(library.GetCount(), defaults);
        EXPECT_EQ(form->lvPresets->Items()->Count(), defaults);
        return TModalResult(mrCancel);
    });
    ShowEqualizerPresets(nullptr);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_NE(asked[0].find("\"" + last + "\""), std::string::npos) << asked[0];
    EXPECT_EQ(asked[0], asked[1]);
}

TEST_F(EqualizerDialogsTest, SavingProposesThePlayingFilesNameAndStoresTheLiveBands) {
    struct Asked {
        std::string caption, prompt, proposed;
    };
    std::vector<Asked> asked;
    UnicodeString answer;
    bool ok = true;
    // The name goes both ways: it arrives holding the proposal and leaves holding the user's text.
    // The proposal is therefore recorded before it is overwritten; the return value tells OK from
    // cancel.
    SetEqualizerPresetNameQuery(
        [&](const UnicodeString& caption, const UnicodeString& prompt, UnicodeString& name) {
            asked.push_back({S(caption), S(prompt), S(name)});
            name = answer;
            return ok;
        });
    const Cardinal presetMessage = Core()->MessageDispatcher()->New(u"ZOLV_MSG_EVENT_EQUALIZER_PRESET_NAME");
    TZOLVEqualizerBands bands;
    for (int i = 0; i < 18; ++i)
        bands[i] = (i % 5) - 2.5;
    Equalizer()->SetEQBandsArr(bands);

    // The blanks around the name are trimmed, so the preset is found as Mine. The same trimming
    // makes the answer of three blanks further down an empty name.
    answer = u"  Mine ";
    EXPECT_TRUE(SaveEqualizerPreset(nullptr));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].proposed, "My Preset") << "no playing file";
    EXPECT_EQ(asked[0].caption, "Equalizer Presets");
    TZOLVEqualizerPreset* mine = nullptr;
    ASSERT_TRUE(Record().Library().FindByName(u"Mine", mine));
    EXPECT_TRUE(Same(mine->Bands(), bands));
    EXPECT_EQ(S(Record().PresetName()), "Mine");
    EXPECT_GE(recorder->Count(presetMessage), 1) << "the preset name is announced";
    // The library file has it already, before any exit saves the configuration.
    {
        // A separate library object reads the file, so the presets in memory cannot satisfy this
        // check. The bands must also come through the file format without losing a bit.
        TZOLVEqualizerPresetsLibrary onDisk;
        onDisk.LoadFromFile(TZOLVPlaybackControllerEqualizerInfo::LibraryFileName());
        TZOLVEqualizerPreset* saved = nullptr;
        ASSERT_TRUE(onDisk.FindByName(u"Mine", saved));
        EXPECT_TRUE(Same(saved->Bands(), bands));
    }

    // With a current track its own name is proposed; a cancel or an empty name stores nothing.
    TZOLVPlaylistStorage* playlist = AddPlaylist("P", {dir / "Night Drive.flac"});
    // The proposal is the file's name without its extension: Night Drive.flac gives Night Drive.
    controller->CurrentTrackInfo().SetItem(playlist->GetItem(0));
    const Integer count = Record().Library().GetCount();
    ok = false;
    EXPECT_FALSE(SaveEqualizerPreset(nullptr));
    EXPECT_EQ(asked.back().proposed, "Night Drive");
    ok = true;
    answer = u"   ";
    EXPECT_FALSE(SaveEqualizerPreset(nullptr));
    EXPECT_EQ(Record().Library().GetCount(), count);
}

} // namespace eqdialogstest
