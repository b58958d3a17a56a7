/*
 * Declares an item with public fields for the simple values and owned objects for the font,
 * pictures and nested style. The owned objects are created in the constructors and live as long as
 * their holder, so the getters lend pointers that callers must not delete. A link to another item
 * is held without ownership.
 */
#pragma once
// A component tree with a published property of every kind the skin schema knows: the schema
// tests and the schema fuzz target read and write it.

#include "platform/rtl/Component.h"
#include "runtime/controls/VUX.SkinImage.h"
#include "shared/skins/base/RUK.Scene.Graphics.h"

#include <memory>

enum TSchemaTestMode { stmNone, stmFast, stmSlow };
ZOLV_DECLARE_ENUM_TYPE(TSchemaTestMode);
enum TSchemaTestFlag { stfA, stfB, stfC };
ZOLV_DECLARE_ENUM_TYPE(TSchemaTestFlag);
using TSchemaTestFlags = TSet<TSchemaTestFlag, Byte>;

// A nested object: its picture is stored as "<item>.Style.Texture".
class TSchemaTestStyle : public TPersistent {
    ZOLV_CLASS(TSchemaTestStyle, TPersistent)
public:
    TSchemaTestStyle() : texture_(std::make_unique<TVUXSkinImage>()) {}
    TVUXSkinImage* Texture() const { return texture_.get(); }
    TColor FColor = clNone;
    Integer FMargin = 0;

private:
    std::unique_ptr<TVUXSkinImage> texture_;
};

class TSchemaTestItem : public TComponent {
    ZOLV_CLASS(TSchemaTestItem, TComponent)
public:
    explicit TSchemaTestItem(TComponent* owner);
    ~TSchemaTestItem() override;

    // These initial values agree with the defaults published in SchemaTree.cpp. They must stay
    // equal: a value left out of the XML as a default is whatever a fresh item starts with.
    Integer FCount = 0;
    TColor FColor = clNone;
    TGpColor FFill = 0;
    TSchemaTestMode FMode = stmNone;
    TSchemaTestFlags FFlags;
    double FScale = 0;
    UnicodeString FCaption;
    TRect FBounds;
    TSize FExtent;
    bool FVisible = true;

    TRUKFont* Font() const { return font_.get(); }
    TVUXSkinImage* Image() const { return image_.get(); }
    TRUKBitmap* Picture() const { return picture_.get(); }
    TSchemaTestStyle* Style() const { return style_.get(); }
    TSchemaTestItem* Link() const { return link_; }
    void SetLink(TSchemaTestItem* value);

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    std::unique_ptr<TRUKFont> font_;
    std::unique_ptr<TVUXSkinImage> image_;
    std::unique_ptr<TRUKBitmap> picture_;
    std::unique_ptr<TSchemaTestStyle> style_;
    // Not owned. Change it through SetLink, which also moves the free notification.
    TSchemaTestItem* link_ = nullptr;
};
