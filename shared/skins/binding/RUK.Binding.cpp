/*
 * Joins named pins of provider components to pins of client objects, so that one component's
 * values, texts, actions and menus can feed or be driven by another. A provider holds services
 * sorted by pin and a counted list of clients; a bindings object is such a client and owns the
 * links from source pins to target pins. Changes travel from NotifyPinChanged through
 * ProviderPinChanged to PinChanged, while reads go the other way, through the link to the
 * provider's service and, for numbers, the link's expression. Link edits run under an update count
 * whose outermost end causes one full refresh.
 */
#include "shared/skins/binding/RUK.Binding.h"

#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/TypInfo.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Menus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Used as both pins of a link, it stands for every pin the two sides share; such a link is
// replaced by real ones once its source is known to be a provider.
constexpr char16_t kWildcard[] = u"!";

// Pins sort by their ASCII-folded code units, so vuxCompareTokens equality is sort equality.
int ComparePins(const UnicodeString& a, const UnicodeString& b) {
    // The first differing unit decides; with equal beginnings the shorter name sorts first, so
    // "Pos" comes before "Position". RegisterService and Find both depend on this one order.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const WideChar x = rukFoldAscii(a[i]), y = rukFoldAscii(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Null before the first use and again after finalization. Code that must not create the list reads
// the slot instead of calling rukBindingComponents.
TVUXComponentList*& ComponentsSlot() {
    static TVUXComponentList* list = nullptr;
    return list;
}

TRUKBindingReportProc& ReportSlot() {
    static TRUKBindingReportProc proc;
    return proc;
}

// Text for reports only: the component's name, else the class name when it has none, else "(none)"
// for a null object.
UnicodeString NameOf(TObject* obj) {
    if (auto* c = rtl::As<TComponent>(obj); c && !c->Name().empty()) return c->Name();
    return obj ? obj->ClassName() : UnicodeString(u"(none)");
}

} // namespace

// ---- Clients list

TRUKBindingClients::TRUKBindingClients() = default;
TRUKBindingClients::~TRUKBindingClients() = default;

// A bindings object with two links to one provider adds itself twice: it keeps one entry with
// Listens 2 and is told once per change.
void TRUKBindingClients::Add(IRUKBindingClient* client) {
    for (Entry& e : items_)
        if (e.Client == client) {
            ++e.Listens;
            return;
        }
    items_.push_back({client, 1});
}

void TRUKBindingClients::Remove(IRUKBindingClient* client) {
    auto it =
        std::find_if(items_.begin(), items_.end(), [client](const Entry& e) { return e.Client == client; });
    // The count drops only when the client was found, as the test for end() comes first. With
    // Listens 2 the first removal leaves 1 and the entry stays; the second one erases it.
    if (it == items_.end() || --it->Listens > 0) return;
    // The index is taken before the erase, which invalidates the iterator. Example: a walk whose
    // next place is 3 goes to 2 when entry 1 leaves, so nobody is skipped; when entry 3 itself
    // leaves, its successor slides into place and the walk stays.
    const std::size_t index = std::size_t(it - items_.begin());
    items_.erase(it);
    // A walk that has passed the removed place steps back with the list.
    for (std::size_t* position : walks_)
        if (*position > index) --*position;
}

// Walks by index because a told client may add or remove clients, which would break iterators.
// Clients added meanwhile land at the end and are still reached. A nested walk ends before the
// outer one, so popping the last counter removes the right one, also when a client throws.
void TRUKBindingClients::NotifyPinChanged(TObject* sender, const UnicodeString& pin) {
    std::size_t next = 0;
    walks_.push_back(&next);
    struct Unwind {
        std::vector<std::size_t*>& walks;
        ~Unwind() { walks.pop_back(); }
    } unwind{walks_};
    while (next < items_.size()) {
        // The counter moves on before the call, so a client that removes itself counts as already
        // passed and the walk steps back correctly.
        IRUKBindingClient* client = items_[next++].Client;
        client->ProviderPinChanged(sender, pin);
    }
}

// ---- Provider

TRUKBindingProvider::TRUKBindingProvider(TComponent* owner) : owner_(owner) {
    if (owner_) rukBindingComponents()->Add(owner_);
}

TRUKBindingProvider::~TRUKBindingProvider() {
    FreeServices();
    // The slot is read directly: a provider that outlives the finalization finds null here, where
    // rukBindingComponents would build a new list.
    if (owner_)
        if (TVUXComponentList* list = ComponentsSlot()) list->Remove(owner_);
}

// Binary search over the sorted pins. When found is false the result is the place where the pin
// belongs, which may be the end of the list, so it must not be used to read an entry.
std::size_t TRUKBindingProvider::Find(const UnicodeString& pin, bool& found) const {
    auto it =
        std::lower_bound(services_.begin(), services_.end(), pin,
                         [](const TService& s, const UnicodeString& p) { return ComparePins(s.Pin, p) < 0; });
    found = it != services_.end() && ComparePins(it->Pin, pin) == 0;
    return std::size_t(it - services_.begin());
}

// Takes over the service. The first one under a pin wins: registering "volume" after "Volume"
// frees the second object at once, so a caller must not use its pointer afterwards without knowing
// it was kept. The owner may stand as its own service and is not freed.
void TRUKBindingProvider::RegisterService(const UnicodeString& pin, TObject* service) {
    bool found = false;
    const std::size_t at = pin.empty() ? 0 : Find(pin, found);
    if (pin.empty() || found) {
        // Not kept, so not ours to keep alive either.
        if (service != owner_) rtl::Free(service);
        return;
    }
    services_.insert(services_.begin() + std::ptrdiff_t(at), TService{pin, service});
}

