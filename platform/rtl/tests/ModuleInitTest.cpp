/*
 * Checks the order in which the units of a module are initialized and finalized. Three units are
 * registered under one module name during static initialization, and their callbacks write to a
 * shared journal that the tests compare with the expected sequence. The journal and the failure
 * switch outlive a single test, so a test that relies on them has to set them first.
 */
#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> journal;
bool failInit = false;

void InitA() {
    journal.push_back("init A");
}
void FinalA() {
    journal.push_back("final A");
}
void InitB() {
    journal.push_back("init B");
}
void FinalB() {
    // Logged before the throw, so the journal shows that this step ran.
    journal.push_back("final B");
    throw EInvalidOperation(u"final fails"); // the others still finalize
}
void InitC() {
    if (failInit) throw EInvalidOperation(u"init fails");
    journal.push_back("init C");
}
void FinalC() {
    journal.push_back("final C");
}
void InitLate() {
    journal.push_back("init late");
}
void FinalLate() {
    journal.push_back("final late");
}

} // namespace

// Registered out of order on purpose: the keys decide. The message window (300) is freed before
// the object links (200), which are freed before the lists (100).
RTL_REGISTER_UNIT("rtl.test.order", 300, "MessageWindow", &InitC, &FinalC);
RTL_REGISTER_UNIT("rtl.test.order", 100, "Lists", &InitA, &FinalA);
RTL_REGISTER_UNIT("rtl.test.order", 200, "ObjectLinks", &InitB, &FinalB);

TEST(ModuleInit, InitializesByKeyAndFinalizesInReverse) {
    journal.clear();
    failInit = false;
    rtl::InitializeModule("rtl.test.order");
    rtl::InitializeModule("rtl.test.order"); // a second call does nothing
    EXPECT_TRUE(rtl::IsModuleInitialized("rtl.test.order"));
    // The module is already initialized, so registering runs the callback immediately. Although 50
    // is the lowest key, this unit is finalized first: finalization reverses the order in which
    // units actually ran.
    rtl::RegisterUnit("rtl.test.order", 50, "Late", &InitLate, &FinalLate); // initialized at once
    // FinalB throws during this call, yet the call must return normally and still reach FinalA.
    rtl::FinalizeModule("rtl.test.order");
    rtl::FinalizeModule("rtl.test.order");
    EXPECT_FALSE(rtl::IsModuleInitialized("rtl.test.order"));
    EXPECT_EQ(journal, (std::vector<std::string>{"init A", "init B", "init C", "init late", "final late",
                                                 "final C", "final B", "final A"}));
    // The three static units stay registered for later tests; without this line "Late" would add
    // entries to their journals.
    rtl::UnregisterUnit("rtl.test.order", "Late");
}

TEST(ModuleInit, AFailingInitFinalizesWhatRanAndPropagates) {
    journal.clear();
    failInit = true;
    EXPECT_THROW(rtl::InitializeModule("rtl.test.order"), EInvalidOperation);
    EXPECT_FALSE(rtl::IsModuleInitialized("rtl.test.order"));
    // InitC throws before it logs, so C appears nowhere: a unit whose initialization failed is not
    // finalized.
    EXPECT_EQ(journal, (std::vector<std::string>{"init A", "init B", "final B", "final A"}));
    failInit = false;
    journal.clear();
    rtl::InitializeModule("rtl.test.order"); // may be tried again
    rtl::FinalizeModule("rtl.test.order");
    EXPECT_EQ(journal.size(), 6u);
}

TEST(ModuleInit, UnknownModulesAreHarmless) {
    rtl::FinalizeModule("rtl.test.none");
    rtl::InitializeModule("rtl.test.none");
    // A module without units still counts as initialized after the call.
    EXPECT_TRUE(rtl::IsModuleInitialized("rtl.test.none"));
    rtl::FinalizeModule("rtl.test.none");
}
