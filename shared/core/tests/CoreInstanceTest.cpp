// The single-instance hand-over between real processes (a helper program that starts as the
// player does), and its waits and refusals inside this process.
#include "shared/core/ZOLV.Core.Instance.h"

#include "platform/win/GlobalAtoms.h"
#include "platform/win/tests/IpcChild.h"

#include <gtest/gtest.h>

namespace {
const std::string kProgram = ZOLV_TEST_BINARY_DIR "/shared_helper_instance";
using ipctest::Child;

// Counts the waits between looks instead of sleeping.
struct CountedWaits {
    int count = 0;
    TZOLVCoreInstance::TWaitProc previous;
    CountedWaits() {
        previous = TZOLVCoreInstance::SetWaitProc([this](DWORD ms) {
            EXPECT_EQ(ms, TZOLVCoreInstance::kLookInterval);
            ++count;
        });
    }
    ~CountedWaits() { TZOLVCoreInstance::SetWaitProc(previous); }
};
} // namespace

TEST(CoreInstance, ASecondStartHandsItsParametersToTheFirstOnItsMainThread) {
    Child first(kProgram);
    ASSERT_TRUE(first.Running());
    ASSERT_EQ(first.Read(), "running");
    ASSERT_EQ(first.Read(), "ready");

    {
        Child second(kProgram, {"/ADD_PLAY", "song one.mp3", "--"});
        EXPECT_EQ(second.Read(), "handed");
        EXPECT_EQ(second.Finish(), 0);
    }
    EXPECT_EQ(first.Read(), "received /ADD_PLAY|song one.mp3|-- main=1");
    {
        Child third(kProgram);
        EXPECT_EQ(third.Read(), "handed");
        EXPECT_EQ(third.Finish(), 0);
    }
    EXPECT_EQ(first.Read(), "received /RESTORE  main=1");

    // Once the first copy has ended, the next start is the running copy.
    first.Send("quit");
    EXPECT_EQ(first.Finish(), 0);
    Child next(kProgram, {"x"});
    EXPECT_EQ(next.Read(), "running");
    EXPECT_EQ(next.Read(), "ready");
    next.Send("quit");
    EXPECT_EQ(next.Finish(), 0);
}

TEST(CoreInstance, AnAtomWithoutAWindowIsLookedForThirtyTimesAndThenAdopted) {
    CountedWaits waits;
    // Another holder that has no window (a copy that hangs before it made one).
    const ATOM foreign = GlobalAddAtomW(TZOLVCoreAtom::Name().c_str());
    ASSERT_NE(foreign, 0);
    EXPECT_FALSE(TZOLVCoreAtom::Held());
    EXPECT_FALSE(TZOLVCoreInstance::CheckForRunningCopy());
    EXPECT_EQ(waits.count, TZOLVCoreInstance::kLooks - 1);
    EXPECT_TRUE(TZOLVCoreAtom::Held());
    // Held now: a second check does not look again.
    EXPECT_FALSE(TZOLVCoreInstance::CheckForRunningCopy());
    EXPECT_EQ(waits.count, TZOLVCoreInstance::kLooks - 1);
    TZOLVCoreAtom::Release();
    EXPECT_TRUE(TZOLVCoreAtom::Exists());
    GlobalDeleteAtomW(foreign);
    EXPECT_FALSE(TZOLVCoreAtom::Exists());
}

TEST(CoreInstance, NoAtomNoWindowAndTooLongTextsAnswerAtOnce) {
    CountedWaits waits;
    EXPECT_FALSE(TZOLVCoreInstance::CheckForRunningCopy());
    EXPECT_FALSE(TZOLVCoreAtom::Held());
    EXPECT_FALSE(TZOLVCoreInstance::SendParamsToWindow(u"TNoSuchWindowClass"));
    // Without the atom nothing is waited for.
    EXPECT_FALSE(TZOLVCoreInstance::SendParamsToToolHelper(u"/PLAY"));
    EXPECT_EQ(waits.count, 0);

    const UnicodeString huge(9 * 1024 * 1024, u'x');
    EXPECT_FALSE(TZOLVCoreInstance::SendParamsToToolHelper(huge));
    EXPECT_NE(TZOLVCoreInstance::RefusedReason(), u"");
    EXPECT_EQ(waits.count, 0);
    EXPECT_FALSE(TZOLVCoreInstance::SendParamsToWindow(u"TNoSuchWindowClass"));
    EXPECT_EQ(TZOLVCoreInstance::RefusedReason(), u"");
}
