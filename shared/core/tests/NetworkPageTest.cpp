// The network page headless: it shows the connection settings and the decoder's network settings,
// each control's change reaches the right key once their owners save, a save without a change
// leaves the file's bytes as they were, and the proxy password is never written in the clear.

#include "shared/core/ZOLVOptionFrameNet.h"

#include "runtime/foundation/VUX.StringsUtils.Encoding.h"
#include "runtime/foundation/VUX.WEB.h"
#include "shared/core/tests/OptionsPageFixture.h"
#include "shared/sound/JEB.Decoders.BASS.h"

#include <functional>
#include <string>

namespace netpagetest {
using namespace optionspagetest;

// The connection settings and the decoder's network variables are global and outlive a test, so
// the fixture notes them before a test and puts them back afterwards.
class NetworkPage : public OptionsPageFixture {
protected:
    void SetUp() override {
        OptionsPageFixture::SetUp();
        savedMode_ = WebSettings()->ConnectionMode;
        savedTimeOut_ = WebSettings()->ConnectionTimeOut();
        savedProxy_ = WebSettings()->Proxy;
        savedBuffer_ = BassNetBuffer;
        savedAgent_ = BassNetUserAgent;
        OptionsFrames()->AddFrame(OptionsFrameClass<TZOLVOptionsFrameNet>(), true);
    }
    void TearDown() override {
        OptionsPageFixture::TearDown();
        // The values are restored after the base tear-down, so nothing that step does can
        // overwrite them.
        WebSettings()->ConnectionMode = savedMode_;
        WebSettings()->SetConnectionTimeOut(savedTimeOut_);
        WebSettings()->Proxy = savedProxy_;
        BassNetBuffer = savedBuffer_;
        BassNetUserAgent = savedAgent_;
    }
    // What the owners of the settings do when the configuration is saved.
    void OwnersSave() {
        WebSettings()->ConfigSave(GlobalConfig());
        BassConfigSave(GlobalConfig());
        // UpdateFile brings the changes to disk, where IniBytes can compare them. A failed ASSERT
        // leaves just this helper; the calling test goes on.
        ASSERT_TRUE(GlobalConfig()->UpdateFile());
    }
    // A configuration with an own proxy and a time-out above the limit, loaded by the owners.
    void StoredSettings() {
        // A separate settings object writes the configuration, so the shared one changes only
        // through the loads at the end.
        TVUXWebSettings stored;
        stored.ConnectionMode = ncmUserDefined;
        stored.Proxy = {u"proxy.lan", u"3128", u"anna", u"s3cret pass"};
        stored.ConfigSave(GlobalConfig());
        // Written straight to the key, and after ConfigSave, because that call writes to the same
        // section and could replace the value.
        GlobalConfig()->WriteInteger(u"Connection", u"TimeOut", 60000);
        GlobalConfig()->WriteInteger(u"BASS Decoder", u"NetBuffer", 8000);
        GlobalConfig()->WriteString(u"BASS Decoder", u"UserAgent", u"Mozilla/4.0 (compatible)");
        // Both owners load last, once all the keys are in place; the page shows what they hold.
        WebSettings()->ConfigLoad(GlobalConfig());
        BassConfigLoad(GlobalConfig());
    }
    // The result is null if the page shown is not this one, so tests assert on it before touching
    // a control.
    TZOLVOptionsFrameNet* OpenPage() {
        Open();
        return Page<TZOLVOptionsFrameNet>();
    }
    // Loads the proxy from the configuration into a fresh object, so a check sees what was stored
    // and not what the shared settings still hold in memory. The stored text is encoded and cannot
    // be compared directly.
    TVUXWebProxyInfo Reread() {
        TVUXWebSettings s;
        s.ConfigLoad(GlobalConfig());
        return s.Proxy;
    }