// The list is sorted by pin, not by object, so this is a linear search; an object under several
// pins yields the first in sort order. An empty result means not registered, as empty pins are
// refused.
UnicodeString TRUKBindingProvider::PinByService(TObject* service) const {
    for (const TService& s : services_)
        if (s.Object == service) return s.Pin;
    return UnicodeString();
}

TObject* TRUKBindingProvider::FindService(const UnicodeString& pin) const {
    bool found = false;
    const std::size_t at = Find(pin, found);
    return found ? services_[at].Object : nullptr;
}

void TRUKBindingProvider::FreeServices() {
    while (!services_.empty()) {
        // The entry leaves the list before its object dies, so a lookup made from the object's
        // destructor cannot find it.
        TObject* obj = services_.back().Object;
        services_.pop_back();
        if (obj != owner_) rtl::Free(obj);
    }
}

// An empty pin means that everything changed and is spelled out as one notification per pin.
void TRUKBindingProvider::NotifyPinChanged(const UnicodeString& pin) {
    if (!clients_) return;
    if (!pin.empty()) {
        clients_->NotifyPinChanged(owner_, pin);
        return;
    }
    // The names are collected before the first client is told, so a client that causes services to
    // come or go does not disturb this loop.
    std::vector<UnicodeString> pins;
    GetPins(pins);
    for (const UnicodeString& p : pins) {
        if (!clients_) return;
        clients_->NotifyPinChanged(owner_, p);
    }
}

// The output is nulled first, so a missing pin does not leave an old pointer in it. False covers
// both an unknown pin and a service without the asked interface.
bool TRUKBindingProvider::GetService(const UnicodeString& pin, const TGUID& iid, void** obj) {
    if (obj) *obj = nullptr;
    TObject* service = FindService(pin);
    if (!service) return false;
    return service->GetInterface(iid, obj);
}

void TRUKBindingProvider::GetPins(std::vector<UnicodeString>& list) {
    for (const TService& s : services_)
        list.push_back(s.Pin);
}

// The client list is made with the first listener. ClientListChanged also runs when the client was
// listed already and only its count rose.
void TRUKBindingProvider::ListenerAdd(IRUKBindingClient* client) {
    if (!client) return;
    if (!clients_) clients_ = std::make_unique<TRUKBindingClients>();
    clients_->Add(client);
    ClientListChanged();
}

void TRUKBindingProvider::ListenerRemove(IRUKBindingClient* client) {
    if (!clients_) return;
    clients_->Remove(client);
    // Kept while a walk runs over it: a client may leave while it is told.
    if (clients_->Count() == 0 && !clients_->Walking()) clients_.reset();
    ClientListChanged();
}

ZOLV_CLASS_IMPL(TRUKBindingProvider)
ZOLV_CLASS_IMPL(TRUKBindingProviderCustomService)

TVUXComponentList* rukBindingComponents() {
    // Built on demand, so callers need no null check and no start-up order.
    TVUXComponentList*& list = ComponentsSlot();
    if (!list) list = new TVUXComponentList(false);
    return list;
}

namespace {
void FinalizeBindingComponents() {
    // The slot is emptied before the list is deleted, so providers destroyed from then on skip
    // their removal.
    delete std::exchange(ComponentsSlot(), nullptr);
}
} // namespace
RTL_REGISTER_UNIT("ZOLV.Shared", 703, "RUK.Binding", nullptr, &FinalizeBindingComponents);

// ---- Expressions

std::unique_ptr<TVUXCustomExpressionCompiler> TRUKExpression::CreateCompiler() {
    // Makes expressions parse with the compiler below, which accepts blanks between a function
    // name and its bracket.
    return std::make_unique<TRUKExpressionCompiller>(this);
}

bool TRUKExpressionCompiller::FetchToken(const WideChar*& cursor, Integer& remaining,
                                         TVUXParserToken& token) {
    if (!TVUXMathExpressionCompiler::FetchToken(cursor, remaining, token)) return false;
    if (token.TokenType == vptFunction) {
        // The compiler looks for "(" right after the name's token, so the blanks join it.
        while (remaining > 0 && *cursor == u' ') {
            // Cursor, remaining length and token length move together, so the blanks are not read
            // again. For "Round (Value)" the token grows from 5 to 6 characters and the next one
            // is "(".
            ++cursor;
            --remaining;
            ++token.DataLength;
        }
    }
    return true;
}

// One-off form that compiles on each call; links keep a compiled copy instead. An empty or failing
// expression, or a result outside 32 bits, gives the input back unchanged.
Integer TRUKBindingExpression::Evaluate(const UnicodeString& expression, Integer value) {
    if (expression.empty()) return value;
    try {
        TRUKExpression e;
        const Variant v(value);
        e.RegisterVariable(u"Value", &v);
        // Rounded into 64 bits first so that the range can be tested before narrowing: 3000000000
        // is above 2147483647, so the input value is returned instead of a wrapped number.
        const Int64 r = Round(e.Evaluate(expression).AsDouble());
        if (r < Int64(INT32_MIN) || r > Int64(INT32_MAX)) return value;
        return Integer(r);
    } catch (const std::exception&) {
        return value;
    }
}

