// The Debian package as a user gets it. `./zolv package` (and `./zolv test` before its tests)
// makes build/release/zolv3_<version>_amd64.deb; here Debian's and freedesktop's own tools check
// it (lintian, dpkg-deb, desktop-file-validate, appstreamcli), then apt-get installs it, the
// installed program plays a file to a private PulseAudio server's null sink on a private X
// server, man shows its page, its registration makes it the user's default, and apt-get removes
// it without a file left behind.
//
// Installing needs root (CI runs as root) or sudo without a password. The test installs and
// removes only its own package: it leaves the machine alone when a zolv3 package is installed
// already or when the package would pull in anything else, and one install runs at a time on a
// machine (a lock in /tmp).

#include "platform/dbus/tests/PrivateBus.h"
#include "testing/SoundServers.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
namespace zt = zolv::testing;

namespace {

constexpr int kBoundMs = 60000;

const fs::path kPackage =
    fs::path(ZOLV_RELEASE_DIR) / ("zolv3_" + std::string(ZOLV_PACKAGE_VERSION) + "_amd64.deb");

#define ZOLV_REQUIRE_PACKAGE()                                                                               \
    ZOLV_REQUIRE(fs::exists(kPackage), kPackage.string() + " (./zolv package makes it)")

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// What a command wrote to stdout and stderr, and its status.
int RunWithErrors(const std::vector<std::string>& argv, std::string* out) {
    out->clear();
    std::vector<std::string> shell = {"sh", "-c", "exec \"$@\" 2>&1", "sh"};
    shell.insert(shell.end(), argv.begin(), argv.end());
    return zt::RunTool(shell, out);
}

// The package's entries as tar lists them ("./usr/bin/zolv3", folders with a trailing '/').
std::vector<std::string> PackageEntries() {
    std::string out;
    zt::RunTool({"sh", "-c", "dpkg-deb --fsys-tarfile \"$1\" | tar -t", "sh", kPackage.string()}, &out);
    return Lines(out);
}

std::string ControlField(const std::string& field) {
    return Trim(zt::ToolOutput({"dpkg-deb", "-f", kPackage.string(), field}));
}

// A PNG's size from its header.
std::pair<unsigned, unsigned> PngSize(const fs::path& file) {
    const std::string bytes = zt::ReadFileBytes(file);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
    auto be32 = [&](std::size_t at) {
        return unsigned(static_cast<unsigned char>(bytes[at])) << 24 |
               unsigned(static_cast<unsigned char>(bytes[at + 1])) << 16 |
               unsigned(static_cast<unsigned char>(bytes[at + 2])) << 8 |
               unsigned(static_cast<unsigned char>(bytes[at + 3]));
    };
    return {be32(16), be32(20)};
}

// The files (not folders) below a folder of the machine, as absolute paths.
std::set<std::string> FilesBelow(const fs::path& dir) {
    std::set<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (!it->is_directory()) files.insert(it->path().string());
    return files;
}

} // namespace

