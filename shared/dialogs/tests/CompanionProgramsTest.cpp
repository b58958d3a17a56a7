// Companion programs with a real stand-in program copied into a program folder of the test's
// own: started by absolute path without arguments, handed a file list (started first when no
// window of its class runs), nothing for an empty list; menus copied without hidden items;
// the priority classes as the option page shows them.

#include "shared/dialogs/ZOLVApplicationUtils.h"
#include "shared/dialogs/ZOLVToolsHelper.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Process.h"
#include "runtime/foundation/VUX.GlobalData.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace companiontest {

namespace fs = std::filesystem;
const fs::path kCompanionHelper = ZOLV_TEST_BINARY_DIR "/shared_dialogs_helper_companion";

class CompanionPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = zolv::testing::MakeTempDir("tools");
        TZOLVTools::SetProgramFolder(rtl::Utf8ToUtf16(folder_.string()));
        vux::globaldata::SetApplicationPolling(100, 300); // patient on a loaded machine
    }
    void TearDown() override {
        TZOLVTools::SetProgramFolder(UnicodeString());
        vux::globaldata::SetApplicationPolling(10, 300);
    }
    void Install(const char* name = "ZOLV3ate") { fs::copy_file(kCompanionHelper, folder_ / name); }
    // The program writes its files and exits; wait for the file, not for time.
    static std::string WaitForFile(const fs::path& p) {
        for (int i = 0; i < 6000 && !fs::exists(p); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return zolv::testing::ReadFileBytes(p);
    }
    fs::path folder_;
};

TEST_F(CompanionPrograms, ExecuteStartsTheProgramFromItsFolderWithoutArguments) {
    EXPECT_FALSE(TZOLVTools::IsInstalled(atkTagEditor));
    EXPECT_FALSE(TZOLVTools::Execute(atkTagEditor));
    Install();
    EXPECT_TRUE(TZOLVTools::IsInstalled(atkTagEditor));
    EXPECT_FALSE(TZOLVTools::IsInstalled(atkAudioConverter));
    EXPECT_EQ(TZOLVTools::FileName(atkAudioLibrary), rtl::Utf8ToUtf16((folder_ / "ZOLV3lib").string()));
    ASSERT_TRUE(TZOLVTools::Execute(atkTagEditor));
    EXPECT_EQ(WaitForFile(folder_ / "args.txt"), (folder_ / "ZOLV3ate").string() + "\n");
    // Let it go: it waits for a file list (once its window is up, or a second one starts).
    for (int i = 0; i < 6000 && !WideFindWindow(TZOLVTools::WindowClass(atkTagEditor)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    TStringList list;
    list.Add(u"x");
    EXPECT_TRUE(TZOLVTools::SendFilesTo(atkTagEditor, &list, false));
    EXPECT_EQ(WaitForFile(folder_ / "received.txt"), "x");
}

TEST_F(CompanionPrograms, SendFilesToStartsTheProgramAndHandsItTheList) {
    // Another program than the test above, whose window may linger while it ends.
    auto* empty = new TStringList;
    EXPECT_FALSE(TZOLVTools::SendFilesTo(atkAudioLibrary, empty, true)); // freed; sanitizers see a leak else
    Install("ZOLV3lib");
    auto* emptyToo = new TStringList;
    EXPECT_FALSE(TZOLVTools::SendFilesTo(atkAudioLibrary, emptyToo, true));
    EXPECT_FALSE(fs::exists(folder_ / "args.txt")) << "an empty list started the program";

    auto* files = new TStringList;
    files->Add(u"/music/\u00e9t\u00e9 1.flac");
    files->Add(u"/music/b \"quoted\".mp3");
    EXPECT_TRUE(TZOLVTools::SendFilesTo(atkAudioLibrary, files, true));
    EXPECT_EQ(WaitForFile(folder_ / "received.txt"),
              rtl::Utf16ToUtf8(u"/music/\u00e9t\u00e9 1.flac\r\n/music/b \"quoted\".mp3"));
    EXPECT_EQ(zolv::testing::ReadFileBytes(folder_ / "args.txt"), (folder_ / "ZOLV3lib").string() + "\n");
}

TEST(ApplicationUtils, CopySubMenuSkipsHiddenItemsAndHidesAnEmptyTarget) {
    TComponent owner(nullptr);
    auto item = [&](TMenuItem* parent, const char16_t* caption, bool visible = true) {
        auto* i = new TMenuItem(&owner);
        i->SetCaption(caption);
        i->SetVisible(visible);
        parent->Add(i);
        return i;
    };
    TMenuItem source(&owner), target(&owner);
    TMenuItem* a = item(&source, u"A");
    a->SetHint(u"hint A");
    a->SetTag(7);
    a->SetChecked(true);
    a->SetShortCut(0x4041);
    item(a, u"A1");
    item(a, u"A2", false);
    TMenuItem* b = item(&source, u"B");
    item(b, u"B1", false); // all its children hidden: the copy is hidden
    item(item(&source, u"C", false), u"C1");
    item(&target, u"old");

    CopySubMenu(&target, &source);
    ASSERT_EQ(target.Count(), 2);
    EXPECT_TRUE(target.Visible());
    const TMenuItem* ca = target.Items(0);
    EXPECT_EQ(ca->Caption(), u"A");
    EXPECT_EQ(ca->Hint(), u"hint A");
    EXPECT_EQ(ca->Tag(), 7);
    EXPECT_TRUE(ca->Checked());
    EXPECT_EQ(ca->ShortCut(), 0x4041);
    ASSERT_EQ(ca->Count(), 1);
    EXPECT_EQ(ca->Items(0)->Caption(), u"A1");
    EXPECT_EQ(target.Items(1)->Caption(), u"B");
    EXPECT_FALSE(target.Items(1)->Visible());

    TMenuItem hiddenOnly(&owner);
    item(&hiddenOnly, u"H", false);
    CopySubMenu(&target, &hiddenOnly);
    EXPECT_EQ(target.Count(), 0);
    EXPECT_FALSE(target.Visible());
}

TEST(ApplicationUtils, PriorityClassesAsTheOptionPageShowsThem) {
    struct Case {
        int nice;
        DWORD cls;
    } const cases[] = {{-10, HIGH_PRIORITY_CLASS},
                       {-5, ABOVE_NORMAL_PRIORITY_CLASS},
                       {0, NORMAL_PRIORITY_CLASS},
                       {5, BELOW_NORMAL_PRIORITY_CLASS},
                       {19, IDLE_PRIORITY_CLASS}};
    for (const Case& c : cases)
        EXPECT_EQ(win::PriorityClassOfNice(c.nice), c.cls) << c.nice;
    // Above and below normal both read as normal.
    EXPECT_EQ(ProcessGetPriority(), 1);
    // A child that sets idle for itself reads idle (the test process keeps its own priority).
    const pid_t child = ::fork();
    if (child == 0) {
        ProcessSetPriority(2);
        ::_exit(ProcessGetPriority() == 2 && ::getpriority(PRIO_PROCESS, 0) == 19 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace companiontest
