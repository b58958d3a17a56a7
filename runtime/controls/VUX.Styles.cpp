// Styles: the free routines, textures, the style base and the style source (its streaming and
// the global source). The style classes have a unit of their own (VUX.Styles.Classes).

#include "runtime/controls/VUX.Styles.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/ResourceStream.h"
#include "platform/rtl/UpdateScope.h"
#include "platform/vcl/Filer.h"
#include "platform/win/AtomicFile.h"
#include "runtime/controls/VUX.Graphics.Internal.h"

#include <algorithm>
#include <cstdlib>

// The names tie the enum values to the streaming of published properties, so a new value has to be
// added here as well as in the enum itself.
ZOLV_DEFINE_ENUM_TYPE(TAlignment, taLeftJustify, taRightJustify, taCenter)
ZOLV_DEFINE_ENUM_TYPE(TVUXStyleCategoryAssignedValue, cavHeaderTextAlignment)

namespace {

// Null until acGlobalSource first runs, and null again from the moment FreeGlobalSource starts.
// IsGlobal is a plain comparison with this pointer.
TVUXStyleSource* gGlobalSource = nullptr;

// The pointer is cleared before the object goes, so acGlobalSourceRemoveListener called from the
// teardown returns false instead of reaching a half-freed object. Code run by that teardown must
// not ask acGlobalSource, which would see null and build a new source.
void FreeGlobalSource() {
    TVUXStyleSource* s = gGlobalSource;
    gGlobalSource = nullptr;
    if (s) rtl::Free(s);
}

RTL_REGISTER_UNIT("ZOLV.Runtime", 250, "VUX.Styles", nullptr, &FreeGlobalSource);

} // namespace

// ---- Free routines ----

TVUXStyleSource* acGlobalSource() {
    // The pointer is assigned before the load begins, so a call that comes back here while the
    // stream is being read gets this same object, and the styles being filled already count as
    // global. While the constructor runs the pointer is still null, so a style constructor must
    // not call this function: it would start another source, and so on without end.
    if (!gGlobalSource) {
        gGlobalSource = rtl::New<TVUXStyleSource>(nullptr);
        try {
            gGlobalSource->LoadFromResource(HInstance(), u"RUDIZODIZUREZ");
        } catch (const Exception&) {
            // A damaged default style keeps what it read; controls still draw with that.
        }
    }
    return gGlobalSource;
}

// Creates the source when there is none yet. The list keeps a bare pointer, so a listener has to
// be removed before it dies.
void acGlobalSourceAddListener(IVUXSkinDataListener* listener) {
    acGlobalSource()->ListenerAdd(listener);
}

// A global style has no counterpart to ask, so if key 2 is not set there the caller gets
// clDefault.
TColor acGlobalSourceContentColor() {
    return acGlobalSource()->StyleContent()->GetColor(2);
}

// Does not go through acGlobalSource, since leaving a list is no reason to create and load a
// source. True means that a global source exists; a listener that was not in its list gives true
// as well.
bool acGlobalSourceRemoveListener(IVUXSkinDataListener* listener) {
    if (!gGlobalSource) return false;
    gGlobalSource->ListenerRemove(listener);
    return true;
}

// A null control, or one without the listener interface, is passed over silently.
void acNotifySkinDataChanged(TObject* control) {
    ComPtr<IVUXSkinDataListener> l;
    if (control && Supports(control, l)) l->SkinDataChanged();
}

void acDesignerSetModified(TPersistent* persistent) {
    (void)persistent;
}

// ---- TVUXTexture ----

ZOLV_CLASS_IMPL(TVUXTexture)

TVUXTexture::TVUXTexture(TVUXStyle* style, Integer index) : index_(index), style_(style) {
    // Made quietly: creating a texture on first use is no change of the style.
    if (!HasAncestor()) image_ = NewImage(icmDrawAndEdit);
}

TVUXTexture::~TVUXTexture() = default;

