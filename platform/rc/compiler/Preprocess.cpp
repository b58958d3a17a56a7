// The script's directives and tokens: #include, object-like #define and #undef, #if/#ifdef/
// #ifndef/#elif/#else/#endif, #pragma code_page(65001) and once, #error. Strings are UTF-8 with
// the escapes scripts use ("" and \" for a quote, \t \n \r \a \b \f \v \\, octal and \x).

#include "platform/rc/compiler/Script.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>

namespace rcc {
namespace {

// The script itself is depth 0, so 32 nested includes pass and the 33rd fails. This is what stops
// a file that includes itself with no guard.
constexpr int kMaxIncludeDepth = 32;

// Plain ASCII ranges keep the result independent of the locale. Bytes of 0x80 and above are not
// letters, so Lex rejects them outside strings.
bool IsIdentStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentChar(char c) {
    return IsIdentStart(c) || (c >= '0' && c <= '9');
}
// '\n' is left out because SplitLines has already cut the text there. '\r' counts as space, which
// makes CRLF line ends disappear in Lex.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// Asks for a regular file, so a folder that has the wanted name does not end a search early.
bool FileExists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "res/a.rc" gives "res", "/a.rc" gives "/" and a bare "a.rc" gives ".", so the result can be
// handed to Join.
std::string DirOf(const std::string& p) {
    const auto slash = p.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash == 0 ? 1 : slash);
}

// An absolute name wins over dir. The slash is added only where dir lacks one, and an empty dir
// leaves the name alone.
std::string Join(const std::string& dir, const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Scripts written elsewhere name files with backslashes.
std::string Slashes(std::string s) {
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// The -1 for other characters serves as a stop mark in LexString and as an error in LexNumber,
// which also refuses digits too large for its base.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// Strict conversion: returns false at the first malformed sequence, and out then holds just the
// part before it, so callers must check the result.
bool Utf8ToUtf16(const std::string& in, std::u16string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size();) {
        const auto b = static_cast<unsigned char>(in[i]);
        std::uint32_t cp;
        int extra;
        if (b < 0x80) {
            cp = b;
            extra = 0;
        } else if (b >= 0xC2 && b <= 0xDF) {
            cp = b & 0x1F;
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            cp = b & 0x0F;
            extra = 2;
        } else if (b >= 0xF0 && b <= 0xF4) {
            cp = b & 0x07;
            extra = 3;
        } else {
            // Lead bytes that cannot start a character: stray continuation bytes 80 to BF, C0 and
            // C1, which could only give overlong forms, and F5 upwards, which lie beyond U+10FFFF.
            return false;
        }
        // Refuses a sequence cut off by the end of the input, before the loop below reads its
        // bytes.
        if (i + std::size_t(extra) >= in.size() && extra > 0) return false;
        for (int k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(in[i + std::size_t(k)]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Refuses overlong forms, encoded surrogates and values past the Unicode range. ED A0 80,
        // for example, decodes to 0xD800 and fails here.
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        // Characters above U+FFFF become a surrogate pair. U+1F600 leaves 0xF600, whose top bits
        // 0x3D give D83D and whose low ten bits 0x200 give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
        i += std::size_t(extra) + 1;
    }
    return true;
}

Preprocessor::Preprocessor(std::vector<std::string> includeDirs, const std::vector<std::string>& defines)
    : includeDirs_(std::move(includeDirs)) {
    // Values go through Lex like a #define body. files_ is still empty at this point, so Place
    // reports an error in one as "<command line>".
    auto define = [this](const std::string& name, const std::string& value) {
        Macro m;
        m.body = Lex(value, Location{});
        macros_[name] = std::move(m);
    };
    // Set before the caller's names, so that a -D of the same name replaces it.
    define("RC_INVOKED", "1");
    for (const std::string& d : defines) {
        // Splits at the first '=' only: "A" defines 1, "A=" an empty body, and "A=B=C" the body
        // B=C.
        const auto eq = d.find('=');
        define(d.substr(0, eq), eq == std::string::npos ? "1" : d.substr(eq + 1));
    }
}

// The file number is an index into files_. Anything outside that list means the text did not come
// from a file.
std::string Preprocessor::Place(Location loc) const {
    if (loc.file < 0 || std::size_t(loc.file) >= files_.size()) return "<command line>";
    return files_[std::size_t(loc.file)] + ":" + std::to_string(loc.line);
}

// Ends by throwing, so callers treat the line after it as unreachable, and functions such as
// FindFile can finish with it instead of a return.
void Preprocessor::Fail(Location loc, const std::string& what) const {
    throw Error(Place(loc) + ": error: " + what);
}

std::vector<Token> Preprocessor::Run(const std::string& path) {
    out_.clear();
    // Checked here so that the message starts with the script's own path; ProcessFile would have
    // only the empty location to report.
    if (!FileExists(path)) throw Error(path + ": error: cannot read the script");
    ProcessFile(path, Location{}, 0);
    return std::move(out_);
}

// Looks for a file named in the script: first beside the file that mentions it, then in the
// include folders in their given order, and the first hit wins. An absolute name skips the search.
// The error shows the name as written, before its slashes were changed.
std::string Preprocessor::FindFile(const std::string& name, Location from) const {
    const std::string n = Slashes(name);
    if (n.empty()) Fail(from, "empty file name");
    if (n[0] == '/') {
        if (FileExists(n)) return n;
    } else {
        // Without a source file there is no folder to start from, so only the include folders are
        // tried.
        if (from.file >= 0) {
            const std::string here = Join(DirOf(files_[std::size_t(from.file)]), n);
            if (FileExists(here)) return here;
        }
        for (const std::string& dir : includeDirs_) {
            const std::string p = Join(dir, n);
            if (FileExists(p)) return p;
        }
    }
    Fail(from, "file not found: \"" + name + "\"");
}

std::string Preprocessor::ResolveInclude(const std::string& name, bool quoted, Location from) const {
    const std::string n = Slashes(name);
    if (n.empty()) Fail(from, "empty #include");
    if (n[0] == '/') {
        if (FileExists(n)) return n;
    } else {
        if (quoted && from.file >= 0) {
            const std::string here = Join(DirOf(files_[std::size_t(from.file)]), n);
            if (FileExists(here)) return here;
        }
        for (const std::string& dir : includeDirs_) {
            const std::string p = Join(dir, n);
            if (FileExists(p)) return p;
        }
    }
    Fail(from, "#include file not found: " + name);
}

// Logical lines: comments become a blank, a backslash before the line end joins the next
// line, and a block comment over several lines keeps the text after it on the first line.
// Strings are kept as written (their escapes are read by Lex).
std::vector<Preprocessor::Line> Preprocessor::SplitLines(const std::string& bytes, int file) {
    std::vector<Line> lines;
    std::size_t i = 0;
    // Skips a UTF-8 byte order mark, whose first byte Lex would reject as an unexpected character.
    if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0) i = 3;
    int lineNo = 1;
    Line cur;
    cur.number = 1;
    bool inBlock = false;
    const std::size_t n = bytes.size();
    while (i < n) {
        const char c = bytes[i];
        if (inBlock) {
            if (c == '*' && i + 1 < n && bytes[i + 1] == '/') {
                inBlock = false;
                i += 2;
                cur.text += ' ';
            } else {
                // The line break is counted but does not close cur, so numbers after the comment
                // stay right.
                if (c == '\n') ++lineNo;
                ++i;
            }
            continue;
        }
        if (c == '\n') {
            lines.push_back(std::move(cur));
            cur = Line{};
            ++lineNo;
            cur.number = lineNo;
            ++i;
            continue;
        }
        // Accepts both \n and \r\n after the backslash. Nothing is put in its place, so a name
        // split across two lines comes back as one word.
        if (c == '\\' && (i + 1 < n && (bytes[i + 1] == '\n' ||
                                        (bytes[i + 1] == '\r' && i + 2 < n && bytes[i + 2] == '\n')))) {
            i += bytes[i + 1] == '\n' ? 2 : 3;
            ++lineNo;
            continue;
        }
        // Stops in front of the '\n' so that the branch above still closes the line. A backslash
        // at the end of such a comment is swallowed with it and joins nothing.
        if (c == '/' && i + 1 < n && bytes[i + 1] == '/') {
            while (i < n && bytes[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && bytes[i + 1] == '*') {
            inBlock = true;
            i += 2;
            continue;
        }
        if (c == '"') {
            // Copy the string whole, so that comment marks inside it stay text.
            cur.text += c;
            ++i;
            bool closed = false;
            while (i < n && bytes[i] != '\n') {
                const char s = bytes[i];
                // Copies a backslash together with the character after it, so that \" does not end
                // the string here. Line joining does not apply inside strings: a backslash before
                // the line break leaves the string unterminated.
                if (s == '\\' && i + 1 < n && bytes[i + 1] != '\n') {
                    cur.text += s;
                    cur.text += bytes[i + 1];
                    i += 2;
                    continue;
                }
                cur.text += s;
                ++i;
                if (s == '"') {
                    // A doubled quote stays inside the string, in step with LexString, which later
                    // turns the pair into one quote.
                    if (i < n && bytes[i] == '"') {
                        cur.text += '"';
                        ++i;
                        continue;
                    }
                    closed = true;
                    break;
                }
            }
            // The whole file is split before conditionals are looked at, so an open string fails
            // even in a branch that would be skipped.
            if (!closed) Fail(Location{file, cur.number}, "unterminated string");
            continue;
        }
        cur.text += c;
        ++i;
    }
    if (inBlock) Fail(Location{file, lineNo}, "unterminated comment");
    // Adds the text after the last line break, so an empty file yields one empty line.
    lines.push_back(std::move(cur));
    return lines;
}

// A string literal at text[i] (L"..." too) into t; i ends past it.
void Preprocessor::LexString(const std::string& text, std::size_t& i, Location loc, Token& t) const {
    const std::size_t n = text.size();
    const char c = text[i];
    // The L prefix changes nothing in the result, since both forms are stored as UTF-16.
    if (c == 'L') ++i;
    ++i;
    std::string bytes;
    std::u16string units; // text so far; escapes add code units directly
    // Converts the plain text gathered so far. Numeric escapes call it first to keep the order: in
    // "é\x41" the two bytes of é become one unit before 0x41 is added. An escape in the middle of
    // a multi-byte character therefore fails as bad UTF-8.
    auto flush = [&] {
        std::u16string part;
        if (!Utf8ToUtf16(bytes, part)) Fail(loc, "text is not UTF-8");
        units += part;
        bytes.clear();
    };
    bool closed = false;
    while (i < n) {
        const char s = text[i];
        if (s == '"') {
            if (i + 1 < n && text[i + 1] == '"') {
                bytes += '"';
                i += 2;
                continue;
            }
            ++i;
            closed = true;
            break;
        }
        if (s != '\\') {
            bytes += s;
            ++i;
            continue;
        }
        // A lone backslash at the end of the text has nothing to escape; leaving closed false
        // reports the string as unterminated.
        if (i + 1 >= n) break;
        const char e = text[i + 1];
        i += 2;
        switch (e) {
        case 'n':
            bytes += '\n';
            break;
        case 't':
            bytes += '\t';
            break;
        case 'r':
            bytes += '\r';
            break;
        // \a marks the right-aligned part of a menu text; the platform stores it as 8.
        case 'a':
        case 'b':
            bytes += '\b';
            break;
        case 'f':
            bytes += '\f';
            break;
        case 'v':
            bytes += '\v';
            break;
        case '\\':
            bytes += '\\';
            break;
        case '"':
            bytes += '"';
            break;
        case 'x':
        case 'X': {
            unsigned v = 0;
            int digits = 0;
            // At most four digits, as many as one UTF-16 unit holds: \x41BCD gives the unit 0x41BC
            // followed by the letter D.
            while (digits < 4 && i < n && HexDigit(text[i]) >= 0) {
                v = v * 16 + unsigned(HexDigit(text[i]));
                ++i;
                ++digits;
            }
            if (digits == 0) Fail(loc, "\\x without hexadecimal digits");
            flush();
            units += char16_t(v);
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                unsigned v = unsigned(e - '0');
                int digits = 1;
                // Up to three octal digits with the first one counted: \101 is 1*64 + 0*8 + 1 =
                // 65, an A. The largest, \777, is 511 and fits one unit.
                while (digits < 3 && i < n && text[i] >= '0' && text[i] <= '7') {
                    v = v * 8 + unsigned(text[i] - '0');
                    ++i;
                    ++digits;
                }
                flush();
                units += char16_t(v);
            } else {
                // Refusing unknown escapes catches paths with single backslashes: "res\icon.ico"
                // stops at \i and has to be written with a doubled backslash or a slash.
                Fail(loc, std::string("unknown escape \\") + e + " in a string");
            }
        }
    }
    if (!closed) Fail(loc, "unterminated string");
    // Takes in the text after the last numeric escape, or the whole string if there was none.
    flush();
    t.kind = Tok::String;
    t.str = std::move(units);
}

// A number at text[i] into t; i ends past it.
void Preprocessor::LexNumber(const std::string& text, std::size_t& i, Location loc, Token& t) const {
    const std::size_t n = text.size();
    std::size_t j = i;
    // Takes letters too, so that 12abc is reported as one bad number instead of being split into
    // 12 and abc.
    while (j < n && (IsIdentChar(text[j])))
        ++j;
    const std::string spell = text.substr(i, j - i);
    std::size_t end = spell.size();
    // Drops any run of L and U suffixes, as in 10UL. Neither letter is a hexadecimal digit, so no
    // part of a value is lost.
    while (end > 0 &&
           (spell[end - 1] == 'L' || spell[end - 1] == 'l' || spell[end - 1] == 'U' || spell[end - 1] == 'u'))
        --end;
    const std::string digits = spell.substr(0, end);
    int base = 10;
    std::size_t k = 0;
    // C rules for the base: 0x1F is 31 and 010 is 8. A lone 0 stays decimal, and 09 fails because
    // 9 is not an octal digit.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        k = 2;
    } else if (digits.size() > 1 && digits[0] == '0') {
        base = 8;
        k = 1;
    }
    std::uint64_t v = 0;
    if (k >= digits.size() && base == 16) Fail(loc, "bad number " + spell);
    for (; k < digits.size(); ++k) {
        const int d = HexDigit(digits[k]);
        if (d < 0 || d >= base) Fail(loc, "bad number " + spell);
        v = v * std::uint64_t(base) + std::uint64_t(d);
        // Tested after each digit, so v cannot wrap: before a step it is at most 0xFFFFFFFF, and
        // the step keeps it far below 64 bits. A minus sign is a separate token, so values here
        // are not negative.
        if (v > 0xFFFFFFFFull) Fail(loc, "number out of range: " + spell);
    }
    t.kind = Tok::Number;
    t.text = spell;
    t.value = v;
    i = j;
}

// Cuts one logical line, macro body or command line value into tokens, without expanding macros.
// All tokens share the location passed in.
std::vector<Token> Preprocessor::Lex(const std::string& text, Location loc) const {
    std::vector<Token> toks;
    std::size_t i = 0;
    const std::size_t n = text.size();
    // Starts true, so the first token of a text counts as having space before it.
    bool space = true;
    while (i < n) {
        const char c = text[i];
        if (IsSpace(c)) {
            space = true;
            ++i;
            continue;
        }
        Token t;
        t.loc = loc;
        t.spaceBefore = space;
        space = false;
        // Has to come before the name test, which would otherwise read the L of L"..." as a name.
        if (c == '"' || (c == 'L' && i + 1 < n && text[i + 1] == '"')) {
            LexString(text, i, loc, t);
            toks.push_back(std::move(t));
            continue;
        }
        if (IsIdentStart(c)) {
            std::size_t j = i;
            while (j < n && IsIdentChar(text[j]))
                ++j;
            t.kind = Tok::Ident;
            t.text = text.substr(i, j - i);
            i = j;
            toks.push_back(std::move(t));
            continue;
        }
        if (c >= '0' && c <= '9') {
            LexNumber(text, i, loc, t);
            toks.push_back(std::move(t));
            continue;
        }
        // Pairs are tried before single characters, or << would come out as two < tokens.
        static const char* const kTwo[] = {"&&", "||", "==", "!=", "<=", ">=", "<<", ">>"};
        bool two = false;
        for (const char* p : kTwo)
            if (i + 1 < n && text[i] == p[0] && text[i + 1] == p[1]) {
                t.kind = Tok::Punct;
                t.text = p;
                i += 2;
                two = true;
                break;
            }
        if (two) {
            toks.push_back(std::move(t));
            continue;
        }
        // The dot is not in this list, so an unquoted file name such as app.ico fails at the dot.
        if (std::strchr(",|&+-~()*/%{}^!<>=?:#", c)) {
            t.kind = Tok::Punct;
            t.text = std::string(1, c);
            ++i;
            toks.push_back(std::move(t));
            continue;
        }
        Fail(loc, std::string("unexpected character '") + c + "'");
    }
    return toks;
}

// Appends the tokens of in to out, replacing macro names by their bodies, recursively. active
// holds the names being expanded right now. in and out must be different vectors, as out grows
// while in is being walked.
void Preprocessor::Expand(const std::vector<Token>& in, std::vector<Token>& out,
                          std::set<std::string>& active, Location use) const {
    for (const Token& t : in) {
        if (t.kind == Tok::Ident) {
            auto it = macros_.find(t.text);
            // A name met inside its own expansion is left as it is, which ends cycles: with A
            // defined as B and B as A, a use of A gives B, then A, and stops there.
            if (it != macros_.end() && !active.count(t.text)) {
                active.insert(t.text);
                Expand(it->second.body, out, active, use);
                // Removed again once the body is done, so a later use of the same name expands as
                // usual.
                active.erase(t.text);
                continue;
            }
        }
        Token c = t;
        // Tokens from a macro body carry the place of use, so later errors point at the line that
        // used the macro and not at its #define.
        c.loc = use;
        out.push_back(std::move(c));
    }
}

// A #if expression: defined, then macros, then names that are left count 0.
bool Preprocessor::EvalCondition(const std::vector<Token>& tokens, Location loc) const {
    // defined is settled on the raw tokens first, because Expand would replace the very name being
    // asked about.
    std::vector<Token> pre;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == Tok::Ident && t.text == "defined") {
            std::size_t j = i + 1;
            const bool paren = j < tokens.size() && tokens[j].text == "(";
            if (paren) ++j;
            if (j >= tokens.size() || tokens[j].kind != Tok::Ident) Fail(loc, "defined without a name");
            Token v;
            v.kind = Tok::Number;
            v.value = macros_.count(tokens[j].text) ? 1 : 0;
            v.loc = loc;
            pre.push_back(v);
            if (paren) {
                ++j;
                if (j >= tokens.size() || tokens[j].text != ")") Fail(loc, "defined( without )");
            }
            // j stands on the last token used, the name or the closing bracket, and the loop's ++i
            // steps past it.
            i = j;
            continue;
        }
        pre.push_back(t);
    }
    std::vector<Token> x;
    std::set<std::string> active;
    Expand(pre, x, active, loc);
    std::size_t pos = 0;
    using V = std::int64_t;
    // Declared before unary because the two call each other: unary needs binary for brackets,
    // binary needs unary for its operands.
    std::function<V(int)> binary;
    std::function<V()> unary = [&]() -> V {
        if (pos >= x.size()) Fail(loc, "#if expression ends early");
        const Token& t = x[pos++];
        // Values are computed as signed 64-bit, so -1 < 0 holds, and ~0 is -1, which does not
        // equal 0xFFFFFFFF.
        if (t.kind == Tok::Number) return V(t.value);
        if (t.kind == Tok::Ident) return 0;
        if (t.text == "(") {
            V v = binary(0);
            if (pos >= x.size() || x[pos].text != ")") Fail(loc, "missing ) in #if");
            ++pos;
            return v;
        }
        if (t.text == "!") return !unary();
        if (t.text == "~") return ~unary();
        if (t.text == "-") return -unary();
        if (t.text == "+") return unary();
        Fail(loc, "bad #if expression at '" + t.text + "'");
    };
    auto prec = [](const std::string& op) {
        // A higher number binds tighter. Anything not listed, such as a closing bracket, gives -1
        // and ends the loop in binary.
        static const std::map<std::string, int> p = {
            {"||", 1}, {"&&", 2}, {"|", 3},  {"^", 4},  {"&", 5}, {"==", 6}, {"!=", 6}, {"<", 7},  {">", 7},
            {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9}, {"-", 9},  {"*", 10}, {"/", 10}, {"%", 10}};
        auto it = p.find(op);
        return it == p.end() ? -1 : it->second;
    };
    // Precedence climbing: reads one operand, then takes operators for as long as they bind at
    // least as tightly as minPrec.
    binary = [&](int minPrec) -> V {
        V lhs = unary();
        while (pos < x.size() && x[pos].kind == Tok::Punct) {
            const std::string op = x[pos].text;
            const int p = prec(op);
            if (p < 0 || p < minPrec) break;
            ++pos;
            // p + 1 makes operators of one level group from the left. In 10 - 4 - 3 the inner call
            // returns 4 because the second minus is level 9 and it needs 10, so the result is 6 -
            // 3 = 3. In 1 + 2 * 3 it takes 2 * 3 first.
            const V rhs = binary(p + 1);
            // Has to come before the division below, where a zero divisor is undefined behaviour.
            if ((op == "/" || op == "%") && rhs == 0) Fail(loc, "division by zero in #if");
            if (op == "||")
                lhs = lhs || rhs;
            else if (op == "&&")
                lhs = lhs && rhs;
            else if (op == "|")
                lhs |= rhs;
            else if (op == "^")
                lhs ^= rhs;
            else if (op == "&")
                lhs &= rhs;
            else if (op == "==")
                lhs = lhs == rhs;
            else if (op == "!=")
                lhs = lhs != rhs;
            else if (op == "<")
                lhs = lhs < rhs;
            else if (op == ">")
                lhs = lhs > rhs;
            else if (op == "<=")
                lhs = lhs <= rhs;
            else if (op == ">=")
                lhs = lhs >= rhs;
            else if (op == "<<")
                lhs = V(std::uint64_t(lhs) << (rhs & 63));
            else if (op == ">>")
                lhs >>= (rhs & 63);
            else if (op == "+")
                lhs += rhs;
            else if (op == "-")
                lhs -= rhs;
            else if (op == "*")
                lhs *= rhs;
            else if (op == "/")
                lhs /= rhs;
            else
                lhs %= rhs;
        }
        return lhs;
    };
    const V v = binary(1);
    // Tokens left over, as in #if 1 2, mean that the expression was not read to its end.
    if (pos != x.size()) Fail(loc, "bad #if expression");
    return v != 0;
}

// Reads one file and adds its tokens to out_, calling itself for each #include. from is the place
// of that #include, used for errors raised before this file has a number of its own.
void Preprocessor::ProcessFile(const std::string& path, Location from, int depth) {
    if (depth > kMaxIncludeDepth) Fail(from, "#include nested too deeply");
    // Compares the path as it was put together, not the file on disk, so one file reached by two
    // spellings counts as two.
    if (onceFiles_.count(path)) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(from, "cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    // The number is the entry's index in files_, taken just before the push. A file included twice
    // gets two entries, and none is removed here, so locations in tokens stay valid.
    const int file = int(files_.size());
    files_.push_back(path);
    NoteDependency(path);

    // Each open conditional: whether its lines are taken, whether a branch was taken already,
    // whether #else was seen.
    struct Cond {
        bool active, taken, sawElse;
        Location at;
    };
    // Local to this call, so a conditional must be closed in the file that opened it.
    std::vector<Cond> conds;
    // Looking at the innermost entry is enough, since an entry is made active only when the one
    // around it is.
    auto active = [&] { return conds.empty() || conds.back().active; };
    // #elif and #else need the state outside their own conditional, which is the second entry from
    // the top.
    auto parentActive = [&] { return conds.size() < 2 || conds[conds.size() - 2].active; };

    for (const Line& line : SplitLines(ss.str(), file)) {
        const Location loc{file, line.number};
        std::size_t p = 0;
        while (p < line.text.size() && IsSpace(line.text[p]))
            ++p;
        if (p < line.text.size() && line.text[p] == '#') {
            ++p;
            while (p < line.text.size() && IsSpace(line.text[p]))
                ++p;
            std::size_t q = p;
            while (q < line.text.size() && IsIdentChar(line.text[q]))
                ++q;
            const std::string directive = line.text.substr(p, q - p);
            const std::string rest = line.text.substr(q);
            if (directive == "if" || directive == "ifdef" || directive == "ifndef") {
                bool v = false;
                // In a skipped region the expression is not even lexed, so it may hold text this
                // code would reject.
                if (active()) {
                    const std::vector<Token> toks = Lex(rest, loc);
                    if (directive == "if") {
                        v = EvalCondition(toks, loc);
                    } else {
                        if (toks.size() != 1 || toks[0].kind != Tok::Ident)
                            Fail(loc, "#" + directive + " needs one name");
                        v = macros_.count(toks[0].text) == (directive == "ifdef" ? 1u : 0u);
                    }
                }
                // Pushed in skipped regions too, so that each #endif finds its own #if. taken is
                // false there, but parentActive keeps the later branches off.
                conds.push_back({active() && v, v, false, loc});
            } else if (directive == "elif") {
                if (conds.empty() || conds.back().sawElse) Fail(loc, "#elif without #if");
                Cond& c = conds.back();
                // Once a branch was taken, later #elif expressions are not evaluated. With #if 0,
                // #elif 1, #elif 1, only the second branch is used.
                if (!parentActive() || c.taken) {
                    c.active = false;
                } else {
                    c.active = EvalCondition(Lex(rest, loc), loc);
                    c.taken = c.active;
                }
            } else if (directive == "else") {
                if (conds.empty() || conds.back().sawElse) Fail(loc, "#else without #if");
                Cond& c = conds.back();
                c.sawElse = true;
                c.active = parentActive() && !c.taken;
                // sawElse, set above, is what turns a second #else or a later #elif into an error.
                c.taken = true;
            } else if (directive == "endif") {
                if (conds.empty()) Fail(loc, "#endif without #if");
                conds.pop_back();
            } else if (!active()) {
                // Other directives in a branch not taken are skipped unread.
            } else if (directive == "define") {
                std::size_t a = 0;
                while (a < rest.size() && IsSpace(rest[a]))
                    ++a;
                std::size_t b = a;
                while (b < rest.size() && IsIdentChar(rest[b]))
                    ++b;
                if (a == b || !IsIdentStart(rest[a])) Fail(loc, "#define needs a name");
                // Only a bracket directly after the name means parameters: #define A (1) has a
                // blank and is an ordinary macro with the body (1).
                if (b < rest.size() && rest[b] == '(')
                    Fail(loc, "function-like macros are not supported: " + rest.substr(a, b - a));
                Macro m;
                m.body = Lex(rest.substr(b), loc);
                // The body is stored unexpanded, so names in it take the meaning they have at the
                // place of use. A second #define of a name silently replaces the first.
                macros_[rest.substr(a, b - a)] = std::move(m);
            } else if (directive == "undef") {
                const std::vector<Token> toks = Lex(rest, loc);
                if (toks.size() != 1 || toks[0].kind != Tok::Ident) Fail(loc, "#undef needs one name");
                // Erasing a name that is not defined does nothing, so #undef needs no check.
                macros_.erase(toks[0].text);
            } else if (directive == "include") {
                // The name is cut from the raw text instead of going through Lex, so its
                // backslashes are not escapes and macros in it are not expanded.
                std::size_t a = 0;
                while (a < rest.size() && IsSpace(rest[a]))
                    ++a;
                if (a >= rest.size() || (rest[a] != '"' && rest[a] != '<'))
                    Fail(loc, "#include needs \"file\" or <file>");
                const char close = rest[a] == '"' ? '"' : '>';
                const auto b = rest.find(close, a + 1);
                if (b == std::string::npos) Fail(loc, "unterminated #include name");
                const std::string target = ResolveInclude(rest.substr(a + 1, b - a - 1), close == '"', loc);
                // The file's tokens land in out_ at this very point, and its macros stay defined
                // for the lines that follow.
                ProcessFile(target, loc, depth + 1);
            } else if (directive == "pragma") {
                const std::vector<Token> toks = Lex(rest, loc);
                if (!toks.empty() && toks[0].kind == Tok::Ident && toks[0].text == "once") {
                    // Marks the path of the current file, so the test at the top skips it from the
                    // next #include on.
                    onceFiles_.insert(path);
                } else if (!toks.empty() && toks[0].kind == Tok::Ident && toks[0].text == "code_page") {
                    // Exactly the four tokens ( 65001 ) pass. 65001 is the UTF-8 code page, the
                    // one encoding LexString can read.
                    if (toks.size() != 4 || toks[1].text != "(" || toks[2].kind != Tok::Number ||
                        toks[2].value != 65001 || toks[3].text != ")")
                        Fail(loc, "scripts are UTF-8: only #pragma code_page(65001) is supported");
                } else {
                    Fail(loc, "unknown #pragma");
                }
            } else if (directive == "error") {
                Fail(loc, "#error" + rest);
            } else if (directive.empty() && rest.find_first_not_of(" \t\r") == std::string::npos) {
                // A lone '#' is allowed, as in C.
            } else {
                Fail(loc, "unknown directive #" + directive);
            }
            continue;
        }
        if (!active()) continue;
        // Expand removes each name it adds, so the set is empty again before the next token.
        std::set<std::string> activeMacros;
        for (const Token& t : Lex(line.text, loc)) {
            // Macros take no arguments, so each token can be expanded without looking at the ones
            // after it.
            std::vector<Token> one{t};
            Expand(one, out_, activeMacros, loc);
        }
    }
    // Reports the innermost conditional still open, at the line where it started.
    if (!conds.empty()) Fail(conds.back().at, "#if without #endif");
}

} // namespace rcc
