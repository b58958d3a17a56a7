#pragma once
// Taskbar features of a top-level window: thumbnail buttons, custom previews, the progress on the
// taskbar entry and a jump list of tasks. Linux taskbars have no thumbnail toolbars, iconic
// previews or jump lists, so those calls keep their bookkeeping and do nothing; the progress
// goes to the desktop's launcher entry (platform/win's TaskbarProgressSink) when there is one.
//
// Threading: main thread only.

#include "platform/vcl/Controls.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.INI.h"

#include <cstdint>
#include <vector>

enum TVUXAeroPeekProgressState { appsNormal, appsPaused, appsStopped };

class TVUXAeroPeek;
using TVUXAeroPeekButtonClickEvent = TDelegate<void(TObject* Sender, Integer ButtonIndex)>;

struct TVUXAeroPeekButton {
    bool Enabled = true;
    UnicodeString Hint;
    Integer ImageIndex = -1;
};

class TVUXAeroPeekJumpToObjectListItem {
public:
    UnicodeString Arguments, Title, Path, IconFile;
    Integer IconIndex = 0;
};

class TVUXAeroPeekJumpToList {
public:
    Integer AddItem(const UnicodeString& path, const UnicodeString& arguments, const UnicodeString& title,
                    const UnicodeString& iconFile, Integer iconIndex);
    void Clear() { items_.clear(); }
    Integer Count() const { return Integer(items_.size()); }
    const TVUXAeroPeekJumpToObjectListItem& GetItem(Integer index) const {
        return items_.at(std::size_t(index));
    }
    // There is no jump list to post to: the tasks stay with the program.
    void PostList() {}

private:
    std::vector<TVUXAeroPeekJumpToObjectListItem> items_;
};

class TVUXAeroPeek : public TObject {
    ZOLV_CLASS(TVUXAeroPeek, TObject)
public:
    explicit TVUXAeroPeek(HWND window);
    ~TVUXAeroPeek() override;

    // Buttons can be added or removed until they were handed to the taskbar (never, here: the
    // exception keeps its contract for callers that rely on it).
    Integer ButtonAdd(const UnicodeString& hint, Integer imageIndex);
    void ButtonDelete(Integer index);
    void ButtonsClear();
    Integer ButtonCount() const { return Integer(buttons_.size()); }
    TVUXAeroPeekButton& Button(Integer index) { return buttons_.at(std::size_t(index)); }
    TVUXAeroPeekJumpToList& JumpList() { return jumpList_; }

    void UpdateProgress(std::int64_t position, std::int64_t total);
    void UpdatePreview() {}
    void SetProgressState(TVUXAeroPeekProgressState value);
    void SetShowProgress(bool value);
    void SetShowProgressCanBeIndeterminate(bool value);
    void SetShowStatusAsColor(bool value);
    TVUXAeroPeekProgressState ProgressState() const { return state_; }
    bool ShowProgress() const { return showProgress_; }
    bool ShowProgressCanBeIndeterminate() const { return indeterminate_; }
    bool ShowStatusAsColor() const { return asColor_; }
    bool GetProgressPresents() const { return position_ > 0 || total_ > 0; }
    HWND OwnerWindow() const { return window_; }

    // "ShowPlayingProgress" and "ShowStatusAsColor", both true when missing.
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section);
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section);

    TVUXAeroPeekButtonClickEvent OnButtonClick;
    TNotifyEvent OnInitialize;

private:
    void CheckButtonsEditable() const;
    void SyncProgress();

    HWND window_;
    std::vector<TVUXAeroPeekButton> buttons_;
    TVUXAeroPeekJumpToList jumpList_;
    bool buttonsAdded_ = false;
    std::int64_t position_ = 0, total_ = 0;
    TVUXAeroPeekProgressState state_ = appsNormal;
    bool showProgress_ = true, indeterminate_ = true, asColor_ = true;
    // What the launcher entry was told last, so equal values go out once.
    double sentFraction_ = -1;
    bool sentVisible_ = false;
};