// False for a texture of the global source and for one without a style. Those have nothing to
// inherit from, which is why the constructor gives them an image at once.
bool TVUXTexture::HasAncestor() const {
    return style_ && !style_->IsGlobal();
}

// Callers rely on image_ being non-null after SetOverriden(true). False drops the image when there
// is an ancestor to inherit from; a texture without one keeps its image, pixels included, though
// its style is still told of a change.
void TVUXTexture::SetOverriden(bool value) {
    if (value == GetOverriden()) return;
    if (!value && HasAncestor()) {
        image_.reset();
    } else if (!image_) {
        image_ = NewImage(icmDrawAndEdit);
        image_->SetStretchMode(mbsStretch);
    }
    SkinImageChanged(this);
}

// Reached from the image's own change callback and from the places where image_ itself is swapped.
// The notice goes on to TVUXStyle::Changed, which may hold it back until an open update ends.
void TVUXTexture::SkinImageChanged(TObject* sender) {
    (void)sender;
    if (!style_) return;
    acDesignerSetModified(style_->Owner());
    style_->Changed(this);
}

// Without an own image the request moves to the counterpart's texture of the same key, which may
// pass it on in turn, until a texture has an image or a style is its own counterpart. Asking
// through GetTexture adds an entry to the counterpart when it had none. A new entry in the global
// style starts with an empty image, so a key set nowhere normally yields an empty image rather
// than null.
TVUXSkinImage* TVUXTexture::GetSkinImage() {
    if (image_) return image_.get();
    if (!style_) return nullptr;
    TVUXStyle* actual = style_->GetActualStyle();
    if (!actual || actual == style_) return nullptr;
    return actual->GetTexture(index_)->GetSkinImage();
}

void TVUXTexture::Assign(TPersistent* source) {
    if (source == this) return;
    if (auto* t = dynamic_cast<TVUXTexture*>(source)) {
        SetOverriden(t->GetOverriden());
        // Still true for a source that is not overridden when this texture has no ancestor,
        // because SetOverriden(false) kept the image. The source's inherited pixels are then
        // copied in, so nothing is lost by the missing link.
        if (GetOverriden()) {
            if (TVUXSkinImage* img = t->GetSkinImage())
                AssignImage(img);
            else
                image_->Clear();
        }
    } else if (auto* img = dynamic_cast<TVUXSkinImage*>(source)) {
        SetOverriden(true);
        AssignImage(img);
    } else if (!source) {
        SetOverriden(true);
        image_->Clear();
    } else {
        TVUXUnknownPersistent::Assign(source);
    }
}

// The last argument makes the data conditional: a texture that inherits writes nothing and so goes
// on inheriting after it is read back.
void TVUXTexture::DefineProperties(TFiler* filer) {
    filer->DefineBinaryProperty(u"Data", TFiler::TStreamProc(this, &TVUXTexture::DataRead),
                                TFiler::TStreamProc(this, &TVUXTexture::DataWrite), GetOverriden());
}

void TVUXTexture::DataRead(TStream* stream) {
    SetOverriden(true);
    // Remembered for the second attempt below, since the failed first load may have moved the
    // stream.
    const Int64 start = stream->Position();
    try {
        image_->LoadFromStream(*stream);
    } catch (const EVUXSkinImageException&) {
        // An editable image cannot read premultiplied pixels: take them as a draw-only image
        // (a stream that is simply bad fails again here, with the reader's error).
        stream->SetPosition(start);
        // Loaded completely before it replaces image_, so an error in this second read leaves the
        // texture with the image object it had. The swap itself raises no callback, hence the
        // explicit notice after it.
        auto drawOnly = NewImage(icmDraw);
        drawOnly->LoadFromStream(*stream);
        image_ = std::move(drawOnly);
        SkinImageChanged(this);
    }
}

