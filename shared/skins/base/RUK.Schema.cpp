/*
 * Reads and writes the published properties of skin objects as XML property nodes, driven by
 * run-time type information. Loading sorts a node's children by name and looks up the object's
 * properties among them; saving walks the object's stored properties and appends nodes. Nested
 * objects recurse in both directions. Both sides test a class-valued property in the same order:
 * self-storing object, skin image, bitmap, component, plain nested object. Component references
 * are only queued while loading, so FixupReferences has to run once the components exist. Scale
 * and ColorSchema take effect as each value is read, so set them before loading.
 */
#include "shared/skins/base/RUK.Schema.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/NumberConv.h"
#include "runtime/foundation/VUX.RTTI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"

#include <algorithm>

namespace {

constexpr std::string_view kName = "name";
constexpr std::string_view kValue = "value";
constexpr std::string_view kClass = "class";

WideChar LowerAscii(WideChar c) {
    return c >= u'A' && c <= u'Z' ? WideChar(c + 32) : c;
}

// Property names are identifiers: ASCII case does not count.
Integer CompareNames(UnicodeStringView a, UnicodeStringView b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const WideChar x = LowerAscii(a[i]), y = LowerAscii(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // When one name is the start of the other, the shorter sorts first, so "Tab" comes before
    // "Table". The sort and the binary search in LoadObjectProperties both depend on this order.
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool IsColorProp(PPropInfo prop) {
    return TRTTIHelper::IsColor(prop) || TRTTIHelper::IsGpColor(prop);
}

// Integer properties that are lengths in pixels (rectangles and sizes always are).
constexpr std::string_view kGeometryIntegers[] = {
    "AutoHideParentSizeThreshold", "ColumnsIndent",    "IndentBetweenDigits",   "IndentBetweenFrames",
    "IndentBetweenTabs",           "PeakSegmentation", "SizingHitTestAreaWidth"};

} // namespace

// ---- Free routines

TVUXXMLNode* SchemaAddProperty(TVUXXMLNode* node, const UnicodeString& name) {
    TVUXXMLNode* result = node->Add("property");
    result->Attributes()->Add("name", name);
    return result;
}

// The whole value is checked before the node is added, so a refused value leaves the tree
// unchanged.
TVUXXMLNode* SchemaAddProperty(TVUXXMLNode* node, const UnicodeString& name, const UnicodeString& value) {
    // XML 1.0 has no form for control characters (but tab and line ends), U+FFFE, U+FFFF and
    // halves of surrogate pairs: a value holding one is refused rather than saved without it.
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char16_t c = value[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
        const bool paired = high && i + 1 < value.size() && value[i + 1] >= 0xDC00 && value[i + 1] <= 0xDFFF;
        // A high half followed by a low half is one valid character, and both units are skipped:
        // D83D DE00 passes, while D83D alone or before a letter throws.
        if (paired) {
            ++i;
            continue;
        }
        if ((c < 0x20 && c != 9 && c != 10 && c != 13) || c == 0xFFFE || c == 0xFFFF || high || low)
            throw ERUKException(
                u"The value of \"%s\" holds the character U+%.4X, which a skin file cannot store",
                {name.c_str(), Integer(c)});
    }
    TVUXXMLNode* result = SchemaAddProperty(node, name);
    result->Attributes()->Add("value", value);
    return result;
}

// Without this overload a literal such as u"abc" would pick the bool one, because a pointer
// converts to bool by a built-in conversion, which C++ prefers to constructing a string.
TVUXXMLNode* SchemaAddProperty(TVUXXMLNode* node, const UnicodeString& name, const char16_t* value) {
    return SchemaAddProperty(node, name, UnicodeString(value));
}

TVUXXMLNode* SchemaAddProperty(TVUXXMLNode* node, const UnicodeString& name, Integer value) {
    return SchemaAddProperty(node, name, IntToStr(value));
}

TVUXXMLNode* SchemaAddProperty(TVUXXMLNode* node, const UnicodeString& name, bool value) {
    return SchemaAddProperty(node, name, UnicodeString(value ? u"True" : u"False"));
}

// A null node counts as having no children, so the result is null and the answer false.
bool SchemaFindProperty(TVUXXMLNode* node, const UnicodeString& name, TVUXXMLNode*& result) {
    result = nullptr;
    for (Integer i = 0; node && i < node->GetCount(); ++i) {
        TVUXXMLNode* child = node->GetNode(i);
        if (CompareNames(child->Attributes()->GetValue(kName), name) == 0) {
            result = child;
            return true;
        }
    }
    return false;
}

// The pointer is taken by reference so that the caller's own variable becomes null along with the
// deletion; a null node is accepted.
void SchemaCheckNodeForEmpty(TVUXXMLNode*& node, bool checkAttributes) {
    if (node && node->GetCount() == 0 && (!checkAttributes || node->Attributes()->Count() == 0)) {
        delete node;
        node = nullptr;
    }
}

UnicodeString SchemaGenerateName() {
    // The leading letter keeps the name from starting with a brace or digit. In shortened form,
    // "{1A-2B}" becomes "DQ1AQ2BQ".
    UnicodeString name = u"D" + vuxGenerateGUID();
    for (WideChar& c : name)
        if (c == u'{' || c == u'-' || c == u'}') c = u'Q';
    return name;
}

bool SchemaGetClass(TVUXXMLNode* node, TClass& cls, TClass baseClass) {
    cls = nullptr;
    if (!node) return false;
    const UnicodeString name = node->Attributes()->GetValue(kClass);
    if (name.empty()) return false;
    cls = GetClass(u"TRUK" + name);
    // The second prefix is tried only when the first finds no class at all. For "Button", a
    // registered TRUKButton that does not derive from the base class gives null, and
    // TRUKLayoutButton is not looked up.
    if (!cls) cls = GetClass(u"TRUKLayout" + name);
    if (cls && baseClass && !cls->InheritsFrom(baseClass)) cls = nullptr;
    return cls != nullptr;
}

// The inverse of SchemaGetClass's lookup: TRUKFont gives "Font", and TRUKLayoutGrid gives
// "LayoutGrid", which the first prefix already resolves. A class without the prefix keeps its full
// name, and null gives an empty one.
UnicodeString SchemaGetClassName(TClass cls) {
    UnicodeString name = cls ? cls->ClassName() : UnicodeString();
    if (name.size() >= 4 && CompareNames(UnicodeStringView(name).substr(0, 4), u"TRUK") == 0)
        name.erase(0, 4);
    return name;
}

// ---- TRUKSchema

ZOLV_CLASS_IMPL(TRUKSchema)

TRUKSchema::TRUKSchema(TRUKSchemaResources* resources) : resources_(resources) {}

TRect TRUKSchema::Scaled(const TRect& r) const {
    return {r.Left * Scale, r.Top * Scale, r.Right * Scale, r.Bottom * Scale};
}

Integer TRUKSchema::Unscaled(Integer value) const {
    // Integer division drops the remainder: at scale 2, 22 gives 11 and -22 gives -11, but 7 gives
    // 3. Values that loading multiplied therefore come back exact, others may lose part of a unit.
    // The test also keeps a scale of 0 from dividing.
    return Scale > 1 ? value / Scale : value;
}

TRect TRUKSchema::Unscaled(const TRect& r) const {
    return {Unscaled(r.Left), Unscaled(r.Top), Unscaled(r.Right), Unscaled(r.Bottom)};
}

// Records count only as rectangles or sizes, and integers only when listed by name above. A new
// integer property that holds pixels must be added to that list, or it is loaded and saved
// unscaled.
bool TRUKSchema::IsGeometry(PPropInfo prop) {
    if (prop->Kind() == tkRecord) {
        const TVUXRecordType type = TRTTIHelper::GetRecordType(prop);
        return type == rtRect || type == rtSize;
    }
    if (prop->Kind() != tkInteger) return false;
    return std::any_of(std::begin(kGeometryIntegers), std::end(kGeometryIntegers),
                       [&](std::string_view name) {
                           return CompareNames(UnicodeString(name.begin(), name.end()), prop->Name) == 0;
                       });
}

void TRUKSchema::LoadImage(const UnicodeString& name, TVUXSkinImage& image) {
    if (!resources_) return image.Clear();
    // At scale 2, "PlayBtn.Texture" is first looked for as "PlayBtn.Texture@2x". That picture is
    // already at the right size, so it returns before ScaleBy; an empty result falls through to
    // the plain picture, which is enlarged.
    if (Scale > 1 && !name.empty()) {
        resources_->LoadImage(name + u"@" + IntToStr(Scale) + u"x", image);
        if (!image.GetEmpty()) return;
    }
    resources_->LoadImage(name, image);
    image.ScaleBy(Scale);
}

bool TRUKSchema::ShouldIgnoryProperty(PPropInfo prop) {
    return std::any_of(IgnoredProperties.begin(), IgnoredProperties.end(),
                       [&](const UnicodeString& name) { return CompareNames(name, prop->Name) == 0; });
}

UnicodeString TRUKSchema::GetObjectName(TObject* obj) {
    if (const PPropInfo prop = GetPropInfo(obj, u"Name");
        prop && prop->Readable() && prop->Kind() == tkUString) {
        const UnicodeString name = GetStrProp(obj, prop);
        if (!name.empty()) return name;
    }
    // Stable from run to run (an address was not): a component by its place among its owner's,
    // anything else by its class. "~" cannot begin a component's name.
    if (auto* component = rtl::As<TComponent>(obj); component && component->Owner())
        return u"~" + IntToStr(Int64(component->ComponentIndex()));
    return u"~" + obj->ClassName();
}

// A null node, or one without a "properties" child, leaves the object untouched and does not call
// BeforeReading.
void TRUKSchema::LoadObject(TObject* obj, TVUXXMLNode* node) {
    if (TVUXXMLNode* props = node ? node->FindNode("properties") : nullptr) LoadObjectProperties(obj, props);
}

void TRUKSchema::LoadObjectProperties(TObject* obj, TVUXXMLNode* node) {
    if (!obj || !node) return;
    ComPtr<IRUKSchemaNotify> notify;
    // The notification comes before the check for children, so an object can reset itself even
    // when the node holds no properties.
    if (Supports(obj, notify)) notify->BeforeReading();
    const TPropList& props = GetPropList(obj);
    if (node->GetCount() == 0 || props.empty()) return;

    struct TChild {
        UnicodeString Name;
        TVUXXMLNode* Node;
    };
    std::vector<TChild> children;
    children.reserve(static_cast<std::size_t>(node->GetCount()));
    for (Integer i = 0; i < node->GetCount(); ++i) {
        TVUXXMLNode* child = node->GetNode(i);
        children.push_back({child->Attributes()->GetValue(kName), child});
    }
    auto less = [](const TChild& a, const TChild& b) { return CompareNames(a.Name, b.Name) < 0; };
    // The stable sort keeps children of equal name in file order and lower_bound finds the first
    // of them, so with duplicates the first in the file wins.
    std::stable_sort(children.begin(), children.end(), less);

    // Values are assigned in the order of the object's property list, not of the file, so setters
    // run in the same sequence however the file is arranged.
    for (PPropInfo prop : props) {
        if (ShouldIgnoryProperty(prop)) continue;
        const TChild key{UnicodeString(prop->Name), nullptr};
        auto it = std::lower_bound(children.begin(), children.end(), key, less);
        if (it != children.end() && CompareNames(it->Name, prop->Name) == 0)
            LoadObjectProperty(obj, it->Node, prop);
    }
}

// Class-valued properties are filled through the object they already hold, except for component
// references, which are queued. The remaining kinds are set from the "value" text.
void TRUKSchema::LoadObjectProperty(TObject* obj, TVUXXMLNode* node, PPropInfo prop) {
    if (!obj || !node || !prop || !prop->Readable()) return;
    const UnicodeString text = node->Attributes()->GetValue(kValue);
    if (prop->Kind() == tkClass) {
        TObject* value = GetObjectProp(obj, prop);
        ComPtr<IRUKSchemaComplexProperty> complex;
        if (value && Supports(value, complex)) {
            // The object receives the whole node rather than just the text, so it can read further
            // attributes of its own, such as a font's ShadowColor.
            complex->Load(node, this);
        } else if (auto* image = rtl::As<TVUXSkinImage>(value)) {
            LoadImage(text, *image);
            // Has to follow the load, which replaces the pixels that the hue change works on.
            ColorSchema.ApplyTo(*image);
        } else if (auto* bitmap = rtl::As<TRUKBitmap>(value)) {
            if (resources_)
                resources_->LoadBitmap(text, *bitmap);
            else
                bitmap->SetSize(0, 0);
            ColorSchema.ApplyTo(*bitmap);
        } else if (TClass cls = prop->PropType->ClassType();
                   prop->Writable() && cls && cls->InheritsFrom(ClassOf<TComponent>())) {
            if (!text.empty()) AddReference(obj, UnicodeString(prop->Name), text);
        } else if (value) {
            LoadObjectProperties(value, node);
        }
        return;
    }
    if (IsColorProp(prop)) {
        if (!prop->Writable()) return;
        TGpColor color = static_cast<TGpColor>(node->Attributes()->GetValueInteger(kValue, 0));
        // The two colour kinds keep red and blue in opposite places, so each needs its own
        // conversion.
        if (TRTTIHelper::IsGpColor(prop))
            ColorSchema.ApplyToGpColor(color);
        else
            ColorSchema.ApplyTo(color);
        SetOrdProp(obj, prop, static_cast<Int64>(color));
        return;
    }
    if (Scale != 1 && prop->Writable() && IsGeometry(prop)) {
        // Text that is not a number counts as 0. At scale 2 an integer of 10 is set as 20, and a
        // rectangle of 1,2,3,4 as 2,4,6,8.
        if (prop->Kind() == tkInteger)
            SetOrdProp(obj, prop, Scaled(Integer(StrToIntDef(text, 0))));
        else if (TRTTIHelper::GetRecordType(prop) == rtRect)
            TRTTIHelper::SetRectProp(obj, prop, Scaled(WideStringToRect(text)));
        else
            TRTTIHelper::SetSizeProp(obj, prop, Scaled(WideStringToSize(text)));
        return;
    }
    TRTTIHelper::SetPropValue(obj, prop, text);
}

void TRUKSchema::SaveObject(TObject* obj, TVUXXMLNode* node) {
    if (!obj || !node) return;
    TVUXXMLNode* props = node->Add("properties");
    // The prefix grows with the nesting and names the picture resources: "PlayBtn." becomes
    // "PlayBtn.Style." for the nested object, and its Texture is stored as
    // "PlayBtn.Style.Texture".
    SaveObjectProperties(obj, props, GetObjectName(obj) + u".");
    SchemaCheckNodeForEmpty(props, true);
}

void TRUKSchema::SaveObjectProperties(TObject* obj, TVUXXMLNode* node, const UnicodeString& prefix) {
    if (!obj || !node) return;
    for (PPropInfo prop : GetSortedPropList(obj))
        if (IsStoredProp(obj, prop) && !ShouldIgnoryProperty(prop))
            SaveObjectProperty(obj, node, prefix, prop);
}

// Saves one property on request, without the stored and ignored checks of SaveObjectProperties.
// The empty prefix means that a picture is stored under the bare property name.
void TRUKSchema::SaveObjectProperty(TObject* obj, TVUXXMLNode* node, const UnicodeString& propertyName) {
    if (!obj) return;
    if (const PPropInfo prop = GetPropInfo(obj, propertyName))
        SaveObjectProperty(obj, node, UnicodeString(), prop);
}

void TRUKSchema::SaveObjectProperty(TObject* obj, TVUXXMLNode* node, const UnicodeString& prefix,
                                    PPropInfo prop) {
    if (!obj || !node || !prop || !prop->Readable()) return;
    const UnicodeString name(prop->Name);
    if (prop->Kind() == tkClass) {
        TObject* value = GetObjectProp(obj, prop);
        if (!value) return;
        ComPtr<IRUKSchemaComplexProperty> complex;
        if (Supports(value, complex)) {
            if (complex->IsStored()) complex->Save(SchemaAddProperty(node, name), this);
        } else if (auto* image = rtl::As<TVUXSkinImage>(value)) {
            const UnicodeString resource = prefix + name;
            if (resources_) resources_->SaveImage(resource, *image);
            SchemaAddProperty(node, name, resource);
        } else if (auto* bitmap = rtl::As<TRUKBitmap>(value)) {
            const UnicodeString resource = prefix + name;
            if (resources_) resources_->SaveBitmap(resource, *bitmap);
            SchemaAddProperty(node, name, resource);
        } else if (auto* component = rtl::As<TComponent>(value); component && prop->Writable()) {
            // A reference is saved as the component's name, so a component without one leaves no
            // node.
            if (!component->Name().empty()) SchemaAddProperty(node, name, component->Name());
        } else {
            TVUXXMLNode* element = SchemaAddProperty(node, name);
            SaveObjectProperties(value, element, prefix + name + u".");
            // Attributes are not considered, since the element always carries its "name"; it is
            // dropped when no nested property was written.
            SchemaCheckNodeForEmpty(element, false);
        }
        return;
    }
    if (TRTTIHelper::IsDefaultValue(obj, prop)) return;
    if (IsColorProp(prop)) {
        // The casts keep the low 32 bits and read them as signed: 0xFF000000 is written as
        // -16777216, and loading casts it back to the same bits.
        SchemaAddProperty(node, name, static_cast<Integer>(static_cast<Cardinal>(GetOrdProp(obj, prop))));
        return;
    }
    UnicodeString text = TRTTIHelper::GetPropValue(obj, prop);
    if (Scale != 1 && IsGeometry(prop)) {
        if (prop->Kind() == tkInteger)
            text = IntToStr(Int64(Unscaled(Integer(GetOrdProp(obj, prop)))));
        else if (TRTTIHelper::GetRecordType(prop) == rtRect)
            text = WideRectToString(Unscaled(TRTTIHelper::GetRectProp(obj, prop)));
        else
            text = WideSizeToString(Unscaled(TRTTIHelper::GetSizeProp(obj, prop)));
    }
    // An empty text leaves no node, so loading does not touch that property.
    if (!text.empty()) SchemaAddProperty(node, name, text);
}

void TRUKSchema::AddReference(TObject* obj, const UnicodeString& propertyName,
                              const UnicodeString& componentName) {
    references_.push_back({obj, propertyName, componentName});
}

void TRUKSchema::FixupReference(TObject* obj, const UnicodeString& propertyName,
                                const TRUKSchemaResolveProc& resolver, const UnicodeString& componentName) {
    const PPropInfo prop = obj ? GetPropInfo(obj, propertyName) : nullptr;
    if (!prop || !prop->Writable() || prop->Kind() != tkClass) return;
    TComponent* component = resolver ? resolver(componentName) : nullptr;
    // A name that resolves to nothing still assigns null, clearing any earlier reference, before
    // the designer is told.
    SetObjectProp(obj, prop, component);
    if (!component) TRUKDesignHelper::NotifyReferenceNotFound(obj, propertyName, componentName);
}

void TRUKSchema::FixupReferences(const TRUKSchemaResolveProc& resolver) {
    // The list is moved out first, so a setter that queues a new reference cannot disturb the
    // loop. Such a reference stays pending until the next call.
    const std::vector<TReference> pending = std::move(references_);
    references_.clear();
    for (auto it = pending.rbegin(); it != pending.rend(); ++it)
        FixupReference(it->Object, it->PropertyName, resolver, it->ComponentName);
}
