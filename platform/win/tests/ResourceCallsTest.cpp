// The resource calls over platform/rc/tests/data/every.rc, compiled into this program and into
// rc_test_module.so.

#include "platform/rtl/Resources.h"
#include "platform/win/Modules.h"
#include "platform/win/WinResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/rc/tests/data/every.h"

namespace {

// The u"" in front makes the whole joined literal UTF-16, although the macro is a narrow one.
const UnicodeString kModulePath = u"" ZOLV_TEST_BINARY_DIR "/rc_test_module.so";

// A numeric id travels in the pointer value itself and must never be followed as a string.
LPCWSTR Id(int id) {
    return reinterpret_cast<LPCWSTR>(std::uintptr_t(id));
}
const LPCWSTR kDialog = RT_DIALOG, kString = RT_STRING, kGroupIcon = RT_GROUP_ICON, kHtml = RT_HTML;

// The resource's bytes, zeros included, since the length comes from SizeofResource. Empty if it
// cannot be loaded.
std::string Bytes(HMODULE module, HRSRC r) {
    const void* p = LockResource(LoadResource(module, r));
    return p ? std::string(static_cast<const char*>(p), SizeofResource(module, r)) : std::string();
}

// The module loaded with LoadLibraryW and its instance handle (the load address).
struct LoadedModule {
    // Set before the constructor's body runs, which needs it to look up the export. If the export
    // is missing, instance stays null, and the tests that use it assert on that first.
    HMODULE handle = LoadLibraryW(kModulePath.c_str());
    HINSTANCE instance = nullptr;
    LoadedModule() {
        if (auto f = reinterpret_cast<HINSTANCE (*)()>(GetProcAddress(handle, "RcTestModuleInstance")))
            instance = f();
    }
    ~LoadedModule() {
        if (handle) FreeLibrary(handle);
    }
};

// Values below 0x10000 are ids, not addresses, and are noted as "#112"; anything else is read as a
// string. The set makes the result independent of the order of the calls, and returning 1 asks for
// the next name.
BOOL CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
    auto* out = reinterpret_cast<std::set<UnicodeString>*>(param);
    const auto v = reinterpret_cast<std::uintptr_t>(name);
    const std::string digits = std::to_string(v);
    out->insert(v < 0x10000 ? u"#" + UnicodeString(digits.begin(), digits.end()) : UnicodeString(name));
    return 1;
}
// Returning 0 ends the enumeration, so the counter must stop at 1.
BOOL StopAtFirst(HMODULE, LPCWSTR, LPWSTR, LONG_PTR param) {
    ++*reinterpret_cast<int*>(param);
    return 0;
}

} // namespace