// The callback captures this, so the image must stay with the texture that made it. Textures live
// behind unique_ptr in the style's map, which keeps their address fixed.
std::unique_ptr<TVUXSkinImage> TVUXTexture::NewImage(TVUXSkinImageCompatibilityMode mode) {
    return std::make_unique<TVUXSkinImage>([this](TVUXSkinImage*) { SkinImageChanged(nullptr); }, mode);
}

// Needs image_ to exist; both callers see to that first. The switch goes one way: an editable
// source does not turn a draw-only image back into an editable one.
void TVUXTexture::AssignImage(TVUXSkinImage* source) {
    // An editable image takes only editable pixels; a draw-only source makes ours draw-only.
    if (source->CompatibilityMode() == icmDraw && image_->CompatibilityMode() != icmDraw) {
        image_ = NewImage(icmDraw);
        SkinImageChanged(this);
    }
    image_->Assign(source);
}

void TVUXTexture::DataWrite(TStream* stream) {
    // In the image's own form: straight pixels for an editable image, so that every texture can
    // read it back.
    if (TVUXSkinImage* img = GetSkinImage()) img->SaveToStream(*stream, icmDefault);
}

void TVUXTexture::Draw(HDC dc, const TRect& r, Integer frameIndex, Byte alpha) {
    if (TVUXSkinImage* img = GetSkinImage()) img->Draw(dc, r, frameIndex, alpha);
}

void TVUXTexture::DrawBorders(HDC dc, const TRect& r, Integer frameIndex, TVUXBorders borders) {
    TVUXSkinImage* img = GetSkinImage();
    if (!img) return;
    // The sides to leave out are pushed outside r by the width of their margin and then clipped
    // off. With r from 0 to 100 and a left margin of 3, leaving out mLeft draws from -3 to 100, so
    // the left border falls on -3 to 0 and is not seen. With all borders wanted, or no margins,
    // there is nothing to push out and a plain draw does.
    const TRect m = img->Margins();
    if ((borders & acAllBorders) == acAllBorders || acMarginIsEmpty(m)) {
        img->Draw(dc, r, frameIndex, 255);
        return;
    }
    // The clip narrowed on the next line has to end with this call, which is what this object is
    // held for.
    const vux::graphics::SavedDC saved(dc);
    IntersectClipRect(dc, r.Left, r.Top, r.Right, r.Bottom);
    TRect q = r;
    if (!(borders & acBorder(mLeft))) q.Left -= m.Left;
    if (!(borders & acBorder(mTop))) q.Top -= m.Top;
    if (!(borders & acBorder(mRight))) q.Right += m.Right;
    if (!(borders & acBorder(mBottom))) q.Bottom += m.Bottom;
    img->Draw(dc, q, frameIndex, 255);
}

void TVUXTexture::LoadFromBitmap(const TVUXBitmap& bitmap) {
    LoadFromBitmap(bitmap, TRect(), 1, mbslHorizontal, mbsStretch);
}

// SetOverriden(true) must come first, because the update scope and the calls after it use image_
// directly. The scope gathers the separate settings into one change.
void TVUXTexture::LoadFromBitmap(const TVUXBitmap& bitmap, const TRect& margins, Integer frameCount,
                                 TVUXSkinImageLayout layout, TVUXSkinImageStretch stretchMode) {
    SetOverriden(true);
    const rtl::UpdateScope update(*image_);
    image_->LoadFromBitmap(bitmap);
    image_->SetLayout(layout);
    image_->SetStretchMode(stretchMode);
    image_->SetFrameCount(frameCount);
    image_->SetMargins(margins);
}

// The texture becomes overridden before the file is read, so it no longer inherits even if the
// load fails. Unlike LoadFromBitmap, this sets no layout, frame count or margins.
void TVUXTexture::LoadFromBitmapFile(const UnicodeString& fileName) {
    SetOverriden(true);
    image_->LoadFromBitmapFile(fileName);
}

