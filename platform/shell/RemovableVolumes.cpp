/*
 * Turns the mount table into a list of volumes, and ejects one through D-Bus calls to udisks2.
 * Listing reads text files only: each line is split, unescaped, and its device looked up in sysfs.
 * Ejecting starts from the device path alone, which is mapped to a udisks2 object name; that
 * object's Drive property then names the object to eject. The two halves share no state, so a
 * volume may have gone between listing and ejecting, which then shows as a failed call.
 */
#include "platform/shell/RemovableVolumes.h"

#include "platform/shell/DBusCall.h"

#include <fstream>
#include <sstream>

namespace shell {

namespace {
// The mount table writes space, tab, newline and backslash as octal escapes.
std::string UnescapeMountField(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The bound needs three characters after the backslash: "\040" at the end of a string has
        // i + 3 == size - 1 and still decodes to a space, while a shorter tail is copied as it is.
        if (s[i] == '\\' && i + 3 < s.size()) {
            const std::string oct = s.substr(i + 1, 3);
            if (oct.size() == 3 && oct.find_first_not_of("01234567") == std::string::npos) {
                out += char(std::stoi(oct, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// A missing, unreadable or non-numeric file counts as 0, so callers can probe paths that may not
// exist.
bool ReadFlag(const std::string& path) {
    std::ifstream in(path);
    int v = 0;
    return in >> v && v != 0;
}

// The device's own flag, or that of the disk it is a partition of.
bool IsRemovableBlock(const std::string& device, const std::string& sysRoot) {
    const std::string name = device.substr(device.rfind('/') + 1);
    if (name.empty() || name.find("..") != std::string::npos) return false;
    const std::string block = sysRoot + "/class/block/" + name;
    if (ReadFlag(block + "/removable")) return true;
    // The class/block entry is a symbolic link into the device tree, where a partition's folder
    // lies inside its disk's: for sdb1, ".." is resolved after following the link and reaches sdb.
    return ReadFlag(block + "/../removable");
}
} // namespace

std::vector<MountedVolume> ReadMountedVolumes(const std::string& mountsFile, const std::string& sysRoot) {
    std::vector<MountedVolume> out;
    std::ifstream in(mountsFile);
    std::string line;
    while (std::getline(in, line)) {
        // Split before unescaping: an escaped space in a mount point would otherwise break the
        // field in two.
        std::istringstream fields(line);
        std::string source, target, type;
        if (!(fields >> source >> target >> type)) continue;
        if (source.rfind("/dev/", 0) != 0) continue;
        MountedVolume v;
        v.device = UnescapeMountField(source);
        v.mountPoint = UnescapeMountField(target);
        v.fsType = type;
        v.removable = IsRemovableBlock(v.device, sysRoot);
        out.push_back(std::move(v));
    }
    return out;
}

std::string UDisksBlockObject(const std::string& device) {
    static const char hex[] = "0123456789abcdef";
    std::string name = device.substr(device.rfind('/') + 1), escaped;
    // Unsigned, so that bytes from 0x80 up give a hex index of 0 to 15. "dm-0" becomes "dm_2d0".
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            escaped += char(c);
        } else {
            escaped += '_';
            escaped += hex[c >> 4];
            escaped += hex[c & 15];
        }
    }
    return "/org/freedesktop/UDisks2/block_devices/" + escaped;
}

bool UDisksAvailable() {
    std::vector<dbus::Value> reply;
    return dbus::Call(dbus::Bus::System, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus", "NameHasOwner",
                      {dbus::Value::String("org.freedesktop.UDisks2")}, &reply, 5000) &&
           !reply.empty() && reply[0].kind == dbus::Value::Kind::Bool && reply[0].flag;
}

EjectResult EjectVolume(const std::string& device, std::string* why) {
    constexpr const char* kService = "org.freedesktop.UDisks2";
    const std::string block = UDisksBlockObject(device);
    std::vector<dbus::Value> reply;
    std::string error;
    if (!UDisksAvailable()) {
        if (why) *why = "udisks2 is not running";
        return EjectResult::NoService;
    }
    reply.clear();
    if (!dbus::Call(dbus::Bus::System, kService, block.c_str(), "org.freedesktop.DBus.Properties", "Get",
                    {dbus::Value::String("org.freedesktop.UDisks2.Block"), dbus::Value::String("Drive")},
                    &reply, 10000, &error)) {
        if (why) *why = error;
        return EjectResult::Failed;
    }
    // udisks2 gives the object path "/" for a block device without a drive.
    if (reply.empty() || reply[0].kind != dbus::Value::Kind::ObjectPath || reply[0].text == "/") {
        if (why) *why = "the volume has no drive";
        return EjectResult::Failed;
    }
    const std::string drive = reply[0].text;
    // Unmounting fails when it is not mounted; the eject then decides.
    dbus::Call(dbus::Bus::System, kService, block.c_str(), "org.freedesktop.UDisks2.Filesystem", "Unmount",
               {dbus::Value::EmptyOptions()}, nullptr, 30000, &error);
    if (!dbus::Call(dbus::Bus::System, kService, drive.c_str(), "org.freedesktop.UDisks2.Drive", "Eject",
                    {dbus::Value::EmptyOptions()}, nullptr, 30000, &error)) {
        if (why) *why = error;
        return EjectResult::Failed;
    }
    return EjectResult::Ejected;
}

} // namespace shell
