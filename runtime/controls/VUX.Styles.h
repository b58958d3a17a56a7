/*
 * Finds what a skinned control is drawn with by going from a style to its counterpart until a
 * value turns up, and sends change notices the opposite way. TVUXStyle holds just its own colours
 * and textures; GetActualStyle leads to the next style to ask. TVUXStyleSource owns a set of
 * styles and may follow another source. A change climbs from a texture to its style, waits there
 * while an update is open, then reaches the owner; an owning source passes it to its listeners,
 * among them the styles and sources that follow it. Styles send no notices until AfterConstruction
 * has run.
 */
#pragma once
// The style system of the control library: the colours, fonts, margins and textures every
// skinned control draws with. A style holds values by integer key and takes each value it does
// not set from its counterpart (the style of the same kind in its actual style source); the
// chain of style sources ends at the global source, filled from the default style resource
// "RUDIZODIZUREZ". Changes reach the IVUXSkinDataListener of every owner and follower.
//
// Main thread only: nothing here locks. A style source saves and loads itself as the class
// library's component stream ("TPF0", platform/vcl/Filer.h).

#include "platform/rtl/Component.h"
#include "platform/rtl/Streams.h"
#include "runtime/controls/VUX.Geometry.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.SkinImage.h"
#include "runtime/controls/VUX.Styles.Intf.h"
#include "runtime/controls/VUX.Styles.Persistent.h"

#include <map>
#include <memory>
#include <vector>

ZOLV_DECLARE_ENUM_TYPE(TAlignment);

class TVUXStyleSource;
class TVUXStyle;

// Lets a style question its owner without knowing the owner's class. Styles and style sources both
// implement it; an owner that does not makes the style fall back to the global source.
struct IVUXStyleSource : IUnknown {
    ZOLV_INTERFACE(IVUXStyleSource, "{5C0E4A61-2B7D-4F0A-9C43-7A1E6B2D9F10}")
    virtual TVUXStyleSource* GetActualStyleSource() = 0;
    // True at the end of the chain, where a missing value has nowhere else to come from.
    virtual bool IsGlobal() = 0;
};

enum TVUXButtonState { msbsNormal, msbsHover, msbsPressed, msbsDisabled, msbsActive };
enum TVUXButtonPart { msbpButton, msbpDropMain, msbpDropRight };
enum TVUXScrollBarPart { sbpNone, sbpLineUp, sbpLineDown, sbpThumbnail, sbpPageUp, sbpPageDown };
enum TVUXTabsStyle { tsTab, tsHeader };
enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
// The values that can be set locally in a category style, apart from colours, textures and the
// font, which keep track of that themselves.
enum TVUXStyleCategoryAssignedValue { cavHeaderTextAlignment };
ZOLV_DECLARE_ENUM_TYPE(TVUXStyleCategoryAssignedValue);
using TVUXStyleCategoryAssignedValues = TSet<TVUXStyleCategoryAssignedValue, Byte>;

// ---- Texture ----

class TVUXTexture : public TVUXUnknownPersistent {
    ZOLV_CLASS(TVUXTexture, TVUXUnknownPersistent)
public:
    // The index is the key in the style's map and also the key looked up in the counterpart. The
    // style may be null; the texture then stands alone and has its own image from the start.
    TVUXTexture(TVUXStyle* style, Integer index);
    ~TVUXTexture() override;

    // From a texture (its state and resolved image), a skin image, a bitmap, or nil (an empty
    // own image); anything else raises EConvertError.
    void Assign(TPersistent* source) override;
    void DefineProperties(TFiler* filer) override;

    Integer Index() const { return index_; }
    TVUXStyle* Style() const { return style_; }
    // The own image, null while the texture inherits. Use GetSkinImage for what is really drawn.
    TVUXSkinImage* Image() const { return image_.get(); }

