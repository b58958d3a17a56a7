/*
 * Stores playlist settings as one word of bits plus three line templates, and passes news of edits
 * down a two-level chain. A setter that really changes something adds a change kind to a pending
 * set, which goes to the listeners once no update bracket is open. Playlist settings are
 * themselves listeners of the global object: they filter its notices by their follow bits and pass
 * the rest to their own listeners. Getters make the same choice at read time, so the global
 * pointer has to be tested before each lookup through it. Viewer settings have a plain change
 * event, which the global object turns into a notice of its own.
 */
#include "shared/playlists/ZOLV.Playlists.Settings.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/UpdateScope.h"
#include "runtime/foundation/VUX.INI.h"

#include <algorithm>
#include <cmath>

ZOLV_CLASS_IMPL(TZOLVPlaylistSettings)
ZOLV_CLASS_IMPL(TZOLVPlaylistViewerSettings)
ZOLV_CLASS_IMPL(TZOLVPlaylistCommonSettings)

const UnicodeStringView PlaylistDefaultFormatMainLine = u"%IF(%R,%R - %T,%T)";
const UnicodeStringView PlaylistDefaultFormatSecondLine = u"%E :: %H, %B, %S";
const UnicodeStringView PlaylistDefaultGroupFormatLine = u"%D";

namespace {

// Owned here: set by PlaylistCommonSettings, cleared by PlaylistCommonSettingsFree or the object's
// own destructor. Null is a normal state, in which every settings object counts as global.
TZOLVPlaylistCommonSettings* g_common = nullptr;

struct BitChange {
    Cardinal bit;
    TZOLVPlaylistSettingsChanges change;
};
// Which kind of change each bit causes. The follow bits are listed too, because switching one can
// change the effective values of its whole area. psbAutoName has no row, so flipping it is stored
// without a notice.
constexpr BitChange BitChanges[] = {
    {psbAbsoluteNumeration, psLayout},
    {psbGroupMode, psGrouping},
    {psbShowDuration, psLayout},
    {psbShowNumbers, psLayout},
    {psbShowSwitches, psLayout},
    {psbShowSecondLine, psLayout},
    {psbFollowGlobalFormats, psFormating},
    {psbFollowGlobalGrouping, psGrouping},
    {psbFollowGlobalLayout, psLayout},
    {psbShowExpandButtons, psLayout},
    {psbShowMarks, psLayout},
    {psbMergeGroups, psGrouping},
};

} // namespace

// --- TZOLVPlaylistSettings ----------------------------------------------------------------

TZOLVPlaylistSettings::TZOLVPlaylistSettings(GlobalTag)
    : formatMainLine_(PlaylistDefaultFormatMainLine), formatSecondLine_(PlaylistDefaultFormatSecondLine),
      groupFormatLine_(PlaylistDefaultGroupFormatLine) {}

// Delegates to the tagged constructor for the default templates, then registers. The global object
// uses the tagged one directly; coming through here it would ask for itself while still being
// built.
TZOLVPlaylistSettings::TZOLVPlaylistSettings() : TZOLVPlaylistSettings(GlobalTag{}) {
    PlaylistCommonSettings()->ListenerAdd(this);
    registered_ = true;
}

TZOLVPlaylistSettings::~TZOLVPlaylistSettings() {
    // The pointer test covers settings that outlive the global object, which has then taken its
    // listener list with it.
    if (registered_ && g_common) g_common->ListenerRemove(this);
}

// May return null, so callers check GetIsGlobal first.
const TZOLVPlaylistSettings* TZOLVPlaylistSettings::Global() const {
    return g_common;
}

bool TZOLVPlaylistSettings::GetIsGlobal() const {
    return !g_common || g_common == this;
}

// Example: a mask of 1026 (psbGroupMode and psbShowMarks) gives psGrouping | psLayout, which is 3.
// Bits without a table row add nothing.
TZOLVPlaylistSettingsChanges TZOLVPlaylistSettings::ChangesOfBits(Cardinal mask) {
    TZOLVPlaylistSettingsChanges r = 0;
    for (const auto& b : BitChanges)
        if (mask & b.bit) r |= b.change;
    return r;
}

void TZOLVPlaylistSettings::SetSetting(Cardinal bit, bool value) {
    const Cardinal data = value ? (data_ | bit) : (data_ & ~bit);
    if (data == data_) return;
    // XOR leaves just the flipped bits. Clearing psbShowMarks in the default 2047 gives 1023, so
    // changed is 1024 and psLayout is reported.
    const Cardinal changed = data ^ data_;
    data_ = data;
    CheckChange(ChangesOfBits(changed));
}

bool TZOLVPlaylistSettings::GetLayoutSettings(Cardinal bit) const {
    if (!GetIsGlobal() && GetSetting(psbFollowGlobalLayout)) return Global()->GetSetting(bit);
    return GetSetting(bit);
}

