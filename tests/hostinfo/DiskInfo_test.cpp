#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostinfo/HostFixture.h"
#include "trv_hostinfo.h"

using namespace nq::api;
using trv_test::FakeTools;
using trv_test::HostRoot;
using trv_test::TempDir;

namespace {

// Host fixture tree with its prepared tool answers.
struct HostFixture {
    // Members are built in declaration order, so the root is set before the tool path. They are
    // undone in reverse order when the fixture leaves scope.
    HostRoot root{trv_test::fixture_path("host")};
    FakeTools tools{trv_test::fixture_path("host_tools")};
};

std::string serial_of(const char* device, bool* ok = nullptr) {
    char buffer[128];
    // Prefilling with 'x' makes any byte the call leaves unwritten show in the returned text
    // instead of matching by chance.
    memset(buffer, 'x', sizeof(buffer));
    bool result = get_device_serial_number(device, buffer, sizeof(buffer));
    // The result is passed back only when the caller asks for it. The returned string runs up to
    // the first NUL the call wrote.
    if (ok) *ok = result;
    return buffer;
}

bool proc_mounts_has(const char* point) {
    // This reads the machine's own mount table, not the fixture root, because it is used only by
    // the test that runs against the real host.
    std::ifstream in("/proc/mounts");
    std::string dev, mnt, rest;
    // Each line is split into device, mount point and the rest of the line. Only an exact match on
    // the second field counts.
    while (in >> dev >> mnt && std::getline(in, rest))
        if (mnt == point) return true;
    return false;
}

}  // namespace

// Every source, in order: each case provides its own source and all later
// ones, so the value shows which source won.
TEST(DeviceSerial, SourcesAreTriedInOrder) {
    // This equals the number of cases in provide's switch.
    const int kSources = 9;
    for (int first = 1; first <= kSources; ++first) {
        // A fresh tree and tool set for each starting source keeps files and answers from earlier
        // rounds out of this one.
        TempDir tree;
        FakeTools tools;
        tree.mkdir("sys/block/sdx");
        tree.mkdir("sys/devices/host0/target0");
        // The link makes device/serial resolve to target0/serial (source 1) and device/../serial
        // resolve to host0/serial (source 5).
        tree.symlink("sys/block/sdx/device", "../../devices/host0/target0");
        // Source n gets the value "S<n>". For example, first = 4 writes sources 4 through 9 and
        // expects "S4". That passes only if sources 1 to 3 are found absent and source 4 is read
        // before 5 to 9.
        auto provide = [&](int source) {
            std::string v = "S" + std::to_string(source);
            switch (source) {
                case 1: tree.write("sys/devices/host0/target0/serial", v + "\n"); break;
                case 2: tree.write("sys/block/sdx/wwid", v + "\n"); break;
                case 3:
                    tools.answer("hdparm", "-I /dev/sdx", "\tModel Number: M\n\tSerial Number:      " + v + "\n");
                    break;
                case 4: tree.write("sys/block/sdx/serial", v + "\n"); break;
                case 5: tree.write("sys/devices/host0/serial", v + "\n"); break;  // device/../serial
                case 6: tree.write("sys/devices/host0/target0/vpd_pg80", v + "\n"); break;
                case 7:
                    tools.answer("udevadm", "info --query=all --name=/dev/sdx",
                                 "E: ID_SERIAL_SHORT=no\nE: ID_SERIAL=" + v + "\n");
                    break;
                case 8: tools.answer("lsblk", "-ndo SERIAL /dev/sdx", v + "\n"); break;
                case 9:
                    tools.answer("smartctl", "-i /dev/sdx", "Device Model: M\nSerial Number:    " + v + "\n");
                    break;
            }
        };
        for (int s = first; s <= kSources; ++s) provide(s);
        HostRoot root(tree.path());
        bool ok = false;
        EXPECT_EQ("S" + std::to_string(first), serial_of("sdx", &ok)) << "first source " << first;
        EXPECT_TRUE(ok);
    }
}