// True goes in as 1 and any result but 0 comes out as true, so "1 - Value" inverts the flag.
bool TRUKBindingExpression::Evaluate(const UnicodeString& expression, bool value) {
    return Evaluate(expression, Integer(value ? 1 : 0)) != 0;
}

// The expression decides how a step is applied: "Value + ScrollDelta" with 0.5 and 0.25 gives
// 0.75. Without an expression, or with a failing or non-finite result, the position stays as it
// is.
double TRUKBindingExpression::EvaluateScroll(const UnicodeString& expression, double value, double delta) {
    if (expression.empty()) return value;
    try {
        TRUKExpression e;
        const Variant d(delta), v(value);
        e.RegisterVariable(u"ScrollDelta", &d);
        e.RegisterVariable(u"Value", &v);
        const double r = e.Evaluate(expression).AsDouble();
        return std::isfinite(r) ? r : value;
    } catch (const std::exception&) {
        return value;
    }
}

// ---- Reports

TRUKBindingReportProc rukSetBindingReport(TRUKBindingReportProc proc) {
    // Hands back the former receiver, so a caller can put it back later. Setting an empty one
    // returns reports to stderr.
    return std::exchange(ReportSlot(), std::move(proc));
}

void rukBindingReport(const UnicodeString& text) {
    if (const TRUKBindingReportProc& proc = ReportSlot()) {
        proc(text);
        return;
    }
    std::fprintf(stderr, "%s\n", rtl::Utf16ToUtf8(text).c_str());
}

// ---- Link

ZOLV_PUBLISHED(TRUKBindingLink,
               rtl::Prop(u"Expression", &TRUKBindingLink::Expression, &TRUKBindingLink::SetExpression),
               rtl::Prop(u"Source", &TRUKBindingLink::Source, &TRUKBindingLink::SetSourceReference),
               rtl::Prop(u"SourcePin", &TRUKBindingLink::SourcePin, &TRUKBindingLink::SetSourcePin),
               rtl::Prop(u"TargetPin", &TRUKBindingLink::TargetPin, &TRUKBindingLink::SetTargetPin),
               rtl::Prop(u"TextFormat", &TRUKBindingLink::TextFormat, &TRUKBindingLink::SetTextFormat))

// The expression of a link, compiled once: links are read on every change of their pin.
struct TRUKBindingLink::TCompiledExpression {
    TRUKExpression Expression;
    // Registered with the expression by address and overwritten before each evaluation, so this
    // structure must stay where it was allocated.
    Variant Value;
    // Stays false after a failed compile, which keeps a broken expression from being compiled
    // again on every read; SetExpression drops the whole structure and so allows a new try.
    bool Valid = false;
};

TRUKBindingLink::TRUKBindingLink(TRUKBindings* owner) : owner_(owner) {}

// Compiles at the first read after a change and then only swaps the variable's value. A broken
// expression, a failed evaluation or a result beyond 32 bits returns the input, so a bad skin
// expression shows the raw value.
Integer TRUKBindingLink::EvaluateExpression(Integer value) {
    if (expression_.empty()) return value;
    if (!compiled_) {
        compiled_ = std::make_unique<TCompiledExpression>();
        compiled_->Expression.RegisterVariable(u"Value", &compiled_->Value);
        try {
            compiled_->Expression.Compile(expression_, false);
            compiled_->Valid = true;
        } catch (const std::exception&) {
            compiled_->Valid = false;
        }
    }
    if (!compiled_->Valid) return value;
    compiled_->Value = Variant(value);
    try {
        const Int64 r = Round(compiled_->Expression.Evaluate().AsDouble());
        if (r < Int64(INT32_MIN) || r > Int64(INT32_MAX)) return value;
        return Integer(r);
    } catch (const std::exception&) {
        return value;
    }
}

bool TRUKBindingLink::EvaluateExpression(bool value) {
    return EvaluateExpression(Integer(value ? 1 : 0)) != 0;
}

TRUKBindingLink::~TRUKBindingLink() {
    // The owner's list has let go of this link already and tells its own change.
    if (!source_) return;
    // Undoes the one ListenerAdd made in SetSource. Other links of the same owner to this provider
    // keep their own count, so the owner goes on hearing about them.
    if (provider_ && owner_) provider_->ListenerRemove(owner_);
    provider_ = nullptr;
    RemoveNotificator()->NotificationRemove(source_, this);
}

// Unhooks the old source completely before hooking the new one, so listener counts and removal
// notifications stay paired.
void TRUKBindingLink::SetSource(TComponent* value) {
    if (source_ == value) return;
    if (source_) {
        if (provider_ && owner_) provider_->ListenerRemove(owner_);
        provider_ = nullptr;
        RemoveNotificator()->NotificationRemove(source_, this);
    }
    source_ = value;
    reported_ = false;
    if (source_) {
        RemoveNotificator()->NotificationAdd(source_, this);
        // The pointer stays null when the component is no provider; the link then keeps its source
        // but serves nothing, and CheckPin reports it.
        Supports(static_cast<TObject*>(source_), provider_);
        if (provider_ && owner_) provider_->ListenerAdd(owner_);
        CheckPin();
    }
    // Last: the change may replace this link (the wildcard expands).
    Changed();
}

