// The statements of a script and the binary layouts they compile to:
// - DIALOG: DLGTEMPLATE and DLGITEMTEMPLATE items; DIALOGEX: the extended template (version 1,
//   signature 0xFFFF) with its items. Items start on a DWORD boundary of the template; names
//   and texts are a 0xFFFF ordinal or a zero-terminated UTF-16 text; the font block is there
//   when the style has DS_SETFONT (a FONT statement sets it).
// - MENU: the standard template (header of two zero words; flags, an id unless a pop-up, text;
//   0x80 ends each level); MENUEX: the extended one (version 1, offset 4, DWORD-aligned items
//   with type, state, id, flags 0x80 last and 0x01 pop-up, and a pop-up's help id).
// - ACCELERATORS: 8-byte entries (flags, key, id, padding), 0x80 on the last.
// - STRINGTABLE: blocks of 16 counted UTF-16 strings, block n holding ids 16(n-1) to 16n-1.
// - TOOLBAR: the class library's layout (version 1, width, height, count, the ids; 0 for a
//   separator), type 241.
// - BITMAP without its 14-byte file header; ICON and CURSOR as a group directory (type 14 or 12)
//   with one image resource (type 3 or 1) for each image of the file, numbered from 1 in the
//   order met; HTML (type 23) and RCDATA (type 10) as the file's bytes.
//
// Styles: a dialog without STYLE is WS_POPUP | WS_BORDER | WS_SYSMENU; CAPTION adds WS_CAPTION
// and FONT adds DS_SETFONT. A control statement without a style gets its default style; a given
// style starts from the statement's base style, and its '|' terms are applied in order, NOT x
// taking x away. Both always add WS_CHILD | WS_VISIBLE. Name texts (resource names, classes,
// menu names) are upper-cased, as the platform's compiler stores them.

#include "platform/rc/compiler/Script.h"

#include <fstream>
#include <sstream>

namespace rcc {
namespace {

constexpr std::uint32_t WS_POPUP = 0x80000000, WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000,
                        WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000, WS_SYSMENU = 0x00080000,
                        WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000, DS_SETFONT = 0x40;
constexpr std::uint16_t RT_CURSOR = 1, RT_BITMAP = 2, RT_ICON = 3, RT_MENU = 4, RT_DIALOG = 5, RT_STRING = 6,
                        RT_ACCELERATOR = 9, RT_RCDATA = 10, RT_GROUP_CURSOR = 12, RT_GROUP_ICON = 14,
                        RT_HTML = 23, RT_TOOLBAR = 241;
constexpr std::uint16_t MF_POPUP = 0x10, MF_END = 0x80;
constexpr std::uint32_t MFT_SEPARATOR = 0x800;

// A growing block in little-endian order.
class Bytes {
public:
    // Keeps only the low 8 bits. U16 and U32 are built on it and drop their excess bits in the
    // same way, so callers must check ranges before they write.
    void U8(std::uint32_t v) { b_.push_back(std::uint8_t(v)); }
    void U16(std::uint32_t v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(std::uint32_t v) {
        U16(v);
        U16(v >> 16);
    }
    void Text(const std::u16string& s) {
        for (char16_t c : s)
            U16(c);
        U16(0);
    }
    // Pads against this block's own length. A block built from offset 0 and appended to another,
    // such as a dialog's items, stays aligned only if it lands at a multiple of 4.
    void Align4() {
        while (b_.size() % 4)
            U8(0);
    }
    void Append(const std::vector<std::uint8_t>& v) { b_.insert(b_.end(), v.begin(), v.end()); }
    std::size_t Size() const { return b_.size(); }
    std::vector<std::uint8_t>& Data() { return b_; }

private:
    std::vector<std::uint8_t> b_;
};

// A name or ordinal field of a template.
struct NameOrd {
    // A field that was not filled in is written as a single zero word, the same bytes as an empty
    // text.
    bool present = false;
    bool isOrd = false;
    std::uint16_t ord = 0;
    std::u16string text;
    void Write(Bytes& b) const {
        if (!present) {
            b.U16(0);
        } else if (isOrd) {
            b.U16(0xFFFF);
            b.U16(ord);
        } else {
            b.Text(text);
        }
    }
};

std::u16string UpperAscii(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    return s;
}

// One row per control keyword. The two styles differ where leaving the style out and giving one
// mean different things: a RADIOBUTTON without a style gets 0x50010004, with the style `0` it gets
// 0x50000004, because WS_TABSTOP is only in its default.
struct ControlKind {
    const char* keyword;
    std::uint16_t cls;
    std::uint32_t defaultStyle, baseStyle;
    // True when the statement starts with a text or ordinal before the id; the others have none
    // and get an empty text.
    bool text;
};

// The control statements: class ordinal, style without a given style, base of a given style.
const ControlKind kControls[] = {
    {"LTEXT", 0x82, 0x0 | WS_GROUP, 0x0, true},
    {"RTEXT", 0x82, 0x2 | WS_GROUP, 0x2, true},
    {"CTEXT", 0x82, 0x1 | WS_GROUP, 0x1, true},
    {"PUSHBUTTON", 0x80, 0x0 | WS_TABSTOP, 0x0 | WS_TABSTOP, true},
    {"DEFPUSHBUTTON", 0x80, 0x1 | WS_TABSTOP, 0x1 | WS_TABSTOP, true},
    {"CHECKBOX", 0x80, 0x2 | WS_TABSTOP, 0x2 | WS_TABSTOP, true},
    {"AUTOCHECKBOX", 0x80, 0x3 | WS_TABSTOP, 0x3 | WS_TABSTOP, true},
    {"RADIOBUTTON", 0x80, 0x4 | WS_TABSTOP, 0x4, true},
    {"AUTORADIOBUTTON", 0x80, 0x9 | WS_TABSTOP, 0x9, true},
    {"GROUPBOX", 0x80, 0x7, 0x7, true},
    {"EDITTEXT", 0x81, 0x0 | WS_BORDER | WS_TABSTOP, 0x0 | WS_BORDER | WS_TABSTOP, false},
    {"LISTBOX", 0x83, 0x1 | WS_BORDER, 0x1 | WS_BORDER, false},
    {"COMBOBOX", 0x85, 0x1 | WS_TABSTOP, 0x0, false},
    {"SCROLLBAR", 0x84, 0x0, 0x0, false},
    {"ICON", 0x82, 0x3, 0x3, true},
};

const char* const kMemoryOptions[] = {"PRELOAD", "LOADONCALL", "FIXED",  "MOVEABLE", "DISCARDABLE",
                                      "PURE",    "IMPURE",     "SHARED", "NONSHARED"};

// A recursive-descent parser over the token list that emits resources as it goes. pos_ is the
// single read position and moves only forward: the Take functions advance it on a match and leave
// it alone otherwise, while the Is functions just look. Errors end in pp_.Fail, which does not
// return, so code after a check can rely on what was checked. The token list and preprocessor are
// held by reference and must outlive the parser. Run is meant for one call, since it moves the
// result out.
class Parser {
public:
    Parser(const std::vector<Token>& tokens, Preprocessor& pp) : t_(tokens), pp_(pp) {}

