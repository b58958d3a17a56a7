/*
 * Checks how a command line is split into arguments and how arguments are quoted into one. A table
 * fixes the splitting rules, a round trip shows that joining and splitting undo each other, and a
 * child process shows that both hold across a real start. Lists are compared as bracketed text, so
 * a failure prints readable arguments.
 */
#include "platform/win/CommandLine.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Process.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The brackets keep boundaries and empty arguments visible: "a" and "" give [a][], while "a" alone
// gives [a].
std::string Show(const std::vector<UnicodeString>& v) {
    std::string s;
    for (auto& a : v)
        s += "[" + rtl::Utf16ToUtf8(a) + "]";
    return s;
}

} // namespace

TEST(CommandLine, SplitsByWindowsRules) {
    struct Case {
        const char16_t* line;
        std::vector<UnicodeString> args;
    } cases[] = {
        // Arguments after the program name.
        {uR"(p "abc" d e)", {u"p", u"abc", u"d", u"e"}},
        {uR"(p a\\\b d"e f"g h)", {u"p", uR"(a\\\b)", u"de fg", u"h"}},
        {uR"(p a\\\"b c d)", {u"p", uR"(a\"b)", u"c", u"d"}},
        {uR"(p a\\\\"b c" d e)", {u"p", uR"(a\\b c)", u"d", u"e"}},
        {uR"(p "a\\" b)", {u"p", uR"(a\)", u"b"}},
        {uR"(p a\\\\)", {u"p", uR"(a\\\\)"}},
        {uR"(p "")", {u"p", u""}},
        {uR"(p "" "")", {u"p", u"", u""}},
        {uR"(p a"" b)", {u"p", u"a", u"b"}},
        {uR"(p "a b)", {u"p", u"a b"}},
        {uR"(p """")", {u"p", u"\""}},
        // "" inside quotes gives a quote and ends the quoted part.
        {uR"(p a"b"" c d)", {u"p", u"ab\"", u"c", u"d"}},
        {uR"(p "a""b c")", {u"p", u"a\"b", u"c"}},
        {uR"(p """a""" b)", {u"p", u"\"a\"", u"b"}},
        {u"p a\tb  c ", {u"p", u"a", u"b", u"c"}},
        // The program name: quotes end it, backslashes mean nothing, whitespace ends it.
        {uR"("/opt/My Player/zolv3" /play)", {u"/opt/My Player/zolv3", u"/play"}},
        {uR"("a\"b c)", {uR"(a\)", u"b", u"c"}},
        {uR"(prog\\"x y)", {uR"(prog\\"x)", u"y"}},
        {u" a b", {u"", u"a", u"b"}},
        {u"p", {u"p"}},
    };
    for (auto& c : cases) {
        EXPECT_EQ(Show(win::SplitCommandLine(c.line)), Show(c.args)) << rtl::Utf16ToUtf8(c.line);
    }
    int n = 0;
    LPWSTR* argv = CommandLineToArgvW(uR"(p "x y" z)", &n);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(UnicodeString(argv[1]), u"x y");
    // The array has a null entry after its n arguments.
    EXPECT_EQ(argv[3], nullptr);
    // One call frees the array together with its strings.
    LocalFree(argv);
}

TEST(CommandLine, QuotingRoundTripsAwkwardArguments) {
    std::vector<UnicodeString> args = {
        u"/opt/My Player/zolv3",
        u"plain",
        u"with space",
        u"",
        u"\"",
        uR"(trailing\)",
        uR"(trailing\\)",
        uR"(a\"b)",
        uR"(\\server\share\)",
        u"tab\there",
        u"\"quoted\"",
        uR"(back\\"slash)",
        u"日本語 ✓",
    };
    // Only the round trip is checked, not the exact quoting, so JoinCommandLine may quote more
    // than it must.
    UnicodeString line = win::JoinCommandLine(args);
    EXPECT_EQ(Show(win::SplitCommandLine(line)), Show(args)) << rtl::Utf16ToUtf8(line);
}

TEST(CommandLine, GetCommandLineRoundTripsTheArgvOfAChild) {
    std::vector<UnicodeString> args = {
        rtl::Utf8ToUtf16(ZOLV_TEST_BINARY_DIR "/win_helper_child"),
        u"cmdline",
        u"a b",
        uR"(c\"d)",
        uR"(e\)",
        u"",
        u"\"x\"",
        uR"(f\\ g)",
    };
    win::ProcessStartInfo info;
    info.commandLine = win::JoinCommandLine(args);
    info.captureStdout = true;
    auto p = win::Process::Start(info);
    ASSERT_NE(p, nullptr) << GetLastError();
    std::string out;
    // Output is read before the wait, since a child that fills its pipe would block and not exit.
    ASSERT_TRUE(p->Communicate({}, &out, nullptr, 60000));
    ASSERT_TRUE(p->Wait(60000));
    EXPECT_EQ(p->ExitCode(), 0u);
    // First line: the child's GetCommandLineW; then the argv it received.
    auto nl = out.find('\n');
    // Without a newline, nl + 1 would wrap to 0 and the checks below would compare the wrong text.
    ASSERT_NE(nl, std::string::npos);
    auto split = win::SplitCommandLine(rtl::Utf8ToUtf16(out.substr(0, nl)));
    EXPECT_EQ(Show(split), Show(args));
    std::string expected;
    // The child prints its arguments from index 2 on, past the program and "cmdline". That makes
    // six lines, one of them blank for the empty argument.
    for (std::size_t i = 2; i < args.size(); ++i)
        expected += rtl::Utf16ToUtf8(args[i]) + "\n";
    EXPECT_EQ(out.substr(nl + 1), expected);
}