TEST(DeviceSerial, BlankSourcesFallThroughAndNoneGivesNA) {
    TempDir tree;
    FakeTools tools;
    // A serial of only blanks counts as absent. The wwid's surrounding spaces are trimmed, so "
    // wwn-1 " yields "wwn-1".
    tree.write("sys/block/sdx/device/serial", "   \n");
    tree.write("sys/class/block/sdx/wwid", " wwn-1 \n");  // the class path is the fallback
    HostRoot root(tree.path());
    EXPECT_EQ("wwn-1", serial_of("sdx"));

    bool ok = true;
    // sdy has no files and no tool answers, so every source fails and the call returns false with
    // "N/A".
    EXPECT_EQ("N/A", serial_of("sdy", &ok));
    EXPECT_FALSE(ok);
    // The commands were tried for the missing disk.
    EXPECT_NE(std::string::npos, tools.calls().find("smartctl -i /dev/sdy"));

    char small[3];
    EXPECT_FALSE(get_device_serial_number("sdy", small, sizeof(small)));
    // With three bytes, "N/A" is cut to "N/" plus its terminator and the call still reports
    // failure.
    EXPECT_STREQ("N/", small);
    // A null name, a null buffer or a zero size each make the call return false.
    EXPECT_FALSE(get_device_serial_number(nullptr, small, sizeof(small)));
    EXPECT_FALSE(get_device_serial_number("sdy", nullptr, 8));
    EXPECT_FALSE(get_device_serial_number("sdy", small, 0));
}

// A name that fills the 64 bytes of DiskInfo::name without a terminator is
// refused and read no further than those bytes (the sanitizer build sees a
// read past the heap block); a name of 63 characters is still looked up.
TEST(DeviceSerial, NameFillingItsFieldIsReadNoFurther) {
    TempDir tree;
    FakeTools tools;
    // One byte less than the field, so the name still fits with its terminator and must be looked
    // up normally.
    const std::string long_name(sizeof(DiskInfo::name) - 1, 'd');
    tree.write("sys/block/" + long_name + "/device/serial", "S-LONG\n");
    HostRoot root(tree.path());
    EXPECT_EQ("S-LONG", serial_of(long_name.c_str()));

    // The heap block is exactly the field's size with no terminator, so any read past the name
    // leaves the allocation.
    std::unique_ptr<char[]> name(new char[sizeof(DiskInfo::name)]);
    memset(name.get(), 'd', sizeof(DiskInfo::name));
    bool ok = true;
    EXPECT_EQ("N/A", serial_of(name.get(), &ok));
    EXPECT_FALSE(ok);
    DiskInfo info;
    EXPECT_FALSE(get_disk_info(name.get(), &info));
    // No tool call may mention a name of 64 or more 'd's, which shows that the name bytes were not
    // taken further.
    EXPECT_EQ(std::string::npos, tools.calls().find(long_name + "d")) << tools.calls();
}

TEST(DiskInfo, FillsTheRecordFromSysfs) {
    HostFixture host;
    struct Case {
        const char* device;
        const char* model;
        const char* serial;
        const char* type;
        const char* transport;
    } cases[] = {
        {"sda", "FIXTURE SSD 512G", "SER-SDA-001", "SSD", "SATA"},
        {"vda", "", "N/A", "HDD", "virtio"},
        {"nvme0n1", "", "eui.0025388b91b2e5a1", "SSD", "NVMe"},
    };
    for (const Case& c : cases) {
        DiskInfo info;
        // Filling the record with 'x' first means a field the call does not set cannot compare
        // equal by chance.
        memset(&info, 'x', sizeof(info));
        // ASSERT returns from the whole test, so a failing device also skips the cases after it.
        ASSERT_TRUE(get_disk_info(c.device, &info)) << c.device;
        EXPECT_STREQ(c.device, info.name);
        EXPECT_STREQ(c.model, info.model);
        EXPECT_STREQ(c.serial, info.serial_number);
        EXPECT_STREQ(c.type, info.type);
        EXPECT_STREQ(c.transport, info.transport);
        EXPECT_EQ(0u, info.size);  // fixture device nodes are plain files
    }
}

TEST(DiskInfo, UnopenableDeviceFailsWithTheEarlyFields) {
    TempDir tree;
    FakeTools tools;
    tree.write("sys/block/sdq/device/model", "M1\n");
    tree.write("sys/block/sdq/device/serial", "Q1\n");
    tree.write("sys/block/sdq/device/transport", "sas\n");
    HostRoot root(tree.path());
    DiskInfo info;
    // Without dev/sdq the call fails, but name, model and serial are already filled. Type and
    // transport are left empty.
    EXPECT_FALSE(get_disk_info("sdq", &info));
    EXPECT_STREQ("sdq", info.name);
    EXPECT_STREQ("M1", info.model);
    EXPECT_STREQ("Q1", info.serial_number);
    EXPECT_STREQ("", info.type);
    EXPECT_STREQ("", info.transport);

    // An empty plain file is enough for the device node to open, and then transport and type get
    // filled.
    tree.write("dev/sdq", "");
    ASSERT_TRUE(get_disk_info("sdq", &info));
    EXPECT_STREQ("sas", info.transport);
    EXPECT_STREQ("N/A", info.type);
    // Null name or null record each give false.
    EXPECT_FALSE(get_disk_info(nullptr, &info));
    EXPECT_FALSE(get_disk_info("sdq", nullptr));
}

