#pragma once
// Removable volumes on Linux: what the mount table says is mounted from a block device that
// sysfs marks removable (its own "removable" flag or its whole disk's), and ejecting through
// udisks2 on the system bus (unmount the file system, then eject its drive). Without udisks2
// ejecting fails quietly; listing needs only the mount table.
//
// Threading: any thread; nothing is shared.

#include <string>
#include <vector>

namespace shell {

struct MountedVolume {
    std::string device;     // "/dev/sdb1"
    std::string mountPoint; // "/media/user/STICK" (unescaped)
    std::string fsType;
    bool removable = false; // sysfs says so
};

// Every block-device mount of the table ("/dev/..." sources), removable or not, in its order.
// The roots are for tests: the mount table file and the folder holding "class/block".
std::vector<MountedVolume> ReadMountedVolumes(const std::string& mountsFile = "/proc/mounts",
                                              const std::string& sysRoot = "/sys");

// The udisks2 object of a block device ("/dev/sdb1" -> ".../block_devices/sdb1", other bytes
// escaped as "_xx").
std::string UDisksBlockObject(const std::string& device);

// udisks2 runs on the system bus.
bool UDisksAvailable();

enum class EjectResult { Ejected, NoService, Failed };
// Unmounts the device's file system and ejects its drive through udisks2.
EjectResult EjectVolume(const std::string& device, std::string* why = nullptr);

} // namespace shell
