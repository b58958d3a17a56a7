/*
 * Watches for removable volumes by comparing snapshots of the mount table. The timer calls
 * Refresh, which sets the mount points found now against those in known_ and passes the
 * differences to the listeners. The constructor and SetSources fill known_ silently, so volumes
 * already mounted then are not announced as arrivals. The derived manager's media and eject
 * answers do not use known_: each reads the table anew.
 */
#include "shared/dialogs/ZOLV.DeviceManager.h"

#include "platform/rtl/UnicodeConv.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVDeviceCustomManager)
ZOLV_CLASS_IMPL(TZOLVDeviceManager)

TZOLVDeviceCustomManager::TZOLVDeviceCustomManager() {
    for (const shell::MountedVolume& v : RemovableVolumes())
        known_.push_back(rtl::Utf8ToUtf16(v.mountPoint));
    timer_ =
        std::make_unique<TVUXTimer>(TNotifyEvent(this, &TZOLVDeviceCustomManager::TimerTick), 1000, true);
}

TZOLVDeviceCustomManager::~TZOLVDeviceCustomManager() = default;

// Holds a reference until ListenerRemove. Null is ignored, but a listener added twice is stored
// and called twice; one ListenerRemove then takes out both entries.
void TZOLVDeviceCustomManager::ListenerAdd(IZOLVDeviceChangeListener* listener) {
    if (listener) listeners_.emplace_back(listener);
}

void TZOLVDeviceCustomManager::ListenerRemove(IZOLVDeviceChangeListener* listener) {
    std::erase_if(listeners_,
                  [&](const ComPtr<IZOLVDeviceChangeListener>& l) { return l.Get() == listener; });
}

void TZOLVDeviceCustomManager::DeviceArrival(const UnicodeString& drive) {
    // A copy: a listener may remove itself.
    const auto listeners = listeners_;
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it)
        (*it)->DeviceArrival(drive);
}

void TZOLVDeviceCustomManager::DeviceRemoved(const UnicodeString& drive) {
    // The copy holds references too, so a listener taken out during the round stays alive and
    // still gets this call.
    const auto listeners = listeners_;
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it)
        (*it)->DeviceRemoved(drive);
}

std::vector<shell::MountedVolume> TZOLVDeviceCustomManager::RemovableVolumes() {
    std::vector<shell::MountedVolume> all = shell::ReadMountedVolumes(mountsFile_, sysRoot_);
    std::erase_if(all, [](const shell::MountedVolume& v) { return !v.removable; });
    return all;
}

void TZOLVDeviceCustomManager::SetSources(const std::string& mountsFile, const std::string& sysRoot) {
    mountsFile_ = mountsFile;
    sysRoot_ = sysRoot;
    known_.clear();
    for (const shell::MountedVolume& v : RemovableVolumes())
        known_.push_back(rtl::Utf8ToUtf16(v.mountPoint));
}

// Only mount points are compared, so a volume exchanged for another at the same place between two
// looks is not reported. A mount point listed more than once in the table is counted once.
void TZOLVDeviceCustomManager::Refresh() {
    std::vector<UnicodeString> now;
    for (const shell::MountedVolume& v : RemovableVolumes())
        if (std::find(now.begin(), now.end(), rtl::Utf8ToUtf16(v.mountPoint)) == now.end())
            now.push_back(rtl::Utf8ToUtf16(v.mountPoint));
    // known_ is brought up to date before any listener runs, so a Refresh started from within a
    // listener does not report the same changes again.
    const std::vector<UnicodeString> before = std::exchange(known_, now);
    // Removals are told before arrivals: with A and B before and B and C now, listeners hear that
    // A went, then that C came.
    for (const UnicodeString& gone : before)
        if (std::find(now.begin(), now.end(), gone) == now.end()) DeviceRemoved(gone);
    for (const UnicodeString& came : now)
        if (std::find(before.begin(), before.end(), came) == before.end()) DeviceArrival(came);
}

void TZOLVDeviceCustomManager::TimerTick(TObject*) {
    Refresh();
}

// The mount point must match exactly, to the letter and the slash. On false, volume is left as it
// was.
bool TZOLVDeviceManager::Find(const UnicodeString& drive, shell::MountedVolume& volume) {
    const std::string mountPoint = rtl::Utf16ToUtf8(drive);
    for (shell::MountedVolume& v : RemovableVolumes())
        if (v.mountPoint == mountPoint) {
            volume = std::move(v);
            return true;
        }
    return false;
}

bool TZOLVDeviceManager::IsMediaPresent(const UnicodeString& drive) {
    shell::MountedVolume v;
    return Find(drive, v);
}

bool TZOLVDeviceManager::CanEject(const UnicodeString& drive) {
    shell::MountedVolume v;
    return Find(drive, v) && shell::UDisksAvailable();
}

// Ejecting works on the device behind the mount point, not on the path; any result other than
// Ejected counts as false.
bool TZOLVDeviceManager::Eject(const UnicodeString& drive) {
    shell::MountedVolume v;
    return Find(drive, v) && shell::EjectVolume(v.device) == shell::EjectResult::Ejected;
}

TZOLVDeviceCustomManager* DeviceManager() {
    static std::unique_ptr<TZOLVDeviceManager> manager(rtl::New<TZOLVDeviceManager>());
    return manager.get();
}
