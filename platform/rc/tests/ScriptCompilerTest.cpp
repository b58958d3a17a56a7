// The resource-script compiler: tests/data/every.rc, compiled by the build into this program,
// against windres of binutils-mingw-w64 (-O res, the host cpp as preprocessor); and the errors
// that must stop a build.

#include "platform/rc/ResourceTemplates.h"
#include "platform/rtl/Resources.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

using zolv::testing::MakeTempDir;
using zolv::testing::ReadFileBytes;
using zolv::testing::RunTool;
using zolv::testing::WriteFileBytes;

// The compiler is checked from two sides. The resources already built into this program are
// compared, byte for byte apart from toolbars, with what windres makes of the same script; both
// sets are brought into maps with the same Key. The other tests write small scripts to a temporary
// folder and run the compiler on them through CompileScript, then look at its exit status, its
// messages and the files it leaves. CompiledResource needs the folder that such a run reports, so
// it comes after a successful one.
const char* const kWindres = "x86_64-w64-mingw32-windres";
const std::string kData = ZOLV_TEST_SOURCE_DIR "/data";

// A resource's type and name as "#n" or the name's text.
using Key = std::pair<std::string, std::string>;

// Narrows each UTF-16 unit to one char. ReadRes narrows names in the same way, so keys from both
// sides stay comparable.
std::string IdText(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

// The resources of a .res file (the compiler's own output format): a header of data size,
// header size, type and name (0xFFFF and an ordinal, or a text), then the data, each record on
// a DWORD boundary. The empty first record is left out.
std::map<Key, std::string> ReadRes(const std::string& bytes) {
    std::map<Key, std::string> out;
    // Little-endian. The bytes go through uint8_t first, because a plain char may be signed and
    // 0xFF would then spread ones over the upper bits.
    auto u16 = [&](std::size_t p) {
        return unsigned(std::uint8_t(bytes[p]) | (std::uint8_t(bytes[p + 1]) << 8));
    };
    auto u32 = [&](std::size_t p) { return u16(p) | (u16(p + 2) << 16); };
    // Reads a type or a name at `p` and moves `p` past it. An ordinal takes 4 bytes: with 0xFFFF
    // at offset 8, `p` becomes 12 and the number is read from offset 10. A text runs to its zero
    // unit, which is skipped too, so the next field can be read at once.
    auto field = [&](std::size_t& p) {
        if (u16(p) == 0xFFFF) {
            p += 4;
            return "#" + std::to_string(u16(p - 2));
        }
        std::string s;
        for (; u16(p); p += 2)
            s += char(u16(p));
        p += 2;
        return s;
    };
    std::size_t p = 0;
    while (p + 8 <= bytes.size()) {
        const std::size_t dataSize = u32(p), headerSize = u32(p + 4);
        std::size_t q = p + 8;
        const std::string type = field(q);
        const std::string name = field(q);
        // The data is found through headerSize, not `q`, because the header goes on after the name
        // with fields that are not needed here.
        if (dataSize || type != "#0") out[{type, name}] = bytes.substr(p + headerSize, dataSize);
        // Rounds up to the next multiple of 4: a 32-byte header with 5 bytes of data ends at 37,
        // and the next record starts at 40.
        p = (p + headerSize + dataSize + 3) & ~std::size_t(3);
    }
    return out;
}

// Shows at most the first 64 bytes to keep failure messages readable, so equal results don't prove
// equal resources. The loop variable is unsigned so that the shift gives an index from 0 to 15.
std::string Hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s.substr(0, 64)) {
        h += d[c >> 4];
        h += d[c & 15];
        h += ' ';
    }
    return h;
}

