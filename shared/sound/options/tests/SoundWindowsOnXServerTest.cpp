// One real run of each family of the sound engine's windows on a private Xvfb, with real clicks
// and keys (xdotool) and screen regions read back: an encoder's settings dialog, the ASIO channel
// dialog on a private JACK server, the sound output page in the options dialog and the SoundFont
// window.

#include "shared/sound/options/JEB.Devices.ASIO.SettingsDialog.h"
#include "shared/sound/options/JEB.Encoders.FLAC.SettingsDialog.h"
#include "shared/sound/options/ZOLV.Plugins.Input.BASS.SettingsDialog.h"
#include "shared/sound/options/ZOLVOptionFrameSoundOut.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLVOptionsDialog.h"
#include "shared/core/tests/PluginFixture.h"
#include "shared/sound/JEB.Player.Accessibility.h"
#include "shared/sound/JEB.Player.h"
#include "shared/sound/options/tests/OptionsTestSupport.h"
#include "testing/SoundServers.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace soundwindowsxtest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

// The screen point of a control's client point.
TPoint At(TControl* control, Integer x, Integer y) {
    return control->ClientToScreen(TPoint{x, y});
}

// The result tells only that xdotool ran and exited with 0, not that a control took the click.
// Callers therefore wait for a state or a picture to change afterwards.
bool Click(TPoint p) {
    return RunTool({"xdotool", "mousemove", std::to_string(p.X), std::to_string(p.Y), "click", "1"}) == 0;
}

// Runs `prepare` on the main thread once the modal window of class T is up; the user's part it
// returns runs on a thread of its own while the window's modal loop turns, and is waited for
// when the window has closed.
template <class T> class ModalOnX {
public:
    explicit ModalOnX(std::function<std::function<void()>(T*)> prepare) {
        vcl::SetModalResponder([this, prepare](const vcl::ModalRequest& r) -> std::optional<Integer> {
            // The responder is asked about modal windows of other classes too; those are left
            // alone and start no user thread. One object serves one window of class T: assigning
            // over a thread that is still joinable would end the process.
            auto* form = dynamic_cast<T*>(r.form);
            if (!form) return std::nullopt;
            // Handles the pending messages and paints first, so that prepare measures controls
            // that are already laid out.
            PumpAndPresent();
            // Only the callable that prepare returns goes to the new thread; prepare itself runs
            // here, where reading the controls is allowed. The empty result after it leaves the
            // window to its own modal loop.
            user_ = std::thread(prepare(form));
            return std::nullopt;
        });
    }
    ~ModalOnX() {
        // Covers a test that leaves early, since destroying a joinable thread ends the process.
        // Whatever the user's part refers to must be declared before this object, so that it is
        // destroyed later.
        if (user_.joinable()) user_.join();
        vcl::SetModalResponder(nullptr);
    }
    // Call it after the modal call has returned and before reading what the user's part recorded.
    // The destructor then finds nothing left to join.
    void Join() {
        if (user_.joinable()) user_.join();
    }

private:
    std::thread user_;
};

// The user waits until the window shows its background at the point, clicks the control's point,
// waits until the region around it changes, then presses the key.
struct ClickAndKey {
    XServer* server;
    // The colour expected at blank. It is filled in on the main thread before the user's thread
    // starts, as are the points and the region.
    std::uint32_t background{};
    TPoint blank{}, click{};
    TRect region{}; // screen
    std::string key{};
    // Written on the user's thread and read by the test after Join. Both stay false when a wait
    // runs out, so the test can tell a window that never painted from a click without effect.
    std::atomic<bool> shown{false}, changed{false};

    void operator()() {
        shown = XServer::WaitUntil([&] { return server->Pixel(blank.X, blank.Y) == background; });
        // Taken after the window shows and before the click. Taken any later, it could already
        // hold the changed picture, and the comparison below would never see a difference.
        const auto before = server->Pixels(region.Left, region.Top, region.Width(), region.Height());
        if (shown && Click(click))
            changed = XServer::WaitUntil([&] {
                return server->Pixels(region.Left, region.Top, region.Width(), region.Height()) != before;
            });
        // Sent even when the window never showed or nothing changed: the key is what closes the
        // window, and without it the modal call on the main thread would not return.
        RunTool({"xdotool", "key", key});
    }
};

