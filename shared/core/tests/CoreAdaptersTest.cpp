/*
 * Checks the adapters that put strings, streams, object lists, ini files and components behind
 * reference-counted interfaces, and the helper functions that work over a stored core. Most checks
 * call an adapter, look at the result code and then at the value or state left behind, so that a
 * refused call is also seen to leave things as they were. The adapters are made anew in each test;
 * the stored core is shared by the whole process, so the last test has to set it before using the
 * helpers and clear it before its own core ends.
 */
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.h"

#include "platform/rtl/SysUtils.h"
#include "runtime/foundation/VUX.HashUtils.h"
#include "zolv/apiWrappers.h"

#include <gtest/gtest.h>

#include <thread>

namespace {
// Reads the text back through the interface, so it works for any string object and not only for
// the adapter made by Str.
UnicodeString Text(IZOLVString* s) {
    return TZOLVStringHelper::GetData(s);
}
// The returned pointer holds the string. Used inline as Str(...).Get(), it lives until the end of
// that statement, so a callee that keeps the string needs a reference of its own, as the object
// list below takes.
ComPtr<IZOLVString> Str(const UnicodeString& text) {
    return MakeStringAdapter(text);
}
} // namespace

TEST(CoreStringAdapter, EditsFollowTheirIndexRules) {
    ComPtr<IZOLVString> s = Str(u"abAB");
    Integer at = 0;
    // In abAB the search for B without regard to case stops at the b at 1, and the exact search
    // goes on to 3. Not finding anything is no error: the result is S_OK with -1 as the index.
    EXPECT_EQ(s->Find2(u"B", 1, &at, ZOLV_FIND_IGNORE_CASE, 0), S_OK);
    EXPECT_EQ(at, 1);
    EXPECT_EQ(s->Find2(u"B", 1, &at, 0, 0), S_OK);
    EXPECT_EQ(at, 3);
    EXPECT_EQ(s->Find2(u"x", 1, &at, 0, 0), S_OK);
    EXPECT_EQ(at, -1);

    // A length of -1 takes the text up to its closing zero, while 0 below takes none of it and
    // empties the string.
    EXPECT_EQ(s->SetData(u"aXa", -1), S_OK);
    // The inserted aa is not searched again, so each a of aXa is replaced just once.
    EXPECT_EQ(s->Replace2(u"a", 1, u"aa", 2, 0), S_OK);
    EXPECT_EQ(Text(s.Get()), u"aaXaa");
    EXPECT_EQ(s->ChangeCase(5), E_INVALIDARG);
    EXPECT_EQ(Text(s.Get()), u"aaXaa");
    EXPECT_EQ(s->ChangeCase(ZOLV_CASE_UPPER), S_OK);
    EXPECT_EQ(Text(s.Get()), u"AAXAA");
    EXPECT_EQ(s->SetData(u"ignored", 0), S_OK);
    EXPECT_EQ(s->GetLength(), 0);

    EXPECT_EQ(s->SetData(u"hello", -1), S_OK);
    // An index past the end is accepted and a negative one refused. Delete likewise cuts its count
    // of 100 to what there is, leaving h.
    EXPECT_EQ(s->Insert2(99, u"!", 1), S_OK);
    EXPECT_EQ(s->Insert2(-1, u"?", 1), E_INVALIDARG);
    EXPECT_EQ(s->Delete(1, 100), S_OK);
    EXPECT_EQ(Text(s.Get()), u"h");
    EXPECT_EQ(s->Delete(-1, 1), E_INVALIDARG);
    char16_t c = 0;
    // The string is one character long, so index 1 is already past the last.
    EXPECT_EQ(s->GetChar(1, &c), E_INVALIDARG);
    EXPECT_EQ(s->SetChar(0, u'j'), S_OK);
    ComPtr<IZOLVString> sub;
    EXPECT_EQ(Str(u"abcdef")->SubString(2, 10, sub.Out()), S_OK);
    EXPECT_EQ(Text(sub.Get()), u"cdef");
    // The failed call must leave sub null and not with the cdef of the call before.
    EXPECT_EQ(Str(u"abc")->SubString(-1, 1, sub.Out()), E_INVALIDARG);
    EXPECT_EQ(sub, nullptr);

    ComPtr<IZOLVString> h = Str(u"hash me");
    // Both hashes are compared as unsigned, so one with the top bit set does not look different by
    // its sign.
    EXPECT_EQ(static_cast<Cardinal>(h->GetHashCode()), ElfHash(UnicodeString(u"hash me")));
    Integer cmp = 0;
    EXPECT_EQ(Str(u"abc")->Compare(Str(u"ABC").Get(), &cmp, ZOLV_TRUE), S_OK);
    EXPECT_EQ(cmp, 0);
}

