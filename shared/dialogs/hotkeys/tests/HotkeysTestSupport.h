#pragma once
// A program's action list with named actions that count their runs, and its hotkeys manager, on
// the headless window back end with a fake clock.

#include "platform/vcl/ActnList.h"
#include "platform/win/Clock.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"
#include "shared/dialogs/hotkeys/ZOLVHotkeysManager.h"

#include <map>
#include <memory>
#include <string>

namespace hotkeystest {

inline void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

class Program : public TObject {
public:
    explicit Program(std::initializer_list<const char16_t*> names) : owner_(new TComponent(nullptr)) {
        list_ = new TActionList(owner_.get());
        for (const char16_t* n : names)
            AddAction(n);
    }
    TAction* AddAction(const UnicodeString& name) {
        auto* a = new TAction(owner_.get());
        a->SetName(name);
        a->SetCaption(name);
        a->SetActionList(list_);
        a->OnExecute = TNotifyEvent(this, &Program::Executed);
        actions_[name] = a;
        return a;
    }
    TAction* operator[](const UnicodeString& name) const { return actions_.at(name); }
    int Runs(const UnicodeString& name) const {
        auto it = runs_.find(name);
        return it == runs_.end() ? 0 : it->second;
    }
    TActionList* List() const { return list_; }

private:
    void Executed(TObject* sender) { ++runs_[static_cast<TComponent*>(sender)->Name()]; }
    std::unique_ptr<TComponent> owner_;
    TActionList* list_;
    std::map<UnicodeString, TAction*> actions_;
    std::map<UnicodeString, int> runs_;
};

} // namespace hotkeystest
