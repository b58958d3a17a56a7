/*
 * Keeps an XML tree in memory, fills it from files, streams, strings or resources, and converts
 * text between UTF-16 and the document's bytes. Each node deletes the children in its list, so a
 * node's parent pointer and its place in the parent's list must change together, as Detach and
 * SetParent do. The loaders first call Clear, then hand the raw bytes and a default encoding to
 * Parse. The document's DecodeValue and EncodeValue choose the code page from EncodingType and
 * CodePage and leave references and entities to TVUXXMLHelper, so both fields must be right before
 * non-ASCII text is converted.
 */
#include "runtime/foundation/VUX.XML.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/ResourceStream.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.StreamUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TVUXXMLAttribute)
ZOLV_CLASS_IMPL(TVUXXMLAttributes)
ZOLV_CLASS_IMPL(TVUXXMLNode)
ZOLV_CLASS_IMPL(TVUXXMLDocument)

namespace {

// Turns each byte into one UTF-16 unit without a code page, which is right only below 0x80;
// DecodeValue checks that before it calls this.
UnicodeString Widen(std::string_view ascii) {
    return UnicodeString(ascii.begin(), ascii.end());
}

// The cast keeps just the low byte of each unit, so the text must lie below 0x80, as EncodeValue
// has checked by the time it gets here.
RawByteString Narrow(const UnicodeString& ascii) {
    RawByteString out;
    out.reserve(ascii.size());
    for (WideChar c : ascii)
        out.push_back(static_cast<char>(c));
    return out;
}

TVUXXMLNode* CreatePlainNode(TVUXXMLNode* parent) {
    return new TVUXXMLNode(parent);
}

} // namespace

bool TVUXXMLHelper::SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Folds A to Z only, for example 'A' (65) to 'a' (97). Bytes from 0x80 up must match exactly,
    // so the result depends on neither locale nor encoding.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// --- Attributes ----------------------------------------------------------------------------

void TVUXXMLAttribute::Assign(const TVUXXMLAttribute* source) {
    Name = source->Name;
    Value = source->Value;
}

TVUXXMLAttribute* TVUXXMLAttributes::Add() {
    auto* attr = new TVUXXMLAttribute;
    // The qualified name is needed because this class's own Add overloads hide the one in the base
    // list.
    TVUXObjectList::Add(attr);
    return attr;
}

TVUXXMLAttribute* TVUXXMLAttributes::Add(const RawByteString& name, const UnicodeString& value) {
    TVUXXMLAttribute* attr = Add();
    attr->Name = name;
    attr->Value = value;
    return attr;
}

TVUXXMLAttribute* TVUXXMLAttributes::Add(const RawByteString& name, Integer value) {
    return Add(name, IntToStr(value));
}

void TVUXXMLAttributes::Assign(const TVUXXMLAttributes* source) {
    // The list is emptied before source is read, so source must be a different list.
    // TVUXXMLNode::Assign ensures that by returning early when given itself.
    Clear();
    for (Integer i = 0; i < source->Count(); ++i)
        Add()->Assign(source->GetItem(i));
}

bool TVUXXMLAttributes::Find(std::string_view name, TVUXXMLAttribute*& attr) const {
    for (Integer i = 0; i < Count(); ++i) {
        auto* a = static_cast<TVUXXMLAttribute*>(Get(i));
        if (TVUXXMLHelper::SameName(a->Name, name)) {
            attr = a;
            return true;
        }
    }
    // Setting nil on a miss lets callers pass an uninitialised pointer.
    attr = nullptr;
    return false;
}

bool TVUXXMLAttributes::Exists(std::string_view name) const {
    TVUXXMLAttribute* a;
    return Find(name, a);
}

TVUXXMLAttribute* TVUXXMLAttributes::GetItem(Integer index) const {
    return IsValid(index) ? static_cast<TVUXXMLAttribute*>(Get(index)) : nullptr;
}

