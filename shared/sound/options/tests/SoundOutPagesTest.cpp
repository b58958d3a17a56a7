// The sound engine's option pages in the options dialog, headless, over a player the core
// offers and a few devices of the test's own: each page shows the player's settings when it is
// first shown, OK hands the changes to the player, Cancel leaves its settings as they were.

#include "shared/sound/options/ZOLVOptionFrameRadioCap.h"
#include "shared/sound/options/ZOLVOptionFrameSoundOut.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Forms.h"
#include "runtime/controls/VUX.ShellBrowseDialog.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLVOptionsDialog.h"
#include "shared/sound/JEB.Decoders.BASS.h"
#include "shared/sound/JEB.Encoders.WAV.h"
#include "shared/sound/JEB.Player.Accessibility.h"
#include "shared/sound/JEB.Player.h"
#include "shared/sound/JEB.Utils.h"
#include "shared/sound/options/tests/OptionsTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace soundoutpagestest {
namespace fs = std::filesystem;

// A device that takes one format and opens nowhere.
class TPageTestDevice : public TJEBDevice {
public:
    // Attributes, format and dialog are fixed at construction, so each registered device stands
    // for one case the output page has to show.
    TPageTestDevice(const UnicodeString& name, TJEBDeviceAttributes attributes, TJEBStreamFormat format,
                    bool dialog)
        : TJEBDevice(name), attributes_(attributes), single_(format), dialog_(dialog) {}
    bool DialogAvailable() override { return dialog_; }
    bool DialogExecute(HWND) override {
        ++dialogRuns;
        return true;
    }
    // The devices are made inside the manager's list, out of the tests' reach, so the count is
    // static. It is not set back between tests: another test that runs the dialog has to compare
    // with the value it found.
    static inline Integer dialogRuns = 0;

protected:
    // With one format on offer, choosing the device settles frequency, bit depth and channels
    // together, so the tests can expect exact texts.
    std::unique_ptr<TJEBDeviceFormatsEnumerator> DoCreateFormatsEnumerator() override {
        return std::make_unique<TJEBDeviceSingleFormatEnumerator>(single_);
    }
    TJEBDeviceAttributes DoGetAttributes() override { return attributes_; }

private:
    TJEBDeviceAttributes attributes_;
    TJEBStreamFormat single_;
    bool dialog_;
};

// The manager outlives the single tests while `SetUp` runs for each one. The static initialiser
// registers the devices on the first call only; a second registration would add a second callback
// with the same three names.
void RegisterTestDevices() {
    static const bool registered = [] {
        // The callback makes new devices whenever the manager fills a list, so a test finds them
        // by name and not by pointer.
        SoundOutDeviceManager()->RegisterMethod([](TJEBDeviceList& list) {
            list.Add(TJEBDevicePtr(new TPageTestDevice(u"Zeta Test: Plain", {},
                                                       TJEBStreamFormat::Create(sf16, 2, 44100), false)));
            list.Add(TJEBDevicePtr(new TPageTestDevice(u"Alpha Test: Exclusive", {sodaExclusive},
                                                       TJEBStreamFormat::Create(sf24, 6, 96000), true)));
            // This one is there for its name: the box shows it as "JACK: Audio Connection Kit",
            // the setting keeps the name given here.
            list.Add(
                TJEBDevicePtr(new TPageTestDevice(u"ASIO: JACK Audio Connection Kit", {},
                                                  TJEBStreamFormat::Create(sf32Float, 2, 48000), false)));
        });
        return true;
    }();
    (void)registered;
}

