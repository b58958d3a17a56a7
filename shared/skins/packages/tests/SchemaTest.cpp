// Skin schemas: a component tree with a published property of every kind written to XML and
// read back, pictures going to package files, references fixed up by name; save, load and
// save again give the same XML. The fuzz targets' seeds are replayed here too.

#include "fuzz/SchemaTree.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.XML.h"
#include "shared/skins/base/RUK.Schema.h"
#include "shared/skins/packages/RUK.Skins.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace ruk::fuzz {
// Declared by hand because neither entry has a header here, so the signatures must match
// PackageFuzz.cpp and SchemaFuzz.cpp. Both definitions stay outside the ZOLV_FUZZ_REPLAY guard,
// which removes just the libFuzzer entry points, so this test can link the bodies.
int OnePackage(const std::uint8_t* data, std::size_t size);
int OneSchema(const std::uint8_t* data, std::size_t size);
} // namespace ruk::fuzz

namespace {

// Fills the bitmap with a pattern that depends on the seed and the pixel index, so pictures
// painted with different seeds can't be mistaken for each other. The casts to Byte wrap modulo
// 256: with seed 10 pixel 0 is {10, 30, 200, 255} and pixel 1 is {11, 31, 199, 255}.
void Paint(TVUXBitmap& bitmap, Integer width, Integer height, Byte seed) {
    bitmap.SetSize(width, height);
    TRGBColors pixels = acGetBitmapBits(bitmap);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = {Byte(seed + i), Byte(seed * 3 + i), Byte(200 - i), 255};
    acSetBitmapBits(bitmap, pixels);
}

// The owner is declared before the items because members are initialised in order and the items
// need it. The items are not deleted here: the owner component frees them. They are created in the
// order First, Second, which gives Second the component index 1 that the unnamed-object test
// relies on.
struct Tree {
    TComponent owner{nullptr};
    TSchemaTestItem* first = new TSchemaTestItem(&owner);
    TSchemaTestItem* second = new TSchemaTestItem(&owner);
    Tree() {
        first->SetName(u"First");
        second->SetName(u"Second");
    }
};

// Gives the first item values that differ from the defaults declared in SchemaTree.cpp, since a
// property left at its default would prove nothing about writing and reading it.
void Fill(Tree& t) {
    TSchemaTestItem& a = *t.first;
    a.FCount = -42;
    a.FColor = static_cast<TColor>(0x00123456);
    a.FFill = 0x80FF2000;
    a.FMode = stmSlow;
    a.FFlags = TSchemaTestFlags{stfA, stfC};
    a.FScale = 1.5;
    // The ampersand and angle brackets need escaping in XML, and the accented letter needs more
    // than one byte in UTF-8.
    a.FCaption = u"Play & <go> \u00e9";
    a.FBounds = TRect{1, 2, 30, 40};
    a.FExtent = TSize{5, 6};
    a.FVisible = false;
    a.Font()->SetName(u"DejaVu Sans");
    a.Font()->SetHeight(-13);
    a.Font()->SetStyle(TFontStyles{fsBold});
    a.Font()->SetColor(static_cast<TColor>(0x000080));
    a.Font()->SetShadowColor(static_cast<TColor>(0x101010));
    TRUKBitmap image;
    Paint(image, 4, 2, 10);
    a.Image()->Assign(image);
    a.Image()->SetFrameCount(2);
    Paint(*a.Picture(), 2, 3, 50);
    TRUKBitmap texture;
    Paint(texture, 3, 3, 90);
    a.Style()->Texture()->Assign(texture);
    a.Style()->FColor = static_cast<TColor>(0x00FF00);
    a.Style()->FMargin = 7;
    // With the link back from the second item below, this makes a cycle, so at least one link must
    // name an item whose node has not been read yet.
    a.SetLink(t.second);
    t.second->FCaption = u"Second one";
    t.second->SetLink(t.first);
}

// The two items written as children of one root, in the package's resources.
RawByteString Write(Tree& t, TRUKSkinResources& resources) {
    TVUXXMLDocument document;
    TVUXXMLNode* root = document.Add("skin");
    TRUKSchema schema(&resources);
    // Read takes the nodes by position, so the order of the two saves has to stay first, then
    // second.
    schema.SaveObject(t.first, root->Add("item"));
    schema.SaveObject(t.second, root->Add("item"));
    return document.SaveToString();
}

// Loads both items from the XML that Write made and resolves their links by name. The resources
// must be the ones the XML was written with, because the pictures are found there. It returns void
// because ASSERT_NE needs that; a failed assertion leaves this function but not the calling test.
void Read(Tree& t, const RawByteString& xml, TRUKSkinResources& resources, Integer references) {
    TVUXXMLDocument document;
    document.LoadFromString(xml);
    TVUXXMLNode* root = document.GetNode(0);
    ASSERT_NE(root, nullptr);
    TRUKSchema schema(&resources);
    schema.LoadObject(t.first, root->GetNode(0));
    schema.LoadObject(t.second, root->GetNode(1));
    // Counted after both loads and before the fixup: links wait as names until all the items
    // exist. The count includes names that will not be found, which is why the foreign schema
    // expects 1.
    EXPECT_EQ(schema.PendingReferenceCount(), references);
    schema.FixupReferences([&](const UnicodeString& name) { return t.owner.FindComponent(name); });
    EXPECT_EQ(schema.PendingReferenceCount(), 0);
}

// Returns the raw pixel bytes as a string so that EXPECT_EQ can compare them. Width and height are
// not part of the result.
std::string Pixels(const TVUXBitmap& bitmap) {
    const TRGBColors p = acGetBitmapBits(bitmap);
    return std::string(reinterpret_cast<const char*>(p.data()), p.size() * sizeof(TRGBQuad));
}

// Reads Width * Height pixels straight from Bits(), so a 4 by 2 image gives 8 times
// sizeof(TRGBQuad) bytes.
std::string Pixels(const TVUXSkinImage& image) {
    return std::string(reinterpret_cast<const char*>(image.Bits()),
                       static_cast<std::size_t>(image.Width() * image.Height()) * sizeof(TRGBQuad));
}

} // namespace