TVUXXMLAttribute* TVUXXMLAttributes::Last() const {
    // An empty list gives index -1, for which GetItem returns nil.
    return GetItem(Count() - 1);
}

bool TVUXXMLAttributes::Remove(std::string_view name) {
    TVUXXMLAttribute* a;
    if (!Find(name, a)) return false;
    TVUXObjectList::Remove(a);
    return true;
}

bool TVUXXMLAttributes::Rename(std::string_view oldName, const RawByteString& newName) {
    TVUXXMLAttribute* a;
    if (!Find(oldName, a)) return false;
    a->Name = newName;
    return true;
}

UnicodeString TVUXXMLAttributes::GetValue(std::string_view name) const {
    UnicodeString v;
    GetValue(name, v);
    return v;
}

bool TVUXXMLAttributes::GetValue(std::string_view name, UnicodeString& value) const {
    TVUXXMLAttribute* a;
    if (!Find(name, a)) {
        // A miss wipes what the caller's string held, so an old value cannot pass for the
        // attribute's.
        value.clear();
        return false;
    }
    value = a->Value;
    return true;
}

Integer TVUXXMLAttributes::GetValueInteger(std::string_view name, Integer def) const {
    TVUXXMLAttribute* a;
    // def covers both a missing attribute and text that does not parse as an integer.
    return Find(name, a) ? StrToIntDef(a->Value, def) : def;
}

bool TVUXXMLAttributes::GetValueBoolean(std::string_view name, bool def) const {
    // Goes through the integer form: "0" is false and "2" is true, while a word such as "yes" does
    // not parse and yields def.
    return GetValueInteger(name, def ? 1 : 0) != 0;
}

double TVUXXMLAttributes::GetValueDouble(std::string_view name, double def) const {
    TVUXXMLAttribute* a;
    if (!Find(name, a)) return def;
    return StrToFloat(a->Value, TFormatSettings::Invariant());
}

TRect TVUXXMLAttributes::GetValueRect(std::string_view name) const {
    // A missing attribute reaches the conversion as an empty string, just like one that is present
    // but empty; use Exists to tell them apart.
    return WideStringToRect(GetValue(name));
}

TSize TVUXXMLAttributes::GetValueSize(std::string_view name) const {
    return WideStringToSize(GetValue(name));
}

bool TVUXXMLAttributes::SetValue(std::string_view name, const UnicodeString& value) {
    TVUXXMLAttribute* a;
    // Changing a found attribute in place keeps its position and the stored spelling of its name;
    // the caller's spelling is used only for a new one.
    if (Find(name, a))
        a->Value = value;
    else
        Add(RawByteString(name), value);
    return true;
}

void TVUXXMLAttributes::SetValueInteger(std::string_view name, Integer value) {
    SetValue(name, IntToStr(value));
}

void TVUXXMLAttributes::SetValueBoolean(std::string_view name, bool value) {
    SetValue(name, value ? u"1" : u"0");
}

void TVUXXMLAttributes::SetValueDouble(std::string_view name, double value) {
    // Uses the same invariant settings as GetValueDouble, so a number written under one locale can
    // be read under another.
    SetValue(name, FloatToStr(value, TFormatSettings::Invariant()));
}

void TVUXXMLAttributes::SetValueRect(std::string_view name, const TRect& value) {
    SetValue(name, WideRectToString(value));
}

void TVUXXMLAttributes::SetValueSize(std::string_view name, const TSize& value) {
    SetValue(name, WideSizeToString(value));
}

// --- Nodes ---------------------------------------------------------------------------------

TVUXXMLNode::TVUXXMLNode(TVUXXMLNode* parent)
    : attributes_(std::make_unique<TVUXXMLAttributes>()), parent_(parent) {}

TVUXXMLNode::~TVUXXMLNode() {
    // Must leave the parent's list first, or the parent would later delete this node a second
    // time.
    Detach();
    Clear();
}