TEST(SoundWindowsOnXServer, AnEncoderDialogTakesARealClickAndReturn) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    zolv::testing::ScopedX11Backend x11(server->Display(), PumpAndPresent);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    auto encoder = rtl::Create<TJEBFLACEncoder>();
    // Declared before modal, so it outlives the thread that runs it.
    ClickAndKey user{server};
    user.key = "Return";
    ModalOnX<TJEBFLACEncoderSettingsDialog> modal(
        [&](TJEBFLACEncoderSettingsDialog* d) -> std::function<void()> {
            TVUXCheckBox* box = d->Group().lbChannels;
            EXPECT_FALSE(box->GetChecked());
            user.background = ScreenRgb(d->Color());
            // Three pixels in from the top right corner of the client area, a spot where the
            // form's own colour is expected rather than a control.
            user.blank = At(d, d->ClientWidth() - 3, 3);
            // Eight pixels from the left edge at half height falls inside the 18 pixel wide strip
            // that is watched for the tick.
            user.click = At(box, 8, box->Height() / 2);
            const TPoint corner = At(box, 0, 0);
            user.region = TRect(corner.X, corner.Y, corner.X + 18, corner.Y + box->Height());
            // A reference, because the atomics make ClickAndKey impossible to copy and because the
            // test reads the results from this very object.
            return std::ref(user);
        });
    EXPECT_TRUE(encoder->ExecuteOptionsDialog(nullptr));
    modal.Join();
    EXPECT_TRUE(user.shown) << "the dialog's background shows";
    EXPECT_TRUE(user.changed) << "the ticked box is drawn ticked";
    const auto* settings = static_cast<const TJEBFLACEncoderSettings*>(encoder->GetSettings());
    // The click has to reach the stored settings, not just the picture. Compression, which the
    // user never touched, must still read 5.
    EXPECT_TRUE(settings->ChannelsSet);
    EXPECT_EQ(settings->Compression, 5);
}

TEST(SoundWindowsOnXServer, TheASIOChannelDialogUnticksAChannelOnAClick) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    zolv::testing::JackServer jack(48000, 256, 2);
    ZOLV_REQUIRE_SERVER(jack, "jackd");
    zolv::testing::ScopedX11Backend x11(server->Display(), PumpAndPresent);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    TJEBDeviceList list;
    SoundOutASIOPopulate(list);
    auto* device = static_cast<TJEBASIODevice*>(list.Find(u"ASIO: JACK Audio Connection Kit"));
    ASSERT_NE(device, nullptr);
    // Clears the stored selection, so that the dialog opens with the first channel ticked whatever
    // an earlier run stored.
    SoundOutDeviceManager()->SetSetting(device->Clsid(), UnicodeString());
    ClickAndKey user{server};
    user.key = "Return";
    ModalOnX<TASIODeviceSettingsDialog> modal([&](TASIODeviceSettingsDialog* d) -> std::function<void()> {
        TVUXListViewItem* first = d->lvChannels->Items()->GetItem(0);
        EXPECT_TRUE(first->Checked());
        // The rectangle is in the list view's client coordinates, so the points below are
        // converted through the list view and not through the form.
        const TRect box = first->GetCheckBoxRect();
        user.background = ScreenRgb(d->Color());
        user.blank = At(d, d->ClientWidth() - 3, 3);
        user.click = At(d->lvChannels, box.Left + box.Width() / 2, box.Top + box.Height() / 2);
        const TPoint corner = At(d->lvChannels, box.Left, box.Top);
        user.region = TRect(corner.X, corner.Y, corner.X + box.Width(), corner.Y + box.Height());
        return std::ref(user);
    });
    EXPECT_TRUE(device->DialogExecute(nullptr));
    modal.Join();
    EXPECT_TRUE(user.shown);
    EXPECT_TRUE(user.changed) << "the box is drawn unticked";
    // Of channels 0 and 1 only 1 is left. The setting stores the selection as a bit mask in
    // decimal: 1 << 1 gives "2".
    EXPECT_EQ(device->ChannelIndexes().Items, std::vector<Integer>{1});
    EXPECT_EQ(SoundOutDeviceManager()->GetSetting(device->Clsid()), u"2");
    // Leaves no selection behind for later users of the same device manager.
    SoundOutDeviceManager()->SetSetting(device->Clsid(), UnicodeString());
}

TEST(SoundWindowsOnXServer, TheSoundOutputPageTakesClicksAndOkHandsThemToThePlayer) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    zolv::testing::ScopedX11Backend x11(server->Display(), PumpAndPresent);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    soundoptionstest::PlayerPagesRig rig("soundpagex");
    TJEBPlayer& player = *rig.player;
    {
        // The frame has to be registered before the page of that class can be opened.
        ZOLVRegisterOptionsFrameSoundOut(OptionsFrames());
        TZOLVOptionsFrameSoundOut* page = rig.OpenPage<TZOLVOptionsFrameSoundOut>(PumpAndPresent);
        ASSERT_NE(page, nullptr);
        TZOLVOptionsForm* form = OptionsDialog();
        ASSERT_NE(form, nullptr);
        // No modal loop runs here, so the test's own thread must handle the messages: each wait is
        // given PumpAndPresent, without which the clicks would neither be processed nor painted.
        ASSERT_TRUE(XServer::WaitUntil([&] { return page->Showing(); }, 15000, PumpAndPresent));

        // A click on the logarithmic volume box ticks it on screen.
        TVUXCheckBox* box = page->CB2;
        const TPoint corner = At(box, 0, 0);
        auto region = [&] { return server->Pixels(corner.X, corner.Y, 18, box->Height()); };
        // The condition never holds, so this pumps for the whole time instead of ending early.
        XServer::WaitUntil([] { return false; }, 300, PumpAndPresent); // let the first paint land
        const auto before = region();
        ASSERT_TRUE(Click(At(box, 8, box->Height() / 2)));
        // The state is awaited first and the picture after it, as the repaint may come later than
        // the change of state.
        ASSERT_TRUE(XServer::WaitUntil([&] { return box->GetChecked(); }, 15000, PumpAndPresent));
        EXPECT_TRUE(XServer::WaitUntil([&] { return region() != before; }, 15000, PumpAndPresent))
            << "the box is drawn ticked";
        // A click far right on the cache slider moves it near its end.
        TVUXSlider* slider = page->tsCache;
        ASSERT_TRUE(Click(At(slider, slider->Width() - 4, slider->Height() / 2)));
        // Only a lower bound, because the exact position depends on how the slider's width maps to
        // its range. The real position is used again for the cache size below.
        ASSERT_TRUE(XServer::WaitUntil([&] { return slider->Position() > 40; }, 15000, PumpAndPresent));
        // A click on a disabled button would be lost, so wait until the changes have enabled OK.
        ASSERT_TRUE(XServer::WaitUntil([&] { return form->bOk->Enabled(); }, 15000, PumpAndPresent));
        ASSERT_TRUE(Click(At(form->bOk, form->bOk->Width() / 2, form->bOk->Height() / 2)));
        ASSERT_TRUE(XServer::WaitUntil([&] { return player.VolumeSettings().Method() == ovmLogarithmic; },
                                       15000, PumpAndPresent));
        // One slider step is 5 MB: position 41, the lowest that passes the wait above, would give
        // 205 MB.
        EXPECT_EQ(player.Settings().FileCacheSizeInMB(), slider->Position() * 5);
    }
}

