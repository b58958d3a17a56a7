/*
 * Feeds short XML texts to the document class and checks the nodes and attributes built from them,
 * then saves documents and compares the text, loading it again where values must survive. Reading
 * is lenient: broken markup is taken as far as it goes, while a second root under SingleRoot or
 * excessive nesting raises EACXMLDocument. Saving is strict, since bad names, duplicate attributes
 * and forbidden characters are mended on the way out. The tests share no state, and the last one
 * lets xmllint and Python judge the result.
 */
#include "runtime/foundation/VUX.XML.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include "testing/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// An exception from the load passes through to the caller and the document is lost with it. Tests
// that look at what remains after a failure therefore build their document themselves.
std::unique_ptr<TVUXXMLDocument> Load(const RawByteString& text) {
    auto doc = std::make_unique<TVUXXMLDocument>();
    doc->LoadFromString(text);
    return doc;
}

TEST(XMLRead, DeclarationAttributesAndChildText) {
    auto doc = Load("<?xml version=\"1.0\" encoding=\"utf-8\"?><r a=\"x &amp; y\"><c>t</c></r>");
    ASSERT_EQ(doc->GetCount(), 1);
    TVUXXMLNode* r = doc->GetNode(0);
    EXPECT_EQ(r->NodeName, "r");
    // Lookups ignore letter case, for attributes and nodes alike, while NodeName keeps the
    // spelling of the source.
    EXPECT_EQ(r->Attributes()->GetValue("A"), u"x & y");
    ASSERT_NE(r->FindNode("C"), nullptr);
    EXPECT_EQ(r->NodeValueByName("c"), u"t");
}

TEST(XMLRead, EncodingFollowsTheDeclaration) {
    RawByteString cyr = "\xcf\xf0\xe8"; // "При" in Windows-1251
    auto doc = Load("<?xml version=\"1.0\" encoding=\"Windows-1251\"?><r a=\"" + cyr + "\">" + cyr + "</r>");
    // The declared name sets both the encoding kind and the code page, and both text and attribute
    // values are decoded with it.
    EXPECT_EQ(doc->EncodingType, mxeWindows);
    EXPECT_EQ(doc->CodePage, 1251);
    EXPECT_EQ(doc->GetNode(0)->NodeValue(), u"При");
    EXPECT_EQ(doc->GetNode(0)->Attributes()->GetValue("a"), u"При");

    // Without a declaration the bytes count as UTF-8, so the pair d0 9f is one letter.
    auto plain = Load("<r>\xd0\x9f</r>");
    EXPECT_EQ(plain->EncodingType, mxeUTF8);
    EXPECT_EQ(plain->GetNode(0)->NodeValue(), u"П");
}

// Entity order matters: "&amp;quot;" is the text "&quot;", never a quote.
TEST(XMLRead, EntitiesCharacterReferencesAndCData) {
    // References that name no valid character, such as 0 or the surrogate D800, unknown entities
    // and an unfinished "&#" stay in the value as written. CDATA is taken literally, so "&lt;"
    // inside it is not decoded, and it joins the text around it: "x", "1", "y" and "&lt;" give
    // "x1y&lt;".
    struct Case {
        const char* raw;
        const char16_t* value;
    } cases[] = {
        {"&amp;quot;", u"&quot;"},
        {"&lt;a&gt; &apos;&quot;", u"<a> '\""},
        {"&#65;&#x42;&#x1F600;", u"AB\U0001F600"},
        {"&#0;&#xD800;&bogus;&#", u"&#0;&#xD800;&bogus;&#"},
        {"<![CDATA[a &amp; <b>]]>", u"a &amp; <b>"},
        {"x<![CDATA[1]]>y<![CDATA[&lt;]]>", u"x1y&lt;"},
    };
    for (const Case& c : cases) {
        auto doc = Load(std::string("<r>") + c.raw + "</r>");
        EXPECT_EQ(doc->GetNode(0)->NodeValue(), c.value) << c.raw;
    }
}