// Add and Assign both create children through this factory, so a subclass that overrides it gets
// its own kind of child from either.
TVUXXMLNodeClass TVUXXMLNode::NodeClass() const {
    return &CreatePlainNode;
}

TVUXXMLNode* TVUXXMLNode::Add(const RawByteString& name) {
    TVUXXMLNode* node = NodeClass()(this);
    node->NodeName = name;
    children_.push_back(node);
    return node;
}

void TVUXXMLNode::Assign(const TVUXXMLNode* source) {
    if (source == this) return;
    Clear();
    attributes_->Assign(source->attributes_.get());
    for (TVUXXMLNode* child : source->children_) {
        // Uses the factory and the list directly rather than the virtual Add, so on a document the
        // SingleRoot check does not run for copies. The recursive Assign then fills in name,
        // value, attributes and deeper levels.
        TVUXXMLNode* copy = NodeClass()(this);
        children_.push_back(copy);
        copy->Assign(child);
    }
    NodeName = source->NodeName;
    value_ = source->value_;
}

void TVUXXMLNode::Clear() {
    std::vector<TVUXXMLNode*> children;
    // The list is emptied before any child dies, so nothing can reach a half-destroyed child
    // through children_.
    children.swap(children_);
    for (TVUXXMLNode* child : children) {
        // With no parent, the child's destructor skips the search and erase in Detach; its own
        // children go the same way, one level of recursion per level of nesting.
        child->parent_ = nullptr;
        delete child;
    }
}

void TVUXXMLNode::Detach() {
    if (!parent_) return;
    auto& list = parent_->children_;
    auto it = std::find(list.begin(), list.end(), this);
    // A node built with a parent but never added to its list is not found here, and only its
    // pointer is reset.
    if (it != list.end()) list.erase(it);
    parent_ = nullptr;
}

TVUXXMLNode* TVUXXMLNode::FindNode(std::string_view name) const {
    for (TVUXXMLNode* child : children_)
        if (TVUXXMLHelper::SameName(child->NodeName, name)) return child;
    return nullptr;
}

bool TVUXXMLNode::FindNode(std::string_view name, TVUXXMLNode*& node) const {
    node = FindNode(name);
    return node != nullptr;
}

bool TVUXXMLNode::FindNode(const std::vector<RawByteString>& names, Integer highIndex, TVUXXMLNode*& node,
                           bool create) {
    node = this;
    // Caps the walk at the last name; an empty vector gives -1 and so fails. With names a, b, c
    // and highIndex 1, the walk ends at b.
    highIndex = std::min<Integer>(highIndex, static_cast<Integer>(names.size()) - 1);
    if (highIndex < 0) return false;
    for (Integer i = 0; i <= highIndex; ++i) {
        TVUXXMLNode* next = node->FindNode(names[i]);
        if (!next) {
            if (!create) {
                node = nullptr;
                return false;
            }
            // Add is virtual, so when the walk starts at a document with SingleRoot set and a root
            // of another name, this raises EACXMLDocument.
            next = node->Add(names[i]);
        }
        node = next;
    }
    return true;
}

UnicodeString TVUXXMLNode::NodeValueByName(std::string_view name) const {
    TVUXXMLNode* node = FindNode(name);
    return node ? node->value_ : UnicodeString();
}

TVUXXMLNode* TVUXXMLNode::GetNode(Integer index) const {
    return (index >= 0 && index < GetCount()) ? children_[index] : nullptr;
}

Integer TVUXXMLNode::GetIndex() const {
    if (!parent_) return -1;
    auto& list = parent_->children_;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<Integer>(it - list.begin());
}