// Writes a filled tree, loads it into a fresh one from the same resources, compares the values one
// by one, then writes the loaded tree and expects identical text. The value checks show which
// property went wrong; the last comparison also catches differences nobody listed.
TEST(SkinSchema, EveryPropertyKindSurvivesSaveLoadSave) {
    Tree source;
    Fill(source);
    TRUKSkinResources resources;
    const RawByteString xml = Write(source, resources);
    // Pictures are package files named by object and property path.
    for (const char16_t* name : {u"First.Image.vdimg", u"First.Picture.bmp", u"First.Style.Texture.vdimg"})
        EXPECT_TRUE(resources.Files().Exists(name)) << rtl::Utf16ToUtf8(name);
    EXPECT_FALSE(resources.Files().Exists(u"Second.Picture.bmp")); // an empty bitmap is not stored
    // A link is stored as the target's component name, which is what FixupReferences later looks
    // up.
    EXPECT_NE(xml.find("name=\"Link\" value=\"Second\""), RawByteString::npos) << xml;

    Tree loaded;
    // Two references wait: First to Second and Second to First.
    Read(loaded, xml, resources, 2);
    const TSchemaTestItem& a = *loaded.first;
    EXPECT_EQ(a.FCount, -42);
    EXPECT_EQ(a.FColor, static_cast<TColor>(0x00123456));
    EXPECT_EQ(a.FFill, 0x80FF2000u);
    EXPECT_EQ(a.FMode, stmSlow);
    EXPECT_EQ(a.FFlags, (TSchemaTestFlags{stfA, stfC}));
    EXPECT_EQ(a.FScale, 1.5);
    EXPECT_EQ(a.FCaption, u"Play & <go> \u00e9");
    EXPECT_EQ(a.FBounds, (TRect{1, 2, 30, 40}));
    EXPECT_EQ(a.FExtent, (TSize{5, 6}));
    EXPECT_FALSE(a.FVisible);
    EXPECT_EQ(a.Font()->Name(), u"DejaVu Sans");
    EXPECT_EQ(a.Font()->Height(), -13);
    EXPECT_EQ(a.Font()->Style(), TFontStyles{fsBold});
    EXPECT_EQ(a.Font()->Color(), static_cast<TColor>(0x000080));
    EXPECT_EQ(a.Font()->ShadowColor(), static_cast<TColor>(0x101010));
    EXPECT_EQ(a.Image()->FrameCount(), 2);
    EXPECT_EQ(Pixels(*a.Image()), Pixels(*source.first->Image()));
    EXPECT_EQ(Pixels(*a.Picture()), Pixels(*source.first->Picture()));
    EXPECT_EQ(Pixels(*a.Style()->Texture()), Pixels(*source.first->Style()->Texture()));
    EXPECT_EQ(a.Style()->FColor, static_cast<TColor>(0x00FF00));
    EXPECT_EQ(a.Style()->FMargin, 7);
    EXPECT_EQ(a.Link(), loaded.second);
    EXPECT_EQ(loaded.second->Link(), loaded.first);
    EXPECT_EQ(loaded.second->FCaption, u"Second one");

    // A second, empty package, so the picture names are made anew and must come out the same as in
    // the first save.
    TRUKSkinResources again;
    EXPECT_EQ(Write(loaded, again), xml);
}