    // String tables are written only after the last statement, because several tables can fill the
    // same block of 16. Their resources therefore come last in the result, in order of block
    // number.
    std::vector<Resource> Run() {
        while (pos_ < t_.size())
            Statement();
        FlushStrings();
        return std::move(out_);
    }

private:
    // Tokens.
    bool AtEnd() const { return pos_ >= t_.size(); }
    const Token* Peek(std::size_t k = 0) const { return pos_ + k < t_.size() ? &t_[pos_ + k] : nullptr; }
    // At the end of the script it falls back to the last token, so an error there still has a
    // place to point to.
    Location Here() const {
        if (pos_ < t_.size()) return t_[pos_].loc;
        return t_.empty() ? Location{} : t_.back().loc;
    }
    [[noreturn]] void Fail(const std::string& what) const { pp_.Fail(Here(), what); }
    [[noreturn]] void FailAt(Location loc, const std::string& what) const { pp_.Fail(loc, what); }
    bool IsWord(const char* w, std::size_t k = 0) const {
        const Token* t = Peek(k);
        return t && t->kind == Tok::Ident && t->text == w;
    }
    bool IsPunct(const char* p, std::size_t k = 0) const {
        const Token* t = Peek(k);
        return t && t->kind == Tok::Punct && t->text == p;
    }
    bool IsString() const { return Peek() && Peek()->kind == Tok::String; }
    bool TakeWord(const char* w) {
        if (!IsWord(w)) return false;
        ++pos_;
        return true;
    }
    bool TakePunct(const char* p) {
        if (!IsPunct(p)) return false;
        ++pos_;
        return true;
    }
    void Comma() {
        if (!TakePunct(",")) Fail("',' expected" + Found());
    }
    std::string Found() const {
        const Token* t = Peek();
        if (!t) return " at the end of the script";
        if (t->kind == Tok::String) return " before a string";
        return " before '" + t->text + "'";
    }
    bool IsBegin() const { return IsWord("BEGIN") || IsPunct("{"); }
    bool IsEndWord() const { return IsWord("END") || IsPunct("}"); }
    void Begin() {
        if (!TakeWord("BEGIN") && !TakePunct("{")) Fail("BEGIN expected" + Found());
    }
    // Loops that read up to a closing word call this after testing for that word. It turns a
    // missing END into a clear message, and it guarantees a current token to the code behind it:
    // Control uses Peek() without a null check.
    void NeedMore(const char* what) const {
        if (AtEnd())
            pp_.Fail(t_.empty() ? Location{} : t_.back().loc, std::string("END of ") + what + " missing");
    }
    // Adjacent strings join, as in C.
    std::u16string String(const char* what) {
        if (!IsString()) Fail(std::string(what) + " expected as a quoted text" + Found());
        std::u16string s;
        while (IsString())
            s += t_[pos_++].str;
        return s;
    }
    // File names go back to UTF-8.
    std::string NarrowString(const char* what) {
        const std::u16string s = String(what);
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            std::uint32_t c = s[i];
            // A surrogate pair becomes one code point before encoding: D83D DE00 gives 0x10000 +
            // (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80. The ++i inside the sum steps
            // over the low half.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
                c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
            if (c < 0x80) {
                out += char(c);
            } else if (c < 0x800) {
                out += char(0xC0 | (c >> 6));
                out += char(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                out += char(0xE0 | (c >> 12));
                out += char(0x80 | ((c >> 6) & 0x3F));
                out += char(0x80 | (c & 0x3F));
            } else {
                out += char(0xF0 | (c >> 18));
                out += char(0x80 | ((c >> 12) & 0x3F));
                out += char(0x80 | ((c >> 6) & 0x3F));
                out += char(0x80 | (c & 0x3F));
            }
        }
        return out;
    }

