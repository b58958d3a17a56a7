#include "platform/shell/NamespaceIds.h"

// Threading: the places are read anew on every call (the user's folders and the mounted volumes
// change while programs run), except for the places' icons, which are kept under a lock of
// their own until something the places depend on changed (PlaceIconName).

#include "platform/shell/ShellInternal.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {

const char* const kRootName = "Computer";
const char* const kRootIcon = "computer";

namespace {

constexpr std::size_t kMaxItems = 4096;

bool GoodPart(std::string_view part) {
    return !part.empty() && part != "." && part != ".." && part.find('/') == std::string_view::npos &&
           part.find('\0') == std::string_view::npos;
}

bool GoodAbsolute(std::string_view path) {
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string_view::npos) return false;
    if (path == "/") return true;
    std::size_t at = 1;
    while (at <= path.size()) {
        std::size_t next = path.find('/', at);
        if (next == std::string_view::npos) next = path.size();
        if (!GoodPart(path.substr(at, next - at))) return false;
        at = next + 1;
    }
    return true;
}

// The mount table escapes blanks, tabs, newlines and backslashes as octal (\040).
std::string UnescapeMount(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3') {
            out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool UnderVolumes(const std::string& mount) {
    for (const char* base : {"/media/", "/run/media/", "/mnt/"})
        if (mount.rfind(base, 0) == 0) return true;
    return mount == "/mnt";
}

// Block-device mounts in table order: mountinfo, else the older mounts table.
std::vector<MountInfo> MountedFileSystems() {
    std::vector<MountInfo> out;
    MountInfo m;
    std::ifstream info("/proc/self/mountinfo");
    if (info) {
        for (std::string line; std::getline(info, line);)
            if (ParseMountInfoLine(line, m)) out.push_back(m);
        return out;
    }
    std::ifstream mounts("/proc/self/mounts");
    for (std::string device, mount, type, rest;
         mounts >> device >> mount >> type && std::getline(mounts, rest);)
        out.push_back({UnescapeMount(mount), UnescapeMount(device), type});
    return out;
}

} // namespace

bool ParseMountInfoLine(const std::string& line, MountInfo& out) {
    // id parent major:minor root mount-point options [optional fields...] - type source options
    std::istringstream fields(line);
    std::string id, parent, devno, root, mount, options, field;
    if (!(fields >> id >> parent >> devno >> root >> mount >> options)) return false;
    while (fields >> field && field != "-") {
    }
    std::string type, source;
    if (field != "-" || !(fields >> type >> source)) return false;
    out = {UnescapeMount(mount), UnescapeMount(source), type};
    return true;
}

namespace {

// The places in their order; those that may be missing (the user folders, volumes and the trash)
// only when `exists` says they are there.
std::vector<Place> PlacesWhere(const std::function<bool(const std::string&)>& exists) {
    std::vector<Place> places;
    auto add = [&](const std::string& path, std::string name, const char* icon) {
        for (const Place& p : places)
            if (p.path == path) return;
        places.push_back({path, std::move(name), icon});
    };
    const std::string home = HomeDir();
    add(home, "Home", "user-home");
    // Music first: this is a music player.
    static const std::pair<const char*, const char*> kUserDirs[] = {
        {"MUSIC", "folder-music"},       {"DESKTOP", "user-desktop"},     {"DOCUMENTS", "folder-documents"},
        {"DOWNLOAD", "folder-download"}, {"PICTURES", "folder-pictures"}, {"VIDEOS", "folder-videos"}};
    for (auto [key, icon] : kUserDirs) {
        std::string d = UserDir(key);
        if (d != home && exists(d)) add(d, BaseName(d), icon);
    }
    add("/", "File System", "drive-harddisk");
    for (const MountInfo& m : MountedFileSystems())
        if (m.source.rfind("/dev/", 0) == 0 && UnderVolumes(m.mountPoint) && GoodAbsolute(m.mountPoint) &&
            exists(m.mountPoint))
            add(m.mountPoint, BaseName(m.mountPoint), "drive-removable-media");
    const std::string trash = DataHome() + "/Trash/files";
    if (GoodAbsolute(trash) && exists(trash)) add(trash, "Trash", "user-trash");
    return places;
}

// What the places are made of, as cheap to take as a few system calls: the environment that
// names the folders, the identity, size and times of user-dirs.dirs, and whether the mount table
// changed (its file polls as a priority event after every mount or unmount).
class PlacesWatch {
public:
    ~PlacesWatch() {
        if (mounts_ >= 0) ::close(mounts_);
    }
    // True when the places may differ from the last call's (always on the first call, and
    // always where the mount table cannot be watched).
    bool Changed() {
        bool changed = false;
        std::string environment;
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* v = std::getenv(name);
            environment += (v ? v : "") + std::string(1, '\0');
        }
        if (environment != environment_) {
            environment_ = std::move(environment);
            changed = true;
        }
        struct stat st {};
        std::string file;
        if (::stat((ConfigHome() + "/user-dirs.dirs").c_str(), &st) == 0)
            file = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
                   std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                   std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ctim.tv_sec) + "." +
                   std::to_string(st.st_ctim.tv_nsec);
        if (file != userDirs_) {
            userDirs_ = std::move(file);
            changed = true;
        }
        if (mounts_ < 0) {
            for (const char* table : {"/proc/self/mountinfo", "/proc/self/mounts"})
                if ((mounts_ = ::open(table, O_RDONLY | O_CLOEXEC)) >= 0) break;
            return true;
        }
        pollfd p{mounts_, POLLPRI, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR))) changed = true;
        return changed;
    }