    void Draw(HDC dc, const TRect& r, Integer frameIndex, Byte alpha = 255);
    // Only the listed border parts; the sides left out lie outside the clip.
    void DrawBorders(HDC dc, const TRect& r, Integer frameIndex, TVUXBorders borders);
    void LoadFromBitmap(const TVUXBitmap& bitmap);
    void LoadFromBitmap(const TVUXBitmap& bitmap, const TRect& margins, Integer frameCount,
                        TVUXSkinImageLayout layout, TVUXSkinImageStretch stretchMode);
    void LoadFromBitmapFile(const UnicodeString& fileName);
    bool LoadFromBitmapResource(HINSTANCE module, const UnicodeString& name);
    bool LoadFromBitmapResource(HINSTANCE module, const UnicodeString& name, const TRect& margins,
                                Integer frameCount, TVUXSkinImageLayout layout,
                                TVUXSkinImageStretch stretchMode);
    bool SaveToBitmapFile(const UnicodeString& fileName);

    bool HasAncestor() const;
    // The own image when overridden, else the counterpart's texture of the same key.
    TVUXSkinImage* GetSkinImage();
    // There is no separate flag: having an image is what makes a texture overridden, even when
    // that image is empty.
    bool GetOverriden() const { return image_ != nullptr; }
    void SetOverriden(bool value);
    void SkinImageChanged(TObject* sender);

    // True both when no image is found along the chain and when the one found has no picture.
    bool Empty() { return !GetSkinImage() || GetSkinImage()->GetEmpty(); }
    Integer FrameCount();
    Integer FrameHeight();
    Integer FrameWidth();
    TSize FrameSize();
    bool HasAlpha();
    TRect Margins();
    TRect ContentOffset();

    // The two halves of the "Data" property set up by DefineProperties. Reading makes the texture
    // overridden before the first byte is taken.
    void DataRead(TStream* stream);
    void DataWrite(TStream* stream);

private:
    std::unique_ptr<TVUXSkinImage> NewImage(TVUXSkinImageCompatibilityMode mode);
    // Copies the pixels and changes the mode of the own image when the source calls for it.
    void AssignImage(TVUXSkinImage* source);

    Integer index_;
    // Points back to the style that owns this texture; not owned, and null for a texture without a
    // style.
    TVUXStyle* style_;
    std::unique_ptr<TVUXSkinImage> image_;
};

// ---- Styles ----

class TVUXStyle : public TVUXUnknownPersistent,
                  public IVUXStyleSource,
                  public IVUXSkinDataListener,
                  public IVUXRemoveNotificationListener {
    ZOLV_CLASS(TVUXStyle, TVUXUnknownPersistent)
    ZOLV_INTERFACES(TVUXUnknownPersistent, IVUXStyleSource, IVUXSkinDataListener,
                    IVUXRemoveNotificationListener)
    ZOLV_CREATE_WITH_RTL_NEW
public:
    // Fired after the owner has been told, for the style's own changes as well as for those of a
    // source it follows.
    TNotifyEvent OnChanged;

    explicit TVUXStyle(TPersistent* owner);
    ~TVUXStyle() override;
    void AfterConstruction() override;
    void BeforeDestruction() override;

    void Assign(TPersistent* source) override;
    // Updates nest. Each call needs its EndUpdate, or the style stays silent for good;
    // rtl::UpdateScope pairs the two even when an exception passes through.
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    void Reset();
    void Changed(TObject* sender = nullptr);

    TColor GetColor(Integer key);
    void SetColor(Integer key, TColor value);
    // Looks at the own entries alone, so it is false for a colour that GetColor finds in a
    // counterpart.
    bool IsColorAssigned(Integer key) const { return colors_.count(key) != 0; }
    TVUXTexture* GetTexture(Integer key);
    void SetTexture(Integer key, TVUXTexture* texture);

    TPersistent* Owner() const { return owner_; }
    TVUXStyleSource* StyleSource() const { return styleSource_; }
    // Null returns the style to its owner's choice of source. The source is not owned, and a link
    // that would make a source's style follow that same source is ignored.
    void SetStyleSource(TVUXStyleSource* value);

    // The counterpart: the style of the same kind in the actual style source.
    virtual TVUXStyle* GetActualStyle() = 0;
    TVUXStyleSource* GetActualStyleSource() override;
    bool IsGlobal() override;
    void SkinDataChanged() override;
    // Arrives through the remove notificator when a component goes, and matters here when that
    // component is the followed source.
    void Removing(TComponent* component) override;

    TPersistent* GetOwner() const override { return owner_; }

protected:
    // The part of Assign that a style with more members extends. It runs inside Assign's update
    // scope, so an override can change several things and still cause a single notice.
    virtual void DoAssign(TPersistent* source);
    // Reached through Reset, which keeps it away from global styles. Styles with fonts or margins
    // extend it to clear those too.
    virtual void DoReset();
    // The cast is not checked: S has to be the class that GetActualStyle really returns. The
    // result can be this same style when it is the end of the chain, so compare before going on,
    // or the lookup never ends.
    template <class S> S* ActualAs() { return static_cast<S*>(GetActualStyle()); }

private:
    // Holds the locally set colours. clDefault does not occur as a value, because SetColor erases
    // the key instead.
    std::map<Integer, TColor> colors_;
    TPersistent* owner_;
    // Not owned. Null means that the source is found through the owner, and failing that, the
    // global one.
    TVUXStyleSource* styleSource_ = nullptr;
    // An entry does not mean an override: looking a texture up creates one that may go on
    // inheriting.
    std::map<Integer, std::unique_ptr<TVUXTexture>> textures_;
    Integer updateCount_ = 1; // lowered by AfterConstruction
    // Set when a change arrives during an update, and used by EndUpdate to decide whether a notice
    // is due.
    bool changePending_ = false;
};