bool TZOLVPlaylistSettings::GetGroupSettings(Cardinal bit) const {
    // Recurses one level at most, since the global object answers true to GetIsGlobal and reads
    // its own bit.
    if (!GetIsGlobal() && GetSetting(psbFollowGlobalGrouping)) return Global()->GetGroupSettings(bit);
    return GetSetting(bit);
}

// The reference points into this object or the global one, so it must not be kept across a setter
// call or the freeing of the global object.
const UnicodeString& TZOLVPlaylistSettings::GetFormatMainLine() const {
    if (!GetIsGlobal() && GetSetting(psbFollowGlobalFormats)) return Global()->formatMainLine_;
    return formatMainLine_;
}

const UnicodeString& TZOLVPlaylistSettings::GetFormatSecondLine() const {
    if (!GetIsGlobal() && GetSetting(psbFollowGlobalFormats)) return Global()->formatSecondLine_;
    return formatSecondLine_;
}

const UnicodeString& TZOLVPlaylistSettings::GetGroupFormatLine() const {
    if (!GetIsGlobal() && GetSetting(psbFollowGlobalGrouping)) return Global()->groupFormatLine_;
    return groupFormatLine_;
}

// Edits the own template even while the global one is followed; the getter then still returns the
// global text, though listeners are told.
void TZOLVPlaylistSettings::SetFormatMainLine(const UnicodeString& value) {
    if (formatMainLine_ == value) return;
    formatMainLine_ = value;
    CheckChange(psFormating);
}

void TZOLVPlaylistSettings::SetFormatSecondLine(const UnicodeString& value) {
    if (formatSecondLine_ == value) return;
    formatSecondLine_ = value;
    CheckChange(psFormating);
}

void TZOLVPlaylistSettings::SetGroupFormatLine(const UnicodeString& value) {
    if (groupFormatLine_ == value) return;
    groupFormatLine_ = value;
    CheckChange(psGrouping);
}

void TZOLVPlaylistSettings::CheckChange(TZOLVPlaylistSettingsChanges changes) {
    if (!changes) return;
    // Kinds pile up here, so several edits inside a bracket end as one notice.
    changes_ |= changes;
    Changed();
}

void TZOLVPlaylistSettings::SetChanges(TZOLVPlaylistSettingsChanges changes) {
    // Replaces the pending set instead of adding to it: 0 drops whatever a bracket has gathered so
    // far.
    changes_ = changes;
    Changed();
}

void TZOLVPlaylistSettings::Changed() {
    if (updateCount_ > 0 || changes_ == 0) return;
    // Taken out before the calls: a listener that fails leaves nothing pending, and one that
    // changes the settings again starts a notice of its own.
    const TZOLVPlaylistSettingsChanges changes = changes_;
    changes_ = 0;
    listeners_.Notify([&](IZOLVPlaylistSettingsListener* listener) { listener->SettingsChanged(changes); });
}

void TZOLVPlaylistSettings::EndUpdate() {
    // Only the outermost end of nested brackets sends, and an end without a begin is ignored
    // rather than driving the count below zero.
    if (updateCount_ > 0 && --updateCount_ == 0) Changed();
}

void TZOLVPlaylistSettings::Assign(const TZOLVPlaylistSettings* source) {
    if (!source || source == this) return;
    data_ = source->data_;
    formatMainLine_ = source->formatMainLine_;
    formatSecondLine_ = source->formatSecondLine_;
    groupFormatLine_ = source->groupFormatLine_;
    // Reports all three areas without comparing, even when the source holds equal values.
    // Listeners, the bracket count and the registration stay as they are.
    changes_ |= psLayout | psGrouping | psFormating;
    Changed();
}

void TZOLVPlaylistSettings::SettingsChanged(TZOLVPlaylistSettingsChanges changes) {
    // Example: psLayout | psFormating reaches a playlist that follows formats but not layout, and
    // only psFormating goes on. If nothing passes and nothing was pending, Changed stays silent.
    TZOLVPlaylistSettingsChanges passed = changes & (psContent | psCommon);
    if ((changes & psLayout) && GetSetting(psbFollowGlobalLayout)) passed |= psLayout;
    if ((changes & psFormating) && GetSetting(psbFollowGlobalFormats)) passed |= psFormating;
    if ((changes & psGrouping) && GetSetting(psbFollowGlobalGrouping)) passed |= psGrouping;
    changes_ |= passed;
    Changed();
}

void TZOLVPlaylistSettings::ListenerAdd(IZOLVPlaylistSettingsListener* listener) {
    if (listener) listeners_.Add(listener);
}

void TZOLVPlaylistSettings::ListenerRemove(IZOLVPlaylistSettingsListener* listener) {
    listeners_.Remove(listener);
}

