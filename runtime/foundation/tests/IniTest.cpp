/*
 * Exercises an INI object that holds sections as ordered lists of lines, reads and writes typed
 * values in them and saves them in the encoding they were loaded from. Text enters from a file or
 * LoadFromString, sections and keys are found without regard to letter case through cached hashes,
 * and the result leaves through UpdateFile, SaveToFile or SaveToStream. Many tests compare whole
 * files byte for byte, because lines nobody changed must come back as they were. Results also
 * depend on the global ANSI code page and FormatSettings, so a test that sets these directly puts
 * them back.
 */
#include "runtime/foundation/VUX.INI.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Graphics.h"
#include "runtime/foundation/VUX.HashUtils.h"
#include "runtime/foundation/tests/FileTestSupport.h"
#include "runtime/foundation/tests/StreamTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace fs = std::filesystem;
using namespace zolv::testing;

namespace {

// Converts UTF-8 text with iconv and puts the byte-order mark in front.
std::string Iconv(const fs::path& dir, const std::string& utf8, const std::string& to,
                  const std::string& bom) {
    const fs::path in = dir / "in.txt", out = dir / ("out-" + to);
    WriteFileBytes(in, utf8);
    std::string converted;
    // iconv writes to its standard output, which RunTool collects. ASSERT cannot be used in a
    // function that returns a value, so a failed run is recorded and the caller goes on with
    // whatever was collected.
    EXPECT_EQ(RunTool({"iconv", "-f", "UTF-8", "-t", to, in.string()}, &converted), 0);
    return bom + converted;
}

// A file already in the form a save writes: each section, its lines, one empty line.
const std::string kCanonical = "[General]\r\n"
                               "; kept as written\r\n"
                               "Name=Zoë Café €\r\n"
                               "Volume = 80\r\n"
                               "\r\n"
                               "[Dup]\r\n"
                               "A=first\r\n"
                               "\r\n"
                               "[Dup]\r\n"
                               "A=second\r\n"
                               "\r\n";

} // namespace