struct SoundFontWindowOnXServer : plugintest::FileManagerPluginFixture {};

TEST_F(SoundFontWindowOnXServer, TheOkButtonClosesItAndKeepsTheFont) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    const std::filesystem::path font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    ZOLV_REQUIRE(std::filesystem::exists(font), "timgm6mb-soundfont");
    zolv::testing::ScopedX11Backend x11(server->Display(), PumpAndPresent);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    // Device 0 is BASS's "no sound" device, so no sound card is needed. BASS may already be
    // initialised in this process, which is just as good.
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr) || BASS_ErrorGetCode() == BASS_ERROR_ALREADY);
    const auto dir = program / "Plugins" / "bass_midi";
    std::filesystem::create_directories(dir);
    std::filesystem::create_symlink(std::filesystem::path(ZOLV_DIST_DIR) / "Plugins" / "bass_midi" /
                                        "bass_midi.so",
                                    dir / "bass_midi.so");
    // The font goes into the Plugins folder itself, one level above the plugin's own folder.
    std::filesystem::create_symlink(font, program / "Plugins" / "TimGM6mb.sf2");
    ASSERT_TRUE(manager->Load(plugintest::U(dir / "bass_midi.so")));
    auto* plugin = static_cast<TZOLVBASSMIDIPlugin*>(manager->Find(plugintest::U(dir / "bass_midi.so")));
    ASSERT_NE(plugin, nullptr);

    // The user clicks OK once the band beside it shows one even colour left and right of it.
    struct User {
        XServer* server;
        TRect left{}, right{}; // screen
        TPoint ok{};
        std::atomic<bool> shown{false};
        // Compares the two strips with each other instead of with a known colour: each pixel of
        // both must equal the first one of the left strip.
        bool Even() {
            const auto a = server->Pixels(left.Left, left.Top, left.Width(), left.Height());
            const auto b = server->Pixels(right.Left, right.Top, right.Width(), right.Height());
            // Guards a[0] and the shared index: an empty read, or strips of different size, count
            // as not yet painted.
            if (a.empty() || a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (a[i] != a[0] || b[i] != a[0]) return false;
            return true;
        }
        void operator()() {
            shown = XServer::WaitUntil([&] { return Even(); });
            // Clicked even if the wait ran out, since this click is what closes the window.
            Click(ok);
        }
    } user{server};
    ModalOnX<TZOLVBASSMIDIPluginSettingsForm> modal(
        [&](TZOLVBASSMIDIPluginSettingsForm* f) -> std::function<void()> {
            EXPECT_FALSE(f->State().FontNameGrey);
            // The strips are 6 pixels high and start 4 below the button's top edge, so they lie
            // level with OK, one near the form's left edge and one 10 pixels past the button.
            const Integer y = f->btnOk->Top() + 4;
            const TPoint l = At(f, 10, y), r = At(f, f->btnOk->Left() + f->btnOk->Width() + 10, y);
            user.left = TRect(l.X, l.Y, l.X + 20, l.Y + 6);
            user.right = TRect(r.X, r.Y, r.X + 20, r.Y + 6);
            user.ok = At(f->btnOk, f->btnOk->Width() / 2, f->btnOk->Height() / 2);
            return std::ref(user);
        });
    EXPECT_EQ(plugin->ShowDialog(0), S_OK);
    modal.Join();
    EXPECT_TRUE(user.shown) << "the window's background shows beside OK";
    EXPECT_EQ(plugin->SoundFontName(), u"*.sf2");
    // The name stays a pattern and says nothing about a loaded font; the handle does.
    EXPECT_NE(plugin->FontHandle(), 0u);
}

} // namespace soundwindowsxtest