bool TVUXTexture::LoadFromBitmapResource(HINSTANCE module, const UnicodeString& name) {
    return LoadFromBitmapResource(module, name, TRect(), 1, mbslHorizontal, mbsStretch);
}

bool TVUXTexture::LoadFromBitmapResource(HINSTANCE module, const UnicodeString& name, const TRect& margins,
                                         Integer frameCount, TVUXSkinImageLayout layout,
                                         TVUXSkinImageStretch stretchMode) {
    SetOverriden(true);
    const rtl::UpdateScope update(*image_);
    // A failed load does not stop the rest: the layout, frames and margins are still applied and
    // the texture stays overridden. The result is the caller's sign that the pixels are missing.
    const bool ok = image_->LoadFromBitmapResource(module, name);
    image_->SetLayout(layout);
    image_->SetStretchMode(stretchMode);
    image_->SetFrameCount(frameCount);
    image_->SetMargins(margins);
    return ok;
}

// Saves the resolved image, so an inherited picture can be written too. False also when there is
// no image at all.
bool TVUXTexture::SaveToBitmapFile(const UnicodeString& fileName) {
    TVUXSkinImage* img = GetSkinImage();
    return img && img->SaveToBitmapFile(fileName);
}

// This and the getters below ask the resolved image, so a texture that inherits reports its
// counterpart's measures. Without an image they give zero, false or an empty rectangle.
Integer TVUXTexture::FrameCount() {
    TVUXSkinImage* img = GetSkinImage();
    return img ? img->FrameCount() : 0;
}
Integer TVUXTexture::FrameHeight() {
    TVUXSkinImage* img = GetSkinImage();
    return img ? img->GetFrameHeight() : 0;
}
Integer TVUXTexture::FrameWidth() {
    TVUXSkinImage* img = GetSkinImage();
    return img ? img->GetFrameWidth() : 0;
}
TSize TVUXTexture::FrameSize() {
    return {FrameWidth(), FrameHeight()};
}
bool TVUXTexture::HasAlpha() {
    TVUXSkinImage* img = GetSkinImage();
    return img && img->GetHasAlpha();
}
TRect TVUXTexture::Margins() {
    TVUXSkinImage* img = GetSkinImage();
    return img ? img->Margins() : TRect();
}
TRect TVUXTexture::ContentOffset() {
    TVUXSkinImage* img = GetSkinImage();
    return img ? img->ContentOffsets() : TRect();
}

// ---- TVUXStyle ----

ZOLV_PUBLISHED(TVUXStyle, rtl::Prop(u"StyleSource", &TVUXStyle::StyleSource, &TVUXStyle::SetStyleSource))

TVUXStyle::TVUXStyle(TPersistent* owner) : owner_(owner) {}

// BeforeDestruction has normally let go of the source by now. A style still attached is taken off
// here without SetStyleSource, whose change notice has no place in a destructor; left in the list,
// it would be a dangling listener.
TVUXStyle::~TVUXStyle() {
    if (styleSource_) {
        if (!styleSource_->IsDestroying()) styleSource_->ListenerRemove(this);
        RemoveNotificator()->NotificationRemove(styleSource_, ComPtr<IVUXRemoveNotificationListener>(this));
        styleSource_ = nullptr;
    }
    textures_.clear();
    colors_.clear();
}

// updateCount_ starts at 1, so changes made by constructors are only marked. Here it drops to 0
// and the mark is thrown away: a style that has just been built has nothing to announce to its
// owner, which may still be under construction itself.
void TVUXStyle::AfterConstruction() {
    TVUXUnknownPersistent::AfterConstruction();
    if (updateCount_ > 0) --updateCount_;
    changePending_ = false;
}

// No EndUpdate follows, so the Changed call in SetStyleSource only sets the pending mark and the
// owner is not called by a style that is going.
void TVUXStyle::BeforeDestruction() {
    BeginUpdate();
    SetStyleSource(nullptr);
    TVUXUnknownPersistent::BeforeDestruction();
}

