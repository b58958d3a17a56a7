/*
 * Exercises the registry helpers against real keys below one test key of the current user. Tests
 * open or create keys, write values and read them back through open handles as well as by path,
 * and one has a second process read and write the same keys. The fixture deletes the whole test
 * key after each test, so none depends on what another left behind.
 */
#include "runtime/foundation/VUX.Registry.h"

#include "platform/rtl/UnicodeConv.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

namespace {

const UnicodeString kBase = u"Software\\ZolvTest\\RegHelpers";

// Runs the helper program with UTF-8 arguments and returns what it printed. An exit code other
// than 0 fails the test, but the output is still returned.
std::string Helper(const std::vector<UnicodeString>& args) {
    std::vector<std::string> argv = {ZOLV_TEST_BINARY_DIR "/foundation_helper_reg"};
    for (const UnicodeString& a : args)
        argv.push_back(rtl::Utf16ToUtf8(a));
    std::string out;
    EXPECT_EQ(zolv::testing::RunTool(argv, &out), 0);
    return out;
}

// Collects the names a key listing hands out, in the order they arrive. Names are appended, so a
// second listing would add to the first.
class TNameList : public TInterfacedObject, public IStringReceiver {
    ZOLV_CLASS(TNameList, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IStringReceiver)
public:
    void DoAdd(const UnicodeString& text) override { names.push_back(text); }
    std::vector<UnicodeString> names;
};

class RegistryHelpers : public ::testing::Test {
protected:
    // gtest also runs this after a failed ASSERT, so an aborted test leaves no keys either.
    void TearDown() override { WideRegKeyDeleteWithSubKeys(HKEY_CURRENT_USER, kBase); }
};

} // namespace

ZOLV_CLASS_IMPL(TNameList)

TEST_F(RegistryHelpers, OpenWriteCreatesOnlyWhenAsked) {
    const UnicodeString path = kBase + u"\\Open";
    // Without the create flag a missing key gives null, and the attempt must not bring the key
    // into being.
    EXPECT_EQ(WideRegOpenWrite(HKEY_CURRENT_USER, path, false), nullptr);
    EXPECT_FALSE(WideRegKeyExists(HKEY_CURRENT_USER, path));
    HKEY key = nullptr;
    ASSERT_TRUE(WideRegOpenWrite(HKEY_CURRENT_USER, path, key, true));
    WideRegClose(key);
    EXPECT_TRUE(WideRegKeyExists(HKEY_CURRENT_USER, path));
    // A key opened for reading refuses writes.
    ASSERT_TRUE(WideRegOpenRead(HKEY_CURRENT_USER, path, key));
    EXPECT_FALSE(WideRegWriteInt(key, u"X", 1));
    WideRegClose(key);
    // A null key makes every routine fail quietly.
    EXPECT_EQ(WideRegOpen(nullptr, path, KEY_READ), nullptr);
    EXPECT_FALSE(WideRegWriteStr(nullptr, u"a", u"b"));
    EXPECT_EQ(WideRegReadStr(nullptr, u"a"), u"");
    EXPECT_EQ(WideRegReadInt(nullptr, u"a"), 0);
    EXPECT_FALSE(WideRegKeyDeleteWithSubKeys(nullptr, u"a"));
    // An empty sub-key name is refused, so the call cannot end up deleting everything below the
    // root key.
    EXPECT_FALSE(WideRegKeyDeleteWithSubKeys(HKEY_CURRENT_USER, u""));
    WideRegClose(nullptr);
}