void TVUXXMLNode::SetIndex(Integer index) {
    Integer current = GetIndex();
    // -1 means there is no parent or the node is not in its list, so there is nothing to move.
    if (current < 0) return;
    auto& list = parent_->children_;
    index = std::clamp<Integer>(index, 0, static_cast<Integer>(list.size()) - 1);
    if (index == current) return;
    // After the erase the list is one shorter, so the largest clamped index equals its end and is
    // still a valid place to insert. Moving A to 2 in A, B, C leaves B, C and then gives B, C, A:
    // the node ends at exactly the index asked for.
    list.erase(list.begin() + current);
    list.insert(list.begin() + index, this);
}

bool TVUXXMLNode::IsChild(const TVUXXMLNode* node) const {
    // Climbs from node towards the root, so the cost follows the depth and not the size of the
    // subtree. A nil node gives false.
    for (const TVUXXMLNode* p = node ? node->parent_ : nullptr; p; p = p->parent_)
        if (p == this) return true;
    return false;
}

bool TVUXXMLNode::CanSetParent(const TVUXXMLNode* node) const {
    // Refusing itself and its descendants keeps the tree free of cycles, which would make the
    // upward walk in IsChild endless. Nil passes unless the node already has no parent.
    return node != this && node != parent_ && !IsChild(node);
}

void TVUXXMLNode::SetParent(TVUXXMLNode* node) {
    if (!CanSetParent(node)) return;
    Detach();
    if (node) {
        parent_ = node;
        node->children_.push_back(this);
    }
}

void TVUXXMLNode::SetNodeValue(const UnicodeString& value) {
    // An unchanged value returns before the attributes are touched, so an existing xml:space stays
    // as it is.
    if (value == value_) return;
    value_ = value;
    auto blank = [](WideChar c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; };
    // The empty test must come first, since front and back need at least one character. " a" and a
    // value with an inner line break are marked; "a b" and an inner tab are not.
    bool preserve = !value.empty() && (blank(value.front()) || blank(value.back()) ||
                                       value.find_first_of(u"\r\n") != UnicodeString::npos);
    // A read document may repeat xml:space: the repeats go (one left behind would stand in for
    // the node's own on the next save), and the first, in its place, follows the value.
    bool seen = false;
    for (Integer i = 0; i < attributes_->Count();) {
        TVUXXMLAttribute* a = attributes_->GetItem(i);
        if (TVUXXMLHelper::SameName(a->Name, "xml:space") && seen) {
            // The index stays put after a removal because the next attribute moves into this slot.
            // The base Remove takes this very object, while removal by name would hit the first
            // match, the one to keep.
            attributes_->TVUXObjectList::Remove(a);
            continue;
        }
        seen = seen || TVUXXMLHelper::SameName(a->Name, "xml:space");
        ++i;
    }
    if (preserve)
        attributes_->SetValue("xml:space", u"preserve");
    else
        attributes_->Remove("xml:space");
}

void TVUXXMLNode::Sort(const TVUXXMLNodeCompare& compare) {
    // A negative result puts a before b, and ties keep their present order. compare must order
    // nodes consistently, or the behaviour of the sort is undefined.
    std::stable_sort(children_.begin(), children_.end(),
                     [&](TVUXXMLNode* a, TVUXXMLNode* b) { return compare(a, b) < 0; });
}

// --- Entities ------------------------------------------------------------------------------

