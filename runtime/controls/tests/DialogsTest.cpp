// The file dialog component on a scripted stand-in (options, filters, default and automatic
// extensions, results, the modal level and the current folder), the classic dialog's buffers,
// and the input query and memo dialogs headless with scripted keys.

#include "runtime/controls/VUX.Dialogs.h"

#include "platform/rtl/Strings.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Clock.h"
#include "platform/win/WindowBackend.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Screen.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/foundation/VUX.FileUtils.h"

#include "runtime/controls/tests/ControlsTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace dialogstest {

// Pins down what the file dialog, input query and memo dialogs hand out and take back, without a
// desktop. The first tests check pure conversions: options to flag words, filters to extensions,
// and buffers to file lists. The fixture tests then run whole dialogs: a runner stands in for the
// system's file dialog, while the query and memo dialogs open on the headless back end and are
// driven by injected keys. The runner, the modal responder and the memo's remembered size outlive
// a single dialog, so the fixture resets them after each test.
TEST(VuxFileDialogOptions, FlagTables) {
    // 16387 is 0x4003, so a new dialog starts with the options at bits 0, 1 and 14 set.
    EXPECT_EQ(TVUXFileDialog(nullptr).Options().ToMask(), 16387u);
    struct Case {
        TVUXFileDialogOption option;
        // The same option has one value for the classic dialog and one for the item dialog; an
        // item value of 0 means the option adds nothing there.
        DWORD classic, item;
    } cases[] = {{ofOverwritePrompt, 0x2, 0x2},
                 {ofHideReadOnly, 0x4, 0},
                 {ofAllowMultiSelect, 0x200, 0x200},
                 {ofFileMustExist, 0x1000, 0x1000},
                 {ofNoNetworkButton, 0x20000, 0},
                 {ofNoDereferenceLinks, 0x100000, 0x100000},
                 {ofEnableIncludeNotify, 0x400000, 0},
                 {ofEnableSizing, 0x800000, 0},
                 {ofDontAddToRecent, 0x2000000, 0x2000000},
                 {ofForceShowHidden, 0x10000000, 0x10000000}};
    for (const Case& c : cases) {
        EXPECT_EQ(vuxFileDialogClassicFlag(c.option), c.classic) << c.option;
        EXPECT_EQ(vuxFileDialogItemOption(c.option), c.item) << c.option;
    }
    const TVUXFileDialogOptions defaults{ofOverwritePrompt, ofHideReadOnly, ofEnableSizing};
    // The words are the OR of the single flags: 0x2 | 0x4 | 0x800000 gives 0x800006. In the item
    // word two of the three map to 0, which leaves 0x2.
    EXPECT_EQ(vuxFileDialogClassicFlags(defaults), 0x800006u);
    EXPECT_EQ(vuxFileDialogItemOptions(defaults), 0x2u);
}

// Whichever of the two was set last wins, so a caller that sets both keeps just the second.
TEST(VuxFileDialogOptions, FileNameAndInitialDirClearEachOther) {
    TVUXFileDialog d(nullptr);
    d.SetFileName(u"/music/a.mp3");
    d.SetInitialDir(u"/music");
    EXPECT_EQ(d.FileName(), u"");
    d.SetFileName(u"/music/b.mp3");
    EXPECT_EQ(d.InitialDir(), u"");
}

// The index counts from 1 and picks the type whose first pattern gives the extension. With index 2
// even song.wav becomes song.ogg, although *.wav belongs to that type. An extension known to the
// filter is replaced, while an unknown one is kept and added to: song.txt becomes song.txt.mp3,
// and the dot in "my.band - song" does no harm. The *.* type and the indexes 0 and 4, outside the
// three types, leave the name as it is.
TEST(VuxFileDialogOptions, AutoExtension) {
    TVUXFileDialog d(nullptr);
    d.SetFilter(u"MPEG|*.mp3|Ogg and Wave|*.ogg;*.wav|All|*.*");
    struct Case {
        Integer index;
        const char16_t *name, *want;
    } cases[] = {
        {2, u"/m/song", u"/m/song.ogg"},
        {2, u"/m/song.mp3", u"/m/song.ogg"},
        {2, u"/m/song.wav", u"/m/song.ogg"},
        {1, u"/m/song.ogg", u"/m/song.mp3"},
        {1, u"/m/song.txt", u"/m/song.txt.mp3"},
        {3, u"/m/song", u"/m/song"},
        {0, u"/m/song", u"/m/song"},
        {4, u"/m/song", u"/m/song"},
        {1, u"/m/my.band - song", u"/m/my.band - song.mp3"},
    };
    for (const Case& c : cases) {
        d.SetFilterIndex(c.index);
        EXPECT_EQ(d.AutoExtension(c.name), c.want) << c.index << " " << rtl::Utf16ToUtf8(c.name);
    }
}