// Each test gets a fresh player, program folder and options registry; the test devices stay
// registered for the process.
class SoundOutPages : public soundoptionstest::HeadlessWindows {
protected:
    void SetUp() override {
        StartWindows();
        RegisterTestDevices();
        // The recording page expects "WAVE" as its encoder, so the encoder is registered before
        // any page opens.
        WaveEncoderRegister();
        rig_ = std::make_unique<soundoptionstest::PlayerPagesRig>("soundpages");
        player_ = rig_->player.get();
        program_ = rig_->program;
        // Pages read the player when they are first shown, so the stored device is set before a
        // test opens one.
        TJEBDeviceParams params;
        params.DeviceName = u"Zeta Test: Plain";
        params.SampleFormat = sf16;
        params.SampleRate = 44100;
        player_->SetDeviceParams(params);
        // The pages can join only after the rig is built, as its constructor initialises the
        // options dialog's registry.
        ZOLVRegisterOptionsFrameSoundOut(OptionsFrames());
        ZOLVRegisterOptionsFrameRadioCap(OptionsFrames());
    }
    void TearDown() override {
        // The rig closes the dialog and pumps messages while it goes, so the window back end must
        // still be there. `player_` points into the rig and is not to be used after this.
        rig_.reset();
        StopWindows();
    }
    template <class T> T* OpenPage() {
        // A missing page is reported here but does not end the test, so callers still need an
        // ASSERT before they use the pointer.
        T* page = rig_->OpenPage<T>(&Pump);
        EXPECT_NE(page, nullptr);
        return page;
    }
    UnicodeString PlayerSettings() { return rig_->PlayerSettings(); }
    // OK saves (it is enabled only after a change); the dialog stays open.
    void Ok() {
        // An ASSERT in a helper returns from the helper only; the test's own checks after `Ok`
        // still run.
        ASSERT_TRUE(OptionsDialog()->bOk->Enabled()) << "the page told the dialog of its change";
        OptionsDialog()->bOk->Click();
        Pump();
    }
    void Cancel() {
        OptionsDialog()->bCancel->Click();
        Pump();
        // The dialog is gone after Cancel, so a test that goes on has to open its page anew.
        EXPECT_EQ(OptionsDialog(), nullptr);
    }

    // Held by pointer so that it can be built in `SetUp` after the window back end and destroyed
    // in `TearDown` before it.
    std::unique_ptr<soundoptionstest::PlayerPagesRig> rig_;
    TJEBPlayer* player_ = nullptr;
    fs::path program_;
};

