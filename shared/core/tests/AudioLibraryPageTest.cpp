// The audio library engine's options page in the headless options dialog: it shows the database
// in use, saves its folder setting, and clears the play statistics keeping the marks.

#include "shared/core/ZOLVAudioLibraryAPI.h"

#include "platform/vcl/MessageBox.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Statics.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/core/tests/AudioLibraryFixture.h"

namespace audiolibtest {

using AudioLibraryPage = AudioLibraryFixture;

TEST_F(AudioLibraryPage, ThePageSavesItsFolderAndClearsThePlayStatisticsKeepingMarks) {
    const UnicodeString marked = File("marked.mp3"), played = File("played.mp3");
    AudioLibInitialize(folder);
    ASSERT_TRUE(AudioLibLoaded());
    manager->FileSetMark(marked, 4);
    Play(marked);
    Play(played);
    AudioLibDialogFrame(OptionsFrames(), true);
    AudioLibDialogFrame(OptionsFrames(), true); // once only
    ASSERT_EQ(OptionsFrames()->GetCount(), 1);
    Open();
    // The page's class is the engine's own: found by its section, its controls by name.
    TZOLVOptionsDialogCustomFrameWindow* page = Page<TZOLVOptionsDialogCustomFrameWindow>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetLangSection(), u"OptionsFrameAudioLibrary");
    auto* edFolder = dynamic_cast<TVUXEdit*>(page->FindComponent(u"edFolder"));
    auto* lbFile = dynamic_cast<TVUXLabel*>(page->FindComponent(u"lbFile"));
    auto* lbCount = dynamic_cast<TVUXLabel*>(page->FindComponent(u"lbCount"));
    auto* btnClear = dynamic_cast<TVUXButton*>(page->FindComponent(u"btnClear"));
    ASSERT_TRUE(edFolder && lbFile && lbCount && btnClear);
    EXPECT_EQ(lbFile->Caption(), folder + u"AudioLibrary.db");
    EXPECT_NE(lbCount->Caption().find(u"2"), UnicodeString::npos);
    ExpectSaveWithoutChangeKeepsTheFile();

    edFolder->SetText(U(program / "elsewhere"));
    EXPECT_TRUE(OptionsDialog()->bOk->Enabled());
    OptionsDialog()->bOk->Click();
    TVUXIniFile onDisk(GlobalConfig()->FileName());
    EXPECT_EQ(onDisk.ReadString(u"AudioLibrary", u"DataBaseFolder", u""), U(program / "elsewhere"));
    edFolder->SetText(UnicodeString());
    OptionsDialog()->bOk->Click();
    EXPECT_FALSE(TVUXIniFile(GlobalConfig()->FileName()).ExistsKey(u"AudioLibrary", u"DataBaseFolder"));

    // Cancelled, nothing goes; confirmed, the plays go and the files and their marks stay.
    Integer answer = IDCANCEL, asked = 0;
    TZOLVOptionsDialogCustomFrameWindow::MessageProc() = [&](HWND, const UnicodeString&, const UnicodeString&,
                                                             UINT type) {
        ++asked;
        EXPECT_EQ(type & MB_OKCANCEL, UINT(MB_OKCANCEL));
        return answer;
    };
    btnClear->Click();
    EXPECT_EQ(asked, 1);
    TZOLVFileStatistics s;
    ASSERT_TRUE(manager->FileGetStatistics(played, s));
    answer = IDOK;
    btnClear->Click();
    TZOLVOptionsDialogCustomFrameWindow::MessageProc() = nullptr;
    ASSERT_TRUE(manager->FileGetStatistics(played, s));
    EXPECT_EQ(s.PlayCount, 0);
    ASSERT_TRUE(manager->FileGetStatistics(marked, s));
    EXPECT_EQ(s.PlayCount, 0);
    EXPECT_EQ(s.LastPlayDate, 0.0);
    EXPECT_EQ(s.Mark, 4);
    EXPECT_NE(lbCount->Caption().find(u"2"), UnicodeString::npos);

    // Closing the session takes the page along, also without the remove call.
    OptionsDialog()->Close();
    PumpMessages();
    AudioLibFinalize();
    EXPECT_EQ(OptionsFrames()->GetCount(), 0);
}

} // namespace audiolibtest