TEST_F(RegistryHelpers, ValuesAndTypeMismatches) {
    HKEY key = WideRegOpenCreate(HKEY_CURRENT_USER, kBase + u"\\Values");
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(WideRegWriteStr(key, u"Name", u"ünï ✓"));
    EXPECT_TRUE(WideRegWriteInt(key, u"Count", -7));
    const Byte blob[] = {0, 1, 2, 0xFF};
    EXPECT_TRUE(WideRegWriteBinary(key, u"Blob", blob, sizeof blob));
    const UnicodeString five = u"5";
    // Written with the plain API call to get the REG_EXPAND_SZ type. The 14 bytes are the 6
    // characters of %HOME% and the terminating zero, 2 bytes each.
    RegSetValueExW(key, u"Expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(u"%HOME%"), 14);
    WideRegWriteStr(key, u"Five", five);

    EXPECT_EQ(WideRegReadStr(key, u"name"), u"ünï ✓");
    DWORD type = 0, size = 0;
    ASSERT_TRUE(WideRegQueryValue(key, u"Name", type, size));
    EXPECT_EQ(type, REG_SZ);
    // Five characters of 2 bytes and the zero make 12.
    EXPECT_EQ(size, DWORD(2 * 5 + 2)); // the terminating zero is stored
    EXPECT_EQ(WideRegReadInt(key, u"Count"), -7);
    std::vector<Byte> bytes;
    ASSERT_TRUE(WideRegReadBinary(key, u"Blob", bytes));
    EXPECT_EQ(bytes, std::vector<Byte>(blob, blob + 4));
    Byte raw[8] = {};
    // Goes in as the room in the buffer, 8 bytes, and comes back as the 4 bytes stored.
    DWORD rawSize = sizeof raw;
    ASSERT_TRUE(WideRegReadValue(key, u"Blob", raw, rawSize));
    EXPECT_EQ(rawSize, 4u);

    // Each reader takes only its own type.
    EXPECT_EQ(WideRegReadInt(key, u"Five"), 0);
    EXPECT_EQ(WideRegReadStr(key, u"Expand"), u"");
    EXPECT_EQ(WideRegReadStr(key, u"Count"), u"");
    EXPECT_FALSE(WideRegReadBinary(key, u"Name", bytes));
    // The vector still held the blob from above, so a failed read empties it.
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(WideRegReadStr(key, u"Missing"), u"");

    // Value names are found in any case.
    EXPECT_TRUE(WideRegValueExists(key, u"COUNT"));
    EXPECT_TRUE(WideRegDeleteValue(key, u"Count"));
    EXPECT_FALSE(WideRegValueExists(key, u"Count"));
    EXPECT_FALSE(WideRegDeleteValue(key, u"Count"));
    WideRegClose(key);

    // Writing by path creates the missing keys on the way, here both Default and Made.
    EXPECT_TRUE(WideRegWriteDefaultStr(HKEY_CURRENT_USER, kBase + u"\\Default\\Made", u"dflt"));
    EXPECT_EQ(WideRegReadDefaultStr(HKEY_CURRENT_USER, kBase + u"\\Default\\Made"), u"dflt");
    EXPECT_TRUE(WideRegWriteStr(HKEY_CURRENT_USER, kBase + u"\\ByPath", u"V", u"w"));
    EXPECT_EQ(WideRegReadStr(HKEY_CURRENT_USER, kBase + u"\\ByPath", u"v"), u"w");
}

TEST_F(RegistryHelpers, DeletingAValueByPathCreatesNoKey) {
    const UnicodeString path = kBase + u"\\NotThere";
    EXPECT_FALSE(WideRegDeleteValue(HKEY_CURRENT_USER, path, u"X"));
    EXPECT_FALSE(WideRegKeyExists(HKEY_CURRENT_USER, path));
    ASSERT_TRUE(WideRegWriteStr(HKEY_CURRENT_USER, path, u"X", u"1"));
    EXPECT_TRUE(WideRegDeleteValue(HKEY_CURRENT_USER, path, u"x"));
    EXPECT_EQ(WideRegReadStr(HKEY_CURRENT_USER, path, u"X"), u"");
}

TEST_F(RegistryHelpers, TreesAreDeletedWholeWhateverTheNameLengths) {
    // One name of 100 characters among names of one or two, so that listing and deleting have to
    // cope with lengths that change from one sub-key to the next.
    const UnicodeString longName(100, u'L');
    const UnicodeString root = kBase + u"\\Tree";
    for (const UnicodeString& leaf :
         {root + u"\\a\\b\\c", root + u"\\a\\b2", root + u"\\" + longName + u"\\deep", root + u"\\z"})
        WideRegClose(WideRegOpenCreate(HKEY_CURRENT_USER, leaf));
    ASSERT_TRUE(WideRegWriteStr(HKEY_CURRENT_USER, root + u"\\a\\b\\c", u"v", u"x"));

    // The list is reference counted, so it is held through a ComPtr while the listing uses it.
    ComPtr<TNameList> list(new TNameList);
    ASSERT_TRUE(WideRegPopulateKeys(HKEY_CURRENT_USER, root, list.Get()));
    // Direct sub-keys alone are listed, and "a" appears once although two leaves were made below
    // it.
    EXPECT_EQ(list->names, (std::vector<UnicodeString>{u"a", longName, u"z"}));
    EXPECT_FALSE(WideRegPopulateKeys(HKEY_CURRENT_USER, root + u"\\none", list.Get()));

    // A key with sub-keys is not deleted by the plain deletion.
    HKEY base = WideRegOpenWrite(HKEY_CURRENT_USER, kBase, false);
    ASSERT_NE(base, nullptr);
    EXPECT_FALSE(WideRegKeyDelete(base, u"Tree"));
    EXPECT_TRUE(WideRegKeyDeleteWithSubKeys(base, u"Tree"));
    EXPECT_FALSE(WideRegKeyExists(HKEY_CURRENT_USER, root));
    // A key that is already gone counts as deleted, unlike the null key and the empty name, which
    // give false.
    EXPECT_TRUE(WideRegKeyDeleteWithSubKeys(base, u"Tree")); // nothing left to delete
    WideRegClose(base);
}

TEST_F(RegistryHelpers, AnotherProcessSeesTheValues) {
    const UnicodeString path = kBase + u"\\Shared";
    HKEY key = WideRegOpenCreate(HKEY_CURRENT_USER, path);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(WideRegWriteStr(key, u"Title", u"Zolv ✓"));
    ASSERT_TRUE(WideRegWriteInt(key, u"Volume", 42));
    // The handle is closed before the other process looks; it must find the values by path.
    WideRegClose(key);
    EXPECT_EQ(Helper({u"get", path, u"title"}), "Zolv ✓");
    EXPECT_EQ(Helper({u"int", path, u"Volume"}), "42");
    // The other direction: the helper makes the Child key and its value, and this process reads
    // them.
    Helper({u"set", path + u"\\Child", u"From", u"child"});
    EXPECT_EQ(WideRegReadStr(HKEY_CURRENT_USER, path + u"\\Child", u"From"), u"child");
}
