// One real run of the modal windows under Xvfb with openbox: a message box shows centred on its
// owner and is answered by a real key and a real click (xdotool), and a modal form is transient
// for its owner and marked modal (xprop). Each dialog is driven from a helper thread that waits
// for the server's state (the keyboard focus on the dialog, the properties), never for time.

#include "platform/vcl/Forms.h"
#include "platform/vcl/MessageBox.h"

#include "platform/gdi/Gdi.h"

#include "platform/win/WindowBackend.h"
#include "platform/x11/tests/X11TestSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vcl_forms_on_xserver_test {

namespace {

using zolv::testing::RunTool;
using zolv::testing::ToolOutput;
using zolv::testing::XServer;

// The window manager's view of a window: its absolute position and size (xwininfo).
struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
};
Geometry GeometryOf(const std::string& id) {
    Geometry g;
    const std::string info = ToolOutput({"xwininfo", "-id", id});
    auto field = [&](const char* name) {
        const auto at = info.find(name);
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(name));
    };
    g.x = field("Absolute upper-left X:");
    g.y = field("Absolute upper-left Y:");
    g.w = field("Width:");
    g.h = field("Height:");
    return g;
}

bool HasXFocus(const std::string& id) {
    std::string got = ToolOutput({"xdotool", "getwindowfocus"});
    while (!got.empty() && std::isspace(static_cast<unsigned char>(got.back())))
        got.pop_back();
    return got == id;
}

void Pump() {
    Application->ProcessMessages();
}

TEST(FormsOnXServer, MessageBoxSitsOnItsOwnerTakesKeysAndClicksAndModalFormsAreTransient) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    ZOLV_REQUIRE_TOOL("xprop");
    ZOLV_REQUIRE_TOOL("xwininfo");
    ZOLV_REQUIRE_TOOL("openbox");
    zolv::testing::ScopedWindowManager wm(server);
    ASSERT_TRUE(wm.Started()) << wm.Why();
    ASSERT_TRUE(XServer::WaitUntil([] {
        return ToolOutput({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
               std::string::npos;
    }));
    zolv::testing::ScopedX11Backend backend(server->Display(), [] {
        vcl::SetModalResponder(nullptr);
        Pump();
    });
    ASSERT_TRUE(backend.Connected()) << backend.Why();
    auto id = [&](HWND h) { return std::to_string(backend->WindowId(h)); };

    auto owner = std::unique_ptr<TForm>(rtl::New<TForm>(nullptr));
    owner->SetCaption(u"Owner");
    owner->SetBounds(260, 180, 560, 380);
    owner->Show();
    const std::string ownerId = id(owner->Handle());
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            return ToolOutput({"xwininfo", "-id", ownerId}).find("IsViewable") != std::string::npos;
        },
        15000, Pump));

    // The helper answers each dialog once it has the server's focus: Return, then a click on
    // "No". It also measures the box where the server shows it. On a loaded machine the window
    // manager may hand the focus over late or move the box after it maps, so the helper acts
    // again until the box is gone; past its deadline it closes the box, so a lost answer fails
    // the test instead of hanging it.
    std::thread helper;
    Geometry boxGeometry;
    bool focused = false;
    bool answered = false;
    auto answer = [&](HWND box, std::optional<TPoint> clickAt) {
        const std::string boxId = id(box);
        helper = std::thread([&, box, boxId, clickAt] {
            const auto gone = [&] {
                return ToolOutput({"xwininfo", "-id", boxId}).find("IsViewable") == std::string::npos;
            };
            for (int attempt = 0; attempt < 4 && !answered; ++attempt) {
                focused = XServer::WaitUntil([&] { return HasXFocus(boxId); }) || focused;
                boxGeometry = GeometryOf(boxId);
                if (clickAt) {
                    RunTool({"xdotool", "mousemove", std::to_string(boxGeometry.x + clickAt->X),
                             std::to_string(boxGeometry.y + clickAt->Y), "click", "1"});
                } else {
                    RunTool({"xdotool", "key", "--clearmodifiers", "Return"});
                }
                answered = XServer::WaitUntil(gone, 5000);
            }
            if (!answered) PostMessageW(box, WM_CLOSE, 0, 0);
        });
    };
    vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
        if (r.kind != vcl::ModalRequest::Form) return std::nullopt;
        if (TControl* no = r.form->FindChildControl(u"No"); no && r.form->Caption() == u"Click") {
            // Where "No" sits within the box's own window, which the server may still move.
            const TPoint p = no->ClientToScreen({no->Width() / 2, no->Height() / 2});
            RECT frame{};
            GetWindowRect(r.form->Handle(), &frame);
            answer(r.form->Handle(), TPoint{p.X - frame.left, p.Y - frame.top});
        } else {
            answer(r.form->Handle(), std::nullopt);
        }
        return std::nullopt;
    });

    const int keyed = MessageBoxW(owner->Handle(), u"Remove the selected tracks from the playlist?", u"Keys",
                                  MB_YESNO | MB_ICONQUESTION);
    helper.join();
    EXPECT_TRUE(focused);
    EXPECT_TRUE(answered);
    EXPECT_EQ(keyed, IDYES);
    const Geometry ownerGeometry = GeometryOf(ownerId);
    // Centred: the frames differ a little (a dialog frame against a sizing one).
    EXPECT_NEAR(boxGeometry.x + boxGeometry.w / 2, ownerGeometry.x + ownerGeometry.w / 2, 8);
    EXPECT_NEAR(boxGeometry.y + boxGeometry.h / 2, ownerGeometry.y + ownerGeometry.h / 2, 16);

    focused = false;
    answered = false;
    const int clicked =
        MessageBoxW(owner->Handle(), u"Save the playlist before closing?", u"Click", MB_YESNO);
    helper.join();
    EXPECT_TRUE(focused);
    EXPECT_TRUE(answered);
    EXPECT_EQ(clicked, IDNO);
    EXPECT_TRUE(IsWindowEnabled(owner->Handle()));

    // A modal form: transient for its owner and modal while it shows; closed from the helper.
    auto dialog = std::unique_ptr<TForm>(rtl::New<TForm>(nullptr));
    dialog->SetCaption(u"Settings");
    dialog->SetBorderStyle(bsDialog);
    dialog->SetPopupParent(owner.get());
    dialog->SetPosition(poOwnerFormCenter);
    dialog->SetBounds(0, 0, 300, 200);
    std::string props;
    bool transient = false;
    char ownerHex[32];
    std::snprintf(ownerHex, sizeof ownerHex, "0x%x", backend->WindowId(owner->Handle()));
    vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
        const HWND h = r.form->Handle();
        const std::string dialogId = id(h);
        helper = std::thread([&, h, dialogId] {
            transient = XServer::WaitUntil([&] {
                props = ToolOutput({"xprop", "-id", dialogId});
                return props.find(std::string("WM_TRANSIENT_FOR(WINDOW): window id # ") + ownerHex) !=
                           std::string::npos &&
                       props.find("_NET_WM_STATE_MODAL") != std::string::npos;
            });
            PostMessageW(h, WM_CLOSE, 0, 0); // as the frame's close button
        });
        return std::nullopt;
    });
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
    helper.join();
    EXPECT_TRUE(transient) << props;
    EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos) << props;
    dialog.reset();
    owner.reset();
}

} // namespace

} // namespace vcl_forms_on_xserver_test