    TVUXWebConnectionMode savedMode_ = ncmSystemDefaults;
    Integer savedTimeOut_ = 0;
    TVUXWebProxyInfo savedProxy_;
    Integer savedBuffer_ = 0;
    UnicodeString savedAgent_;
};

TEST_F(NetworkPage, ThePageShowsTheSettingsAndASaveWithoutAChangeKeepsTheFile) {
    StoredSettings();
    // The owners save once before the bytes are taken, so that their own adjustments, such as the
    // limited time-out, are already in the file. Otherwise the later comparison would report those
    // as changes made by the page.
    OwnersSave();
    const std::string before = IniBytes();
    TZOLVOptionsFrameNet* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // The stored 60000 was cut to the limit of 30000 on its way to the page.
    EXPECT_EQ(page->seTimeOut->Value().AsInteger(), 30000);
    EXPECT_EQ(page->seNetBufferSize->Value().AsInteger(), 8000);
    EXPECT_EQ(page->edUserAgent->Text(), u"Mozilla/4.0 (compatible)");
    EXPECT_TRUE(page->CB3->GetChecked());
    EXPECT_FALSE(page->CB1->GetChecked() || page->CB2->GetChecked());
    EXPECT_TRUE(page->eProxyServer->Enabled() && page->L98->Enabled());
    EXPECT_EQ(page->eProxyServer->Text(), u"proxy.lan");
    EXPECT_EQ(page->eProxyPort->Text(), u"3128");
    EXPECT_TRUE(page->eProxyPass->PasswordChar()) << "the password shows as placeholders only";
    EXPECT_FALSE(OptionsDialog()->bOk->Enabled()) << "loading is no change";

    // Saving is called directly because the OK button is disabled while nothing has changed.
    OptionsDialog()->SaveChanges();
    OwnersSave();
    EXPECT_EQ(IniBytes(), before);
}

TEST_F(NetworkPage, EachControlChangesItsKey) {
    StoredSettings();
    TZOLVOptionsFrameNet* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // The change and its check are kept apart because the click on OK and the owners' save have to
    // happen between them.
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<void()> check;
    };
    // The cases share one page and one configuration, so their order matters. The direct
    // connection case expects the server typed earlier, and the three modes are chosen so that
    // each one differs from the mode before it; starting with the own proxy, already selected by
    // the stored settings, would change nothing.
    const Case cases[] = {
        {"time-out", [&] { page->seTimeOut->SetValue(Variant(Integer(12000))); },
         [&] { EXPECT_EQ(GlobalConfig()->ReadInteger(u"Connection", u"TimeOut", 0), 12000); }},
        {"buffer typed below its minimum", [&] { page->seNetBufferSize->InplaceSetValue(u"500"); },
         [&] { EXPECT_EQ(GlobalConfig()->ReadInteger(u"BASS Decoder", u"NetBuffer", 0), 1000); }},
        {"buffer typed above its maximum", [&] { page->seNetBufferSize->InplaceSetValue(u"70000"); },
         [&] { EXPECT_EQ(GlobalConfig()->ReadInteger(u"BASS Decoder", u"NetBuffer", 0), 60000); }},
        {"user agent typed freely", [&] { page->edUserAgent->SetText(u"MyPlayer/1.0"); },
         [&] { EXPECT_EQ(GlobalConfig()->ReadString(u"BASS Decoder", u"UserAgent", u""), u"MyPlayer/1.0"); }},
        {"proxy server", [&] { page->eProxyServer->SetText(u"other.lan"); },
         [&] { EXPECT_EQ(Reread().Server, u"other.lan"); }},
        {"proxy port", [&] { page->eProxyPort->SetText(u"8080x"); },
         [&] { EXPECT_EQ(Reread().ServerPort, u"8080x") << "kept as typed"; }},
        {"proxy user", [&] { page->eProxyUser->SetText(u"bob"); },
         [&] { EXPECT_EQ(Reread().UserName, u"bob"); }},
        {"proxy password", [&] { page->eProxyPass->SetText(u"n3w pass"); },
         [&] {
             // The password has to survive the round trip, so it is stored in a form that can be
             // decoded. The checks below rule out that this form is plain hexadecimal or plain
             // text.
             EXPECT_EQ(Reread().UserPass, u"n3w pass");
             const std::string bytes = IniBytes();
             const std::u16string clear = u"n3w pass";
             // Encode takes a length in bytes, and a char16_t has two: the 8 characters make 16
             // bytes.
             const UnicodeString hex = TVUXHexcode::Encode(clear.data(), NativeInt(clear.size() * 2));
             EXPECT_EQ(GlobalConfig()->ReadString(u"Connection", u"Proxy", u"").find(hex),
                       UnicodeString::npos);
             // Looks for "n3w" as UTF-16 with the low byte first. The explicit length of 6 is
             // needed because the pattern contains zero bytes, and the literal is split because
             // "\0" directly followed by "3" would be read as a single octal escape.
             EXPECT_EQ(bytes.find("n\0"
                                  "3\0"
                                  "w\0",
                                  0, 6),
                       std::string::npos)
                 << "never in the clear";
         }},
        {"direct connection", [&] { page->CB1->SetStateWithNotify(true); },
         [&] {
             // A direct connection is stored as mode 0 and the own proxy as 2, while the system's
             // settings, being the default, leave no key at all.
             EXPECT_EQ(GlobalConfig()->ReadInteger(u"Connection", u"Mode", -1), 0);
             EXPECT_FALSE(page->eProxyServer->Enabled() || page->L106->Enabled());
             EXPECT_EQ(Reread().Server, u"other.lan") << "the texts stay and are saved";
         }},
        {"the system's settings", [&] { page->CB2->SetStateWithNotify(true); },
         [&] { EXPECT_FALSE(GlobalConfig()->ExistsKey(u"Connection", u"Mode")) << "the default"; }},
        {"own proxy", [&] { page->CB3->SetStateWithNotify(true); },
         [&] {
             EXPECT_EQ(GlobalConfig()->ReadInteger(u"Connection", u"Mode", -1), 2);
             EXPECT_TRUE(page->eProxyPass->Enabled());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        // A case that sets the value already in effect would fail here, because OK is enabled by a
        // real change.
        EXPECT_TRUE(OptionsDialog()->bOk->Enabled());
        // The click hands the controls' values to the settings, and OwnersSave then writes them to
        // their keys. The dialog has to stay open, as later cases use the same page pointer.
        OptionsDialog()->bOk->Click();
        OwnersSave();
        c.check();
    }
}

// The options dialog's Tab order on this page: the page list, the page's fields, its proxy
// choice once (the radio group is one stop, the arrows move inside it), then the buttons.
TEST_F(NetworkPage, TheDialogsTabOrderPassesTheRadioGroupOnce) {
    StoredSettings();
    TZOLVOptionsFrameNet* page = OpenPage();
    ASSERT_NE(page, nullptr);
    auto pump = [] {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            // Keys that move the focus, such as Tab, are handled here. A message taken this way
            // must not be dispatched as well, or it would be handled twice.
            if (vcl::PreTranslateKeyMessage(m)) continue;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    };
    // Sends a full key press and empties the queue, so that the focus has settled before it is
    // read.
    auto key = [&](UINT vk) {
        backend_->InjectKey(vk, true);
        backend_->InjectKey(vk, false);
        pump();
    };
    auto focused = [] {
        // Climbs from the focused window to the nearest control with a name. The result is "?" if
        // nothing has the focus or no control on the way up has a name.
        TWinControl* c = FindControl(GetFocus());
        // A field's inner edit stands for the field.
        while (c && c->Name().empty())
            c = c->Parent();
        return c ? rtl::Utf16ToUtf8(c->Name()) : std::string("?");
    };
    OptionsDialog()->Menu->SetFocus();
    pump();
    std::vector<std::string> order{focused()};
    // The expected round takes 11 presses. The limit of 20 ends the loop if the focus never comes
    // back to the page list.
    for (int i = 0; i < 20; ++i) {
        key(VK_TAB);
        order.push_back(focused());
        if (order.back() == "Menu") break;
    }
    // The OK button is missing because nothing has changed and it is disabled. CB3 stands for the
    // whole radio group, being the choice in effect.
    const std::vector<std::string> expected{"Menu",       "seTimeOut",    "seNetBufferSize", "edUserAgent",
                                            "CB3",        "eProxyServer", "eProxyPort",      "eProxyUser",
                                            "eProxyPass", "bLang",        "bCancel",         "Menu"};
    EXPECT_EQ(order, expected);

    // Inside the group the arrows choose, and the group's stop follows the choice.
    page->CB3->SetFocus();
    pump();
    key(VK_UP);
    EXPECT_EQ(focused(), "CB2");
    EXPECT_TRUE(page->CB2->GetChecked());
    EXPECT_FALSE(page->eProxyServer->Enabled()) << "the choice took effect";
    page->edUserAgent->SetFocus();
    pump();
    key(VK_TAB);
    // Tabbing into the group lands on the button that is checked now, no longer on CB3.
    EXPECT_EQ(focused(), "CB2");
    key(VK_TAB);
    EXPECT_EQ(focused(), "bLang") << "the disabled proxy fields are no stops";
}

// At 192 pixels per inch the options dialog, its page list and this page are twice their 96-dpi
// size, with twice the font, and the page's controls keep their places relative to each other.
TEST_F(NetworkPage, TheDialogAndItsPageScaleWithTheScreensPixelsPerInch) {
    // Holds plain copies of the measurements, because the page and its controls cannot be relied
    // on once the dialog has been closed for the next run.
    struct TLayout {
        TSize client;
        Integer itemHeight, fontHeight;
        TRect proxy, server;
    };
    auto layoutAt = [&](UINT dpi) {
        win::DesktopSettings settings;
        settings.dpi = dpi;
        // The resolution is set and its messages are processed before the dialog opens, so the
        // dialog is built for the new value.
        backend_->SetSettings(settings);
        PumpMessages();
        TZOLVOptionsFrameNet* page = OpenPage();
        TLayout l{};
        // Without a page the layout stays all zero, and the fixed client sizes expected below then
        // fail.
        if (!page) return l;
        TZOLVOptionsForm* d = OptionsDialog();
        l.client = TSize(d->ClientWidth(), d->ClientHeight());
        l.itemHeight = d->Menu->ItemHeight();
        // Windows gives a font height as negative when it means the character height, so the sizes
        // are compared without their sign.
        l.fontHeight = std::abs(page->eProxyServer->Font()->Height());
        l.proxy = page->CB3->BoundsRect();
        l.server = page->eProxyServer->BoundsRect();
        EXPECT_LE(page->GB1->BoundsRect().Right, page->ClientWidth()) << dpi;
        // The dialog is closed and the queue emptied, so that the next call opens it afresh at its
        // own resolution.
        d->Close();
        PumpMessages();
        return l;
    };
    // A screen that holds the grown dialog (3840 x 2160, as 192 pixels per inch has it).
    backend_->SetMonitors({TestMonitor({0, 0, 3840, 2160}, {0, 0, 3840, 2120}, true)});
    // The declarators are initialised from left to right, so the 96 dpi run is finished before the
    // 192 dpi run begins.
    const TLayout one = layoutAt(96), two = layoutAt(192);
    backend_->SetSettings(win::DesktopSettings());
    EXPECT_EQ(one.client, TSize(730, 542));
    EXPECT_EQ(two.client, TSize(1460, 1084));
    EXPECT_EQ(two.itemHeight, 2 * one.itemHeight);
    EXPECT_EQ(two.fontHeight, 2 * one.fontHeight);
    EXPECT_EQ(two.proxy.TopLeft(), TPoint(2 * one.proxy.Left, 2 * one.proxy.Top));
    // The width may fall up to 2 pixels short of double, whereas the positions have to double
    // exactly.
    EXPECT_GE(two.proxy.Width(), 2 * one.proxy.Width() - 2);
    EXPECT_EQ(two.server.Left, 2 * one.server.Left);
    EXPECT_EQ(two.server.Top, 2 * one.server.Top);
}

} // namespace netpagetest
