/*
 * Checks the registry calls for the sizes, types, error codes and access rights of Windows, then
 * for sharing between processes and threads and for what the hive on disk holds after a kill or
 * damage. Most tests create a key, work through its handle and close it; the format test at the
 * end works on the key tree and its text form alone, without handles. Most keys are left behind,
 * so each test has a path of its own. Helper runs a second program on the same registry, which is
 * how values are seen to cross the process border.
 */
#include "platform/win/Registry.h"
#include "WinTestSupport.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/CommandLine.h"
#include "platform/win/Process.h"
#include "platform/win/RegistryFormat.h"
#include "platform/win/RegistryHive.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using wintest::kGenerous;

// Opens the key if it is there and creates it with its missing parents if not; disposition tells
// which. A failure is recorded but does not stop the test, so k may come back null. The caller
// closes the handle.
HKEY Create(HKEY root, const char16_t* path, REGSAM sam = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, sam, nullptr, &k, disposition), ERROR_SUCCESS);
    return k;
}

// The length is in bytes and counts the terminator: "Hello" is stored as (5 + 1) * 2 = 12 bytes.
LSTATUS SetString(HKEY k, const char16_t* name, const UnicodeString& s, DWORD type = REG_SZ) {
    return RegSetValueExW(k, name, 0, type, reinterpret_cast<const BYTE*>(s.c_str()),
                          DWORD((s.size() + 1) * 2));
}

LSTATUS SetDword(HKEY k, const char16_t* name, DWORD v) {
    return RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
}

// Runs win_helper_reg with the arguments and returns what it printed. JoinCommandLine has to keep
// an argument with a space, such as "hi there", in one piece. The output is drained before the
// wait for the exit, because a child blocked on a full pipe would not end. An exit code other than
// 0 fails the test even where the caller ignores the text.
std::string Helper(const std::vector<UnicodeString>& args) {
    std::vector<UnicodeString> argv = {rtl::Utf8ToUtf16(ZOLV_TEST_BINARY_DIR "/win_helper_reg")};
    argv.insert(argv.end(), args.begin(), args.end());
    win::ProcessStartInfo info;
    info.commandLine = win::JoinCommandLine(argv);
    info.captureStdout = true;
    auto p = win::Process::Start(info);
    EXPECT_NE(p, nullptr);
    if (!p) return {};
    std::string out;
    EXPECT_TRUE(p->Communicate({}, &out, nullptr, kGenerous));
    EXPECT_TRUE(p->Wait(kGenerous));
    EXPECT_EQ(p->ExitCode(), 0u);
    return out;
}

} // namespace

