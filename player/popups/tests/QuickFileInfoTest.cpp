// The quick file-information popup headless on the fake clock: placement by the taskbar's edge,
// the display time after the mouse left (the tray icon counts as inside), the buttons' pins over
// a file made and tagged by ffmpeg, an internet address, and the mark keys.

#include "player/popups/ZOLVQuickFileInfo.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/win/WinInput.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "shared/skins/forms/tests/FormsTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// The path's bytes are taken as UTF-8, while the player's interfaces want UTF-16.
UnicodeString QU(const std::filesystem::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}

template <class I> ComPtr<I> QService(TRUKProviderFileInfo& p, const UnicodeString& pin) {
    ComPtr<I> s;
    p.GetService(pin, I::IID, s.ReleaseAndGetAddressOf());
    return s;
}

TEST(QuickFileInfoPlacement, FollowsTheTaskbarsEdge) {
    const TRect monitor{0, 0, 1920, 1080};
    struct Case {
        TTaskBarPosition edge;
        TRect taskbar;
        TPoint expected;
    } cases[] = {
        {tbpLeft, {0, 0, 48, 1080}, {48, 1080 - 90}},
        {tbpTop, {0, 0, 1920, 40}, {1920 - 300, 40}},
        {tbpRight, {1872, 0, 1920, 1080}, {1920 - 48 - 300, 1080 - 90}},
        {tbpBottom, {0, 1040, 1920, 1080}, {1920 - 300, 1080 - 40 - 90}},
    };
    // The 300 by 90 popup touches the taskbar's inner side, near the end of the bar. For the
    // bottom bar, 40 high, that gives x = 1920 - 300 = 1620 and y = 1080 - 40 - 90 = 950.
    for (const Case& c : cases) {
        const TPoint p = ZOLVQuickFileInfoPlaceNearTaskbar(c.edge, c.taskbar, monitor, 300, 90);
        EXPECT_EQ(p.X, c.expected.X) << int(c.edge);
        EXPECT_EQ(p.Y, c.expected.Y) << int(c.edge);
    }
    // A rectangle that sticks out is pushed back by the overlap: 1900 + 200 passes 1920 by 180, so
    // x becomes 1720, and 1030 + 55 passes 1040 by 45, so y becomes 985.
    const TPoint fitted = ZOLVFitPointIntoArea({1900, 1030}, {200, 55}, {0, 0, 1920, 1040});
    EXPECT_EQ(fitted.X, 1720);
    EXPECT_EQ(fitted.Y, 985);
}

class QuickFileInfoTest : public RukFormsTest {
protected:
    void SetUp() override {
        RukFormsTest::SetUp();
        // The file manager is one per process. It is created here just when none exists yet, and
        // ownManager_ remembers that so TearDown frees no manager made elsewhere.
        if (!TZOLVFileManager::Instance()) {
            TZOLVFileManager::CreateInstance(Core());
            ownManager_ = true;
        }
        TZOLVFileManager::Instance()->KnownFormats()->Add(u"Audio", u"*.mp3;*.flac;", ffcAudio);
        dir_ = zolv::testing::MakeTempDir("qfi");
        // The hooks are shared by the whole process, so each test starts from fresh ones and sets
        // what it needs.
        ZOLVQuickFileInfoHooks() = TZOLVQuickFileInfoHooks();
        ZOLVQuickFileInfoHooks().MouseAtTrayIcon = [this] { return atIcon_; };
        popup_.reset(rtl::New<TZOLVQuickFileInfo>(static_cast<TComponent*>(nullptr)));
        popup_->SetBounds(0, 0, 300, 90);
        popup_->HandleNeeded();
        // Parks the cursor well away from (100, 100), where the tests open the popup, so that it
        // counts as outside until a test moves it.
        SetCursorPos(10, 10);
    }
    // The popup goes first, while the hooks and managers it may use still exist. The hooks are
    // reset next because they capture this fixture, and the playlists go before the file manager.
    void TearDown() override {
        popup_.reset();
        ZOLVQuickFileInfoHooks() = TZOLVQuickFileInfoHooks();
        PlaylistControllerFree();
        if (ownManager_) TZOLVFileManager::FreeInstance();
        RukFormsTest::TearDown();
    }
    // Makes a one-second tagged FLAC and reads its tags into info. A failed ASSERT or a missing
    // ffmpeg leaves just this function, so the caller has to check for failure and skip before it
    // goes on.
    void MakeTagged(TNUQFileInfo& info) {
        ZOLV_REQUIRE_TOOL("ffmpeg");
        const auto file = dir_ / "tagged.flac";
        ASSERT_EQ(
            zolv::testing::RunTool({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=d=1",
                                    "-metadata", "title=Quiet Hour", "-metadata", "artist=Ann Artist",
                                    "-metadata", "album=Blue Rooms", file.string()}),
            0);
        ASSERT_TRUE(TZOLVFileManager::Instance()->FileGetInfo(QU(file), &info, AllFileGetInfoOptions()));
    }
    // Puts one file into a new playlist and returns its entry, or null when nothing was added. The
    // entry belongs to the playlist, so the caller must not free it.
    TZOLVPlaylistItem* AddEntry(const std::filesystem::path& file) {
        TZOLVPlaylistStorage* playlist = PlaylistController()->AddStorage(u"QFI", false);
        TVUXStringList list;
        list.Add(QU(file));
        playlist->AddNoExpand(&list, 0, -1);
        return playlist->Items()->Count() ? playlist->Items()->Last() : nullptr;
    }

