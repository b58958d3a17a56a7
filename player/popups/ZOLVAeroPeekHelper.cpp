/*
 * Keeps the taskbar entry in step with the player. Core messages arrive through the hook and are
 * sorted into state and position changes, which become the middle button's image, the overlay
 * index and the progress on the preview. Clicks go the other way, from the preview's event to a
 * command for the core. The order of the buttons added in the constructor is shared by LangApply,
 * UpdateState and ButtonClick, so these must change together.
 */
#include "player/popups/ZOLVAeroPeekHelper.h"

#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.MUI.h"

#include <cmath>

namespace {
constexpr const char16_t* kSection = u"win7taskbar";
enum { stateStopped = 0, statePaused = 1, statePlaying = 2 };

// Rounds to the nearest second, so 12.6 gives 13, and turns negative values into 0. NaN and
// infinity are caught first because llround has no defined result for them.
std::int64_t WholeSeconds(Cardinal prop) {
    const float value = CorePropertyGetValue(prop, 0.0f);
    return std::isfinite(value) ? std::int64_t(std::llround(std::max(0.0f, value))) : 0;
}
} // namespace

TZOLVAeroPeekHelper::TZOLVAeroPeekHelper(HWND applicationWindow)
    : preview_(std::make_unique<TVUXAeroPeek>(applicationWindow)) {
    preview_->OnButtonClick = TVUXAeroPeekButtonClickEvent(this, &TZOLVAeroPeekHelper::ButtonClick);
    hook_.Hook();
    preview_->ButtonAdd(UnicodeString(), kImagePrevious);
    preview_->ButtonAdd(UnicodeString(), kImagePause);
    preview_->ButtonAdd(UnicodeString(), kImageNext);
    LangApply();
}

TZOLVAeroPeekHelper::~TZOLVAeroPeekHelper() {
    // Stops core messages before the members go, since CoreMessage works on preview_.
    hook_.Unhook();
}

void TZOLVAeroPeekHelper::ConfigLoad(TVUXIniFile* ini) {
    SetShowStatusAtIcon(ini->ReadBool(kSection, u"ShowStatusAtIcon", true));
    preview_->SetShowStatusAsColor(ini->ReadBool(kSection, u"ShowStatusAsColor", true));
    preview_->SetShowProgress(ini->ReadBool(kSection, u"ShowPlayingProgress", true));
    preview_->SetShowProgressCanBeIndeterminate(
        ini->ReadBool(kSection, u"ShowPlayingProgressCanBeIndeterminate", true));
}

void TZOLVAeroPeekHelper::ConfigSave(TVUXIniFile* ini) {
    ini->WriteBool(kSection, u"ShowStatusAtIcon", showStatusAtIcon_);
    ini->WriteBool(kSection, u"ShowStatusAsColor", preview_->ShowStatusAsColor());
    ini->WriteBool(kSection, u"ShowPlayingProgress", preview_->ShowProgress());
    ini->WriteBool(kSection, u"ShowPlayingProgressCanBeIndeterminate",
                   preview_->ShowProgressCanBeIndeterminate());
}

void TZOLVAeroPeekHelper::LangApply() {
    const char16_t* keys[] = {u"N95", u"acPlayerPlayPause", u"N96"};
    for (Integer i = 0; i < preview_->ButtonCount() && i < 3; ++i)
        preview_->Button(i).Hint = LangGet(u"ZOLV", keys[i]);
}

void TZOLVAeroPeekHelper::SetShowStatusAtIcon(bool value) {
    if (value == showStatusAtIcon_) return;
    showStatusAtIcon_ = value;
    UpdateState();
}

void TZOLVAeroPeekHelper::UpdateProgress() {
    preview_->UpdateProgress(WholeSeconds(prop::Position), WholeSeconds(prop::Duration));
}

void TZOLVAeroPeekHelper::UpdateState() {
    const Integer state = CoreProperty(prop::PlayerState, Integer(stateStopped));
    // The image shows what a click will do: pause while playing, play while paused or stopped.
    if (preview_->ButtonCount() > 1)
        preview_->Button(1).ImageIndex = state == statePlaying ? kImagePause : kImagePlay;
    preview_->SetProgressState(state == statePaused ? appsPaused : appsNormal);
    // Starts from none, so a stopped player or a switched-off setting leaves -1; a paused one with
    // the setting on ends at 1.
    overlay_ = -1;
    if (showStatusAtIcon_ && state == statePlaying) overlay_ = kImagePlay;
    if (showStatusAtIcon_ && state == statePaused) overlay_ = kImagePause;
    if (state == stateStopped) UpdateProgress();
}

void TZOLVAeroPeekHelper::CoreMessage(Cardinal message, Integer, void*, HRESULT&) {
    switch (message) {
    case evt::StreamStarted:
    case evt::StreamTagsChanged:
    case evt::PlayerStateChanged:
        UpdateState();
        break;
    case evt::PositionChanged:
        UpdateProgress();
        break;
    default:
        break;
    }
}

void TZOLVAeroPeekHelper::ButtonClick(TObject*, Integer index) {
    // Index 1, the middle button, sends PlayPause; an index outside 0 to 2 sends nothing.
    static constexpr Cardinal commands[] = {cmd::Prev, cmd::PlayPause, cmd::Next};
    if (index >= 0 && index < 3) CoreSend(commands[index]);
}

ZOLV_CLASS_IMPL(TZOLVAeroPeekHelper)