TEST(DebianPackage, HoldsTheLayoutAndPassesDebiansAndFreedesktopsChecks) {
    ZOLV_REQUIRE_PACKAGE();
    for (const char* tool : {"dpkg-deb", "lintian", "desktop-file-validate", "appstreamcli"})
        ZOLV_REQUIRE_TOOL(tool);

    const std::vector<std::string> entries = PackageEntries();
    ASSERT_GT(entries.size(), 50u);
    std::set<std::string> files;
    for (const std::string& e : entries) {
        EXPECT_TRUE(e == "./" || e.rfind("./usr/", 0) == 0) << "outside /usr: " << e;
        if (e.back() != '/') files.insert(e.substr(1));
    }
    std::vector<std::string> wanted = {"/usr/bin/zolv3",
                                       "/usr/lib/zolv3/ZOLV3",
                                       "/usr/lib/zolv3/libZOLV.Shared.so",
                                       "/usr/lib/zolv3/Plugins/bass_flac/bass_flac.so",
                                       "/usr/lib/zolv3/Icons/zolv_icons.so",
                                       "/usr/lib/zolv3/Skins/ZOLV3 Light.tuz3",
                                       "/usr/share/applications/ZOLV3.desktop",
                                       "/usr/lib/zolv3/ZOLV3ac",
                                       "/usr/share/applications/ZOLV3ac.desktop",
                                       "/usr/lib/zolv3/ZOLV3ate",
                                       "/usr/share/applications/ZOLV3ate.desktop",
                                       "/usr/share/mime/packages/ZOLV3.xml",
                                       "/usr/share/icons/hicolor/scalable/apps/ZOLV3.svg",
                                       "/usr/share/icons/hicolor/32x32/mimetypes/zolv-assocfile-zolvpl.png",
                                       "/usr/share/metainfo/org.zolv3.zolv3.metainfo.xml",
                                       "/usr/share/man/man1/zolv3.1.gz",
                                       "/usr/share/doc/zolv3/copyright",
                                       "/usr/share/doc/zolv3/changelog.gz"};
    const unsigned sizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
    for (unsigned size : sizes)
        wanted.push_back("/usr/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                         "/apps/ZOLV3.png");
    for (const std::string& f : wanted)
        EXPECT_TRUE(files.count(f)) << "the package lacks " << f;
    // What running the program from the build tree leaves in its folder is not the package's.
    EXPECT_FALSE(files.count("/usr/lib/zolv3/ZOLV3.ini"));

    EXPECT_EQ(ControlField("Package"), "zolv3");
    EXPECT_EQ(ControlField("Version"), ZOLV_PACKAGE_VERSION);
    EXPECT_EQ(ControlField("Architecture"), "amd64");
    // Computed from the binaries: the C library they link, and the sound output and FFmpeg they
    // open after the first window.
    const std::string depends = ControlField("Depends");
    std::set<std::string> dependedOn; // the package names, without versions
    std::istringstream items(depends);
    for (std::string item; std::getline(items >> std::ws, item, ',');)
        dependedOn.insert(item.substr(0, item.find(' ')));
    for (const std::string p : {"libc6", "libpulse0", "libasound2", "libavcodec", "libavformat"})
        EXPECT_TRUE(std::any_of(dependedOn.begin(), dependedOn.end(),
                                [&](const std::string& d) { return d.rfind(p, 0) == 0; }))
            << p << " in " << depends;
    EXPECT_NE(ControlField("Recommends").find("pipewire-pulse | pulseaudio"), std::string::npos);

    // lintian: no error (its warnings are listed when the test fails).
    std::string report;
    const int status = RunWithErrors({"lintian", "--tag-display-limit", "0", kPackage.string()}, &report);
    std::string errors;
    for (const std::string& line : Lines(report))
        if (line.rfind("E: ", 0) == 0) errors += line + "\n";
    EXPECT_EQ(errors, "") << report;
    EXPECT_EQ(status, 0) << report;

    const fs::path root = zt::MakeTempDir("deb");
    ASSERT_EQ(zt::RunTool({"dpkg-deb", "-x", kPackage.string(), root.string()}), 0);
    EXPECT_EQ(
        RunWithErrors({"desktop-file-validate", (root / "usr/share/applications/ZOLV3.desktop").string()},
                      &report),
        0)
        << report;
    EXPECT_EQ(report, "");
    const std::string entry = zt::ReadFileBytes(root / "usr/share/applications/ZOLV3.desktop");
    EXPECT_NE(entry.find("\nExec=/usr/lib/zolv3/ZOLV3 %F\n"), std::string::npos) << entry;
    // A package's entry is not the user's registration.
    EXPECT_EQ(entry.find("X-ZOLV3-Version"), std::string::npos) << entry;
    // The converter's entry takes audio files.
    const fs::path converter = root / "usr/share/applications/ZOLV3ac.desktop";
    EXPECT_EQ(RunWithErrors({"desktop-file-validate", converter.string()}, &report), 0) << report;
    EXPECT_EQ(report, "");
    const std::string converterEntry = zt::ReadFileBytes(converter);
    EXPECT_NE(converterEntry.find("\nExec=/usr/lib/zolv3/ZOLV3ac %F\n"), std::string::npos) << converterEntry;
    EXPECT_NE(converterEntry.find("audio/flac;"), std::string::npos) << converterEntry;
    // So does the tag editor's, and folders.
    const fs::path tagEditor = root / "usr/share/applications/ZOLV3ate.desktop";
    EXPECT_EQ(RunWithErrors({"desktop-file-validate", tagEditor.string()}, &report), 0) << report;
    EXPECT_EQ(report, "");
    const std::string tagEditorEntry = zt::ReadFileBytes(tagEditor);
    EXPECT_NE(tagEditorEntry.find("\nExec=/usr/lib/zolv3/ZOLV3ate %F\n"), std::string::npos)
        << tagEditorEntry;
    EXPECT_NE(tagEditorEntry.find("inode/directory;"), std::string::npos) << tagEditorEntry;
    EXPECT_EQ(RunWithErrors({"appstreamcli", "validate", "--no-net", "--pedantic",
                             (root / "usr/share/metainfo/org.zolv3.zolv3.metainfo.xml").string()},
                            &report),
              0)
        << report;
    for (unsigned size : sizes) {
        const auto [w, h] = PngSize(root / ("usr/share/icons/hicolor/" + std::to_string(size) + "x" +
                                            std::to_string(size) + "/apps/ZOLV3.png"));
        EXPECT_EQ(w, size);
        EXPECT_EQ(h, size);
    }
}

namespace {

// Root, or sudo without a password: the prefix that runs a command as root (empty for root).
bool PrivilegePrefix(std::vector<std::string>& prefix) {
    if (::geteuid() == 0) return true;
    if (zt::HaveTool("sudo") && zt::RunTool({"sudo", "-n", "true"}) == 0) {
        prefix = {"sudo", "-n"};
        return true;
    }
    return false;
}

// One install at a time on the machine: other trees' runs of this test wait.
class MachineLock {
public:
    MachineLock() : fd_(::open("/tmp/zolv3-package-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (fd_ < 0) return;
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        held_ = true;
    }
    ~MachineLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

std::string PackageStatus() {
    return zt::ToolOutput({"dpkg-query", "-W", "-f=${Status}", "zolv3"});
}

// dpkg knows the package in some state other than gone ("install ok installed", "deinstall ok
// config-files", a half-installed one...).
bool PackagePresent(const std::string& status) {
    return !status.empty() && status.find("not-installed") == std::string::npos;
}

class InstalledPackage {
public:
    explicit InstalledPackage(std::vector<std::string> asRoot) : asRoot_(std::move(asRoot)) {}
    // Removes the package when the test did not get so far.
    ~InstalledPackage() {
        if (installed_) Remove(nullptr);
    }
    int Install(std::string* out) {
        installed_ = true;
        return Apt({"install", "-y", "--no-install-recommends", kPackage.string()}, out);
    }
    int Remove(std::string* out) {
        installed_ = false;
        return Apt({"remove", "-y", "zolv3"}, out);
    }
    int Purge(std::string* out) { return Apt({"purge", "-y", "zolv3"}, out); }
    int Simulate(std::string* out) {
        return Apt({"install", "--simulate", "--no-install-recommends", kPackage.string()}, out);
    }

private:
    int Apt(const std::vector<std::string>& args, std::string* out) {
        std::vector<std::string> argv = asRoot_;
        for (const char* a :
             {"env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "-o", "DPkg::Lock::Timeout=600"})
            argv.push_back(a);
        argv.insert(argv.end(), args.begin(), args.end());
        std::string ignored;
        return RunWithErrors(argv, out ? out : &ignored);
    }
    std::vector<std::string> asRoot_;
    bool installed_ = false;
};

} // namespace

TEST(DebianPackage, InstallsPlaysRegistersAndRemovesWithoutATrace) {
    ZOLV_REQUIRE_PACKAGE();
    for (const char* tool :
         {"apt-get", "dpkg-query", "man", "xdg-mime", "sox", "parec", "openbox", "dbus-daemon"})
        ZOLV_REQUIRE_TOOL(tool);
    std::vector<std::string> asRoot;
    ZOLV_REQUIRE(PrivilegePrefix(asRoot), "root or sudo without a password, to install the package");
    MachineLock lock;
    ASSERT_TRUE(lock.Held()) << "another run of this test held /tmp/zolv3-package-test.lock for ten minutes";
    // Only a machine without the package: an install of the user's own is never replaced.
    std::string before = PackageStatus();
    InstalledPackage package(asRoot);
    std::string out;
    // A run stopped before its clean-up leaves its package behind; under CI one built here (the
    // same maintainer) goes first. Elsewhere an installed package is the user's, never touched.
    if (PackagePresent(before) && zt::UnderCI() &&
        zt::ToolOutput({"dpkg-query", "-W", "-f=${Maintainer}", "zolv3"}) == ControlField("Maintainer")) {
        ASSERT_EQ(package.Purge(&out), 0) << out;
        std::error_code ec;
        fs::remove_all("/usr/lib/zolv3", ec);
        before = PackageStatus();
    }
    ZOLV_REQUIRE(!PackagePresent(before) && !fs::exists("/usr/lib/zolv3"),
                 "a machine without a zolv3 package or its folder (dpkg says: " + before + ")");
    ASSERT_EQ(package.Simulate(&out), 0) << out;
    std::vector<std::string> others;
    for (const std::string& line : Lines(out))
        if (line.rfind("Inst ", 0) == 0 && line.rfind("Inst zolv3 ", 0) != 0) others.push_back(line);
    ZOLV_REQUIRE(others.empty(),
                 "the package's dependencies installed already (scripts/install-deps build run); "
                 "apt-get would also install: " +
                     others.front());

    std::set<std::string> packaged;
    for (const std::string& e : PackageEntries())
        if (e.back() != '/') packaged.insert(e.substr(1));
    ASSERT_EQ(package.Install(&out), 0) << out;
    ASSERT_EQ(PackageStatus(), "install ok installed") << out;
    for (const std::string& f : packaged)
        EXPECT_TRUE(fs::exists(fs::symlink_status(f))) << f << " was not installed (a dpkg path filter?)";
    EXPECT_EQ(fs::canonical("/usr/bin/zolv3"), fs::path("/usr/lib/zolv3/ZOLV3"));

    // The manual page, by name.
    EXPECT_EQ(Trim(zt::ToolOutput({"man", "-w", "zolv3"})), "/usr/share/man/man1/zolv3.1.gz");
    {
        zt::ScopedEnv width("MANWIDTH", "100");
        const std::string page = zt::ToolOutput({"man", "-P", "cat", "zolv3"});
        EXPECT_NE(page.find("zolv3 - skinned desktop audio player"), std::string::npos) << page;
        EXPECT_NE(page.find("/REG=R"), std::string::npos) << page;
    }

    // The installed program plays a file of the command line to the sink, from a profile in the
    // user's folders: the private X server with openbox, a private session bus.
    std::string why;
    zt::XServer* x = zt::XServer::Shared(&why);
    ZOLV_REQUIRE(x != nullptr, "an X server: " + why);
    ASSERT_TRUE(x->StartWindowManager(&why)) << why;
    const fs::path dir = zt::MakeTempDir("installed");
    dbustest::PrivateBus bus(dir);
    ASSERT_FALSE(bus.Address().empty());
    zt::ScopedEnv busAddress("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    zt::PulseServer server("zolvsink", "ZOLV Test Sink", 48000, 2);
    ZOLV_REQUIRE_SERVER(server, "pulseaudio");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(config && *config);
    const fs::path profile = fs::path(config) / "ZOLV3";
    fs::create_directories(profile);
    zt::WriteFileBytes(profile / "ZOLV3.ini",
                       "[ZOLVSoundOut]\nDeviceName=WASAPI: ZOLV Test Sink\nVolumeLevel=100\n");
    const fs::path tone = dir / "sine1k.wav";
    ASSERT_EQ(zt::RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone.string(), "synth", "60",
                           "sine", "1000", "vol", "0.5"}),
              0);
    const std::set<std::string> programFolder = FilesBelow("/usr/lib/zolv3");
    const fs::path log = dir / "zolv3.log";
    auto logText = [&] { return fs::exists(log) ? zt::ReadFileBytes(log) : std::string(); };
    {
        zt::MonitorCapture capture("zolvsink.monitor", (dir / "monitor.raw").string());
        zt::ChildRun player({"/usr/bin/zolv3", tone.string()}, log);
        ASSERT_GT(player.Pid(), 0);
        EXPECT_TRUE(zt::XServer::WaitUntil(
            [&] { return zt::CheckSine(capture.Samples(), 48000, 1000, 0.5).good >= 30; }, kBoundMs))
            << logText();
        capture.Stop();
        zt::ChildRun exit({"/usr/bin/zolv3", "/EXIT"}, log);
        EXPECT_EQ(exit.Wait(kBoundMs), 0) << logText();
        EXPECT_EQ(player.Wait(kBoundMs), 0) << logText();
    }
    EXPECT_TRUE(fs::exists(profile / "ZOLV3.ini.bak")) << "the profile was not saved in the user's folder";

    // The registration switch makes the installed program the user's default.
    {
        zt::ChildRun reg({"/usr/bin/zolv3", "/REG=R"}, log);
        EXPECT_EQ(reg.Wait(kBoundMs), 0) << logText();
    }
    EXPECT_EQ(Trim(zt::ToolOutput({"xdg-mime", "query", "default", "audio/flac"})), "ZOLV3.desktop");
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_TRUE(data && *data);
    const std::string userEntry = zt::ReadFileBytes(fs::path(data) / "applications" / "ZOLV3.desktop");
    EXPECT_NE(userEntry.find("\nExec=/usr/lib/zolv3/ZOLV3 %F\n"), std::string::npos) << userEntry;
    {
        zt::ChildRun unreg({"/usr/bin/zolv3", "/REG=UALL"}, log);
        EXPECT_EQ(unreg.Wait(kBoundMs), 0) << logText();
    }
    EXPECT_FALSE(fs::exists(fs::path(data) / "applications" / "ZOLV3.desktop"));

    // Played, saved and registered as root: nothing was written into the program folder.
    std::string written;
    for (const std::string& f : FilesBelow("/usr/lib/zolv3"))
        if (!programFolder.count(f)) written += " " + f;
    EXPECT_EQ(written, "") << "the program wrote into its folder";

    ASSERT_EQ(package.Remove(&out), 0) << out;
    EXPECT_FALSE(PackagePresent(PackageStatus())) << PackageStatus();
    for (const std::string& f : packaged)
        EXPECT_FALSE(fs::exists(fs::symlink_status(f))) << f << " is left behind";
    EXPECT_FALSE(fs::exists("/usr/lib/zolv3")) << "the program folder is left behind";
    // What the program left there is gone with the test (the folder was not there before it).
    if (!PackagePresent(PackageStatus())) {
        std::error_code ec;
        fs::remove_all("/usr/lib/zolv3", ec);
    }
}
