// The reader and the writer of XML documents.

#include "runtime/foundation/VUX.XML.h"

#include "platform/rtl/Format.h"
#include "platform/rtl/NumberConv.h"
#include "runtime/foundation/VUX.StreamUtils.h"

#include <set>

namespace {

bool IsSpace(char c) {
    return TVUXXMLHelper::IsWhiteSpace(c);
}

// "?" does not stop a word, so "<?xml" gives a tag named "?xml". In the same way an unquoted value
// written as a=b?> reads as "b?" followed by a plain ">".
bool IsWordStop(char c) {
    return c == '=' || c == '/' || c == '<' || c == '>' || c == '"' || c == '\'' || IsSpace(c);
}

// Next tests the byte patterns in a fixed order: quotes, then "/>" and "?>", then the forms that
// begin with "<", then "=" and ">". Whatever is left is a word.
enum class TokenKind { End, Value, EmptyEnd, CloseStart, Section, Open, Equals, Close, Word };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string_view text; // a value's content, a word's bytes
    // Offset of the token's first byte, after the white space skipped before it. Parse uses it as
    // the end of the text in front of a tag, so that white space still belongs to the text.
    size_t start = 0;
};

// Lenient byte-level tokenizer: it never fails, whatever the bytes.
class TVUXXMLParser {
public:
    // The bytes are not copied: they must outlive the parser and every token, attribute and tag
    // read from it, which are views into them.
    explicit TVUXXMLParser(std::string_view data) : data_(data) {}

    size_t Position() const { return pos_; }
    // The offset is the tokenizer's only state, so setting it back to an earlier Position() undoes
    // every token read since.
    void Reset(size_t pos) { pos_ = pos; }
    // Looks at the very next byte without skipping white space, so "< ?" does not start a
    // declaration.
    bool NextIs(char c) const { return pos_ < data_.size() && data_[pos_] == c; }

    Token Next() {
        while (pos_ < data_.size() && IsSpace(data_[pos_]))
            ++pos_;
        Token t;
        t.start = pos_;
        if (pos_ >= data_.size()) return t;
        char c = data_[pos_];
        if (c == '"' || c == '\'') {
            size_t begin = pos_ + 1, i = begin;
            // Quotes also turn up in plain text, where they need no partner. Stopping at "<" or
            // ">" keeps the next tag visible: don't</a> reads as the word "don", the value "t" and
            // then the closing tag.
            while (i < data_.size() && data_[i] != c && data_[i] != '<' && data_[i] != '>')
                ++i;
            t.kind = TokenKind::Value;
            t.text = data_.substr(begin, i - begin);
            // The end is stepped over only when it is the matching quote; a "<" or ">" stays to
            // become the next token.
            pos_ = (i < data_.size() && data_[i] == c) ? i + 1 : i;
            return t;
        }
        if ((c == '/' || c == '?') && At(pos_ + 1, ">")) {
            pos_ += 2;
            t.kind = TokenKind::EmptyEnd;
            return t;
        }
        if (c == '<') {
            if (At(pos_ + 1, "/")) {
                pos_ += 2;
                t.kind = TokenKind::CloseStart;
                return t;
            }
            // An unterminated comment or CDATA section leaves the position alone, so its "<" is
            // taken below as the start of an ordinary tag.
            if (Section("<!--", "-->") || Section("<![CDATA[", "]]>")) {
                t.kind = TokenKind::Section;
                return t;
            }
            ++pos_;
            t.kind = TokenKind::Open;
            return t;
        }
        if (c == '=' || c == '>') {
            ++pos_;
            t.kind = c == '=' ? TokenKind::Equals : TokenKind::Close;
            return t;
        }
        size_t i = pos_;
        // Only a "/" without ">" behind it gets here as a stop byte. It becomes a word of one
        // byte, because an empty word would leave the position unchanged and the caller would loop
        // forever.
        if (IsWordStop(c))
            ++i;
        else
            while (i < data_.size() && !IsWordStop(data_[i]))
                ++i;
        t.kind = TokenKind::Word;
        t.text = data_.substr(pos_, i - pos_);
        pos_ = i;
        return t;
    }

private:
    bool At(size_t at, std::string_view what) const {
        // substr throws when its start lies past the end, hence the clamp. A piece cut short by
        // the end of the data simply compares unequal.
        return data_.substr(std::min(at, data_.size()), what.size()) == what;
    }

    bool Section(std::string_view open, std::string_view close) {
        if (!At(pos_, open)) return false;
        // The search begins behind the opening mark, so the dashes of "<!-->" cannot serve as its
        // end as well.
        size_t end = data_.find(close, pos_ + open.size());
        if (end == std::string_view::npos) return false;
        pos_ = end + close.size();
        return true;
    }