// Runs the compiler on a script of `text` (with the repository root to include from): its exit
// status, its messages in *messages.
int CompileScript(const std::string& text, std::string* messages, const std::string& name = "t.rc",
                  std::filesystem::path* folder = nullptr) {
    // Each run has a new folder, so output from an earlier script can't be mistaken for this
    // one's. The caller gets the folder even if the compile fails.
    const auto dir = MakeTempDir("rc");
    if (folder) *folder = dir;
    WriteFileBytes(dir / name, text);
    // Goes through the shell for the sake of 2>&1, which puts error messages into the captured
    // output. The single quotes let paths contain blanks.
    const std::string cmd = std::string("'") + ZOLV_RC_COMPILER + "' -I '" + ZOLV_SOURCE_ROOT + "' --out '" +
                            (dir / "out").string() + "' --depfile '" + (dir / "out.d").string() +
                            "' x.cpp '" + (dir / name).string() + "' 2>&1";
    std::string out;
    const int status = RunTool({"sh", "-c", cmd}, &out);
    if (messages) *messages = out;
    return status;
}

// The bytes of one resource the compiler wrote, by its spec line.
std::string CompiledResource(const std::filesystem::path& dir, const std::string& name,
                             const std::string& type) {
    // A spec line is name|type|path. For name "1" and type "4" the search is for "1|4|", and what
    // follows, up to the end of the line, is the path of the file to read. A resource that isn't
    // listed gives an empty string.
    const std::string spec = ReadFileBytes(dir / "out" / "resources.spec");
    const std::string head = name + "|" + type + "|";
    const auto at = spec.find(head);
    if (at == std::string::npos) return {};
    const auto end = spec.find('\n', at);
    return ReadFileBytes(spec.substr(at + head.size(), end - at - head.size()));
}

} // namespace

TEST(ScriptCompiler, EveryResourceMatchesWindres) {
    ZOLV_REQUIRE_TOOL(kWindres);
    ZOLV_REQUIRE_TOOL("cpp");
    const auto dir = MakeTempDir("windres");
    const std::string res = (dir / "every.res").string();
    ASSERT_EQ(RunTool({kWindres, "--preprocessor=cpp", "--preprocessor-arg=-DRC_INVOKED", "-I",
                       ZOLV_SOURCE_ROOT, "-I", kData, "-O", "res", "-i", kData + "/every.rc", "-o", res}),
              0);
    const std::map<Key, std::string> theirs = ReadRes(ReadFileBytes(res));
    // Guards the comparison itself: if ReadRes stopped early, the loop over `theirs` would have
    // little or nothing to check.
    ASSERT_GE(theirs.size(), 20u);

    std::map<Key, std::string> ours;
    for (const rtl::ResourceEntry* e : rtl::ModuleResourceEntries(HInstance())) {
        const rtl::ResourceId type(e->type), name(e->name);
        // Resource data may contain zero bytes and has no terminator, so the string is built with
        // its size.
        ours[{IdText(type.Text()), IdText(name.Text())}] =
            std::string(reinterpret_cast<const char*>(e->data), e->size);
    }
    for (const auto& [key, bytes] : theirs) {
        SCOPED_TRACE("type " + key.first + " name " + key.second);
        auto it = ours.find(key);
        ASSERT_NE(it, ours.end()) << "missing from ours";
        if (key.first == "#241") {
            // windres writes toolbars as DWORDs without a version; the class library reads
            // version 1, width, height, count and the ids as WORDs.
            ASSERT_GE(bytes.size(), 12u);
            std::string asWords = std::string("\x01\x00", 2);
            // Keeps the low WORD of each DWORD: 10 00 00 00 becomes 10 00. The version put in
            // front needs its explicit length of 2, since its second byte is zero and would
            // otherwise end the string.
            for (std::size_t p = 0; p + 4 <= bytes.size(); p += 4)
                asWords += bytes.substr(p, 2);
            EXPECT_EQ(Hex(it->second), Hex(asWords));
            continue;
        }
        EXPECT_EQ(Hex(it->second), Hex(bytes));
        EXPECT_EQ(it->second.size(), bytes.size());
        // Needed besides the two checks above: the hex text covers just the first 64 bytes, and a
        // difference further on would not change the size.
        EXPECT_TRUE(it->second == bytes);
    }
    // The other direction: the loop above would not notice a resource that only our compiler
    // wrote.
    for (const auto& [key, bytes] : ours)
        EXPECT_TRUE(theirs.count(key)) << "only ours has type " << key.first << " name " << key.second;
}

