#pragma once
// The binding model: data providers publish named pins, each backed by a service object that
// answers binding-service interfaces; binding clients (skinned controls, layout items, operator
// providers) own links "my pin TargetPin takes pin SourcePin of Source, through Expression and
// TextFormat". A provider that changed a pin calls NotifyPinChanged; every listening client
// re-reads the pins linked to it.
//
// Pins are found by vuxCompareTokens (same length, ASCII letters without case). A link whose
// source does not exist or does not publish its pin reports it once (rukBindingReport) and
// reads as "nothing delivered": callers fall back to their defaults.
//
// Threading: main thread only. Nothing here locks; a client may unhook itself (or others) while
// it is told of a change: the walk skips clients that left before their turn.

#include "platform/rtl/Component.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Types.h"
#include "platform/vcl/ControlTypes.h"
#include "runtime/controls/VUX.SliderTypes.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.Expressions.Math.h"
#include "shared/skins/base/RUK.Schema.h"

#include <functional>
#include <memory>
#include <vector>

class TRUKBindings;
class TRUKBindingLink;
class TPopupMenu;

// ---- Interfaces

struct IRUKBindingClient : IUnknown {
    ZOLV_INTERFACE(IRUKBindingClient, "{C6998757-16A2-4888-85C1-494927CEE57D}")
    virtual void ProviderPinChanged(TObject* sender, const UnicodeString& pin) = 0;
};

struct IRUKBindingProvider : IUnknown {
    ZOLV_INTERFACE(IRUKBindingProvider, "{FD20947D-058D-452E-A4D1-857AA58BE1CF}")
    // The interface `iid` of the service behind the pin, AddRef'd in *obj.
    virtual bool GetService(const UnicodeString& pin, const TGUID& iid, void** obj) = 0;
    // Appends every pin name, in the provider's sorted order.
    virtual void GetPins(std::vector<UnicodeString>& list) = 0;
    virtual void ListenerAdd(IRUKBindingClient* client) = 0;
    virtual void ListenerRemove(IRUKBindingClient* client) = 0;
};

struct IRUKBindingServiceAction : IUnknown {
    ZOLV_INTERFACE(IRUKBindingServiceAction, "{68D17FD1-21B7-4945-B35D-0FFCA9556130}")
    virtual bool Execute() = 0;
};

struct IRUKBindingServiceActionAccessibility : IUnknown {
    ZOLV_INTERFACE(IRUKBindingServiceActionAccessibility, "{15525D69-3984-46A9-BB70-A74EA483CD04}")
    virtual bool IsAccessible() = 0;
};

struct IRUKBindingServiceActionScroll : IUnknown {
    ZOLV_INTERFACE(IRUKBindingServiceActionScroll, "{05BDA59F-64CD-4F4A-9FFC-77F05E8BE2A0}")
    virtual void ScrollInfoGet(Integer& maximum, Integer& minimum, Integer& pageSize, Integer& smallStep,
                               Integer& position) = 0;
    virtual void ScrollInfoSet(Integer& position) = 0;
};

struct IRUKBindingServiceActionSlider : IUnknown {
    ZOLV_INTERFACE(IRUKBindingServiceActionSlider, "{774971F6-DB73-4642-8898-F4979DBA7918}")
    // The value follows the thumb while it is dragged.
    virtual bool GetImmediatePositionChanging() = 0;
    // 0 ... 100.
    virtual float GetProgress() = 0;
    // A default to snap to.
    virtual bool GetProgressDefault(float& value) = 0;
    // The wheel step, in percent.
    virtual float GetProgressSmallChange() = 0;
    virtual void Moving(TVUXSliderMovingState state, const TRect& screenRect, float value) = 0;
    virtual void SetProgress(float value) = 0;
};

struct IRUKBindingServiceDataBoolean : IUnknown {
    ZOLV_INTERFACE(IRUKBindingServiceDataBoolean, "{5FCF8130-0DFF-452E-B510-41B480D83E52}")
    virtual bool DataGetAsBoolean() = 0;
};

