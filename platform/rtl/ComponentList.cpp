#include "platform/rtl/ComponentList.h"

// Receives the free notifications of the listed components for the list.
class TComponentList::Nexus : public TComponent {
public:
    explicit Nexus(TComponentList* list) : TComponent(nullptr), list_(list) {}
    void Notification(TComponent* c, TOperation op) override {
        if (op == opRemove && list_) list_->Dying(c);
        TComponent::Notification(c, op);
    }
    TComponentList* list_;
};

ZOLV_CLASS_IMPL(TComponentList)

TComponentList::TComponentList(bool ownsObjects) : TObjectList(ownsObjects), nexus_(new Nexus(this)) {}

TComponentList::~TComponentList() {
    Clear();
    static_cast<Nexus*>(nexus_.get())->list_ = nullptr;
}

void TComponentList::Dying(TComponent* c) {
    // The component frees itself: take it out without freeing it again.
    while (TObjectList::Extract(c)) {
    }
}

void TComponentList::Notify(void* item, TListNotification action) {
    auto* c = static_cast<TComponent*>(static_cast<TObject*>(item));
    if (action == lnAdded) {
        c->FreeNotification(nexus_.get());
    } else if (IndexOf(c) < 0) {
        c->RemoveFreeNotification(nexus_.get());
    }
    TObjectList::Notify(item, action);
}