class TVUXStyleBevel : public TVUXStyle {
    ZOLV_CLASS(TVUXStyleBevel, TVUXStyle)
public:
    using TVUXStyle::TVUXStyle;
    // Picks the matching member of the actual style source. The style classes below do the same
    // for their own kind, and a new kind needs its own override.
    TVUXStyle* GetActualStyle() override;
};

class TVUXStyleButton : public TVUXStyle {
    ZOLV_CLASS(TVUXStyleButton, TVUXStyle)
public:
    using TVUXStyle::TVUXStyle;
    TVUXStyle* GetActualStyle() override;
    virtual void Draw(HDC dc, const TRect& r, TVUXButtonState state, TVUXButtonPart part);
    virtual void Draw(HDC dc, const TRect& r, TVUXButtonState state, TCheckBoxState checkState);
    TRect GetContentOffsets();
    TColor GetTextColor(TVUXButtonState state);
};

class TVUXStyleCheckBox : public TVUXStyleButton {
    ZOLV_CLASS(TVUXStyleCheckBox, TVUXStyleButton)
public:
    using TVUXStyleButton::TVUXStyleButton;
    // Needed although the drawing comes from the button class: without it a check box style would
    // inherit the button's counterpart and take its colours and textures from there.
    TVUXStyle* GetActualStyle() override;
};

class TVUXStyleRadioBox : public TVUXStyleCheckBox {
    ZOLV_CLASS(TVUXStyleRadioBox, TVUXStyleCheckBox)
public:
    using TVUXStyleCheckBox::TVUXStyleCheckBox;
    // As for the check box, the override separates the radio box's values from those of the class
    // it derives from.
    TVUXStyle* GetActualStyle() override;
};

class TVUXStyleEditorButton : public TVUXStyleButton {
    ZOLV_CLASS(TVUXStyleEditorButton, TVUXStyleButton)
public:
    using TVUXStyleButton::TVUXStyleButton;
    TVUXStyle* GetActualStyle() override;
};

class TVUXStyleEditorButtonSpin : public TVUXStyleButton {
    ZOLV_CLASS(TVUXStyleEditorButtonSpin, TVUXStyleButton)
public:
    using TVUXStyleButton::TVUXStyleButton;
    TVUXStyle* GetActualStyle() override;
};

class TVUXStyleCategory : public TVUXStyle {
    ZOLV_CLASS(TVUXStyleCategory, TVUXStyle)
public:
    // Has a constructor of its own because the header font must be created and tied to
    // GetFontMaster.
    explicit TVUXStyleCategory(TPersistent* owner);
    TVUXStyle* GetActualStyle() override;

    void DrawContent(HDC dc, const TRect& r);
    void DrawHeader(HDC dc, const TRect& r);
    void DrawHeaderText(HDC dc, const TRect& r, UnicodeStringView text);