struct IRUKBindingServiceDataInteger : IUnknown {
    ZOLV_INTERFACE(IRUKBindingServiceDataInteger, "{09755E52-2A41-4AF3-8281-0BCB4C664C34}")
    virtual Integer DataGetAsInteger() = 0;
};

struct IRUKBindingServiceDataText : IUnknown {
    ZOLV_INTERFACE(IRUKBindingServiceDataText, "{5C6A44AE-1D47-4C2D-83AC-DE6934B31AF9}")
    virtual UnicodeString DataGetAsText() = 0;
};

struct IRUKBindingServiceDataTextEx : IUnknown {
    ZOLV_INTERFACE(IRUKBindingServiceDataTextEx, "{2BA97607-B596-4B76-BC14-4C4D0BD51515}")
    virtual UnicodeString DataGetAsTextEx(const UnicodeString& textTemplate) = 0;
};

struct IRUKBindingServiceHint : IUnknown {
    ZOLV_INTERFACE(IRUKBindingServiceHint, "{12384253-9ED5-4944-8E77-C22A5248D62D}")
    virtual UnicodeString GetHint() = 0;
};

struct IRUKBindingServiceMenu : IUnknown {
    ZOLV_INTERFACE(IRUKBindingServiceMenu, "{27B135EA-2AEE-4996-90C9-EAFF2A0D9C71}")
    virtual bool MenuCanShow(TMouseButton button) = 0;
    virtual bool MenuShow(TMouseButton button, const TPoint& screenPoint, const TRect& screenRect) = 0;
};

// A display client: the size it wants a picture drawn at.
struct IRUKBindingClientDisplay : IUnknown {
    ZOLV_INTERFACE(IRUKBindingClientDisplay, "{E77BE78C-A978-4B62-BB73-0C5D091DAB05}")
    virtual TSize DisplayGetSize() = 0;
};

// A mark of 0 … 5 (fractions allowed); automatic: the mark was not set by the user.
struct IRUKBindingServiceRating : IUnknown {
    ZOLV_INTERFACE(IRUKBindingServiceRating, "{7F45E95D-0FB5-49F3-BA3E-34E9691B72C3}")
    virtual float RatingGet(bool& automatic) = 0;
    virtual void RatingSet(float value) = 0;
};

// A picture a display draws (a cover, a visualization).
struct IRUKBindingServiceImage : IUnknown {
    ZOLV_INTERFACE(IRUKBindingServiceImage, "{00F72C07-0A37-4051-B648-4C67C2710928}")
    virtual bool ImageIsAssigned() = 0;
    virtual void ImageClientDisplaySizeChanged() = 0;
    virtual void ImageDraw(HDC dc, const TRect& r) = 0;
};

// Editing an equalizer curve; band and preamp values in dB.
struct IRUKBindingServiceActionEqCurve : IUnknown {
    ZOLV_INTERFACE(IRUKBindingServiceActionEqCurve, "{86273C9D-1FC8-49AA-8B63-E3026B39B72D}")
    virtual float GetBandValue(Integer band) = 0;
    virtual float GetPreampValue() = 0;
    virtual void Moving(TVUXSliderMovingState state, Integer band, const TRect& screenRect, float value) = 0;
    virtual void SetBandValue(Integer band, float value) = 0;
    virtual void SetPreampValue(float value) = 0;
};

// ---- Provider side

// The clients listening to one provider, told in the order they joined. A client whose several
// links listen is listed once (with a count), so one change tells it once: it re-reads all its
// links of that source and pin anyway.
class TRUKBindingClients {
public:
    TRUKBindingClients();
    ~TRUKBindingClients();
    TRUKBindingClients(const TRUKBindingClients&) = delete;
    TRUKBindingClients& operator=(const TRUKBindingClients&) = delete;

    void Add(IRUKBindingClient* client);
    // Undoes one Add.
    void Remove(IRUKBindingClient* client);
    Integer Count() const { return Integer(items_.size()); }
    bool Walking() const { return !walks_.empty(); }
    // Each client still listed when its turn comes, once; one that leaves meanwhile is skipped.
    void NotifyPinChanged(TObject* sender, const UnicodeString& pin);

private:
    struct Entry {
        IRUKBindingClient* Client;
        Integer Listens;
    };
    std::vector<Entry> items_;
    std::vector<std::size_t*> walks_; // positions of the walks in progress
};