TEST(CoreStreamAdapter, SeekAnswersWhetherTheStreamMoved) {
    ComPtr<TZOLVMemoryStreamAdapter> m = rtl::New<TZOLVMemoryStreamAdapter>();
    Int64 written = 0;
    ASSERT_EQ(m->Write("0123456789", 10, &written), S_OK);
    EXPECT_EQ(written, 10);
    // The write left the position at 10. From the start 4 forward gives 4, 3 back from the end
    // gives 7, and the unknown origin 3 is refused without moving.
    EXPECT_EQ(m->Seek(0, ZOLV_SEEK_BEGIN), S_OK);
    EXPECT_EQ(m->Seek(4, ZOLV_SEEK_CURRENT), S_OK); // a relative seek that ran succeeds
    EXPECT_EQ(m->GetPosition(), 4);
    EXPECT_EQ(m->Seek(-3, ZOLV_SEEK_END), S_OK);
    EXPECT_EQ(m->GetPosition(), 7);
    EXPECT_EQ(m->Seek(0, 3), E_INVALIDARG);
    EXPECT_EQ(m->GetPosition(), 7);
    char buf[8] = {};
    // Only three bytes remain from position 7, so a request for 8 returns 3, the count actually
    // read.
    EXPECT_EQ(m->Read(buf, 8), 3);
    EXPECT_EQ(std::string(buf, 3), "789");
    // GetData gives the start of the buffer wherever the position is.
    EXPECT_EQ(std::memcmp(m->GetData(), "0123", 4), 0);

    // The adapter only refers to this stream and does not free it, so the stream is declared first
    // and outlives it.
    TMemoryStream source;
    ComPtr<TZOLVStreamAdapter> ro =
        rtl::New<TZOLVStreamAdapter>(&source, TZOLVStreamOwnership::Reference, true);
    EXPECT_EQ(ro->Write("x", 1, nullptr), E_NOTIMPL);
    EXPECT_EQ(ro->SetSize(1), E_NOTIMPL);

    // A file that does not open raises once and frees its stream once.
    EXPECT_THROW(rtl::New<TZOLVFileStreamAdapterEx>(u"/nonexistent-zolv-folder/missing.bin", fmOpenRead),
                 EStreamError);
}

