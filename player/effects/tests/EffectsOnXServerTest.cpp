// One real run of each effects window on a private Xvfb, with xdotool's clicks: the sound effects
// window draws its balance track in its greens and takes clicks on a switch and a band slider;
// the presets dialog hears three presets clicked and then its Cancel button, and the equalizer
// is as it was, bit for bit.

#include "player/effects/ZOLV.Dialogs.DSP.h"
#include "player/effects/ZOLV.Dialogs.Equalizer.h"

#include "player/app/tests/PlayerXServerSupport.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/controls/VUX.Slider.h"
#include "shared/sound/JEB.Filters.DSP.h"
#include "shared/sound/JEB.Filters.Equalizer.h"
#include "shared/sound/JEB.Utils.h"
#include <cstring>
#include <string>

namespace effectsxtest {

using namespace playertest;
using zolv::testing::RunTool;
using zolv::testing::XServer;

constexpr int kLeft = 100, kTop = 60;

class EffectsOnXServer : public PlayerOnXServerFixture {
protected:
    EffectsOnXServer() : PlayerOnXServerFixture(Loop) {}
    void TearDown() override {
        if (TZOLVDSPDialog* d = DSPDialog()) {
            d->Close();
            XServer::WaitUntil([] { return DSPDialog() == nullptr; }, 15000, Loop);
        }
        SetEqualizerPresetsRunner(nullptr);
        DSPPluginManagerFree();
        PlayerOnXServerFixture::TearDown();
    }
    // The application's loop as a modal run has it, with the paint on screen.
    static void Loop() {
        Application->ProcessMessages();
        gdi::PresentThreadWindows();
    }
    void Click(TControl* control, TPoint at) {
        const TPoint p = control->ClientToScreen(at);
        EXPECT_EQ(RunTool({"xdotool", "mousemove", std::to_string(p.X), std::to_string(p.Y), "click", "1"}),
                  0);
    }
    static bool Near(std::uint32_t a, std::uint32_t b) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 40) return false;
        return true;
    }
};

TEST_F(EffectsOnXServer, TheSoundEffectsWindowDrawsItsBalanceAndTakesClicks) {
    TZOLVDSPDialog* dialog = ShowDSPDialog(0);
    dialog->SetBorderStyle(bsNone); // no window manager here to frame it
    dialog->SetLeft(kLeft);
    dialog->SetTop(kTop);
    dialog->ShowPage(0);
    ASSERT_TRUE(XServer::WaitUntil([&] { return dialog->Showing(); }, 15000, Loop));
    std::string found;
    EXPECT_EQ(RunTool({"xdotool", "search", "--sync", "--onlyvisible", "--name", "DSP Manager"}, &found), 0);

    // The balance track: bright green at its ends, dark green where they meet.
    TVUXSlider* balance = dialog->tsBalance;
    const TRect track = balance->CalculateTrackBarRect();
    const TPoint leftEnd = balance->ClientToScreen(TPoint(track.Left + 3, track.Top + track.Height() / 2));
    const TPoint rightEnd = balance->ClientToScreen(TPoint(track.Right - 4, track.Top + track.Height() / 2));
    const TPoint middle =
        balance->ClientToScreen(TPoint(track.Left + track.Width() / 2 - 12, track.Top + track.Height() / 2));
    EXPECT_TRUE(XServer::WaitUntil(
        [&] {
            return Near(server->Pixel(leftEnd.X, leftEnd.Y), 0x00FF00) &&
                   Near(server->Pixel(rightEnd.X, rightEnd.Y), 0x00FF00);
        },
        15000, Loop))
        << std::hex << server->Pixel(leftEnd.X, leftEnd.Y);
    const std::uint32_t mid = server->Pixel(middle.X, middle.Y);
    EXPECT_TRUE(((mid >> 8) & 0xFF) > 0x70 && ((mid >> 8) & 0xFF) < 0xC0 && (mid >> 16) < 0x40)
        << std::hex << mid;

    // A click on the voice remover's box switches the filter.
    ASSERT_FALSE(Player().DSPManager().VoiceRemover()->Active());
    Click(dialog->CB1, TPoint(8, dialog->CB1->Height() / 2));
    EXPECT_TRUE(
        XServer::WaitUntil([&] { return Player().DSPManager().VoiceRemover()->Active(); }, 15000, Loop));

    // On the equalizer's page a press near the top of the first band slider lifts its band.
    dialog->ShowPage(1);
    TVUXSlider* band = dialog->tsEqBands[0];
    EXPECT_TRUE(XServer::WaitUntil([&] { return band->Showing(); }, 15000, Loop));
    Click(band, TPoint(band->Width() / 2, 4));
    EXPECT_TRUE(
        XServer::WaitUntil([&] { return Player().DSPManager().Equalizer()->GetEqBand(0) > 10; }, 15000, Loop))
        << Player().DSPManager().Equalizer()->GetEqBand(0);
    EXPECT_EQ(band->Position(),
              std::lround(SoundOutEqBandToPercent(Player().DSPManager().Equalizer()->GetEqBand(0))));
}

TEST_F(EffectsOnXServer, ThreePresetsClickedAndCancelLeaveTheEqualizerBitForBit) {
    TZOLVPlaybackControllerEqualizerInfo& record = controller->EqualizerInfo();
    record.Library().LoadDefaults();
    TJEBCustomEqualizer* eq = controller->GetEqualizer();
    TZOLVEqualizerBands odd, before, after;
    for (int i = 0; i < 18; ++i)
        odd[i] = std::nextafter(std::sin(i) * 7, 20.0);
    eq->SetEQBandsArr(odd);
    eq->GetEQBandsArr(before);
    TZOLVEqualizerBands own;
    std::memcpy(own, record.CustomPreset().Bands(), sizeof own);

    int changes = 0;
    SetEqualizerPresetsRunner([&](TZOLVEQSettingsForm* form) {
        form->SetPosition(poDesigned);
        form->SetBorderStyle(bsNone);
        form->SetLeft(kLeft);
        form->SetTop(kTop);
        form->Show();
        EXPECT_TRUE(XServer::WaitUntil([&] { return form->Showing(); }, 15000, Loop));
        TVUXListView* list = form->lvPresets;
        for (Integer row = 0; row < 3; ++row) {
            TVUXListViewItem* item = list->Items()->GetItem(row);
            const TRect r = item->GetBounds();
            TZOLVEqualizerBands heard;
            Click(list, TPoint(r.Left + 20, (r.Top + r.Bottom) / 2));
            const bool selected =
                XServer::WaitUntil([&] { return list->GetSelected() == item; }, 15000, Loop);
            EXPECT_TRUE(selected) << "row " << row;
            eq->GetEQBandsArr(heard);
            TZOLVEqualizerPreset* preset = nullptr;
            if (selected && record.Library().FindByName(item->GetString(0), preset) &&
                std::memcmp(heard, preset->Bands(), sizeof heard) == 0)
                ++changes;
        }
        Click(form->B2, TPoint(form->B2->Width() / 2, form->B2->Height() / 2));
        EXPECT_TRUE(XServer::WaitUntil([&] { return form->ModalResult() == mrCancel; }, 15000, Loop));
        form->Hide();
        return form->ModalResult();
    });
    ShowEqualizerPresets(nullptr);
    EXPECT_EQ(changes, 3) << "each clicked preset was heard";
    eq->GetEQBandsArr(after);
    EXPECT_EQ(std::memcmp(after, before, sizeof after), 0);
    EXPECT_EQ(std::memcmp(record.CustomPreset().Bands(), own, sizeof own), 0);
}

} // namespace effectsxtest