// The provider half that a data source owns. Services registered here are freed with it,
// except the owner itself, which may serve its own pins.
class TRUKBindingProvider : public TVUXUnknownObject, public IRUKBindingProvider {
    ZOLV_CLASS(TRUKBindingProvider, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IRUKBindingProvider)
public:
    explicit TRUKBindingProvider(TComponent* owner);
    ~TRUKBindingProvider() override;

    TComponent* Owner() const { return owner_; }
    // Takes the service (unless it is the owner). An empty pin, or one already there (case
    // ignored), is ignored, and the service is then freed at once.
    void RegisterService(const UnicodeString& pin, TObject* service);
    UnicodeString PinByService(TObject* service) const;
    // The pin's service object, nil for an unknown pin.
    TObject* FindService(const UnicodeString& pin) const;
    void FreeServices();
    // Every pin when `pin` is empty, in sorted order.
    void NotifyPinChanged(const UnicodeString& pin = UnicodeString());
    bool HasClients() const { return clients_ && clients_->Count() > 0; }

    bool GetService(const UnicodeString& pin, const TGUID& iid, void** obj) override;
    void GetPins(std::vector<UnicodeString>& list) override;
    void ListenerAdd(IRUKBindingClient* client) override;
    void ListenerRemove(IRUKBindingClient* client) override;

protected:
    virtual void ClientListChanged() {}

private:
    struct TService {
        UnicodeString Pin;
        TObject* Object;
    };
    // The place of the pin (or where it would go) in services_.
    std::size_t Find(const UnicodeString& pin, bool& found) const;

    TComponent* owner_;
    std::unique_ptr<TRUKBindingClients> clients_;
    std::vector<TService> services_; // sorted by pin, case ignored
};

// Base of the small service objects: they read the state of their owner.
class TRUKBindingProviderCustomService : public TVUXUnknownObject {
    ZOLV_CLASS(TRUKBindingProviderCustomService, TVUXUnknownObject)
public:
    explicit TRUKBindingProviderCustomService(TComponent* owner) : owner_(owner) {}
    TComponent* Owner() const { return owner_; }

private:
    TComponent* owner_;
};

// Every component that owns a TRUKBindingProvider: links named by text are found here.
TVUXComponentList* rukBindingComponents();

// ---- Expressions of links

// The math language with one rule more: blanks may stand between a function name and its "(".
class TRUKExpression : public TVUXMathExpression {
protected:
    std::unique_ptr<TVUXCustomExpressionCompiler> CreateCompiler() override;
};

class TRUKExpressionCompiller : public TVUXMathExpressionCompiler {
public:
    using TVUXMathExpressionCompiler::TVUXMathExpressionCompiler;

protected:
    bool FetchToken(const WideChar*& cursor, Integer& remaining, TVUXParserToken& token) override;
};

class TRUKBindingExpression {
public:
    TRUKBindingExpression() = delete;
    // "Value" is the value; the result rounded to nearest, halves to even. An empty expression
    // or any error gives the value itself.
    static Integer Evaluate(const UnicodeString& expression, Integer value);
    static bool Evaluate(const UnicodeString& expression, bool value);
    // "ScrollDelta" and "Value"; the result unrounded.
    static double EvaluateScroll(const UnicodeString& expression, double value, double delta);
};

// ---- Client side

// Where problems of links go (a source that does not exist, a pin it does not publish); each
// link tells one problem once. The default writes a line to standard error. Returns the
// previous procedure; nil restores the default.
using TRUKBindingReportProc = std::function<void(const UnicodeString& text)>;
TRUKBindingReportProc rukSetBindingReport(TRUKBindingReportProc proc);
void rukBindingReport(const UnicodeString& text);

class TRUKBindingLink : public TVUXUnknownPersistent, public IVUXRemoveNotificationListener {
    ZOLV_CLASS(TRUKBindingLink, TVUXUnknownPersistent)
    ZOLV_INTERFACES(TVUXUnknownPersistent, IVUXRemoveNotificationListener)
public:
    explicit TRUKBindingLink(TRUKBindings* owner = nullptr);
    ~TRUKBindingLink() override;