TEST(CoreObjectListAdapter, IndexesAndEntries) {
    ComPtr<TZOLVObjectListAdapter> list = rtl::New<TZOLVObjectListAdapter>();
    // A null entry is allowed and counts. Asking it for an interface gives E_NOINTERFACE, which
    // tells it apart from an index out of range, E_INVALIDARG.
    EXPECT_EQ(list->Add(nullptr), S_OK);
    EXPECT_EQ(list->Insert(1, Str(u"b").Get()), S_OK); // count appends
    // With two entries the last index to insert at is 2.
    EXPECT_EQ(list->Insert(3, Str(u"c").Get()), E_INVALIDARG);
    EXPECT_EQ(list->GetCount(), 2);
    ComPtr<IZOLVString> s;
    EXPECT_EQ(list->GetObject(0, IZOLVString::IID, s.ReleaseAndGetAddressOf()), E_NOINTERFACE);
    EXPECT_EQ(list->GetObject(1, IZOLVString::IID, s.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(Text(s.Get()), u"b");
    EXPECT_EQ(list->GetObject(2, IZOLVString::IID, s.ReleaseAndGetAddressOf()), E_INVALIDARG);
    EXPECT_EQ(list->Delete(5), E_INVALIDARG);
    EXPECT_EQ(list->SetObject(-1, nullptr), E_INVALIDARG);
    EXPECT_EQ(list->Clear(), S_OK);
    EXPECT_EQ(list->GetCount(), 0);
}

TEST(CoreConfigAdapter, KeyPathsAndValues) {
    ComPtr<TZOLVConfigAdapter> config = rtl::New<TZOLVConfigAdapter>();
    TVUXIniFile* ini = config->Ini();
    // Written straight into the ini file, so the adapter meets raw texts it would not write
    // itself.
    ini->WriteString(u"S", u"Comma", u"1,5");
    ini->WriteString(u"S", u"Dot", u"1.5");
    ini->WriteString(u"S", u"Word", u"abc");
    // Starts at -1 to show that the call for 1,5 wrote the 0.0: a comma is no decimal sign here,
    // yet the result is S_OK.
    double f = -1;
    EXPECT_EQ(config->GetValueAsFloat(Str(u"S\\Comma").Get(), &f), S_OK);
    EXPECT_EQ(f, 0.0);
    EXPECT_EQ(config->GetValueAsFloat(Str(u"S\\Dot").Get(), &f), S_OK);
    EXPECT_EQ(f, 1.5);
    Integer i = 0;
    EXPECT_EQ(config->GetValueAsInt32(Str(u"S\\Word").Get(), &i), E_FAIL);
    EXPECT_EQ(config->GetValueAsInt32(Str(u"S\\Missing").Get(), &i), E_FAIL);
    // The path is the section, a backslash and the key. S alone names no value and is a bad
    // argument, while a missing key or a text that is no number is a failure.
    EXPECT_EQ(config->GetValueAsInt32(Str(u"S").Get(), &i), E_INVALIDARG);
    // Too large for 32 bits, so a value cut on the way would not come back equal.
    EXPECT_EQ(config->SetValueAsInt64(Str(u"S\\Big").Get(), Int64(1) << 40), S_OK);
    Int64 big = 0;
    EXPECT_EQ(config->GetValueAsInt64(Str(u"S\\Big").Get(), &big), S_OK);
    EXPECT_EQ(big, Int64(1) << 40);
    EXPECT_EQ(config->SetValueAsFloat(Str(u"S\\F").Get(), 0.25), S_OK);
    EXPECT_EQ(ini->ReadString(u"S", u"F", u""), u"0.25");

    ComPtr<TZOLVMemoryStreamAdapter> bytes = rtl::New<TZOLVMemoryStreamAdapter>();
    // The stream is stored as text with two hexadecimal digits a byte, so these two bytes become
    // 01AB.
    bytes->Write("\x01\xAB", 2, nullptr);
    EXPECT_EQ(config->SetValueAsStream(Str(u"S\\Bin").Get(), static_cast<IZOLVMemoryStream*>(bytes.Get())),
              S_OK);
    EXPECT_EQ(ini->ReadString(u"S", u"Bin", u""), u"01AB");
    ComPtr<IZOLVStream> back;
    ASSERT_EQ(config->GetValueAsStream(Str(u"S\\Bin").Get(), back.Out()), S_OK);
    EXPECT_EQ(back->GetSize(), 2);
    EXPECT_EQ(config->GetValueAsStream(Str(u"S\\Word").Get(), back.Out()), E_FAIL);

    // An empty key after the backslash is refused and does not fall back to deleting the section;
    // only the bare S below does that.
    EXPECT_EQ(config->Delete(Str(u"S\\").Get()), E_INVALIDARG);
    EXPECT_EQ(config->Delete(Str(u"S\\Dot").Get()), S_OK);
    EXPECT_EQ(config->Delete(Str(u"S\\Dot").Get()), E_FAIL);
    EXPECT_EQ(config->Delete(Str(u"S").Get()), S_OK);
    EXPECT_FALSE(ini->ExistsSection(u"S"));
    EXPECT_EQ(config->Delete(nullptr), E_INVALIDARG);
}

namespace {
// Adds nothing but the inherited constructors, to have a class the test can create.
class TLinked : public TZOLVCustomComponentAdapter {
    ZOLV_CLASS(TLinked, TZOLVCustomComponentAdapter)
public:
    using TZOLVCustomComponentAdapter::TZOLVCustomComponentAdapter;
};
} // namespace
ZOLV_CLASS_IMPL(TLinked)

TEST(CorePropertyList, PropertyZeroAndComponentLinks) {
    TObject system;
    ComPtr<TLinked> adapter = rtl::New<TLinked>(&system);
    Integer v = 0;
    EXPECT_EQ(adapter->GetValueAsInt32(5, &v), E_NOTIMPL);
    ComPtr<IZOLVString> s;
    // Property zero exists but is empty at first, so the answer differs from the E_NOTIMPL of
    // properties the adapter does not have.
    EXPECT_EQ(adapter->GetValueAsObject(0, IZOLVString::IID, s.ReleaseAndGetAddressOf()), E_INVALIDARG);
    EXPECT_EQ(adapter->SetValueAsObject(0, Str(u"mine").Get()), S_OK);
    EXPECT_EQ(adapter->GetValueAsObject(0, IZOLVString::IID, s.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(Text(s.Get()), u"mine");
    EXPECT_EQ(adapter->SetValueAsObject(1, nullptr), E_NOTIMPL);

    // Starts as S_OK so that the refusal can only come from the call. The thread is joined before
    // the value is read, and the property is accepted from the main thread above.
    HRESULT fromWorker = S_OK;
    std::thread([&] { fromWorker = adapter->SetValueAsObject(0, nullptr); }).join();
    EXPECT_EQ(fromWorker, E_ACCESSDENIED);
    // After unlinking, even the object stored before is out of reach, and s is cleared of its
    // earlier value.
    adapter->Unlink();
    EXPECT_EQ(adapter->GetValueAsObject(0, IZOLVString::IID, s.ReleaseAndGetAddressOf()), E_HANDLE);
    EXPECT_EQ(s, nullptr);
    ComPtr<IZOLVObjectAccess> access;
    ASSERT_TRUE(Supports(static_cast<IZOLVPropertyList*>(adapter.Get()), access));
    // The object handed out is the adapter itself, not the linked system object, and this still
    // works after Unlink.
    EXPECT_EQ(access->GetObject(), adapter.Get());
}

TEST(CorePackageWrappers, HelpersOverTheStoredCore) {
    // The wrappers keep using this core from Initialize on, so Finalize has to come before the end
    // of the test, where it is destroyed.
    TZOLVCore core;
    TZOLVAPIWrappers::Initialize(&core);
    // No dispatcher service before Initialize: the program counts as loaded.
    EXPECT_TRUE(ApplicationIsLoaded());
    try {
        void* obj = nullptr;
        CoreCreateObject(MakeGUID("{5A4F4C56-4E6F-6E65-0000-000000000000}"), &obj);
        // Reached only if nothing was thrown, which would otherwise pass unnoticed. The number in
        // the message is E_NOINTERFACE written as a signed decimal.
        FAIL();
    } catch (const EZOLVAPIError& e) {
        EXPECT_EQ(e.Message(), u"Cannot create object (-2147467262)");
    }
    EXPECT_THROW(TZOLVServiceConfig(), EZOLVAPIError);
    EXPECT_EQ(IZOLVStringToString(MakeString(u"made").Get()), u"made");

    ComPtr<TZOLVMemoryStreamAdapter> m = rtl::New<TZOLVMemoryStreamAdapter>();
    m->Write("abcdef", 6, nullptr);
    TZOLVStreamWrapper wrapper(static_cast<IZOLVMemoryStream*>(m.Get()));
    // The wrapper returns the new position, as the runtime's streams do, where the adapter's own
    // Seek returns a result code.
    EXPECT_EQ(wrapper.Seek(0, soEnd), 6);
    EXPECT_EQ(wrapper.Seek(2, soBeginning), 2);
    TZOLVAPIWrappers::Finalize();
    EXPECT_EQ(CoreIntf(), nullptr);
}
