/*
 * Exercises the global atom table: names turned into numbers, counted references, and sharing
 * between processes of one display. Single-process tests cover the rules for names, numbers and
 * buffers; the others start ipctest::Child helpers, ask them to add or find atoms, and kill them
 * to see their references vanish. The table lives in a file named after the DISPLAY, which one
 * test damages on purpose and another checks by switching displays. Tests share that table, so
 * most of them delete the atoms they add.
 */
#include "platform/win/GlobalAtoms.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/IpcRuntimeDir.h"
#include "platform/win/IpcTableFile.h"

#include "IpcChild.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {
// An integer atom travels as a number in the pointer's place and must never be dereferenced. ATOM
// has 16 bits, so the value stays below 65536.
const WideChar* IntAtom(ATOM a) {
    return reinterpret_cast<const WideChar*>(std::uintptr_t(a));
}
// 300 leaves room for the longest name, 255 characters. The call returns the length without the
// terminator, so an unknown atom gives an empty string.
std::string NameOf(ATOM a) {
    WideChar buf[300];
    UINT n = GlobalGetAtomNameW(a, buf, 300);
    return U8(UnicodeStringView(buf, n));
}
} // namespace

TEST(GlobalAtoms, ReferenceCountedAndCaseInsensitive) {
    ATOM a = GlobalAddAtomW(u"ZOLV3.EXE");
    // String atoms are numbered from 0xC000; smaller numbers are integer atoms.
    ASSERT_GE(a, 0xC000);
    // The second add finds the same name in another case and raises the count to 2, so two deletes
    // are needed below.
    EXPECT_EQ(GlobalAddAtomW(u"zolv3.exe"), a);
    EXPECT_EQ(GlobalFindAtomW(u"Zolv3.Exe"), a);
    EXPECT_EQ(NameOf(a), "ZOLV3.EXE"); // the name as first added
    EXPECT_EQ(GlobalDeleteAtomW(a), 0);
    EXPECT_EQ(GlobalFindAtomW(u"ZOLV3.EXE"), a); // one reference left
    EXPECT_EQ(GlobalDeleteAtomW(a), 0);
    // Cleared first, so that an older error code cannot pass for the one expected.
    SetLastError(0);
    EXPECT_EQ(GlobalFindAtomW(u"ZOLV3.EXE"), 0);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Delete returns 0 for success and the atom itself for failure.
    EXPECT_EQ(GlobalDeleteAtomW(a), a);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(GlobalAtoms, IntegerAtomsAndBadNames) {
    // Integer atoms stand for themselves: "#1234" is read as decimal and gives 1234, and deleting
    // 42 succeeds with nothing to count down.
    EXPECT_EQ(GlobalAddAtomW(IntAtom(42)), 42);
    EXPECT_EQ(GlobalAddAtomW(u"#1234"), 1234);
    EXPECT_EQ(NameOf(1234), "#1234");
    EXPECT_EQ(GlobalDeleteAtomW(42), 0);
    // One more than the limit of 255. Of the other bad names, 0xC000 and "#49152" are the same
    // number, the first one outside the integer range.
    std::u16string tooLong(256, u'a');
    for (const WideChar* bad : {IntAtom(0), IntAtom(0xC000), static_cast<const WideChar*>(u""),
                                static_cast<const WideChar*>(u"#49152"), tooLong.c_str()}) {
        SetLastError(0);
        EXPECT_EQ(GlobalAddAtomW(bad), 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // "#" followed by other text is an ordinary string atom.
    ATOM s = GlobalAddAtomW(u"#12ab");
    EXPECT_GE(s, 0xC000);
    EXPECT_EQ(GlobalDeleteAtomW(s), 0);
}

TEST(GlobalAtoms, TruncatesIntoSmallBuffers) {
    ATOM a = GlobalAddAtomW(u"TVUXGlobalData");
    // Filled with ones so that a missing terminator would show: 5 places hold "TVUX" and the
    // ending zero.
    WideChar buf[5] = {1, 1, 1, 1, 1};
    EXPECT_EQ(GlobalGetAtomNameW(a, buf, 5), 4u);
    EXPECT_EQ(std::u16string(buf), u"TVUX");
    EXPECT_EQ(GlobalGetAtomNameW(0xFFFF, buf, 5), 0u);
    EXPECT_EQ(GlobalDeleteAtomW(a), 0);
}

TEST(GlobalAtoms, SeenByAnotherProcessAndDroppedWhenItsOwnerDies) {
    ipctest::Child owner("ipc_peer");
    ASSERT_TRUE(owner.Running());
    // The helper answers with the atom as decimal text.
    ATOM theirs = ATOM(std::stoul(owner.Ask("addatom WIN_HELPER_IPC_PEER")));
    ASSERT_GE(theirs, 0xC000);
    EXPECT_EQ(GlobalFindAtomW(u"win_helper_ipc_peer"), theirs);
    EXPECT_EQ(NameOf(theirs), "WIN_HELPER_IPC_PEER");

    // An atom of ours is visible to them, and both hold the shared one.
    ATOM mine = GlobalAddAtomW(u"Mine");
    EXPECT_EQ(owner.Ask("findatom MINE"), std::to_string(mine));
    // Adds a reference of our own to the one the helper holds, which is what keeps the atom alive
    // after the kill.
    EXPECT_EQ(GlobalAddAtomW(u"WIN_HELPER_IPC_PEER"), theirs);

    owner.Kill();
    // Our reference keeps the shared atom; theirs went with them.
    EXPECT_EQ(GlobalFindAtomW(u"WIN_HELPER_IPC_PEER"), theirs);
    EXPECT_EQ(GlobalDeleteAtomW(theirs), 0);
    EXPECT_EQ(GlobalFindAtomW(u"WIN_HELPER_IPC_PEER"), 0);
    EXPECT_EQ(GlobalDeleteAtomW(mine), 0);
}

TEST(GlobalAtoms, StaleAtomOfCrashedCopyVanishesAndCanBeAdopted) {
    // This helper holds the only reference, so its death has to remove the atom for everybody,
    // including a process that had already found it.
    ipctest::Child crashed("ipc_peer");
    ATOM a = ATOM(std::stoul(crashed.Ask("addatom STALE.EXE")));
    ASSERT_NE(a, 0);
    ipctest::Child other("ipc_peer");
    EXPECT_EQ(other.Ask("findatom STALE.EXE"), std::to_string(a));
    crashed.Kill();
    EXPECT_EQ(other.Ask("findatom STALE.EXE"), "0");
    EXPECT_EQ(GlobalFindAtomW(u"STALE.EXE"), 0);
    EXPECT_EQ(other.Finish(), 0);
}

TEST(GlobalAtoms, DamagedTableKeepsTheEntriesBeforeTheDamage) {
    std::string path = win::ipc::RuntimeDir() + win::ipc::SessionName("atoms");
    // Starts from an empty table, so that "Keep" is the first entry and "Lose" the second and
    // last, where the cut falls.
    ASSERT_TRUE(win::ipc::ReplaceFileAtomically(path, ""));
    ATOM keep = GlobalAddAtomW(u"Keep");
    GlobalAddAtomW(u"Lose");
    std::string bytes;
    ASSERT_TRUE(win::ipc::ReadSmallFile(path, 1 << 20, bytes));
    // Cut the table in the middle of the second entry and claim a huge count.
    bytes.resize(bytes.size() - 7);
    bytes[8] = char(0xFF);
    bytes[9] = char(0xFF);
    ASSERT_TRUE(win::ipc::ReplaceFileAtomically(path, bytes));
    // Reading must stop at the cut entry and not trust the count, which leaves the whole entry
    // before it usable.
    EXPECT_EQ(GlobalFindAtomW(u"Keep"), keep);
    EXPECT_EQ(GlobalFindAtomW(u"Lose"), 0);
    EXPECT_EQ(GlobalDeleteAtomW(keep), 0);
    // Garbage instead of a table is an empty table, not a crash.
    ASSERT_TRUE(win::ipc::ReplaceFileAtomically(path, "garbage"));
    EXPECT_EQ(GlobalFindAtomW(u"Keep"), 0);
    EXPECT_NE(GlobalAddAtomW(u"Fresh"), 0);
}

// A running copy's atom marks it for its own X display only: a start on another display (a
// second login of the same user) is a copy of its own.
TEST(GlobalAtoms, KeptPerDisplay) {
    const char* saved = std::getenv("DISPLAY");
    // Copied now, as setenv may invalidate the pointer; later saved only tells whether the
    // variable was set at all.
    const std::string keep = saved ? saved : "";
    const struct {
        const char* display;
        // The screen number is dropped, and "unix" and "localhost" count as the local display,
        // while another host keeps its name. A slash becomes "_" so that the result stays one file
        // name, and an empty display adds no suffix.
        const char* name;
    } cases[] = {{":7", "atoms@:7"},
                 {":7.1", "atoms@:7"},
                 {"unix:7", "atoms@:7"},
                 {"localhost:7.0", "atoms@:7"},
                 {"box.lan:12", "atoms@box.lan:12"},
                 {"../x:3", "atoms@.._x:3"},
                 {"", "atoms"}};
    for (const auto& c : cases) {
        ::setenv("DISPLAY", c.display, 1);
        EXPECT_EQ(win::ipc::SessionName("atoms"), c.name) << c.display;
    }
    ::setenv("DISPLAY", ":7", 1);
    const ATOM a = GlobalAddAtomW(u"PERDISPLAY.EXE");
    ASSERT_NE(a, 0);
    {
        // Started after setenv, because a process takes its environment at the start and the table
        // follows from DISPLAY.
        ipctest::Child same("ipc_peer");
        EXPECT_EQ(same.Ask("findatom PERDISPLAY.EXE"), std::to_string(a));
        EXPECT_EQ(same.Finish(), 0);
    }
    ::setenv("DISPLAY", ":8", 1);
    {
        ipctest::Child other("ipc_peer");
        EXPECT_EQ(other.Ask("findatom PERDISPLAY.EXE"), "0");
        EXPECT_EQ(other.Finish(), 0);
    }
    ::setenv("DISPLAY", ":7", 1);
    // DISPLAY is back at ":7" by now; under ":8" the delete would look in the wrong table.
    EXPECT_EQ(GlobalDeleteAtomW(a), 0);
    if (saved)
        ::setenv("DISPLAY", keep.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}