TEST(Registry, ValuesWithWindowsSizesAndCaseInsensitiveNames) {
    DWORD disp = 0;
    HKEY k = Create(HKEY_CURRENT_USER, u"Software\\ZolvTest\\Values", KEY_ALL_ACCESS, &disp);
    // Holds only while the store has no such key yet; over a store kept from an earlier run the
    // key would be opened, not created.
    EXPECT_EQ(disp, DWORD(REG_CREATED_NEW_KEY));
    ASSERT_EQ(SetString(k, u"Title", u"Hello"), ERROR_SUCCESS);
    // The empty name is the key's default value, read back below with a null name.
    ASSERT_EQ(SetString(k, u"", u"default"), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(k, u"Volume", 80), ERROR_SUCCESS);
    ULONGLONG q = 0x1122334455667788ULL;
    ASSERT_EQ(RegSetValueExW(k, u"Big", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&q), 8), ERROR_SUCCESS);

    // With a null buffer the query only reports type and size. The name is asked for in other case
    // than it was set.
    DWORD type = 0, size = 0;
    // The size of a REG_SZ includes its terminator.
    ASSERT_EQ(RegQueryValueExW(k, u"TITLE", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 12u);
    BYTE small[4];
    // size is the capacity on the way in and the needed size on the way out: 12 bytes do not fit
    // into 4, and the caller learns the 12.
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExW(k, u"title", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 12u);
    WideChar text[16];
    size = sizeof text;
    ASSERT_EQ(RegQueryValueExW(k, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(UnicodeString(text), u"default");
    EXPECT_EQ(RegQueryValueExW(k, u"Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);

    // Rewriting with other case keeps the first spelling.
    ASSERT_EQ(SetString(k, u"TITLE", u"Again"), ERROR_SUCCESS);
    // Title is at index 0 although the empty name would sort before it, so values are listed in
    // the order they were first set, and the rewrite has not moved it.
    WideChar name[32];
    DWORD nameSize = 32;
    size = sizeof text;
    ASSERT_EQ(RegEnumValueW(k, 0, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(UnicodeString(name), u"Title");
    EXPECT_EQ(UnicodeString(text), u"Again");
    // Index 2 is Volume, whose six units and terminator do not fit into 3.
    nameSize = 3;
    EXPECT_EQ(RegEnumValueW(k, 2, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    nameSize = 32;
    // Four values take the indexes 0 to 3, so 4 is the first one past the end.
    EXPECT_EQ(RegEnumValueW(k, 4, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    // Starting subKeys at 9 shows that the 0 checked below was written by the call.
    DWORD subKeys = 9, values = 0, maxName = 0, maxData = 0;
    ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, &maxName,
                               &maxData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(values, 4u);
    EXPECT_EQ(maxName, 6u);  // "Volume"
    EXPECT_EQ(maxData, 16u); // "default" and its terminator

    EXPECT_EQ(RegDeleteValueW(k, u"volume"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(k, u"volume"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegFlushKey(k), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    // The first close ended the handle, so the second one is refused.
    EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
}

// RegGetValueW filters by type and does not convert: the string "5" is no DWORD and the DWORD 5 is
// no string. The one change it makes to a type is the expansion of REG_EXPAND_SZ.
TEST(Registry, TypedReadsRefuseOtherTypes) {
    HKEY k = Create(HKEY_CURRENT_USER, u"Software\\ZolvTest\\Typed");
    SetString(k, u"Five", u"5");
    SetString(k, u"Path", u"%ZOLV_REG_TEST%\\x", REG_EXPAND_SZ);
    SetDword(k, u"Num", 5);
    BYTE raw[] = {'a', 0, 'b', 0}; // a REG_SZ stored without terminator
    RegSetValueExW(k, u"Raw", 0, REG_SZ, raw, 4);
    ::setenv("ZOLV_REG_TEST", "/opt", 1);

    DWORD v = 0, size = 4;
    EXPECT_EQ(RegGetValueW(k, nullptr, u"Five", RRF_RT_REG_DWORD, nullptr, &v, &size),
              ERROR_UNSUPPORTED_TYPE);
    // The call overwrites size, so it is set again before each one.
    size = 4;
    EXPECT_EQ(RegGetValueW(k, nullptr, u"Num", RRF_RT_REG_DWORD, nullptr, &v, &size), ERROR_SUCCESS);
    EXPECT_EQ(v, 5u);
    WideChar buf[64];
    size = sizeof buf;
    EXPECT_EQ(RegGetValueW(k, nullptr, u"Num", RRF_RT_REG_SZ, nullptr, buf, &size), ERROR_UNSUPPORTED_TYPE);

    DWORD type = 0;
    size = sizeof buf;
    // The REG_SZ filter also lets a REG_EXPAND_SZ through by expanding it, and the type reported
    // is that of the result: %ZOLV_REG_TEST%\x comes out as the REG_SZ /opt\x.
    ASSERT_EQ(RegGetValueW(k, nullptr, u"Path", RRF_RT_REG_SZ, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(UnicodeString(buf), u"/opt\\x");
    size = sizeof buf;
    ASSERT_EQ(RegGetValueW(k, nullptr, u"Path", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &type, buf, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(UnicodeString(buf), u"%ZOLV_REG_TEST%\\x");
    size = sizeof buf;
    // Without expansion the value remains a REG_EXPAND_SZ, which the REG_SZ filter alone does not
    // admit.
    EXPECT_EQ(RegGetValueW(k, nullptr, u"Path", RRF_RT_REG_SZ | RRF_NOEXPAND, &type, buf, &size),
              ERROR_UNSUPPORTED_TYPE);
    size = sizeof buf;
    ASSERT_EQ(RegGetValueW(k, nullptr, u"Raw", RRF_RT_REG_SZ, &type, buf, &size), ERROR_SUCCESS);
    // Four stored bytes and a two-byte terminator.
    EXPECT_EQ(size, 6u); // terminated on the way out
    EXPECT_EQ(UnicodeString(buf), u"ab");
    size = sizeof buf;
    // The sub-key form: the call opens the path below the root itself and needs no handle from the
    // caller.
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, u"Software\\ZolvTest\\Typed", u"Five", RRF_RT_REG_SZ, nullptr,
                           buf, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(UnicodeString(buf), u"5");
    size = sizeof buf;
    // RRF_RT_ANY rules out a type error, so the missing key is the only reason left to fail.
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, u"Software\\ZolvTest\\Nope", u"Five", RRF_RT_ANY, nullptr, buf,
                           &size),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(k);
}

TEST(Registry, AccessRightsAreEnforced) {
    // Made with full access and closed at once, so that the opens below choose their own rights on
    // an existing key.
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\ZolvTest\\Access"));
    HKEY ro = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\ZolvTest\\Access", 0, KEY_READ, &ro),
              ERROR_SUCCESS);
    EXPECT_EQ(SetDword(ro, u"x", 1), ERROR_ACCESS_DENIED);
    // No value x exists yet, and still the answer is not ERROR_FILE_NOT_FOUND: the right is
    // checked before the name is looked up.
    EXPECT_EQ(RegDeleteValueW(ro, u"x"), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExW(ro, u"Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_ACCESS_DENIED);
    HKEY wo = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\ZolvTest\\Access", 0, KEY_SET_VALUE, &wo),
              ERROR_SUCCESS);
    // Rights belong to the handle, not to the key. This one may write but not read, while ro,
    // opened earlier, sees the value it wrote.
    EXPECT_EQ(SetDword(wo, u"x", 1), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(wo, u"x", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegQueryValueExW(ro, u"x", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    RegCloseKey(ro);
    RegCloseKey(wo);

    HKEY missing = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\ZolvTest\\NoSuchKey", 0, KEY_READ, &missing),
              ERROR_FILE_NOT_FOUND);
    // A failed open leaves no handle behind in the output.
    EXPECT_EQ(missing, nullptr);
    // A path is relative to its root and must not begin with a backslash. HKEY_USERS is not
    // accepted as a root at all.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"\\Software", 0, KEY_READ, &missing), ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegOpenKeyExW(HKEY_USERS, u"x", 0, KEY_READ, &missing), ERROR_INVALID_HANDLE);
    // Deleting a value of a missing key creates nothing.
    EXPECT_EQ(RegDeleteValueW(HKEY_CLASSES_ROOT, u"nothing"), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, TreesAreCreatedEnumeratedAndDeleted) {
    HKEY base = Create(HKEY_CURRENT_USER, u"Software\\ZolvTest\\Tree");
    UnicodeString longName(200, u'L'); // longer than any fixed small buffer
    // Parents are made on the way, so four paths give base three children, A, b and c, and b gets
    // two: x and the long name.
    for (const UnicodeString& p : {UnicodeString(u"b\\x\\deep"), UnicodeString(u"A\\y"), UnicodeString(u"c"),
                                   u"b\\" + longName + u"\\z"}) {
        HKEY k = Create(base, p.c_str());
        SetDword(k, u"v", 1);
        RegCloseKey(k);
    }
    std::vector<UnicodeString> names;
    WideChar name[300];
    for (DWORD i = 0;; ++i) {
        // n is the buffer's capacity going in and the name's length coming out, so it must be set
        // again on every turn or a short name would shrink the room for the next one.
        DWORD n = 300;
        LSTATUS r = RegEnumKeyExW(base, i, name, &n, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(r, ERROR_SUCCESS);
        names.emplace_back(name, n);
    }
    EXPECT_EQ(names, (std::vector<UnicodeString>{u"A", u"b", u"c"})); // sorted ignoring case

    // Opened here and kept open past the deletion of b below, to see what happens to a handle
    // whose key goes away.
    HKEY b = nullptr;
    ASSERT_EQ(RegOpenKeyExW(base, u"B", 0, KEY_READ, &b), ERROR_SUCCESS);
    DWORD subKeys = 0, maxLen = 0;
    ASSERT_EQ(RegQueryInfoKeyW(b, nullptr, nullptr, nullptr, &subKeys, &maxLen, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 2u);
    // Name lengths are counted in units without the terminator.
    EXPECT_EQ(maxLen, 200u);
    // L sorts before x, so index 0 is the name of 200 units, far more than 10.
    DWORD n = 10;
    EXPECT_EQ(RegEnumKeyExW(b, 0, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    EXPECT_EQ(RegDeleteKeyW(base, u"b"), ERROR_ACCESS_DENIED); // has sub-keys
    EXPECT_EQ(RegDeleteKeyW(base, u"C"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(base, u"c"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTreeW(base, u"b"), ERROR_SUCCESS);
    // The handle outlives its key: using it gives ERROR_KEY_DELETED, not ERROR_INVALID_HANDLE, and
    // it still has to be closed.
    DWORD v = 0, size = 4;
    EXPECT_EQ(RegQueryValueExW(b, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
              ERROR_KEY_DELETED);
    RegCloseKey(b);
    EXPECT_EQ(RegDeleteTreeW(base, nullptr), ERROR_SUCCESS); // the rest, keeping base
    ASSERT_EQ(RegQueryInfoKeyW(base, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 0u);
    RegCloseKey(base);
    // An empty path means the root key itself, which cannot be deleted.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);
}

// HKEY_CLASSES_ROOT is a second way into Software\Classes of the current user. The value is
// written through one path and read through the other, with other case, so both must reach the
// same key.
TEST(Registry, ClassesRootIsTheUsersSoftwareClasses) {
    HKEY k = Create(HKEY_CLASSES_ROOT, u"ZOLV.AssocFile.mp3\\shell\\open\\command");
    ASSERT_EQ(SetString(k, u"", u"\"/opt/zolv3/ZOLV3\" \"%1\""), ERROR_SUCCESS);
    RegCloseKey(k);
    WideChar buf[128];
    DWORD size = sizeof buf;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, u"Software\\Classes\\zolv.assocfile.MP3\\shell\\open\\command",
                           u"", RRF_RT_REG_SZ, nullptr, buf, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(UnicodeString(buf), u"\"/opt/zolv3/ZOLV3\" \"%1\"");
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"ZOLV.AssocFile.mp3"), ERROR_SUCCESS);
}

TEST(Registry, AnotherProcessSeesTheValues) {
    HKEY k = Create(HKEY_CURRENT_USER, u"Software\\ZolvTest\\Shared");
    ASSERT_EQ(SetString(k, u"FromParent", u"ünïcode ✓"), ERROR_SUCCESS);
    // The child is a new process, so it can only have the value from the shared store. It prints
    // the bare text as UTF-8, without a line end.
    EXPECT_EQ(Helper({u"get", u"Software\\ZolvTest\\Shared", u"fromparent"}), "ünïcode ✓");
    // k stays open while the child writes. The query below uses that same handle, so the new value
    // has to show up without reopening the key.
    Helper({u"set", u"Software\\ZolvTest\\Shared", u"FromChild", u"hi there"});
    WideChar buf[64];
    DWORD size = sizeof buf;
    ASSERT_EQ(RegQueryValueExW(k, u"FromChild", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(UnicodeString(buf), u"hi there");
    RegCloseKey(k);
}

// Four threads write 25 values each through one handle, with names from t0_0 to t3_24 that never
// coincide. If one save overwrote another from an older state, fewer than 4 * 25 = 100 values
// would remain.
TEST(Registry, ConcurrentWritersInOneProcessLoseNothing) {
    HKEY k = Create(HKEY_CURRENT_USER, u"Software\\ZolvTest\\Threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([k, t] {
            for (int i = 0; i < 25; ++i) {
                UnicodeString name = rtl::Utf8ToUtf16("t" + std::to_string(t) + "_" + std::to_string(i));
                EXPECT_EQ(SetDword(k, name.c_str(), DWORD(i)), ERROR_SUCCESS);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, 100u);
    RegCloseKey(k);
}

// Kills a process that keeps saving a large blob and a counter, then reads the hive from here.
// Whatever moment the kill hits, the last finished save must be readable in full: right sizes, one
// fill byte throughout the blob, a counter that fits it, and no file set aside as corrupt. Each
// round goes on with the hive the previous one left.
TEST(Registry, SurvivesAWriterKilledMidSave) {
    const char16_t* path = u"Software\\ZolvTest\\Killed";
    std::string hiveFile = win::reg::Hive::Get(win::reg::HiveId::CurrentUser).FilePath();
    for (int round = 0; round < 3; ++round) {
        win::ProcessStartInfo info;
        info.commandLine = win::JoinCommandLine(
            {rtl::Utf8ToUtf16(ZOLV_TEST_BINARY_DIR "/win_helper_reg"), u"loop", path, u"300000"});
        info.captureStdout = true;
        auto p = win::Process::Start(info);
        ASSERT_NE(p, nullptr);
        // Wait until it has saved a few times, then kill it while it keeps saving.
        std::string seen;
        int lines = 0;
        // The rounds wait for 5, 8 and 11 lines, so the kills come at different times.
        while (lines < 5 + round * 3) {
            // Polling first turns a stuck writer into a failure after kGenerous; a bare read would
            // block for good.
            pollfd pf{p->StdoutFd(), POLLIN, 0};
            ASSERT_EQ(::poll(&pf, 1, int(kGenerous)), 1) << "the writer made no progress";
            char buf[256];
            ssize_t n = ::read(p->StdoutFd(), buf, sizeof buf);
            ASSERT_GT(n, 0);
            seen.append(buf, std::size_t(n));
            // Counted over all the text so far, as one read may bring part of a line or several
            // lines.
            lines = int(std::count(seen.begin(), seen.end(), '\n'));
        }
        ASSERT_TRUE(p->Terminate(9));
        // The writer must be gone before the hive is read, or the values could still change
        // between the two queries.
        ASSERT_TRUE(p->Wait(kGenerous));

        HKEY k = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &k), ERROR_SUCCESS);
        DWORD counter = 0, size = 4;
        ASSERT_EQ(RegQueryValueExW(k, u"Counter", nullptr, nullptr, reinterpret_cast<BYTE*>(&counter), &size),
                  ERROR_SUCCESS);
        std::vector<BYTE> blob(300000);
        size = DWORD(blob.size());
        ASSERT_EQ(RegQueryValueExW(k, u"Blob", nullptr, nullptr, blob.data(), &size), ERROR_SUCCESS);
        ASSERT_EQ(size, 300000u);
        RegCloseKey(k);
        // The counter may be ahead of the lines read, since the writer went on until the kill, but
        // not behind them.
        EXPECT_GE(counter, DWORD(lines));
        // The blob of the last save: N (Counter not yet written) or Counter itself.
        BYTE first = blob[0];
        // The fill byte is the save's number modulo 251. With a counter of 260 it is 260 % 251 =
        // 9, or 10 if the blob of save 261 was already stored.
        EXPECT_TRUE(first == BYTE(counter % 251) || first == BYTE((counter + 1) % 251)) << counter;
        // A blob mixed from two saves would hold two different bytes.
        EXPECT_EQ(std::count(blob.begin(), blob.end(), first), 300000);
        // A hive that does not parse is moved to this name, as the next test shows, so its absence
        // means that no half-written hive was met.
        EXPECT_FALSE(fs::exists(hiveFile + ".corrupt"));
    }
}

TEST(Registry, ACorruptFileIsKeptAsideAndTheRegistryStartsEmpty) {
    // A separate hive object over a file of its own would need a second root; the machine
    // hive serves: it is not used by the other tests.
    std::string file = win::reg::Hive::Get(win::reg::HiveId::LocalMachine).FilePath();
    // The directory may not exist yet if nothing has been saved to this hive.
    fs::create_directories(fs::path(file).parent_path());
    // The header and the key line are well formed, but zz is not hex. One bad value refuses the
    // whole text, so Software is not found below.
    zolv::testing::WriteFileBytes(file, "ZOLV3 REGISTRY 1\n[Software]\n\"x\"=4:zz\n");
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(fs::exists(file + ".corrupt"));
    EXPECT_EQ(zolv::testing::ReadFileBytes(file + ".corrupt"), "ZOLV3 REGISTRY 1\n[Software]\n\"x\"=4:zz\n");
    // After the damaged file has been set aside, writing works again and makes a new one.
    k = Create(HKEY_LOCAL_MACHINE, u"Software\\ZolvTest");
    EXPECT_EQ(SetDword(k, u"ok", 1), ERROR_SUCCESS);
    RegCloseKey(k);
    // The mask keeps the group and other bits; none may be set, so only the owner has access to
    // the hive.
    EXPECT_EQ(fs::status(file).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
}

TEST(RegistryFormat, RoundTripsAwkwardNamesAndRejectsDamage) {
    win::reg::Key root;
    // The name holds what the text form uses itself, such as quote, percent and brackets, and also
    // a line end and a lone surrogate, which has no valid UTF-8 form and so must be escaped to
    // survive.
    auto* k = root.AddSubkey(u"Soft ware")->AddSubkey(u"na\"me%[x]\n\xD800");
    k->SetValue(u"", REG_SZ, {'a', 0, 0, 0});
    k->SetValue(u"quote\"d=\\", REG_BINARY, {0, 255, 16});
    k->SetValue(u"ünï", REG_DWORD, {1, 2, 3, 4});
    // A key without values or sub-keys has to be written too, or it would vanish on the next load.
    root.AddSubkey(u"Empty");
    std::string text = win::reg::Serialize(root);
    win::reg::Key back;
    ASSERT_TRUE(win::reg::Parse(text, back)) << text;
    // Comparing the two texts covers the whole tree at once; the lookups below add that names
    // still fold case after parsing.
    EXPECT_EQ(win::reg::Serialize(back), text);
    auto* k2 = back.FindSubkey(u"SOFT WARE")->FindSubkey(u"NA\"ME%[X]\n\xD800");
    ASSERT_NE(k2, nullptr);
    EXPECT_EQ(k2->FindValue(u"QUOTE\"D=\\")->data, (std::vector<BYTE>{0, 255, 16}));
    ASSERT_NE(back.FindSubkey(u"empty"), nullptr);

    // Nearly every entry breaks one rule in a text that is otherwise well formed. The type number
    // of the last, 99999999999, is above 4294967295, the most that 32 bits hold.
    const char* bad[] = {
        "",                                       // no header
        "ZOLV3 REGISTRY 2\n",                     // unknown version
        "ZOLV3 REGISTRY 1\n\"v\"=1:00\n",         // value before any key
        "ZOLV3 REGISTRY 1\n[a]\n\"v\"=1:0\n",     // odd hex
        "ZOLV3 REGISTRY 1\n[a]\n\"v\"=x:00\n",    // bad type
        "ZOLV3 REGISTRY 1\n[a\\\\b]\n",           // empty key name
        "ZOLV3 REGISTRY 1\n[a]\n\"v%00\"=1:00\n", // short escape
        "ZOLV3 REGISTRY 1\n[a]",                  // cut off before its line end
        "ZOLV3 REGISTRY 1\n[a]\n\"v\"=99999999999:00\n",
    };
    // back still holds the tree parsed above; only the result of Parse is checked here, not what a
    // refused text leaves in it.
    for (const char* b : bad)
        EXPECT_FALSE(win::reg::Parse(b, back)) << b;
}