// For nested updates a pending change survives the inner end: with the count going from 2 to 1,
// Changed finds it non-zero and just marks again. The notice leaves when the count reaches 0.
void TVUXStyle::EndUpdate() {
    if (updateCount_ > 0) --updateCount_;
    if (changePending_) Changed(this);
}

void TVUXStyle::Changed(TObject* sender) {
    (void)sender;
    changePending_ = true;
    if (updateCount_ == 0) {
        // Cleared before the notice goes out. If it stayed set, a listener that opened and closed
        // an update on this style would trigger another notice from EndUpdate.
        changePending_ = false;
        SkinDataChanged();
    }
}

// Called by Changed for the style's own changes and by a followed source for changes there. In the
// second case updateCount_ is not looked at. If the owner is a style source, its own
// SkinDataChanged carries the notice on to its listeners.
void TVUXStyle::SkinDataChanged() {
    ComPtr<IVUXSkinDataListener> l;
    if (owner_ && Supports(owner_, l)) l->SkinDataChanged();
    if (OnChanged) OnChanged(this);
}

// clDefault stands for "not set" and is the answer when the chain ends without a value.
TColor TVUXStyle::GetColor(Integer key) {
    if (auto it = colors_.find(key); it != colors_.end()) return it->second;
    if (IsGlobal()) return clDefault;
    TVUXStyle* actual = GetActualStyle();
    if (!actual || actual == this) return clDefault;
    return actual->GetColor(key);
}

// The early return needs an own entry: setting a colour equal to the inherited one still stores
// it, and it then no longer follows the counterpart. Passing clDefault removes the entry, so
// clDefault itself cannot be stored.
void TVUXStyle::SetColor(Integer key, TColor value) {
    if (colors_.count(key) && value == GetColor(key)) return;
    if (value == clDefault)
        colors_.erase(key);
    else
        colors_[key] = value;
    Changed(this);
}

// Creates the texture on first use and so returns no null. The pointer lasts until Reset, Assign
// or the style's end clears the map; do not keep it across those.
TVUXTexture* TVUXStyle::GetTexture(Integer key) {
    auto& slot = textures_[key];
    if (!slot) slot = std::make_unique<TVUXTexture>(this, key);
    return slot.get();
}

// Copies; the caller keeps its texture. Null turns the key into an own, empty image, which is not
// the same as inheriting.
void TVUXStyle::SetTexture(Integer key, TVUXTexture* texture) {
    GetTexture(key)->Assign(texture);
}

// Own source first, then the owner's answer, then the global one. For a style inside a source, the
// owner answers with the source that it follows, not with itself, so the lookup moves one step on.
TVUXStyleSource* TVUXStyle::GetActualStyleSource() {
    if (styleSource_) return styleSource_;
    ComPtr<IVUXStyleSource> s;
    if (owner_ && Supports(owner_, s)) return s->GetActualStyleSource();
    return acGlobalSource();
}

bool TVUXStyle::IsGlobal() {
    ComPtr<IVUXStyleSource> s;
    return owner_ && Supports(owner_, s) && s->IsGlobal();
}

void TVUXStyle::SetStyleSource(TVUXStyleSource* value) {
    if (value == styleSource_) return;
    // A style inside a source must not end up following that very source.
    if (auto* own = dynamic_cast<TVUXStyleSource*>(owner_))
        for (TVUXStyleSource* s = value; s; s = s->StyleSource())
            if (s == own) return;
    const ComPtr<IVUXRemoveNotificationListener> me(this);
    if (styleSource_) {
        // A source that is going has no list to leave any more.
        if (!styleSource_->IsDestroying()) styleSource_->ListenerRemove(this);
        RemoveNotificator()->NotificationRemove(styleSource_, me);
        styleSource_ = nullptr;
    }
    // Two ties are made: the listener list brings changes, and the remove notificator leads to
    // Removing, which clears this unowned pointer when the source goes.
    if (value) {
        styleSource_ = value;
        value->ListenerAdd(this);
        RemoveNotificator()->NotificationAdd(value, me);
    }
    Changed(this);
}