TEST_F(SoundOutPages, TheOutputPageShowsTheStoredDeviceUntilItsListIsDroppedDown) {
    // 3 MB is on purpose not a value of the slider, so a page that wrote its display back would be
    // noticed.
    player_->Settings().SetFileCacheSizeInMB(3);
    TZOLVOptionsFrameSoundOut* page = OpenPage<TZOLVOptionsFrameSoundOut>();
    ASSERT_NE(page, nullptr);
    // A cheap display: the stored values alone, nothing asked of the devices yet.
    EXPECT_EQ(page->cbDevice->Count(), 1);
    EXPECT_EQ(page->cbDevice->Text(), u"Zeta Test: Plain");
    EXPECT_EQ(page->cbFreq->Text(), u"44100 Hz");
    EXPECT_EQ(page->cbBitDepths->Text(), u"16 Bit");
    EXPECT_EQ(page->cbChannelMode->Text(), u"Stereo");
    // The device list itself is still empty: the one entry in the box comes from the stored name.
    EXPECT_EQ(page->Devices().Devices().Count(), 0);
    // The stored 3 MB are shown at position 1, labelled 5 MB; the player still holds 3.
    EXPECT_EQ(page->tsCache->Position(), 1);
    EXPECT_EQ(page->lbCacheSize->Caption(), u"5 MB");
    // The name has 16 characters, so the first 17 take in the carriage return and show that the
    // name fills the first line alone.
    EXPECT_EQ(page->lbInfo->Caption().substr(0, 17), u"Zeta Test: Plain\r");
    EXPECT_FALSE(page->B1->Visible()) << "no one answers the effects command";

    // Dropping the list down lists every device, grouped and sorted, and keeps the selection.
    ASSERT_TRUE(page->cbDevice->DropDown());
    Pump();
    // The bound is loose: the three test devices alone meet it, and other registered devices may
    // join them.
    EXPECT_GT(page->cbDevice->Count(), 2);
    EXPECT_EQ(page->cbDevice->Text(), u"Zeta Test: Plain");
    // Zeta is registered before Alpha, so finding Alpha first can only come from sorting.
    const Integer alpha = page->cbDevice->IndexOf(u"Alpha Test: Exclusive");
    const Integer zeta = page->cbDevice->IndexOf(u"Zeta Test: Plain");
    ASSERT_GE(alpha, 0);
    EXPECT_LT(alpha, zeta) << "sorted by group";
    TJEBDeviceComboBoxListView* list = page->cbDevice->PopupListView();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), page->cbDevice->Count());
    ASSERT_NE(list->FocusedItem(), nullptr);
    EXPECT_EQ(list->FocusedItem()->GetString(0), u"Zeta Test: Plain");
    EXPECT_GT(list->GroupList()->Count(), 1);
    EXPECT_FALSE(page->lbWarning->Visible());
    // A row is the whole name: its one cell spans the rows, with no header bar above them.
    const TRect cell = list->ViewInfo()->RectCell(0, 0);
    EXPECT_EQ(cell.Left, list->ViewInfo()->RowsArea.Left);
    EXPECT_EQ(cell.Right, list->ViewInfo()->RowsArea.Right);
    EXPECT_LT(list->ViewInfo()->RowsArea.Top, list->GetOptionsColumns()->Height());

    // The exclusive device chosen in the list: its formats and the warning.
    list->SetFocusedItem(alpha, true);
    // Enter takes the focused row and closes the list. The device's one format then fills the
    // boxes: 96000 Hz, 24 bit and six channels, shown as 5.1.
    Key(VK_RETURN);
    EXPECT_FALSE(page->cbDevice->DroppedDown());
    EXPECT_EQ(page->cbDevice->Text(), u"Alpha Test: Exclusive");
    EXPECT_TRUE(page->lbWarning->Visible());
    EXPECT_EQ(page->cbFreq->Text(), u"96000 Hz");
    EXPECT_EQ(page->cbBitDepths->Text(), u"24 Bit");
    EXPECT_EQ(page->cbChannelMode->Text(), u"5.1 Surround");
    // Its own dialog runs from the edit button and reloads the parameters.
    EXPECT_TRUE(page->cbDevice->Buttons()->GetItem(0)->Enabled());
    page->DeviceSettingsClick();
    // The count starts at 0 for the process, and this is the one place in these tests that runs a
    // device's dialog.
    EXPECT_EQ(TPageTestDevice::dialogRuns, 1);
    // Back to the plain one: no warning, no dialog.
    page->cbDevice->SetItemIndexWithNotify(zeta, false);
    EXPECT_FALSE(page->lbWarning->Visible());
    EXPECT_FALSE(page->cbDevice->Buttons()->GetItem(0)->Enabled());

    // Cancel leaves the player as it was, even the 3 MB cache.
    const UnicodeString before = PlayerSettings();
    Cancel();
    EXPECT_EQ(PlayerSettings(), before);
    // Had closing the page written the slider back, this would be 5.
    EXPECT_EQ(player_->Settings().FileCacheSizeInMB(), 3);
}

// The box shows the devices by the names the user reads; the setting keeps the device's own.
TEST_F(SoundOutPages, DevicesShowTheirDisplayNamesAndSaveTheirOwn) {
    // A copy of the parameters with only the name changed, so format and rate stay as `SetUp`
    // stored them.
    TJEBDeviceParams params = player_->DeviceParams();
    params.DeviceName = u"ASIO: JACK Audio Connection Kit";
    player_->SetDeviceParams(params);
    TZOLVOptionsFrameSoundOut* page = OpenPage<TZOLVOptionsFrameSoundOut>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->cbDevice->Text(), u"JACK: Audio Connection Kit") << "before the list is made";
    EXPECT_EQ(page->Devices().GetValue(), u"ASIO: JACK Audio Connection Kit");
    // Makes the device list without dropping it down. The shown name must survive the step from
    // the single stored entry to the full list.
    page->Devices().Validate();
    EXPECT_EQ(page->cbDevice->Text(), u"JACK: Audio Connection Kit");
    EXPECT_EQ(page->cbDevice->IndexOf(u"ASIO: JACK Audio Connection Kit"), -1);
    // Away and back again: OK is enabled only by a change, and the second choice makes the page
    // turn a shown name back into the device's own.
    page->cbDevice->SetItemIndexWithNotify(page->cbDevice->IndexOf(u"Zeta Test: Plain"), false);
    page->cbDevice->SetItemIndexWithNotify(page->cbDevice->IndexOf(u"JACK: Audio Connection Kit"), false);
    Ok();
    EXPECT_EQ(player_->DeviceParams().DeviceName, u"ASIO: JACK Audio Connection Kit");
}