// The buffers hold embedded zeros, so each literal is built with an explicit length; without it
// the string would end at the first zero.
TEST(VuxFileDialogOptions, ClassicBuffers) {
    EXPECT_EQ(TVUXFileDialogOldStyleWrapper::AllocFilterStr(u"A|*.a|B|*.b"),
              UnicodeString(u"A\0*.a\0B\0*.b\0", 12));
    // With several entries the first is the folder and the rest are names in it, joined with a
    // slash, except that names with a full path of their own stay whole. A single entry is itself
    // the full path. Without multi-select reading stops at the first zero, so the "junk" behind it
    // is ignored.
    struct Case {
        UnicodeString buffer;
        bool multi;
        std::vector<UnicodeString> want;
    } cases[] = {
        {UnicodeString(u"/m\0a.mp3\0b.ogg\0/x/c.wav\0\0", 25), true, {u"/m/a.mp3", u"/m/b.ogg", u"/x/c.wav"}},
        {UnicodeString(u"/m/a.mp3\0\0", 10), true, {u"/m/a.mp3"}},
        {UnicodeString(u"/m/a.mp3\0junk", 13), false, {u"/m/a.mp3"}},
        {UnicodeString(u"C:\\m\0a.mp3\0D:\\x.ogg\0\0", 21), true, {u"C:\\m/a.mp3", u"D:\\x.ogg"}},
    };
    for (const Case& c : cases) {
        TVUXStringList list;
        TVUXFileDialogOldStyleWrapper::GetFileNames(c.buffer, c.multi, &list);
        std::vector<UnicodeString> got;
        for (Integer i = 0; i < list.GetCount(); ++i)
            got.push_back(list.GetString(i));
        EXPECT_EQ(got, c.want);
    }
}

// Exposes the wrapper's default extensions.
class PeekWrapper : public TVUXFileDialogVistaStyleWrapper {
public:
    using TVUXFileDialogVistaStyleWrapper::TVUXFileDialogVistaStyleWrapper;
};

// A save dialog gets the extensions of every type in one list, in filter order, and an open dialog
// gets none. The trailing semicolon in the second filter must not yield an empty entry.
TEST(VuxFileDialogOptions, DefaultExtensionsOfSaveDialogs) {
    TVUXFileDialog d(nullptr);
    d.SetFilter(u"MPEG|*.mp3|Ogg and Wave|*.ogg;*.wav");
    EXPECT_EQ(PeekWrapper(nullptr, &d, true).DefaultExts(), u"mp3;ogg;wav");
    EXPECT_EQ(PeekWrapper(nullptr, &d, false).DefaultExts(), u"");
    d.SetFilter(u"Lists|*.m3u;*.pls;");
    EXPECT_EQ(PeekWrapper(nullptr, &d, true).DefaultExts(), u"m3u;pls");
}