    std::string_view data_;
    size_t pos_ = 0;
};

struct Attr {
    std::string_view name;
    std::string_view value;
};

struct Tag {
    std::string_view name;
    std::vector<Attr> attrs;
    bool empty = false; // ended by "/>" (or "?>")
};

// Expects "<" to be consumed already and reads through the end of the tag or of the input. One
// token of lookahead is held in pending: in <a b c="1"> the token after b is not "=", so b gets an
// empty value and c is used again as the next name.
Tag ReadTag(TVUXXMLParser& p) {
    Tag tag;
    Token t = p.Next();
    if (t.kind == TokenKind::End || t.kind == TokenKind::Close) return tag;
    if (t.kind == TokenKind::EmptyEnd) {
        tag.empty = true;
        return tag;
    }
    tag.name = t.text;
    bool havePending = false;
    Token pending;
    for (;;) {
        Token n = havePending ? pending : p.Next();
        havePending = false;
        if (n.kind == TokenKind::End || n.kind == TokenKind::Close) return tag;
        if (n.kind == TokenKind::EmptyEnd) {
            tag.empty = true;
            return tag;
        }
        // Any token that does not end the tag is taken as a name. A stray "<" carries no text and
        // so gives a nameless attribute, which the writer leaves out.
        Attr a{n.text, {}};
        Token eq = p.Next();
        if (eq.kind == TokenKind::Equals) {
            Token v = p.Next();
            if (v.kind == TokenKind::Value || v.kind == TokenKind::Word)
                a.value = v.text;
            else {
                // In <a b=> the token after "=" is the end of the tag. It is kept for the next
                // round, otherwise the tag would run on into the content behind it.
                pending = v;
                havePending = true;
            }
        } else {
            pending = eq;
            havePending = true;
        }
        tag.attrs.push_back(a);
    }
}

// Leading and trailing control bytes go, the space stays.
std::string_view TrimControls(std::string_view s) {
    size_t b = 0, e = s.size();
    // The cast matters: where char is signed, bytes from 0x80 up are negative and would be trimmed
    // as control bytes, cutting into non-ASCII text.
    while (b < e && static_cast<unsigned char>(s[b]) < 32)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) < 32)
        --e;
    return s.substr(b, e - b);
}

// True for an empty string as well.
bool AllSpace(std::string_view s) {
    for (char c : s)
        if (!IsSpace(c)) return false;
    return true;
}

// An element still open while reading, with the raw text gathered between its children.
struct OpenElement {
    TVUXXMLNode* node;
    RawByteString text;
    // Offset in the data from which text has not been gathered yet; it moves past each child once
    // that child has been read.
    size_t textStart;
    bool hadChild = false;
};

// Looks at the node's own attribute only, not at its ancestors. The length test comes first so
// that the index stays within the value, and ASCII case is ignored.
bool Preserves(const TVUXXMLNode* node) {
    TVUXXMLAttribute* a;
    if (!node->Attributes()->Find("xml:space", a) || a->Value.size() != 8) return false;
    for (size_t i = 0; i < 8; ++i) {
        WideChar c = a->Value[i];
        if ((c >= u'A' && c <= u'Z' ? c + 32 : c) != u"preserve"[i]) return false;
    }
    return true;
}

} // namespace

