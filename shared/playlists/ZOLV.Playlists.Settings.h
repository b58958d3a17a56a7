#pragma once
// Display and grouping settings of playlists. Each playlist owns a TZOLVPlaylistSettings; the
// one process-wide TZOLVPlaylistCommonSettings holds the defaults, the options of all playlists
// and the viewer settings. A playlist's settings carry their own values or follow the global
// ones, separately for layout, line formats and grouping; what they follow is looked up at every
// use, never copied. Changes go to listeners as one set of change kinds per update bracket.
//
// Threading: main-thread objects.

#include "platform/rtl/Delegates.h"
#include "platform/rtl/Sets.h"
#include "runtime/foundation/VUX.Classes.Observers.h"
#include "runtime/foundation/VUX.Classes.h"

#include <array>
#include <vector>

class TVUXIniFile;

enum TZOLVPlaylistSettingsChange : Byte {
    psLayout = 1,
    psGrouping = 2,
    psFormating = 4,
    psContent = 8,
    psCommon = 16,
};
// Bit values of TZOLVPlaylistSettingsChange.
using TZOLVPlaylistSettingsChanges = Byte;

// Bits of the settings data word.
constexpr Cardinal psbAbsoluteNumeration = 1;
constexpr Cardinal psbGroupMode = 2;
constexpr Cardinal psbShowDuration = 4;
constexpr Cardinal psbShowNumbers = 8;
constexpr Cardinal psbShowSwitches = 16;
constexpr Cardinal psbShowSecondLine = 32;
constexpr Cardinal psbFollowGlobalFormats = 64;
constexpr Cardinal psbFollowGlobalGrouping = 128;
constexpr Cardinal psbFollowGlobalLayout = 256;
constexpr Cardinal psbShowExpandButtons = 512;
constexpr Cardinal psbShowMarks = 1024;
constexpr Cardinal psbMergeGroups = 2048;
constexpr Cardinal psbAutoName = 4096;
constexpr Cardinal PlaylistSettingsDefaultData = 2047;

extern const UnicodeStringView PlaylistDefaultFormatMainLine;   // "%IF(%R,%R - %T,%T)"
extern const UnicodeStringView PlaylistDefaultFormatSecondLine; // "%E :: %H, %B, %S"
extern const UnicodeStringView PlaylistDefaultGroupFormatLine;  // "%D"

struct IZOLVPlaylistSettingsListener : IUnknown {
    ZOLV_INTERFACE(IZOLVPlaylistSettingsListener, "{81953940-38B8-46F2-884A-F142DEEF4402}")
    virtual void SettingsChanged(TZOLVPlaylistSettingsChanges changes) = 0;

protected:
    ~IZOLVPlaylistSettingsListener() = default;
};

class TZOLVPlaylistSettings : public TVUXUnknownObject, public IZOLVPlaylistSettingsListener {
    ZOLV_CLASS(TZOLVPlaylistSettings, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IZOLVPlaylistSettingsListener)
public:
    // Follows the global object (created on first use here).
    TZOLVPlaylistSettings();
    ~TZOLVPlaylistSettings() override;

    // True for the global object, and for any object while no global object exists.
    bool GetIsGlobal() const;

    bool GetSetting(Cardinal bit) const { return (data_ & bit) != 0; }
    void SetSetting(Cardinal bit, bool value);
    Cardinal GetSettingsData() const { return data_; }
    // Stores the data word without a notice (a playlist file being loaded).
    void LoadSettingsData(Cardinal data) { data_ = data; }

    // Effective values: the global object's while this one follows it.
    bool GetLayoutSettings(Cardinal bit) const;
    bool GetGroupSettings(Cardinal bit) const;
    const UnicodeString& GetFormatMainLine() const;
    const UnicodeString& GetFormatSecondLine() const;
    const UnicodeString& GetGroupFormatLine() const;
    // The own templates, whatever is followed.
    const UnicodeString& GetOwnFormatMainLine() const { return formatMainLine_; }
    const UnicodeString& GetOwnFormatSecondLine() const { return formatSecondLine_; }
    const UnicodeString& GetOwnGroupFormatLine() const { return groupFormatLine_; }

    void SetFormatMainLine(const UnicodeString& value);
    void SetFormatSecondLine(const UnicodeString& value);
    void SetGroupFormatLine(const UnicodeString& value);

    TZOLVPlaylistSettingsChanges GetChanges() const { return changes_; }
    void SetChanges(TZOLVPlaylistSettingsChanges changes);
    virtual void Changed();
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    virtual void Assign(const TZOLVPlaylistSettings* source);