    // Numbers: C operators and precedence on 64-bit values; each field checks its own range.
    std::int64_t Primary() {
        // Unary operators call Primary again, not Expression, so they bind tighter than any binary
        // one: -2 + 3 is 1. An identifier that gets this far is an error, as only a number, a
        // parenthesis or a unary operator can start a value.
        const Token* t = Peek();
        if (!t) Fail("number expected at the end of the script");
        if (t->kind == Tok::Number) {
            ++pos_;
            return std::int64_t(t->value);
        }
        if (t->kind == Tok::Punct) {
            if (t->text == "(") {
                ++pos_;
                const std::int64_t v = Expression(1);
                if (!TakePunct(")")) Fail("')' expected" + Found());
                return v;
            }
            if (t->text == "-") {
                ++pos_;
                // Negates in unsigned arithmetic, where the smallest 64-bit value wraps instead of
                // overflowing.
                return std::int64_t(0 - std::uint64_t(Primary()));
            }
            if (t->text == "+") {
                ++pos_;
                return Primary();
            }
            if (t->text == "~") {
                ++pos_;
                return ~Primary();
            }
            if (t->text == "!") {
                ++pos_;
                return !Primary();
            }
        }
        if (t->kind == Tok::Ident) Fail("unknown name '" + t->text + "'");
        Fail("number expected" + Found());
    }
    // Gives -1 for whatever is not a binary operator, the end of the script included. Expression
    // is called with at least 1, so such a token ends it, and `op` is not null past that test.
    static int Precedence(const Token* t) {
        if (!t || t->kind != Tok::Punct) return -1;
        const std::string& o = t->text;
        if (o == "|") return 1;
        if (o == "^") return 2;
        if (o == "&") return 3;
        if (o == "<<" || o == ">>") return 4;
        if (o == "+" || o == "-") return 5;
        if (o == "*" || o == "/" || o == "%") return 6;
        return -1;
    }
    // Precedence climbing: the right side is parsed with p + 1, so an operator of equal rank ends
    // it and is left to this loop, which makes the operators left-associative. In 10 - 4 - 3 the
    // first right side is only 4; the result is 6, then 3. A minPrec of 2 leaves '|' unread, which
    // Style depends on.
    std::int64_t Expression(int minPrec) {
        std::int64_t lhs = Primary();
        for (;;) {
            const Token* op = Peek();
            const int p = Precedence(op);
            if (p < minPrec) break;
            const std::string o = op->text;
            const Location at = op->loc;
            ++pos_;
            const std::int64_t rhs = Expression(p + 1);
            // Sums, differences and products use unsigned copies so that overflow wraps, and shift
            // counts are masked to 0..63, since a larger shift is undefined in C++. The right
            // shift works on the signed value and keeps its sign.
            const std::uint64_t a = std::uint64_t(lhs), b = std::uint64_t(rhs);
            if (o == "|")
                lhs = std::int64_t(a | b);
            else if (o == "^")
                lhs = std::int64_t(a ^ b);
            else if (o == "&")
                lhs = std::int64_t(a & b);
            else if (o == "<<")
                lhs = std::int64_t(a << (b & 63));
            else if (o == ">>")
                lhs = lhs >> (b & 63);
            else if (o == "+")
                lhs = std::int64_t(a + b);
            else if (o == "-")
                lhs = std::int64_t(a - b);
            else if (o == "*")
                lhs = std::int64_t(a * b);
            else {
                if (rhs == 0) FailAt(at, "division by zero");
                lhs = o == "/" ? lhs / rhs : lhs % rhs;
            }
        }
        return lhs;
    }
    // Takes signed and unsigned spellings of 32 bits: -1 and 0xFFFFFFFF both give 0xFFFFFFFF. The
    // location is taken before the expression is read, so the error points to its first token.
    std::uint32_t Dword(const char* what) {
        const Location at = Here();
        const std::int64_t v = Expression(1);
        if (v < -2147483648LL || v > 0xFFFFFFFFLL) FailAt(at, std::string(what) + " out of range");
        return std::uint32_t(v);
    }
    // Like Dword for 16 bits: -32768 to 65535 are accepted, so an id written as -1 is stored as
    // 0xFFFF.
    std::uint16_t Word(const char* what) {
        const Location at = Here();
        const std::int64_t v = Expression(1);
        if (v < -32768 || v > 0xFFFF) FailAt(at, std::string(what) + " out of range (16 bits)");
        return std::uint16_t(v);
    }
    // A style: '|'-separated terms applied in order to `start`, NOT x clearing x.
    std::uint32_t Style(std::uint32_t start) {
        std::uint32_t v = start;
        // Expression(2) stops before '|', so each term comes back here and can carry its own NOT.
        // From 0x50000000, `0x4 | NOT 0x10000000` gives 0x50000004, then 0x40000004. A '|' inside
        // parentheses belongs to the term: NOT (1 | 2) clears both bits. Order matters, as a later
        // term can undo an earlier one.
        do {
            const bool clear = TakeWord("NOT");
            const Location at = Here();
            const std::int64_t term = Expression(2);
            if (term < -2147483648LL || term > 0xFFFFFFFFLL) FailAt(at, "style out of range");
            if (clear)
                v &= ~std::uint32_t(term);
            else
                v |= std::uint32_t(term);
        } while (TakePunct("|"));
        return v;
    }

    // Resource names.
    ResName Name(const char* what) {
        // A word or quoted text becomes an upper-cased name; anything else is evaluated as a
        // number from 0 to 65535. A quoted text of digits only is refused, so "12" cannot stand
        // beside the number 12 as a second resource.
        ResName n;
        const Token* t = Peek();
        if (!t) Fail(std::string(what) + " expected");
        if (t->kind == Tok::Ident || t->kind == Tok::String) {
            std::u16string text =
                t->kind == Tok::Ident ? std::u16string(t->text.begin(), t->text.end()) : t->str;
            ++pos_;
            text = UpperAscii(text);
            bool digitsOnly = !text.empty();
            for (char16_t c : text) {
                const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                                c == u'.' || c == u'-';
                if (!ok) FailAt(t->loc, std::string(what) + ": names are letters, digits and _.- only");
                digitsOnly &= c >= u'0' && c <= u'9';
            }
            if (text.empty() || digitsOnly) FailAt(t->loc, std::string(what) + ": a name needs a letter");
            n.isId = false;
            n.name.assign(text.begin(), text.end());
            return n;
        }
        n.isId = true;
        const Location at = Here();
        const std::int64_t v = Expression(1);
        if (v < 0 || v > 0xFFFF) FailAt(at, std::string(what) + " out of range (0 to 65535)");
        n.id = std::uint16_t(v);
        return n;
    }
    // A menu or class named in a dialog: an ordinal or an upper-cased text.
    NameOrd NameOrOrdinal(const char* what) {
        NameOrd n;
        n.present = true;
        const Token* t = Peek();
        if (t && (t->kind == Tok::String || t->kind == Tok::Ident)) {
            n.text = UpperAscii(t->kind == Tok::String ? String(what)
                                                       : std::u16string(t->text.begin(), t->text.end()));
            // String() has already moved past a quoted text and those joined to it; only an
            // identifier is still to be consumed.
            if (t->kind == Tok::Ident) ++pos_;
            return n;
        }
        n.isOrd = true;
        n.ord = Word(what);
        return n;
    }
    // A control's text: a quoted text, or a number (an ordinal, as icon and bitmap controls use).
    NameOrd TextOrOrdinal() {
        NameOrd n;
        n.present = true;
        if (IsString()) {
            n.text = String("text");
            return n;
        }
        n.isOrd = true;
        n.ord = Word("text ordinal");
        return n;
    }