// What windres does not write as the platform does, and what a build must refuse.
TEST(ScriptCompiler, ExtendedMenuSeparatorIsMarkedAsOne) {
    std::filesystem::path dir;
    std::string messages;
    ASSERT_EQ(
        CompileScript("1 MENUEX\nBEGIN\n POPUP \"p\"\n BEGIN\n  MENUITEM \"a\", 5\n  MENUITEM SEPARATOR\n"
                      " END\nEND\n",
                      &messages, "t.rc", &dir),
        0)
        << messages;
    const std::string bytes = CompiledResource(dir, "1", "4");
    rc::MenuTemplate menu;
    // An extended menu must start on a DWORD boundary, which a string's buffer does not promise,
    // so the bytes are copied into 32-bit words. The word count is rounded up, but the reader gets
    // the true byte size, so it can't use the padding.
    std::vector<std::uint32_t> aligned((bytes.size() + 3) / 4);
    std::memcpy(aligned.data(), bytes.data(), bytes.size());
    ASSERT_TRUE(rc::ReadMenuTemplate(aligned.data(), bytes.size(), menu));
    ASSERT_EQ(menu.items.size(), 1u);
    ASSERT_EQ(menu.items[0].items.size(), 2u);
    EXPECT_FALSE(menu.items[0].items[0].IsSeparator());
    EXPECT_TRUE(menu.items[0].items[1].IsSeparator());
    EXPECT_EQ(menu.items[0].items[1].type, rc::kMenuTypeSeparator);
}

TEST(ScriptCompiler, TheBuildWatchesEveryFileTheScriptReads) {
    std::filesystem::path dir;
    std::string messages;
    // A folder apart from the script's, with absolute paths in the script, so the dependency list
    // has to name files from elsewhere. The second name has a blank and characters outside ASCII
    // to test how it is written out.
    const auto ids = MakeTempDir("ids");
    WriteFileBytes(ids / "ids.h", "#define IDR_X 5\n");
    WriteFileBytes(ids / "página 𝄞.html", "<p>x</p>");
    ASSERT_EQ(CompileScript("#include \"" + (ids / "ids.h").string() + "\"\nIDR_X HTML \"" +
                                (ids / "página 𝄞.html").string() + "\"\n",
                            &messages, "t.rc", &dir),
              0)
        << messages;
    const std::string dep = ReadFileBytes(dir / "out.d");
    // rfind with position 0 can match only at the start, so this checks that the rule begins with
    // the target given on the command line.
    EXPECT_EQ(dep.rfind("x.cpp:", 0), 0u) << dep;
    EXPECT_NE(dep.find((ids / "ids.h").string()), std::string::npos) << dep;
    // Make's quoting: a blank in a name is escaped.
    EXPECT_NE(dep.find((ids / "página\\ 𝄞.html").string()), std::string::npos) << dep;
    EXPECT_NE(dep.find("t.rc"), std::string::npos) << dep;
}