    TVUXStyleCategoryAssignedValues AssignedValues() const { return assignedValues_; }
    void SetAssignedValues(TVUXStyleCategoryAssignedValues value);
    TAlignment GetHeaderTextAlignment();
    void SetHeaderTextAlignment(TAlignment value);
    // A global style has no counterpart, so its alignment is written even when nobody set it;
    // elsewhere an unset alignment is left out of the stream and goes on being inherited. TVUXFont
    // applies the same rule through the absence of a master.
    bool IsHeaderTextAlignmentStored() {
        return assignedValues_.Contains(cavHeaderTextAlignment) || IsGlobal();
    }
    // The style keeps ownership. Changes made through this pointer count as changes of the style's
    // own font.
    TVUXFont* HeaderTextFont() const { return headerTextFont_.get(); }
    void SetHeaderTextFont(TVUXFont* font);

protected:
    void DoAssign(TPersistent* source) override;
    void DoReset() override;

private:
    // Handed to the font as its way to find the font it inherits from, so the lookup follows the
    // source that is current at the time of the call.
    TVUXStylePersistent* GetFontMaster(TObject* sender);

    // Says whether headerTextAlignment_ was set here; taLeftJustify alone does not show that,
    // being the initial value as well.
    TVUXStyleCategoryAssignedValues assignedValues_;
    TAlignment headerTextAlignment_ = taLeftJustify;
    std::unique_ptr<TVUXFont> headerTextFont_;
};

class TVUXStyleContent : public TVUXStyle {
    ZOLV_CLASS(TVUXStyleContent, TVUXStyle)
public:
    using TVUXStyle::TVUXStyle;
    TVUXStyle* GetActualStyle() override;
    void DrawBorder(HDC dc, const TRect& r, TVUXBorders borders);
    void DrawContent(HDC dc, const TRect& r);
};

class TVUXStyleEditor : public TVUXStyle {
    ZOLV_CLASS(TVUXStyleEditor, TVUXStyle)
public:
    using TVUXStyle::TVUXStyle;
    TVUXStyle* GetActualStyle() override;
    // The disabled colour sits one key after the enabled one: the content uses 1 and 2, the text 3
    // and 4. GetTextColor(false) therefore reads key 4.
    TColor GetContentColor(bool enabled) { return GetColor(enabled ? 1 : 2); }
    TColor GetTextColor(bool enabled) { return GetColor(enabled ? 3 : 4); }
};

class TVUXStyleHint : public TVUXStyle {
    ZOLV_CLASS(TVUXStyleHint, TVUXStyle)
public:
    // Rounded corners: the desktops this runs on draw tooltips rounded.
    Integer RoundRadius = 3;

    using TVUXStyle::TVUXStyle;
    TVUXStyle* GetActualStyle() override;
    void Draw(HDC dc, const TRect& r);
    // Null when RoundRadius <= 0; the caller owns the region.
    HRGN CreateRegion(const TRect& r);
};

class TVUXStyleLabel : public TVUXStyle {
    ZOLV_CLASS(TVUXStyleLabel, TVUXStyle)
public:
    using TVUXStyle::TVUXStyle;
    TVUXStyle* GetActualStyle() override;
    // Key 4 when enabled, 5 when disabled. The keys belong to this kind of style; the same 4 in an
    // editor style is its disabled text.
    TColor GetTextColor(bool enabled) { return GetColor(enabled ? 4 : 5); }
};

class TVUXStyleMenu : public TVUXStyle {
    ZOLV_CLASS(TVUXStyleMenu, TVUXStyle)
public:
    // Creates the margins and the three fonts, which take their unset values from the counterpart
    // through GetMaster.
    explicit TVUXStyleMenu(TPersistent* owner);
    TVUXStyle* GetActualStyle() override;

    TVUXMargins* Borders() const { return borders_.get(); }
    // The margins passed in are copied from and stay the caller's.
    void SetBorders(TVUXMargins* margins);
    // 0 Font, 1 FontDisabled, 2 FontSelected.
    TVUXFont* GetFont(Integer index) const { return fonts_[index < 0 ? 0 : index > 2 ? 2 : index].get(); }
    void SetFont(Integer index, TVUXFont* font);
    // The textures' frame sizes; without a texture image, sizes that fit the font.
    Integer GetItemGutterWidth();
    Integer GetItemHeight();
    Integer GetSeparatorHeight();
    // Whether the texture of the key has an image (its own or its counterpart's).
    bool HasTexture(Integer key);
    // What rows and the frame lie on: ColorBorder2, or ColorBorder1 when that is clNone.
    TColor GetBackgroundColor();