    // A notice of the global object: only the areas followed pass (and content, common).
    void SettingsChanged(TZOLVPlaylistSettingsChanges changes) override;

    void ListenerAdd(IZOLVPlaylistSettingsListener* listener);
    void ListenerRemove(IZOLVPlaylistSettingsListener* listener);

protected:
    struct GlobalTag {};
    explicit TZOLVPlaylistSettings(GlobalTag);

    void CheckChange(TZOLVPlaylistSettingsChanges changes);
    // The change kinds of the bits of a mask.
    static TZOLVPlaylistSettingsChanges ChangesOfBits(Cardinal mask);
    void StoreData(Cardinal data) { data_ = data; }

private:
    const TZOLVPlaylistSettings* Global() const;

    TZOLVPlaylistSettingsChanges changes_ = 0;
    TVUXObserverList<IZOLVPlaylistSettingsListener*> listeners_;
    Integer updateCount_ = 0;
    UnicodeString formatMainLine_;
    UnicodeString formatSecondLine_;
    UnicodeString groupFormatLine_;
    Cardinal data_ = PlaylistSettingsDefaultData;
    bool registered_ = false;
};

class TZOLVPlaylistViewerSettings : public TObject {
    ZOLV_CLASS(TZOLVPlaylistViewerSettings, TObject)
public:
    TZOLVPlaylistViewerSettings();

    static constexpr float ZoomMin = 0.8f;
    static constexpr float ZoomMax = 3.0f;

    // 0 fast, 1 normal, 2 very fast; other indexes read 0 and store nothing.
    Integer GetScrollSpeed(Integer index) const;
    void SetScrollSpeed(Integer index, Integer value);
    bool GetShowInfoAboutSelected() const { return showInfoAboutSelected_; }
    void SetShowInfoAboutSelected(bool value);
    float GetZoom() const { return zoom_; }
    // Clamped to ZoomMin..ZoomMax.
    void SetZoom(float value);

    void Assign(const TZOLVPlaylistViewerSettings* source);
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section);
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section);

    TNotifyEvent OnChange;

private:
    void Changed();

    std::array<Integer, 3> scrollSpeeds_{2, 1, 4};
    bool showInfoAboutSelected_ = true;
    float zoom_ = 1.0f;
};

class TZOLVPlaylistCommonSettings : public TZOLVPlaylistSettings {
    ZOLV_CLASS(TZOLVPlaylistCommonSettings, TZOLVPlaylistSettings)
public:
    TZOLVPlaylistCommonSettings();
    ~TZOLVPlaylistCommonSettings() override;

    bool GetAutoScanPlaylists() const { return autoScanPlaylists_; }
    void SetAutoScanPlaylists(bool value);
    bool GetDeleteStorageOnClosing() const { return deleteStorageOnClosing_; }
    void SetDeleteStorageOnClosing(bool value);
    bool GetSaveAbsolutePaths() const { return saveAbsolutePaths_; }
    void SetSaveAbsolutePaths(bool value);
    bool GetSaveDefaultPlaylist() const { return saveDefaultPlaylist_; }
    void SetSaveDefaultPlaylist(bool value);
    bool GetSortDroppedList() const { return sortDroppedList_; }
    void SetSortDroppedList(bool value);
    TZOLVPlaylistViewerSettings* ViewerSettings() const { return viewerSettings_.get(); }

    // One notice at most, with everything that changed.
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section);
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section);

private:
    void CommonSettingsChanged(TObject* sender);
    // Stores a changed option and reports it (through SettingsChanged, so its filter applies).
    void SetOption(bool& field, bool value, TZOLVPlaylistSettingsChanges change);

    bool autoScanPlaylists_ = true;
    bool deleteStorageOnClosing_ = false;
    bool saveAbsolutePaths_ = true;
    bool saveDefaultPlaylist_ = true;
    bool sortDroppedList_ = true;
    std::unique_ptr<TZOLVPlaylistViewerSettings> viewerSettings_;
};

// The process-wide object, created on first call, freed when ZOLV.Shared is finalized.
TZOLVPlaylistCommonSettings* PlaylistCommonSettings();
// Nil while none exists.
TZOLVPlaylistCommonSettings* PlaylistCommonSettingsIfExists();
// Frees the global object (playlists that followed it use their own values afterwards).
void PlaylistCommonSettingsFree();
