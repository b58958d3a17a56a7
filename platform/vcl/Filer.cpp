/*
 * Turns a component's properties into a tagged byte stream and applies such a stream to an
 * existing component. Writing walks the property list, leaves out defaults, and puts each value as
 * a dotted path, a tag byte and a payload; reading takes path after path, resolves it against the
 * live object, then lets the property's kind decide which tags fit. Both directions call the
 * object's DefineProperties, which calls back DefineBinaryProperty: the writer emits data there,
 * while the reader accepts just the name held in defining_. Nested objects share the writer's
 * prefix_, and an empty path ends the properties.
 */
#include "platform/vcl/Filer.h"

#include "platform/rtl/AsciiText.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/UnicodeConv.h"

#include <cstring>

namespace {

// Four bytes without a closing zero, so it is written and compared by count, not as a C string.
constexpr char kSignature[4] = {'T', 'P', 'F', '0'};

// To the type information bool is an enumeration like others, but the stream has tags of its own
// for it. Comparing the type pointer picks out that one type; other enumerations go by identifier.
bool IsBooleanType(PTypeInfo t) {
    return t && t->Kind == tkEnumeration && t == rtl::TypeInfoOf<bool>();
}

bool IsStringKind(TTypeKind k) {
    return k == tkString || k == tkLString || k == tkWString || k == tkUString;
}

// Shifts the bytes out of the value instead of copying its memory, so the result is little-endian
// on any host. Widening extends the sign and the low bytes are kept: an int16 of -2 gives FE FF.
template <class T> void PutLE(TStream& s, T v) {
    unsigned char b[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        b[i] = static_cast<unsigned char>(static_cast<UInt64>(v) >> (8 * i));
    s.WriteBuffer(b, sizeof b);
}

// Puts the root's name and the full path before the message, as in "Error reading
// Panel1.Style.Width: Invalid property value". A null or unnamed root drops its dot as well.
[[noreturn]] void PropertyError(TComponent* root, const UnicodeString& path, const UnicodeString& message) {
    const UnicodeString rootName = root ? root->Name() : UnicodeString();
    throw EReadError(u"Error reading " + rootName + (rootName.empty() ? u"" : u".") + path + u": " + message);
}

} // namespace

// ---- TWriter ----

void TWriter::WriteShortUtf8(const std::string& s) {
    // The length takes one byte, and it counts UTF-8 bytes, not characters: 128 two-byte letters
    // make 256 and are refused. The test comes before the first write, so a refused name leaves no
    // stray length byte.
    if (s.size() > 255) throw EWriteError(u"Name too long for the component stream");
    WriteByte(Byte(s.size()));
    if (!s.empty()) stream_.WriteBuffer(s.data(), Int64(s.size()));
}

// The limit of 255 bytes applies to prefix and name together, so deep nesting uses it up too.
void TWriter::WritePropName(UnicodeStringView name) {
    WriteShortUtf8(U8(prefix_ + UnicodeString(name)));
}

void TWriter::WriteRootComponent(TComponent* root) {
    root_ = root;
    prefix_.clear();
    root->IncludeState(csWriting);
    // The guard drops csWriting also when a write throws, so a failed save does not leave the
    // component in that state.
    const rtl::ScopeExit cleanUp([&] { root->ExcludeState(csWriting); });
    stream_.WriteBuffer(kSignature, 4);
    WriteShortUtf8(U8(root->ClassName()));
    WriteShortUtf8(U8(root->Name()));
    WriteProperties(root);
    // This zero byte is read back as a path of length zero, which is what stops the loop in
    // ReadRootComponent.
    WriteByte(vaNull); // end of the properties
    WriteByte(vaNull); // end of the (empty) children
}

void TWriter::WriteProperties(TPersistent* instance) {
    for (PPropInfo prop : GetPropList(instance))
        if (prop->Readable() && IsStoredProp(instance, prop)) WriteProperty(instance, prop);
    // Runs while prefix_ still holds the nested path, so the defined properties of a nested object
    // get their full dotted name as well.
    instance->DefineProperties(this);
}

// A branch writes the name only once it is sure that a value follows. A name alone would make the
// reader take the next property's length byte for a tag.
void TWriter::WriteProperty(TPersistent* instance, PPropInfo prop) {
    const TTypeKind kind = prop->Kind();
    // Ordinals at their declared default are left out, as the platform's writer does.
    if (prop->HasDefault() &&
        (kind == tkInteger || kind == tkInt64 || kind == tkEnumeration || kind == tkSet || kind == tkChar) &&
        IsDefaultPropValue(instance, prop))
        return;
    switch (kind) {
    case tkInteger:
    case tkChar:
    case tkWChar: {
        // An integer type with registered identifiers is written by name when the value has one;
        // otherwise the plain number follows below. ReadPropValue accepts both forms.
        const Int64 v = GetOrdProp(instance, prop);
        UnicodeString ident;
        if (kind == tkInteger)
            if (TIntToIdent toIdent = FindIntToIdent(prop->PropType); toIdent && toIdent(v, ident)) {
                WritePropName(prop->Name);
                WriteIdent(ident);
                return;
            }
        WritePropName(prop->Name);
        // The cut to 32 bits gives the signed reading of the same bits: 4294967295 goes out as -1
        // in a single byte rather than as a vaInt64.
        WriteInteger(kind == tkInteger ? Int64(std::int32_t(v)) : v);
        return;
    }
    case tkInt64:
        WritePropName(prop->Name);
        WriteInteger(GetInt64Prop(instance, prop));
        return;
    case tkEnumeration: {
        const Int64 v = GetOrdProp(instance, prop);
        WritePropName(prop->Name);
        if (IsBooleanType(prop->PropType))
            WriteBoolean(v != 0);
        else
            WriteIdent(GetEnumName(prop->PropType, v));
        return;
    }
    case tkSet:
        WritePropName(prop->Name);
        WriteSet(prop->PropType, GetOrdProp(instance, prop));
        return;
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString:
        WritePropName(prop->Name);
        WriteString(GetStrProp(instance, prop));
        return;
    case tkClass: {
        TObject* obj = GetObjectProp(instance, prop);
        // Components are tested first because they are persistent objects too; in the other order
        // a referenced component would have its contents written instead of its name. A null
        // reference fails both casts and writes nothing.
        if (auto* comp = dynamic_cast<TComponent*>(obj)) {
            // A reference to another component: its name.
            if (comp == root_) return;
            WritePropName(prop->Name);
            WriteIdent(comp->Name());
        } else if (auto* pers = dynamic_cast<TPersistent*>(obj)) {
            // The prefix grows by this property's name for as long as its object is written,
            // "Style." becoming "Style.Texture.", and the guard puts the old one back even after
            // an exception. An object with nothing to store leaves no trace in the stream.
            const UnicodeString saved = prefix_;
            prefix_ += UnicodeString(prop->Name) + u".";
            const rtl::ScopeExit cleanUp([&] { prefix_ = saved; });
            WriteProperties(pers);
        }
        return;
    }
    default:
        return; // floats, events and records are not part of what this stream carries
    }
}

void TWriter::DefineBinaryProperty(UnicodeStringView name, TStreamProc readData, TStreamProc writeData,
                                   bool hasData) {
    (void)readData;
    // Without data the property is left out altogether, not written with a size of zero.
    if (!hasData || !writeData) return;
    // The size stands before the bytes and is known only after writeData has run, hence the detour
    // through memory. The size check precedes the name, so a refusal leaves no half-written
    // property.
    TMemoryStream data;
    writeData(&data);
    if (data.Size() > INT32_MAX) throw EWriteError(u"Binary property too large");
    WritePropName(name);
    WriteBinary(data.Memory(), Integer(data.Size()));
}

// Takes the narrowest form that holds the value: 127 needs one byte after the tag, 128 needs two,
// 40000 needs four. The reader accepts each width for any integer property.
void TWriter::WriteInteger(Int64 value) {
    if (value >= INT8_MIN && value <= INT8_MAX) {
        WriteByte(vaInt8);
        PutLE<std::int8_t>(stream_, std::int8_t(value));
    } else if (value >= INT16_MIN && value <= INT16_MAX) {
        WriteByte(vaInt16);
        PutLE<std::int16_t>(stream_, std::int16_t(value));
    } else if (value >= INT32_MIN && value <= INT32_MAX) {
        WriteByte(vaInt32);
        PutLE<std::int32_t>(stream_, std::int32_t(value));
    } else {
        WriteByte(vaInt64);
        PutLE<Int64>(stream_, value);
    }
}

void TWriter::WriteIdent(UnicodeStringView ident) {
    WriteByte(vaIdent);
    WriteShortUtf8(U8(ident));
}

void TWriter::WriteBoolean(bool value) {
    WriteByte(value ? vaTrue : vaFalse);
}

// Text below 0x80 goes out one byte per character. Other text takes the shorter of UTF-8 and
// UTF-16, and a tie goes to UTF-16: "é" is 2 bytes both ways and becomes vaWString, "aé" is 3
// against 4 and becomes vaUTF8String.
void TWriter::WriteString(UnicodeStringView value) {
    const std::string utf8 = U8(value);
    bool sevenBit = true;
    for (unsigned char c : utf8)
        if (c >= 0x80) sevenBit = false;
    if (!sevenBit && utf8.size() < 2 * value.size()) {
        WriteByte(vaUTF8String);
        PutLE<std::int32_t>(stream_, std::int32_t(utf8.size()));
        stream_.WriteBuffer(utf8.data(), Int64(utf8.size()));
    } else if (sevenBit) {
        if (utf8.size() <= 255) {
            // This form has a one-byte length, hence the limit of 255. An empty string comes here
            // too, as the tag and a zero length.
            WriteByte(vaString);
            WriteByte(Byte(utf8.size()));
        } else {
            WriteByte(vaLString);
            PutLE<std::int32_t>(stream_, std::int32_t(utf8.size()));
        }
        if (!utf8.empty()) stream_.WriteBuffer(utf8.data(), Int64(utf8.size()));
    } else {
        WriteByte(vaWString);
        // The count is in 16-bit units, not bytes; ReadStringOf doubles it before checking it
        // against the stream.
        PutLE<std::int32_t>(stream_, std::int32_t(value.size()));
        for (WideChar c : value)
            PutLE<std::uint16_t>(stream_, std::uint16_t(c));
    }
}

// Bit v of the mask stands for the element with ordinal v, and set bits go out as names: mask 5
// over ordinals 0 to 2 writes the names of 0 and 2. The bound of 64 keeps the shift within the
// mask. Without an element type the set is written as empty.
void TWriter::WriteSet(PTypeInfo setType, Int64 mask) {
    WriteByte(vaSet);
    PTypeInfo comp = setType ? setType->CompType : nullptr;
    if (comp)
        for (Int64 v = comp->MinValue; v <= comp->MaxValue && v < 64; ++v)
            if (v >= 0 && (UInt64(mask) >> v) & 1) WriteShortUtf8(U8(GetEnumName(comp, v)));
    // A name of length zero closes the list; ReadSetOf stops on it.
    WriteByte(0);
}

void TWriter::WriteBinary(const void* data, Integer size) {
    WriteByte(vaBinary);
    PutLE<std::int32_t>(stream_, size);
    if (size > 0) stream_.WriteBuffer(data, size);
}

// ---- TReader ----

Byte TReader::ReadByte() {
    Byte b;
    stream_.ReadBuffer(&b, 1);
    return b;
}

// Negative counts are refused too, so callers may turn the count into a size_t afterwards; -1
// would become a huge size there.
void TReader::CheckLeft(Int64 count) {
    if (count < 0 || count > stream_.Size() - stream_.Position()) throw EReadError();
}

// The one-byte length caps this allocation at 255 bytes.
std::string TReader::ReadShortUtf8() {
    const Byte n = ReadByte();
    std::string s(n, '\0');
    if (n) stream_.ReadBuffer(s.data(), n);
    return s;
}

// Uses Read rather than ReadBuffer, so a stream shorter than four bytes gets the same message as a
// wrong signature. The four bytes are consumed.
void TReader::ReadSignature() {
    char sig[4] = {};
    if (stream_.Read(sig, 4) != 4 || std::memcmp(sig, kSignature, 4) != 0)
        throw EReadError(u"Invalid stream format");
}

void TReader::ReadRootComponent(TComponent* root) {
    root_ = root;
    ReadSignature();
    // Optional filer flags (inherited, child position, inline) before the class name.
    Byte first = ReadByte();
    // A high nibble of F marks a flag byte; any other value is already the length of the class
    // name. Bit 0x02 announces a tagged integer, which has to be consumed for the class name to be
    // found after it.
    if ((first & 0xF0) == 0xF0) {
        if (first & 0x02) ReadIntegerOf(ReadValue()); // child position
        first = ReadByte();
    }
    if (first) {
        std::string ignored(first, '\0');
        stream_.ReadBuffer(ignored.data(), first); // the class name
    }
    ReadShortUtf8(); // the component name: the object keeps its own
    // Set only after the header has been read, so a bad signature does not touch the component's
    // state. The guard below clears both, also when a property throws.
    root->IncludeState(csLoading);
    root->IncludeState(csReading);
    auto done = [root] {
        root->ExcludeState(csReading);
        root->ExcludeState(csLoading);
    };
    {
        const rtl::ScopeExit cleanUp([&] { done(); });
        for (;;) {
            const std::string path = ReadShortUtf8();
            if (path.empty()) break;
            ReadProperty(root, U16(path));
        }
        // This stream holds no child objects.
        if (ReadByte() != vaNull) throw EReadError(u"Invalid stream format");
    }
    // Reached only after a complete stream. The guard's block has closed by now, so Loaded starts
    // with csReading and csLoading already cleared.
    root->Loaded();
}

// Resolves the path before the value is read. For "Style.Texture.Data" the first two parts follow
// object properties, and the last one is set as a published property or, failing that, offered to
// DefineProperties.
void TReader::ReadProperty(TPersistent* instance, const UnicodeString& path) {
    TPersistent* obj = instance;
    size_t start = 0;
    for (;;) {
        const size_t dot = path.find(u'.', start);
        const UnicodeString name =
            path.substr(start, dot == UnicodeString::npos ? UnicodeString::npos : dot - start);
        if (dot == UnicodeString::npos) {
            if (PPropInfo prop = GetPropInfo(obj, name); prop && prop->Writable()) {
                // These two kinds of exception gain the root's name and the path here. One of
                // another kind, say from a property setter, passes through unchanged.
                try {
                    ReadPropValue(obj, prop);
                } catch (const EReadError& e) {
                    PropertyError(root_, path, e.Message());
                } catch (const EPropertyConvertError& e) {
                    PropertyError(root_, path, e.Message());
                }
                return;
            }
            // DefineProperties offers its names through DefineBinaryProperty; defining_ tells that
            // method which one to accept and defined_ reports back whether one matched. A
            // published property that cannot be written also ends up here.
            defining_ = name;
            defined_ = false;
            obj->DefineProperties(this);
            defining_.clear();
            if (!defined_) PropertyError(root_, path, u"Property " + name + u" does not exist");
            return;
        }
        PPropInfo prop = GetPropInfo(obj, name);
        TPersistent* next = nullptr;
        if (prop && prop->Kind() == tkClass && prop->Readable())
            next = dynamic_cast<TPersistent*>(GetObjectProp(obj, prop));
        // The nested object must exist already, since nothing is created here. A component is
        // refused as a step of the path because the writer stores it by name, not by contents.
        if (!next || dynamic_cast<TComponent*>(next))
            PropertyError(root_, path, u"Property " + name + u" does not exist");
        obj = next;
        start = dot + 1;
    }
}

void TReader::DefineBinaryProperty(UnicodeStringView name, TStreamProc readData, TStreamProc writeData,
                                   bool hasData) {
    (void)writeData;
    (void)hasData;
    // The name is matched without regard to ASCII case. Once one has matched, later offers are
    // ignored, so a second definition of the same name cannot consume the next property's bytes.
    if (defined_ || defining_.empty() || !rtl::SameTextAscii(name, defining_)) return;
    defined_ = true;
    if (ReadValue() != vaBinary) PropValueError();
    std::int32_t size = 0;
    stream_.ReadBuffer(&size, 4);
    CheckLeft(size);
    // The callback gets a stream of just this value, set to its start, so it cannot run into the
    // next property. Without a callback the bytes are consumed all the same, which keeps the
    // reader in step.
    TMemoryStream data;
    data.SetSize(size);
    if (size) stream_.ReadBuffer(data.Memory(), size);
    data.SetPosition(0);
    if (readData) readData(&data);
}

void TReader::PropValueError() {
    throw EReadError(u"Invalid property value");
}

// The caller has already consumed the tag. The width follows the tag and not the property, so a
// small number stored in one byte suits a 64-bit property as well.
Int64 TReader::ReadIntegerOf(TValueType tag) {
    switch (tag) {
    case vaInt8: {
        std::int8_t v;
        stream_.ReadBuffer(&v, 1);
        return v;
    }
    case vaInt16: {
        unsigned char b[2];
        stream_.ReadBuffer(b, 2);
        // The cast brings back the sign: FE FF makes 0xFFFE, which becomes -2 and not 65534.
        return std::int16_t(b[0] | (b[1] << 8));
    }
    case vaInt32: {
        unsigned char b[4];
        stream_.ReadBuffer(b, 4);
        return std::int32_t(UInt64(b[0]) | (UInt64(b[1]) << 8) | (UInt64(b[2]) << 16) | (UInt64(b[3]) << 24));
    }
    case vaInt64: {
        unsigned char b[8];
        stream_.ReadBuffer(b, 8);
        UInt64 v = 0;
        // Goes from the last byte down, so b[7] ends up highest.
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | b[i];
        return Int64(v);
    }
    default:
        PropValueError();
    }
}

UnicodeString TReader::ReadStringOf(TValueType tag) {
    switch (tag) {
    case vaString: {
        // 7-bit text by definition; bytes above it are taken as UTF-8 like the other forms.
        return U16(ReadShortUtf8());
    }
    case vaLString:
    case vaUTF8String: {
        std::int32_t n = 0;
        stream_.ReadBuffer(&n, 4);
        CheckLeft(n);
        std::string s(size_t(n), '\0');
        if (n) stream_.ReadBuffer(s.data(), n);
        return U16(s);
    }
    case vaWString: {
        std::int32_t n = 0;
        stream_.ReadBuffer(&n, 4);
        // The count is widened before it is doubled: 1073741824 units would overflow 32 bits and
        // could slip past the check.
        CheckLeft(Int64(n) * 2);
        UnicodeString s(size_t(n), u'\0');
        for (auto& c : s) {
            unsigned char b[2];
            stream_.ReadBuffer(b, 2);
            c = WideChar(b[0] | (b[1] << 8));
        }
        return s;
    }
    default:
        PropValueError();
    }
}

// Names are collected into a bit mask until an empty one. A name without a valid ordinal, or any
// name when the set has no element type, fails the read instead of being dropped; a repeated name
// just sets its bit again.
Int64 TReader::ReadSetOf(PTypeInfo setType) {
    PTypeInfo comp = setType ? setType->CompType : nullptr;
    Int64 mask = 0;
    for (;;) {
        const std::string name = ReadShortUtf8();
        if (name.empty()) break;
        const Int64 v = comp ? GetEnumValue(comp, U16(name)) : -1;
        if (v < 0 || v >= 64) PropValueError();
        mask |= Int64(1) << v;
    }
    return mask;
}

void TReader::ReadPropValue(TPersistent* instance, PPropInfo prop) {
    const TValueType tag = ReadValue();
    const TTypeKind kind = prop->Kind();
    switch (kind) {
    case tkInteger:
    case tkChar:
    case tkWChar:
        // Identifiers are for tkInteger only. A character property with vaIdent goes to
        // ReadIntegerOf, which refuses that tag.
        if (tag == vaIdent && kind == tkInteger) {
            const UnicodeString ident = U16(ReadShortUtf8());
            Int64 v = 0;
            TIdentToInt toInt = FindIdentToInt(prop->PropType);
            if (!toInt || !toInt(ident, v)) PropValueError();
            SetOrdProp(instance, prop, v);
        } else {
            SetOrdProp(instance, prop, ReadIntegerOf(tag));
        }
        return;
    case tkInt64:
        SetInt64Prop(instance, prop, ReadIntegerOf(tag));
        return;
    case tkEnumeration:
        // vaTrue and vaFalse fit bool alone; for another enumeration they raise the fault below.
        if (IsBooleanType(prop->PropType) && (tag == vaTrue || tag == vaFalse)) {
            SetOrdProp(instance, prop, tag == vaTrue ? 1 : 0);
        } else if (tag == vaIdent) {
            const Int64 v = GetEnumValue(prop->PropType, U16(ReadShortUtf8()));
            if (v < 0) PropValueError();
            SetOrdProp(instance, prop, v);
        } else {
            PropValueError();
        }
        return;
    case tkSet:
        if (tag != vaSet) PropValueError();
        SetOrdProp(instance, prop, ReadSetOf(prop->PropType));
        return;
    case tkClass:
        if (tag == vaNil) {
            SetObjectProp(instance, prop, nullptr);
        } else if (tag == vaIdent) {
            // A reference by name to a sibling of the root (or to something the root owns); a
            // name that is not there leaves the reference as it is.
            const UnicodeString name = U16(ReadShortUtf8());
            // What the root owns is searched before the root's siblings, so a name found in both
            // places means the owned component.
            TComponent* found = root_ ? root_->FindComponent(name) : nullptr;
            if (!found && root_ && root_->Owner()) found = root_->Owner()->FindComponent(name);
            if (found) SetObjectProp(instance, prop, found);
        } else {
            PropValueError();
        }
        return;
    default:
        if (IsStringKind(kind)) {
            SetStrProp(instance, prop, ReadStringOf(tag));
            return;
        }
        // Kinds that the writer leaves out, such as floats, are a fault here and are not skipped.
        PropValueError();
    }
}
