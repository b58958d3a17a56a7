// The removable device manager over a mount table and sysfs of the test's own (and the real
// /proc/mounts): arrivals and removals told to the listeners last first, the media test, the
// removable-drives menu, and ejecting through a udisks2 stand-in on a private dbus-daemon,
// or nothing at all when udisks2 is absent.

#include "shared/dialogs/ZOLV.DeviceManager.h"
#include "shared/dialogs/ZOLVApplicationUtils.h"

#include "platform/dbus/tests/PrivateBus.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/shell/RemovableVolumes.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace devicemanagertest {

namespace fs = std::filesystem;

class RecordingListener : public TInterfacedObject, public IZOLVDeviceChangeListener {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVDeviceChangeListener)
public:
    // The log is shared by reference, so it shows the order between listeners too, and it must
    // outlive them.
    RecordingListener(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
    // Listener b hearing of a disc at /media/u/CD writes "b+/media/u/CD"; a removal has "-" in
    // place of "+".
    void DeviceArrival(const UnicodeString& drive) override {
        log_.push_back(name_ + "+" + rtl::Utf16ToUtf8(drive));
    }
    void DeviceRemoved(const UnicodeString& drive) override {
        log_.push_back(name_ + "-" + rtl::Utf16ToUtf8(drive));
    }

private:
    std::vector<std::string>& log_;
    std::string name_;
};

// The fixture has the same name as the global function that returns the shared manager, so tests
// must write ::DeviceManager() to reach that one.
class DeviceManager : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = zolv::testing::MakeTempDir("devices");
        // sdz: a removable disk with a partition; sda: a fixed disk; sr0: a disc.
        Flag("sdz", "1");
        // The partition lies inside its disk's folder and has no removable file of its own;
        // following the sdz1 link leads to the disk whose flag counts.
        fs::create_directories(root_ / "sys/block-devices/sdz/sdz1");
        fs::create_symlink(root_ / "sys/block-devices/sdz/sdz1", root_ / "sys/class/block/sdz1");
        Flag("sda", "0");
        fs::create_directories(root_ / "sys/block-devices/sda/sda1");
        fs::create_symlink(root_ / "sys/block-devices/sda/sda1", root_ / "sys/class/block/sda1");
        Flag("sr0", "1");
        // Must be set before the first call of Mounts, which writes to this path.
        mounts_ = (root_ / "mounts").string();
        Mounts("/dev/sda1 / ext4 rw 0 0\nproc /proc proc rw 0 0\n");
    }
    // Call it once per disk: create_symlink throws if the link is there already.
    void Flag(const std::string& disk, const std::string& value) {
        fs::create_directories(root_ / "sys/block-devices" / disk);
        zolv::testing::WriteFileBytes(root_ / "sys/block-devices" / disk / "removable", value + "\n");
        fs::create_directories(root_ / "sys/class/block");
        fs::create_symlink(root_ / "sys/block-devices" / disk, root_ / "sys/class/block" / disk);
    }
    // The text is the whole table, so volumes meant to stay mounted must be repeated in it.
    void Mounts(const std::string& text) { zolv::testing::WriteFileBytes(mounts_, text); }
    std::unique_ptr<TZOLVDeviceManager> Make() {
        std::unique_ptr<TZOLVDeviceManager> m(rtl::New<TZOLVDeviceManager>());
        m->SetSources(mounts_, (root_ / "sys").string());
        return m;
    }
    fs::path root_;
    std::string mounts_;
};

TEST_F(DeviceManager, ReportsVolumesThatComeAndGoToTheLastListenerFirst) {
    auto m = Make();
    std::vector<std::string> log;
    ComPtr<IZOLVDeviceChangeListener> a(new RecordingListener(log, "a")), b(new RecordingListener(log, "b"));
    m->ListenerAdd(a.Get());
    m->ListenerAdd(b.Get());
    // The mount table escapes the blank of the volume's name.
    Mounts("/dev/sda1 / ext4 rw 0 0\n/dev/sdz1 /media/u/MY\\040STICK vfat rw 0 0\n/dev/sr0 /media/u/CD "
           "iso9660 ro 0 0\n");
    m->Refresh();
    // Volumes come in table order, and each is told to b, added last, before a. The file holds
    // \040, octal for 32, which is the blank in "MY STICK".
    EXPECT_EQ(log, (std::vector<std::string>{"b+/media/u/MY STICK", "a+/media/u/MY STICK", "b+/media/u/CD",
                                             "a+/media/u/CD"}));
    EXPECT_TRUE(m->IsMediaPresent(u"/media/u/MY STICK"));
    EXPECT_FALSE(m->IsMediaPresent(u"/")); // a fixed disk
    log.clear();
    m->Refresh(); // nothing changed
    EXPECT_TRUE(log.empty());
    // From here on only b may hear of changes, so the removal below leaves a single entry.
    m->ListenerRemove(a.Get());
    Mounts("/dev/sda1 / ext4 rw 0 0\n/dev/sr0 /media/u/CD iso9660 ro 0 0\n");
    m->Refresh();
    EXPECT_EQ(log, (std::vector<std::string>{"b-/media/u/MY STICK"}));
    EXPECT_FALSE(m->IsMediaPresent(u"/media/u/MY STICK"));
}

