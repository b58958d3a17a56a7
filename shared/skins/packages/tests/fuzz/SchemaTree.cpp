/*
 * Publishes the properties of the test classes by name, which lets the schema reach them without
 * knowing the classes. Plain fields are given as both getter and setter, while the font, pictures
 * and style have a getter only, so a reader has to fill the existing object. Links between items
 * are plain pointers, kept from dangling by SetLink and Notification together.
 */
#include "SchemaTree.h"

// The listed names are the texts an enumeration value can have in a schema; the test's "stmWarp"
// is refused because it is not among them.
ZOLV_DEFINE_ENUM_TYPE(TSchemaTestMode, stmNone, stmFast, stmSlow)
ZOLV_DEFINE_ENUM_TYPE(TSchemaTestFlag, stfA, stfB, stfC)

ZOLV_PUBLISHED(TSchemaTestStyle, rtl::Prop(u"Texture", &TSchemaTestStyle::Texture),
               rtl::Prop(u"Color", &TSchemaTestStyle::FColor, &TSchemaTestStyle::FColor)
                   .Type(rukColorType())
                   .Default(clNone),
               rtl::Prop(u"Margin", &TSchemaTestStyle::FMargin, &TSchemaTestStyle::FMargin).Default(0))

ZOLV_PUBLISHED(
    TSchemaTestItem, rtl::Prop(u"Count", &TSchemaTestItem::FCount, &TSchemaTestItem::FCount).Default(0),
    rtl::Prop(u"Color", &TSchemaTestItem::FColor, &TSchemaTestItem::FColor)
        .Type(rukColorType())
        .Default(clNone),
    rtl::Prop(u"Fill", &TSchemaTestItem::FFill, &TSchemaTestItem::FFill).Type(rukGpColorType()).Default(0),
    rtl::Prop(u"Mode", &TSchemaTestItem::FMode, &TSchemaTestItem::FMode).Default(stmNone),
    rtl::Prop(u"Flags", &TSchemaTestItem::FFlags, &TSchemaTestItem::FFlags).Default(TSchemaTestFlags()),
    rtl::Prop(u"Scale", &TSchemaTestItem::FScale, &TSchemaTestItem::FScale),
    rtl::Prop(u"Caption", &TSchemaTestItem::FCaption, &TSchemaTestItem::FCaption),
    rtl::Prop(u"Bounds", &TSchemaTestItem::FBounds, &TSchemaTestItem::FBounds),
    rtl::Prop(u"Extent", &TSchemaTestItem::FExtent, &TSchemaTestItem::FExtent),
    rtl::Prop(u"Visible", &TSchemaTestItem::FVisible, &TSchemaTestItem::FVisible).Default(true),
    rtl::Prop(u"Font", &TSchemaTestItem::Font), rtl::Prop(u"Image", &TSchemaTestItem::Image),
    rtl::Prop(u"Picture", &TSchemaTestItem::Picture), rtl::Prop(u"Style", &TSchemaTestItem::Style),
    rtl::Prop(u"Link", &TSchemaTestItem::Link, &TSchemaTestItem::SetLink))

TSchemaTestItem::TSchemaTestItem(TComponent* owner)
    : TComponent(owner), font_(std::make_unique<TRUKFont>()), image_(std::make_unique<TVUXSkinImage>()),
      picture_(std::make_unique<TRUKBitmap>()), style_(std::make_unique<TSchemaTestStyle>()) {}

TSchemaTestItem::~TSchemaTestItem() = default;

// Drops the free notice of the old target before asking the new one for its own, so that at most
// one target is watched. Null clears the link.
void TSchemaTestItem::SetLink(TSchemaTestItem* value) {
    if (link_ == value) return;
    if (link_) link_->RemoveFreeNotification(this);
    link_ = value;
    if (link_) link_->FreeNotification(this);
}

// Called for other components too, hence the comparison with link_. Without the reset, Link()
// would return a freed item after its target is destroyed.
void TSchemaTestItem::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == link_) link_ = nullptr;
}
