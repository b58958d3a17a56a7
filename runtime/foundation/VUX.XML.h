#pragma once
// A small XML object model: nodes with attributes, a document that loads from files, streams,
// strings and resources and saves tab-indented text with CR LF line ends, a lenient byte-level
// reader and a writer. Not validating, not namespace-aware. Names stay the bytes read; texts
// and attribute values are UTF-16, decoded by the document's encoding.
//
// Threading: a document is used by one thread at a time.

#include "platform/rtl/Object.h"
#include "platform/rtl/Resources.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Types.h"
#include "runtime/foundation/VUX.Classes.h"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class EACXMLDocument : public Exception {
public:
    using Exception::Exception;
};

enum TVUXXMLEncodingType : Byte { mxeNone = 0, mxeUTF8 = 1, mxeWindows = 2 };

struct TVUXXMLEncoding {
    Integer CodePage = 0;
    TVUXXMLEncodingType EncodingType = mxeNone;
    static TVUXXMLEncoding Create(TVUXXMLEncodingType type, Integer codePage) { return {codePage, type}; }
};

class TVUXXMLAttribute : public TObject {
    ZOLV_CLASS(TVUXXMLAttribute, TObject)
public:
    RawByteString Name;
    UnicodeString Value;
    void Assign(const TVUXXMLAttribute* source);
};

// Names compare ignoring ASCII case; the first match wins.
class TVUXXMLAttributes : public TVUXObjectList {
    ZOLV_CLASS(TVUXXMLAttributes, TVUXObjectList)
public:
    TVUXXMLAttribute* Add();
    TVUXXMLAttribute* Add(const RawByteString& name, const UnicodeString& value);
    TVUXXMLAttribute* Add(const RawByteString& name, Integer value);
    void Assign(const TVUXXMLAttributes* source);
    bool Find(std::string_view name, TVUXXMLAttribute*& attr) const;
    bool Exists(std::string_view name) const;
    // Nil for an index out of range.
    TVUXXMLAttribute* GetItem(Integer index) const;
    TVUXXMLAttribute* Last() const;
    bool Remove(std::string_view name);
    bool Rename(std::string_view oldName, const RawByteString& newName);

    UnicodeString GetValue(std::string_view name) const;
    bool GetValue(std::string_view name, UnicodeString& value) const;
    Integer GetValueInteger(std::string_view name, Integer def) const;
    bool GetValueBoolean(std::string_view name, bool def) const;
    // "." is the decimal separator; a value that is not a number raises EConvertError.
    double GetValueDouble(std::string_view name, double def) const;
    TRect GetValueRect(std::string_view name) const;
    TSize GetValueSize(std::string_view name) const;

    bool SetValue(std::string_view name, const UnicodeString& value);
    void SetValueInteger(std::string_view name, Integer value);
    void SetValueBoolean(std::string_view name, bool value);
    void SetValueDouble(std::string_view name, double value);
    void SetValueRect(std::string_view name, const TRect& value);
    void SetValueSize(std::string_view name, const TSize& value);
};

class TVUXXMLNode;
// Creates a node of a class with the given parent (the node's class reference).
using TVUXXMLNodeClass = TVUXXMLNode* (*)(TVUXXMLNode* parent);
using TVUXXMLNodeCompare = std::function<Integer(TVUXXMLNode* a, TVUXXMLNode* b)>;

class TVUXXMLNode : public TObject {
    ZOLV_CLASS(TVUXXMLNode, TObject)
public:
    // Records the parent without joining its list.
    explicit TVUXXMLNode(TVUXXMLNode* parent);
    ~TVUXXMLNode() override;
    TVUXXMLNode(const TVUXXMLNode&) = delete;
    TVUXXMLNode& operator=(const TVUXXMLNode&) = delete;

    TVUXXMLAttributes* Attributes() const { return attributes_.get(); }
    RawByteString NodeName;
    const UnicodeString& NodeValue() const { return value_; }
    TVUXXMLNode* Parent() const { return parent_; }