TEST(XMLRead, WhiteSpaceAndMixedContent) {
    auto doc = Load("<r>  a  </r>");
    EXPECT_EQ(doc->GetNode(0)->NodeValue(), u"  a  ");
    // The reader adds this attribute when a value has blanks at its ends, so that they are still
    // marked as wanted when the document is saved.
    EXPECT_EQ(doc->GetNode(0)->Attributes()->GetValue("xml:space"), u"preserve");

    // Line breaks and tabs around the value count as layout here; they are dropped and no
    // attribute is added.
    doc = Load("<r>\r\n\tv\r\n</r>");
    EXPECT_EQ(doc->GetNode(0)->NodeValue(), u"v");
    EXPECT_FALSE(doc->GetNode(0)->Attributes()->Exists("xml:space"));

    // An explicit preserve switches the trimming off, so the same kind of white space now stays.
    doc = Load("<r xml:space=\"preserve\">\tv\r\n</r>");
    EXPECT_EQ(doc->GetNode(0)->NodeValue(), u"\tv\r\n");

    // Text after the first child is kept; layout between children is not content.
    doc = Load("<r>x<c/>y</r>");
    EXPECT_EQ(doc->GetNode(0)->NodeValue(), u"xy");
    doc = Load("<r>\r\n\t<a/>\r\n\t<b>t</b>\r\n</r>");
    EXPECT_EQ(doc->GetNode(0)->NodeValue(), u"");
    EXPECT_EQ(doc->GetNode(0)->GetCount(), 2);
}

TEST(XMLRead, SingleRootAndRecovery) {
    auto doc = std::make_unique<TVUXXMLDocument>();
    // The message is checked as well as the type, hence the explicit catch. FAIL is reached only
    // if the load did not throw.
    try {
        doc->LoadFromString("<a/><b/>");
        FAIL();
    } catch (const EACXMLDocument& e) {
        EXPECT_EQ(e.Message(), u"Only one Root available");
    }
    EXPECT_EQ(doc->GetCount(), 1); // the part read so far stays
    doc->SingleRoot = false;
    // A load replaces the earlier content: the element left from the failed attempt is gone, so
    // the count is 2 and not 3.
    doc->LoadFromString("<a/><b/>");
    EXPECT_EQ(doc->GetCount(), 2);

    // Broken input never crashes: unterminated quotes, mismatched closings, stray bytes.
    for (const char* bad : {"<r a=\"x><c/></r>", "<r></x><c/>", "\xef\xbb\xbf<r>t", "<<<>>>/>\"'=",
                            "<r><!-- <c> --></r>", "<!DOCTYPE r><r/>", "<r a b=c d=/>", "</r>"}) {
        TVUXXMLDocument d;
        // With several roots allowed, a second top-level element in the broken text cannot raise
        // the exception meant for that case.
        d.SingleRoot = false;
        EXPECT_NO_THROW(d.LoadFromString(bad)) << bad;
    }
    doc = Load("<r>t");
    EXPECT_EQ(doc->GetNode(0)->NodeValue(), u"t");
    // An attribute without a value still counts, so a, b and c make three, and the value of b is
    // not shifted to a neighbour.
    doc = Load("<r a b=\"2\" c/>");
    EXPECT_EQ(doc->GetNode(0)->Attributes()->Count(), 3);
    EXPECT_EQ(doc->GetNode(0)->Attributes()->GetValue("b"), u"2");
}

TEST(XMLRead, DepthIsCapped) {
    // A hundred thousand open elements could exhaust the stack of code that recurses per level, so
    // the reader must stop with an exception. The test only shows that the limit lies above 100
    // levels.
    RawByteString deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    TVUXXMLDocument doc;
    EXPECT_THROW(doc.LoadFromString(deep), EACXMLDocument);
    RawByteString ok;
    for (int i = 0; i < 100; ++i)
        ok += "<a>";
    // The same document is used after the failure, so a refused load must leave it fit for another
    // one. The elements are not closed here either, which the reader tolerates.
    EXPECT_NO_THROW(doc.LoadFromString(ok));
}

