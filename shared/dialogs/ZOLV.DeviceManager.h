#pragma once
// Removable volumes (USB sticks, memory cards, discs): listeners hear of each one mounted or
// gone, by its mount point (Linux has no drive letters), a media test, and ejecting through
// udisks2. The mount table is looked at once a second on the main thread's timer; where udisks2
// is absent ejecting answers false and nothing else changes.
//
// Threading: main thread only.

#include "platform/shell/RemovableVolumes.h"
#include "runtime/foundation/VUX.Classes.h"

#include <memory>
#include <vector>

struct IZOLVDeviceChangeListener : IUnknown {
    ZOLV_INTERFACE(IZOLVDeviceChangeListener, "{D1831BA9-C45E-443E-BBD6-03B2A0FEF98B}")
    virtual void DeviceArrival(const UnicodeString& drive) = 0;
    virtual void DeviceRemoved(const UnicodeString& drive) = 0;
};

class TZOLVDeviceCustomManager : public TObject {
    ZOLV_CLASS(TZOLVDeviceCustomManager, TObject)
public:
    TZOLVDeviceCustomManager();
    ~TZOLVDeviceCustomManager() override;

    void ListenerAdd(IZOLVDeviceChangeListener* listener);
    void ListenerRemove(IZOLVDeviceChangeListener* listener);
    // Tell every listener, from the last added to the first.
    void DeviceArrival(const UnicodeString& drive);
    void DeviceRemoved(const UnicodeString& drive);

    virtual bool CanEject(const UnicodeString& drive) = 0;
    virtual bool Eject(const UnicodeString& drive) = 0;
    virtual bool IsMediaPresent(const UnicodeString& drive) = 0;

    // The removable volumes mounted now, in the mount table's order.
    std::vector<shell::MountedVolume> RemovableVolumes();
    // Reads the mount table and reports removable volumes that came or went since the last look.
    void Refresh();
    // Where the mount table and sysfs are read (tests), taken as the known state; the timer keeps
    // running.
    void SetSources(const std::string& mountsFile, const std::string& sysRoot);

private:
    void TimerTick(TObject*);

    std::vector<ComPtr<IZOLVDeviceChangeListener>> listeners_;
    std::vector<UnicodeString> known_;
    std::string mountsFile_ = "/proc/mounts", sysRoot_ = "/sys";
    std::unique_ptr<TVUXTimer> timer_;
};

class TZOLVDeviceManager : public TZOLVDeviceCustomManager {
    ZOLV_CLASS(TZOLVDeviceManager, TZOLVDeviceCustomManager)
public:
    // A removable volume is mounted there and udisks2 runs.
    bool CanEject(const UnicodeString& drive) override;
    bool Eject(const UnicodeString& drive) override;
    // A removable volume is mounted there.
    bool IsMediaPresent(const UnicodeString& drive) override;

private:
    bool Find(const UnicodeString& drive, shell::MountedVolume& volume);
};

// The process's manager, made on first use.
TZOLVDeviceCustomManager* DeviceManager();