void TVUXStyle::Removing(TComponent* component) {
    if (component && component == styleSource_) SetStyleSource(nullptr);
}

// The scope makes the many single changes of DoAssign arrive as one notice. A source that is not a
// style changes nothing and raises nothing.
void TVUXStyle::Assign(TPersistent* source) {
    const rtl::UpdateScope update(*this);
    DoAssign(source);
}

void TVUXStyle::DoAssign(TPersistent* source) {
    auto* s = dynamic_cast<TVUXStyle*>(source);
    if (!s || s == this) return;
    // A link that would close a loop is refused inside SetStyleSource; the copy then goes on with
    // the old source kept.
    SetStyleSource(s->StyleSource());
    textures_.clear();
    for (auto& [key, texture] : s->textures_)
        SetTexture(key, texture.get());
    // Only the colours set in s are copied. What s inherits stays unset here and is looked up
    // through this style's own source.
    colors_.clear();
    for (auto& [key, color] : s->colors_)
        SetColor(key, color);
    Changed(this);
}

// The global style is left alone because it has no counterpart to supply the values that a reset
// removes.
void TVUXStyle::Reset() {
    if (!IsGlobal()) DoReset();
}

void TVUXStyle::DoReset() {
    textures_.clear();
    colors_.clear();
    Changed(this);
}

// ---- TVUXStyleSource ----

#define VUX_SOURCE_PROP(Name) rtl::Prop(u"" #Name, &TVUXStyleSource::Name, &TVUXStyleSource::Set##Name)

// The property names in the stream are built from these member names, so renaming one makes styles
// saved earlier unreadable for that property.
ZOLV_PUBLISHED(TVUXStyleSource, VUX_SOURCE_PROP(StyleBevel), VUX_SOURCE_PROP(StyleButton),
               VUX_SOURCE_PROP(StyleCategory), VUX_SOURCE_PROP(StyleCheckBox), VUX_SOURCE_PROP(StyleContent),
               VUX_SOURCE_PROP(StyleEditor), VUX_SOURCE_PROP(StyleEditorButton),
               VUX_SOURCE_PROP(StyleEditorButtonSpin), VUX_SOURCE_PROP(StyleHint),
               VUX_SOURCE_PROP(StyleLabel), VUX_SOURCE_PROP(StylePopup), VUX_SOURCE_PROP(StyleProgress),
               VUX_SOURCE_PROP(StyleProgressBox), VUX_SOURCE_PROP(StyleRadioBox),
               VUX_SOURCE_PROP(StyleScrollBar), VUX_SOURCE_PROP(StyleSlider), VUX_SOURCE_PROP(StyleSource),
               VUX_SOURCE_PROP(StyleTable), VUX_SOURCE_PROP(StyleTabControl), VUX_SOURCE_PROP(StyleTree),
               VUX_SOURCE_PROP(StyleTreeList))
ZOLV_REGISTER_CLASS(TVUXStyleSource)

template <class S> void TVUXStyleSource::StyleDeleter<S>::operator()(S* s) const {
    rtl::Free(s);
}