TEST(XMLWrite, ExactBytes) {
    TVUXXMLDocument doc;
    doc.Add("r")->SetNodeValue(u"a<b");
    EXPECT_EQ(doc.SaveToString(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<r>a&lt;b</r>\r\n");

    TVUXXMLDocument two;
    TVUXXMLNode* a = two.Add("a");
    a->Attributes()->Add("x", 1);
    a->SetNodeValue(u"v");
    a->Add("b");
    // The value stays right behind the opening tag, and the child follows on its own line with one
    // tab. On reading, that line break and tab are layout and are trimmed off the value.
    EXPECT_EQ(two.SaveToString(),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<a x=\"1\">v\r\n\t<b/>\r\n</a>\r\n");

    // With code page 0 the declaration names Windows-1250. Only the start of the text is compared,
    // as the elements were checked above.
    two.EncodingType = mxeWindows;
    two.CodePage = 0;
    EXPECT_EQ(two.SaveToString().substr(0, 43), "<?xml version=\"1.0\" encoding=\"Windows-1250\"");
    // Without an encoding the attribute is left out, but the blank before the closing mark
    // remains.
    two.EncodingType = mxeNone;
    EXPECT_EQ(two.SaveToString().substr(0, 25), "<?xml version=\"1.0\" ?>\r\n<");
}

TEST(XMLWrite, RoundTripKeepsValues) {
    TVUXXMLDocument doc;
    TVUXXMLNode* r = doc.Add("r");
    r->Attributes()->SetValue("q", u"\"'&<>\U0001F600");
    r->Add("c")->SetNodeValue(u"  spaced  ");
    r->Add("d")->SetNodeValue(u"&quot; Привет");
    TVUXXMLDocument back;
    back.LoadFromString(doc.SaveToString());
    TVUXXMLNode* b = back.GetNode(0);
    EXPECT_EQ(b->Attributes()->GetValue("q"), u"\"'&<>\U0001F600");
    EXPECT_EQ(b->NodeValueByName("c"), u"  spaced  ");
    EXPECT_EQ(b->NodeValueByName("d"), u"&quot; Привет");
    // Saving what was read must give the same text again, including the mark that keeps the blanks
    // around "spaced".
    EXPECT_EQ(back.SaveToString(), doc.SaveToString());

    // A preserved value followed by children gets no layout that would join it when read back;
    // names that become equal once their stray bytes are replaced are written once.
    TVUXXMLDocument mixed;
    TVUXXMLNode* m = mixed.Add("m");
    m->SetNodeValue(u"two\nlines");
    m->Add("k");
    m->Add("l");
    // Both stray characters become an underscore, so "a/" and "a$" turn into the same name. Only
    // the first is written, with value 1, because a repeated attribute would make the text
    // ill-formed.
    m->Attributes()->Add("a/", u"1");
    m->Attributes()->Add("a$", u"2");
    // The value holds a line break, so it is marked as preserved and the first child follows it at
    // once. Layout before that child would be read back as part of the value; between the children
    // it does no harm.
    const RawByteString saved = mixed.SaveToString();
    EXPECT_EQ(saved.substr(saved.find("<m")),
              "<m xml:space=\"preserve\" a_=\"1\">two\nlines<k/>\r\n\t<l/>\r\n</m>\r\n");
    TVUXXMLDocument again;
    again.LoadFromString(saved);
    EXPECT_EQ(again.GetNode(0)->NodeValue(), u"two\nlines");
    EXPECT_EQ(again.SaveToString(), saved);

    // A repeated xml:space follows the value like a single one: the first save is the last form.
    for (const char* text : {"<a xml:space=\"x\" xml:spaCe=\"y\">plain</a>",
                             "<a xml:space=\"preserve\" xml:space=\"z\"> padded </a>"}) {
        SCOPED_TRACE(text);
        // The first save may differ from the input, so it is compared with its own reload and not
        // with the source text.
        const RawByteString first = Load(text)->SaveToString();
        EXPECT_EQ(Load(first)->SaveToString(), first);
    }
}

TEST(XMLNodes, TreeOperations) {
    TVUXXMLDocument doc;
    TVUXXMLNode* node = nullptr;
    // The final true creates what is missing, so on an empty document the call builds a with b
    // inside it. With false, as below, a missing step makes the result false.
    EXPECT_TRUE(doc.FindNode({"a", "b"}, 1, node, true));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->NodeName, "b");
    EXPECT_EQ(node->Parent()->NodeName, "a");
    TVUXXMLNode* again = nullptr;
    EXPECT_TRUE(doc.FindNode({"A", "B"}, 1, again, false));
    EXPECT_EQ(again, node);
    EXPECT_FALSE(doc.FindNode({"a", "x"}, 1, again, false));

    TVUXXMLNode* a = doc.GetNode(0);
    TVUXXMLNode* c = a->Add("c");
    a->SetParent(node); // into its own child: refused
    EXPECT_EQ(a->Parent(), &doc);
    c->SetParent(node);
    EXPECT_EQ(c->Parent(), node);
    // Moving c below b took it out of the list of a, so only b is left there.
    EXPECT_EQ(a->GetCount(), 1);
    a->Add("z");
    a->Add("m");
    // The children are now b, z, m; moving index 2 to the front gives m, b, z, and the sort then
    // gives b, m, z.
    a->GetNode(2)->SetIndex(0);
    EXPECT_EQ(a->GetNode(0)->NodeName, "m");
    a->Sort([](TVUXXMLNode* x, TVUXXMLNode* y) { return x->NodeName.compare(y->NodeName); });
    EXPECT_EQ(a->GetNode(0)->NodeName, "b");
    EXPECT_EQ(a->GetNode(2)->NodeName, "z");
    // A deleted node removes itself from its parent, so the count drops and no stale entry
    // remains.
    delete a->GetNode(2);
    EXPECT_EQ(a->GetCount(), 2);
    EXPECT_EQ(a->GetNode(5), nullptr);

    TVUXXMLDocument copy;
    copy.Assign(&doc);
    EXPECT_EQ(copy.SaveToString(), doc.SaveToString());
    // The document already has its root, so the rule of a single root holds for adding nodes as
    // well as for reading.
    EXPECT_THROW(doc.Add("second"), EACXMLDocument);
}

TEST(XMLAttributes, TypedValues) {
    TVUXXMLAttributes attrs;
    attrs.SetValueInteger("i", -5);
    attrs.SetValueBoolean("b", true);
    attrs.SetValueDouble("d", 1.5);
    attrs.SetValueRect("r", TRect{1, 2, 3, 4});
    attrs.SetValueSize("s", TSize{5, 6});
    attrs.Add("n", u"x");
    EXPECT_EQ(attrs.GetValueInteger("I", 0), -5);
    // Text that is not a number gives the default for integers, just as a missing attribute does.
    // For doubles only the missing one does; unreadable text throws, as checked below.
    EXPECT_EQ(attrs.GetValueInteger("n", 7), 7);
    EXPECT_EQ(attrs.GetValueInteger("missing", 9), 9);
    EXPECT_TRUE(attrs.GetValueBoolean("b", false));
    EXPECT_EQ(attrs.GetValue("d"), u"1.5");
    EXPECT_DOUBLE_EQ(attrs.GetValueDouble("d", 0), 1.5);
    EXPECT_DOUBLE_EQ(attrs.GetValueDouble("missing", 2.5), 2.5);
    EXPECT_THROW(attrs.GetValueDouble("n", 0), EConvertError);
    EXPECT_EQ(attrs.GetValueRect("r"), (TRect{1, 2, 3, 4}));
    EXPECT_EQ(attrs.GetValueSize("s").cx, 5);
    EXPECT_TRUE(attrs.Rename("n", "m"));
    EXPECT_TRUE(attrs.Remove("M"));
    EXPECT_FALSE(attrs.Exists("m"));
    EXPECT_EQ(attrs.GetItem(99), nullptr);
}

TEST(XMLDocument, FilesStreamsAndMissingFiles) {
    UnicodeString path = rtl::Utf8ToUtf16(std::string(getenv("TMPDIR")) + "/doc.xml");
    TVUXXMLDocument doc;
    doc.Add("r")->SetNodeValue(u"v");
    doc.SaveToFile(path);
    TVUXXMLDocument back(path);
    EXPECT_EQ(back.GetNode(0)->NodeValue(), u"v");
    // A missing file raises no exception but empties the document, so the root loaded before is
    // gone.
    back.LoadFromFile(path + u".missing");
    EXPECT_EQ(back.GetCount(), 0);

    TMemoryStream stream;
    doc.SaveToStream(&stream);
    // Saving leaves the position behind the written data, so the stream is rewound before it is
    // read.
    stream.SetPosition(0);
    TVUXXMLDocument fromStream(&stream);
    EXPECT_EQ(fromStream.GetNode(0)->NodeValue(), u"v");
}

// What we write is read by libxml2 and Python; what Python writes reads back.
TEST(XMLInterop, XmllintAndPython) {
    ZOLV_REQUIRE_TOOL("xmllint");
    using zolv::testing::RunTool;
    const std::string dir = zolv::testing::MakeTempDir("xml").string();
    TVUXXMLDocument doc;
    TVUXXMLNode* r = doc.Add("root");
    // The character \x01 is not allowed in XML 1.0, even as a reference, so the writer has to drop
    // it; the same goes for \x02 in the text below.
    r->Attributes()->Add("q", u"a\"b'<&>\x01");
    r->Attributes()->Add("q", u"duplicate");
    r->Add("t")->SetNodeValue(u"  Привет ]]> \x02 \U0001F600 ");
    // A name with a blank, an empty name and one that starts with a digit are not valid in XML.
    // The exit code 0 of xmllint shows that the writer replaced them.
    r->Add("bad name");
    r->Add("")->Attributes()->Add("1x", u"v");
    doc.SaveToFile(rtl::Utf8ToUtf16(dir + "/ours.xml"));
    EXPECT_EQ(RunTool({"xmllint", "--noout", dir + "/ours.xml"}), 0);
    std::string py;
    EXPECT_EQ(RunTool({"/usr/bin/python3", "-c",
                       "import sys, xml.etree.ElementTree as E; r=E.parse(sys.argv[1]).getroot(); "
                       "print(r.get('q')); print(r.find('t').text)",
                       dir + "/ours.xml"},
                      &py),
              0);
    // The two blanks after "]]>" are those that stood on either side of the dropped \x02. Each
    // print adds its own line break.
    EXPECT_EQ(py, "a\"b'<&>\n  Привет ]]>  \xf0\x9f\x98\x80 \n");

    ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                       "import sys, xml.etree.ElementTree as E; r=E.Element('r', a='x&y\"'); "
                       "c=E.SubElement(r,'c'); c.text='<Ä>'; c.tail='tail'; d=E.SubElement(r,'d', k='1'); "
                       "E.ElementTree(r).write(sys.argv[1], encoding='utf-8', xml_declaration=True)",
                       dir + "/py.xml"}),
              0);
    TVUXXMLDocument back(rtl::Utf8ToUtf16(dir + "/py.xml"));
    ASSERT_EQ(back.GetCount(), 1);
    TVUXXMLNode* pr = back.GetNode(0);
    EXPECT_EQ(pr->Attributes()->GetValue("a"), u"x&y\"");
    EXPECT_EQ(pr->NodeValueByName("c"), u"<Ä>");
    // Python keeps text behind an element as the tail of that element; here it belongs to the
    // parent's value.
    EXPECT_EQ(pr->NodeValue(), u"tail");
    EXPECT_EQ(pr->FindNode("d")->Attributes()->GetValueInteger("k", 0), 1);
}

} // namespace
