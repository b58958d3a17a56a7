#pragma once
// The player dialogs' headless fixture: the player tests' controller fixture on the headless
// window back end, with keys and the pointer injected as a user gives them, and playlists of
// entries made from records (no files needed).

#include "player/app/tests/PlayerTestSupport.h"

#include "platform/rtl/NumberConv.h"
#include "platform/vcl/Forms.h"
#include "platform/win/WindowBackend.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/controls/tests/ControlsTestSupport.h"

#include <memory>
#include <vector>

namespace dialogstest {

using namespace playertest;

class DialogsFixture : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        previous_ = win::SetWindowBackend(backend_);
    }
    void TearDown() override {
        for (UINT vk : std::vector<UINT>(held_))
            Release(vk);
        Pump();
        win::SetWindowBackend(previous_);
        ControllerFixture::TearDown();
    }
    static void Pump() {
        Application->ProcessMessages();
        PumpMessages();
    }
    // A playlist of records: "<prefix><i>" titles by "Artist <i % 2>", i seconds plus one minute.
    TZOLVPlaylistStorage* Records(const UnicodeString& name, Integer count,
                                  const UnicodeString& prefix = u"Song ") {
        TZOLVPlaylistStorage* p = PlaylistController()->AddStorage(name, false);
        for (Integer i = 0; i < count; ++i) {
            TNUQFileInfo info;
            info.SetTitle(prefix + IntToStr(i));
            info.SetArtist(u"Artist " + IntToStr(i % 2));
            info.StreamInfo().Duration = Cardinal(60000 + i * 1000);
            p->InternalAddItem(u"/music/" + name + u"/" + IntToStr(i) + u".mp3", &info, -1);
        }
        return p;
    }
    void Key(UINT vk) {
        backend_->InjectKey(vk, true);
        backend_->InjectKey(vk, false);
        Pump();
    }
    void Hold(UINT vk) {
        backend_->InjectKey(vk, true);
        held_.push_back(vk);
        Pump();
    }
    void Release(UINT vk) {
        backend_->InjectKey(vk, false);
        std::erase(held_, vk);
        Pump();
    }
    void Chord(UINT modifier, UINT vk) {
        Hold(modifier);
        Key(vk);
        Release(modifier);
    }
    void MoveTo(TControl* control, TPoint at) {
        const TPoint p = control->ClientToScreen(at);
        backend_->InjectMouseMove({p.X, p.Y});
        Pump();
    }
    void Button(bool down, win::MouseButton b = win::MouseButton::Left) {
        backend_->InjectButton(b, down);
        Pump();
    }
    void Click(TControl* control, TPoint at, win::MouseButton b = win::MouseButton::Left) {
        MoveTo(control, at);
        Button(true, b);
        Button(false, b);
    }
    // A point on a list view's row, x from its left (on a text, so that a press starts a drag
    // rather than a selection band).
    static TPoint RowPoint(TVUXCustomListView* list, Integer row, Integer x = 60) {
        const TRect r = list->Items()->GetItem(row)->GetBounds();
        return TPoint(r.Left + x, (r.Top + r.Bottom) / 2);
    }
    // The rows' texts of one column.
    static std::vector<UnicodeString> Column(TVUXCustomListView* list, Integer column) {
        std::vector<UnicodeString> out;
        for (Integer i = 0; i < list->GetCount(); ++i)
            out.push_back(list->Items()->GetItem(i)->GetString(column));
        return out;
    }
    static void SelectRows(TVUXCustomListView* list, std::initializer_list<Integer> rows) {
        list->SelectNone();
        for (Integer r : rows)
            list->Select(list->Items()->GetItem(r), true);
        if (rows.size() > 0) list->SetFocusedItem(*rows.begin(), false);
    }

    std::shared_ptr<win::HeadlessBackend> backend_ = std::make_shared<win::HeadlessBackend>();

private:
    std::shared_ptr<win::WindowBackend> previous_;
    std::vector<UINT> held_;
};

} // namespace dialogstest
