#pragma once
// Converters of older skins into the current schema, run by the skin manager after a package
// is read. The 3.0 family (300.2 to 300.5) and 300.0 build "Schema.xml" and one layout document
// per form from the package's "Main.ini", its old layout XML and plain bitmaps (version
// 350.0); TRUKSkinFormatTUZ3v5Converter then takes 350.0 to 350.1.
//
// Packages come from outside: missing sections, keys and pictures are skipped with their
// defaults; a picture that does not decode or an XML error raises, which fails the load.
//
// Threading: a converter is used by one thread on a skin of its own.

#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.XML.h"
#include "shared/skins/packages/RUK.Skins.h"

#include <memory>
#include <vector>

// What an old element becomes.
struct TRUKControlInfo {
    UnicodeString ClassName;
    UnicodeString Source;
    UnicodeString SourcePin;
    UnicodeString TargetPin;
    UnicodeString PopupMenu;
};

// The row of the fixed element table (ignoring case); false when the element is not in it.
bool rukFindControlInfo(const UnicodeString& element, TRUKControlInfo& info);
// A layout name as a component name: the characters names may not hold become "_".
UnicodeString rukConverterMakeName(const UnicodeString& name);

// 350.0 to 350.1: the menu texture cut into gutter, item and separator images; mask hit-tests
// of frame 0 made opaque; the playlist's header background colour made an image.
class TRUKSkinFormatTUZ3v5Converter : public TRUKSkinConverter {
    ZOLV_CLASS(TRUKSkinFormatTUZ3v5Converter, TRUKSkinConverter)
public:
    using TRUKSkinConverter::TRUKSkinConverter;
    static TRUKSkinVersion SourceVersion() { return TRUKSkinVersion::Create(350, 0); }
    static TRUKSkinVersion TargetVersion() { return TRUKSkinVersion::Create(350, 1); }
    void Convert() override;

protected:
    void ConvertMenuTexture(TVUXXMLNode* menu);
    void ConvertLayoutItem(TVUXXMLNode* item);
};

// 300.5 to 350.0, and the base of the older steps.
class TRUKSkinFormatTUZ3v2Converter : public TRUKSkinConverter {
    ZOLV_CLASS(TRUKSkinFormatTUZ3v2Converter, TRUKSkinConverter)
public:
    using TRUKSkinConverter::TRUKSkinConverter;
    static TRUKSkinVersion SourceVersion() { return TRUKSkinVersion::Create(300, 5); }
    static TRUKSkinVersion TargetVersion() { return TRUKSkinVersion::Create(350, 0); }
    void Convert() override;

    virtual void ConvertConfig();
    virtual void ConvertControl(TVUXXMLNode* node, const UnicodeString& element);
    virtual void ConvertControls(TVUXXMLNode* node, const UnicodeString& container);
    virtual void ConvertSchema();
    virtual void ConvertSchemaHint(TVUXXMLNode* node);
    virtual void ConvertSchemaMenu(TVUXXMLNode* node);

    // While Convert runs.
    TVUXIniFile* Ini() const { return ini_.get(); }
    TVUXXMLDocument* Document() const { return document_.get(); }
    bool AllInOne() const { return allInOne_; }

protected:
    // Adds a property with the key's raw text when the key exists.
    bool MovePropertyFromConfig(TVUXXMLNode* node, const UnicodeString& section, const UnicodeString& key,
                                const UnicodeString& propertyName);
    // The image or bitmap file under a new name (an existing one of that name is replaced).
    bool RenameImage(const UnicodeString& oldName, const UnicodeString& newName);
    TSize GetImageFrameSize(const UnicodeString& name) const;

    void ConvertForms(TVUXXMLNode* forms);
    void ConvertLayouts();
    void ConvertLayoutItem(TVUXXMLNode* source, TVUXXMLNode* target, const UnicodeString& layout);
    void ConvertPlaylist(TVUXXMLNode* item);
    void ConvertTabs(TVUXXMLNode* item);
    void CheckRatingImage(const UnicodeString& name);
    bool LookupControl(const UnicodeString& element, TRUKControlInfo& info, Integer depth) const;

private:
    std::unique_ptr<TVUXIniFile> ini_;
    std::unique_ptr<TVUXXMLDocument> document_;
    // Elements of [Parents] not placed yet.
    std::vector<UnicodeString> children_;
    bool allInOne_ = false;
};

// 300.4: the 300.5 step, then plain bitmaps made skin images.
class TRUKSkinFormatTUZ3v1Converter : public TRUKSkinFormatTUZ3v2Converter {
    ZOLV_CLASS(TRUKSkinFormatTUZ3v1Converter, TRUKSkinFormatTUZ3v2Converter)
public:
    using TRUKSkinFormatTUZ3v2Converter::TRUKSkinFormatTUZ3v2Converter;
    static TRUKSkinVersion SourceVersion() { return TRUKSkinVersion::Create(300, 4); }
    void ConvertConfig() override;
    virtual void ConvertTextures();
};