TEST(PhysicalDisks, ListsDisksOnly) {
    HostFixture host;
    DiskInfo* disks = nullptr;
    int count = -1;
    // The array comes back heap-allocated and is released below with free.
    ASSERT_TRUE(list_physical_disks(&disks, &count));
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(disks[i].name);
    free(disks);
    // Sorting makes the check independent of the order in which disks are listed.
    std::sort(names.begin(), names.end());
    // sdb is an optical drive (type 5), zram0 has no device node, loop0 and
    // sr0 are skipped by name.
    EXPECT_EQ((std::vector<std::string>{"nvme0n1", "sda", "vda"}), names);
    // Null output pointers give false.
    EXPECT_FALSE(list_physical_disks(nullptr, &count));
    EXPECT_FALSE(list_physical_disks(&disks, nullptr));
}

TEST(PhysicalDisks, NoneGivesAnEmptyList) {
    TempDir tree;
    tree.write("sys/block/loop0/uevent", "DEVTYPE=disk\n");
    HostRoot root(tree.path());
    // A non-null sentinel shows that the call overwrites the pointer with nullptr when no disk
    // qualifies.
    DiskInfo* disks = reinterpret_cast<DiskInfo*>(1);
    int count = -1;
    // loop0 is skipped by name, so the listing succeeds with zero entries.
    ASSERT_TRUE(list_physical_disks(&disks, &count));
    EXPECT_EQ(nullptr, disks);
    EXPECT_EQ(0, count);
    TempDir empty;
    HostRoot none(empty.path());
    // A tree without sys/block makes the listing fail.
    EXPECT_FALSE(list_physical_disks(&disks, &count));
}