    // Goes over the list until a whole pass takes nothing, so the options may come in any order
    // and may repeat.
    void SkipMemoryOptions() {
        for (bool again = true; again;) {
            again = false;
            for (const char* w : kMemoryOptions)
                if (TakeWord(w)) again = true;
        }
    }
    // LANGUAGE, CHARACTERISTICS and VERSION describe a resource; the table keeps none of them.
    bool SkipResourceInfo() {
        if (TakeWord("LANGUAGE")) {
            Word("language");
            Comma();
            Word("sub-language");
            return true;
        }
        if (TakeWord("CHARACTERISTICS") || TakeWord("VERSION")) {
            Dword("value");
            return true;
        }
        return false;
    }

    // Names must be unique within a type, not across the script: `1 ICON` and `1 DIALOG` can stand
    // together, but `1 MENU` and `1 MENUEX` clash, since both are RT_MENU. `at` is stored so that
    // a later duplicate can name the first place.
    void Add(ResName type, ResName name, std::vector<std::uint8_t> data, Location at) {
        const auto key = std::make_pair(type, name);
        auto it = seen_.find(key);
        if (it != seen_.end())
            FailAt(at, "duplicate resource " + name.Text() + " (first at " + pp_.Place(it->second) + ")");
        seen_.emplace(key, at);
        out_.push_back(Resource{type, name, std::move(data)});
    }
    static ResName Type(std::uint16_t t) {
        ResName r;
        r.id = t;
        return r;
    }
    static ResName Id(std::uint16_t t) {
        ResName r;
        r.id = t;
        return r;
    }

    // LANGUAGE and STRINGTABLE are tested first because they have no resource name in front; every
    // other statement is a name, then a keyword. `at` is the name's place and goes with the
    // resource into the duplicate check. `kw` stays valid after the position moves, as it points
    // into the token list itself.
    void Statement() {
        if (TakeWord("LANGUAGE")) {
            Word("language");
            Comma();
            Word("sub-language");
            return;
        }
        if (IsWord("STRINGTABLE")) {
            ++pos_;
            StringTable();
            return;
        }
        const Location at = Here();
        const ResName name = Name("resource name");
        const Token* kw = Peek();
        if (!kw) FailAt(at, "statement expected after the resource name");
        if (kw->kind != Tok::Ident) Fail("unknown statement" + Found());
        const std::string k = kw->text;
        ++pos_;
        if (k == "DIALOG" || k == "DIALOGEX")
            Dialog(name, k == "DIALOGEX", at);
        else if (k == "MENU")
            Menu(name, at);
        else if (k == "MENUEX")
            MenuEx(name, at);
        else if (k == "ACCELERATORS")
            Accelerators(name, at);
        else if (k == "TOOLBAR")
            Toolbar(name, at);
        else if (k == "BITMAP")
            Bitmap(name, at);
        else if (k == "ICON")
            IconOrCursor(name, true, at);
        else if (k == "CURSOR")
            IconOrCursor(name, false, at);
        else if (k == "HTML")
            Raw(name, RT_HTML, at);
        else if (k == "RCDATA")
            Raw(name, RT_RCDATA, at);
        else
            FailAt(kw->loc, "unknown statement '" + k + "'");
    }

    // Dialogs.
    struct Font {
        std::uint16_t points = 0, weight = 0;
        std::uint8_t italic = 0, charset = 0;
        std::u16string face;
    };