TEST_F(DeviceManager, ReadsTheRealMountTable) {
    // Every block-device line of /proc/mounts, in its order.
    std::ifstream in("/proc/mounts");
    std::vector<std::string> expected;
    // The two >> take device and mount point; getline then eats the rest, so the next round begins
    // on a new line.
    for (std::string source, target, rest; in >> source >> target && std::getline(in, rest);)
        if (source.rfind("/dev/", 0) == 0) expected.push_back(target);
    std::vector<std::string> got;
    for (const shell::MountedVolume& v : shell::ReadMountedVolumes())
        got.push_back(v.mountPoint);
    // Stops the test on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        if (expected[i].find('\\') == std::string::npos) {
            // Mount points with a backslash are left out, as the expected text is raw and still
            // has its escapes.
            EXPECT_EQ(got[i], expected[i]);
        }
}

TEST_F(DeviceManager, TheMenuListsRemovableVolumesWithMedia) {
    Mounts("/dev/sda1 / ext4 rw 0 0\n/dev/sdz1 /media/u/STICK vfat rw 0 0\n");
    ::DeviceManager()->SetSources(mounts_, (root_ / "sys").string());
    TComponent owner(nullptr);
    TMenuItem menu(&owner);
    // The menu is filled from the process-wide manager, so that one is pointed at the test's files
    // first and back at the real system right after. The empty event means the items get no click
    // handler.
    PopulateFlashDrives(&menu, TNotifyEvent());
    ::DeviceManager()->SetSources("/proc/mounts", "/sys");
    // The fixed disk's volume at / is mounted as well but must not be listed.
    ASSERT_EQ(menu.Count(), 1);
    EXPECT_EQ(menu.Items(0)->Caption(), u"STICK (/media/u/STICK)");
    EXPECT_EQ(menu.Items(0)->Hint(), u"/media/u/STICK");
    EXPECT_EQ(menu.Items(0)->Tag(), 2);
}

TEST_F(DeviceManager, EjectsThroughUDisksAndDoesNothingWithoutIt) {
    ZOLV_REQUIRE_TOOL("dbus-daemon");
    Mounts("/dev/sda1 / ext4 rw 0 0\n/dev/sdz1 /media/u/STICK vfat rw 0 0\n");
    dbustest::PrivateBus bus(root_);
    ASSERT_FALSE(bus.Address().empty());
    const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Copied because setenv may invalidate the pointer from getenv; afterwards old only tells
    // whether the variable was set.
    const std::string saved = old ? old : "";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.Address().c_str(), 1);
    // Made after the bus address is in the environment, so that the manager finds the private bus
    // and not the system's own.
    auto m = Make();
    // No udisks2 on the bus: false, nothing else.
    EXPECT_FALSE(m->CanEject(u"/media/u/STICK"));
    EXPECT_FALSE(m->Eject(u"/media/u/STICK"));
    {
        const std::string log = (root_ / "udisks.log").string();
        ipctest::Child stub("/usr/bin/python3",
                            {ZOLV_TEST_SOURCE_DIR "/data/udisks_stub.py", bus.Address(), log, mounts_});
        ASSERT_EQ(stub.Read(), "ready");
        EXPECT_TRUE(m->CanEject(u"/media/u/STICK"));
        EXPECT_FALSE(m->CanEject(u"/")); // not removable
        std::vector<std::string> events;
        ComPtr<IZOLVDeviceChangeListener> l(new RecordingListener(events, "l"));
        m->ListenerAdd(l.Get());
        EXPECT_TRUE(m->Eject(u"/media/u/STICK"));
        // The partition has to be unmounted before its drive is ejected, and the log keeps that
        // order.
        EXPECT_EQ(zolv::testing::ReadFileBytes(log), "unmount sdz1\neject Stick\n");
        m->Refresh();
        // The stick was mounted before the manager was made, so its removal is the only event.
        EXPECT_EQ(events, (std::vector<std::string>{"l-/media/u/STICK"}));
        EXPECT_FALSE(m->Eject(u"/media/u/STICK")); // gone
        stub.Kill();
    }
    // A variable that was not set before is removed again, which is not the same as leaving it
    // empty.
    if (old)
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
    else
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

} // namespace devicemanagertest