// Runs each test on a fake clock and a headless back end with one 1920 by 1080 monitor, and puts
// the previous clock and back end back afterwards.
class VuxDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        previousClock_ = win::SetClock(&clock_);
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
        headless_->SetMonitors({TestMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true)});
        Pump();
        // The screen helper is told to read the monitors again after the back end is swapped, so
        // that it works with the monitor set above.
        ScreenHelper()->EnumerateMonitors();
    }
    void TearDown() override {
        // These three are set through static calls and would carry over into the next test. The
        // responder also holds this fixture's pointer. 360 by 230 is the size the memo test
        // expects to start from.
        TVUXFileDialog::SetRunner(nullptr);
        vcl::SetModalResponder(nullptr);
        TVUXMemoEditDialog::SetRememberedSize(TSize{360, 230});
        // Messages still waiting are delivered while the headless back end and the fake clock are
        // in place, before either is taken away.
        Pump();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
        Pump();
        ScreenHelper()->EnumerateMonitors();
    }
    void Pump() { Application->ProcessMessages(); }
    // Control goes down before the key and up after it, so the key's press and release both fall
    // while Control is held.
    void Key(UINT vk, bool ctrl = false) {
        if (ctrl) headless_->InjectKey(VK_CONTROL, true);
        headless_->InjectKey(vk, true);
        headless_->InjectKey(vk, false);
        if (ctrl) headless_->InjectKey(VK_CONTROL, false);
    }
    void Type(const char16_t* text) {
        for (; *text; ++text) {
            const char16_t c = *text;
            // Virtual key codes of letters are those of the capitals, so 'n' is sent as key 'N'
            // with the character 'n' beside it. Other characters use their own code as the key,
            // which fits the digits and the space that the scripts type.
            const UINT vk = c >= u'a' && c <= u'z' ? UINT(c - u'a' + 'A') : UINT(c);
            headless_->InjectKey(vk, true, char32_t(c));
            headless_->InjectKey(vk, false);
        }
    }
    // Runs `script` once the modal form of class T is up (its edit focused), then lets the loop go.
    template <class T> void WhenShown(std::function<void(T*)> script) {
        // The script is captured by value because the responder runs later, inside the dialog
        // call. It stays set until the next WhenShown or TearDown.
        vcl::SetModalResponder([this, script](const vcl::ModalRequest& r) -> std::optional<Integer> {
            auto* form = dynamic_cast<T*>(r.form);
            // A modal form of another class gets no script and leaves shown_ alone.
            if (!form) return std::nullopt;
            Pump();
            // Taken before the script runs, so shown_ is the size the dialog opened with, even if
            // the script resizes it.
            shown_ = form->ClientRect();
            script(form);
            return std::nullopt;
        });
    }

    win::FakeClock clock_;
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
    // Client rectangle of the dialog that last ran a script, read by the tests after the dialog
    // has closed.
    TRect shown_{0, 0, 0, 0};
};