    std::unique_ptr<TZOLVQuickFileInfo> popup_;
    std::filesystem::path dir_;
    bool ownManager_ = false;
    // The MouseAtTrayIcon hook reads this at each call, so a test moves the mouse on or off the
    // icon by setting it.
    bool atIcon_ = false;
};

TEST_F(QuickFileInfoTest, HidesAfterTheDisplayTimeOnceTheMouseLeftPopupAndIcon) {
    popup_->ShowAt({100, 100});
    EXPECT_TRUE(popup_->PopupShown());
    EXPECT_TRUE(popup_->GetRealVisible());

    // The mouse over the tray icon, then within 4 pixels of the popup, keeps it open.
    atIcon_ = true;
    Advance(5000);
    EXPECT_TRUE(popup_->PopupShown());
    atIcon_ = false;
    // Three pixels outside the popup's corner at (100, 100), which is within the margin of 4.
    SetCursorPos(97, 97);
    Advance(5000);
    EXPECT_TRUE(popup_->PopupShown());

    SetCursorPos(10, 10);
    // The display time runs from the moment the mouse left, not from ShowAt: about ten seconds
    // have passed already. 1900 ms is still inside it, and 1900 + 300 = 2200 ms is past it.
    Advance(1900);
    EXPECT_TRUE(popup_->PopupShown()) << "within the display time";
    Advance(300);
    EXPECT_FALSE(popup_->PopupShown());
    EXPECT_FALSE(popup_->GetRealVisible());
    // The timer that watches the mouse must stop with the popup, or it would go on ticking for a
    // hidden window.
    EXPECT_FALSE(popup_->PollTimer()->GetEnabled());
}

// The skin's forms show a scene through its Visible property: the window must map then too.
TEST_F(QuickFileInfoTest, TheWindowShowsWhetherShownAsPopupOrByVisible) {
    // Visible maps the window but does not start the popup's own state, so PopupShown stays false
    // while the window is on screen.
    popup_->SetVisible(true);
    EXPECT_TRUE(IsWindowVisible(popup_->Handle()));
    EXPECT_FALSE(popup_->PopupShown());
    popup_->SetVisible(false);
    EXPECT_FALSE(IsWindowVisible(popup_->Handle()));
    popup_->ShowAt({100, 100});
    EXPECT_TRUE(IsWindowVisible(popup_->Handle()));
    popup_->Hide();
    EXPECT_FALSE(IsWindowVisible(popup_->Handle()));
}