    // Selects a font made from the chosen style font into the DC (the caller deletes what
    // it returns after deselecting it) and sets its colour and a transparent background.
    HFONT AssignFontParams(HDC dc, bool selected, bool isDefault, bool enabled);
    // The background colour, then the gutter and item textures (a selected row without an item
    // texture: a tint of ColorBorder1 framed in it).
    void DrawBackground(HDC dc, const TRect& r, bool selected);
    void DrawBorder(HDC dc, const TRect& r);
    void DrawMark(HDC dc, const TRect& r, bool radioItem, bool selected);
    void DrawSeparator(HDC dc, const TRect& r);
    void DrawText(HDC dc, const TRect& r, UnicodeStringView text, UnicodeStringView shortCutText,
                  bool selected, bool isDefault, bool enabled);

protected:
    void DoAssign(TPersistent* source) override;
    void DoReset() override;

private:
    // One routine serves the margins and the fonts, so it has to tell by the sender which of the
    // counterpart's members to return.
    TVUXStylePersistent* GetMaster(TObject* sender);

    std::unique_ptr<TVUXMargins> borders_;
    std::unique_ptr<TVUXFont> fonts_[3];
};

class TVUXStyleProgress : public TVUXStyle {
    ZOLV_CLASS(TVUXStyleProgress, TVUXStyle)
public:
    using TVUXStyle::TVUXStyle;
    TVUXStyle* GetActualStyle() override;
    void DrawBackground(HDC dc, const TRect& r, bool enabled);
    void DrawProgress(HDC dc, const TRect& r);
};

class TVUXStyleProgressBox : public TVUXStyle {
    ZOLV_CLASS(TVUXStyleProgressBox, TVUXStyle)
public:
    using TVUXStyle::TVUXStyle;
    TVUXStyle* GetActualStyle() override;
    void Draw(HDC dc, const TRect& r);
};

class TVUXStyleScrollBar : public TVUXStyle {
    ZOLV_CLASS(TVUXStyleScrollBar, TVUXStyle)
public:
    using TVUXStyle::TVUXStyle;
    TVUXStyle* GetActualStyle() override;
    virtual void DrawBackground(HDC dc, const TRect& r);
    virtual void DrawPart(HDC dc, const TRect& r, TVUXScrollBarPart part, TVUXButtonState state,
                          bool vertical);
    void DrawSizeGripArea(HDC dc, const TRect& r);
};

class TVUXStyleSlider : public TVUXStyle {
    ZOLV_CLASS(TVUXStyleSlider, TVUXStyle)
public:
    using TVUXStyle::TVUXStyle;
    TVUXStyle* GetActualStyle() override;
    virtual void Draw(HDC dc, const TRect& r, bool enabled);
    virtual void DrawThumb(HDC dc, const TRect& r, TVUXButtonState state);
    // Key 0 when enabled, 1 when disabled.
    TColor GetMarkColor(bool enabled) { return GetColor(enabled ? 0 : 1); }
};

class TVUXStyleTable : public TVUXStyle {
    ZOLV_CLASS(TVUXStyleTable, TVUXStyle)
public:
    explicit TVUXStyleTable(TPersistent* owner);
    TVUXStyle* GetActualStyle() override;

    void DrawHeader(HDC dc, const TRect& r, TVUXBorders borders);
    void DrawGroupHeader(HDC dc, const TRect& r, TVUXBorders borders);
    void DrawHeaderSortingArrow(HDC dc, const TRect& r, bool ascending, bool enabled);
    // Rows alternate between keys 5 and 6: row 0 takes 5, row 1 takes 6, row 2 takes 5 again.
    // Taking the lowest bit keeps a negative index within the two keys too, -1 giving 6.
    TColor GetColorRow(Integer index) { return GetColor(5 + (index & 1)); }
    TColor GetColorRowSelected(bool focused);
    TColor GetColorRowSelectedText(bool focused);
    TVUXFont* GroupHeaderFont() const { return groupHeaderFont_.get(); }
    TVUXFont* HeaderFont() const { return headerFont_.get(); }
    // Copies the values into the existing font, whose ties to the master and to this style stay as
    // they are. The same holds for SetHeaderFont.
    void SetGroupHeaderFont(TVUXFont* font) { groupHeaderFont_->Assign(font); }
    void SetHeaderFont(TVUXFont* font) { headerFont_->Assign(font); }

protected:
    void DoAssign(TPersistent* source) override;
    void DoReset() override;

private:
    // The two fonts have a routine each, so neither needs to look at the sender to know which font
    // of the counterpart to return.
    TVUXStylePersistent* GetGroupHeaderFontMaster(TObject* sender);
    TVUXStylePersistent* GetHeaderFontMaster(TObject* sender);