TEST(IniFile, ByteExactRoundTripsInEachEncoding) {
    ZOLV_REQUIRE_TOOL("iconv");
    // The CP1252 case has no byte-order mark to announce its encoding, so the code page is fixed
    // before any file is loaded.
    CodePageScope cp(1252);
    const fs::path dir = MakeTempDir("ini");
    struct Case {
        std::string charset, bom;
        TStringEncoding encoding;
        std::string extra; // a line only this encoding can carry
    };
    const Case cases[] = {
        {"UTF-16LE", "\xFF\xFE", stUnicode, "Emoji=😀 ✓\r\n"},
        {"UTF-8", "\xEF\xBB\xBF", stUTF8, "Emoji=😀 ✓\r\n"},
        {"CP1252", "", stANSI, "Quote=“„”\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        // The characters of kCanonical all exist in CP1252, the euro sign included, so one text
        // serves all three encodings. Whatever is particular to one goes into the Extra section.
        const std::string text = "[Extra]\r\n" + c.extra + "\r\n" + kCanonical;
        const std::string bytes = Iconv(dir, text, c.charset, c.bom);
        const fs::path file = dir / ("t-" + c.charset + ".ini");
        WriteFileBytes(file, bytes);

        TVUXIniFile ini(W(file));
        EXPECT_EQ(ini.Encoding(), c.encoding);
        EXPECT_FALSE(ini.Modified());
        EXPECT_EQ(ini.ReadString(u"general", u"NAME", u""), u"Zoë Café €");
        // The line splits right at the "=", so the space before it belongs to the key and the one
        // after it to the value.
        EXPECT_EQ(ini.ReadString(u"General", u"Volume ", u""), u" 80"); // nothing is trimmed
        // Of two sections with the same name the first answers reads, yet both are counted and
        // both are saved.
        EXPECT_EQ(ini.ReadString(u"Dup", u"A", u""), u"first");
        EXPECT_EQ(ini.GetSectionCount(), 4);
        // UpdateFile does not write an unmodified object. Without the flag the check below would
        // compare the file with its own old bytes.
        ini.SetModified(true);
        ASSERT_TRUE(ini.UpdateFile());
        EXPECT_EQ(ReadFileBytes(file), bytes);

        // What iconv reads back from our own save of the same text.
        TVUXIniFile fresh;
        // Text from a string brings no file encoding along, so the argument of SaveToFile decides
        // both the character set and the byte-order mark.
        fresh.LoadFromString(rtl::Utf8ToUtf16(text));
        const fs::path saved = dir / ("s-" + c.charset + ".ini");
        ASSERT_TRUE(fresh.SaveToFile(W(saved), c.encoding));
        EXPECT_EQ(ReadFileBytes(saved), bytes);
    }
}

// A file in CP1251 under a UTF-8 locale with no code page set: read in the detected code page,
// and saved back in it, so every line nobody changed keeps its bytes; a value that CP1251 cannot
// hold turns the file into UTF-8 instead of losing it.
TEST(IniFile, AnEightBitFileUnderAUtf8LocaleKeepsItsUntouchedBytes) {
    ZOLV_REQUIRE_TOOL("iconv");
    rtl::SetSystemAnsiCodePage(CP_UTF8);
    // An ASSERT returns from the test at once, and the destructor still resets the code page then.
    // Locals are destroyed in reverse order, so this reset comes after cp is gone.
    struct Restore {
        ~Restore() { rtl::SetSystemAnsiCodePage(0); }
    } restore;
    CodePageScope cp(0);
    const fs::path dir = MakeTempDir("ini1251");
    const std::string text = "[Плеер]\r\n"
                             "; настройки пользователя\r\n"
                             "Скин=Тёмная тема\r\n"
                             "Папка=/home/пётр/Музыка\r\n"
                             "Volume=80\r\n"
                             "\r\n"
                             "[Списки]\r\n"
                             "Последний=Русский рок.m3u\r\n"
                             "\r\n";
    const std::string bytes = Iconv(dir, text, "CP1251", "");
    const fs::path file = dir / "player.ini";
    WriteFileBytes(file, bytes);
    {
        TVUXIniFile ini(W(file));
        EXPECT_EQ(ini.Encoding(), stANSI);
        EXPECT_EQ(ini.CodePage(), 1251u);
        EXPECT_EQ(ini.ReadString(u"Плеер", u"Скин", u""), u"Тёмная тема");
        // One change is plain ASCII and the other needs Cyrillic letters, so the save has to
        // encode new text in the detected code page, not just copy old bytes.
        ini.WriteInteger(u"Плеер", u"Volume", 90);
        ini.WriteString(u"Списки", u"Последний", u"Кино.m3u");
        ASSERT_TRUE(ini.UpdateFile());
    }
    // The expected file is the original with just two values replaced, so a change to any other
    // byte, the comment line included, fails the comparison.
    std::string expected = bytes;
    const std::string volume = "Volume=80";
    expected.replace(expected.find(volume), volume.size(), "Volume=90");
    const std::string last = Iconv(dir, "Русский рок.m3u", "CP1251", ""),
                      now = Iconv(dir, "Кино.m3u", "CP1251", "");
    expected.replace(expected.find(last), last.size(), now);
    EXPECT_EQ(ReadFileBytes(file), expected);

    {
        TVUXIniFile ini(W(file));
        // CP1251 has no Greek letters such as ζ or ρ, so this single value forces the whole file
        // into another encoding.
        ini.WriteString(u"Списки", u"Последний", u"Ζορμπάς.m3u");
        ASSERT_TRUE(ini.UpdateFile());
    }
    const std::string utf8 = ReadFileBytes(file);
    EXPECT_EQ(utf8.substr(0, 3), "\xEF\xBB\xBF");
    TVUXIniFile again(W(file));
    EXPECT_EQ(again.Encoding(), stUTF8);
    // This line was never written by the test, so it shows that the old CP1251 text was converted
    // along with the new value.
    EXPECT_EQ(again.ReadString(u"Плеер", u"Папка", u""), u"/home/пётр/Музыка");
    EXPECT_EQ(again.ReadString(u"Списки", u"Последний", u""), u"Ζορμπάς.m3u");
}

TEST(IniFile, LoadKeepsSectionLinesAndDropsTheRest) {
    TVUXIniFile ini;
    // LF, CR LF, a lone CR and U+2028 each end a line here. A leading "[" is enough to open a
    // section, even where the closing bracket is missing.
    ini.LoadFromString(
        u"orphan=1\n; before any section\n\n[One]\nk=v\n\n; note\r\n[Broken\rx=1\u2028[Empty]\n[Two]\r\n"
        u"plain line\r\nk=2");
    // The four are One, Broke, Empty and Two: an empty section counts in memory although a save
    // leaves it out.
    EXPECT_EQ(ini.GetSectionCount(), 4);
    EXPECT_EQ(ini.GetSectionName(1), u"Broke"); // the last character goes, whatever it is
    EXPECT_THROW(ini.GetSectionName(4), EListError);
    EXPECT_FALSE(ini.ExistsKey(u"One", u"orphan"));
    EXPECT_FALSE(ini.ExistsKey(u"Two", u"plain line")); // a line without "=" has no key
    EXPECT_FALSE(ini.ExistsKey(u"Two", u""));
    // Blank lines are dropped and comments kept, and the lines are joined with CR LF whatever
    // ended them in the source.
    EXPECT_EQ(ini.GetSectionData(u"one"), u"k=v\r\n; note\r\n");
    EXPECT_EQ(ini.GetSectionData(u"Missing"), u"");
    TMemoryStream m;
    ini.SaveToStream(&m, stUTF8);
    const std::string saved(static_cast<const char*>(m.Memory()), std::size_t(m.Size()));
    // The empty section is not written.
    EXPECT_EQ(
        saved,
        "\xEF\xBB\xBF[One]\r\nk=v\r\n; note\r\n\r\n[Broke]\r\nx=1\r\n\r\n[Two]\r\nplain line\r\nk=2\r\n\r\n");
}

TEST(IniFile, TypedValues) {
    TVUXIniFile ini;
    ini.WriteInteger(u"T", u"Int", -12);
    ini.WriteBool(u"T", u"Bool", true);
    ini.WriteRect(u"T", u"Rect", TRect(1, -2, 300, 400));
    // A colour value keeps red in its lowest byte: 0x00332211 has red 0x11, green 0x22 and blue
    // 0x33, which is stored as 17,34,51.
    ini.WriteColor(u"T", u"Color", 0x00332211);
    TFont written;
    written.SetName(u"DejaVu Sans");
    written.SetColor(255);
    written.SetHeight(-11);
    written.SetStyle(TFontStyles{fsBold, fsItalic});
    ini.WriteFont(u"T", u"Font", &written);
    const Byte blob[] = {0x00, 0x7F, 0xAB, 0xFF};
    TMemoryStream in;
    in.WriteBuffer(blob, sizeof blob);
    ini.WriteStream(u"T", u"Blob", &in);
    // The font is stored as name, colour, height and a style number in which bold adds 1 and
    // italic 2, giving 3. The blob takes two hex digits for each byte.
    EXPECT_EQ(ini.GetSectionData(u"T"), u"Int=-12\r\nBool=1\r\nRect=1,-2,300,400\r\nColor=17,34,51\r\n"
                                        u"Font=DejaVu Sans,255,-11,3\r\nBlob=007FABFF\r\n");

    struct ReadCase {
        const char16_t* value;
        Integer asInt;   // default 7
        bool asBool;     // default true
        Integer asColor; // default 5
    };
    // Text that is no integer gives the default for integers and booleans; any nonzero number is
    // true. Colours take a plain number as it is or a list of red, green and blue, where absent
    // parts are 0: "0,255" is green 255, or 0xFF00.
    const ReadCase reads[] = {
        {u"42", 42, true, 42},       {u"0", 0, false, 0},   {u"2", 2, true, 2},
        {u"word", 7, true, 5},       {u"-3", -3, true, -3}, {u"255,0,0", 7, true, 0x0000FF},
        {u"0,255", 7, true, 0xFF00}, {u"", 7, true, 5},
    };
    for (const ReadCase& r : reads) {
        ini.WriteString(u"R", u"V", r.value);
        SCOPED_TRACE(rtl::Utf16ToUtf8(r.value));
        EXPECT_EQ(ini.ReadInteger(u"R", u"V", 7), r.asInt);
        EXPECT_EQ(ini.ReadBool(u"R", u"V", true), r.asBool);
        EXPECT_EQ(ini.ReadColor(u"R", u"V", 5), r.asColor);
    }
    EXPECT_FALSE(ini.ReadBool(u"R", u"Missing", false));
    EXPECT_EQ(ini.ReadColor(u"R", u"Missing", 9), 9);

    EXPECT_EQ(ini.ReadRect(u"T", u"Rect"), TRect(1, -2, 300, 400));
    ini.WriteString(u"R", u"Short", u"5,6");
    // The default serves a missing key, not a short value: fields that "5,6" lacks become 0
    // instead of 9.
    EXPECT_EQ(ini.ReadRect(u"R", u"Short", TRect(9, 9, 9, 9)), TRect(5, 6, 0, 0));
    EXPECT_EQ(ini.ReadRect(u"R", u"Missing", TRect(9, 9, 9, 9)), TRect(9, 9, 9, 9));
    EXPECT_EQ(ini.ReadRect(u"R", u"Missing"), TRect());

    TFont font;
    font.SetName(u"keep");
    // A failed read leaves the caller's font as it was, so its settings can serve as the default.
    EXPECT_FALSE(ini.ReadFont(u"R", u"Missing", &font));
    EXPECT_EQ(font.Name(), u"keep");
    ASSERT_TRUE(ini.ReadFont(u"T", u"Font", &font));
    EXPECT_EQ(font.Name(), u"DejaVu Sans");
    EXPECT_EQ(font.Color(), TColor(255));
    EXPECT_EQ(font.Height(), -11);
    EXPECT_EQ(font.Style(), (TFontStyles{fsBold, fsItalic}));

    // A system colour is stored as what it stands for in the current scheme.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    ini.WriteColor(u"S", u"Face", Integer(clBtnFace));
    EXPECT_EQ(ini.ReadString(u"S", u"Face", u""), IntToStr(GetRValue(face)) + u"," +
                                                      IntToStr(GetGValue(face)) + u"," +
                                                      IntToStr(GetBValue(face)));
    // What comes back is the plain RGB value; the link to the system colour ended when it was
    // written.
    EXPECT_EQ(ini.ReadColor(u"S", u"Face", 0), Integer(face));

    TMemoryStream out;
    ASSERT_TRUE(ini.ReadStream(u"T", u"Blob", &out));
    ASSERT_EQ(out.Size(), 4);
    EXPECT_EQ(std::memcmp(out.Memory(), blob, 4), 0);
    Int64 seen = -1;
    // The callback gets a stream rewound to its start that holds the decoded bytes; -2 would mark
    // a wrong position.
    EXPECT_TRUE(
        ini.ReadObject(u"T", u"Blob", [&](TStream* s) { seen = s->Position() == 0 ? s->Size() : -2; }));
    EXPECT_EQ(seen, 4);
    // With no such key the callback is not run, so seen keeps its 4.
    EXPECT_FALSE(ini.ReadObject(u"T", u"Missing", [&](TStream*) { seen = 0; }));
    // An EReadError thrown inside the callback is caught and turned into a false result, so a
    // damaged object reads like an absent one.
    EXPECT_FALSE(ini.ReadObject(u"T", u"Blob", [](TStream*) { throw EReadError(); }));
    EXPECT_EQ(seen, 4);
}

TEST(IniFile, FloatsReadBackExactlyAndAcceptTheLocaleComma) {
    TVUXIniFile ini;
    // Values such as 0.1 and 1/3 have no exact binary form, so equality after a round trip needs
    // enough digits in the text to pick out the same double.
    for (double v : {0.1, 1.0 / 3.0, -2.5e-10, 1e300, 123456789.125, 0.0}) {
        ini.WriteFloat(u"F", u"V", v);
        EXPECT_EQ(ini.ReadFloat(u"F", u"V", -1), v);
        EXPECT_EQ(ini.ReadString(u"F", u"V", u"").find(u','), UnicodeString::npos);
    }
    // FormatSettings is global, so it is copied here and put back before the last checks, which
    // need the old separators.
    const TFormatSettings saved = FormatSettings;
    FormatSettings.DecimalSeparator = u',';
    FormatSettings.ThousandSeparator = u'.';
    ini.WriteString(u"F", u"Comma", u"1,5");
    EXPECT_EQ(ini.ReadFloat(u"F", u"Comma", 0), 1.5);
    FormatSettings = saved;
    EXPECT_EQ(ini.ReadFloat(u"F", u"Comma", 7), 7); // neither "." nor this locale reads it
    ini.WriteString(u"F", u"Bad", u"one");
    EXPECT_EQ(ini.ReadFloat(u"F", u"Bad", 2.5), 2.5);
}

TEST(IniFile, WritesWithADefaultDeleteTheKey) {
    TVUXIniFile ini;
    ini.LoadFromString(u"[S]\nN=5\nB=1\nT=x\nKeep=1\n");
    // A value equal to the default is taken out of the file, since a read with that same default
    // gives it back anyway.
    ini.WriteInteger(u"S", u"N", 5, 5);
    ini.WriteBool(u"S", u"B", true, true);
    ini.WriteString(u"S", u"T", u"x", u"x");
    EXPECT_EQ(ini.GetSectionData(u"S"), u"Keep=1\r\n");
    ini.WriteInteger(u"S", u"N", 6, 5);
    ini.WriteBool(u"S", u"B", false, true);
    ini.WriteString(u"S", u"T", u"X", u"x"); // strings compare exactly
    // The three deleted keys return as new lines, so they stand after Keep in the order they were
    // written.
    EXPECT_EQ(ini.GetSectionData(u"S"), u"Keep=1\r\nN=6\r\nB=0\r\nT=X\r\n");
    // A key written with other letter case is replaced in place.
    ini.WriteString(u"s", u"KEEP", u"2");
    // The line keeps its position but takes the spelling of the latest write: Keep becomes KEEP.
    EXPECT_EQ(ini.GetSectionData(u"S"), u"KEEP=2\r\nN=6\r\nB=0\r\nT=X\r\n");
}

TEST(IniFile, LookupsGoThroughCachedHashes) {
    // "AQ" and "BA" have the same ELF hash: the comparison after the hash tells them apart.
    ASSERT_EQ(ElfHash(UnicodeString(u"AQ"), true), ElfHash(UnicodeString(u"ba"), true));
    TVUXIniFile ini;
    ini.LoadFromString(u"[S]\n;c\nAQ=1\nba=2\n[T]\nx=1\n[s]\nAQ=shadowed\n");
    EXPECT_EQ(ini.ReadString(u"S", u"BA", u""), u"2");
    EXPECT_EQ(ini.ReadString(u"S", u"aq", u""), u"1");

    TVUXIniFileSection* s = nullptr;
    // The index is the return value and the section comes back through the second argument.
    ASSERT_EQ(ini.FindSection(u"s", s), 0);
    EXPECT_EQ(s->CalcualteSectionNameHash(), ElfHash(UnicodeString(u"S"), true));
    // The key hash rides in the line's object slot once looked up; comments have none.
    EXPECT_EQ(s->GetObject(0), nullptr);
    // The slot holds a number in the shape of a pointer, so it must not be dereferenced or freed.
    // The lookup of "aq" above filled it.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s->GetObject(1)), ElfHash(UnicodeString(u"AQ"), true));
    ini.WriteString(u"S", u"AQ", u"new");
    EXPECT_EQ(s->GetObject(1), nullptr); // forgotten with the line
    EXPECT_EQ(ini.ReadString(u"S", u"AQ", u""), u"new");

    s->SetSectionName(u"S"); // the same name keeps the cached hash
    EXPECT_EQ(s->CalcualteSectionNameHash(), ElfHash(UnicodeString(u"S"), true));

    // The section found last survives others being deleted and renamed.
    EXPECT_EQ(ini.ReadString(u"T", u"x", u""), u"1");
    EXPECT_TRUE(ini.DeleteSection(u"S"));
    // With the first S gone, the later [s] answers to the name.
    EXPECT_EQ(ini.ReadString(u"S", u"AQ", u""), u"shadowed");
    ini.RenameSection(u"T", u"S");
    // The renamed section stands before the old [s] and therefore wins. Its cached name hash must
    // be renewed by the rename, or this lookup would miss it.
    EXPECT_EQ(ini.ReadString(u"S", u"x", u""), u"1");
    // A failed search returns -1 and also clears the pointer, which until here still held the
    // deleted section.
    EXPECT_EQ(ini.FindSection(u"none", s), -1);
    EXPECT_EQ(s, nullptr);
}

TEST(IniFile, SectionsKeysAndMerging) {
    TVUXIniFile a;
    a.LoadFromString(u"[A]\nx=1\ny=2\n;c\n[B]\nz=3\n");
    TVUXStringList keys;
    keys.Add(u"pre");
    a.ReadKeys(u"A", &keys);
    // Keys are added after what the list already holds, and comment lines give none.
    EXPECT_EQ(keys.GetText(), u"pre\r\nx\r\ny\r\n");

    a.RenameKey(u"A", u"x", u"x2");
    a.RenameKey(u"A", u"y", u"B", u"y");
    a.RenameKey(u"A", u"missing", u"q");
    // Renaming removes the old line and adds the new one at the end, so x2 now follows the
    // comment. The four-argument form moves y into B, and renaming a missing key adds nothing.
    EXPECT_EQ(a.GetSectionData(u"A"), u";c\r\nx2=1\r\n");
    EXPECT_EQ(a.GetSectionData(u"B"), u"z=3\r\ny=2\r\n");
    EXPECT_TRUE(a.DeleteKey(u"B", u"z"));
    EXPECT_FALSE(a.DeleteKey(u"B", u"z"));

    TVUXIniFile b;
    b.LoadFromString(u"[B]\ny=changed\nnew=1\n[C]\n; whole section\nc=1\n");
    // Without overwriting, B keeps its own y and gains just the new key, while a section that a
    // lacks is copied whole, comments included.
    a.Merge(&b, false);
    EXPECT_EQ(a.GetSectionData(u"B"), u"y=2\r\nnew=1\r\n");
    EXPECT_EQ(a.GetSectionData(u"C"), u"; whole section\r\nc=1\r\n");
    a.Merge(&b, true);
    EXPECT_EQ(a.ReadString(u"B", u"y", u""), u"changed");

    TVUXIniFile copy;
    copy.Assign(&a);
    EXPECT_EQ(copy.GetSectionData(u"C"), a.GetSectionData(u"C"));
    // The copy differs from anything saved under its own name, so it counts as modified.
    EXPECT_TRUE(copy.Modified());
    copy.SetSectionData(u"C", u"one\r\ntwo");
    // The missing line end after the last line is supplied.
    EXPECT_EQ(copy.GetSectionData(u"C"), u"one\r\ntwo\r\n");
    TVUXIniFileSection* created = copy.CreateSection(u"C"); // always a new one
    EXPECT_EQ(copy.GetSectionCount(), a.GetSectionCount() + 1);
    EXPECT_EQ(created->GetCount(), 0);
}

// A section written anew after a clear keeps its place in the file; one left empty is not saved.
TEST(IniFile, AClearedSectionKeepsItsPlace) {
    const fs::path dir = MakeTempDir("ini-clear");
    const fs::path file = dir / "order.ini";
    const std::string text = "[Preset]\r\nVersion=1\r\nBand0=2\r\n\r\n[Player]\r\nVolume=80\r\n\r\n"
                             "[Queue]\r\nEnabled=1\r\n\r\n";
    WriteFileBytes(file, "\xEF\xBB\xBF" + text);
    TVUXIniFile ini(W(file));
    // Clearing drops the lines but leaves the section in the list, so the writes below refill it
    // at the front of the file instead of adding it at the end.
    EXPECT_TRUE(ini.ClearSection(u"Preset"));
    ini.WriteInteger(u"Preset", u"Version", 1);
    ini.WriteInteger(u"Preset", u"Band0", 2);
    EXPECT_TRUE(ini.ClearSection(u"Queue"));
    // The result tells whether the section was there, and asking does not create it.
    EXPECT_FALSE(ini.ClearSection(u"Missing"));
    EXPECT_FALSE(ini.ExistsSection(u"Missing"));
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadFileBytes(file),
              "\xEF\xBB\xBF[Preset]\r\nVersion=1\r\nBand0=2\r\n\r\n[Player]\r\nVolume=80\r\n\r\n");
}