UnicodeString TVUXXMLHelper::DecodeValue(std::string_view text,
                                         const std::function<UnicodeString(std::string_view)>& decode) {
    if (text.find_first_of("&<") == std::string_view::npos) return decode(text);
    UnicodeString out;
    // Gathers raw bytes so that decode sees whole runs; a multi-byte character handed over one
    // byte at a time could not be decoded.
    RawByteString pending;
    auto flush = [&] {
        if (!pending.empty()) {
            out += decode(pending);
            pending.clear();
        }
    };
    constexpr std::string_view cdataOpen = "<![CDATA[";
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '<' && text.substr(i, cdataOpen.size()) == cdataOpen) {
            size_t end = text.find("]]>", i + cdataOpen.size());
            if (end != std::string_view::npos) {
                // The content is copied without a scan for references, so "&lt;" inside CDATA
                // stays those four characters. Without a closing marker, the "<" falls through and
                // is kept as plain text.
                pending.append(text.substr(i + cdataOpen.size(), end - i - cdataOpen.size()));
                i = end + 3;
                continue;
            }
        } else if (c == '&') {
            size_t semi = text.find(';', i + 1);
            // Allows at most 11 characters between "&" and ";". This stops a stray "&" from
            // pairing with a distant semicolon and keeps the number below well within 64 bits.
            if (semi != std::string_view::npos && semi - i <= 12) {
                std::string_view ref = text.substr(i + 1, semi - i - 1);
                char named = 0;
                if (ref == "gt")
                    named = '>';
                else if (ref == "lt")
                    named = '<';
                else if (ref == "amp")
                    named = '&';
                else if (ref == "quot")
                    named = '"';
                else if (ref == "apos")
                    named = '\'';
                if (named) {
                    pending.push_back(named);
                    i = semi + 1;
                    continue;
                }
                if (ref.size() >= 2 && ref[0] == '#') {
                    bool hex = ref[1] == 'x' || ref[1] == 'X';
                    std::string_view digits = ref.substr(hex ? 2 : 1);
                    UInt64 code = 0;
                    bool ok = !digits.empty();
                    for (char d : digits) {
                        int v = (d >= '0' && d <= '9')          ? d - '0'
                                : hex && (d >= 'a' && d <= 'f') ? d - 'a' + 10
                                : hex && (d >= 'A' && d <= 'F') ? d - 'A' + 10
                                                                : -1;
                        if (v < 0) {
                            ok = false;
                            break;
                        }
                        code = code * (hex ? 16 : 10) + static_cast<UInt64>(v);
                    }
                    // Zero, surrogate halves and values above the Unicode range are not accepted
                    // as characters; such a reference stays in the text as written.
                    if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                        // The code point goes straight to UTF-16, past decode, so the bytes before
                        // it must be written out first to keep the order.
                        flush();
                        if (code >= 0x10000) {
                            // Splits the value into a surrogate pair. For 0x1F600 the remainder is
                            // 0xF600, whose upper bits 0x3D give 0xD83D and lower ten bits 0x200
                            // give 0xDE00.
                            code -= 0x10000;
                            out.push_back(static_cast<WideChar>(0xD800 + (code >> 10)));
                            out.push_back(static_cast<WideChar>(0xDC00 + (code & 0x3FF)));
                        } else {
                            out.push_back(static_cast<WideChar>(code));
                        }
                        i = semi + 1;
                        continue;
                    }
                }
            }
        }
        // Also reached by an "&" or "<" that began nothing recognised: it is kept literally and
        // the scan goes on at the next byte.
        pending.push_back(c);
        ++i;
    }
    flush();
    return out;
}

RawByteString TVUXXMLHelper::EncodeValue(std::string_view text) {
    RawByteString out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            // The unsigned cast matters where char is signed: bytes from 0x80 up would otherwise
            // be negative and be dropped, breaking multi-byte characters.
            if (static_cast<unsigned char>(c) >= 0x20 || IsWhiteSpace(c)) out.push_back(c);
        }
    }
    return out;
}

// --- Document ------------------------------------------------------------------------------

TVUXXMLDocument::TVUXXMLDocument() : TVUXXMLNode(nullptr) {}

TVUXXMLDocument::TVUXXMLDocument(TStream* stream) : TVUXXMLDocument() {
    // A virtual call made during construction runs this class's version, so a subclass's override
    // of the loader is not used here.
    LoadFromStream(stream);
}

TVUXXMLDocument::TVUXXMLDocument(const UnicodeString& fileName) : TVUXXMLDocument() {
    LoadFromFile(fileName);
}

TVUXXMLNode* TVUXXMLDocument::Add(const RawByteString& name) {
    // The check lives in Add; Assign and SetParent put nodes into the list without passing through
    // it.
    if (SingleRoot && GetCount() > 0) throw EACXMLDocument(u"Only one Root available");
    return TVUXXMLNode::Add(name);
}