// One pass with a stack of open elements. Words and quoted values between tags are ignored as
// tokens; the text is cut out of the data by offsets instead, so its spacing and quotes survive.
// Nothing here empties the document first: nodes are added to those it holds.
void TVUXXMLDocument::Parse(std::string_view data, const TVUXXMLEncoding& defaultEncoding) {
    TVUXXMLParser p(data);
    std::vector<OpenElement> open;

    // Text between the last mark and `end` joins the element's text; white space between
    // child elements is layout, not content.
    auto gather = [&](OpenElement& e, size_t end) {
        // An end before the mark gives an empty piece; the plain subtraction would wrap around to
        // a huge count.
        std::string_view seg = data.substr(e.textStart, end > e.textStart ? end - e.textStart : 0);
        // For "\r\n\tHello \r\n" this leaves "Hello " with its trailing space, since only bytes
        // below 32 are trimmed.
        if (!Preserves(e.node)) seg = TrimControls(seg);
        if (e.hadChild && AllSpace(seg)) return;
        e.text.append(seg);
    };
    auto finish = [&](OpenElement& e) {
        // Catches the space before the first child, which gather let through because hadChild was
        // not set yet. So <a> <b/></a> gets no value, while <a> </a> keeps its single space.
        if (e.hadChild && AllSpace(e.text)) return;
        if (!e.text.empty()) e.node->SetNodeValue(DecodeValue(e.text));
    };

    for (;;) {
        Token t = p.Next();
        if (t.kind == TokenKind::End) break;
        if (t.kind == TokenKind::Open && p.NextIs('?')) {
            Tag pi = ReadTag(p);
            bool found = false;
            for (const Attr& a : pi.attrs) {
                if (!TVUXXMLHelper::SameName(a.name, "encoding")) continue;
                found = true;
                std::string_view v = a.value;
                if (TVUXXMLHelper::SameName(v, "utf-8")) {
                    EncodingType = mxeUTF8;
                    CodePage = 0;
                } else if (v.size() >= 8 && TVUXXMLHelper::SameName(v.substr(0, 8), "windows-")) {
                    EncodingType = mxeWindows;
                    // "windows-1251" gives 1251. A suffix that is not a number gives 0, which the
                    // writer puts out as 1250.
                    CodePage = StrToIntDef(UnicodeString(v.begin() + 8, v.end()), 0);
                    // The document is read and written byte by byte as ASCII with 8-bit text: a
                    // wide code page (UTF-16, UTF-32) or UTF-7 named here cannot be what it is in,
                    // and reading it so changed the text on every save.
                    if (CodePage == 65001) {
                        EncodingType = mxeUTF8;
                        CodePage = 0;
                    } else if (CodePage == 1200 || CodePage == 1201 || CodePage == 12000 ||
                               CodePage == 12001 || CodePage == 65000) {
                        EncodingType = mxeNone;
                        CodePage = 0;
                    }
                } else {
                    EncodingType = mxeNone;
                    CodePage = 0;
                }
                break;
            }
            if (!found) {
                EncodingType = defaultEncoding.EncodingType;
                CodePage = defaultEncoding.CodePage;
            }
            if (!open.empty()) open.back().textStart = p.Position();
            continue;
        }
        if (t.kind == TokenKind::Open) {
            if (!open.empty()) {
                // The text must be gathered before the child is read and its mark moved, or the
                // child's own bytes would end up in the parent's text.
                gather(open.back(), t.start);
                open.back().hadChild = true;
            }
            Tag tag = ReadTag(p);
            // Elements at the top hang on the document itself, so more than one of them is
            // accepted.
            TVUXXMLNode* parent = open.empty() ? static_cast<TVUXXMLNode*>(this) : open.back().node;
            // Only elements that will be pushed are limited; an empty one may still sit one level
            // below the deepest open element. The exception leaves the nodes added so far in the
            // document.
            if (!tag.empty && static_cast<Integer>(open.size()) >= vuxXMLMaxDepth)
                throw EACXMLDocument(u"XML elements nested too deep");
            TVUXXMLNode* child = parent->Add(RawByteString(tag.name));
            for (const Attr& a : tag.attrs)
                child->Attributes()->Add(RawByteString(a.name), DecodeValue(a.value));
            if (!tag.empty)
                open.push_back({child, {}, p.Position()});
            else if (!open.empty())
                open.back().textStart = p.Position();
            continue;
        }
        if (t.kind == TokenKind::CloseStart) {
            if (open.empty()) break; // a closing tag above the top: the current node would be none
            gather(open.back(), t.start);
            finish(open.back());
            // Whatever its name, a closing tag ends the innermost element: in <a><b>x</a> it is b
            // that closes, and a stays open.
            open.pop_back();
            // The closing name and ">" are skipped; names are not matched.
            size_t save = p.Position();
            Token name = p.Next();
            if (name.kind == TokenKind::Word) {
                save = p.Position();
                // Without the ">" the token just read belongs to what follows. In </b <c> the
                // reset gives back the "<", so that c is still read as an element.
                if (p.Next().kind != TokenKind::Close) p.Reset(save);
            } else if (name.kind != TokenKind::Close) {
                p.Reset(save);
            }
            if (!open.empty()) open.back().textStart = p.Position();
            continue;
        }
    }
    // Elements left open at the end of the input keep the text they had.
    while (!open.empty()) {
        gather(open.back(), data.size());
        finish(open.back());
        open.pop_back();
    }
}

// --- Writing -------------------------------------------------------------------------------