    TRUKBindings* Bindings() const { return owner_; }

    const UnicodeString& Expression() const { return expression_; }
    void SetExpression(const UnicodeString& value);
    TComponent* Source() const { return source_; }
    void SetSource(TComponent* value);
    // Empty: the same name as TargetPin.
    const UnicodeString& SourcePin() const { return sourcePin_; }
    void SetSourcePin(const UnicodeString& value);
    const UnicodeString& TargetPin() const { return targetPin_; }
    void SetTargetPin(const UnicodeString& value);
    const UnicodeString& TextFormat() const { return textFormat_; }
    void SetTextFormat(const UnicodeString& value);
    // The pin asked of the source.
    const UnicodeString& EffectiveSourcePin() const { return sourcePin_.empty() ? targetPin_ : sourcePin_; }

    // Asks the source for the pin (SourcePin, else the given one).
    bool GetService(const UnicodeString& pin, const TGUID& iid, void** obj);
    template <class I> bool GetService(ComPtr<I>& out) {
        return GetService(UnicodeString(), I::IID, out.ReleaseAndGetAddressOf());
    }

    // The reference of a loaded link: the name its source should resolve to. A source still
    // missing when the references are fixed up is reported.
    void SetPendingSourceName(const UnicodeString& name) { pendingSourceName_ = name; }
    // The setter the schema's fixup uses.
    void SetSourceReference(TComponent* value);

    // TRUKBindingExpression::Evaluate of this link's expression, compiled once per text.
    Integer EvaluateExpression(Integer value);
    bool EvaluateExpression(bool value);

    void Removing(TComponent* component) override;

private:
    void Changed();
    // Tells a missing pin once per source and pin.
    void CheckPin();
    void PinRenamed();

    TRUKBindings* owner_;
    UnicodeString expression_;
    TComponent* source_ = nullptr;
    ComPtr<IRUKBindingProvider> provider_; // the source's, while it has one
    UnicodeString sourcePin_;
    UnicodeString targetPin_;
    UnicodeString textFormat_;
    UnicodeString pendingSourceName_;
    bool reported_ = false;
    struct TCompiledExpression;
    std::unique_ptr<TCompiledExpression> compiled_; // made on first use
};

