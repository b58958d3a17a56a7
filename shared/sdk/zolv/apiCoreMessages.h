#pragma once
// The one vocabulary of the core's integer messages (C++ only): every command, property and event
// number that a sender or a hook of the message dispatcher uses is named here, and only here, so
// that each sender and receiver of a number can be found by its name. Properties carry the type
// of their value: the core's typed access (CoreProperty, SetCoreProperty, CorePropertyNotify in
// shared/core/ZOLV.Core.Messages.h) takes only that type.
//
// Identifiers 1..4095 are commands, 4096..8192 properties, 8193..65535 events, 65536 and up names
// registered with the dispatcher's New (see apiMessages.h).

#include <cstdint>

namespace zolvcm {

struct TCoreCommand {
    uint32_t id;
    constexpr operator uint32_t() const { return id; }
};

template <class T> struct TCoreProperty {
    using Value = T;
    uint32_t id;
    constexpr operator uint32_t() const { return id; }
};

struct TCoreEvent {
    uint32_t id;
    constexpr operator uint32_t() const { return id; }
};

constexpr uint32_t kFirstProperty = 4096;
constexpr uint32_t kLastProperty = 8192;
constexpr uint32_t kLastEvent = 65535;
constexpr uint32_t kFirstRegistered = 65536;

constexpr bool IsCommand(uint32_t id) {
    return id < kFirstProperty;
}
constexpr bool IsProperty(uint32_t id) {
    return id >= kFirstProperty && id <= kLastProperty;
}
constexpr bool IsEvent(uint32_t id) {
    return id > kLastProperty && id <= kLastEvent;
}

} // namespace zolvcm

// Commands: Param1 and Param2 as each command says; GetState asks a command's state (Param1).
namespace cmd {
using zolvcm::TCoreCommand;
inline constexpr TCoreCommand GetState{1};
inline constexpr TCoreCommand QuickFileInfo{2};
inline constexpr TCoreCommand RunningLine{3};
inline constexpr TCoreCommand TogglePartRepeat{5};
inline constexpr TCoreCommand About{6};
inline constexpr TCoreCommand Options{7};
inline constexpr TCoreCommand OptionsPlugins{8};
inline constexpr TCoreCommand Exit{9};
inline constexpr TCoreCommand ToggleMainWindow{10};
inline constexpr TCoreCommand Shutdown{11};
inline constexpr TCoreCommand VisualNext{12};
inline constexpr TCoreCommand VisualPrev{13};
inline constexpr TCoreCommand Play{14};
inline constexpr TCoreCommand PlayPause{15};
inline constexpr TCoreCommand PreviousPlaylist{16};
inline constexpr TCoreCommand Pause{17};
inline constexpr TCoreCommand Stop{18};
inline constexpr TCoreCommand Next{19};
inline constexpr TCoreCommand Prev{20};
inline constexpr TCoreCommand OpenFiles{21};
inline constexpr TCoreCommand OpenFolder{22};
inline constexpr TCoreCommand OpenPlaylists{23};
inline constexpr TCoreCommand PlaylistSave{24};
inline constexpr TCoreCommand BookmarksManager{25};
inline constexpr TCoreCommand BookmarksAdd{26};
inline constexpr TCoreCommand PlaylistRescan{27};
inline constexpr TCoreCommand PlaylistJumpToPlaying{28};
inline constexpr TCoreCommand PlaylistDeleteAll{29};
inline constexpr TCoreCommand PlaylistDeleteNonExists{30};
inline constexpr TCoreCommand PlaylistDeleteNonSelected{31};
inline constexpr TCoreCommand DeletePlayingFile{32};
inline constexpr TCoreCommand PlaylistDeleteSelected{33};
inline constexpr TCoreCommand PlaylistDeleteSelectedFiles{34};
inline constexpr TCoreCommand PlaylistDeleteNonActive{35};
inline constexpr TCoreCommand PlaylistDeleteNonActiveFiles{36};
inline constexpr TCoreCommand PlaylistDeleteDuplicates{37};
inline constexpr TCoreCommand PlaylistSortByArtist{38};
inline constexpr TCoreCommand PlaylistSortByTitle{39};
inline constexpr TCoreCommand PlaylistSortByFileName{40};
inline constexpr TCoreCommand PlaylistSortByDuration{41};
inline constexpr TCoreCommand PlaylistShuffle{42};
inline constexpr TCoreCommand PlaylistReverse{43};
inline constexpr TCoreCommand PlaylistSwitchOn{44};
inline constexpr TCoreCommand PlaylistSwitchOff{45};
inline constexpr TCoreCommand PlaylistAddFiles{46};
inline constexpr TCoreCommand PlaylistAddFolder{47};
inline constexpr TCoreCommand PlaylistAddPlaylists{48};
inline constexpr TCoreCommand PlaylistAddURL{49};
inline constexpr TCoreCommand QuickTagEditor{51};
inline constexpr TCoreCommand AdvancedSearch{52};
inline constexpr TCoreCommand DSPManager{53};
inline constexpr TCoreCommand PlaylistReload{55};
inline constexpr TCoreCommand VisualStart{57};
inline constexpr TCoreCommand VisualStop{58};
} // namespace cmd

