// The start-up's own reading of the command line: switches are whole arguments, and names
// relative to the starting folder are handed over whole.

#include "platform/rtl/UnicodeConv.h"
#include "player/program/ZOLVProgram.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

namespace {

std::vector<UnicodeString> Args(std::initializer_list<const char*> args) {
    std::vector<UnicodeString> out{u"/home/u/debug/reg/ZOLV3"};
    for (const char* a : args)
        out.push_back(rtl::Utf8ToUtf16(a));
    return out;
}

TEST(ProgramSwitches, AreWholeArgumentsNeverPathComponents) {
    struct Case {
        std::vector<UnicodeString> args;
        const char16_t* name;
        bool found;
    };
    const Case cases[] = {
        {Args({"/DEBUG"}), u"DEBUG", true},
        {Args({"-debug"}), u"DEBUG", true},
        {Args({"/music/a.wav", "/REG=R"}), u"REG", true},
        {Args({"-SHOWREGUI"}), u"SHOWREGUI", true},
        // The program's own folders and the files' folders are no switches.
        {Args({}), u"DEBUG", false},
        {Args({"/music/DEBUG/a.wav"}), u"DEBUG", false},
        {Args({"/REGISTRY"}), u"REG", false},
        {Args({"DEBUG"}), u"DEBUG", false},
        {Args({"/"}), u"DEBUG", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZOLVHasSwitch(c.args, c.name), c.found)
            << rtl::Utf16ToUtf8(c.name) << " in " << rtl::Utf16ToUtf8(c.args.back());
}

TEST(ProgramSwitches, RelativeNamesAreHandedOverWhole) {
    const auto dir = zolv::testing::MakeTempDir("params");
    zolv::testing::WriteFileBytes(dir / "a b.wav", "x");
    std::filesystem::create_directories(dir / "album");
    const std::string d = dir.string();
    // A missing name too (the running copy looked for it in its own folder), and a relative
    // address of a part; after a switch only names that exist here, the rest may be its
    // parameters.
    const UnicodeString text =
        ZOLVProgramParameters(Args({"a b.wav", "album", "./album", "missing.wav", "list.cue:2",
                                    "http://radio.example/s", "/NEXT", "-x", "50", "a b.wav", "/abs.wav"}),
                              rtl::Utf8ToUtf16(d));
    EXPECT_EQ(rtl::Utf16ToUtf8(text), d + "/a b.wav\r\n" + d + "/album\r\n" + d + "/album\r\n" + d +
                                          "/missing.wav\r\n" + d +
                                          "/list.cue:2\r\nhttp://radio.example/s\r\n/NEXT\r\n-x\r\n50\r\n" +
                                          d + "/a b.wav\r\n/abs.wav");
    EXPECT_EQ(ZOLVProgramParameters(Args({}), rtl::Utf8ToUtf16(d)), u"");
}

} // namespace