// Freed through rtl::Free: ServicesFinalize runs in BeforeDestruction, while the derived
// bindings still exist.
class TRUKBindings : public TVUXUnknownPersistent,
                     public IRUKBindingClient,
                     public IRUKSchemaComplexProperty {
    ZOLV_CLASS(TRUKBindings, TVUXUnknownPersistent)
public:
    explicit TRUKBindings(TObject* owner = nullptr);
    ~TRUKBindings() override;
    void BeforeDestruction() override;

    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
    Integer AddRef() noexcept override { return -1; }
    Integer Release() noexcept override { return -1; }

    TObject* Owner() const { return owner_; }
    // A name for reports: the owner's component name, else its class.
    UnicodeString OwnerName() const;

    TRUKBindingLink* LinkAdd();
    TRUKBindingLink* LinkAdd(TComponent* source, const UnicodeString& sourcePin,
                             const UnicodeString& targetPin);
    // The source by name in rukBindingComponents (nil, and reported, when absent).
    TRUKBindingLink* LinkAdd(const UnicodeString& sourceName, const UnicodeString& sourcePin,
                             const UnicodeString& targetPin);
    bool LinkDelete(TRUKBindingLink* link);
    bool LinkDelete(Integer index);
    void LinksClear();
    bool LinkFind(const UnicodeString& pin, TRUKBindingLink*& link) const;
    TRUKBindingLink* GetLink(Integer index) const;
    Integer GetLinkCount() const { return links_ ? Integer(links_->size()) : 0; }

    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    Integer UpdateCount() const { return updateCount_; }

    bool DataGetAsBoolean(const UnicodeString& pin, bool& value);
    bool DataGetAsBooleanDef(const UnicodeString& pin, bool defaultValue);
    bool DataGetAsInteger(const UnicodeString& pin, Integer& value);
    Integer DataGetAsIntegerDef(const UnicodeString& pin, Integer defaultValue);
    bool DataGetAsText(const UnicodeString& pin, UnicodeString& text);
    bool DataGetAsText(const UnicodeString& pin, const UnicodeString& textTemplate, UnicodeString& text);

    bool GetService(const UnicodeString& pin, const TGUID& iid, void** obj, TRUKBindingLink** link = nullptr);
    template <class I>
    bool GetService(const UnicodeString& pin, ComPtr<I>& out, TRUKBindingLink** link = nullptr) {
        return GetService(pin, I::IID, out.ReleaseAndGetAddressOf(), link);
    }
    // The action service (IRUKBindingServiceAction, ...ActionScroll or ...ActionSlider) of the
    // pin's source.
    virtual bool GetServiceAction(const UnicodeString& pin, TRUKBindingLink*& link,
                                  ComPtr<IUnknown>& service);
    bool HasServiceAction(const UnicodeString& pin);
    void ActionExecute(const UnicodeString& pin);
    bool ActionIsAssigned();
    bool GetAccessibility(bool& value);
    bool GetServiceMenu(ComPtr<IRUKBindingServiceMenu>& menu);

    void ProviderPinChanged(TObject* sender, const UnicodeString& pin) override;

    bool IsStored() override { return GetLinkCount() > 0; }
    void Load(TVUXXMLNode* node, TRUKSchema* schema) override;
    void Save(TVUXXMLNode* node, TRUKSchema* schema) override;

    // Runs when links change (added, deleted, pins or source set).
    void LinkChangeHandler();

    // The client's own pins and reactions; nothing here.
    virtual void PinChanged(const UnicodeString& pin) { (void)pin; }
    virtual void PopulatePins(std::vector<UnicodeString>& pins) { (void)pins; }
    virtual void ServicesFinalize() {}
    virtual void ServicesInitialize() {}

protected:
    // Own interfaces first, then the owner's.
    void* GetInterfaceEntry(const TGUID& iid) override;
    void FullRefresh();

private:
    void FreeLinks();
    std::unique_ptr<TRUKBindingLink> TakeLink(std::size_t index);

    TObject* owner_;
    std::unique_ptr<std::vector<std::unique_ptr<TRUKBindingLink>>> links_;
    Integer updateCount_ = 0;
    bool finalized_ = false;
};

// The wildcard link: one link with SourcePin and TargetPin "!" binds every pin by name.
class TRUKBindingLegacyHelper {
public:
    TRUKBindingLegacyHelper() = delete;
    static bool IsWildcard(const TRUKBindings& bindings);
    // Replaces the wildcard by one link per own pin that the source also has.
    static void Expand(TRUKBindings& bindings);
};

// A component with bindings: base of skinned controls, layout items and operator providers.
class TRUKBindingClient : public TComponent {
    ZOLV_CLASS(TRUKBindingClient, TComponent)
public:
    explicit TRUKBindingClient(TComponent* owner);
    ~TRUKBindingClient() override;
    void AfterConstruction() override;

    // Made on first use by CreateBindings.
    TRUKBindings* Bindings();

protected:
    virtual std::unique_ptr<TRUKBindings> CreateBindings();

private:
    TRUKBindings* bindings_ = nullptr; // owned; freed with rtl::Free
};

// ---- Free routines

// The assigned TRUKBindings of the object's published property "Bindings".
bool rukGetObjectBindings(TObject* obj, TRUKBindings*& bindings);
// The ASCII upper case of a code unit: how pins and property names compare.
inline WideChar rukFoldAscii(WideChar c) {
    return c >= u'a' && c <= u'z' ? WideChar(c - 32) : c;
}
// The value when the template is empty, else the template with every "%v" replaced.
UnicodeString rukFormatValue(const UnicodeString& textTemplate, const UnicodeString& value);
// Shows the menu for the component (its popup component) at the screen point; the rectangle is
// where a drop-down menu of the left button would open under. Until the control library's
// skinned popup exists every menu pops up at the point. True when the menu was shown.
bool rukShowPopup(TPopupMenu* menu, TMouseButton button, const TPoint& screenPoint, const TRect& screenRect,
                  TComponent* component);