// Properties: Param1 0 reads, 1 writes; Param2 points to the value, of the type given here.
// Switches are Integer (0 off, non-zero on; -1 reads as on).
namespace prop {
using zolvcm::TCoreProperty;
inline constexpr TCoreProperty<float> Volume{4097};
inline constexpr TCoreProperty<int32_t> Mute{4098};
inline constexpr TCoreProperty<float> Balance{4099};
inline constexpr TCoreProperty<float> Chorus{4100};
inline constexpr TCoreProperty<float> Echo{4101};
inline constexpr TCoreProperty<float> Enhancer{4102};
inline constexpr TCoreProperty<float> Flanger{4103};
inline constexpr TCoreProperty<float> Reverb{4104};
inline constexpr TCoreProperty<float> Pitch{4105};
inline constexpr TCoreProperty<float> Speed{4106};
inline constexpr TCoreProperty<float> Tempo{4107};
inline constexpr TCoreProperty<float> TrueBass{4108};
inline constexpr TCoreProperty<float> Preamp{4109};
inline constexpr TCoreProperty<int32_t> EqualizerActive{4110};
// Param1: band * 65536 + (0 read, 1 write).
inline constexpr TCoreProperty<float> EqualizerBand{4111};
inline constexpr TCoreProperty<int32_t> PlayerState{4112};
inline constexpr TCoreProperty<float> Position{4113};
inline constexpr TCoreProperty<float> Duration{4114};
inline constexpr TCoreProperty<int32_t> PartRepeat{4115};
inline constexpr TCoreProperty<int32_t> Repeat{4116};
inline constexpr TCoreProperty<int32_t> Shuffle{4117};
inline constexpr TCoreProperty<int32_t> MainWindowHandle{4118};
inline constexpr TCoreProperty<int32_t> StayOnTop{4119};
inline constexpr TCoreProperty<int32_t> ReverseTimer{4120};
inline constexpr TCoreProperty<int32_t> HiddenToTray{4121};
inline constexpr TCoreProperty<int32_t> RepeatSingleFilePlaylists{4122};
inline constexpr TCoreProperty<int32_t> PlaylistPlaybackMode{4123};
inline constexpr TCoreProperty<int32_t> StopAfterTrack{4124};
inline constexpr TCoreProperty<int32_t> RadioCapture{4125};
inline constexpr TCoreProperty<int32_t> Loaded{4126};
inline constexpr TCoreProperty<int32_t> FullScreenVisual{4127};
} // namespace prop

// Events: every hook hears them.
namespace evt {
using zolvcm::TCoreEvent;
inline constexpr TCoreEvent CommandStateChanged{8193};
inline constexpr TCoreEvent ConfigChanged{8194};
inline constexpr TCoreEvent StreamStarted{8195};
inline constexpr TCoreEvent StreamTagsChanged{8196};
inline constexpr TCoreEvent StreamFinished{8197};
inline constexpr TCoreEvent PlayerStateChanged{8198};
// Param1: the property; Param2 points to its new value.
inline constexpr TCoreEvent PropertyChanged{8199};
inline constexpr TCoreEvent OptionsPagesChanged{8200};
inline constexpr TCoreEvent OptionsPageModified{8201};
inline constexpr TCoreEvent EmbeddedVisualChanged{8203};
inline constexpr TCoreEvent FileMarkChanged{8204};
inline constexpr TCoreEvent FileMarksFlushed{8206};
inline constexpr TCoreEvent SkinLoaded{8207};
inline constexpr TCoreEvent PositionChanged{8208};
inline constexpr TCoreEvent LanguageChanged{8209};
inline constexpr TCoreEvent Loaded{8210};
// The program is about to close: visuals stop, listeners let go.
inline constexpr TCoreEvent BeforeExit{8211};
inline constexpr TCoreEvent PlayingFileInfoChanged{8212};
} // namespace evt
