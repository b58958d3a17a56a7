// The texture and string editor dialogs, headless, on 32-bit BMP files made by ffmpeg: loading
// fills the controls without writing back, the frame spins limit each other, the grip stretches
// the preview, saving always writes ".bmp"; the string editor's layout and its OK.

#include "runtime/controls/VUX.StringEditor.h"
#include "runtime/controls/VUX.TextureEditor.h"

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Screen.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Clock.h"
#include "platform/win/WindowBackend.h"
#include "testing/TestSupport.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace editordialogstest {

namespace fs = std::filesystem;

UnicodeString W(const fs::path& p) {
    // The path's bytes are read as UTF-8, so names outside ASCII survive the conversion.
    return rtl::Utf8ToUtf16(p.string());
}

// A screen colour (0x00BBGGRR) that is blue, give or take the blending's rounding.
bool IsBlue(std::uint32_t c) {
    // Blue must be nearly full and the other two nearly zero: 0xF80503 passes, and 0xF81003 fails
    // because its green has reached 0x10.
    return (c >> 16 & 0xFF) >= 0xF0 && (c >> 8 & 0xFF) < 0x10 && (c & 0xFF) < 0x10;
}

class EditorDialogsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Clock and backend are replaced before any window or timer of the test exists. Both
        // previous ones are kept, because the replacements belong to this fixture and must not
        // stay installed after it.
        previousClock_ = win::SetClock(&clock_);
        previous_ = win::SetWindowBackend(backend_);
        backend_->SetMonitors({TestMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true)});
        Pump();
        ScreenHelper()->EnumerateMonitors();
        dir_ = zolv::testing::MakeTempDir("editors");
    }
    void TearDown() override {
        // The runner and the responder are global and may hold references into a finished test, so
        // they are removed before anything is pumped.
        TVUXFileDialog::SetRunner(nullptr);
        vcl::SetModalResponder(nullptr);
        Pump();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
        Pump();
        // Enumerated again under the restored backend, so the screen helper doesn't keep the
        // test's monitor.
        ScreenHelper()->EnumerateMonitors();
        fs::remove_all(dir_);
    }
    void Pump() { Application->ProcessMessages(); }
    // A w x h BMP of one opaque colour with alpha, as ffmpeg writes it.
    fs::path MakeBmp(const std::string& name, const std::string& color, int w, int h) {
        const fs::path file = dir_ / name;
        EXPECT_EQ(
            zolv::testing::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "color=" + color + ":s=" + std::to_string(w) + "x" + std::to_string(h),
                                    "-frames:v", "1", "-pix_fmt", "bgra", file.string()}),
            0);
        return file;
    }
    // The file dialog answers with this name.
    void Answer(const fs::path& file) {
        // The name is captured by value, because the runner is called long after this function has
        // returned. It answers load and save dialogs alike until the next Answer or TearDown
        // replaces it.
        TVUXFileDialog::SetRunner([file](const shell::FileDialogRequest&, shell::FileDialogResult& result) {
            result.files = {W(file)};
            return shell::FileDialogOutcome::Chosen;
        });
    }

    win::FakeClock clock_{10000};
    std::shared_ptr<win::HeadlessBackend> backend_ = std::make_shared<win::HeadlessBackend>();
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::WindowBackend> previous_;
    fs::path dir_;
};

