/*
 * Builds menu items from other menus and from mounted drives, and converts the process priority to
 * and from a small number. The menu routines create each new item with the owner of the menu it
 * goes into and return at once when that menu is null. The priority pair keeps no state: each call
 * asks or tells the system.
 */
#include "shared/dialogs/ZOLVApplicationUtils.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Process.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/dialogs/ZOLV.DeviceManager.h"

void CopySubMenu(TMenuItem* target, TMenuItem* source) {
    if (!target) return;
    target->Clear();
    // A null source runs no pass, so the target ends up empty and hidden.
    for (Integer i = 0; source && i < source->Count(); ++i) {
        TMenuItem* from = source->Items(i);
        if (!from->Visible()) continue;
        auto* item = new TMenuItem(target->Owner());
        item->SetCaption(from->Caption());
        item->SetHint(from->Hint());
        item->SetShortCut(from->ShortCut());
        item->OnClick = from->OnClick;
        item->SetTag(from->Tag());
        item->SetImageIndex(from->ImageIndex());
        item->SetAction(from->Action());
        item->SetChecked(from->Checked());
        target->Add(item);
        // The recursion also sets the copy's visibility, hiding one whose children are all hidden.
        // Leaves must not go through it, or having no children would hide them.
        if (from->Count() > 0) CopySubMenu(item, from);
    }
    target->SetVisible(target->Count() > 0);
}

void PopulateFlashDrives(TMenuItem* menuItem, TNotifyEvent onClick) {
    if (!menuItem) return;
    TZOLVDeviceCustomManager* manager = DeviceManager();
    for (const shell::MountedVolume& v : manager->RemovableVolumes()) {
        const UnicodeString root = rtl::Utf8ToUtf16(v.mountPoint);
        if (!manager->IsMediaPresent(root)) continue;
        // The volume's name is the last part of where the desktop mounted it.
        UnicodeString name = rtl::Utf8ToUtf16(v.mountPoint.substr(v.mountPoint.rfind('/') + 1));
        // A mount point ending in a slash leaves no last part, so a language message stands in.
        if (name.empty()) name = LangGetMsgPart(137, 0);
        auto* item = new TMenuItem(menuItem->Owner());
        item->SetCaption(name + u" (" + root + u")");
        item->SetHint(root);
        item->SetTag(2);
        item->OnClick = onClick;
        menuItem->Add(item);
    }
}

Integer ProcessGetPriority() {
    switch (GetCurrentProcessPriorityClass()) {
    case HIGH_PRIORITY_CLASS:
        return 0;
    case IDLE_PRIORITY_CLASS:
        return 2;
    // Classes other than high and idle read as 1, so setting the value just read can change them
    // to normal.
    default:
        return 1;
    }
}

void ProcessSetPriority(Integer value) {
    SetCurrentProcessPriorityClass(value == 0   ? HIGH_PRIORITY_CLASS
                                   : value == 2 ? IDLE_PRIORITY_CLASS
                                                : NORMAL_PRIORITY_CLASS);
}