// An object without a name writes its pictures under a name that is the same in every run (its
// place among its owner's components), and a text that XML cannot hold is refused, not dropped.
TEST(SkinSchema, UnnamedObjectsGetStableNamesAndControlCharactersAreRefused) {
    // Second is the item whose name is removed. It was created after First, so its index among the
    // owner's components is 1 and its pictures go under "~1".
    Tree t;
    Fill(t);
    t.second->SetName(u"");
    TRUKBitmap image;
    Paint(image, 2, 2, 30);
    t.second->Image()->Assign(image);
    TRUKSkinResources resources;
    const RawByteString xml = Write(t, resources);
    EXPECT_NE(xml.find("value=\"~1.Image\""), RawByteString::npos) << xml;
    EXPECT_TRUE(resources.Files().Exists(u"~1.Image.vdimg"));

    // A control character, a noncharacter and a high surrogate without its partner: XML 1.0 allows
    // none of the three.
    for (const char16_t* caption : {u"a\u001Eb", u"\uFFFE", u"x\xD800"}) {
        t.second->FCaption = caption;
        TRUKSkinResources other;
        // A try block instead of EXPECT_THROW, because the message is examined too: it has to name
        // the property in quotes so that the culprit can be found.
        try {
            Write(t, other);
            ADD_FAILURE() << "written: " << rtl::Utf16ToUtf8(caption);
        } catch (const ERUKException& e) {
            EXPECT_NE(e.Message().find(u"\"Caption\""), UnicodeString::npos) << rtl::Utf16ToUtf8(e.Message());
        }
    }
    // Tabs, line ends and characters beyond the basic plane are fine.
    t.second->FCaption = u"a\tb\r\nc \U0001F3B5";
    // A fresh package again, so nothing from the refused writes can affect this one.
    TRUKSkinResources fine;
    EXPECT_NO_THROW(Write(t, fine));
}

TEST(SkinSchema, ForeignSchemasAreReadAsFarAsTheyMakeSense) {
    Tree t;
    TRUKSkinResources resources;
    // Unknown names are ignored, names match ignoring case, a picture that is not in the
    // package clears the property, a reference to nothing stays nil.
    Read(t,
         "<skin><item><properties>"
         "<property name=\"count\" value=\"9\"/>"
         "<property name=\"NoSuchThing\" value=\"1\"/>"
         "<property name=\"Image\" value=\"Missing.Image\"/>"
         "<property name=\"Style\"><property name=\"Margin\" value=\"4\"/>"
         "<property name=\"Deeper\"><property name=\"X\" value=\"1\"/></property></property>"
         "<property name=\"Link\" value=\"Nobody\"/>"
         "</properties></item><item/></skin>",
         resources, 1);
    // The XML says "count" in lower case and the property is published as "Count".
    EXPECT_EQ(t.first->FCount, 9);
    // Margin arrives although an unknown nested property follows it in the same Style node.
    EXPECT_EQ(t.first->Style()->FMargin, 4);
    EXPECT_TRUE(t.first->Image()->GetEmpty());
    // Read has already checked that nothing is pending, so the name that was not found is dropped,
    // not kept for a later fixup.
    EXPECT_EQ(t.first->Link(), nullptr);
    // An enumeration name that means nothing is refused.
    Tree bad;
    // Here the item node is the document's root, so GetNode(0) is passed to LoadObject directly.
    TVUXXMLDocument document;
    document.LoadFromString(
        "<item><properties><property name=\"Mode\" value=\"stmWarp\"/></properties></item>");
    TRUKSchema schema(&resources);
    EXPECT_THROW(schema.LoadObject(bad.first, document.GetNode(0)), Exception);
}

// Runs the stored seeds through the same functions the fuzzers call. Both return 0 even for
// refused input, so a real failure shows as an abort or an exception that gets out, and the trace
// names the seed when an expectation fails.
TEST(SkinFuzzSeeds, ReplayThroughTheFuzzEntries) {
    const auto seeds = std::filesystem::path(ZOLV_TEST_SOURCE_DIR) / "fuzz" / "seeds";
    int replayed = 0;
    for (const char* target : {"package", "schema"}) {
        for (const auto& entry : std::filesystem::directory_iterator(seeds / target)) {
            SCOPED_TRACE(entry.path().string());
            const std::string bytes = zolv::testing::ReadFileBytes(entry.path());
            const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
            if (std::strcmp(target, "package") == 0)
                EXPECT_EQ(ruk::fuzz::OnePackage(data, bytes.size()), 0);
            else
                EXPECT_EQ(ruk::fuzz::OneSchema(data, bytes.size()), 0);
            ++replayed;
        }
    }
    // A lower bound, so that seed folders that lost their files do not let the test pass without
    // replaying anything.
    EXPECT_GE(replayed, 6);
}