namespace vcl_forms_on_xserver_test {
namespace {

// A 16 x 16 icon of one opaque colour (0xRRGGBB), made as programs make theirs.
HICON SolidIcon(std::uint32_t rgb) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 16;
    bi.bmiHeader.biHeight = -16;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP color = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* px = static_cast<std::uint32_t*>(bits);
    for (int i = 0; i < 16 * 16; ++i)
        px[i] = 0xFF000000u | rgb;
    HBITMAP mask = CreateBitmap(16, 16, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = 1;
    info.hbmColor = color;
    info.hbmMask = mask;
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(color);
    DeleteObject(mask);
    return icon;
}

} // namespace

// The form's icon, set before and after the window exists, is what the desktop reads.
TEST(FormsOnXServer, FormIconIsTheWindowsDesktopIcon) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xprop");
    zolv::testing::ScopedX11Backend backend(server->Display(), [] { Pump(); });
    ASSERT_TRUE(backend.Connected()) << backend.Why();

    auto form = std::unique_ptr<TForm>(rtl::New<TForm>(nullptr));
    form->Icon()->SetHandle(SolidIcon(0xFF0000));
    form->SetBounds(40, 40, 200, 120);
    form->Show();
    Pump();
    const std::string id = std::to_string(backend->WindowId(form->Handle()));
    auto icon = [&] { return ToolOutput({"xprop", "-id", id, "-notype", "32c", "_NET_WM_ICON"}); };
    auto shows = [&](const std::string& what) {
        return XServer::WaitUntil([&] { return icon().find(what) != std::string::npos; }, 15000, Pump);
    };
    // Width, height, then straight ARGB rows.
    EXPECT_TRUE(shows("= 16, 16, 4294901760, 4294901760")) << icon();
    EXPECT_EQ(HICON(SendMessageW(form->Handle(), WM_GETICON, ICON_BIG, 0)), form->Icon()->Handle());

    form->Icon()->SetHandle(SolidIcon(0x0000FF));
    EXPECT_TRUE(shows("= 16, 16, 4278190335, 4278190335")) << icon();
    form->Icon()->SetHandle(nullptr);
    EXPECT_TRUE(shows("not found")) << icon();
}

} // namespace vcl_forms_on_xserver_test