// The styles start without values of their own and inherit until something is set or loaded. A
// style added here also belongs in Styles(), in the published list and in the destructor.
TVUXStyleSource::TVUXStyleSource(TComponent* owner) : TComponent(owner) {
    StyleBevel_.reset(CreateStyleBevel());
    StyleButton_.reset(CreateStyleButton());
    StyleCategory_.reset(CreateStyleCategory());
    StyleCheckBox_.reset(CreateStyleCheckBox());
    StyleContent_.reset(CreateStyleContent());
    StyleEditor_.reset(CreateStyleEditor());
    StyleEditorButton_.reset(CreateStyleEditorButton());
    StyleEditorButtonSpin_.reset(CreateStyleEditorButtonSpin());
    StyleHint_.reset(CreateStyleHint());
    StyleLabel_.reset(CreateStyleLabel());
    StylePopup_.reset(CreateStylePopup());
    StyleProgress_.reset(CreateStyleProgress());
    StyleProgressBox_.reset(CreateStyleProgressBox());
    StyleRadioBox_.reset(CreateStyleRadioBox());
    StyleScrollBar_.reset(CreateStyleScrollBar());
    StyleSlider_.reset(CreateStyleSlider());
    StyleTable_.reset(CreateStyleTable());
    StyleTabControl_.reset(CreateStyleTabControl());
    StyleTree_.reset(CreateStyleTree());
    StyleTreeList_.reset(CreateStyleTreeList());
}

void TVUXStyleSource::AfterConstruction() {
    TComponent::AfterConstruction();
}

TVUXStyleSource::~TVUXStyleSource() {
    Destroying(); // callbacks during the teardown see a source that is going
    // Leaves the followed source's list. The SkinDataChanged at its end does nothing, because the
    // source already counts as being destroyed.
    SetStyleSource(nullptr);
    listeners_.reset();
    StyleTreeList_.reset();
    StyleTree_.reset();
    StyleTabControl_.reset();
    StyleTable_.reset();
    StyleSlider_.reset();
    StyleScrollBar_.reset();
    StyleRadioBox_.reset();
    StyleProgressBox_.reset();
    StyleProgress_.reset();
    StylePopup_.reset();
    StyleLabel_.reset();
    StyleHint_.reset();
    StyleEditorButtonSpin_.reset();
    StyleEditorButton_.reset();
    StyleEditor_.reset();
    StyleContent_.reset();
    StyleCheckBox_.reset();
    StyleCategory_.reset();
    StyleButton_.reset();
    StyleBevel_.reset();
}

// The order matters: Assign pairs two of these lists by position and splits them at 16, which is
// StyleTable. The pointers are borrowed.
std::vector<TVUXStyle*> TVUXStyleSource::Styles() const {
    return {StyleBevel_.get(),        StyleButton_.get(),
            StyleCategory_.get(),     StyleCheckBox_.get(),
            StyleContent_.get(),      StyleEditor_.get(),
            StyleEditorButton_.get(), StyleEditorButtonSpin_.get(),
            StyleHint_.get(),         StyleLabel_.get(),
            StylePopup_.get(),        StyleProgress_.get(),
            StyleProgressBox_.get(),  StyleRadioBox_.get(),
            StyleScrollBar_.get(),    StyleSlider_.get(),
            StyleTable_.get(),        StyleTabControl_.get(),
            StyleTree_.get(),         StyleTreeList_.get()};
}

void TVUXStyleSource::Assign(TPersistent* source) {
    auto* s = dynamic_cast<TVUXStyleSource*>(source);
    if (!s || s == this) return;
    const auto mine = Styles(), theirs = s->Styles();
    // Indexes 0 to 15 run from StyleBevel to StyleSlider; the followed source is set between these
    // and the last four, the same place it has in the published list.
    for (size_t i = 0; i < 16; ++i)
        mine[i]->Assign(theirs[i]);
    SetStyleSource(s->StyleSource());
    for (size_t i = 16; i < mine.size(); ++i)
        mine[i]->Assign(theirs[i]);
}

// Drops the links of this source and of its styles to a component that is going. The null test on
// a style is for notices that arrive while the slots are not all filled.
void TVUXStyleSource::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation != opRemove || !component) return;
    if (component == styleSource_) SetStyleSource(nullptr);
    for (TVUXStyle* style : Styles())
        if (style && style->StyleSource() == component) style->SetStyleSource(nullptr);
}