TEST_F(EditorDialogsFixture, LoadingFillsTheControlsWithoutWritingBack) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    const fs::path bmp = MakeBmp("strip.bmp", "red", 40, 10);
    TVUXSkinImage source(icmDrawAndEdit);
    source.LoadFromBitmapFile(W(bmp));
    // The 40 x 10 strip holds four frames side by side, each 10 x 10.
    source.SetFrameCount(4);
    source.SetLayout(mbslHorizontal);
    source.SetStretchMode(mbsTile);
    // A margin beyond the spins' 0..100: written back it would become 100.
    source.SetMargins(TRect(150, 2, 3, 4));
    source.SetContentOffsets(TRect(1, 1, 2, 2));
    std::unique_ptr<TVUXTextureEditorDialog> d(
        rtl::New<TVUXTextureEditorDialog>(static_cast<TComponent*>(nullptr)));
    EXPECT_EQ(d->ClientWidth(), 509);
    EXPECT_EQ(d->ClientHeight(), 516);
    EXPECT_TRUE(d->cbOverride->GetChecked());
    d->Load(&source);
    EXPECT_FALSE(d->Updating());
    EXPECT_EQ(d->Texture()->Margins(), TRect(150, 2, 3, 4)) << "opening a texture changes nothing in it";
    EXPECT_EQ(d->Texture()->ContentOffsets(), TRect(1, 1, 2, 2));
    EXPECT_EQ(d->seMax->Value(), 4);
    EXPECT_EQ(d->seFrame->Value(), 1);
    // The spin can show no more than 100 while the texture keeps its 150. This difference is what
    // reveals a write-back during loading.
    EXPECT_EQ(d->seMarginLeft->Value(), 100);
    EXPECT_EQ(d->seMarginBottom->Value(), 4);
    EXPECT_EQ(d->cbStretchMode->Caption(), u"StretchMode: Tile");
    EXPECT_EQ(d->cbLayout->Caption(), u"Horizontal");

    // The user's edits do reach the texture.
    d->seMarginLeft->SetValue(5);
    // Only the left margin changes, from 150 to 5; the other three keep what was loaded.
    EXPECT_EQ(d->Texture()->Margins(), TRect(5, 2, 3, 4));
    d->seContentOffsetBottom->SetValue(7);
    EXPECT_EQ(d->Texture()->ContentOffsets(), TRect(1, 1, 2, 7));
    d->cbLayout->Select(1);
    EXPECT_EQ(d->Texture()->Layout(), mbslVertical);
    d->cbStretchMode->Select(2);
    EXPECT_EQ(d->Texture()->StretchMode(), mbsCenter);
    EXPECT_EQ(source.Margins(), TRect(150, 2, 3, 4)) << "the dialog edits its own copy";

    // Four frames limit the frame spin to four.
    d->seMax->SetValue(4);
    d->seFrame->SetValue(9);
    EXPECT_EQ(d->seFrame->MaxValue(), 4);
    // 9 is above the limit, so the spin settles on 4.
    EXPECT_EQ(d->seFrame->Value(), 4);
    d->seMax->SetValue(2);
    // Lowering the limit also pulls the current frame along, from 4 to 2.
    EXPECT_EQ(d->seFrame->Value(), 2);
    EXPECT_EQ(d->Texture()->FrameCount(), 2);

    d->btnClearClick(nullptr);
    EXPECT_TRUE(d->Texture()->GetEmpty());
    EXPECT_EQ(d->seMax->Value(), d->Texture()->FrameCount()) << "the controls refilled";
}

TEST_F(EditorDialogsFixture, TheGripStretchesThePreviewUntilTheRelease) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    Answer(MakeBmp("blue.bmp", "blue", 20, 10));
    std::unique_ptr<TVUXTextureEditorDialog> d(
        rtl::New<TVUXTextureEditorDialog>(static_cast<TComponent*>(nullptr)));
    // Without a border the form's client area starts at the window's corner, so offsets measured
    // from the client origin are also positions in the painted picture.
    d->SetBorderStyle(bsNone);
    d->btnLoadClick(nullptr);
    ASSERT_EQ(d->Texture()->Width(), 20);
    d->Show();
    Pump();
    // Paints the whole form and returns where the preview's corner lies in that picture; the pixel
    // checks add this offset.
    const auto paint = [&](DibSurface& s) {
        d->PaintTo(s.dc(), 0, 0);
        const TPoint a = d->pbDisplay->ClientToScreen(TPoint(0, 0)), b = d->ClientToScreen(TPoint(0, 0));
        return TPoint(a.X - b.X, a.Y - b.Y);
    };
    EXPECT_FALSE(d->CanStartReSize(10, 5));
    // The frame is 20 x 10, so (17, 7) is 3 pixels from its bottom right corner and hits the grip,
    // while the middle at (10, 5) does not.
    EXPECT_TRUE(d->CanStartReSize(17, 7));
    d->pbDisplayMouseDown(nullptr, mbLeft, {ssLeft}, 17, 7);
    ASSERT_TRUE(d->Resizing());
    d->pbDisplayMouseMove(nullptr, {ssLeft}, 47, 27);
    // The pointer moved by (30, 20), which is added to the frame's own size: 20 + 30 = 50 and 10 +
    // 20 = 30.
    EXPECT_EQ(d->PreviewRect(), TRect(0, 0, 50, 30));
    {
        DibSurface s(d->Width(), d->Height(), 0x123456);
        const TPoint o = paint(s);
        // (40, 25) lies inside the stretched 50 x 30 but outside the frame's own 20 x 10, so it is
        // blue only while the grip is held.
        EXPECT_TRUE(IsBlue(s.At(o.X + 40, o.Y + 25))) << "stretched to the grip";
    }
    d->pbDisplayMouseUp(nullptr, mbLeft, {}, 47, 27);
    EXPECT_FALSE(d->Resizing());
    DibSurface s(d->Width(), d->Height(), 0x123456);
    const TPoint o = paint(s);
    EXPECT_TRUE(IsBlue(s.At(o.X + 10, o.Y + 5)));
    EXPECT_FALSE(IsBlue(s.At(o.X + 40, o.Y + 25))) << "back to one frame";

    // Margins show as red lines across the frame.
    d->seMarginLeft->SetValue(3);
    DibSurface m(d->Width(), d->Height(), 0x123456);
    paint(m);
    // Colours are 0x00BBGGRR, so 0x0000FF is pure red. The left line lies at x 3, the margin just
    // set.
    EXPECT_EQ(m.At(o.X + 3, o.Y + 5), 0x0000FFu);
    // The right margin is 0, so its line falls on the frame's last column, 20 - 0 - 1 = 19.
    EXPECT_EQ(m.At(o.X + 20 - 0 - 1, o.Y + 5), 0x0000FFu) << "the right margin line at the edge";
}