    // A child of this node's class, appended.
    virtual TVUXXMLNode* Add(const RawByteString& name);
    // Children, attributes, name and value become copies of the source's.
    virtual void Assign(const TVUXXMLNode* source);
    // Destroys the children; the attributes stay.
    virtual void Clear();

    TVUXXMLNode* FindNode(std::string_view name) const;
    bool FindNode(std::string_view name, TVUXXMLNode*& node) const;
    // Walks names[0..highIndex] one child at a time, adding missing ones when create is set.
    bool FindNode(const std::vector<RawByteString>& names, Integer highIndex, TVUXXMLNode*& node,
                  bool create);
    UnicodeString NodeValueByName(std::string_view name) const;

    Integer GetCount() const { return static_cast<Integer>(children_.size()); }
    // Nil for an index out of range.
    TVUXXMLNode* GetNode(Integer index) const;
    Integer GetIndex() const;
    void SetIndex(Integer index);

    bool CanSetParent(const TVUXXMLNode* node) const;
    // Whether node is this node's child or a deeper descendant.
    bool IsChild(const TVUXXMLNode* node) const;
    // Refused for itself, the current parent or a descendant; nil only detaches.
    void SetParent(TVUXXMLNode* node);
    // Marks the node xml:space="preserve" when white space at the ends or line breaks matter.
    void SetNodeValue(const UnicodeString& value);
    void Sort(const TVUXXMLNodeCompare& compare);

protected:
    virtual TVUXXMLNodeClass NodeClass() const;

private:
    void Detach();

    std::unique_ptr<TVUXXMLAttributes> attributes_;
    UnicodeString value_;
    TVUXXMLNode* parent_ = nullptr;
    std::vector<TVUXXMLNode*> children_; // owned
};

class TVUXXMLDocument : public TVUXXMLNode {
    ZOLV_CLASS(TVUXXMLDocument, TVUXXMLNode)
public:
    TVUXXMLDocument();
    explicit TVUXXMLDocument(TStream* stream);
    explicit TVUXXMLDocument(const UnicodeString& fileName);

    Integer CodePage = 0;
    TVUXXMLEncodingType EncodingType = mxeUTF8;
    bool SingleRoot = true;

    // Raises EACXMLDocument "Only one Root available" for a second top element under SingleRoot.
    TVUXXMLNode* Add(const RawByteString& name) override;

    // A file that cannot be opened leaves the document empty.
    void LoadFromFile(const UnicodeString& fileName);
    void LoadFromStream(TStream* stream);
    virtual void LoadFromStream(TStream* stream, const TVUXXMLEncoding& defaultEncoding);
    virtual void LoadFromString(const RawByteString& text);
    void LoadFromResource(HINSTANCE module, const rtl::ResourceId& name, const rtl::ResourceId& type);
    virtual void SaveToStream(TStream* stream);
    // Replaces the file atomically; raises EFCreateError when it cannot be written.
    void SaveToFile(const UnicodeString& fileName);
    RawByteString SaveToString();

    UnicodeString DecodeValue(std::string_view text) const;
    RawByteString EncodeValue(const UnicodeString& text) const;

    TVUXXMLEncoding Encoding() const { return TVUXXMLEncoding::Create(EncodingType, CodePage); }

private:
    void Parse(std::string_view data, const TVUXXMLEncoding& defaultEncoding);
};

class TVUXXMLHelper {
public:
    // Entity references and numeric character references; CDATA sections lose their markers and
    // keep their content as it stands. Bytes outside references go through `decode`.
    static UnicodeString DecodeValue(std::string_view text,
                                     const std::function<UnicodeString(std::string_view)>& decode);
    // & > < " ' as entities; characters XML cannot hold at all are dropped.
    static RawByteString EncodeValue(std::string_view text);
    // Equal ignoring ASCII case, as names are compared.
    static bool SameName(std::string_view a, std::string_view b);
    static bool IsWhiteSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
};

// Deepest element nesting the reader accepts; deeper input raises EACXMLDocument.
constexpr Integer vuxXMLMaxDepth = 512;