// --- TZOLVPlaylistViewerSettings ----------------------------------------------------------

TZOLVPlaylistViewerSettings::TZOLVPlaylistViewerSettings() = default;

Integer TZOLVPlaylistViewerSettings::GetScrollSpeed(Integer index) const {
    // The range is tested before the cast, as a negative index would turn into a huge unsigned
    // one.
    return index >= 0 && index < 3 ? scrollSpeeds_[std::size_t(index)] : 0;
}

void TZOLVPlaylistViewerSettings::SetScrollSpeed(Integer index, Integer value) {
    if (index < 0 || index >= 3 || scrollSpeeds_[std::size_t(index)] == value) return;
    scrollSpeeds_[std::size_t(index)] = value;
    Changed();
}

void TZOLVPlaylistViewerSettings::SetShowInfoAboutSelected(bool value) {
    if (showInfoAboutSelected_ == value) return;
    showInfoAboutSelected_ = value;
    Changed();
}

void TZOLVPlaylistViewerSettings::SetZoom(float value) {
    if (!(value >= ZoomMin)) value = ZoomMin; // NaN too
    value = std::min(value, ZoomMax);
    // Relative tolerance with a floor of 1e-5, so float rounding does not count as a change: from
    // 1.0 to 1.000005 is ignored, while from 2.9 to 3.0 the limit is 2.9e-5 and the value is
    // stored.
    const float tolerance = std::max(std::min(std::fabs(value), std::fabs(zoom_)) * 1e-5f, 1e-5f);
    if (std::fabs(value - zoom_) <= tolerance) return;
    zoom_ = value;
    Changed();
}

void TZOLVPlaylistViewerSettings::Changed() {
    CallNotifyEvent(this, OnChange);
}

// Goes through the setters, so each differing value raises its own event, up to five in all.
void TZOLVPlaylistViewerSettings::Assign(const TZOLVPlaylistViewerSettings* source) {
    if (!source || source == this) return;
    SetZoom(source->zoom_);
    SetShowInfoAboutSelected(source->showInfoAboutSelected_);
    for (Integer i = 0; i < 3; ++i)
        SetScrollSpeed(i, source->scrollSpeeds_[std::size_t(i)]);
}

void TZOLVPlaylistViewerSettings::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) {
    // The fallbacks equal the member initializers, so a section without these keys gives the state
    // of a new object.
    SetScrollSpeed(0, ini->ReadInteger(section, u"ScrollSpeedFast", 2));
    SetScrollSpeed(1, ini->ReadInteger(section, u"ScrollSpeedNormal", 1));
    SetScrollSpeed(2, ini->ReadInteger(section, u"ScrollSpeedVeryFast", 4));
    SetShowInfoAboutSelected(ini->ReadBool(section, u"ShowInfoAboutSelectedFiles", true));
    SetZoom(float(ini->ReadFloat(section, u"Zoom", 1.0)));
}

void TZOLVPlaylistViewerSettings::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) {
    ini->WriteInteger(section, u"ScrollSpeedFast", scrollSpeeds_[0], 2);
    ini->WriteInteger(section, u"ScrollSpeedNormal", scrollSpeeds_[1], 1);
    ini->WriteInteger(section, u"ScrollSpeedVeryFast", scrollSpeeds_[2], 4);
    ini->WriteBool(section, u"ShowInfoAboutSelectedFiles", showInfoAboutSelected_, true);
    ini->WriteFloat(section, u"Zoom", zoom_);
}

// --- TZOLVPlaylistCommonSettings ----------------------------------------------------------

TZOLVPlaylistCommonSettings::TZOLVPlaylistCommonSettings()
    : TZOLVPlaylistSettings(GlobalTag{}), viewerSettings_(std::make_unique<TZOLVPlaylistViewerSettings>()) {
    // Lets viewer edits reach the listeners of the global object as psCommon, and join its bracket
    // when one is open.
    viewerSettings_->OnChange = TNotifyEvent(this, &TZOLVPlaylistCommonSettings::CommonSettingsChanged);
}

TZOLVPlaylistCommonSettings::~TZOLVPlaylistCommonSettings() {
    // Matters when the object is deleted directly; PlaylistCommonSettingsFree has already cleared
    // the pointer.
    if (g_common == this) g_common = nullptr;
}

void TZOLVPlaylistCommonSettings::SetOption(bool& field, bool value, TZOLVPlaylistSettingsChanges change) {
    if (field == value) return;
    field = value;
    // psCommon and psContent, the kinds passed in here, get through the filter whatever the follow
    // bits say.
    SettingsChanged(change);
}

void TZOLVPlaylistCommonSettings::CommonSettingsChanged(TObject*) {
    SettingsChanged(psCommon);
}

void TZOLVPlaylistCommonSettings::SetAutoScanPlaylists(bool value) {
    SetOption(autoScanPlaylists_, value, psCommon);
}