void TRUKBindingLink::SetSourceReference(TComponent* value) {
    // The name is taken out at once, so a reference that could not be resolved is reported a
    // single time. A null value with no pending name is an ordinary clearing and stays silent.
    const UnicodeString name = std::exchange(pendingSourceName_, UnicodeString());
    if (!value && !name.empty() && owner_)
        rukBindingReport(owner_->OwnerName() + u": no component \"" + name + u"\" to bind to");
    SetSource(value);
}

void TRUKBindingLink::SetExpression(const UnicodeString& value) {
    if (expression_ == value) return;
    expression_ = value;
    // The old compiled form must go with the old text; the next read builds the new one.
    compiled_.reset();
    Changed();
}

void TRUKBindingLink::SetSourcePin(const UnicodeString& value) {
    if (sourcePin_ == value) return;
    sourcePin_ = value;
    PinRenamed();
}

void TRUKBindingLink::SetTargetPin(const UnicodeString& value) {
    if (targetPin_ == value) return;
    targetPin_ = value;
    PinRenamed();
}

// Without a source there is nothing to check or refresh, so pins can be set in any number
// beforehand without reports. SetSource does the check later.
void TRUKBindingLink::PinRenamed() {
    if (!source_) return;
    reported_ = false; // a new name may be missing too: say so once more
    CheckPin();
    Changed();
}

void TRUKBindingLink::SetTextFormat(const UnicodeString& value) {
    if (textFormat_ == value) return;
    textFormat_ = value;
    // The format has no bearing on which pin is read, so a refresh suffices and the pin is not
    // checked again.
    if (source_) Changed();
}

void TRUKBindingLink::Changed() {
    if (owner_) owner_->LinkChangeHandler();
}

// Tells about a source that provides nothing or lacks the pin, at most once until the source or a
// pin name changes.
void TRUKBindingLink::CheckPin() {
    if (reported_ || !source_) return;
    const UnicodeString& pin = EffectiveSourcePin();
    const UnicodeString client = owner_ ? owner_->OwnerName() : UnicodeString(u"(none)");
    if (!provider_) {
        reported_ = true;
        rukBindingReport(client + u": \"" + NameOf(source_) + u"\" provides no data");
        return;
    }
    // Neither an empty name nor the wildcard names one particular pin, so there is nothing to look
    // up.
    if (pin.empty() || pin == kWildcard) return;
    std::vector<UnicodeString> pins;
    provider_->GetPins(pins);
    for (const UnicodeString& p : pins)
        if (vuxCompareTokens(p, pin)) return;
    reported_ = true;
    rukBindingReport(client + u": \"" + NameOf(source_) + u"\" has no pin \"" + pin + u"\"");
}

// Reached through the removal notification requested in SetSource; news of another component is
// ignored.
void TRUKBindingLink::Removing(TComponent* component) {
    if (!source_ || component != source_) return;
    // The source is in its last destructor: its provider half is gone already, so it is neither
    // called nor released; its client list goes with it.
    provider_.Detach();
    RemoveNotificator()->NotificationRemove(source_, this);
    source_ = nullptr;
    reported_ = false;
    // The owner refreshes without this source, so its targets stop showing data of a component
    // that is gone.
    Changed();
}

bool TRUKBindingLink::GetService(const UnicodeString& pin, const TGUID& iid, void** obj) {
    if (obj) *obj = nullptr;
    if (!provider_) return false;
    // The link's own source pin wins, then the pin asked for, then the target pin. A link with
    // only the target "Text" thus asks the provider for "Text" as well.
    const UnicodeString& asked = !sourcePin_.empty() ? sourcePin_ : (pin.empty() ? targetPin_ : pin);
    return provider_->GetService(asked, iid, obj);
}

// ---- Bindings

ZOLV_CLASS_IMPL(TRUKBindings)

TRUKBindings::TRUKBindings(TObject* owner) : owner_(owner) {}

TRUKBindings::~TRUKBindings() {
    if (!finalized_) {
        // Raising the count here, without a matching EndUpdate, keeps it from returning to zero,
        // so no refresh starts while the links go. The flag avoids doing so twice when
        // BeforeDestruction has run.
        ++updateCount_;
        finalized_ = true;
    }
    FreeLinks();
}

void TRUKBindings::BeforeDestruction() {
    // No refresh while dying.
    ++updateCount_;
    finalized_ = true;
    // The destructor does not repeat this call, so the services are let go here, while the object
    // is still whole.
    ServicesFinalize();
}

HRESULT TRUKBindings::QueryInterface(const TGUID& iid, void** obj) noexcept {
    return rtl::ObjectQueryInterface(this, iid, obj);
}

void* TRUKBindings::GetInterfaceEntry(const TGUID& iid) {
    if (iid == IRUKBindingClient::IID) return static_cast<IRUKBindingClient*>(this);
    if (iid == IRUKSchemaComplexProperty::IID) return static_cast<IRUKSchemaComplexProperty*>(this);
    if (void* p = TVUXUnknownPersistent::GetInterfaceEntry(iid)) return p;
    // Interfaces unknown here are answered by the owner. IUnknown is excluded because it
    // establishes COM identity and must not lead to another object.
    if (owner_ && iid != IUnknown::IID) {
        void* p = nullptr;
        // The owner is a component (not counted): the reference needs no keeping.
        if (owner_->GetInterface(iid, &p)) {
            static_cast<IUnknown*>(p)->Release();
            return p;
        }
    }
    return nullptr;
}

UnicodeString TRUKBindings::OwnerName() const {
    return NameOf(owner_);
}

