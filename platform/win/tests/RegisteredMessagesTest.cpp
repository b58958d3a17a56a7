/*
 * Checks that a message name stands for one number whoever registers it first: this process, a
 * child process or one of several threads. Reg does the registering, and the child answers text
 * commands, which is why numbers are compared with it as decimal strings. The tests never undo a
 * registration, so each one uses names of its own.
 */
#include "platform/win/RegisteredMessages.h"

#include "IpcChild.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {
// A null name becomes the empty one, which BadNamesAreRefused expects to give 0.
UINT Reg(const char16_t* name) {
    return win::ipc::RegisterSharedWindowMessage(name ? name : u"");
}
} // namespace

TEST(RegisteredMessages, OneNumberPerNameAcrossProcessesAndCase) {
    UINT hello = Reg(u"TVUXGlobalData:Hello");
    // Registered messages lie in 0xC000 to 0xFFFF, so this bound also catches the 0 of a failed
    // call.
    ASSERT_GE(hello, 0xC000u);
    ASSERT_LE(hello, 0xFFFFu);
    EXPECT_EQ(Reg(u"tvuxglobaldata:HELLO"), hello);

    ipctest::Child peer("ipc_peer");
    ASSERT_TRUE(peer.Running());
    EXPECT_EQ(peer.Ask("register TVUXGlobalData:Hello"), std::to_string(hello));
    // A name first registered by the other process is seen here with its number.
    std::string theirs = peer.Ask("register ZOLV:FileLock");
    UINT lock = Reg(u"ZOLV:FileLock");
    EXPECT_EQ(std::to_string(lock), theirs);
    EXPECT_NE(lock, hello);
    EXPECT_EQ(win::ipc::RegisteredMessageName(lock), u"ZOLV:FileLock");
    EXPECT_EQ(peer.Finish(), 0);
}

TEST(RegisteredMessages, NonAsciiNamesFoldCase) {
    UINT a = Reg(u"Größe:Ärger");
    EXPECT_NE(a, 0u);
    EXPECT_NE(Reg(u"GRöSSE:äRGER"), a); // ß has no single upper unit
    // ß stays as it is here, while r/R, e/E and Ä/ä fold.
    EXPECT_EQ(Reg(u"GRößE:äRGER"), a);
}

TEST(RegisteredMessages, BadNamesAreRefused) {
    // One unit more than the longest accepted name, which is tried below with 255.
    std::u16string longName(256, u'x');
    for (const char16_t* name : {static_cast<const char16_t*>(u""), longName.c_str()}) {
        // Cleared so that an error left by an earlier call cannot satisfy the check.
        SetLastError(0);
        EXPECT_EQ(Reg(name), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    std::u16string longest(255, u'y');
    EXPECT_NE(Reg(longest.c_str()), 0u);
}

TEST(RegisteredMessages, ConcurrentRegistrationsFromManyThreadsAgree) {
    // Threads of one process race through the shared table: every name keeps one number.
    constexpr int kThreads = 8, kNames = 20;
    std::vector<std::vector<UINT>> got(kThreads, std::vector<UINT>(kNames));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kNames; ++i) {
                std::u16string name = u"race-";
                for (char c : std::to_string((i + t) % kNames))
                    name.push_back(char16_t(c));
                // Thread t starts at name t and wraps round: thread 7 registers 7 to 19, then 0 to
                // 6. The slot follows the name, not the step, and each thread writes only its own
                // row.
                got[t][(i + t) % kNames] = Reg(name.c_str());
            }
        });
    for (auto& th : threads)
        th.join();
    std::set<UINT> distinct;
    for (int i = 0; i < kNames; ++i) {
        for (int t = 1; t < kThreads; ++t)
            EXPECT_EQ(got[t][i], got[0][i]);
        distinct.insert(got[0][i]);
    }
    EXPECT_EQ(distinct.size(), std::size_t(kNames));
}