// Takes no ownership and does not look for duplicates: a listener added twice is told twice and
// has to be removed twice.
void TVUXStyleSource::ListenerAdd(IVUXSkinDataListener* listener) {
    if (!listener) return;
    if (!listeners_) listeners_ = std::make_unique<std::vector<IVUXSkinDataListener*>>();
    listeners_->push_back(listener);
}

void TVUXStyleSource::ListenerRemove(IVUXSkinDataListener* listener) {
    if (!listeners_) return;
    auto it = std::find(listeners_->begin(), listeners_->end(), listener);
    if (it == listeners_->end()) return;
    listeners_->erase(it);
    // An empty list is freed, so a null listeners_ means that nobody listens.
    if (listeners_->empty()) listeners_.reset();
}

void TVUXStyleSource::SkinDataChanged() {
    if (!listeners_ || IsDestroying()) return;
    // The count is taken beforehand, so listeners added during the pass wait for the next change.
    // The list and its size are tested again at each step because a callback may remove listeners:
    // if 3 shrink to 1 during the first call, the loop ends at index 1.
    const size_t count = listeners_->size();
    for (size_t i = 0; i < count && listeners_ && i < listeners_->size(); ++i)
        (*listeners_)[i]->SkinDataChanged();
}

// Answers which source to fall back on, so it gives this object itself only for a global source
// that follows no other.
TVUXStyleSource* TVUXStyleSource::GetActualStyleSource() {
    return styleSource_ ? styleSource_ : acGlobalSource();
}

bool TVUXStyleSource::IsGlobal() {
    return this == gGlobalSource;
}

void TVUXStyleSource::SetStyleSource(TVUXStyleSource* source) {
    if (source == styleSource_) return;
    // If A follows B, then B.SetStyleSource(A) walks A, then B, meets itself and returns. As such
    // links are refused, the chains stay free of loops and this walk ends.
    for (TVUXStyleSource* s = source; s; s = s->StyleSource())
        if (s == this) return; // would follow itself
    if (styleSource_) {
        if (!styleSource_->IsDestroying()) {
            styleSource_->ListenerRemove(this);
            styleSource_->RemoveFreeNotification(this);
        }
        styleSource_ = nullptr;
    }
    if (source) {
        styleSource_ = source;
        // Makes Notification run here when the source is freed, which clears the pointer.
        source->FreeNotification(this);
        source->ListenerAdd(this);
    }
    SkinDataChanged();
}

// Nothing is reset first: values that the stream does not mention keep what they held before.
void TVUXStyleSource::LoadFromStream(TStream& stream) {
    TReader reader(stream);
    reader.ReadRootComponent(this);
}

void TVUXStyleSource::LoadFromFile(const UnicodeString& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TVUXStyleSource::LoadFromResource(HINSTANCE module, const UnicodeString& resourceName) {
    TResourceStream res(module, resourceName, rtl::ResourceId(Word(10))); // RT_RCDATA
    LoadFromStream(res);
}

void TVUXStyleSource::SaveToStream(TStream& stream) {
    TWriter writer(stream);
    writer.WriteRootComponent(this);
}

void TVUXStyleSource::SaveToFile(const UnicodeString& fileName) {
    // The whole style is written to memory first, so an error while streaming leaves an existing
    // file untouched. Commit is reached only after a complete write, and a failure of any of the
    // three steps raises the same exception.
    TBytesStream bytes;
    SaveToStream(bytes);
    win::AtomicFileWriter out(fileName);
    if (!out.IsOpen() || !out.Write(bytes.Bytes().data(), bytes.Bytes().size()) || !out.Commit())
        throw EFCreateError(u"Cannot create file \"" + fileName + u"\"");
}

namespace {
Integer gPopupScale = 1;
} // namespace

Integer vuxPopupScale() {
    return gPopupScale;
}

// Keeps the scale at 1 or more: 0 and -3 become 1, while 2 stays 2. Nobody is notified, so what is
// already on screen does not change by this call.
void vuxSetPopupScale(Integer scale) {
    gPopupScale = scale > 1 ? scale : 1;
}
