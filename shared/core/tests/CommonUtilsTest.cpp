// Background removal into the freedesktop Trash of the test's private data folder, and the
// common dialogs' captions from a language file.
#include "shared/core/ZOLVCommonUtils.h"
#include "shared/core/tests/PathText.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/audioinfo/NUQ.FileChangeNotifier.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.ShellTreeView.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.MUI.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zolv::testing;

namespace {
using coretest::U;

// The file notices heard, as "lock <file>" and "unlock <file>" without the folder.
class TNoticeRecorder : public TInterfacedObject, public INUQFileChangeNotification {
    ZOLV_CLASS(TNoticeRecorder, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, INUQFileChangeNotification)
public:
    void FileLocked(const UnicodeString& name) override { Note("lock ", name); }
    void FileRenamed(const UnicodeString&, const UnicodeString&) override {}
    void FileUnlocked(const UnicodeString& name) override { Note("unlock ", name); }
    std::vector<std::string> heard;

private:
    void Note(const char* what, const UnicodeString& name) {
        heard.push_back(what + fs::path(rtl::Utf16ToUtf8(name)).filename().string());
    }
};

fs::path Trash() {
    return fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
}

// The info file of a trashed name: its [Trash Info] group with the original path and the
// deletion time, in the layout the desktop's file managers read.
void ExpectTrashInfo(const std::string& name, const fs::path& original) {
    const std::string info = ReadFileBytes(Trash() / "info" / (name + ".trashinfo"));
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(info, m, std::regex("^\\[Trash Info\\]\nPath=([^\n]*)\nDeletionDate=([^\n]*)\n")))
        << info;
    EXPECT_EQ(m[1].str(), original.string());
    EXPECT_TRUE(std::regex_match(m[2].str(), std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d")))
        << m[2];
    EXPECT_TRUE(fs::exists(Trash() / "files" / name));
}
} // namespace

ZOLV_CLASS_IMPL(TNoticeRecorder)

TEST(CommonUtils, FilesGoToTheTrashInTheBackgroundFromACopyOfTheList) {
    ComPtr<TNoticeRecorder> notices = rtl::New<TNoticeRecorder>();
    FileChangeNotifier()->Listeners.Add(
        ComPtr<IUnknown>(static_cast<INUQFileChangeNotification*>(notices.Get())));
    const fs::path dir = MakeTempDir("remove");
    WriteFileBytes(dir / "first.mp3", "1");
    WriteFileBytes(dir / "second song.mp3", "2");
    auto list = std::make_unique<TVUXStringList>();
    list->Add(U(dir / "first.mp3"));
    list->Add(U(dir / "first.mp3")); // gone by its turn: skipped
    list->Add(U(dir / "missing.mp3"));
    list->Add(U(dir / "second song.mp3"));
    const TVUXTaskHandle task = AsyncPhysicallyRemoveFiles(list.get());
    list.reset(); // the caller's list may go at once
    ASSERT_NE(task, 0u);
    // Every process lets go of them first.
    EXPECT_EQ(notices->heard, (std::vector<std::string>{"lock first.mp3", "lock second song.mp3"}));
    TaskDispatcher()->WaitFor(task);
    // Once they are gone, the unlocks tell so (in the main thread).
    CheckSynchronize();
    EXPECT_EQ(notices->heard, (std::vector<std::string>{"lock first.mp3", "lock second song.mp3",
                                                        "unlock first.mp3", "unlock second song.mp3"}));
    FileChangeNotifier()->Listeners.Remove(
        ComPtr<IUnknown>(static_cast<INUQFileChangeNotification*>(notices.Get())));
    EXPECT_FALSE(fs::exists(dir / "first.mp3"));
    EXPECT_FALSE(fs::exists(dir / "second song.mp3"));
    ExpectTrashInfo("first.mp3", dir / "first.mp3");
    // The path is percent-encoded where it must be.
    const std::string info = ReadFileBytes(Trash() / "info" / "second song.mp3.trashinfo");
    EXPECT_NE(info.find("/second%20song.mp3\n"), std::string::npos) << info;
    EXPECT_FALSE(fs::exists(Trash() / "info" / "missing.mp3.trashinfo"));

    // An empty list is a task that does nothing.
    TVUXStringList empty;
    TaskDispatcher()->WaitFor(AsyncPhysicallyRemoveFiles(&empty));
}

TEST(CommonUtils, CommonDialogCaptionsComeFromTheLanguageFile) {
    const fs::path lang = MakeTempDir("lang") / "Test.lng";
    WriteFileBytes(lang, "[CommonDialogs]\r\nB1=Budiž\r\nB2=Zrušit\r\nL1=Vyberte složku\r\n");
    LangFile()->LoadFromFile(U(lang));
    for (int round = 0; round < 2; ++round) {
        LangLoadCommonDialogs();
        EXPECT_EQ(acLangButtonOK, u"Budiž");
        EXPECT_EQ(acLangButtonCancel, u"Zrušit");
        EXPECT_EQ(acLangFolderBrowserCaption, u"Vyberte složku");
        // Keys the file lacks keep the texts there were.
        EXPECT_EQ(acLangFolderBrowserRecursive, u"With SubFolders");
        EXPECT_EQ(acShellNewFolder, u"New Folder");
    }
    LangFile()->Clear();
    LangFile()->SetFileName(UnicodeString());
    acLangButtonOK = u"OK";
    acLangButtonCancel = u"Cancel";
    acLangFolderBrowserCaption = u"Browse Folder";
}