TEST_F(SoundOutPages, OkHandsTheNewDeviceAndSettingsToThePlayer) {
    player_->Settings().SetFileCacheSizeInMB(3);
    TZOLVOptionsFrameSoundOut* page = OpenPage<TZOLVOptionsFrameSoundOut>();
    ASSERT_NE(page, nullptr);
    // Until the list is made the box holds the stored device alone, and `IndexOf` would not find
    // the other one.
    page->Devices().Validate();
    page->cbDevice->SetItemIndexWithNotify(page->cbDevice->IndexOf(u"Alpha Test: Exclusive"), false);
    ClickMiddle(page->CB2);
    EXPECT_TRUE(page->CB2->GetChecked());
    Ok();
    // Read after OK. The values are those of the chosen device's single format, with its six
    // channels as `docmSurround51`.
    const TJEBDeviceParams& params = player_->DeviceParams();
    EXPECT_EQ(params.DeviceName, u"Alpha Test: Exclusive");
    EXPECT_EQ(params.SampleRate, 96000);
    EXPECT_EQ(params.SampleFormat, sf24);
    EXPECT_EQ(params.Channels, docmSurround51);
    // The 3 MB shown as the slider's first step are saved as that step's 5 MB.
    EXPECT_EQ(player_->Settings().FileCacheSizeInMB(), 5);
    // CB2, ticked above, reaches the player as the logarithmic volume method.
    EXPECT_EQ(player_->VolumeSettings().Method(), ovmLogarithmic);
}

TEST_F(SoundOutPages, TheConversionPageEditsTheStreamAndTrackerSettings) {
    // `ModRamping` and `ModSurround` are globals, not part of the player, so a new rig does not
    // reset them.
    ModRamping = 1;
    player_->Settings().SetResamplingQuality(rqLow);
    player_->Settings().SetDither(false);
    auto* page = OpenPage<TZOLVOptionsFrameSoundOutTransform>();
    ASSERT_NE(page, nullptr);
    // The slider's position is the quality's enum value itself.
    EXPECT_EQ(page->tsResamplerQuality->Position(), rqLow);
    EXPECT_EQ(page->cbRamping->Text(), u"Ramping: Normal");
    EXPECT_TRUE(page->CB1->GetChecked());
    EXPECT_FALSE(page->CB3->GetChecked());
    page->tsResamplerQuality->SetPosition(rqHighest);
    ClickMiddle(page->CB1);
    page->cbSurround->SetItemIndexWithNotify(2, false);
    // Taken after the page was edited and before OK, so the difference found below is the work of
    // OK.
    const UnicodeString before = PlayerSettings();
    Ok();
    EXPECT_NE(PlayerSettings(), before);
    EXPECT_EQ(player_->Settings().ResamplingQuality(), rqHighest);
    EXPECT_FALSE(player_->Settings().AdvancedChannelsMixing());
    // CB3 was not touched, so dither stays off, just as ramping stays at 1: OK must not disturb
    // what the user left alone.
    EXPECT_FALSE(player_->Settings().Dither());
    EXPECT_EQ(ModSurround, 2);
    EXPECT_EQ(ModRamping, 1);
    // The globals outlive this test, so they are cleared for the ones that follow.
    ModRamping = ModSurround = 0;
}