void TZOLVPlaylistCommonSettings::SetDeleteStorageOnClosing(bool value) {
    SetOption(deleteStorageOnClosing_, value, psCommon);
}

void TZOLVPlaylistCommonSettings::SetSaveAbsolutePaths(bool value) {
    // The one option reported as psContent; the other four use psCommon.
    SetOption(saveAbsolutePaths_, value, psContent);
}

void TZOLVPlaylistCommonSettings::SetSaveDefaultPlaylist(bool value) {
    SetOption(saveDefaultPlaylist_, value, psCommon);
}

void TZOLVPlaylistCommonSettings::SetSortDroppedList(bool value) {
    SetOption(sortDroppedList_, value, psCommon);
}

void TZOLVPlaylistCommonSettings::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) {
    // Holds notices back until the function returns, so the setters below and the viewer's events
    // are merged into one.
    const rtl::UpdateScope update(*this);
    // Stored in one go, but the areas whose bits changed are reported, so that playlists that
    // follow them hear of a settings file loaded while they are open.
    const Cardinal data =
        Cardinal(ini->ReadInteger(section, u"SettingsData", Integer(PlaylistSettingsDefaultData)));
    // Has to be taken before StoreData, or old and new would be equal and nothing reported. A
    // stored 1023 over the current 2047 gives 1024, hence psLayout.
    const Cardinal changed = data ^ GetSettingsData();
    StoreData(data);
    CheckChange(ChangesOfBits(changed));
    SetAutoScanPlaylists(ini->ReadBool(section, u"AutoScanPlaylists", true));
    SetDeleteStorageOnClosing(ini->ReadBool(section, u"DeleteStorageOnClosing", false));
    SetSaveAbsolutePaths(ini->ReadBool(section, u"SaveAbsoluteFileNames", true));
    SetSaveDefaultPlaylist(ini->ReadBool(section, u"SaveDefaultPlaylist", true));
    SetSortDroppedList(ini->ReadBool(section, u"SortDroppedList", true));
    SetFormatMainLine(
        ini->ReadString(section, u"FormatMainLine", UnicodeString(PlaylistDefaultFormatMainLine)));
    SetGroupFormatLine(
        ini->ReadString(section, u"GroupFormatLine", UnicodeString(PlaylistDefaultGroupFormatLine)));
    SetFormatSecondLine(
        ini->ReadString(section, u"FormatSecondLine", UnicodeString(PlaylistDefaultFormatSecondLine)));
    viewerSettings_->ConfigLoad(ini, section);
}

void TZOLVPlaylistCommonSettings::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) {
    // The last arguments repeat the fallbacks of ConfigLoad, so the two have to be changed
    // together.
    ini->WriteBool(section, u"AutoScanPlaylists", autoScanPlaylists_, true);
    ini->WriteBool(section, u"DeleteStorageOnClosing", deleteStorageOnClosing_, false);
    ini->WriteBool(section, u"SaveAbsoluteFileNames", saveAbsolutePaths_, true);
    ini->WriteBool(section, u"SaveDefaultPlaylist", saveDefaultPlaylist_, true);
    ini->WriteBool(section, u"SortDroppedList", sortDroppedList_, true);
    ini->WriteString(section, u"FormatMainLine", GetOwnFormatMainLine(),
                     UnicodeString(PlaylistDefaultFormatMainLine));
    ini->WriteString(section, u"FormatSecondLine", GetOwnFormatSecondLine(),
                     UnicodeString(PlaylistDefaultFormatSecondLine));
    ini->WriteString(section, u"GroupFormatLine", GetOwnGroupFormatLine(),
                     UnicodeString(PlaylistDefaultGroupFormatLine));
    ini->WriteInteger(section, u"SettingsData", Integer(GetSettingsData()),
                      Integer(PlaylistSettingsDefaultData));
    viewerSettings_->ConfigSave(ini, section);
}

TZOLVPlaylistCommonSettings* PlaylistCommonSettingsIfExists() {
    return g_common;
}

TZOLVPlaylistCommonSettings* PlaylistCommonSettings() {
    // The pointer is still null while the constructor runs, so code called from there must not
    // come back here. There is no lock: main thread only.
    if (!g_common) g_common = new TZOLVPlaylistCommonSettings();
    return g_common;
}

void PlaylistCommonSettingsFree() {
    TZOLVPlaylistCommonSettings* common = g_common;
    // Cleared before the delete, so that anything asking during destruction finds no global
    // object. A second call deletes null, which does nothing.
    g_common = nullptr;
    delete common;
}

// No start-up routine is given, as the object is created on first use; only the clean-up is
// registered.
RTL_REGISTER_UNIT("ZOLV.Shared", 500, "ZOLV.Playlists.Settings", nullptr, &PlaylistCommonSettingsFree);
