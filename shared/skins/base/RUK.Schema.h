#pragma once
// Skin schemas: objects of the skin engine written into XML nodes of a package's schema files
// and read back by their published properties.
//
//     <properties>
//       <property name="Caption" value="Play"/>
//       <property name="Font" value="Tahoma,0,-11,0" ShadowColor="0"/>
//       <property name="Style"><property name="Texture" value="PlayBtn.Style.Texture"/></property>
//     </properties>
//
// Simple values are the text forms of the foundation's property text (colours as signed
// decimals); skin images and bitmaps are package files named "<object>.<property path>" plus
// ".vdimg" or ".bmp"; references to components are their names, fixed up once every component
// exists; nested objects nest "property" elements; objects that implement
// IRUKSchemaComplexProperty write and read themselves. Reading applies the colour schema to
// every colour, font and picture.
//
// Schemas come from packages (outside input): names that match nothing are ignored, nesting
// follows the objects' own properties, so it ends where the objects do; property setters and
// unknown enumeration names raise to the caller.
//
// Threading: a schema object is used by one thread at a time.

#include "platform/rtl/Component.h"
#include "platform/rtl/Interfaces.h"
#include "runtime/foundation/VUX.XML.h"
#include "shared/skins/base/RUK.Types.h"

#include <functional>
#include <memory>
#include <vector>

class TRUKSchema;
class TVUXBitmap;
class TVUXSkinImage;
class TVUXXMLDocument;

// Where a schema's pictures and documents live: a package's resources (TRUKSkinResources) are
// the one kind there is.
class TRUKSchemaResources {
public:
    TRUKSchemaResources() = default;
    TRUKSchemaResources(const TRUKSchemaResources&) = delete;
    TRUKSchemaResources& operator=(const TRUKSchemaResources&) = delete;
    TVUXSkinImageCompatibilityMode CompatibilityMode = icmDefault;

    // "<name>.bmp"; a missing or unreadable one gives 0 x 0.
    virtual void LoadBitmap(const UnicodeString& name, TVUXBitmap& bitmap) const = 0;
    // Stored only when the bitmap is not empty.
    virtual void SaveBitmap(const UnicodeString& name, const TVUXBitmap& bitmap) = 0;
    // "<name>.vdimg"; a missing one clears the image, a damaged one raises.
    virtual void LoadImage(const UnicodeString& name, TVUXSkinImage& image) const = 0;
    virtual void SaveImage(const UnicodeString& name, TVUXSkinImage& image) = 0;
    // "<name>.xml"; a missing one gives an empty document.
    virtual std::unique_ptr<TVUXXMLDocument> LoadSchema(const UnicodeString& name) const = 0;
    virtual void LoadSchema(const UnicodeString& name, TVUXXMLDocument& document) const = 0;
    virtual void SaveSchema(const UnicodeString& name, TVUXXMLDocument& document) = 0;

    virtual ~TRUKSchemaResources() = default;
};

struct IRUKSchemaNotify : IUnknown {
    ZOLV_INTERFACE(IRUKSchemaNotify, "{F1BBD9B9-AA6F-4452-9473-2F4E66172D7C}")
    // Once, before the object's properties are read.
    virtual void BeforeReading() = 0;
};

struct IRUKSchemaComplexProperty : IUnknown {
    ZOLV_INTERFACE(IRUKSchemaComplexProperty, "{26D2224E-744E-4F9F-8595-66E150004BFE}")
    // Whether there is anything to write.
    virtual bool IsStored() = 0;
    virtual void Load(TVUXXMLNode* node, TRUKSchema* schema) = 0;
    virtual void Save(TVUXXMLNode* node, TRUKSchema* schema) = 0;
};