namespace {

bool IsNameStart(unsigned char c) {
    // Bytes from 0x80 up count as name bytes, so letters in UTF-8 or an 8-bit code page pass
    // through unchanged.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool IsNameChar(unsigned char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Names are written as stored when they are XML names; others (read leniently from broken
// input, or set by code) get their stray bytes replaced so that the output stays well-formed.
void AppendName(RawByteString& out, std::string_view name) {
    // A digit, "-" or "." may follow but not begin a name, so "1a" becomes "_1a" and keeps its
    // digit, while "/" becomes "__".
    if (name.empty() || !IsNameStart(static_cast<unsigned char>(name[0]))) out.push_back('_');
    for (char c : name)
        out.push_back(IsNameChar(static_cast<unsigned char>(c)) ? c : '_');
}

class TVUXXMLBuilder {
public:
    explicit TVUXXMLBuilder(const TVUXXMLDocument& doc) : doc_(doc) {}

    RawByteString Build() {
        out_ = "<?xml version=\"1.0\" ";
        // With any other encoding type the declaration names none, and Parse then applies its
        // default encoding when the text is read back.
        if (doc_.EncodingType == mxeUTF8)
            out_ += "encoding=\"utf-8\"";
        else if (doc_.EncodingType == mxeWindows)
            out_ += "encoding=\"Windows-" + std::to_string(doc_.CodePage < 1 ? 1250 : doc_.CodePage) + "\"";
        out_ += "?>\r\n";
        for (Integer i = 0; i < doc_.GetCount(); ++i)
            Write(doc_.GetNode(i), 0);
        // A member is not moved on return by itself, so this saves copying the whole text. The
        // buffer is given away, which makes a builder good for one call.
        return std::move(out_);
    }

private:
    // Calls itself for the children, with depth as the number of tabs. The value is written whole
    // before the first child, as reading joins the pieces: <a>x<b/>y</a> has the value "xy" and is
    // saved with "xy" in front of b.
    void Write(const TVUXXMLNode* node, Integer depth, bool indent = true) {
        if (indent) out_.append(static_cast<size_t>(depth), '\t');
        out_.push_back('<');
        AppendName(out_, node->NodeName);
        std::set<RawByteString> seen;
        TVUXXMLAttributes* attrs = node->Attributes();
        for (Integer i = 0; i < attrs->Count(); ++i) {
            TVUXXMLAttribute* a = attrs->GetItem(i);
            if (a->Name.empty()) continue;
            // A repeated name (also one that repeats once stray bytes are replaced) would make the
            // element ill-formed; the first one is what Find returns.
            RawByteString name;
            AppendName(name, a->Name);
            // The names are compared after replacement: "x!" and "x?" both become "x_", and only
            // the first is written.
            if (!seen.insert(name).second) continue;
            out_.push_back(' ');
            out_ += name;
            out_ += "=\"";
            out_ += doc_.EncodeValue(a->Value);
            out_.push_back('"');
        }
        // An empty value and no value look the same here, and both give the short form.
        if (node->NodeValue().empty() && node->GetCount() == 0) {
            out_ += "/>\r\n";
            return;
        }
        out_.push_back('>');
        out_ += doc_.EncodeValue(node->NodeValue());
        if (node->GetCount() > 0) {
            // In a node that preserves white space, layout after its value would become part of
            // the value when read back, so the first child follows the value directly.
            const bool inlineFirst = !node->NodeValue().empty() && Preserves(node);
            // In other nodes TrimControls takes this line break and the tabs off again on reading.
            // Layout after the first child needs no such care, as gather drops white space there
            // even in a preserving node.
            if (!inlineFirst) out_ += "\r\n";
            for (Integer i = 0; i < node->GetCount(); ++i)
                Write(node->GetNode(i), depth + 1, i > 0 || !inlineFirst);
            // Reached only with children. The closing tag of a leaf follows its value directly, so
            // no layout gets into the value.
            out_.append(static_cast<size_t>(depth), '\t');
        }
        out_ += "</";
        AppendName(out_, node->NodeName);
        out_ += ">\r\n";
    }

    const TVUXXMLDocument& doc_;
    RawByteString out_;
};

} // namespace

RawByteString TVUXXMLDocument::SaveToString() {
    return TVUXXMLBuilder(*this).Build();
}

void TVUXXMLDocument::SaveToStream(TStream* stream) {
    // The whole text is built before the first write, so an exception while building leaves the
    // stream untouched.
    RawByteString text = SaveToString();
    stream->WriteBuffer(text.data(), static_cast<Int64>(text.size()));
}

void TVUXXMLDocument::SaveToFile(const UnicodeString& fileName) {
    // The text is complete before the file is touched, and a false result is turned into an
    // exception, so the caller cannot miss a failed save.
    if (!AnsiSaveString(fileName, SaveToString()))
        throw EFCreateError(Format(u"Cannot create file \"%s\"", {fileName}));
}
