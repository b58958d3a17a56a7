/*
 * Exercises the system wrappers against real child processes, windows and libraries. The process
 * tests start programs such as /bin/sh and compare what arrives in streams or in a string
 * receiver. The window test is one long sequence on a single handle: create, send, post, remove,
 * process, close request, free. Its steps build on each other, so a new one has to leave the
 * message queue and the recorded list as the later checks expect them.
 */
#include "runtime/foundation/VUX.SysUtils.h"

#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Forms.h"
#include "runtime/foundation/VUX.FileUtils.h"

#include "runtime/foundation/tests/FileTestSupport.h"
#include "runtime/foundation/tests/StreamTestSupport.h"

#include <thread>

namespace {

// Keeps every text in order of arrival, so tests can check the sequence as well as the content. It
// is reference counted and therefore held through ComPtr.
struct TLines : TInterfacedObject, IStringReceiver {
    ZOLV_INTERFACES(TInterfacedObject, IStringReceiver)
public:
    std::vector<UnicodeString> lines;
    void DoAdd(const UnicodeString& text) override { lines.push_back(text); }
};

TEST(ProcessHelper, CapturesOutputAndErrorsSeparatelyAndInFull) {
    // Both streams larger than a pipe holds, written alternately, so a runner that read one
    // pipe after the other would deadlock.
    const UnicodeString cmd =
        u"/bin/sh -c \"printf 'to out'; printf 'to err' >&2; "
        u"head -c 1000000 /dev/zero | tr '\\0' o; head -c 700000 /dev/zero | tr '\\0' e >&2; "
        u"head -c 300000 /dev/zero | tr '\\0' o; exit 3\"";
    TMemoryStream out, err;
    // The script ends with exit code 3 and Execute still returns true: the result tells that the
    // program was run, not that it succeeded.
    ASSERT_TRUE(TProcessHelper::Execute(cmd, {eoWaitForTerminate}, &out, &err));
    const std::string o = Bytes(out), e = Bytes(err);
    // Six bytes of "to out" plus 1000000 and 300000 filler bytes.
    EXPECT_EQ(o.size(), 6u + 1300000u);
    EXPECT_EQ(e.size(), 6u + 700000u);
    EXPECT_EQ(o.substr(0, 6), "to out");
    EXPECT_EQ(e.substr(0, 6), "to err");
    // Behind the prefix there may be just this stream's own letter; a single "e" would mean that
    // the two outputs were mixed.
    EXPECT_EQ(o.find_first_not_of('o', 6), std::string::npos);
    EXPECT_EQ(e.find_first_not_of('e', 6), std::string::npos);

    // One stream only: the other part is read and dropped, never left to block the child.
    TMemoryStream onlyErr;
    ASSERT_TRUE(TProcessHelper::Execute(cmd, {eoWaitForTerminate}, nullptr, &onlyErr));
    EXPECT_EQ(onlyErr.Size(), 6 + 700000);
}

// The command line is split into arguments by its quotes and handed to the program directly. The
// marker file would exist only if a shell had read the ";".
TEST(ProcessHelper, ArgumentsAreNotShellText) {
    const fs::path dir = zolv::testing::MakeTempDir("exec");
    const std::string marker = (dir / "should-not-exist").string();
    TMemoryStream out;
    // The ';' and the command after it are one argument of printf, not a second command.
    ASSERT_TRUE(TProcessHelper::Execute(u"printf \"%s\" \"x; touch " + rtl::Utf8ToUtf16(marker) + u"\"",
                                        {eoWaitForTerminate}, &out, nullptr));
    EXPECT_EQ(Bytes(out), "x; touch " + marker);
    EXPECT_FALSE(fs::exists(marker));
}

TEST(ProcessHelper, ReceiverFormAndFailures) {
    ComPtr<TLines> r(new TLines);
    // The receiver gets the command line first, then the output, then the errors, with the line
    // ends kept.
    ASSERT_TRUE(
        TProcessHelper::Execute(u"/bin/sh -c \"echo hello; echo oops >&2\"", r.Get(), {eoWaitForTerminate}));
    EXPECT_EQ(r->lines, (std::vector<UnicodeString>{u"Executing: /bin/sh -c \"echo hello; echo oops >&2\"",
                                                    u"hello\n", u"oops\n"}));

    r->lines.clear();
    // The command line is announced before the start is tried, so a failed start gives two
    // entries: the command and the system's error text.
    EXPECT_FALSE(TProcessHelper::Execute(u"/no/such/program --x", r.Get(), {eoWaitForTerminate}));
    ASSERT_EQ(r->lines.size(), 2u);
    EXPECT_EQ(r->lines[0], u"Executing: /no/such/program --x");
    EXPECT_EQ(r->lines[1], u"The system cannot find the file specified.");

    TMemoryStream out;
    EXPECT_FALSE(TProcessHelper::Execute(u"/no/such/program", {eoWaitForTerminate}, &out, nullptr));
    // The stream form has nowhere to put a message, so the reason is left in the last error. Read
    // it before making other calls that may set it.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST(ProcessHelper, WaitsForTheChildNotForItsChildren) {
    // The grandchild keeps both pipes open long after the child has ended.
    TMemoryStream out;
    ASSERT_TRUE(
        TProcessHelper::Execute(u"/bin/sh -c \"sleep 20 & echo done\"", {eoWaitForTerminate}, &out, nullptr));
    // Waiting for the pipes to close would hold the call until the background sleep ends, 20
    // seconds later.
    EXPECT_EQ(Bytes(out), "done\n");
    // Without waiting the call returns once the child has started.
    EXPECT_TRUE(TProcessHelper::Execute(u"/bin/true", {}, nullptr, nullptr));
    EXPECT_TRUE(TProcessHelper::Execute(u"/bin/true", {eoWaitForTerminate}, nullptr, nullptr));
    // There is no 32-bit layer on a 64-bit system to report here, so switching its redirection
    // fails as well.
    EXPECT_FALSE(TProcessHelper::IsWow64());
    EXPECT_FALSE(TProcessHelper::Wow64SetFileSystemRedirection(false));
}

TEST(SysUtilsWindows, UtilityWindowReceivesItsMessages) {
    std::vector<UINT> seen;
    // Declared before the call because the handler captures it by reference. It stays null until
    // WndCreate returns, also for messages that arrive during creation.
    HWND h = nullptr;
    h = WndCreate(
        [&](TMessage& m) {
            // System messages go to the default procedure, which keeps the recorded list down to
            // the messages the test sends itself.
            if (m.Msg < WM_USER) return WndDefaultProc(h, m);
            seen.push_back(m.Msg);
            m.Result = 42;
        },
        u"TZolvTestUtilWindow", u"Utility");
    ASSERT_NE(h, nullptr);
    // Sending calls the handler before returning, so its Result comes straight back.
    EXPECT_EQ(SendMessageW(h, WM_USER + 1, 0, 0), 42);
    EXPECT_EQ(WideGetClassName(h), u"TZolvTestUtilWindow");
    EXPECT_EQ(WideGetWindowText(h), u"Utility");
    WideSetWindowText(h, u"Renamed");
    EXPECT_EQ(WideGetWindowText(h), u"Renamed");
    EXPECT_EQ(WideFindWindow(u"TZolvTestUtilWindow"), h);
    ASSERT_TRUE(MoveWindow(h, 10, 20, 300, 200, 0));
    // MoveWindow takes a width and a height, the rectangle holds edges: 10 + 300 is 310 and 20 +
    // 200 is 220.
    EXPECT_EQ(acGetWindowRect(h), TRect(10, 20, 310, 220));
    EXPECT_EQ(acGetWindowRect(nullptr), NullRect);
    EXPECT_TRUE(GetWindowLongW(h, GWL_EXSTYLE) & LONG(WS_EX_TOOLWINDOW));
    EXPECT_EQ(vuxGetProcessFileName(h), WideSelfExeName());

    // Posted messages wait in the queue and do not reach the handler until they are processed.
    PostMessageW(h, WM_USER + 2, 0, 0);
    PostMessageW(h, WM_USER + 3, 0, 0);
    EXPECT_TRUE(TMessagesHelper::IsInQueue(h, WM_USER + 2));
    // Takes the message out without delivering it, which is why WM_USER + 2 is absent from the
    // list checked below.
    TMessagesHelper::Remove(WM_USER + 2, h);
    EXPECT_FALSE(TMessagesHelper::IsInQueue(h, WM_USER + 2));
    TMessagesHelper::Process(WM_USER + 3);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 3}));

    // The main form receives the close request.
    Application->SetMainFormHandle(h);
    EXPECT_EQ(TVUXAppUtils::GetHandle(), h);
    // The request is posted, not sent, so it can be seen in the queue and taken out again before
    // the window acts on it.
    TVUXAppUtils::PostTerminate();
    EXPECT_TRUE(TMessagesHelper::IsInQueue(h, WM_CLOSE));
    TMessagesHelper::Remove(WM_CLOSE, h);
    // Cleared before the window is freed, so that the application does not keep a handle to a
    // destroyed window.
    Application->SetMainFormHandle(nullptr);

    WndFree(h);
    EXPECT_FALSE(IsWindow(h));

    // A window without a method uses the default procedure; a second create reuses the class.
    HWND plain = WndCreate(nullptr, u"TZolvTestUtilWindow", u"");
    ASSERT_NE(plain, nullptr);
    // Result starts at 7 so that the expected 0 proves the default procedure wrote it.
    TMessage m{WM_USER, 0, 0, 7};
    WndDefaultProc(plain, m);
    EXPECT_EQ(m.Result, 0);
    WndFree(plain);

    bool raised = false;
    // The exception is caught inside the thread, since one that leaves a thread function ends the
    // program. Joining before raised is read makes the plain bool sufficient.
    std::thread([&] {
        try {
            WndCreate(nullptr, u"TZolvTestOther", u"");
        } catch (const EInvalidOperation& e) {
            raised = e.Message() == u"Cannot create window in non-main thread";
        }
    }).join();
    EXPECT_TRUE(raised);
}