TRUKBindingLink* TRUKBindings::LinkAdd() {
    if (!links_) links_ = std::make_unique<std::vector<std::unique_ptr<TRUKBindingLink>>>();
    links_->push_back(std::make_unique<TRUKBindingLink>(this));
    TRUKBindingLink* link = links_->back().get();
    // The new link has no source yet, so it cannot count as a wildcard and the pointer taken above
    // stays valid through this call.
    LinkChangeHandler();
    return link;
}

TRUKBindingLink* TRUKBindings::LinkAdd(TComponent* source, const UnicodeString& sourcePin,
                                       const UnicodeString& targetPin) {
    TRUKBindingLink* link = LinkAdd();
    // The pins come before the source: without one they cause neither reports nor refreshes, and
    // SetSource then checks the final names once.
    link->SetSourcePin(sourcePin);
    link->SetTargetPin(targetPin);
    link->SetSource(source);
    return link;
}

TRUKBindingLink* TRUKBindings::LinkAdd(const UnicodeString& sourceName, const UnicodeString& sourcePin,
                                       const UnicodeString& targetPin) {
    // An unknown name is reported, yet the link is still added, just without a source.
    TComponent* source = rukBindingComponents()->Find(sourceName);
    if (!source && !sourceName.empty())
        rukBindingReport(OwnerName() + u": no component \"" + sourceName + u"\" to bind to");
    return LinkAdd(source, sourcePin, targetPin);
}

// The index must be valid; callers check it. The link is moved out before the list shrinks, so it
// is destroyed only after the list is consistent again. An emptied list is dropped, so a null
// links_ also means no links.
std::unique_ptr<TRUKBindingLink> TRUKBindings::TakeLink(std::size_t index) {
    std::unique_ptr<TRUKBindingLink> link = std::move((*links_)[index]);
    links_->erase(links_->begin() + std::ptrdiff_t(index));
    if (links_->empty()) links_.reset();
    return link;
}

bool TRUKBindings::LinkDelete(TRUKBindingLink* link) {
    if (!links_ || !link) return false;
    for (std::size_t i = 0; i < links_->size(); ++i)
        if ((*links_)[i].get() == link) return LinkDelete(Integer(i));
    return false;
}

bool TRUKBindings::LinkDelete(Integer index) {
    if (index < 0 || index >= GetLinkCount()) return false;
    // The link dies here and unhooks from its provider, so the refresh that follows no longer sees
    // it.
    TakeLink(std::size_t(index)).reset();
    LinkChangeHandler();
    return true;
}

void TRUKBindings::FreeLinks() {
    // Out of the list first: a link that unhooks may start a change of this list.
    std::unique_ptr<std::vector<std::unique_ptr<TRUKBindingLink>>> links = std::move(links_);
    if (!links) return;
    // Destroys from last to first and leaves the refresh to the caller, which lets the destructor
    // use this too.
    while (!links->empty())
        links->pop_back();
}

void TRUKBindings::LinksClear() {
    if (!links_) return;
    FreeLinks();
    LinkChangeHandler();
}

// The first link with the target pin wins, ignoring ASCII case; later links to the same target are
// not read. The output is null when none fits.
bool TRUKBindings::LinkFind(const UnicodeString& pin, TRUKBindingLink*& link) const {
    link = nullptr;
    if (!links_) return false;
    for (const auto& l : *links_)
        if (vuxCompareTokens(l->TargetPin(), pin)) {
            link = l.get();
            return true;
        }
    return false;
}

TRUKBindingLink* TRUKBindings::GetLink(Integer index) const {
    if (index < 0 || index >= GetLinkCount()) return nullptr;
    return (*links_)[std::size_t(index)].get();
}

void TRUKBindings::EndUpdate() {
    // An end without a begin is ignored, so the count does not become negative. With two nested
    // updates, 2 to 1 does nothing and 1 to 0 refreshes.
    if (updateCount_ <= 0) return;
    if (--updateCount_ == 0) FullRefresh();
}

// Lets go of the services, tells each own pin that it changed, linked or not, and then takes the
// services up again.
void TRUKBindings::FullRefresh() {
    ServicesFinalize();
    struct Initialize {
        TRUKBindings* self;
        // Runs ServicesInitialize even when a PinChanged throws. During unwinding a second
        // exception leaving a destructor would end the process, so it is swallowed; on the normal
        // path it reaches the caller, which needs noexcept(false).
        ~Initialize() noexcept(false) {
            if (std::uncaught_exceptions() > 0) {
                try {
                    self->ServicesInitialize();
                } catch (...) {
                }
            } else {
                self->ServicesInitialize();
            }
        }
    } initialize{this};
    std::vector<UnicodeString> pins;
    pins.reserve(8);
    PopulatePins(pins);
    for (const UnicodeString& pin : pins)
        PinChanged(pin);
}

// Called after each link change. The expansion of a wildcard clears and adds links and so
// re-enters this method, but those inner calls only move the count from 2 back to 1; a single
// refresh follows when it reaches 0.
void TRUKBindings::LinkChangeHandler() {
    BeginUpdate();
    struct End {
        TRUKBindings* self;
        ~End() noexcept(false) {
            // After an exception the count is only put back, with no refresh of a half-made
            // change.
            if (std::uncaught_exceptions() > 0)
                --self->updateCount_;
            else
                self->EndUpdate();
        }
    } end{this};
    if (TRUKBindingLegacyHelper::IsWildcard(*this)) TRUKBindingLegacyHelper::Expand(*this);
}