    // Parses the header statements, collects the controls in a block of their own, then writes
    // header and items together. The separate block is needed because the header holds the number
    // of items, which is known only at END.
    void Dialog(const ResName& name, bool ex, Location at) {
        SkipMemoryOptions();
        const std::uint16_t x = Word("x");
        Comma();
        const std::uint16_t y = Word("y");
        Comma();
        const std::uint16_t cx = Word("width");
        Comma();
        const std::uint16_t cy = Word("height");
        std::uint32_t helpId = 0;
        if (TakePunct(",")) {
            if (!ex) Fail("a DIALOG has no help id (DIALOGEX has)");
            helpId = Dword("help id");
        }
        // These styles hold only until a STYLE statement, which starts from 0 and replaces them
        // all.
        std::uint32_t style = WS_POPUP | WS_BORDER | WS_SYSMENU, exStyle = 0;
        bool caption = false, hasFont = false;
        std::u16string title;
        Font font;
        NameOrd menu, cls;
        while (!IsBegin()) {
            NeedMore("the dialog's BEGIN");
            if (TakeWord("STYLE")) {
                style = Style(0);
            } else if (TakeWord("EXSTYLE")) {
                exStyle = Style(0);
            } else if (TakeWord("CAPTION")) {
                title = String("caption");
                caption = true;
            } else if (TakeWord("FONT")) {
                hasFont = true;
                // A second FONT starts afresh, so nothing of the first is left over. The charset
                // is 1 when the statement gives none; only the extended form writes it.
                font = Font{};
                font.charset = 1;
                font.points = Word("point size");
                Comma();
                font.face = String("font face");
                if (TakePunct(",")) {
                    if (!ex) Fail("a DIALOG's FONT has only size and face (DIALOGEX has more)");
                    font.weight = Word("font weight");
                    if (TakePunct(",")) {
                        const std::uint16_t italic = Word("italic");
                        if (italic > 0xFF) Fail("italic out of range");
                        font.italic = std::uint8_t(italic);
                        if (TakePunct(",")) {
                            const std::uint16_t cs = Word("character set");
                            if (cs > 0xFF) Fail("character set out of range");
                            font.charset = std::uint8_t(cs);
                        }
                    }
                }
            } else if (TakeWord("MENU")) {
                menu = NameOrOrdinal("menu");
            } else if (TakeWord("CLASS")) {
                cls = NameOrOrdinal("class");
            } else if (!SkipResourceInfo()) {
                Fail("unknown dialog statement" + Found());
            }
        }
        // Added after the loop, so a STYLE that follows CAPTION or FONT cannot drop these bits.
        // The default 0x80880000 becomes 0x80C80000 with a caption and 0x80C80040 with a font as
        // well.
        if (caption) style |= WS_CAPTION;
        if (hasFont) style |= DS_SETFONT;
        Begin();
        Bytes items;
        std::uint32_t count = 0;
        while (!IsEndWord()) {
            NeedMore("the dialog");
            Control(ex, items);
            // The template's item count is a 16-bit word, and a larger number would be cut in it.
            if (++count > 0xFFFF) Fail("too many controls");
        }
        ++pos_;

        Bytes b;
        // The two forms order the styles differently: the extended one puts the extended style
        // first, the standard one second. The same holds for the items that Control writes.
        if (ex) {
            b.U16(1);
            b.U16(0xFFFF);
            b.U32(helpId);
            b.U32(exStyle);
            b.U32(style);
        } else {
            b.U32(style);
            b.U32(exStyle);
        }
        b.U16(count);
        b.U16(x);
        b.U16(y);
        b.U16(cx);
        b.U16(cy);
        menu.Write(b);
        cls.Write(b);
        b.Text(title);
        // Follows the style bit, not hasFont: a STYLE that sets 0x40 by itself also gets a font
        // block, with zero size and an empty face, because readers look for the block by that bit.
        if (style & DS_SETFONT) {
            b.U16(font.points);
            if (ex) {
                b.U16(font.weight);
                b.U8(font.italic);
                b.U8(font.charset);
            }
            b.Text(font.face);
        }
        // Items were laid out from offset 0, so they stay aligned after an aligned header; the
        // last item is not padded.
        if (count) {
            b.Align4();
            b.Append(items.Data());
        }
        Add(Type(RT_DIALOG), name, std::move(b.Data()), at);
    }

    // Reads one control and appends its item record. CONTROL spells out its class and style before
    // the position; the other keywords take the class and base style from kControls and accept a
    // style only after it. Both paths just fill the locals, and the end of the function writes
    // them, so the item layout stands in one place. A current token is a precondition.
    void Control(bool ex, Bytes& out) {
        const Token* kw = Peek();
        if (kw->kind != Tok::Ident) Fail("control statement expected" + Found());
        const std::string k = kw->text;
        const Location at = kw->loc;
        ++pos_;
        NameOrd text, cls;
        std::uint32_t style = 0, exStyle = 0, helpId = 0, id = 0;
        std::uint16_t x = 0, y = 0, cx = 0, cy = 0;
        // The id field has 32 bits in the extended item and 16 in the standard one, so -1 is
        // stored as 0xFFFFFFFF or 0xFFFF.
        auto readId = [&] {
            if (ex) {
                id = Dword("control id");
            } else {
                id = Word("control id");
            }
        };
        // The optional tail: exstyle, then (DIALOGEX only) help id.
        auto tail = [&] {
            if (TakePunct(",")) {
                exStyle = Style(0);
                if (TakePunct(",")) {
                    if (!ex) Fail("DIALOG controls have no help id (DIALOGEX controls have)");
                    helpId = Dword("help id");
                }
            }
        };
        if (k == "CONTROL") {
            text = TextOrOrdinal();
            Comma();
            readId();
            Comma();
            // The class is either a quoted name, upper-cased, or an ordinal whose first token is a
            // number; a bare word is an error.
            if (IsString()) {
                cls.present = true;
                cls.text = UpperAscii(String("class"));
            } else if (Peek() && Peek()->kind == Tok::Number) {
                cls.present = true;
                cls.isOrd = true;
                cls.ord = Word("class ordinal");
            } else {
                Fail("a control class is a quoted name" + Found());
            }
            Comma();
            style = Style(WS_CHILD | WS_VISIBLE);
            Comma();
            x = Word("x");
            Comma();
            y = Word("y");
            Comma();
            cx = Word("width");
            Comma();
            cy = Word("height");
            tail();
        } else {
            const ControlKind* kind = nullptr;
            for (const ControlKind& c : kControls)
                if (k == c.keyword) kind = &c;
            if (!kind) FailAt(at, "unknown control statement '" + k + "'");
            cls.present = true;
            cls.isOrd = true;
            cls.ord = kind->cls;
            if (kind->text) {
                text = TextOrOrdinal();
                Comma();
            } else {
                text.present = true; // an empty text
            }
            readId();
            Comma();
            x = Word("x");
            Comma();
            y = Word("y");
            const bool icon = k == "ICON";
            // Tells whether a style may follow. For an ICON that takes a size first, because a
            // comma after y is read as the start of the width.
            bool sized = !icon;
            if (!icon) {
                Comma();
                cx = Word("width");
                Comma();
                cy = Word("height");
            } else if (TakePunct(",")) {
                // An icon control takes the icon's size: its width and height are not stored.
                Word("width");
                Comma();
                Word("height");
                sized = true;
            }
            style = WS_CHILD | WS_VISIBLE | kind->defaultStyle;
            if (sized && TakePunct(",")) {
                // A given style replaces the default and starts from the base: for COMBOBOX the
                // default's 0x1 and WS_TABSTOP are gone once a style is written.
                style = Style(WS_CHILD | WS_VISIBLE | kind->baseStyle);
                tail();
            }
        }
        out.Align4();
        if (ex) {
            out.U32(helpId);
            out.U32(exStyle);
            out.U32(style);
        } else {
            out.U32(style);
            out.U32(exStyle);
        }
        out.U16(x);
        out.U16(y);
        out.U16(cx);
        out.U16(cy);
        if (ex)
            out.U32(id);
        else
            out.U16(id);
        cls.Write(out);
        text.Write(out);
        out.U16(0); // no creation data
    }