TEST(SysUtilsModules, LibrariesAndRoutines) {
    HMODULE libc = WideLoadLibrary(u"libc.so.6");
    ASSERT_NE(libc, nullptr);
    bool ok = true;
    // ok collects failures over several lookups: a caller sets it to true once, looks up all
    // routines and tests it at the end.
    EXPECT_NE(WideGetProcAddress(libc, "strlen", ok), nullptr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(WideGetProcAddress(libc, "no_such_routine_here", ok), nullptr);
    EXPECT_FALSE(ok);
    EXPECT_NE(WideGetProcAddress(libc, "strlen", ok), nullptr);
    EXPECT_FALSE(ok); // never set back to true
    FreeLibrary(libc);
    // A path that leads to no library gives a null handle.
    EXPECT_EQ(WideLoadLibrary(u"relative/lib.so"), nullptr);
    EXPECT_EQ(WideModuleFileName(nullptr), WideSelfExeName());

    // Each call returns the mode that was set before it. The second one shows that 5 was stored
    // and also puts the thread back to 0.
    EXPECT_EQ(vuxSetThreadErrorMode(5), 0u);
    EXPECT_EQ(vuxSetThreadErrorMode(0), 5u);
    // Has no result to compare; the test just needs the call to return.
    MinimizeMemoryUsage();
}

} // namespace