// Appends <property name="…"/>, with "value" as text, as a decimal or as "True"/"False".
TVUXXMLNode* SchemaAddProperty(TVUXXMLNode* node, const UnicodeString& name);
TVUXXMLNode* SchemaAddProperty(TVUXXMLNode* node, const UnicodeString& name, const UnicodeString& value);
TVUXXMLNode* SchemaAddProperty(TVUXXMLNode* node, const UnicodeString& name, const char16_t* value);
TVUXXMLNode* SchemaAddProperty(TVUXXMLNode* node, const UnicodeString& name, Integer value);
TVUXXMLNode* SchemaAddProperty(TVUXXMLNode* node, const UnicodeString& name, bool value);
// The first child whose "name" equals the name ignoring case.
bool SchemaFindProperty(TVUXXMLNode* node, const UnicodeString& name, TVUXXMLNode*& result);
// Frees the node and clears the pointer when it has no children (and, when asked, no
// attributes).
void SchemaCheckNodeForEmpty(TVUXXMLNode*& node, bool checkAttributes);
// "D" and a new GUID with its braces and dashes as "Q": a valid component name.
UnicodeString SchemaGenerateName();
// The class named by "class" ("TRUK" + value, then "TRUKLayout" + value) when it is the base
// class or derives from it (no base class: any).
bool SchemaGetClass(TVUXXMLNode* node, TClass& cls, TClass baseClass);
// The class name without a leading "TRUK".
UnicodeString SchemaGetClassName(TClass cls);

// Returns the component of a name, or nil.
using TRUKSchemaResolveProc = std::function<TComponent*(const UnicodeString& name)>;

class TRUKSchema : public TObject {
    ZOLV_CLASS(TRUKSchema, TObject)
public:
    // The resources pictures are read from and written to (not owned; may be nil, then
    // pictures are neither read nor written).
    explicit TRUKSchema(TRUKSchemaResources* resources);

    TRUKSchemaResources* Resources() const { return resources_; }
    TRUKColorSchema ColorSchema;
    // The scale the skin is laid out at (pixels a skin unit): loading multiplies its geometry
    // (rectangles, sizes, places, font heights, the integers named geometric) and takes a
    // picture's "<name>@<scale>x" version, else its plain one enlarged; saving divides again.
    Integer Scale = 1;
    Integer Scaled(Integer value) const { return value * Scale; }
    TRect Scaled(const TRect& r) const;
    TSize Scaled(const TSize& s) const { return {s.cx * Scale, s.cy * Scale}; }
    Integer Unscaled(Integer value) const;
    TRect Unscaled(const TRect& r) const;
    TSize Unscaled(const TSize& s) const { return {Unscaled(s.cx), Unscaled(s.cy)}; }
    // Property names (ignoring case) neither read nor written.
    std::vector<UnicodeString> IgnoredProperties;

    // The child "properties" of the node, when there is one.
    void LoadObject(TObject* obj, TVUXXMLNode* node);
    void LoadObjectProperties(TObject* obj, TVUXXMLNode* node);
    void LoadObjectProperty(TObject* obj, TVUXXMLNode* node, PPropInfo prop);

    void SaveObject(TObject* obj, TVUXXMLNode* node);
    void SaveObjectProperties(TObject* obj, TVUXXMLNode* node, const UnicodeString& prefix);
    void SaveObjectProperty(TObject* obj, TVUXXMLNode* node, const UnicodeString& prefix, PPropInfo prop);
    void SaveObjectProperty(TObject* obj, TVUXXMLNode* node, const UnicodeString& propertyName);

    // References wait until every component exists; FixupReferences assigns them, last first,
    // and tells the designer hooks of names that resolve to nothing.
    void AddReference(TObject* obj, const UnicodeString& propertyName, const UnicodeString& componentName);
    void FixupReference(TObject* obj, const UnicodeString& propertyName,
                        const TRUKSchemaResolveProc& resolver, const UnicodeString& componentName);
    void FixupReferences(const TRUKSchemaResolveProc& resolver);
    Integer PendingReferenceCount() const { return static_cast<Integer>(references_.size()); }

    // A picture of the package at the schema's scale: its "@<scale>x" form when the package has
    // one, else the picture scaled.
    void LoadImage(const UnicodeString& name, TVUXSkinImage& image);

    // The published Name, or the object's address as eight hexadecimal digits.
    virtual UnicodeString GetObjectName(TObject* obj);
    virtual bool ShouldIgnoryProperty(PPropInfo prop);

private:
    struct TReference {
        TObject* Object;
        UnicodeString PropertyName;
        UnicodeString ComponentName;
    };

    // Whether a property holds a length the scale applies to.
    static bool IsGeometry(PPropInfo prop);

    TRUKSchemaResources* resources_;
    std::vector<TReference> references_;
};