    std::unique_ptr<TVUXFont> groupHeaderFont_;
    std::unique_ptr<TVUXFont> headerFont_;
};

class TVUXStyleTreeList : public TVUXStyleTable {
    ZOLV_CLASS(TVUXStyleTreeList, TVUXStyleTable)
public:
    using TVUXStyleTable::TVUXStyleTable;
    // Shares the table's drawing and fonts but resolves against the tree list style of the source.
    // Without the override, unset values would come from the table style.
    TVUXStyle* GetActualStyle() override;
};

class TVUXStyleTree : public TVUXStyle {
    ZOLV_CLASS(TVUXStyleTree, TVUXStyle)
public:
    using TVUXStyle::TVUXStyle;
    TVUXStyle* GetActualStyle() override;
};

class TVUXStyleTabControl : public TVUXStyle {
    ZOLV_CLASS(TVUXStyleTabControl, TVUXStyle)
public:
    // Creates both header fonts, the normal and the active one, each with its own master routine
    // below.
    explicit TVUXStyleTabControl(TPersistent* owner);
    TVUXStyle* GetActualStyle() override;

    void Draw(HDC dc, const TRect& r, bool active, TVUXTabsStyle tabsStyle);
    TVUXFont* HeaderFont() const { return headerFont_.get(); }
    TVUXFont* HeaderFontActive() const { return headerFontActive_.get(); }
    // Sets the font of the inactive tabs by copying; SetFontActive does the same for the active
    // one. The caller keeps its font.
    void SetFont(TVUXFont* font) { headerFont_->Assign(font); }
    void SetFontActive(TVUXFont* font) { headerFontActive_->Assign(font); }

protected:
    void DoAssign(TPersistent* source) override;
    void DoReset() override;

private:
    TVUXStylePersistent* GetFontMaster(TObject* sender);
    TVUXStylePersistent* GetFontActiveMaster(TObject* sender);

    std::unique_ptr<TVUXFont> headerFont_;
    std::unique_ptr<TVUXFont> headerFontActive_;
};

// ---- Style source ----

class TVUXStyleSource : public TComponent, public IVUXStyleSource, public IVUXSkinDataListener {
    ZOLV_CLASS(TVUXStyleSource, TComponent)
    ZOLV_CREATE_WITH_RTL_NEW
    ZOLV_INTERFACES(TComponent, IVUXStyleSource, IVUXSkinDataListener)
public:
    // The owner may be null, as for the global source. Such a source has to be freed by whoever
    // made it.
    explicit TVUXStyleSource(TComponent* owner);
    ~TVUXStyleSource() override;
    void AfterConstruction() override;

    // From another style source only.
    void Assign(TPersistent* source) override;
    // Called by the class library when a component is removed; this is how the unowned source
    // links are cleared in time.
    void Notification(TComponent* component, TOperation operation) override;

    // Only a bare pointer is kept. Remove the listener before it is destroyed, unless the source
    // is already going: its list is thrown away as a whole.
    void ListenerAdd(IVUXSkinDataListener* listener);
    void ListenerRemove(IVUXSkinDataListener* listener);
    // Counts entries, so a listener added twice counts as 2.
    Integer ListenerCount() const { return Integer(listeners_ ? listeners_->size() : 0); }
    // Tells the listeners. It is also what a followed source calls here, so a change there runs on
    // through this source to its own followers.
    void SkinDataChanged() override;
    TVUXStyleSource* GetActualStyleSource() override;
    bool IsGlobal() override;
    TVUXStyleSource* StyleSource() const { return styleSource_; }
    // A source that would end up following itself is refused (the value is kept).
    void SetStyleSource(TVUXStyleSource* source);