TEST(ResourceCalls, FindLoadAndSizeByAnyHandleOfTheModule) {
    LoadedModule m;
    ASSERT_NE(m.handle, nullptr);
    ASSERT_NE(m.instance, nullptr);
    const HRSRC viaLoader = FindResourceW(m.handle, Id(IDH_PAGE), kHtml);
    ASSERT_NE(viaLoader, nullptr);
    EXPECT_EQ(FindResourceW(m.instance, Id(IDH_PAGE), kHtml), viaLoader);
    // The Ex form takes the type before the name, the other way round from FindResourceW.
    EXPECT_EQ(FindResourceExW(m.instance, kHtml, Id(IDH_PAGE), 0x0409), viaLoader);
    const std::string page = Bytes(m.handle, viaLoader);
    // rfind from position 0 can only match at the start, so this tests a prefix.
    EXPECT_EQ(page.rfind("<html><body id=\"CAdDHtmlDlg\"", 0), 0u);

    // The program's own copy of the script: the same bytes, its own resource.
    const HRSRC own = FindResourceW(nullptr, Id(IDH_PAGE), kHtml);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, viaLoader);
    EXPECT_EQ(Bytes(nullptr, own), page);
    EXPECT_EQ(FindResourceW(GetModuleHandleW(nullptr), Id(IDH_PAGE), kHtml), own);
    // String names are matched ignoring case.
    EXPECT_EQ(FindResourceW(m.instance, u"APPICON", kGroupIcon),
              FindResourceW(m.handle, u"appicon", kGroupIcon));

    // A resource handle of another module is refused, never followed.
    EXPECT_EQ(LoadResource(m.handle, own), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
    EXPECT_EQ(SizeofResource(nullptr, viaLoader), 0u);

    SetLastError(0);
    EXPECT_EQ(FindResourceW(m.handle, Id(9999), kHtml), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    // A type the module lacks is told apart from a name missing within a type it has.
    EXPECT_EQ(FindResourceW(m.handle, Id(IDH_PAGE), Id(99)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
}

TEST(ResourceCalls, EnumeratesTheNamesOfAType) {
    LoadedModule m;
    ASSERT_NE(m.handle, nullptr);
    std::set<UnicodeString> names;
    ASSERT_TRUE(EnumResourceNamesW(m.handle, kDialog, CollectName, LONG_PTR(&names)));
    EXPECT_EQ(names, (std::set<UnicodeString>{u"#112", u"#228", u"#2001"}));
    names.clear();
    ASSERT_TRUE(EnumResourceNamesW(nullptr, kGroupIcon, CollectName, LONG_PTR(&names)));
    EXPECT_EQ(names, (std::set<UnicodeString>{u"#214", u"APPICON"}));

    int calls = 0;
    // Being stopped by the callback counts as failure, with an error code of its own.
    EXPECT_FALSE(EnumResourceNamesW(m.handle, kDialog, StopAtFirst, LONG_PTR(&calls)));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_ENUM_USER_STOP);
    EXPECT_FALSE(EnumResourceNamesW(m.handle, Id(99), CollectName, LONG_PTR(&names)));
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
}

TEST(ResourceCalls, LoadStringCopiesCutsOrPointsAtTheText) {
    LoadedModule m;
    ASSERT_NE(m.handle, nullptr);
    // Both copies of the script must answer alike; a null module means the program itself.
    for (HMODULE module : {m.handle, static_cast<HMODULE>(nullptr)}) {
        SCOPED_TRACE(module ? "module" : "program");
        WideChar buf[64];
        EXPECT_EQ(LoadStringW(module, IDS_TITLE, buf, 64), 8);
        EXPECT_EQ(UnicodeString(buf), u"Karaline");
        // Room for 4 leaves 3 units and the terminator, and the result counts what was copied, not
        // the full 8.
        EXPECT_EQ(LoadStringW(module, IDS_TITLE, buf, 4), 3);
        EXPECT_EQ(UnicodeString(buf), u"Kar");
        EXPECT_EQ(LoadStringW(module, IDS_WIDE, buf, 64), 5); // the surrogate pair counts two
        EXPECT_EQ(UnicodeString(buf), u"中文 𝄞");

        // With a buffer size of 0 the call stores a pointer to the text in place of a copy. Only
        // the returned length says where that text ends, so the string is built from 23 units.
        const WideChar* text = nullptr;
        EXPECT_EQ(LoadStringW(module, IDS_QUOTED, reinterpret_cast<LPWSTR>(&text), 0), 23);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(UnicodeString(text, 23), u"Tab\there \"quoted\" \\ end");

        // A mark that shows the failed call really writes an empty string.
        buf[0] = u'x';
        // Strings are stored in blocks of 16 ids, so a missing string can have an existing block.
        EXPECT_EQ(LoadStringW(module, IDS_TITLE + 1, buf, 64), 0); // in a block, but not there
        EXPECT_EQ(buf[0], 0);
        EXPECT_EQ(LoadStringW(module, 5000, buf, 64), 0); // no such block
    }
}

TEST(ResourceCalls, AnUnloadedModulesResourcesAreGone) {
    // Keeps the bare handle beyond the block, where the destructor of m unloads the module.
    HINSTANCE instance = nullptr;
    {
        LoadedModule m;
        ASSERT_NE(m.instance, nullptr);
        instance = m.instance;
        ASSERT_NE(FindResourceW(instance, Id(IDD_LINK), kDialog), nullptr);
    }
    // The old handle is now just a stale number, and the lookup has to fail without reading the
    // memory it once named.
    EXPECT_EQ(FindResourceW(instance, Id(IDD_LINK), kDialog), nullptr);
    WideChar buf[8];
    EXPECT_EQ(LoadStringW(instance, IDS_TITLE, buf, 8), 0);
    // The program's stay.
    EXPECT_NE(FindResourceW(nullptr, Id(IDD_LINK), kDialog), nullptr);
    // For strings the id names a block, not a string: block 1 holds the ids 0 to 15.
    EXPECT_NE(FindResourceW(nullptr, Id(1), kString), nullptr);
}
