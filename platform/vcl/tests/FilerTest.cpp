/*
 * Checks how a component's published properties travel through the binary component stream, in
 * both directions. One test saves a sample with Save, loads the bytes into a second sample with
 * Load and also looks for exact byte patterns in the output. The other two skip the writer: they
 * assemble streams by hand with Bytes, so the reader meets tags and faults that the writer would
 * not produce from these samples. Each property in the stream is a length-prefixed name, a
 * one-byte tag and then the value that the tag calls for.
 */
#include "platform/vcl/Filer.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Colors.h"

#include <gtest/gtest.h>

#include <string>

namespace vcl_filer_test {

enum TFilerKind { fkNone, fkSome, fkMany };
ZOLV_DECLARE_ENUM_TYPE(TFilerKind);
// Streams carry these values by name, as in tag 7 followed by "fkSome", so renaming an enumerator
// changes the bytes the tests expect.
ZOLV_DEFINE_ENUM_TYPE(TFilerKind, fkNone, fkSome, fkMany)
using TFilerKinds = TSet<TFilerKind, Byte>;

namespace {

// A nested persistent with a defined binary property, like a texture.
class TFilerBlob : public TPersistent {
    ZOLV_CLASS(TFilerBlob, TPersistent)
public:
    std::string Data;
    bool Present = false;
    Integer FSize = 0;
    void DefineProperties(TFiler* filer) override {
        // Data is not a published property; it reaches the stream only through these two
        // callbacks. Present tells the filer whether there is data to write.
        filer->DefineBinaryProperty(u"Data", TFiler::TStreamProc(this, &TFilerBlob::Read),
                                    TFiler::TStreamProc(this, &TFilerBlob::Write), Present);
    }
    void Read(TStream* s) {
        // Takes the whole stream as the value, so it relies on a stream that holds this property's
        // bytes and nothing else. The string must have its full size before ReadBuffer fills it in
        // place.
        Data.assign(size_t(s->Size()), '\0');
        s->ReadBuffer(Data.data(), Int64(Data.size()));
        Present = true;
    }
    void Write(TStream* s) { s->WriteBuffer(Data.data(), Int64(Data.size())); }
};

class TFilerSample : public TComponent {
    ZOLV_CLASS(TFilerSample, TComponent)
public:
    using TComponent::TComponent;
    Integer FNumber = 0;
    Int64 FBig = 0;
    bool FFlag = false;
    TFilerKind FKind = fkNone;
    TFilerKinds FKinds;
    UnicodeString FText;
    // A plain Integer published with the colour type, which is why a stream can hold it as a name
    // such as clBtnFace or as a number.
    Integer FColor = 0;
    TFilerSample* FBuddy = nullptr;
    TFilerBlob Blob;
    // Hands out the embedded object itself, so loading "Blob.Size" or "Blob.Data" changes this
    // sample directly. The cast is needed because the getter is const while the reader writes
    // through the result.
    TFilerBlob* GetBlob() const { return const_cast<TFilerBlob*>(&Blob); }
    // Blob is a member held by value and is never replaced; its contents arrive through the nested
    // paths instead.
    void SetBlob(TFilerBlob*) {}
    TFilerSample* GetBuddy() const { return FBuddy; }
    void SetBuddy(TFilerSample* b) { FBuddy = b; }
};

} // namespace

ZOLV_PUBLISHED(TFilerBlob, rtl::Prop(u"Size", &TFilerBlob::FSize, &TFilerBlob::FSize).Default(0))
ZOLV_PUBLISHED(TFilerSample, rtl::Prop(u"Number", &TFilerSample::FNumber, &TFilerSample::FNumber),
               rtl::Prop(u"Big", &TFilerSample::FBig, &TFilerSample::FBig),
               rtl::Prop(u"Flag", &TFilerSample::FFlag, &TFilerSample::FFlag),
               rtl::Prop(u"Kind", &TFilerSample::FKind, &TFilerSample::FKind),
               rtl::Prop(u"Kinds", &TFilerSample::FKinds, &TFilerSample::FKinds),
               rtl::Prop(u"Text", &TFilerSample::FText, &TFilerSample::FText),
               rtl::Prop(u"Color", &TFilerSample::FColor, &TFilerSample::FColor).Type(vcl::ColorType()),
               rtl::Prop(u"Buddy", &TFilerSample::GetBuddy, &TFilerSample::SetBuddy),
               rtl::Prop(u"Blob", &TFilerSample::GetBlob, &TFilerSample::SetBlob))

namespace {

std::string Save(TComponent* c) {
    TBytesStream s;
    TWriter(s).WriteRootComponent(c);
    return std::string(reinterpret_cast<const char*>(s.Bytes().data()), size_t(s.Size()));
}

void Load(TComponent* c, const std::string& bytes) {
    TBytesStream s;
    s.WriteBuffer(bytes.data(), Int64(bytes.size()));
    // Writing leaves the position at the end, so without this step the reader would find no bytes.
    s.SetPosition(0);
    TReader(s).ReadRootComponent(c);
}

// Builds streams byte by byte.
struct Bytes {
    std::string b;
    Bytes& Raw(std::string_view s) {
        b += s;
        return *this;
    }
    Bytes& U8(unsigned v) {
        b += char(v);
        return *this;
    }
    Bytes& I32(std::int32_t v) {
        // Low byte first: -5 becomes FB FF FF FF, and 300 would become 2C 01 00 00.
        for (int i = 0; i < 4; ++i)
            b += char((std::uint32_t(v) >> (8 * i)) & 255);
        return *this;
    }
    // The length takes a single byte, so s may hold at most 255 bytes.
    Bytes& Short(std::string_view s) { return U8(unsigned(s.size())).Raw(s); }
    // Signature, class name and component name, 4 + 13 + 8 = 25 bytes in all.
    Bytes& Header() { return Raw("TPF0").Short("TFilerSample").Short("Sample1"); }
    // The first zero ends the property list, the second the list of children.
    Bytes& End() { return U8(0).U8(0); }
};

} // namespace

TEST(Filer, RoundTripKeepsEveryKindOfValue) {
    TComponent owner(nullptr);
    auto* buddy = new TFilerSample(&owner);
    buddy->SetName(u"Buddy1");
    auto* a = new TFilerSample(&owner);
    a->SetName(u"A");
    // Too low for 16 bits, as the next value is too large for 32, so the wider integer forms are
    // exercised.
    a->FNumber = -70000;
    a->FBig = Int64(1) << 40;
    a->FFlag = true;
    a->FKind = fkMany;
    a->FKinds = TFilerKinds{fkNone, fkMany};
    a->FColor = Integer(clBtnFace);
    // The stream holds only the name "Buddy1", so the reader has to find the object by that name;
    // all the samples share one owner.
    a->FBuddy = buddy;
    a->Blob.FSize = 3;
    // The explicit length keeps the leading zero byte, which would otherwise end the literal at
    // once.
    a->Blob.Data = std::string("\0\1\2zz", 5);
    a->Blob.Present = true;
    auto* b = new TFilerSample(&owner);
    // Each text leads to a different string form: short, long with a 32-bit length, UTF-8 and
    // UTF-16.
    for (const UnicodeString& text : {UnicodeString(u"plain"), UnicodeString(300, u'x'),
                                      UnicodeString(u"Ωmega"), UnicodeString(u"日本")}) {
        a->FText = text;
        const std::string bytes = Save(a);
        // Cleared so that the check below proves Read ran again in this round.
        b->Blob.Present = false;
        Load(b, bytes);
        EXPECT_EQ(b->FText, text);
        EXPECT_EQ(b->FNumber, -70000);
        EXPECT_EQ(b->FBig, Int64(1) << 40);
        EXPECT_TRUE(b->FFlag);
        EXPECT_EQ(b->FKind, fkMany);
        EXPECT_EQ(b->FKinds, (TFilerKinds{fkNone, fkMany}));
        EXPECT_EQ(TColor(b->FColor), clBtnFace);
        EXPECT_EQ(b->FBuddy, buddy);
        EXPECT_EQ(b->Blob.FSize, 3);
        EXPECT_EQ(b->Blob.Data, a->Blob.Data);
        EXPECT_TRUE(b->Blob.Present);
    }
    // The writer's tags: colour names as identifiers, the shortest integers, strings by content.
    a->FText = u"plain";
    const std::string bytes = Save(a);
    // The literals are split because a hex escape swallows following hex digits: "\x05Color" would
    // take the C as part of the number.
    EXPECT_NE(bytes.find("\x05"
                         "Color\x07\x09"
                         "clBtnFace"),
              std::string::npos);
    EXPECT_NE(bytes.find(std::string("\x04"
                                     "Flag\x09",
                                     6)),
              std::string::npos);
    EXPECT_NE(bytes.find("\x05"
                         "Buddy\x07\x06"
                         "Buddy1"),
              std::string::npos);
    EXPECT_NE(bytes.find("\x09"
                         "Blob.Data\x0A"),
              std::string::npos);
    EXPECT_NE(bytes.find("\x04"
                         "Text\x06\x05"
                         "plain"),
              std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string(2, '\0'));
    a->FText = u"Ωmega";
    // "Ωmega" is 6 bytes in UTF-8 against 10 in UTF-16, and is expected under tag 0x14 with a byte
    // count of 6.
    EXPECT_NE(Save(a).find(std::string("\x04"
                                       "Text\x14\x06\0\0\0",
                                       10)),
              std::string::npos);
    a->FText = u"日本";
    // Here UTF-16 is smaller, 4 bytes against 6, and the count after tag 0x12 is in characters, 2,
    // not bytes.
    EXPECT_NE(Save(a).find(std::string("\x04"
                                       "Text\x12\x02\0\0\0",
                                       10)),
              std::string::npos);
    a->FText = UnicodeString(300, u'x');
    // 300 does not fit a one-byte length, so tag 0x0C follows with 0x012C as four bytes.
    EXPECT_NE(Save(a).find(std::string("\x04"
                                       "Text\x0C\x2C\x01\0\0",
                                       10)),
              std::string::npos);
}

TEST(Filer, ReaderTakesEveryTagWhereTheTypeAllows) {
    TFilerSample s(nullptr);
    // Starts as non-null so that the nil tag has something to clear.
    s.FBuddy = &s;
    Bytes in;
    in.Header();
    // Number, Flag and Text appear more than once and the last value wins; the earlier entries
    // show only that their tags are accepted.
    in.Short("Number").U8(2).U8(0xFE);          // int8 -2
    in.Short("Number").U8(3).U8(0x34).U8(0x12); // int16
    in.Short("Color").U8(4).I32(0x00BCBCBC);    // int32
    in.Short("Kind").U8(7).Short("fkSome");     // identifier
    in.Short("Flag").U8(9);                     // true
    in.Short("Flag").U8(8);                     // false
    // A set is a run of member names closed by an empty one, hence the final zero.
    in.Short("Kinds").U8(11).Short("fkSome").Short("fkMany").U8(0);
    in.Short("Text").U8(6).Short("short");
    in.Short("Text").U8(12).I32(4).Raw("long");
    // Two UTF-16 units, low byte first: 0x0065 and 0x65E5.
    in.Short("Text").U8(18).I32(2).Raw(std::string("\x65\x00\xE5\x65", 4));
    in.Short("Text").U8(20).I32(3).Raw("\xC3\xA9!");
    in.Short("Buddy").U8(13); // nil
    in.Short("Blob.Data").U8(10).I32(2).Raw("hi");
    in.End();
    Load(&s, in.b);
    EXPECT_EQ(s.FNumber, 0x1234);
    EXPECT_EQ(s.FColor, 0xBCBCBC);
    EXPECT_EQ(s.FKind, fkSome);
    EXPECT_FALSE(s.FFlag);
    EXPECT_EQ(s.FKinds, (TFilerKinds{fkSome, fkMany}));
    EXPECT_EQ(s.FText, u"é!");
    EXPECT_EQ(s.FBuddy, nullptr);
    EXPECT_EQ(s.Blob.Data, "hi");
}

TEST(Filer, BadStreamsRaiseReadErrorsAndKeepWhatCameBefore) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* message; // null: any read error
    };
    // Puts a good Number = 7 ahead of the faulty part, so the test can tell that earlier values
    // stay applied.
    auto body = [](auto&& f) {
        Bytes b;
        b.Header();
        b.Short("Number").U8(2).U8(7);
        f(b);
        return b.b;
    };
    // The huge counts promise far more data than the few bytes that follow; 0x40000000 wide
    // characters would also need 0x80000000 bytes, beyond a signed 32-bit size. "children" closes
    // the property list and then gives a name where the closing zero is expected.
    const Case cases[] = {
        {"signature", "TPF1xxxxxxxx", "Invalid stream format"},
        {"empty", "", "Invalid stream format"},
        {"unknown property", body([](Bytes& b) { b.Short("Nope").U8(2).U8(1).End(); }),
         "Error reading Sample.Nope: Property Nope does not exist"},
        {"unknown nested", body([](Bytes& b) { b.Short("Blob.Nope").U8(2).U8(1).End(); }),
         "Error reading Sample.Blob.Nope: Property Nope does not exist"},
        {"path through a value", body([](Bytes& b) { b.Short("Number.X").U8(2).U8(1).End(); }),
         "Error reading Sample.Number.X: Property Number does not exist"},
        {"tag against type", body([](Bytes& b) { b.Short("Number").U8(9).End(); }),
         "Error reading Sample.Number: Invalid property value"},
        {"unknown enum", body([](Bytes& b) { b.Short("Kind").U8(7).Short("fkAll").End(); }), nullptr},
        {"unknown colour", body([](Bytes& b) { b.Short("Color").U8(7).Short("clNoSuch").End(); }), nullptr},
        {"unknown set member", body([](Bytes& b) { b.Short("Kinds").U8(11).Short("x").U8(0).End(); }),
         nullptr},
        {"huge string", body([](Bytes& b) { b.Short("Text").U8(20).I32(0x7FFFFFF0).End(); }), nullptr},
        {"negative binary", body([](Bytes& b) { b.Short("Blob.Data").U8(10).I32(-5).End(); }), nullptr},
        {"huge wide string", body([](Bytes& b) { b.Short("Text").U8(18).I32(0x40000000).End(); }), nullptr},
        {"children", body([](Bytes& b) { b.U8(0).Short("TFilerSample"); }), "Invalid stream format"},
        {"truncated", body([](Bytes&) {}), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TFilerSample s(nullptr);
        // The expected messages start with this name, not with the "Sample1" in the stream's
        // header.
        s.SetName(u"Sample");
        try {
            Load(&s, c.bytes);
            ADD_FAILURE() << "no error";
        } catch (const EReadError& e) {
            if (c.message) {
                EXPECT_EQ(U8(e.Message()), c.message);
            }
        }
        // Tells the cases built by body from the two bare ones: header and Number already take 25
        // + 9 = 34 bytes, while "signature" has 12 and "empty" none.
        if (c.bytes.size() > 30) {
            EXPECT_EQ(s.FNumber, 7); // applied before the fault
        }
        // The loading state must be cleared even when reading ends in an exception.
        EXPECT_FALSE(s.IsLoading());
    }
}

} // namespace vcl_filer_test