namespace {

// The raw reads of a link, without the expression.
bool ReadBoolean(TRUKBindingLink& link, bool& value) {
    // A real flag goes first; an action without one can still answer with whether it is
    // accessible. The output is untouched on failure, as in the other read helpers.
    ComPtr<IRUKBindingServiceDataBoolean> b;
    if (link.GetService(b)) {
        value = b->DataGetAsBoolean();
        return true;
    }
    ComPtr<IRUKBindingServiceActionAccessibility> a;
    if (link.GetService(a)) {
        value = a->IsAccessible();
        return true;
    }
    return false;
}

bool ReadInteger(TRUKBindingLink& link, Integer& value) {
    ComPtr<IRUKBindingServiceDataInteger> i;
    if (!link.GetService(i)) return false;
    value = i->DataGetAsInteger();
    return true;
}

bool ReadText(TRUKBindingLink& link, const UnicodeString& textTemplate, UnicodeString& text) {
    ComPtr<IRUKBindingServiceDataTextEx> ex;
    if (link.GetService(ex)) {
        // The caller's template takes precedence over the link's TextFormat here, while a plain
        // text service is formatted with the caller's template alone.
        text = ex->DataGetAsTextEx(textTemplate.empty() ? link.TextFormat() : textTemplate);
        return true;
    }
    ComPtr<IRUKBindingServiceDataText> t;
    if (link.GetService(t)) {
        text = rukFormatValue(textTemplate, t->DataGetAsText());
        return true;
    }
    return false;
}

// The integer path: an integer service through the expression, else the boolean path as 0/1.
bool ReadNumber(TRUKBindingLink& link, Integer& value) {
    Integer i = 0;
    if (ReadInteger(link, i)) {
        value = link.EvaluateExpression(i);
        return true;
    }
    bool b = false;
    if (ReadBoolean(link, b)) {
        // The result is folded to 0 or 1, so "Value * 5" on true gives 1, not 5.
        value = link.EvaluateExpression(b) ? 1 : 0;
        return true;
    }
    return false;
}

} // namespace

// Tries a flag, then an integer, then a text, whose length serves as the number: "abc" counts as 3
// and an empty text as 0.
bool TRUKBindings::DataGetAsBoolean(const UnicodeString& pin, bool& value) {
    TRUKBindingLink* link;
    if (!LinkFind(pin, link)) return false;
    bool b = false;
    if (ReadBoolean(*link, b)) {
        value = link->EvaluateExpression(b);
        return true;
    }
    Integer i = 0;
    UnicodeString text;
    // Nothing to do in this branch: the condition itself has filled the integer.
    if (ReadInteger(*link, i)) {
    } else if (ReadText(*link, UnicodeString(), text)) {
        i = Integer(text.size());
    } else {
        return false;
    }
    // The expression works on the number before it becomes a flag, so "Value - 3" makes a
    // three-character text false.
    value = link->EvaluateExpression(i) != 0;
    return true;
}

bool TRUKBindings::DataGetAsBooleanDef(const UnicodeString& pin, bool defaultValue) {
    bool value = defaultValue;
    // The fallback covers a missing link and a link without a usable service; a failing expression
    // still counts as a success and gives the raw value.
    return DataGetAsBoolean(pin, value) ? value : defaultValue;
}

bool TRUKBindings::DataGetAsInteger(const UnicodeString& pin, Integer& value) {
    TRUKBindingLink* link;
    if (!LinkFind(pin, link)) return false;
    if (ReadNumber(*link, value)) return true;
    UnicodeString text;
    if (!ReadText(*link, UnicodeString(), text)) return false;
    // A text has no number of its own here, so its length goes through the expression.
    value = link->EvaluateExpression(Integer(text.size()));
    return true;
}

Integer TRUKBindings::DataGetAsIntegerDef(const UnicodeString& pin, Integer defaultValue) {
    Integer value = defaultValue;
    return DataGetAsInteger(pin, value) ? value : defaultValue;
}

bool TRUKBindings::DataGetAsText(const UnicodeString& pin, UnicodeString& text) {
    return DataGetAsText(pin, UnicodeString(), text);
}

bool TRUKBindings::DataGetAsText(const UnicodeString& pin, const UnicodeString& textTemplate,
                                 UnicodeString& text) {
    TRUKBindingLink* link;
    if (!LinkFind(pin, link)) return false;
    // A text service is used as it is; the link's expression takes part only in the numeric
    // fallback below. There 42 with the template "%v dB" becomes "42 dB".
    if (ReadText(*link, textTemplate, text)) return true;
    Integer value = 0;
    if (!ReadNumber(*link, value)) return false;
    text = rukFormatValue(textTemplate, IntToStr(value));
    return true;
}

bool TRUKBindings::GetService(const UnicodeString& pin, const TGUID& iid, void** obj,
                              TRUKBindingLink** link) {
    if (obj) *obj = nullptr;
    if (link) *link = nullptr;
    TRUKBindingLink* l;
    if (!LinkFind(pin, l)) return false;
    // Set before the service is asked for, so the link can come back even though the result is
    // false.
    if (link) *link = l;
    return l->GetService(pin, iid, obj);
}