TEST_F(VuxDialogs, FileDialogHandsTheStateToTheStandInAndTakesTheResult) {
    const auto dir = zolv::testing::MakeTempDir("filedialog");
    const UnicodeString folder = rtl::Utf8ToUtf16(dir.string());
    const UnicodeString cwd = WideGetCurrentDir();
    shell::FileDialogRequest seen;
    // Starts at a level the dialog cannot report, so a runner that was not called fails the check
    // for 1.
    Integer modalLevel = -1;
    TVUXFileDialog::SetRunner([&](const shell::FileDialogRequest& r, shell::FileDialogResult& result) {
        seen = r;
        modalLevel = Application->ModalLevel();
        WideSetCurrentDir(u"/"); // a dialog may move it; Execute puts it back
        result.files = {folder + u"/a.mp3", folder + u"/b.ogg"};
        // The runner's index counts from 0 and the component's from 1: FilterIndex 1 goes out as
        // 0, and the 1 returned here comes back as 2.
        result.filterIndex = 1;
        return shell::FileDialogOutcome::Chosen;
    });
    TVUXFileDialog d(nullptr);
    d.SetFilter(u"MPEG|*.mp3|Ogg and Wave|*.ogg; *.wav");
    d.SetFilterIndex(1);
    d.SetTitle(u"Add files");
    d.SetOptions(d.Options() + ofAllowMultiSelect);
    d.SetFileName(folder + u"/start.mp3");
    ASSERT_TRUE(d.Execute(false));
    EXPECT_EQ(modalLevel, 1);
    EXPECT_EQ(Application->ModalLevel(), 0);
    EXPECT_EQ(WideGetCurrentDir(), cwd);
    EXPECT_FALSE(seen.save);
    EXPECT_TRUE(seen.multiSelect);
    EXPECT_EQ(seen.title, u"Add files");
    // The preset file name is split: its folder goes out with a trailing delimiter, and the bare
    // name goes separately.
    EXPECT_EQ(seen.folder, WideIncludeTrailingPathDelimiter(folder));
    EXPECT_EQ(seen.fileName, u"start.mp3");
    ASSERT_EQ(seen.filters.size(), 2u);
    EXPECT_EQ(seen.filters[1].name, u"Ogg and Wave");
    // The blank after the semicolon in the filter is trimmed from the pattern.
    EXPECT_EQ(seen.filters[1].patterns, (std::vector<UnicodeString>{u"*.ogg", u"*.wav"}));
    EXPECT_EQ(seen.filterIndex, 0);
    EXPECT_EQ(d.Files()->GetCount(), 2);
    EXPECT_EQ(d.FileName(), folder + u"/a.mp3");
    EXPECT_EQ(d.FilterIndex(), 2);

    // A save: the typed name gets the chosen type's extension; a cancel leaves nothing.
    TVUXFileDialog::SetRunner([&](const shell::FileDialogRequest& r, shell::FileDialogResult& result) {
        seen = r;
        result.files = {folder + u"/list"};
        return shell::FileDialogOutcome::Chosen;
    });
    // A folder that does not exist is not handed on, so the request's folder is empty. Setting it
    // also clears the file name left by the first run.
    d.SetInitialDir(u"/no/such/folder");
    d.SetSaveDialogAutoExt(true);
    ASSERT_TRUE(d.Execute(true));
    EXPECT_TRUE(seen.save);
    // ofAllowMultiSelect is still set from the first run, but a save asks for one file regardless.
    EXPECT_FALSE(seen.multiSelect);
    EXPECT_TRUE(seen.overwritePrompt);
    EXPECT_EQ(seen.folder, u"");
    EXPECT_EQ(seen.filterIndex, 1);
    // FilterIndex is still 2 from the first run, so the bare "list" takes .ogg, the first
    // extension of that type.
    EXPECT_EQ(d.FileName(), folder + u"/list.ogg");

    TVUXFileDialog::SetRunner([&](const shell::FileDialogRequest&, shell::FileDialogResult& result) {
        // Files filled in along with a cancel are dropped, and the list from the earlier save is
        // emptied too.
        result.files = {u"/ignored"};
        return shell::FileDialogOutcome::Cancelled;
    });
    EXPECT_FALSE(d.Execute(false));
    EXPECT_EQ(d.Files()->GetCount(), 0);
    EXPECT_EQ(Application->ModalLevel(), 0);
    std::filesystem::remove_all(dir);
}

TEST_F(VuxDialogs, InputQueryReturnsWhatWasTyped) {
    WhenShown<TVUXInputQueryDialog>([&](TVUXInputQueryDialog* f) {
        EXPECT_EQ(f->Prompt()->Caption(), u"Name:");
        // The old text opens fully selected, so typing replaces it instead of adding to it.
        EXPECT_EQ(f->Edit()->GetSelection(), WideMakeSelection(0, 3));
        Type(u"new name");
        Key(VK_RETURN);
    });
    UnicodeString value = u"old";
    EXPECT_TRUE(WideInputQuery(u"Rename", u"Name:", value));
    EXPECT_EQ(value, u"new name");
    EXPECT_EQ(shown_, TRect(0, 0, 335, 90));

    WhenShown<TVUXInputQueryDialog>([&](TVUXInputQueryDialog*) {
        Type(u"typed");
        Key(VK_ESCAPE);
    });
    value = u"kept";
    EXPECT_FALSE(WideInputQuery(u"Rename", u"Name:", value));
    // Escape leaves the caller's value untouched although the edit's text had changed.
    EXPECT_EQ(value, u"kept");
}

