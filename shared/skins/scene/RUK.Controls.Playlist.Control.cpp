// The skinned playlist control and the services behind its pins.

#include "shared/skins/scene/RUK.Controls.Playlist.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/NumberConv.h"
#include "platform/vcl/Menus.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/skins/base/RUK.FormsHooks.h"
#include "shared/skins/scene/RUK.Controls.Playlist.Painter.h"

#include <cmath>

ZOLV_CLASS_IMPL(TRUKPlaylist)
ZOLV_CLASS_IMPL(TRUKPlaylistServiceCount)
ZOLV_CLASS_IMPL(TRUKPlaylistServiceSize)
ZOLV_CLASS_IMPL(TRUKPlaylistServiceDuration)
ZOLV_CLASS_IMPL(TRUKPlaylistServiceScrolling)
ZOLV_REGISTER_CLASS(TRUKPlaylist)

namespace {

// An unchecked cast: it holds because the services are created in the TRUKPlaylist constructor
// with the playlist as their owner.
TRUKPlaylist* PlaylistOf(TRUKBindingProviderCustomService* service) {
    return static_cast<TRUKPlaylist*>(service->Owner());
}

} // namespace

// The names given to RegisterService are the pins a skin binds to, and the same strings are used
// in the NotifyPinChanged calls below, so the two must be changed together.
TRUKPlaylist::TRUKPlaylist(TComponent* owner) : TZOLVPlaylistView(owner) {
    SetStyles(Styles() + csSingleton);
    provider_ = std::make_unique<TRUKBindingProvider>(this);
    provider_->RegisterService(u"Scrolling", new TRUKPlaylistServiceScrolling(this));
    provider_->RegisterService(u"Count", new TRUKPlaylistServiceCount(this));
    provider_->RegisterService(u"Duration", new TRUKPlaylistServiceDuration(this));
    provider_->RegisterService(u"Size", new TRUKPlaylistServiceSize(this));
}

TRUKPlaylist::~TRUKPlaylist() {
    // As a custom provider does: a client bound by several links reads the others while the
    // first is dropped, and finds no pin left.
    provider_.reset();
}

// One finder for the whole process, returned by reference so that a caller can assign it. It
// starts empty, and BeforeReading then searches the playlist's owner.
std::function<TComponent*(const UnicodeString& name)>& TRUKPlaylist::ComponentFinder() {
    static std::function<TComponent*(const UnicodeString&)> finder;
    return finder;
}

// Puts the control back to a neutral state before a skin's properties are read into it, so that
// links and resources of the previous skin do not mix with the new ones.
void TRUKPlaylist::BeforeReading() {
    SetVisible(true);
    TComponent* menu = nullptr;
    // A finder that is set has the last word: when it returns null, the owner is not asked as
    // well.
    if (ComponentFinder())
        menu = ComponentFinder()(u"pmPlaylistMain");
    else if (Owner())
        menu = Owner()->FindComponent(u"pmPlaylistMain");
    SetPopupMenu(rtl::As<TPopupMenu>(menu));
    Bindings()->LinksClear();
    Resources()->Reset();
    // The skin's geometry is read at its scale; the view's own gaps follow it.
    SetScale(rukFormsHooks().SkinScale);
}

// The result pointer is cleared first, so a failed call leaves null. unique_ptr::reset empties
// provider_ before deleting the provider, so a client asking during the destructor gets false
// here.
bool TRUKPlaylist::GetService(const UnicodeString& pin, const TGUID& iid, void** obj) {
    if (obj) *obj = nullptr;
    return provider_ && provider_->GetService(pin, iid, obj);
}

void TRUKPlaylist::GetPins(std::vector<UnicodeString>& list) {
    if (provider_) provider_->GetPins(list);
}

void TRUKPlaylist::ListenerAdd(IRUKBindingClient* client) {
    if (provider_) provider_->ListenerAdd(client);
}

void TRUKPlaylist::ListenerRemove(IRUKBindingClient* client) {
    if (provider_) provider_->ListenerRemove(client);
}

// A scan changes what the Duration pin shows, because FormatData gives the progress in place of
// the time.
void TRUKPlaylist::StorageScanning() {
    if (provider_) provider_->NotifyPinChanged(u"Duration");
}

void TRUKPlaylist::UpdateScrollBar() {
    TZOLVPlaylistView::UpdateScrollBar();
    if (provider_) provider_->NotifyPinChanged(u"Scrolling");
}

// Count, Duration and Size are all taken from GetContentInfoForDisplaying, so they are announced
// together.
void TRUKPlaylist::UpdateStatistics() {
    if (provider_) {
        provider_->NotifyPinChanged(u"Count");
        provider_->NotifyPinChanged(u"Duration");
        provider_->NotifyPinChanged(u"Size");
    }
    TZOLVPlaylistView::UpdateStatistics();
}

Integer TRUKPlaylistServiceCount::DataGetAsInteger() {
    return PlaylistOf(this)->GetContentInfoForDisplaying().Count;
}

// 1048576 is 1024 * 1024, and the fraction is cut off: 5000000 gives 4, and a size below 1048576
// gives 0.
Integer TRUKPlaylistServiceSize::DataGetAsInteger() {
    return Integer(PlaylistOf(this)->GetContentInfoForDisplaying().Size / 1048576);
}

UnicodeString TRUKPlaylistServiceSize::DataGetAsText() {
    return SizeFormat(PlaylistOf(this)->GetContentInfoForDisplaying().Size, true);
}

// 90500 becomes 90.5.
double TRUKPlaylistServiceDuration::GetValue() {
    return double(PlaylistOf(this)->GetContentInfoForDisplaying().Duration) / 1000.0;
}

// While the storage is scanning, the requested format is ignored and the progress is returned,
// padded to two digits: 7.4 gives "07% Ready" and 100 gives "100% Ready". Otherwise an empty
// format falls back to "DHMS".
UnicodeString TRUKPlaylistServiceDuration::FormatData(const UnicodeString& format) {
    TZOLVPlaylistStorage* s = PlaylistOf(this)->Storage();
    if (s && s->GetIsScanning()) {
        // Clamped before rounding, so progress outside 0 to 100 can't produce a negative or
        // three-digit figure above 100.
        const Integer percent = Integer(std::lround(std::clamp(s->GetScanProgress(), 0.0f, 100.0f)));
        UnicodeString text = IntToStr(percent);
        if (text.size() < 2) text = u"0" + text;
        return text + u"% Ready";
    }
    return TVUXTimeFormat::FormatEx(float(GetValue()), format.empty() ? UnicodeString(u"DHMS") : format);
}

void TRUKPlaylistServiceScrolling::ScrollInfoGet(Integer& maximum, Integer& minimum, Integer& pageSize,
                                                 Integer& smallStep, Integer& position) {
    TRUKPlaylist* view = PlaylistOf(this);
    view->CalculateContentScrollInfo(maximum, minimum, pageSize, position);
    // One small step of the scroll bar moves by the height of one line.
    smallStep = view->Painter()->LineHeight();
}

// Position goes in as a request and comes back as the place the view really took, so a caller sees
// any correction. The horizontal offset is set to 0.
void TRUKPlaylistServiceScrolling::ScrollInfoSet(Integer& position) {
    TRUKPlaylist* view = PlaylistOf(this);
    view->Navigator()->ViewPortSet(0, position);
    position = view->ViewPort().Y;
}