// The first of action, scroll and slider wins and is returned as a plain IUnknown, which the
// caller queries again. The link comes along because its expression shapes the scroll step.
bool TRUKBindings::GetServiceAction(const UnicodeString& pin, TRUKBindingLink*& link,
                                    ComPtr<IUnknown>& service) {
    service = nullptr;
    link = nullptr;
    ComPtr<IRUKBindingServiceAction> action;
    if (GetService(pin, action, &link)) {
        service = action;
        return true;
    }
    ComPtr<IRUKBindingServiceActionScroll> scroll;
    if (GetService(pin, scroll, &link)) {
        service = scroll;
        return true;
    }
    ComPtr<IRUKBindingServiceActionSlider> slider;
    if (GetService(pin, slider, &link)) {
        service = slider;
        return true;
    }
    return false;
}

bool TRUKBindings::HasServiceAction(const UnicodeString& pin) {
    TRUKBindingLink* link;
    ComPtr<IUnknown> service;
    return GetServiceAction(pin, link, service);
}

// Runs an action, or moves a slider or scroll position by one small step through the link's
// expression. With no expression the present position is written back unchanged.
void TRUKBindings::ActionExecute(const UnicodeString& pin) {
    TRUKBindingLink* link;
    ComPtr<IUnknown> service;
    if (!GetServiceAction(pin, link, service)) return;
    if (auto action = service.As<IRUKBindingServiceAction>()) {
        action->Execute();
        return;
    }
    // Slider is asked before scroll, the reverse of GetServiceAction, so an object that offers
    // both is moved by its relative progress.
    if (auto slider = service.As<IRUKBindingServiceActionSlider>()) {
        const float progress = slider->GetProgress();
        slider->SetProgress(float(TRUKBindingExpression::EvaluateScroll(link->Expression(), progress,
                                                                        slider->GetProgressSmallChange())));
        return;
    }
    if (auto scroll = service.As<IRUKBindingServiceActionScroll>()) {
        Integer maximum = 0, minimum = 0, pageSize = 0, smallStep = 0, position = 0;
        scroll->ScrollInfoGet(maximum, minimum, pageSize, smallStep, position);
        const double r = TRUKBindingExpression::EvaluateScroll(link->Expression(), position, smallStep);
        Integer next = position;
        // Tested as a double before rounding, since a value beyond the range could not be
        // narrowed. The half allows for what still rounds inside: 2147483647.4 becomes 2147483647.
        // Minimum, maximum and page size are not applied here.
        if (std::isfinite(r) && r > double(INT32_MIN) - 0.5 && r < double(INT32_MAX) + 0.5)
            next = Integer(Round(r));
        scroll->ScrollInfoSet(next);
    }
}

bool TRUKBindings::ActionIsAssigned() {
    return HasServiceAction(u"Action") || HasServiceAction(u"ActionOnHold");
}

// An explicit "Accessibility" link overrides what the action says about itself. False means that
// nobody knows, and the value is then left alone.
bool TRUKBindings::GetAccessibility(bool& value) {
    if (DataGetAsBoolean(u"Accessibility", value)) return true;
    ComPtr<IRUKBindingServiceActionAccessibility> a;
    if (!GetService(u"Action", a)) return false;
    value = a->IsAccessible();
    return true;
}

bool TRUKBindings::GetServiceMenu(ComPtr<IRUKBindingServiceMenu>& menu) {
    // A menu of its own comes first; otherwise the service behind the action may offer one.
    return GetService(u"ContextMenu", menu) || GetService(u"Action", menu);
}

void TRUKBindings::ProviderPinChanged(TObject* sender, const UnicodeString& pin) {
    if (!sender) return;
    // By index: a pin change may change the links.
    for (std::size_t i = 0; links_ && i < links_->size(); ++i) {
        TRUKBindingLink* link = (*links_)[i].get();
        // One source pin may feed several targets: with links from "Volume" to "Value" and to
        // "Text", both targets are told. The link pointer is not used after the call, since the
        // change may have destroyed it.
        if (link->Source() == sender && vuxCompareTokens(link->EffectiveSourcePin(), pin))
            PinChanged(link->TargetPin());
    }
}

void TRUKBindings::Load(TVUXXMLNode* node, TRUKSchema* schema) {
    // Holds back refreshes while the links are read, so the whole set causes one at the end.
    BeginUpdate();
    struct End {
        TRUKBindings* self;
        ~End() noexcept(false) {
            if (std::uncaught_exceptions() > 0)
                --self->updateCount_;
            else
                self->EndUpdate();
        }
    } end{this};
    // Comes before the null test, so loading from no node leaves an empty set.
    LinksClear();
    if (!node) return;
    for (Integer i = 0; i < node->GetCount(); ++i) {
        TVUXXMLNode* child = node->GetNode(i);
        TRUKBindingLink* link = LinkAdd();
        TVUXXMLAttributes* attrs = child->Attributes();
        UnicodeString source;
        // The link was added already, so an entry without a source still takes up a place in the
        // list; Save leaves such links out.
        if (!attrs->GetValue("Source", source) || source.empty()) continue;
        if (schema) {
            // The component may not exist yet, so the schema gets the reference to the published
            // Source property. The pending name lets SetSourceReference say which component was
            // missing.
            schema->AddReference(link, u"Source", source);
            link->SetPendingSourceName(source);
        }
        link->SetExpression(attrs->GetValue("Expression"));
        UnicodeString sourcePin = attrs->GetValue("SourcePin");
        UnicodeString targetPin = attrs->GetValue("TargetPin");
        // An entry that names neither pin means all shared pins; it is expanded when its source
        // arrives. Naming one pin is enough to keep it an ordinary link.
        if (sourcePin.empty() && targetPin.empty()) sourcePin = targetPin = kWildcard;
        link->SetSourcePin(sourcePin);
        link->SetTargetPin(targetPin);
        link->SetTextFormat(attrs->GetValue("TextFormat"));
    }
}