TEST_F(VuxDialogs, IntegerInputQuery) {
    struct Case {
        std::function<void(TVUXInputQueryDialog*)> script;
        bool ok;
        Integer want;
    } cases[] = {
        {[&](TVUXInputQueryDialog* f) {
             EXPECT_TRUE(f->Edit()->NumbersOnly());
             EXPECT_EQ(f->Edit()->Text(), u"42");
             Type(u"17");
             Key(VK_RETURN);
         },
         true, 17},
        {[&](TVUXInputQueryDialog*) {
             Type(u"99");
             Key(VK_ESCAPE);
         },
         false, 42},
        {[&](TVUXInputQueryDialog* f) {
             // Setting the text directly gets letters into a numbers-only edit. Text that is not a
             // whole number still confirms, and the value becomes 0, neither 12 nor the old 42.
             f->Edit()->SetText(u"12 apples");
             Key(VK_RETURN);
         },
         true, 0},
    };
    for (const auto& c : cases) {
        WhenShown<TVUXInputQueryDialog>(c.script);
        Integer value = 42;
        EXPECT_EQ(WideInputQuery(u"Count", u"How many:", value), c.ok);
        EXPECT_EQ(value, c.want);
    }
}

TEST_F(VuxDialogs, MemoDialogConfirmsWithCtrlEnterAndKeepsItsSize) {
    TStringList lines;
    lines.SetText(u"first\r\nsecond\r\n");
    WhenShown<TVUXMemoEditDialog>([&](TVUXMemoEditDialog* f) {
        EXPECT_EQ(f->Memo()->GetLines()->GetText(), u"first\r\nsecond\r\n");
        EXPECT_EQ(f->OkButton()->Caption(), u"Save");
        // At the 360 by 240 client size the memo spans (8, 8) to (352, 199). The cancel button is
        // 121 by 25 with its left edge at 231, and the OK button starts 8 pixels before it, at 231
        // - 8 - 121 = 102.
        EXPECT_EQ(f->Memo()->BoundsRect(), TRect(8, 8, f->ClientWidth() - 8, f->ClientHeight() - 41));
        EXPECT_EQ(f->CancelButton()->BoundsRect(), TRect(f->ClientWidth() - 8 - 121, f->ClientHeight() - 33,
                                                         f->ClientWidth() - 8, f->ClientHeight() - 8));
        EXPECT_EQ(f->OkButton()->Left(), f->CancelButton()->Left() - 8 - 121);
        f->Memo()->GetLines()->SetText(u"");
        Type(u"third");
        Key(VK_RETURN); // a new line in the memo, not the OK
        Type(u"x");
        Key(VK_RETURN, true);
        // Handles the keys here, so that the modal result can be checked before the loop takes
        // over.
        Pump();
        if (!f->ModalResult()) f->SetModalResult(mrAbort); // fails below instead of hanging
    });
    EXPECT_TRUE(WideMemoEditBox(u"Lyrics", u"Save", u"Close", &lines));
    // The memo held "third" and "x"; the text comes back with a line break after the last line as
    // well.
    EXPECT_EQ(lines.GetText(), u"third\r\nx\r\n");
    // The minimum client height (240) wins over the first dialog's 230.
    EXPECT_EQ(shown_, TRect(0, 0, 360, 240));

    // Cancelled at another size: the text stays, the size is remembered.
    WhenShown<TVUXMemoEditDialog>([&](TVUXMemoEditDialog* f) {
        // Happens after shown_ was recorded, so the new size can be seen just by opening the
        // dialog once more, as the third run does.
        f->SetClientSize(500, 400);
        Pump();
        Type(u"lost");
        Key(VK_ESCAPE);
    });
    EXPECT_FALSE(WideMemoEditBox(u"Lyrics", u"Save", u"Close", &lines));
    EXPECT_EQ(lines.GetText(), u"third\r\nx\r\n");
    WhenShown<TVUXMemoEditDialog>([&](TVUXMemoEditDialog*) { Key(VK_ESCAPE); });
    EXPECT_FALSE(WideMemoEditBox(u"Lyrics", u"Save", u"Close", &lines));
    EXPECT_EQ(shown_, TRect(0, 0, 500, 400));
}

} // namespace dialogstest