TEST(ScriptCompiler, ErrorsNameFileAndLineAndStopTheBuild) {
    const std::string dlg = "1 DIALOGEX 0, 0, 10, 10\nBEGIN\n";
    // `line` is where the message must point: the second of two duplicates, but the opening line
    // of an #if that is never closed. Several scripts name "t.rc", which is the script itself: a
    // file sure to exist, so the compile gets past the file lookup to the error meant.
    struct Case {
        const char* what;
        std::string script;
        int line;
        const char* message;
    } cases[] = {
        {"unknown statement", "\n1 VERSIONINFO\n", 2, "unknown statement 'VERSIONINFO'"},
        {"unknown style", dlg + "  LTEXT \"a\", 1, 0, 0, 5, 5, SS_NOTASTYLE\nEND\n", 3,
         "unknown name 'SS_NOTASTYLE'"},
        {"unknown control", dlg + "  SLIDER \"a\", 1, 0, 0, 5, 5\nEND\n", 3,
         "unknown control statement 'SLIDER'"},
        {"unknown dialog statement", "1 DIALOG 0, 0, 10, 10\nTITLE \"x\"\nBEGIN\nEND\n", 2,
         "unknown dialog statement"},
        {"duplicate id", "5 HTML \"t.rc\"\n\n5 HTML \"t.rc\"\n", 3, "duplicate resource 5"},
        {"duplicate string", "STRINGTABLE\nBEGIN\n 1 \"a\"\n 1 \"b\"\nEND\n", 4, "duplicate string id 1"},
        {"missing file", "\nIDB BITMAP \"nowhere.bmp\"\n", 2, "file not found: \"nowhere.bmp\""},
        {"not a bitmap", "IDB BITMAP \"t.rc\"\n", 1, "is not a BMP file"},
        {"not a cursor", "1 CURSOR \"t.rc\"\n", 1, "is not a cursor (.cur) file"},
        {"missing include", "#include \"missing.h\"\n", 1, "#include file not found: missing.h"},
        {"unterminated string", "STRINGTABLE\nBEGIN\n 1 \"abc\nEND\n", 3, "unterminated string"},
        {"unknown escape", "STRINGTABLE\nBEGIN\n 1 \"a\\qb\"\nEND\n", 3, "unknown escape \\q"},
        {"bad UTF-8", "STRINGTABLE\nBEGIN\n 1 \"\xC3(\"\nEND\n", 3, "text is not UTF-8"},
        {"function-like macro", "#define F(x) x\n", 1, "function-like macros are not supported"},
        {"open #if", "\n#ifdef X\n", 2, "#if without #endif"},
        {"#error", "#if 1 + 1 == 2\n#error stop here\n#endif\n", 2, "#error stop here"},
        {"other code page", "#pragma code_page(1252)\n", 1, "only #pragma code_page(65001)"},
        {"help id in a DIALOG", "1 DIALOG 0, 0, 10, 10\nBEGIN\n LTEXT \"a\", 1, 0, 0, 5, 5, 0, 0, 7\nEND\n",
         3, "DIALOG controls have no help id"},
        {"coordinate range", dlg + "  LTEXT \"a\", 1, 70000, 0, 5, 5\nEND\n", 3, "x out of range"},
        {"number range", "STRINGTABLE\nBEGIN\n 0x100000000 \"a\"\nEND\n", 3, "number out of range"},
        {"dialog without END", dlg + "  LTEXT \"a\", 1, 0, 0, 5, 5\n", 3, "END of the dialog missing"},
        {"empty pop-up", "1 MENU\nBEGIN\n POPUP \"p\"\n BEGIN\n END\nEND\n", 3, "empty POPUP"},
        {"modifier without VIRTKEY", "1 ACCELERATORS\nBEGIN\n \"a\", 1, ASCII, CONTROL\nEND\n", 3,
         "SHIFT and CONTROL need VIRTKEY"},
        {"bad name", "\"my name\" HTML \"t.rc\"\n", 1, "names are letters, digits and _.- only"},
        {"missing comma", dlg + "  PUSHBUTTON \"a\" 1, 0, 0, 5, 5\nEND\n", 3, "',' expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string messages;
        // Exactly 1, not merely non-zero: a compiler that crashed or could not be started would
        // end with another status, and must not pass for one that reported an error.
        EXPECT_EQ(CompileScript(c.script, &messages), 1) << messages;
        const std::string where = "t.rc:" + std::to_string(c.line) + ": error: ";
        EXPECT_NE(messages.find(where), std::string::npos) << messages;
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    }
}