void TRUKBindings::Save(TVUXXMLNode* node, TRUKSchema* schema) {
    (void)schema;
    if (!node) return;
    node->Clear();
    for (Integer i = 0; i < GetLinkCount(); ++i) {
        TRUKBindingLink* link = GetLink(i);
        // Without a component there is no name to write. An expanded wildcard is saved as the
        // separate links it became.
        if (!link->Source()) continue;
        TVUXXMLNode* child = node->Add("link");
        TVUXXMLAttributes* attrs = child->Attributes();
        attrs->Add("Source", link->Source()->Name());
        if (!link->SourcePin().empty()) attrs->Add("SourcePin", link->SourcePin());
        if (!link->TargetPin().empty()) attrs->Add("TargetPin", link->TargetPin());
        if (!link->Expression().empty()) attrs->Add("Expression", link->Expression());
        if (!link->TextFormat().empty()) attrs->Add("TextFormat", link->TextFormat());
    }
}

// ---- Wildcard links

bool TRUKBindingLegacyHelper::IsWildcard(const TRUKBindings& bindings) {
    // Only a lone link qualifies, and only after its source has turned out to be a provider;
    // before that there are no pins to match and the link has to wait.
    if (bindings.GetLinkCount() != 1) return false;
    TRUKBindingLink* link = bindings.GetLink(0);
    return link->Source() && link->SourcePin() == kWildcard && link->TargetPin() == kWildcard &&
           Supports(static_cast<TObject*>(link->Source()), IRUKBindingProvider::IID);
}

void TRUKBindingLegacyHelper::Expand(TRUKBindings& bindings) {
    // Fetched first, because LinksClear destroys the link that holds it. Both pin lists are
    // likewise collected before the clearing.
    TComponent* source = bindings.GetLink(0)->Source();
    ComPtr<IRUKBindingProvider> provider;
    if (!Supports(static_cast<TObject*>(source), provider)) return;
    std::vector<UnicodeString> own, theirs;
    bindings.PopulatePins(own);
    provider->GetPins(theirs);
    bindings.LinksClear();
    for (const UnicodeString& pin : own)
        for (const UnicodeString& p : theirs)
            if (vuxCompareTokens(p, pin)) {
                // Uses the client's spelling on both sides, which the case-blind lookups allow.
                // Own pins "Text" and "Value" against "value" and "Max" give a single link for
                // "Value"; with nothing in common no link remains.
                bindings.LinkAdd(source, pin, pin);
                break;
            }
}

// ---- Client component

ZOLV_PUBLISHED(TRUKBindingClient, rtl::Prop(u"Bindings", &TRUKBindingClient::Bindings))

TRUKBindingClient::TRUKBindingClient(TComponent* owner) : TComponent(owner) {}

TRUKBindingClient::~TRUKBindingClient() {
    // Frees the object that Bindings released from its unique_ptr; this component is its owner.
    if (bindings_) rtl::Free(std::exchange(bindings_, nullptr));
}

void TRUKBindingClient::AfterConstruction() {
    TComponent::AfterConstruction();
    // Called for its side effect: the bindings exist from the end of construction on.
    Bindings();
}

TRUKBindings* TRUKBindingClient::Bindings() {
    if (!bindings_) bindings_ = CreateBindings().release();
    return bindings_;
}

std::unique_ptr<TRUKBindings> TRUKBindingClient::CreateBindings() {
    return std::make_unique<TRUKBindings>(this);
}

// ---- Free routines

bool rukGetObjectBindings(TObject* obj, TRUKBindings*& bindings) {
    bindings = nullptr;
    if (!obj) return false;
    // Goes by the published property, so any class that publishes "Bindings" is served, not just
    // TRUKBindingClient. The output is null whenever the result is false.
    const PPropInfo prop = GetPropInfo(obj, u"Bindings");
    if (!prop || prop->Kind() != tkClass || !prop->Readable()) return false;
    bindings = rtl::As<TRUKBindings>(GetObjectProp(obj, prop));
    return bindings != nullptr;
}

// Replaces each "%v": "%v / %v" with 5 gives "5 / 5". Only the template is searched, so a "%v"
// inside the value stays as text. An empty template yields the bare value, one without "%v" yields
// itself.
UnicodeString rukFormatValue(const UnicodeString& textTemplate, const UnicodeString& value) {
    if (textTemplate.empty()) return value;
    UnicodeString result;
    std::size_t from = 0;
    for (std::size_t at; (at = textTemplate.find(u"%v", from)) != UnicodeString::npos; from = at + 2)
        result.append(textTemplate, from, at - from).append(value);
    result.append(textTemplate, from, UnicodeString::npos);
    return result;
}

bool rukShowPopup(TPopupMenu* menu, TMouseButton button, const TPoint& screenPoint, const TRect& screenRect,
                  TComponent* component) {
    (void)button;
    (void)screenRect;
    if (!menu) return false;
    // Set before the menu opens, so that its handlers can tell which component it was opened for.
    menu->SetPopupComponent(component);
    return menu->Popup(screenPoint.X, screenPoint.Y);
}