    // Reads one style stream into this object; a fault raises EReadError (values read before
    // it stay), a bad texture image the skin image's error.
    virtual void LoadFromStream(TStream& stream);
    virtual void LoadFromFile(const UnicodeString& fileName);
    void LoadFromResource(HINSTANCE module, const UnicodeString& resourceName);
    virtual void SaveToStream(TStream& stream);
    // Replaces the file atomically; raises EFCreateError when it cannot be written.
    virtual void SaveToFile(const UnicodeString& fileName);

// Makes the getter and setter pair that the published property list refers to by name. The setter
// copies into the existing style, so pointers to the style stay valid; the value passed in remains
// the caller's.
#define VUX_STYLE_SOURCE_MEMBER(Name, Class)                                                                 \
    Class* Name() const {                                                                                    \
        return Name##_.get();                                                                                \
    }                                                                                                        \
    void Set##Name(Class* value) {                                                                           \
        Name##_->Assign(value);                                                                              \
    }
    VUX_STYLE_SOURCE_MEMBER(StyleBevel, TVUXStyleBevel)
    VUX_STYLE_SOURCE_MEMBER(StyleButton, TVUXStyleButton)
    VUX_STYLE_SOURCE_MEMBER(StyleCategory, TVUXStyleCategory)
    VUX_STYLE_SOURCE_MEMBER(StyleCheckBox, TVUXStyleCheckBox)
    VUX_STYLE_SOURCE_MEMBER(StyleContent, TVUXStyleContent)
    VUX_STYLE_SOURCE_MEMBER(StyleEditor, TVUXStyleEditor)
    VUX_STYLE_SOURCE_MEMBER(StyleEditorButton, TVUXStyleEditorButton)
    VUX_STYLE_SOURCE_MEMBER(StyleEditorButtonSpin, TVUXStyleEditorButtonSpin)
    VUX_STYLE_SOURCE_MEMBER(StyleHint, TVUXStyleHint)
    VUX_STYLE_SOURCE_MEMBER(StyleLabel, TVUXStyleLabel)
    VUX_STYLE_SOURCE_MEMBER(StylePopup, TVUXStyleMenu)
    VUX_STYLE_SOURCE_MEMBER(StyleProgress, TVUXStyleProgress)
    VUX_STYLE_SOURCE_MEMBER(StyleProgressBox, TVUXStyleProgressBox)
    VUX_STYLE_SOURCE_MEMBER(StyleRadioBox, TVUXStyleRadioBox)
    VUX_STYLE_SOURCE_MEMBER(StyleScrollBar, TVUXStyleScrollBar)
    VUX_STYLE_SOURCE_MEMBER(StyleSlider, TVUXStyleSlider)
    VUX_STYLE_SOURCE_MEMBER(StyleTable, TVUXStyleTable)
    VUX_STYLE_SOURCE_MEMBER(StyleTabControl, TVUXStyleTabControl)
    VUX_STYLE_SOURCE_MEMBER(StyleTree, TVUXStyleTree)
    VUX_STYLE_SOURCE_MEMBER(StyleTreeList, TVUXStyleTreeList)
#undef VUX_STYLE_SOURCE_MEMBER

    // Every style in creation order.
    std::vector<TVUXStyle*> Styles() const;