private:
    std::string environment_{"\1"};
    std::string userDirs_{"\1"};
    int mounts_ = -1;
};

} // namespace

std::vector<Place> RootPlaces() {
    return PlacesWhere(IsDirectory);
}

std::string PlaceIconName(const std::string& path) {
    static std::mutex lock;
    static PlacesWatch watch;
    static std::vector<Place> places;
    std::lock_guard<std::mutex> g(lock);
    // A folder being asked about exists, so the places are taken without their existence checks:
    // a user folder made or removed later changes nothing for the paths that are there.
    if (watch.Changed()) places = PlacesWhere([](const std::string&) { return true; });
    for (const Place& p : places)
        if (p.path == path) return p.icon;
    return {};
}

bool ReadItems(LPCITEMIDLIST list, std::vector<Item>& items) {
    items.clear();
    if (!list) return false;
    auto p = reinterpret_cast<const BYTE*>(list);
    for (;;) {
        const std::size_t cb = std::size_t(p[0]) | std::size_t(p[1]) << 8;
        if (cb == 0) return true;
        if (cb < 4 || p[2] != kSignature || items.size() >= kMaxItems) return false;
        Item item{p[3], std::string(reinterpret_cast<const char*>(p + 4), cb - 4)};
        if (item.kind == kPlace ? !GoodAbsolute(item.name)
                                : (item.kind != kFolder && item.kind != kFile) || !GoodPart(item.name))
            return false;
        items.push_back(std::move(item));
        p += cb;
    }
}

LPITEMIDLIST WriteItems(const std::vector<Item>& items) {
    std::size_t total = 2;
    for (const Item& i : items) {
        if (i.name.size() + 4 > 0xFFFF) return nullptr;
        total += i.name.size() + 4;
    }
    auto* out = static_cast<BYTE*>(CoTaskMemAlloc(total));
    if (!out) return nullptr;
    BYTE* p = out;
    for (const Item& i : items) {
        const std::size_t cb = i.name.size() + 4;
        p[0] = BYTE(cb);
        p[1] = BYTE(cb >> 8);
        p[2] = kSignature;
        p[3] = i.kind;
        std::memcpy(p + 4, i.name.data(), i.name.size());
        p += cb;
    }
    p[0] = p[1] = 0;
    return reinterpret_cast<LPITEMIDLIST>(out);
}

bool ResolveItems(const std::string& base, const std::vector<Item>& items, std::string& path) {
    path = base;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        if (item.kind == kPlace) {
            // A place begins a list from the root, nowhere else.
            if (!base.empty() || i != 0) return false;
            path = item.name;
        } else {
            if (path.empty()) return false;
            path = (path == "/" ? "" : path) + "/" + item.name;
        }
    }
    return true;
}

bool ItemsOfPath(const std::string& base, const std::string& path, std::vector<Item>& items) {
    items.clear();
    if (!GoodAbsolute(path)) return false;
    std::string start = base;
    if (base.empty()) {
        // The place that is the longest prefix of the path.
        for (const Place& p : RootPlaces()) {
            const bool inside = p.path == "/" || path == p.path || path.rfind(p.path + "/", 0) == 0;
            if (inside && p.path.size() > start.size()) start = p.path;
        }
        if (start.empty()) return false;
        items.push_back({kPlace, start});
    } else if (path != base && path.rfind(base == "/" ? "/" : base + "/", 0) != 0) {
        return false;
    }
    std::size_t at = start == "/" ? 1 : start.size() + 1;
    std::string sofar = start;
    while (at < path.size()) {
        std::size_t next = path.find('/', at);
        if (next == std::string::npos) next = path.size();
        std::string part = path.substr(at, next - at);
        sofar = (sofar == "/" ? "" : sofar) + "/" + part;
        items.push_back({IsDirectory(sofar) ? kFolder : kFile, part});
        at = next + 1;
    }
    return true;
}

bool PathOfIdList(LPCITEMIDLIST list, std::string& path) {
    std::vector<Item> items;
    return ReadItems(list, items) && !items.empty() && ResolveItems({}, items, path);
}

LPITEMIDLIST IdListOfPath(const std::string& given) {
    const std::string path = ExistingAbsolutePath(given);
    std::vector<Item> items;
    return !path.empty() && ItemsOfPath({}, path, items) ? WriteItems(items) : nullptr;
}

std::size_t IdListSize(LPCITEMIDLIST list) {
    if (!list) return 0;
    auto p = reinterpret_cast<const BYTE*>(list);
    std::size_t total = 0;
    for (;;) {
        const std::size_t cb = std::size_t(p[total]) | std::size_t(p[total + 1]) << 8;
        if (cb == 0) return total + 2;
        total += cb;
    }
}

} // namespace shell