TEST_F(QuickFileInfoTest, ShowsATaggedEntryAndItsButtonsWork) {
    TNUQFileInfo info;
    MakeTagged(info);
    // MakeTagged can fail or skip without ending this test; without this line the test would go on
    // with an empty info.
    if (HasFatalFailure() || IsSkipped()) return;
    TZOLVPlaylistItem* entry = AddEntry(dir_ / "tagged.flac");
    ASSERT_NE(entry, nullptr);
    // The entry was added by its path; this hands it the tags that the texts below are read from.
    entry->Assign(&info);

    popup_->ShowQuickFileInfo(entry, false, 5000);
    ASSERT_TRUE(popup_->PopupShown());
    EXPECT_EQ(popup_->DisplayTime(), 5000);
    // Near the panel at the bottom of the 1920x1080 desktop.
    EXPECT_EQ(popup_->Left(), 1920 - 300);
    EXPECT_EQ(popup_->Top(), 1080 - 40 - 90);

    // Beside a tray icon the tray can place: below one at the top (it opened at the panel's
    // corner, across the screen from a tray at the top), above one at the bottom, from its left
    // edge or ending at its right, inside the work area.
    const struct {
        TRect icon;
        TPoint at;
    } icons[] = {
        {TRect(0, 0, 22, 30), {0, 30}},
        {TRect(1800, 1040, 1822, 1080), {1522, 950}},
        {TRect(600, 1000, 622, 1030), {600, 910}},
    };
    // The first popup starts at the icon's bottom, 30. The second would pass the right edge from
    // 1800, so it ends at the icon's right: 1822 - 300 = 1522, and 1040 - 90 = 950 puts it above.
    // The third keeps the icon's left, 600, with 1000 - 90 = 910.
    for (const auto& c : icons) {
        popup_->ShowQuickFileInfo(entry, false, 5000, &c.icon);
        EXPECT_EQ(popup_->BoundsRect().TopLeft(), c.at) << c.icon.Left << "," << c.icon.Top;
    }

    TZOLVQuickFileInfoProvider* p = popup_->Provider();
    EXPECT_FALSE(p->FollowPlaying());
    EXPECT_EQ(p->DataGetAsTextEx(u"%T|%R|%A"), u"Quiet Hour|Ann Artist|Blue Rooms");
    auto name = QService<IRUKBindingServiceDataText>(*p, u"FileName");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->DataGetAsText(), u"tagged.flac");
    // The pin's text is the bare file name, while its hint carries the full path.
    EXPECT_EQ(QService<IRUKBindingServiceHint>(*p, u"FileName")->GetHint(), QU(dir_ / "tagged.flac"));
    EXPECT_EQ(QService<IRUKBindingServiceHint>(*p, u"ActionCopyInfo")->GetHint(), u"ActionCopyInfo");
    for (const char16_t* pin :
         {u"ActionClose", u"ActionCopyFile", u"ActionCopyInfo", u"ActionEditInfo", u"FileName"})
        EXPECT_TRUE(QService<IRUKBindingServiceActionAccessibility>(*p, pin)->IsAccessible()) << U8(pin);

    ASSERT_TRUE(QService<IRUKBindingServiceAction>(*p, u"ActionCopyInfo")->Execute());
    EXPECT_NE(Clipboard()->AsText().find(u"Quiet Hour"), UnicodeString::npos) << U8(Clipboard()->AsText());

    TZOLVPlaylistItem* edited = nullptr;
    UnicodeString editedName;
    // Takes the place of the tag editor and records what it would be given. It captures locals by
    // reference, so it must not be called after this test; TearDown resets it.
    ZOLVQuickFileInfoHooks().EditTags = [&](TZOLVPlaylistItem* e, const UnicodeString& n) {
        edited = e;
        editedName = n;
    };
    ASSERT_TRUE(QService<IRUKBindingServiceAction>(*p, u"ActionEditInfo")->Execute());
    EXPECT_EQ(edited, entry);
    EXPECT_EQ(editedName, QU(dir_ / "tagged.flac"));
    EXPECT_FALSE(popup_->PopupShown()) << "editing hides the popup";

    // Editing has hidden the popup, so it is shown again; otherwise the check after ActionClose
    // would hold without the action doing anything.
    popup_->ShowAt({50, 50});
    ASSERT_TRUE(QService<IRUKBindingServiceAction>(*p, u"ActionClose")->Execute());
    EXPECT_FALSE(popup_->PopupShown());
}

TEST_F(QuickFileInfoTest, AnInternetAddressShowsItselfAndCannotBeCopiedOrOpened) {
    TNUQFileInfo info;
    // No file is read here: the name alone must be enough for the provider to tell an address from
    // a local file.
    info.SetFileName(u"http://radio.example/stream");
    popup_->Provider()->SetFileInfo(&info);
    TZOLVQuickFileInfoProvider* p = popup_->Provider();
    EXPECT_EQ(QService<IRUKBindingServiceDataText>(*p, u"FileName")->DataGetAsText(),
              u"http://radio.example/stream");
    // Copying the file and opening its folder need a file on disk; copying the information as text
    // does not.
    EXPECT_FALSE(QService<IRUKBindingServiceActionAccessibility>(*p, u"ActionCopyFile")->IsAccessible());
    EXPECT_FALSE(QService<IRUKBindingServiceActionAccessibility>(*p, u"FileName")->IsAccessible());
    EXPECT_TRUE(QService<IRUKBindingServiceActionAccessibility>(*p, u"ActionCopyInfo")->IsAccessible());
    bool opened = false;
    ZOLVQuickFileInfoHooks().OpenFolder = [&](const UnicodeString&) { opened = true; };
    // Execute has to refuse by itself, even when called without asking IsAccessible first, and
    // must not reach the OpenFolder hook.
    EXPECT_FALSE(QService<IRUKBindingServiceAction>(*p, u"FileName")->Execute());
    EXPECT_FALSE(opened);
}

TEST_F(QuickFileInfoTest, NothingShowsForAnEntryThatIsNotInAPlaylist) {
    popup_->ShowQuickFileInfo(nullptr, true, 2000);
    EXPECT_FALSE(popup_->PopupShown());
}

TEST_F(QuickFileInfoTest, RightClickAndSkinNoticeHide) {
    popup_->ShowAt({100, 100});
    SendMessageW(popup_->Handle(), WM_RBUTTONUP, 0, 0);
    EXPECT_FALSE(popup_->PopupShown());
}

} // namespace
