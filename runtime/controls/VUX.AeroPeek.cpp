/*
 * Holds the state behind a window's taskbar entry: a jump list, thumb buttons and a progress
 * display. Buttons can change only until they are marked as added. The progress setters store a
 * changed value and call SyncProgress, which reduces the state to a fraction and a visible flag
 * and passes them to the installed progress sink when either differs from the last pair recorded.
 */
#include "runtime/controls/VUX.AeroPeek.h"

#include "platform/rtl/SysUtils.h"
#include "platform/win/WinTray.h"

ZOLV_CLASS_IMPL(TVUXAeroPeek)

Integer TVUXAeroPeekJumpToList::AddItem(const UnicodeString& path, const UnicodeString& arguments,
                                        const UnicodeString& title, const UnicodeString& iconFile,
                                        Integer iconIndex) {
    TVUXAeroPeekJumpToObjectListItem item;
    item.Path = path;
    item.Arguments = arguments;
    item.Title = title;
    item.IconFile = iconFile;
    item.IconIndex = iconIndex;
    items_.push_back(item);
    // The zero-based index of the new entry: the first call returns 0. Equal entries are not
    // merged.
    return Integer(items_.size()) - 1;
}

TVUXAeroPeek::TVUXAeroPeek(HWND window) : window_(window) {}

TVUXAeroPeek::~TVUXAeroPeek() = default;

// Callers run this before touching buttons_, so the exception leaves the list as it was.
void TVUXAeroPeek::CheckButtonsEditable() const {
    if (buttonsAdded_)
        throw Exception(u"You cannot add or remove thumb buttons after aero peek initialization");
}

Integer TVUXAeroPeek::ButtonAdd(const UnicodeString& hint, Integer imageIndex) {
    CheckButtonsEditable();
    TVUXAeroPeekButton b;
    b.Hint = hint;
    b.ImageIndex = imageIndex;
    buttons_.push_back(b);
    return Integer(buttons_.size()) - 1;
}

// An index out of range is ignored, but a locked list throws whatever the index. Buttons after the
// deleted one move down by one, so indexes ButtonAdd gave for them no longer match.
void TVUXAeroPeek::ButtonDelete(Integer index) {
    CheckButtonsEditable();
    if (index >= 0 && index < ButtonCount()) buttons_.erase(buttons_.begin() + index);
}

void TVUXAeroPeek::ButtonsClear() {
    CheckButtonsEditable();
    buttons_.clear();
}

void TVUXAeroPeek::UpdateProgress(std::int64_t position, std::int64_t total) {
    if (position == position_ && total == total_) return;
    position_ = position;
    total_ = total;
    SyncProgress();
}

void TVUXAeroPeek::SetProgressState(TVUXAeroPeekProgressState value) {
    if (state_ == value) return;
    state_ = value;
    SyncProgress();
}

void TVUXAeroPeek::SetShowProgress(bool value) {
    if (showProgress_ == value) return;
    showProgress_ = value;
    SyncProgress();
}

void TVUXAeroPeek::SetShowProgressCanBeIndeterminate(bool value) {
    if (indeterminate_ == value) return;
    indeterminate_ = value;
    SyncProgress();
}

void TVUXAeroPeek::SetShowStatusAsColor(bool value) {
    if (asColor_ == value) return;
    asColor_ = value;
    SyncProgress();
}

// A launcher entry shows a fraction and nothing of the state's colour: a bar in a colour shows
// as full, an indeterminate one as empty.
void TVUXAeroPeek::SyncProgress() {
    double fraction = 0;
    bool visible = false;
    if (showProgress_ && GetProgressPresents()) {
        visible = true;
        // A zero total must not reach the division. Otherwise the position is clamped: 150 of 100
        // gives 1.0, -5 of 100 gives 0.
        if (total_ == 0)
            fraction = indeterminate_ || !asColor_ ? 0.0 : 1.0;
        else
            fraction = double(std::max<std::int64_t>(0, std::min(position_, total_))) / double(total_);
    } else if (asColor_ && GetProgressPresents()) {
        visible = true;
        fraction = 1.0;
    }
    // Different inputs can give the same picture: going from 1 of 2 to 2 of 4 stays at 0.5 and
    // sends nothing.
    if (fraction == sentFraction_ && visible == sentVisible_) return;
    sentFraction_ = fraction;
    sentVisible_ = visible;
    if (auto sink = win::InstalledTaskbarProgressSink()) sink->SetProgress(fraction, visible);
}

// Missing keys read as true. Loading through the setters brings the taskbar in step at once.
void TVUXAeroPeek::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) {
    if (!ini) return;
    SetShowProgress(ini->ReadBool(section, u"ShowPlayingProgress", true));
    SetShowStatusAsColor(ini->ReadBool(section, u"ShowStatusAsColor", true));
}

void TVUXAeroPeek::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) {
    if (!ini) return;
    ini->WriteBool(section, u"ShowPlayingProgress", showProgress_);
    ini->WriteBool(section, u"ShowStatusAsColor", asColor_);
}