TEST(Partitions, ReadsTypeIdMountAndSizes) {
    HostFixture host;
    DiskPartitionInfo* parts = nullptr;
    int count = 0;
    // The fixture gives sda three partitions. They are sorted by device name so the indexes below
    // are fixed.
    ASSERT_TRUE(get_disk_partitions("sda", &parts, &count));
    ASSERT_EQ(3, count);
    std::sort(parts, parts + count,
              [](const DiskPartitionInfo& a, const DiskPartitionInfo& b) { return strcmp(a.device, b.device) < 0; });

    // Mounted: sizes from statvfs of the mount point; the UUID line wins over
    // an earlier LABEL line.
    EXPECT_STREQ("/dev/sda1", parts[0].device);
    EXPECT_STREQ("/tmp", parts[0].mount_point);
    EXPECT_STREQ("ext4", parts[0].fs_type);
    EXPECT_STREQ("1111-2222", parts[0].uuid_or_label);
    struct statvfs vfs;
    ASSERT_EQ(0, statvfs("/tmp", &vfs));
    // sda1 is mounted at /tmp in the fixture, so the sizes come from statvfs of the real /tmp:
    // fragment size times block count.
    EXPECT_EQ(static_cast<uint64_t>(vfs.f_frsize) * vfs.f_blocks, parts[0].total_bytes);
    EXPECT_GT(parts[0].total_bytes, 0u);
    // Free plus used may fall short of total, so only an upper bound is checked.
    EXPECT_LE(parts[0].free_bytes + parts[0].used_bytes, parts[0].total_bytes);

    // Unmounted: total from the size file, nothing free or used.
    EXPECT_STREQ("/dev/sda2", parts[1].device);
    EXPECT_STREQ("N/A", parts[1].mount_point);
    EXPECT_STREQ("vfat", parts[1].fs_type);
    EXPECT_STREQ("data", parts[1].uuid_or_label);
    // An unmounted partition's size file counts 512-byte sectors: 4096 sectors give 2097152 bytes.
    EXPECT_EQ(4096u * 512u, parts[1].total_bytes);
    EXPECT_EQ(0u, parts[1].free_bytes);
    EXPECT_EQ(0u, parts[1].used_bytes);

    // Mounted through its holder; a later LABEL does not replace the UUID.
    EXPECT_STREQ("/dev/sda3", parts[2].device);
    EXPECT_STREQ("/", parts[2].mount_point);
    EXPECT_STREQ("xfs", parts[2].fs_type);
    EXPECT_STREQ("3333-4444", parts[2].uuid_or_label);
    free(parts);

    // An unknown disk and a null name fail.
    EXPECT_FALSE(get_disk_partitions("sdz", &parts, &count));
    EXPECT_FALSE(get_disk_partitions(nullptr, &parts, &count));
    // A disk with no partitions succeeds with count 0 and a null array.
    ASSERT_TRUE(get_disk_partitions("vda", &parts, &count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(nullptr, parts);
}

TEST(Volume, UuidOfADeviceOrAMountPoint) {
    HostFixture host;
    char buffer[64];
    // The device path and its mount point (/tmp) resolve to the same UUID.
    EXPECT_TRUE(get_volume_serial_number("/dev/sda1", buffer, sizeof(buffer)));
    EXPECT_STREQ("1111-2222", buffer);
    EXPECT_TRUE(get_volume_serial_number("/tmp", buffer, sizeof(buffer)));
    EXPECT_STREQ("1111-2222", buffer);
    // sda2 has only a label, so the volume serial fails and reports "N/A".
    EXPECT_FALSE(get_volume_serial_number("/dev/sda2", buffer, sizeof(buffer)));  // no UUID
    EXPECT_STREQ("N/A", buffer);
    EXPECT_FALSE(get_volume_serial_number(nullptr, buffer, sizeof(buffer)));
    // A zero-size buffer gives false.
    EXPECT_FALSE(get_volume_serial_number("/tmp", buffer, 0));
}

TEST(Volume, NoMatchingMountNeverGivesAnotherDevicesUuid) {
    HostFixture host;
    char buffer[64];
    // blkid without a device would list every device (the fixture answers
    // "9999-OTHER" for that call).
    EXPECT_FALSE(get_volume_serial_number("/not/mounted", buffer, sizeof(buffer)));
    EXPECT_STREQ("N/A", buffer);
    // An empty call log shows that no tool ran at all for an unmatched mount point.
    EXPECT_EQ("", host.tools.calls());
}

TEST(SystemDisk, FromTheBootMount) {
    HostFixture host;
    char buffer[128];
    // The fixture's boot mount lives on sda1, mounted at /tmp, so volume, device and serial all
    // follow from it.
    EXPECT_TRUE(get_system_disk_volume(buffer, sizeof(buffer)));
    EXPECT_STREQ("/tmp", buffer);
    EXPECT_TRUE(get_system_disk_device(buffer, sizeof(buffer)));
    EXPECT_STREQ("sda", buffer);
    EXPECT_TRUE(get_system_disk_volume_serial_number(buffer, sizeof(buffer)));
    EXPECT_STREQ("1111-2222", buffer);
    char small[3];
    // Unlike the device serial, a truncated device name still returns true: "sda" is cut to "sd".
    EXPECT_TRUE(get_system_disk_device(small, sizeof(small)));
    EXPECT_STREQ("sd", small);
    EXPECT_FALSE(get_system_disk_device(nullptr, 8));
    EXPECT_FALSE(get_system_disk_volume(buffer, 0));
    EXPECT_FALSE(get_system_disk_volume_serial_number(nullptr, 8));
}

// The fake lsblk answers only for the device the case expects. "/picked" therefore appears only if
// that device was chosen.
TEST(SystemDisk, PrefersBootEfiThenBootThenRoot) {
    struct Case {
        const char* mounts;
        const char* lsblk_device;
    } cases[] = {
        {"/dev/a1 / ext4 rw 0 0\n/dev/a2 /boot ext4 rw 0 0\n/dev/a3 /boot/efi vfat rw 0 0\n", "/dev/a3"},
        {"/dev/a1 / ext4 rw 0 0\n/dev/a2 /boot ext4 rw 0 0\n", "/dev/a2"},
        {"/dev/a1 / ext4 rw 0 0\n/dev/a4 /boot/efix vfat rw 0 0\n", "/dev/a1"},
    };
    for (const Case& c : cases) {
        TempDir tree;
        tree.write("proc/mounts", c.mounts);
        FakeTools tools;
        tools.answer("lsblk", std::string("-no MOUNTPOINT ") + c.lsblk_device, "/picked\n");
        HostRoot root(tree.path());
        char buffer[64];
        EXPECT_TRUE(get_system_disk_volume(buffer, sizeof(buffer))) << c.lsblk_device;
        EXPECT_STREQ("/picked", buffer);
    }
}

TEST(SystemDisk, WithoutSeparateBootThereIsNoAnswer) {
    TempDir tree;
    // With only a root mount there is no separate boot partition.
    tree.write("proc/mounts", "/dev/a1 / ext4 rw 0 0\n");
    FakeTools tools;
    HostRoot root(tree.path());
    char buffer[64] = "junk";
    // The device call clears the buffer to "" on failure, while the two volume calls write "N/A".
    EXPECT_FALSE(get_system_disk_device(buffer, sizeof(buffer)));
    EXPECT_STREQ("", buffer);
    EXPECT_FALSE(get_system_disk_volume(buffer, sizeof(buffer)));  // lsblk has no answer
    EXPECT_STREQ("N/A", buffer);
    EXPECT_FALSE(get_system_disk_volume_serial_number(buffer, sizeof(buffer)));
    EXPECT_STREQ("N/A", buffer);
}

// Names from callers, directory entries and the mount table never reach a
// shell unless they are plain device names.
TEST(CommandInjection, HostileNamesRunNothing) {
    TempDir scratch;
    // The shell would run in the current directory; the marker is relative so
    // the hostile names need no '/'.
    char old_cwd[4096];
    // The working directory is saved so it can be restored after the shell-marker checks.
    ASSERT_NE(nullptr, getcwd(old_cwd, sizeof(old_cwd)));
    // The marker name is relative, so any shell started by the library would create it inside
    // scratch.
    ASSERT_EQ(0, chdir(scratch.path().c_str()));
    // ${IFS} stands in for the space, so the command needs neither a space nor a '/'.
    const std::string evil = "x;touch${IFS}pwned";
    TempDir tree;
    // Partition entries named with shell syntax check names read from directory listings.
    tree.write("sys/block/sda/sda1$(touch${IFS}pwned)", "");
    tree.write("sys/block/sda/sda2;touch${IFS}pwned", "");
    // Two mount lines with the same hostile device cover both the /boot lookup and the /mnt volume
    // lookup.
    tree.write("proc/mounts", "/dev/" + evil + " /boot ext4 rw 0 0\n/dev/" + evil + " /mnt ext4 rw 0 0\n");
    FakeTools tools;
    HostRoot root(tree.path());
    std::vector<std::function<void()>> calls = {
        [&] {
            char b[64];
            get_device_serial_number(evil.c_str(), b, sizeof(b));
        },
        [&] {
            DiskInfo d;
            get_disk_info(evil.c_str(), &d);
        },
        [&] {
            char b[64];
            get_volume_serial_number(("/dev/" + evil).c_str(), b, sizeof(b));
        },
        [&] {
            char b[64];
            get_volume_serial_number("/mnt", b, sizeof(b));
        },
        [&] {
            char b[64];
            get_system_disk_device(b, sizeof(b));
        },
        [&] {
            char b[64];
            get_system_disk_volume(b, sizeof(b));
        },
        [&] {
            char b[64];
            get_system_disk_volume_serial_number(b, sizeof(b));
        },
        [&] {
            DiskPartitionInfo* p = nullptr;
            int n = 0;
            get_disk_partitions("sda", &p, &n);
            free(p);
        },
        [&] {
            char b[64];
            get_device_serial_number("-o", b, sizeof(b));
        },
    };
    // Checking after each call names the first call that created the marker.
    for (size_t i = 0; i < calls.size(); ++i) {
        calls[i]();
        EXPECT_FALSE(scratch.exists("pwned")) << "call " << i;
    }
    // Only the plain "-o" device reached the tools, as /dev/-o.
    std::string log = tools.calls();
    EXPECT_EQ(std::string::npos, log.find("touch")) << log;
    EXPECT_EQ(std::string::npos, log.find("IFS")) << log;
    // The original working directory is restored.
    ASSERT_EQ(0, chdir(old_cwd));
}

TEST(ThisMachine, StorageFunctionsGiveFallbacksAndReturn) {
    char buffer[256];
    // This check runs only when the real host has no /boot mount, in which case the device lookup
    // must fail with an empty string.
    if (!proc_mounts_has("/boot")) {
        strcpy(buffer, "junk");
        EXPECT_FALSE(get_system_disk_device(buffer, sizeof(buffer)));
        EXPECT_STREQ("", buffer);
    }
    get_system_disk_volume(buffer, sizeof(buffer));
    get_system_disk_volume_serial_number(buffer, sizeof(buffer));
    // The buffer holds whatever the serial call last wrote, either a value or "N/A", but never
    // nothing.
    EXPECT_NE('\0', buffer[0]);
    DiskInfo* disks = nullptr;
    int count = 0;
    if (list_physical_disks(&disks, &count)) {
        for (int i = 0; i < count; ++i) {
            DiskPartitionInfo* parts = nullptr;
            int n = 0;
            // Each partition array is freed even when the call fails, since free on nullptr does
            // nothing.
            get_disk_partitions(disks[i].name, &parts, &n);
            free(parts);
        }
        free(disks);
    }
    DiskInfo info;
    // vda may not exist on the host, so the name is checked only when the lookup succeeds.
    if (get_disk_info("vda", &info)) {
        EXPECT_STREQ("vda", info.name);
    }
}
