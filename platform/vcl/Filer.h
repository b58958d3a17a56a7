#pragma once
// The binary component stream ("TPF0") of the class library, as far as a component that holds
// only properties needs it: one root object with its published properties (nested persistent
// objects by dotted path, "StyleButton.Texture.Data"), its defined binary properties, and an
// empty list of children. Numbers are little-endian.
//
// Threading: a reader or writer belongs to the thread that made it.

#include "platform/rtl/Component.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TypInfo.h"

#include <string>

// The value tags of the stream.
enum TValueType : Byte {
    vaNull = 0,
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaExtended = 5,
    vaString = 6,
    vaIdent = 7,
    vaFalse = 8,
    vaTrue = 9,
    vaBinary = 10,
    vaSet = 11,
    vaLString = 12,
    vaNil = 13,
    vaCollection = 14,
    vaSingle = 15,
    vaCurrency = 16,
    vaDate = 17,
    vaWString = 18,
    vaInt64 = 19,
    vaUTF8String = 20
};

// Writes one component as a stream.
class TWriter : public TFiler {
public:
    explicit TWriter(TStream& stream) : stream_(stream) {}

    // "TPF0", the class and component names, the properties, and the two list ends.
    void WriteRootComponent(TComponent* root);
    // The published properties of `instance` (and its nested objects), then its defined ones.
    void WriteProperties(TPersistent* instance);

    void DefineBinaryProperty(UnicodeStringView name, TStreamProc readData, TStreamProc writeData,
                              bool hasData) override;

    // Values with their tags.
    void WriteInteger(Int64 value);
    void WriteIdent(UnicodeStringView ident);
    void WriteBoolean(bool value);
    void WriteString(UnicodeStringView value);
    void WriteSet(PTypeInfo setType, Int64 mask);
    void WriteBinary(const void* data, Integer size);

private:
    void WriteByte(Byte b) { stream_.WriteBuffer(&b, 1); }
    void WriteShortUtf8(const std::string& s);
    void WritePropName(UnicodeStringView name);
    void WriteProperty(TPersistent* instance, PPropInfo prop);

    TStream& stream_;
    TComponent* root_ = nullptr;
    UnicodeString prefix_; // the dotted path of the object being written, with its final "."
};

// Reads a stream into an existing component: it creates nothing. Every size is checked against
// what is left in the stream before anything is allocated. A fault raises EReadError; the values
// applied before it stay.
class TReader : public TFiler {
public:
    explicit TReader(TStream& stream) : stream_(stream) {}

    // Raises EReadError "Invalid stream format" unless the stream starts with "TPF0".
    void ReadSignature();
    // The signature, the header (the class name is read and ignored), the properties and the
    // (empty) list of children, applied to `root`.
    void ReadRootComponent(TComponent* root);

    void DefineBinaryProperty(UnicodeStringView name, TStreamProc readData, TStreamProc writeData,
                              bool hasData) override;

private:
    Byte ReadByte();
    TValueType ReadValue() { return TValueType(ReadByte()); }
    std::string ReadShortUtf8();
    Int64 ReadIntegerOf(TValueType tag);
    UnicodeString ReadStringOf(TValueType tag);
    Int64 ReadSetOf(PTypeInfo setType);
    void ReadProperty(TPersistent* instance, const UnicodeString& path);
    void ReadPropValue(TPersistent* instance, PPropInfo prop);
    // Bytes left in the stream; a length beyond them is a fault, not an allocation.
    void CheckLeft(Int64 count);
    [[noreturn]] void PropValueError();

    TStream& stream_;
    TComponent* root_ = nullptr;
    UnicodeString defining_; // the defined property being looked for
    bool defined_ = false;
};