protected:
    // This and the routines below hand over a new style owned by the source. Passing this as the
    // owner is what lets the style find the source's followed source and report its changes back
    // to it.
    virtual TVUXStyleBevel* CreateStyleBevel() {
        return rtl::New<TVUXStyleBevel>(this);
    }
    virtual TVUXStyleButton* CreateStyleButton() {
        return rtl::New<TVUXStyleButton>(this);
    }
    virtual TVUXStyleCategory* CreateStyleCategory() {
        return rtl::New<TVUXStyleCategory>(this);
    }
    virtual TVUXStyleCheckBox* CreateStyleCheckBox() {
        return rtl::New<TVUXStyleCheckBox>(this);
    }
    virtual TVUXStyleContent* CreateStyleContent() {
        return rtl::New<TVUXStyleContent>(this);
    }
    virtual TVUXStyleEditor* CreateStyleEditor() {
        return rtl::New<TVUXStyleEditor>(this);
    }
    virtual TVUXStyleEditorButton* CreateStyleEditorButton() {
        return rtl::New<TVUXStyleEditorButton>(this);
    }
    virtual TVUXStyleEditorButtonSpin* CreateStyleEditorButtonSpin() {
        return rtl::New<TVUXStyleEditorButtonSpin>(this);
    }
    virtual TVUXStyleHint* CreateStyleHint() {
        return rtl::New<TVUXStyleHint>(this);
    }
    virtual TVUXStyleLabel* CreateStyleLabel() {
        return rtl::New<TVUXStyleLabel>(this);
    }
    // The popup style is of the menu class; the member name is what the stream uses, not the class
    // name.
    virtual TVUXStyleMenu* CreateStylePopup() {
        return rtl::New<TVUXStyleMenu>(this);
    }
    virtual TVUXStyleProgress* CreateStyleProgress() {
        return rtl::New<TVUXStyleProgress>(this);
    }
    virtual TVUXStyleProgressBox* CreateStyleProgressBox() {
        return rtl::New<TVUXStyleProgressBox>(this);
    }
    virtual TVUXStyleRadioBox* CreateStyleRadioBox() {
        return rtl::New<TVUXStyleRadioBox>(this);
    }
    virtual TVUXStyleScrollBar* CreateStyleScrollBar() {
        return rtl::New<TVUXStyleScrollBar>(this);
    }
    virtual TVUXStyleSlider* CreateStyleSlider() {
        return rtl::New<TVUXStyleSlider>(this);
    }
    virtual TVUXStyleTable* CreateStyleTable() {
        return rtl::New<TVUXStyleTable>(this);
    }
    virtual TVUXStyleTabControl* CreateStyleTabControl() {
        return rtl::New<TVUXStyleTabControl>(this);
    }
    virtual TVUXStyleTree* CreateStyleTree() {
        return rtl::New<TVUXStyleTree>(this);
    }
    virtual TVUXStyleTreeList* CreateStyleTreeList() {
        return rtl::New<TVUXStyleTreeList>(this);
    }

private:
    // Styles come from rtl::New and so have to go back through rtl::Free, not plain delete.
    template <class S> struct StyleDeleter { void operator()(S* s) const; };
    template <class S> using StylePtr = std::unique_ptr<S, StyleDeleter<S>>;

    // Not allocated until the first listener comes, and freed again with the last. The listeners
    // themselves are not owned.
    std::unique_ptr<std::vector<IVUXSkinDataListener*>> listeners_;
    StylePtr<TVUXStyleBevel> StyleBevel_;
    StylePtr<TVUXStyleButton> StyleButton_;
    StylePtr<TVUXStyleCategory> StyleCategory_;
    StylePtr<TVUXStyleCheckBox> StyleCheckBox_;
    StylePtr<TVUXStyleContent> StyleContent_;
    StylePtr<TVUXStyleEditor> StyleEditor_;
    StylePtr<TVUXStyleEditorButton> StyleEditorButton_;
    StylePtr<TVUXStyleEditorButtonSpin> StyleEditorButtonSpin_;
    StylePtr<TVUXStyleHint> StyleHint_;
    StylePtr<TVUXStyleLabel> StyleLabel_;
    StylePtr<TVUXStyleMenu> StylePopup_;
    StylePtr<TVUXStyleProgress> StyleProgress_;
    StylePtr<TVUXStyleProgressBox> StyleProgressBox_;
    StylePtr<TVUXStyleRadioBox> StyleRadioBox_;
    StylePtr<TVUXStyleScrollBar> StyleScrollBar_;
    StylePtr<TVUXStyleSlider> StyleSlider_;
    // The source whose styles supply what this one leaves unset; not owned. Null means the global
    // source.
    TVUXStyleSource* styleSource_ = nullptr;
    StylePtr<TVUXStyleTable> StyleTable_;
    StylePtr<TVUXStyleTabControl> StyleTabControl_;
    StylePtr<TVUXStyleTree> StyleTree_;
    StylePtr<TVUXStyleTreeList> StyleTreeList_;
};

// The process-wide style source, created and loaded from "RUDIZODIZUREZ" on the first call.
TVUXStyleSource* acGlobalSource();
// The scale popup menus and hints are drawn at: a skin's (2 on a high-DPI screen, where its
// forms are laid out at 2). Their fonts, rows and paddings follow it; 1 by default.
Integer vuxPopupScale();
// Values below 1 are raised to 1. Set it before popups are measured, since existing ones are not
// told.
void vuxSetPopupScale(Integer scale);
void acNotifySkinDataChanged(TObject* control);
// There is no form designer: nothing to tell.
void acDesignerSetModified(TPersistent* persistent);
