/*
 * Checks GUID parsing and layout, HRESULT values, and the two lifetime models for objects with
 * interfaces. TCounted is freed by its last release, which g_destroyed records, whereas TUncounted
 * ignores references and is freed by its owner. The tests move between interfaces with ComPtr, As
 * and Supports and watch the count and the identity.
 */
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"

#include <cstring>

#include <gtest/gtest.h>

#include <set>

namespace {

struct IGreeter : IUnknown {
    ZOLV_INTERFACE(IGreeter, "{5A4F4C56-4772-6565-7465-720000000000}")
    virtual Integer Greet() = 0;
};
struct ICounter : IUnknown {
    ZOLV_INTERFACE(ICounter, "{9250A6D0-932D-4996-811F-4F8B0CC72DFE}")
    virtual Integer Count() = 0;
};

int g_destroyed = 0;

class TCounted : public TInterfacedObject, public IGreeter, public ICounter {
    ZOLV_CLASS(TCounted, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IGreeter, ICounter)
public:
    ~TCounted() override { ++g_destroyed; }
    Integer Greet() override { return 42; }
    // Exposes the current count through the interface, so a test can read it without the object
    // pointer.
    Integer Count() override { return RefCount(); }
};

class TUncounted : public TNoRefCountObject, public IGreeter {
    ZOLV_CLASS(TUncounted, TNoRefCountObject)
    ZOLV_INTERFACES(TNoRefCountObject, IGreeter)
public:
    Integer Greet() override { return 7; }
};

TEST(Guid, TextRoundTripAndStoredLayout) {
    // As constexpr, the text is parsed at compile time, so a malformed literal cannot slip through
    // to run time.
    constexpr TGUID g = MakeGUID("{5A4F4C56-5374-7269-6E67-000000000000}");
    EXPECT_EQ(GUIDToString(g), u"{5A4F4C56-5374-7269-6E67-000000000000}");
    // Stored bytes: D1..D3 little-endian, D4 in order ("ZOLVString" swapped field by field).
    const unsigned char expected[16] = {0x56, 0x4C, 0x4F, 0x5A, 0x74, 0x53, 0x69, 0x72,
                                        0x6E, 0x67, 0,    0,    0,    0,    0,    0};
    EXPECT_EQ(std::memcmp(&g, expected, 16), 0);
    // Lower-case hex digits are accepted and give the same value.
    EXPECT_EQ(StringToGUID(u"{06b4a6ef-0665-471f-971c-ab22333900c0}"),
              MakeGUID("{06B4A6EF-0665-471F-971C-AB22333900C0}"));
    // The rows are empty text, missing braces, one digit too few, an underscore for a hyphen, a
    // letter that is no hex digit, and a trailing character.
    for (const char16_t* bad :
         {u"", u"06B4A6EF-0665-471F-971C-AB22333900C0", u"{06B4A6EF-0665-471F-971C-AB22333900C}",
          u"{06B4A6EF_0665-471F-971C-AB22333900C0}", u"{G6B4A6EF-0665-471F-971C-AB22333900C0}",
          u"{06B4A6EF-0665-471F-971C-AB22333900C0}x"}) {
        TGUID out;
        EXPECT_FALSE(TryStringToGUID(bad, out)) << rtl::Utf16ToUtf8(bad);
        EXPECT_THROW(StringToGUID(bad), EConvertError);
    }
}

TEST(Guid, CreateGuidIsVersion4AndUnique) {
    std::set<UnicodeString> seen;
    for (int i = 0; i < 200; ++i) {
        TGUID g;
        ASSERT_EQ(CreateGUID(g), S_OK);
        // The top four bits of D3 hold the version, and the top two bits of D4[0] must be binary
        // 10 for the standard variant.
        EXPECT_EQ(g.D3 >> 12, 4);
        EXPECT_EQ(g.D4[0] & 0xC0, 0x80);
        const UnicodeString text = GUIDToString(g);
        EXPECT_EQ(StringToGUID(text), g);
        EXPECT_TRUE(seen.insert(text).second);
    }
    EXPECT_NE(std::hash<TGUID>{}(MakeGUID("{00000000-0000-0000-0000-000000000001}")),
              std::hash<TGUID>{}(MakeGUID("{00000000-0000-0000-0000-000000000002}")));
}

TEST(Interfaces, HResultValuesAreTheWindowsOnes) {
    EXPECT_EQ(static_cast<std::uint32_t>(E_NOINTERFACE), 0x80004002u);
    EXPECT_EQ(static_cast<std::uint32_t>(E_INVALIDARG), 0x80070057u);
    EXPECT_EQ(static_cast<std::uint32_t>(E_UNEXPECTED), 0x8000FFFFu);
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(E_PENDING));
}

TEST(Interfaces, CountedObjectLivesWhileReferenced) {
    // Reset because other tests destroy TCounted objects too.
    g_destroyed = 0;
    auto* obj = new TCounted;
    {
        // The new object starts without references, and this pointer brings the count to 1. As and
        // the copy below raise it to 2 and 3; when the three pointers go out of scope the object
        // is freed once, and obj dangles.
        ComPtr<IGreeter> greeter(obj);
        EXPECT_EQ(obj->RefCount(), 1);
        ComPtr<ICounter> counter = greeter.As<ICounter>();
        ASSERT_TRUE(counter);
        EXPECT_EQ(counter->Count(), 2);
        ComPtr<IGreeter> copy = greeter;
        EXPECT_EQ(obj->RefCount(), 3);
        // Both interfaces lead to one identity.
        EXPECT_EQ(IdentityOf(greeter.Get()), IdentityOf(counter.Get()));
        // Starts non-null so that the check below proves the failed query cleared it.
        void* none = reinterpret_cast<void*>(1);
        EXPECT_EQ(greeter->QueryInterface(MakeGUID("{00000000-0000-0000-0000-0000000000AA}"), &none),
                  E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(greeter->QueryInterface(IGreeter::IID, nullptr), E_POINTER);
    }
    EXPECT_EQ(g_destroyed, 1);
}

TEST(Interfaces, FreeingACountedObjectWithReferencesIsRefused) {
    auto* obj = new TCounted;
    ComPtr<IGreeter> ref(obj);
    // The refusal must leave the object intact, because ref still points to it.
    EXPECT_THROW(rtl::Free(obj), EInvalidPointer);
    ref = nullptr; // the last release frees it
}

TEST(Interfaces, NonCountedObjectIsFreedByItsOwner) {
    auto owner = std::make_unique<TUncounted>();
    ComPtr<IGreeter> a;
    ASSERT_TRUE(Supports(owner.get(), a));
    EXPECT_EQ(a->AddRef(), -1);
    EXPECT_EQ(a->Release(), -1);
    EXPECT_EQ(a->Greet(), 7);
    // The class lists IGreeter but not ICounter, so the query fails.
    EXPECT_FALSE(Supports(owner.get(), ICounter::IID));
    // Gives up the pointer without calling Release. Otherwise the destructor of a would call into
    // the object after owner.reset() has freed it.
    a.Detach(); // the owner frees the object, references or not
    owner.reset();
}

ZOLV_CLASS_IMPL(TCounted)
ZOLV_CLASS_IMPL(TUncounted)

TEST(Interfaces, ClassNamesOfImplementingClasses) {
    TUncounted u;
    EXPECT_EQ(u.ClassName(), u"TUncounted");
    EXPECT_TRUE(u.InheritsFrom(TNoRefCountObject::ClassId()));
    EXPECT_FALSE(u.InheritsFrom(TInterfacedObject::ClassId()));
}

} // namespace