    // Menus.
    struct MenuItem {
        bool popup = false;
        // flags holds the option bits of a standard item, or the item type of an extended one; the
        // writers add the pop-up and end bits themselves. state and helpId stay 0 in the standard
        // form.
        std::uint32_t flags = 0, state = 0, id = 0, helpId = 0;
        std::u16string text;
        std::vector<MenuItem> items;
        Location at;
    };

    // Collects options until a word that is none. The comma is optional, but once written it must
    // be followed by an option. `k` is 1 when a comma stands in front, so the word is tested
    // behind it, and k + 1 steps over both tokens.
    std::uint16_t MenuOptions() {
        std::uint16_t f = 0;
        for (;;) {
            const bool comma = IsPunct(",");
            const std::size_t k = comma ? 1 : 0;
            std::uint16_t bit = 0;
            if (IsWord("CHECKED", k))
                bit = 0x0008;
            else if (IsWord("GRAYED", k))
                bit = 0x0001;
            else if (IsWord("INACTIVE", k))
                bit = 0x0002;
            else if (IsWord("HELP", k))
                bit = 0x4000;
            else if (IsWord("MENUBARBREAK", k))
                bit = 0x0020;
            else if (IsWord("MENUBREAK", k))
                bit = 0x0040;
            if (!bit) {
                if (comma) Fail("menu option expected after ','");
                return f;
            }
            pos_ += k + 1;
            f |= bit;
        }
    }

    // Reads BEGIN to END for one level, recursing for pop-ups, and consumes the END itself. The
    // limit of 64, with the top level as 0, is the same as the template readers' kMaxMenuDepth.
    std::vector<MenuItem> MenuItems(bool ex, int depth) {
        if (depth > 64) Fail("menus nested too deeply");
        Begin();
        std::vector<MenuItem> items;
        while (!IsEndWord()) {
            NeedMore("the menu");
            MenuItem m;
            m.at = Here();
            if (TakeWord("MENUITEM")) {
                if (TakeWord("SEPARATOR")) {
                    // The extended form marks it as one; the standard form has no flag for it.
                    if (ex) m.flags = MFT_SEPARATOR;
                } else if (!ex) {
                    m.text = String("menu item text");
                    Comma();
                    m.id = Word("command id");
                    m.flags = MenuOptions();
                } else {
                    m.text = String("menu item text");
                    if (TakePunct(",")) {
                        m.id = Dword("command id");
                        if (TakePunct(",")) {
                            m.flags = Dword("item type");
                            if (TakePunct(",")) m.state = Dword("item state");
                        }
                    }
                }
            } else if (TakeWord("POPUP")) {
                m.popup = true;
                m.text = String("pop-up text");
                if (!ex) {
                    m.flags = MenuOptions();
                } else if (TakePunct(",")) {
                    m.id = Dword("pop-up id");
                    if (TakePunct(",")) {
                        m.flags = Dword("item type");
                        if (TakePunct(",")) {
                            m.state = Dword("item state");
                            if (TakePunct(",")) m.helpId = Dword("help id");
                        }
                    }
                }
                m.items = MenuItems(ex, depth + 1);
                // The end mark sits on a level's last item, so a level without items has nothing
                // to carry it, and a reader would take what follows as its items. Menu and MenuEx
                // refuse an empty top level too.
                if (m.items.empty()) FailAt(m.at, "empty POPUP: a pop-up needs an item");
            } else {
                Fail("MENUITEM or POPUP expected" + Found());
            }
            items.push_back(std::move(m));
        }
        ++pos_;
        return items;
    }

