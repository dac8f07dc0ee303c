// Fuzzes the readers of what the host hands the library: the output of the
// system tools (hdparm, udevadm, lsblk, smartctl, blkid), the block-device
// attributes under /sys and the mount table, as read by the disk and
// partition records and the mount look-ups. A scratch host root and
// stand-in tools that print the input's parts serve them. Every text field
// must come back terminated inside its array, and the cleaned ones
// printable.
//
// Input: byte 0 holds flags (bit 0: the disk has a "wwid" attribute, taken
// from part 6, so the tools are not asked; bit 1: the disks are listed as
// well, which asks the tools again); the rest splits at NUL bytes
// into: 0 the mount table, 1-5 the output of blkid, hdparm, udevadm, lsblk
// and smartctl, 6 the model, 7 queue/rotational, 8 device/transport, 9 the
// partition's size (an empty part: no such file).
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hostinfo/HostCommand.h"
#include "hostinfo/HostRoot.h"
#include "hostinfo/HostText.h"
#include "hostinfo/MountTable.h"
#include "trv_hostinfo.h"

using nq::api::DiskInfo;
using nq::api::DiskPartitionInfo;

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

const char* const kTools[] = {"blkid", "hdparm", "udevadm", "lsblk", "smartctl"};

struct Host {
    std::string dir;
    std::string root() const { return dir + "/root"; }
    std::string out(const char* tool) const { return dir + "/out/" + tool; }
};

void write_file(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "we");
    if (f == nullptr) abort();
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// Writes the file, or removes it when the text is empty.
void put(const std::string& path, const std::string& text) {
    if (text.empty())
        unlink(path.c_str());
    else
        write_file(path, text);
}

int remove_entry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

const Host& host() {
    static const Host h = [] {
        char dir[] = "/tmp/trv_host_output_fuzz.XXXXXX";
        if (mkdtemp(dir) == nullptr) abort();
        Host made{dir};
        for (const char* sub :
             {"/root", "/root/dev", "/root/proc", "/root/sys", "/root/sys/block", "/root/sys/block/sda",
              "/root/sys/block/sda/device", "/root/sys/block/sda/queue", "/root/sys/block/sda/sda1", "/bin", "/out"})
            if (mkdir((made.dir + sub).c_str(), 0700) != 0) abort();
        write_file(made.root() + "/dev/sda", "");
        write_file(made.root() + "/sys/block/sda/device/type", "0\n");
        for (const char* tool : kTools) {
            const std::string path = made.dir + "/bin/" + tool;
            write_file(path, "#!/bin/sh\nexec cat '" + made.out(tool) + "' 2>/dev/null\n");
            chmod(path.c_str(), 0700);
        }
        static std::string scratch = made.dir;
        atexit([] { nftw(scratch.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); });
        nq::api::set_host_root(made.root().c_str());
        if (!nq::api::set_command_path((made.dir + "/bin").c_str())) abort();
        return made;
    }();
    return h;
}

std::vector<std::string> split(const uint8_t* data, size_t size, size_t n) {
    std::vector<std::string> parts(n);
    size_t k = 0;
    for (size_t i = 0; i < size && k < n; ++i) {
        if (data[i] == 0)
            ++k;
        else
            parts[k].push_back(static_cast<char>(data[i]));
    }
    return parts;
}

template <size_t N>
void check_text(const char (&field)[N], bool cleaned) {
    const size_t len = strnlen(field, N);
    check(len < N);
    if (cleaned)
        for (size_t i = 0; i < len; ++i) check(isprint(static_cast<unsigned char>(field[i])) != 0);
}

void check_disk(const DiskInfo& d) {
    check_text(d.name, false);
    check_text(d.model, true);
    check_text(d.serial_number, true);
    check_text(d.transport, true);
    check_text(d.type, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Host& h = host();
    if (size < 1) return 0;
    const std::vector<std::string> part = split(data + 1, size - 1, 10);
    const std::string block = h.root() + "/sys/block/sda";
    put(h.root() + "/proc/mounts", part[0]);
    for (size_t i = 0; i < 5; ++i) put(h.out(kTools[i]), part[1 + i]);
    put(block + "/device/model", part[6]);
    put(block + "/wwid", (data[0] & 1) ? part[6] : std::string());
    put(block + "/queue/rotational", part[7]);
    put(block + "/device/transport", part[8]);
    put(block + "/sda1/size", part[9]);

    DiskInfo disk;
    if (nq::api::get_disk_info("sda", &disk)) check_disk(disk);
    DiskInfo* disks = nullptr;
    int disk_count = 0;
    if ((data[0] & 2) && nq::api::list_physical_disks(&disks, &disk_count))
        for (int i = 0; i < disk_count; ++i) check_disk(disks[i]);
    free(disks);

    DiskPartitionInfo* parts = nullptr;
    int count = 0;
    if (nq::api::get_disk_partitions("sda", &parts, &count)) {
        check(count >= 0 && count <= 1);
        for (int i = 0; i < count; ++i) {
            check_text(parts[i].device, true);
            check_text(parts[i].mount_point, false);
            check_text(parts[i].fs_type, true);
            check_text(parts[i].uuid_or_label, true);
        }
    }
    free(parts);

    char small[8];
    memset(small, 'x', sizeof small);
    if (nq::api::find_mount_device("/", small, sizeof small)) check(strnlen(small, sizeof small) < sizeof small);
    memset(small, 'x', sizeof small);
    if (nq::api::find_mount_point("/dev/sda1", small, sizeof small)) check(strnlen(small, sizeof small) < sizeof small);
    char line[16];
    memset(line, 'x', sizeof line);
    if (nq::api::read_first_line((h.root() + "/proc/mounts").c_str(), line, sizeof line))
        check(strnlen(line, sizeof line) < sizeof line);
    char attribute[16];
    memset(attribute, 'x', sizeof attribute);
    if (nq::api::read_block_attribute("sda", "device/model", attribute, sizeof attribute)) check_text(attribute, true);
    return 0;
}