TEST(IniFile, SavingAndModifiedState) {
    const fs::path dir = MakeTempDir("ini");
    const fs::path file = dir / "new.ini";
    {
        // The second argument turns on saving in the destructor, which the end of the block
        // triggers.
        TVUXIniFile ini(W(file), true);
        EXPECT_FALSE(ini.Modified());
        // With no file to detect an encoding from, the object starts as UTF-16 with a byte-order
        // mark.
        EXPECT_EQ(ini.Encoding(), stUnicode);
        ini.WriteString(u"S", u"k", u"v");
        EXPECT_TRUE(ini.Modified());
    } // auto save
    // The literal contains zero bytes, so its length is given: 2 for the mark plus 12 characters
    // of two bytes each make 26.
    EXPECT_EQ(ReadFileBytes(file), std::string("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0v\0\r\0\n\0\r\0\n\0", 26));

    // Only read: not written on destruction (a save would drop the orphan line).
    WriteFileBytes(file, "orphan\r\n[S]\r\nk=v\r\n");
    {
        TVUXIniFile ini(W(file), true);
        EXPECT_EQ(ini.ReadString(u"S", u"k", u""), u"v");
    }
    EXPECT_EQ(ReadFileBytes(file), "orphan\r\n[S]\r\nk=v\r\n");

    // A save that cannot write says so and keeps the changes marked.
    TVUXIniFile ini(W(file));
    ini.WriteString(u"S", u"k", u"w");
    // The folder does not exist, so the file cannot be created and the write must fail.
    ini.SetFileName(W(dir / "no-such-folder" / "x.ini"));
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_TRUE(ini.Modified());
    ini.SetFileName(W(file));
    EXPECT_TRUE(ini.UpdateFile());
    EXPECT_FALSE(ini.Modified());
    // The orphan line is gone because loading drops lines that stand before any section.
    EXPECT_EQ(ReadFileBytes(file), "[S]\r\nk=w\r\n\r\n"); // read as ANSI, written as ANSI
    EXPECT_TRUE(ini.UpdateFile());                        // nothing to do

    // An action waiting for the next update runs once the file is as the object is, once.
    int ran = 0;
    std::string seen;
    ini.WriteString(u"S", u"k", u"x");
    ini.AfterNextUpdate([&] {
        ++ran;
        // Reading the file inside the action shows what was on disk at the moment it ran, which
        // proves the order of write and action.
        seen = ReadFileBytes(file);
    });
    ini.SetFileName(W(dir / "no-such-folder" / "x.ini"));
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_EQ(ran, 0) << "not after a failed write";
    ini.SetFileName(W(file));
    // The failed attempt left the action waiting, and this first successful update runs it and
    // removes it from the queue.
    EXPECT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(seen, "[S]\r\nk=x\r\n\r\n") << "after the write";
    EXPECT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ran, 1);
    ini.AfterNextUpdate([&] { ++ran; });
    EXPECT_TRUE(ini.UpdateFile()) << "unmodified: the file already is as the object";
    EXPECT_EQ(ran, 2);

    TVUXIniFile unnamed;
    unnamed.WriteString(u"S", u"k", u"v");
    // Without a file name there is nowhere to write, so the update reports failure.
    EXPECT_FALSE(unnamed.UpdateFile());

    // A folder in place of the file loads as empty and stays unmodified.
    TVUXIniFile folder(W(dir), true);
    EXPECT_EQ(folder.GetSectionCount(), 0);
    EXPECT_FALSE(folder.Modified());
}
