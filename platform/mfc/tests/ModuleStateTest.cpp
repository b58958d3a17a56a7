/*
 * Loads a test library built on the same class library and checks that its application object and
 * strings stay apart from the program's. Two exported functions report on the library from inside,
 * while rtl::InitializeModule and rtl::FinalizeModule start and end its application.
 */
#include "platform/mfc/AfxModule.h"
#include "platform/mfc/AfxString.h"

#include "platform/win/Modules.h"

#include <gtest/gtest.h>

namespace {

const UnicodeString kModulePath = u"" ZOLV_TEST_BINARY_DIR "/mfc_test_module.so";

} // namespace

TEST(ModuleState, EachLibraryHasItsOwnApplicationAndResources) {
    HMODULE module = LoadLibraryW(kModulePath.c_str());
    ASSERT_NE(module, nullptr);
    using StringFn = int (*)(UINT, char16_t*, int);
    using InitsFn = int (*)(int*);
    auto moduleString = reinterpret_cast<StringFn>(GetProcAddress(module, "MfcModuleString"));
    auto moduleInits = reinterpret_cast<InitsFn>(GetProcAddress(module, "MfcModuleInits"));
    ASSERT_TRUE(moduleString && moduleInits);

    int exits = -1;
    // Loading alone must not have run InitInstance.
    EXPECT_EQ(moduleInits(&exits), 0);
    rtl::InitializeModule("MfcTestModule");
    EXPECT_EQ(moduleInits(&exits), 1); // InitInstance with the module
    char16_t text[64];
    ASSERT_GT(moduleString(101, text, 64), 0);
    EXPECT_EQ(std::u16string(text), u"Lyrics from the module|MfcTestModule");

    // Here the program's state is current again: its own strings, no application.
    CString s;
    // The same id, 101, gave the module's text above and gives the program's here.
    ASSERT_TRUE(s.LoadString(101));
    EXPECT_EQ(s, CString(u"Lyrics from the program"));
    EXPECT_EQ(AfxGetApp(), nullptr);
    EXPECT_FALSE(s.LoadString(999));

    rtl::FinalizeModule("MfcTestModule");
    // Asked before FreeLibrary, because the function pointers point into the library.
    EXPECT_EQ(moduleInits(&exits), 1);
    EXPECT_EQ(exits, 1);
    FreeLibrary(module);
}