    // Writes depth first: a pop-up's items follow its text at once. A pop-up "A" as the only item,
    // holding "B" with id 7, gives the words 0x90, 'A', 0, 0x80, 7, 'B', 0. The pop-up carries the
    // end mark of its own level, although its children come after it.
    static void WriteMenu(Bytes& b, const std::vector<MenuItem>& items) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const MenuItem& m = items[i];
            const bool last = i + 1 == items.size();
            std::uint32_t f = m.flags | (m.popup ? MF_POPUP : 0) | (last ? MF_END : 0);
            b.U16(f);
            if (!m.popup) b.U16(m.id);
            b.Text(m.text);
            if (m.popup) WriteMenu(b, m.items);
        }
    }
    // Alignment counts from the start of the template, so `b` has to hold the header already and
    // not only the items. Pop-ups have an id here as well; the help id exists only for them and is
    // aligned again after the text.
    static void WriteMenuEx(Bytes& b, const std::vector<MenuItem>& items) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const MenuItem& m = items[i];
            b.Align4();
            b.U32(m.flags);
            b.U32(m.state);
            b.U32(m.id);
            b.U16((i + 1 == items.size() ? 0x80 : 0) | (m.popup ? 0x01 : 0));
            b.Text(m.text);
            if (m.popup) {
                b.Align4();
                b.U32(m.helpId);
                WriteMenuEx(b, m.items);
            }
        }
    }

    void Menu(const ResName& name, Location at) {
        SkipMemoryOptions();
        while (SkipResourceInfo()) {
        }
        const std::vector<MenuItem> items = MenuItems(false, 0);
        if (items.empty()) FailAt(at, "empty MENU");
        Bytes b;
        b.U16(0);
        b.U16(0);
        WriteMenu(b, items);
        Add(Type(RT_MENU), name, std::move(b.Data()), at);
    }

    void MenuEx(const ResName& name, Location at) {
        SkipMemoryOptions();
        while (SkipResourceInfo()) {
        }
        const std::vector<MenuItem> items = MenuItems(true, 0);
        if (items.empty()) FailAt(at, "empty MENUEX");
        Bytes b;
        b.U16(1);
        // The offset of 4 covers just the help id, which is written as 0, so the first item starts
        // at byte 8.
        b.U16(4);
        b.U32(0);
        WriteMenuEx(b, items);
        Add(Type(RT_MENU), name, std::move(b.Data()), at);
    }

    // Accelerators.
    void Accelerators(const ResName& name, Location at) {
        SkipMemoryOptions();
        while (SkipResourceInfo()) {
        }
        Begin();
        struct Entry {
            std::uint16_t flags, key, id;
        };
        // Entries are collected first because the last one has to be marked, and which one that is
        // shows only at END.
        std::vector<Entry> entries;
        while (!IsEndWord()) {
            NeedMore("the accelerators");
            const Location line = Here();
            std::uint16_t key = 0, flags = 0;
            bool caret = false;
            if (IsString()) {
                const std::u16string s = String("key");
                if (s.size() == 2 && s[0] == u'^') {
                    // Ctrl+letter: the letter's key with CONTROL.
                    char16_t c = s[1];
                    // Folded before the range test, so "^c" and "^C" both give key 0x43; the flags
                    // are set below, after the options are read.
                    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
                    if (c < u'@' || c > u'_') FailAt(line, "\"^x\" needs a letter");
                    key = c;
                    caret = true;
                } else if (s.size() == 1) {
                    key = s[0];
                } else {
                    FailAt(line, "an accelerator key is one character, \"^x\" or a number");
                }
            } else {
                key = Word("key");
            }
            Comma();
            const std::uint16_t id = Word("command id");
            bool ascii = false, virtkey = false;
            // An option may follow a comma or stand bare, but a bare word counts only on the line
            // where the entry began. After a comma the option may be on another line. END is
            // excluded so that a table written on one line can close.
            while (TakePunct(",") || (Peek() && Peek()->kind == Tok::Ident && !IsEndWord() &&
                                      Peek()->loc.line == line.line && Peek()->loc.file == line.file)) {
                if (TakeWord("ASCII"))
                    ascii = true;
                else if (TakeWord("VIRTKEY"))
                    virtkey = true;
                else if (TakeWord("NOINVERT"))
                    flags |= 0x02;
                else if (TakeWord("SHIFT"))
                    flags |= 0x04;
                else if (TakeWord("CONTROL"))
                    flags |= 0x08;
                else if (TakeWord("ALT"))
                    flags |= 0x10;
                else
                    Fail("accelerator option expected" + Found());
            }
            if (ascii && virtkey) FailAt(line, "an accelerator is ASCII or VIRTKEY, not both");
            if (caret) {
                // The caret form is stored as a virtual key (0x01) with Ctrl (0x08) and needs no
                // VIRTKEY word.
                flags |= 0x01 | 0x08;
            } else if (virtkey) {
                flags |= 0x01;
            } else if (flags & (0x04 | 0x08)) {
                // Only these two are tied to VIRTKEY; ALT and NOINVERT are accepted for a
                // character key.
                FailAt(line, "SHIFT and CONTROL need VIRTKEY");
            }
            entries.push_back({flags, key, id});
        }
        ++pos_;
        if (entries.empty()) FailAt(at, "empty ACCELERATORS");
        Bytes b;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            b.U16(entries[i].flags | (i + 1 == entries.size() ? 0x80 : 0));
            b.U16(entries[i].key);
            b.U16(entries[i].id);
            b.U16(0);
        }
        Add(Type(RT_ACCELERATOR), name, std::move(b.Data()), at);
    }

    // String tables: every table of the script fills one set of blocks.
    void StringTable() {
        SkipMemoryOptions();
        while (SkipResourceInfo()) {
        }
        Begin();
        while (!IsEndWord()) {
            NeedMore("the STRINGTABLE");
            const Location at = Here();
            const std::uint16_t id = Word("string id");
            TakePunct(",");
            const std::u16string text = String("string");
            if (text.size() > 0xFFFF) FailAt(at, "string too long");
            // The map spans the string tables of the whole script, so an id used in two tables is
            // a duplicate as well.
            auto it = strings_.find(id);
            if (it != strings_.end())
                FailAt(at, "duplicate string id " + std::to_string(id) + " (first at " +
                               pp_.Place(it->second.second) + ")");
            strings_.emplace(id, std::make_pair(text, at));
        }
        ++pos_;
    }
    void FlushStrings() {
        // An id splits into a block (id >> 4) and a slot (id & 15): id 37 goes to slot 5 of block
        // 2, stored as resource 3. The slots point into strings_, which no longer changes at this
        // stage. A block is always written with 16 entries, an unused one as length 0, since
        // readers find a string by walking the lengths before it.
        std::map<std::uint16_t, std::vector<const std::u16string*>> blocks;
        for (const auto& [id, entry] : strings_) {
            auto& block = blocks[std::uint16_t(id >> 4)];
            block.resize(16, nullptr);
            block[id & 15] = &entry.first;
        }
        for (const auto& [block, texts] : blocks) {
            Bytes b;
            for (const std::u16string* s : texts) {
                b.U16(s ? std::uint32_t(s->size()) : 0);
                if (s)
                    for (char16_t c : *s)
                        b.U16(c);
            }
            // The empty location is not reported: string blocks come only from here, one for each
            // block number, so Add finds no duplicate.
            Add(Type(RT_STRING), Id(std::uint16_t(block + 1)), std::move(b.Data()), Location{});
        }
    }

    // Toolbars.
    void Toolbar(const ResName& name, Location at) {
        SkipMemoryOptions();
        const std::uint16_t w = Word("button width");
        Comma();
        const std::uint16_t h = Word("button height");
        while (SkipResourceInfo()) {
        }
        Begin();
        std::vector<std::uint16_t> ids;
        while (!IsEndWord()) {
            NeedMore("the TOOLBAR");
            if (TakeWord("BUTTON"))
                ids.push_back(Word("command id"));
            else if (TakeWord("SEPARATOR"))
                ids.push_back(0);
            else
                Fail("BUTTON or SEPARATOR expected" + Found());
        }
        ++pos_;
        if (ids.size() > 0xFFFF) FailAt(at, "too many toolbar buttons");
        Bytes b;
        b.U16(1);
        b.U16(w);
        b.U16(h);
        b.U16(std::uint32_t(ids.size()));
        for (std::uint16_t id : ids)
            b.U16(id);
        Add(Type(RT_TOOLBAR), name, std::move(b.Data()), at);
    }

    // File references.
    std::vector<std::uint8_t> ReadReferenced(Location& where, std::string& path) {
        // Shared by the statements that name a file. `where` becomes the place of the file name,
        // so later complaints about the content point there, and `path` the file that was found.
        // The dependency is noted before the file is opened.
        SkipMemoryOptions();
        while (SkipResourceInfo()) {
        }
        where = Here();
        if (IsBegin()) Fail("this statement takes a file name, not a data block");
        const std::string file = NarrowString("file name");
        path = pp_.FindFile(file, where);
        pp_.NoteDependency(path);
        std::ifstream in(path, std::ios::binary);
        if (!in) FailAt(where, "cannot read " + path);
        std::ostringstream ss;
        ss << in.rdbuf();
        const std::string s = ss.str();
        return std::vector<std::uint8_t>(s.begin(), s.end());
    }

    void Bitmap(const ResName& name, Location at) {
        Location where;
        std::string path;
        std::vector<std::uint8_t> d = ReadReferenced(where, path);
        // The 14-byte file header, which is then dropped, and at least 12 bytes behind it must be
        // there; beyond the two signature bytes the content is not examined.
        if (d.size() < 14 + 12 || d[0] != 'B' || d[1] != 'M') FailAt(where, path + " is not a BMP file");
        d.erase(d.begin(), d.begin() + 14);
        Add(Type(RT_BITMAP), name, std::move(d), at);
    }

    void Raw(const ResName& name, std::uint16_t type, Location at) {
        Location where;
        std::string path;
        std::vector<std::uint8_t> d = ReadReferenced(where, path);
        Add(Type(type), name, std::move(d), at);
    }

    // Le16 and Le32 do no bounds check of their own; IconOrCursor compares the file's size with
    // what it is about to read first.
    static std::uint32_t Le16(const std::vector<std::uint8_t>& d, std::size_t p) {
        return std::uint32_t(d[p] | (d[p + 1] << 8));
    }
    static std::uint32_t Le32(const std::vector<std::uint8_t>& d, std::size_t p) {
        return Le16(d, p) | (Le16(d, p + 2) << 16);
    }

    // Splits a .ico or .cur file into one resource per image and a group directory that ties them
    // to the given name. A file entry has 16 bytes and ends in a 32-bit offset; the group's entry
    // has 14, because a 16-bit image id takes the offset's place. The images are added before
    // their group.
    void IconOrCursor(const ResName& name, bool icon, Location at) {
        Location where;
        std::string path;
        const std::vector<std::uint8_t> d = ReadReferenced(where, path);
        const char* kind = icon ? "an icon (.ico)" : "a cursor (.cur)";
        if (d.size() < 6 || Le16(d, 0) != 0 || Le16(d, 2) != (icon ? 1u : 2u) || Le16(d, 4) == 0)
            FailAt(where, path + " is not " + kind + " file");
        const std::uint32_t count = Le16(d, 4);
        if (6 + std::size_t(count) * 16 > d.size()) FailAt(where, path + ": its directory is cut short");
        Bytes group;
        group.U16(0);
        group.U16(icon ? 1 : 2);
        group.U16(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t e = 6 + std::size_t(i) * 16;
            const std::uint32_t size = Le32(d, e + 8), offset = Le32(d, e + 12);
            // The offset is tested first so that d.size() - offset cannot wrap; adding offset and
            // size instead could overflow 32 bits.
            if (size == 0 || offset > d.size() || size > d.size() - offset)
                FailAt(where, path + ": image " + std::to_string(i + 1) + " lies outside the file");
            // Icons and cursors are numbered separately and across the whole script, so a second
            // ICON statement goes on where the first stopped. After 65535 the counter wraps to 0,
            // which is how the next image finds the ids used up.
            std::uint16_t& next = icon ? nextIcon_ : nextCursor_;
            if (next == 0) FailAt(where, "too many icon or cursor images");
            const std::uint16_t id = next++;
            Bytes image;
            if (!icon) {
                image.U16(Le16(d, e + 4)); // the hot spot
                image.U16(Le16(d, e + 6));
            }
            image.Append(std::vector<std::uint8_t>(d.begin() + offset, d.begin() + offset + size));
            Add(Type(icon ? RT_ICON : RT_CURSOR), Id(id), std::move(image.Data()), where);
            if (icon) {
                group.U8(d[e]);
                group.U8(d[e + 1]);
                group.U8(d[e + 2]);
                group.U8(d[e + 3]);
                // A zero number of planes in the file is written as 1; the bit count after it is
                // copied as it is.
                const std::uint32_t planes = Le16(d, e + 4);
                group.U16(planes ? planes : 1);
                group.U16(Le16(d, e + 6));
                group.U32(size);
            } else {
                // Width and the doubled height of the image's bitmap, one plane, one bit: what the
                // directory of a cursor file cannot say otherwise, as windres writes it.
                group.U16(d[e] ? d[e] : 256);
                // An image 32 high gives 64; a stored 0 stands for 256 and gives 512.
                group.U16(2u * (d[e + 1] ? d[e + 1] : 256));
                group.U16(1);
                group.U16(1);
                // The four extra bytes are the hot spot written in front of the image.
                group.U32(size + 4);
            }
            group.U16(id);
        }
        Add(Type(icon ? RT_GROUP_ICON : RT_GROUP_CURSOR), name, std::move(group.Data()), at);
    }

    const std::vector<Token>& t_;
    Preprocessor& pp_;
    std::size_t pos_ = 0;
    std::vector<Resource> out_;
    std::map<std::pair<ResName, ResName>, Location> seen_;
    std::map<std::uint16_t, std::pair<std::u16string, Location>> strings_;
    std::uint16_t nextIcon_ = 1, nextCursor_ = 1;
};

} // namespace

std::vector<Resource> Compile(const std::vector<Token>& tokens, Preprocessor& pp) {
    return Parser(tokens, pp).Run();
}

} // namespace rcc