// 300.3: the drop wheel's cancel button and the tab's hit-test, then the 300.4 steps.
class TRUKSkinFormatTUZPv33Converter : public TRUKSkinFormatTUZ3v1Converter {
    ZOLV_CLASS(TRUKSkinFormatTUZPv33Converter, TRUKSkinFormatTUZ3v1Converter)
public:
    using TRUKSkinFormatTUZ3v1Converter::TRUKSkinFormatTUZ3v1Converter;
    static TRUKSkinVersion SourceVersion() { return TRUKSkinVersion::Create(300, 3); }
    void ConvertConfig() override;
};

// 300.2: place alignment and bounds made anchors and sizes, then the 300.3 steps.
class TRUKSkinFormatTUZPv32Converter : public TRUKSkinFormatTUZPv33Converter {
    ZOLV_CLASS(TRUKSkinFormatTUZPv32Converter, TRUKSkinFormatTUZPv33Converter)
public:
    using TRUKSkinFormatTUZPv33Converter::TRUKSkinFormatTUZPv33Converter;
    static TRUKSkinVersion SourceVersion() { return TRUKSkinVersion::Create(300, 2); }
    void ConvertConfig() override;
    void ConvertConfigPlaceInfo();
};

// 300.0: the element configuration and layouts of the 2.x skins rewritten into the 3.0 form,
// then the 300.2 steps.
class TRUKSkinFormatTUZPv30Converter : public TRUKSkinFormatTUZPv32Converter {
    ZOLV_CLASS(TRUKSkinFormatTUZPv30Converter, TRUKSkinFormatTUZPv32Converter)
public:
    using TRUKSkinFormatTUZPv32Converter::TRUKSkinFormatTUZPv32Converter;
    static TRUKSkinVersion SourceVersion() { return TRUKSkinVersion::Create(300, 0); }
    void ConvertConfig() override;
    void ConvertConfigElements();
    void ConvertConfigDropWheel();
    void ConvertConfigParents();
    void ConvertConfigLayouts();
    void ConvertQuickFileInfo();
    void ConvertConfigTexturesNames();
    void ConvertRunningLines();

protected:
    // "PlaceAnchors", "PlaceMargins", "PlaceHeight" and "PlaceWidth" of the element's section.
    void WriteControlInfo(const UnicodeString& element, const UnicodeString& anchors, const TRect& margins,
                          Integer width, Integer height);
    TSize GetTextureSize(const UnicodeString& name) const;
    // Both bitmaps stacked into the result (the first above); required: both must exist.
    bool MergeFrames(const UnicodeString& first, const UnicodeString& second, const UnicodeString& result,
                     bool required);
    void UpdateFrames(const UnicodeString& name);

private:
    void ConvertLayoutDocument(const UnicodeString& oldName, const UnicodeString& newName, bool playlist);
};

// 260.0: the element configuration of the 2.6 skins, then the 300.0 steps.
class TRUKSkinFormatTUZPv3Converter : public TRUKSkinFormatTUZPv30Converter {
    ZOLV_CLASS(TRUKSkinFormatTUZPv3Converter, TRUKSkinFormatTUZPv30Converter)
public:
    using TRUKSkinFormatTUZPv30Converter::TRUKSkinFormatTUZPv30Converter;
    static TRUKSkinVersion SourceVersion() { return TRUKSkinVersion::Create(260, 0); }
    void ConvertConfig() override;
    void ConvertElements();
};

// 211.0: the 2.1 configuration rewritten into the 2.6 one, then the 260.0 steps.
class TRUKSkinFormatTUZPv2Converter : public TRUKSkinFormatTUZPv3Converter {
    ZOLV_CLASS(TRUKSkinFormatTUZPv2Converter, TRUKSkinFormatTUZPv3Converter)
public:
    using TRUKSkinFormatTUZPv3Converter::TRUKSkinFormatTUZPv3Converter;
    static TRUKSkinVersion SourceVersion() { return TRUKSkinVersion::Create(211, 0); }
    void ConvertConfig() override;
    void ConvertConfig21();

private:
    void FinishConfig21(TVUXIniFile& old);
    void ConvertElements21(TVUXIniFile& old);
    void WriteLayouts26();
    void GenerateQuickFileInfo(TVUXIniFile& old);
};

// Registers every converter of this unit with the manager.
void rukRegisterSkinConverters(TRUKSkinManager& manager);