void TVUXXMLDocument::LoadFromFile(const UnicodeString& fileName) {
    std::unique_ptr<TFileStream> stream;
    try {
        // Only the opening is guarded. Errors raised later, while reading or parsing, reach the
        // caller.
        stream = std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyNone);
    } catch (const EStreamError&) {
        // Drops the children of an earlier load, so a failed open cannot be mistaken for the old
        // content.
        Clear();
        return;
    }
    LoadFromStream(stream.get());
}

void TVUXXMLDocument::LoadFromStream(TStream* stream) {
    LoadFromStream(stream, TVUXXMLEncoding::Create(mxeNone, 0));
}

void TVUXXMLDocument::LoadFromStream(TStream* stream, const TVUXXMLEncoding& defaultEncoding) {
    Clear();
    // Counts from the current position, so a stream is read from where the caller left it, not
    // from its start. At the end of the stream, Parse is not run.
    Int64 left = stream->Size() - stream->Position();
    if (left <= 0) return;
    RawByteString data(static_cast<size_t>(left), '\0');
    stream->ReadBuffer(data.data(), left);
    Parse(data, defaultEncoding);
}

void TVUXXMLDocument::LoadFromString(const RawByteString& text) {
    Clear();
    Parse(text, TVUXXMLEncoding::Create(mxeNone, 0));
}

void TVUXXMLDocument::LoadFromResource(HINSTANCE module, const rtl::ResourceId& name,
                                       const rtl::ResourceId& type) {
    TResourceStream stream(module, name, type);
    LoadFromStream(&stream);
}

UnicodeString TVUXXMLDocument::DecodeValue(std::string_view text) const {
    return TVUXXMLHelper::DecodeValue(text, [this](std::string_view bytes) -> UnicodeString {
        // Pure ASCII is widened directly whatever the encoding, so code page conversion runs only
        // for runs holding a byte of 0x80 or more.
        if (std::all_of(bytes.begin(), bytes.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            return Widen(bytes);
        switch (EncodingType) {
        case mxeUTF8: {
            UnicodeString s = DecodeUTF8(RawByteString(bytes));
            // Broken UTF-8 keeps its readable parts rather than vanishing.
            return s.empty() ? rtl::DecodeCodePage(bytes, CP_UTF8) : s;
        }
        case mxeWindows:
            return rtl::DecodeCodePage(bytes, static_cast<Cardinal>(CodePage));
        default:
            return rtl::DecodeCodePage(bytes, DefaultCodePage.load());
        }
    });
}

RawByteString TVUXXMLDocument::EncodeValue(const UnicodeString& text) const {
    RawByteString bytes;
    // ASCII text keeps its bytes under every EncodingType, so CodePage has to name a page that
    // extends ASCII.
    bool ascii = std::all_of(text.begin(), text.end(), [](WideChar c) { return c < 0x80; });
    if (ascii)
        bytes = Narrow(text);
    else {
        // Characters that XML 1.0 cannot hold even as references.
        UnicodeString clean;
        clean.reserve(text.size());
        for (WideChar c : text)
            if (c != 0xFFFE && c != 0xFFFF) clean.push_back(c);
        switch (EncodingType) {
        case mxeUTF8:
            bytes = EncodeUTF8(clean);
            break;
        case mxeWindows:
            bytes = rtl::EncodeCodePage(clean, static_cast<Cardinal>(CodePage));
            break;
        default:
            bytes = rtl::EncodeCodePage(clean, DefaultCodePage.load());
            break;
        }
    }
    // Escaping comes after encoding because it works on bytes. In UTF-8, "<é" first becomes 3C C3
    // A9; then 3C turns into "&lt;" and the other two bytes pass unchanged.
    return TVUXXMLHelper::EncodeValue(bytes);
}