TEST_F(EditorDialogsFixture, SavingAlwaysWritesABmp) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    const fs::path bmp = MakeBmp("green.bmp", "green", 8, 8);
    std::unique_ptr<TVUXTextureEditorDialog> d(
        rtl::New<TVUXTextureEditorDialog>(static_cast<TComponent*>(nullptr)));
    Answer(bmp);
    d->btnLoadClick(nullptr);
    // The chosen name ends in ".png" on purpose: the dialog must replace the extension, giving
    // "copy.bmp", and leave no file under the chosen name.
    Answer(dir_ / "copy.png");
    d->btnSaveClick(nullptr);
    EXPECT_FALSE(fs::exists(dir_ / "copy.png"));
    ASSERT_TRUE(fs::exists(dir_ / "copy.bmp"));
    // ffprobe reads what was written.
    std::string out;
    ASSERT_EQ(zolv::testing::RunTool({"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of",
                                      "csv=p=0", (dir_ / "copy.bmp").string()},
                                     &out),
              0);
    // Only the first three characters are compared, because the tool ends its output with a line
    // break.
    EXPECT_EQ(out.substr(0, 3), "8,8");
}

TEST_F(EditorDialogsFixture, TheStringEditorIsAMemoWithOkAndCancel) {
    std::unique_ptr<TVUXStringEditorDialog> d(
        rtl::New<TVUXStringEditorDialog>(static_cast<TComponent*>(nullptr)));
    EXPECT_EQ(d->Caption(), u"Multiline String Editor");
    EXPECT_EQ(d->ClientWidth(), 471);
    EXPECT_EQ(d->ClientHeight(), 457);
    EXPECT_EQ(d->edMemo->BoundsRect(), TRect(8, 8, 471 - 8, 457 - 40));
    // Works out to (343, 424, 463, 449), a button of 120 x 25 that keeps 8 pixels from the right
    // and bottom edges.
    EXPECT_EQ(d->btnCancel->BoundsRect(), TRect(471 - 8 - 120, 457 - 33, 471 - 8, 457 - 8));
    EXPECT_EQ(d->btnOk->BoundsRect().Right, d->btnCancel->Left() - 8);
    EXPECT_EQ(d->edMemo->GetScrollBars(), ssVertical);
    // Called from inside ShowModal, so it can act as the user while the dialog is open. Other
    // forms are passed over, and for this one it also returns nothing, so mrOk has to come from
    // the click on the button and not from the responder.
    vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
        if (r.form != d.get()) return std::nullopt;
        Pump();
        d->edMemo->GetLines()->SetText(u"one\r\ntwo\r\n");
        d->btnOk->Click();
        return std::nullopt;
    });
    EXPECT_EQ(d->ShowModal(), mrOk);
    EXPECT_EQ(d->edMemo->GetLines()->GetText(), u"one\r\ntwo\r\n");
}

} // namespace editordialogstest
