#pragma once
// Small helpers of the programs: copying menus, the removable drives as "send to" menu items,
// and the priority class of the running process (0 high, 1 normal, 2 idle, as the "System"
// option page shows it).
//
// Threading: main thread (menus); the priority routines from any thread.

#include "platform/vcl/Menus.h"

// Replaces the target's children by copies of the source's visible children (recursively,
// hidden ones skipped with their sub-trees); the target is visible exactly when it has children.
void CopySubMenu(TMenuItem* target, TMenuItem* source);

// Appends one item (tag 2, hint the mount point, no shortcut or image) for each removable
// volume that holds media, in the order of the mount points. The caller removes earlier ones.
void PopulateFlashDrives(TMenuItem* menuItem, TNotifyEvent onClick);

Integer ProcessGetPriority();
// 0 high, 2 idle, anything else normal. Raising the priority may be refused by the system.
void ProcessSetPriority(Integer value);