TEST_F(SoundOutPages, TheRecordingPageEditsACopyOfTheSplitAndOkHandsItToTheCapture) {
    // The capture belongs to the player, so this reference stays good while dialogs open and close
    // and shows what really reached the player.
    TJEBRadioCapture& capture = player_->RadioCapture();
    capture.CaptureStreamAsIs = false;
    capture.SplitParams()->Enabled = true;
    capture.SplitParams()->Mode = rsmByTrack;
    capture.SplitParams()->SetTrackDelay(2000);
    // The folder does not exist yet; the page must show its path all the same, with a slash at the
    // end.
    const fs::path folder = program_ / "rips";
    capture.SetDestinationFolder(rtl::Utf8ToUtf16(folder.string()));
    // Taken before the page opens, so the comparison after Cancel covers opening the page as well
    // as editing it.
    const UnicodeString before = PlayerSettings();

    auto* page = OpenPage<TZOLVOptionsFrameRadioCap>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->cbEncoder->Text(), u"WAVE");
    EXPECT_EQ(page->edEncoderFormat->Text(), u"<As Source>");
    EXPECT_FALSE(page->CB65->GetChecked());
    EXPECT_TRUE(page->GB9->GetCheckBoxState());
    EXPECT_EQ(page->beCapturePath->Text(), rtl::Utf8ToUtf16(folder.string()) + u"/");
    EXPECT_EQ(page->edRadioCapTemplate->Text(), u"%time%. %stationname%");
    EXPECT_EQ(page->seBreakType->Value().AsInteger(), 2000);
    EXPECT_EQ(page->seBreakType->OptionsValue()->DisplayFormat(), u"%s msec");

    // By size after by title: unit, range and value follow; the delay stays in the copy.
    page->cbBreakType->SetItemIndexWithNotify(rsmBySize, false);
    EXPECT_EQ(page->seBreakType->OptionsValue()->DisplayFormat(), u"%s MB");
    EXPECT_EQ(page->seBreakType->OptionsValue()->MaxValue().AsInteger(), 4096);
    EXPECT_EQ(page->seBreakType->Value().AsInteger(), 512);
    EXPECT_EQ(page->SplitCopy().GetTrackDelay(), 2000);
    page->seBreakType->SetValue(Variant(Integer(700)));
    // The box writes to the value of the mode now chosen: 700 goes to the size, and the delay of
    // 2000 stays.
    EXPECT_EQ(page->SplitCopy().GetSize(), 700);
    EXPECT_EQ(capture.SplitParams()->GetSize(), 512) << "only a copy until OK";
    page->cbBreakType->SetItemIndexWithNotify(rsmByTrack, false);
    // Each mode keeps its own value, so going back brings up 2000 and not 700.
    EXPECT_EQ(page->seBreakType->Value().AsInteger(), 2000);

    // The macros go in at the cursor; the folder comes from the picker.
    page->edRadioCapTemplate->SetText(u"rec ");
    // Position 4 with length 0 is the end of "rec ", so the macro is inserted there and replaces
    // nothing.
    page->edRadioCapTemplate->SetSelection(WideMakeSelection(4, 0));
    page->InsertMacro(u"%title%");
    EXPECT_EQ(page->edRadioCapTemplate->Text(), u"rec %title%");
    // The page's own picker is the library's folder browser, opened at the page's folder and
    // owned by the options dialog; a cancel keeps the folder.
    const fs::path chosen = program_ / "chosen";
    // The browser is to open at this folder, so it has to exist before the picker runs.
    fs::create_directories(folder);
    fs::create_directories(chosen);
    UnicodeString opened;
    HWND owner = nullptr;
    // The responder holds this by reference, so changing it later turns the same responder's
    // answer into a cancel.
    Integer answer = mrOk;
    // Answers for the folder browser only; other modal windows get no value and run as usual. The
    // selected path is read before it is replaced, as it shows where the browser opened.
    vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
        auto* browser = dynamic_cast<TVUXShellFolderBrowser*>(r.form);
        if (!browser) return std::nullopt;
        opened = browser->Tree()->GetSelectedPath();
        owner = GetWindow(browser->Handle(), GW_OWNER);
        browser->Tree()->SetSelectedPath(rtl::Utf8ToUtf16(chosen.string()));
        return answer;
    });
    // The responder refers to locals declared above. This guard is declared after them and so
    // destroyed first, which removes the responder in time even when an ASSERT leaves the test
    // early.
    struct NoResponder {
        ~NoResponder() { vcl::SetModalResponder(nullptr); }
    } noResponder;
    page->CapturePathClick();
    // The delimiter is added to the browser's path before comparing, so it does not matter whether
    // the tree gives one.
    EXPECT_EQ(WideIncludeTrailingPathDelimiter(opened), rtl::Utf8ToUtf16(folder.string()) + u"/");
    EXPECT_EQ(owner, OptionsDialog()->Handle());
    EXPECT_EQ(page->beCapturePath->Text(), rtl::Utf8ToUtf16(chosen.string()) + u"/");
    answer = mrCancel;
    page->CapturePathClick();
    EXPECT_EQ(page->beCapturePath->Text(), rtl::Utf8ToUtf16(chosen.string()) + u"/");
    vcl::SetModalResponder(nullptr);

    // A function set here takes the place of the browser: it gets the folder shown and returns the
    // new one. "other" is not created on disk, so the page takes the path as given and only adds
    // the slash.
    page->ChooseFolder = [&](const UnicodeString& current) {
        EXPECT_EQ(current, page->beCapturePath->Text());
        return rtl::Utf8ToUtf16((program_ / "other").string());
    };
    page->CapturePathClick();
    EXPECT_EQ(page->beCapturePath->Text(), rtl::Utf8ToUtf16((program_ / "other").string()) + u"/");
    ClickMiddle(page->CB65);

    // Cancel: the capture keeps everything.
    Cancel();
    // Folder, template, split size and CB65 were all changed on the page, and none of it may show
    // in the saved text.
    EXPECT_EQ(PlayerSettings(), before);

    page = OpenPage<TZOLVOptionsFrameRadioCap>();
    ASSERT_NE(page, nullptr);
    // The mode comes first because the number goes to whichever mode is chosen; the other way
    // round, 700 would become the track delay.
    page->cbBreakType->SetItemIndexWithNotify(rsmBySize, false);
    page->seBreakType->SetValue(Variant(Integer(700)));
    page->edRadioCapTemplate->SetText(u"%stationname% - %title%");
    ClickMiddle(page->CB67);
    Ok();
    EXPECT_EQ(capture.SplitParams()->Mode, rsmBySize);
    EXPECT_EQ(capture.SplitParams()->GetSize(), 700);
    // Saving by size must not lose the delay of the mode that is not in use.
    EXPECT_EQ(capture.SplitParams()->GetTrackDelay(), 2000);
    EXPECT_TRUE(capture.CaptureCueLogging);
    EXPECT_EQ(capture.CaptureFileTemplate, u"%stationname% - %title%");
    // The same values once more as they are written to a configuration. The default of 0 differs
    // from both expected numbers, so a missing key fails the test; `rsmBySize` is stored as 1.
    TVUXIniFile ini;
    player_->ConfigSave(ini);
    EXPECT_EQ(ini.ReadInteger(SoundOutSection, u"CaptureBreakSizeInMB", 0), 700);
    EXPECT_EQ(ini.ReadInteger(SoundOutSection, u"CaptureBreakType", 0), 1);
}

// No fixture here, so no rig has registered a player with the core. This also relies on earlier
// rigs having unregistered theirs.
TEST(SoundOutPagesWithoutPlayer, APageNeedsThePlayerOfTheCore) {
    try {
        SoundOutGetCurrentPlayer();
        // Reached only when nothing was thrown; without it a call that returned normally would
        // pass.
        FAIL() << "no player is offered";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"SoundOutGetCurrentPlayer fails");
    }
}

} // namespace soundoutpagestest
