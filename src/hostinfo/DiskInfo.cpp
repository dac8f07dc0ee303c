// Block devices: serial numbers from every source in turn, the disk record
// and the list of physical disks.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hostinfo/HostCommand.h"
#include "hostinfo/HostRoot.h"
#include "hostinfo/HostText.h"
#include "hostinfo/ToolOutput.h"
#include "trv_hostinfo.h"

namespace nq { namespace api {

namespace {

// Reads only the first line of the file and sanitizes it in place; false when that read fails, and
// then nothing is sanitized.
bool read_clean_file(const char* path, char* buffer, size_t size) {
    if (!read_first_line(path, buffer, size)) return false;
    sanitize_text(buffer);
    return true;
}

// A source counts only when it both succeeded and left a non-empty value, so an attribute file
// that exists but is blank lets the chain move on to the next source.
bool found(bool ok, const char* buffer) { return ok && buffer[0] != '\0'; }

// Runs the tool and takes the serial from what it printed.
bool tool_serial(const char* tool, const char* const* options, const char* dev_path, SerialTool kind, char* buffer,
                 size_t size, const char* prefix = nullptr) {
    // Cleared first so that a tool that is absent, refused or out of time leaves an empty buffer,
    // whatever an earlier source wrote there.
    buffer[0] = '\0';
    std::string out;
    return run_command_output(tool, options, dev_path, &out, prefix) &&
           serial_from_output(kind, out.data(), out.size(), buffer, size);
}

// A device name fits the name field of a disk record (DiskInfo::name, 63
// characters and the terminator); no more of it than that field is read, so
// a name that fills the field without a terminator is refused, not read past.
bool device_name_fits(const char* device) {
    return device != nullptr && strnlen(device, sizeof(DiskInfo::name)) < sizeof(DiskInfo::name);
}

}  // namespace

// Tries each source in a fixed order and stops at the first that yields a non-empty value, sysfs
// attributes before and between the tools; on failure, or for a name too long for the disk record,
// the buffer holds "N/A" and false is returned.
bool get_device_serial_number(const char* device, char* buffer, unsigned long size) {
    const ToolDeadline bound;  // every tool this call runs
    if (device == nullptr || buffer == nullptr || size == 0) return false;
    // Zeroed whole so the buffer stays terminated whatever a failing source leaves in it.
    memset(buffer, 0, size);
    if (!device_name_fits(device)) {
        copy_text(buffer, size, "N/A");
        return false;
    }
    // 300 bytes hold "/dev/" plus any name device_name_fits accepts (at most 63 characters), so
    // this snprintf never cuts the path.
    char dev_path[300];
    snprintf(dev_path, sizeof(dev_path), "/dev/%s", device);

    // device/serial and wwid are plain attribute reads, tried before any tool is spawned.
    if (found(read_block_attribute(device, "device/serial", buffer, size), buffer)) return true;
    if (found(read_block_attribute(device, "wwid", buffer, size), buffer)) return true;
    static const char* const kHdparm[] = {"-I", nullptr};
    if (tool_serial("hdparm", kHdparm, dev_path, SerialTool::kHdparm, buffer, size)) return true;
    if (found(read_block_attribute(device, "serial", buffer, size), buffer)) return true;
    char path[4096];
    if (host_pathf(path, sizeof(path), "/sys/block/%s/device/../serial", device) &&
        found(read_clean_file(path, buffer, size), buffer))
        return true;
    if (found(read_block_attribute(device, "device/vpd_pg80", buffer, size), buffer)) return true;
    static const char* const kUdevadm[] = {"info", "--query=all", nullptr};
    // udevadm wants the device as --name=/dev/..., so the path goes in with a prefix; the bare
    // path is checked before the two are joined.
    if (tool_serial("udevadm", kUdevadm, dev_path, SerialTool::kUdevadm, buffer, size, "--name=")) return true;
    static const char* const kLsblk[] = {"-ndo", "SERIAL", nullptr};
    // lsblk -ndo SERIAL prints only the serial, so its first output line is the answer; an empty
    // line makes found() fail and smartctl is tried last.
    if (found(run_named_command("lsblk", kLsblk, dev_path, buffer, size), buffer)) return true;
    static const char* const kSmartctl[] = {"-i", nullptr};
    if (tool_serial("smartctl", kSmartctl, dev_path, SerialTool::kSmartctl, buffer, size)) return true;
    copy_text(buffer, size, "N/A");
    return false;
}

// False when the name does not fit, the record is null, the device path cannot be built or the
// device cannot be opened; in the last two cases name, model and serial are already filled, while
// size, type and transport are not.
bool get_disk_info(const char* device, DiskInfo* info) {
    const ToolDeadline bound;  // every tool this call runs
    if (!device_name_fits(device) || info == nullptr) return false;
    // Zeroed so any field no source fills stays empty and terminated, and size stays 0 when the
    // size query fails.
    memset(info, 0, sizeof(*info));
    copy_text(info->name, sizeof(info->name), device);
    read_block_attribute(device, "device/model", info->model, sizeof(info->model));
    get_device_serial_number(device, info->serial_number, sizeof(info->serial_number));

    char path[4096];
    if (!host_pathf(path, sizeof(path), "/dev/%s", device)) return false;
    // The descriptor serves only the BLKGETSIZE64 query, which reports the size in bytes;
    // O_NONBLOCK keeps the open itself from blocking on the device.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    uint64_t bytes = 0;
    if (ioctl(fd, BLKGETSIZE64, &bytes) == 0) info->size = bytes;
    close(fd);

    char value[64];
    // A rotational value of "0" gives SSD and any other first character gives HDD; an unreadable
    // attribute gives N/A.
    if (read_block_attribute(device, "queue/rotational", value, sizeof(value)))
        copy_text(info->type, sizeof(info->type), value[0] == '0' ? "SSD" : "HDD");
    else
        copy_text(info->type, sizeof(info->type), "N/A");

    if (!read_block_attribute(device, "device/transport", info->transport, sizeof(info->transport))) {
        const char* transport = "N/A";
        // Without a transport attribute the kind is guessed from the name by substring, in this
        // order: e.g. "nvme0n1" gives NVMe, "sdb" SATA, "vda" virtio, and anything else stays N/A.
        if (strstr(device, "nvme") != nullptr)
            transport = "NVMe";
        else if (strstr(device, "sd") != nullptr)
            transport = "SATA";
        else if (strstr(device, "vd") != nullptr)
            transport = "virtio";
        copy_text(info->transport, sizeof(info->transport), transport);
    }
    return true;
}

namespace {

// True when s starts with prefix.
bool has_prefix(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// When device/type exists, only a value of 0 counts and an unreadable value leaves the device out;
// without that file, a line holding DEVTYPE=disk in the device's uevent decides.
bool is_physical_disk(const char* name) {
    char path[4096];
    if (host_pathf(path, sizeof(path), "/sys/block/%s/device/type", name) && access(path, F_OK) == 0) {
        int type = -1;
        if (FILE* f = fopen(path, "re")) {
            if (fscanf(f, "%d", &type) != 1) type = -1;
            fclose(f);
        }
        return type == 0;
    }
    if (!host_pathf(path, sizeof(path), "/sys/block/%s/uevent", name)) return false;
    FILE* f = fopen(path, "re");
    if (f == nullptr) return false;
    char* line = nullptr;
    size_t line_size = 0;
    bool disk = false;
    while (!disk && getline(&line, &line_size, f) > 0) disk = strstr(line, "DEVTYPE=disk") != nullptr;
    free(line);
    fclose(f);
    return disk;
}

}  // namespace

// Scans /sys/block under the host root, skipping hidden entries and loop, ram, md and sr devices,
// and keeps each entry that is_physical_disk accepts and get_disk_info can read; the array is
// allocated with malloc, so the caller releases it with free.
bool list_physical_disks(DiskInfo** disks, int* count) {
    const ToolDeadline bound;  // every tool this call runs
    if (disks == nullptr || count == nullptr) return false;
    *disks = nullptr;
    *count = 0;
    char dir_path[4096];
    if (!host_path(dir_path, sizeof(dir_path), "/sys/block")) return false;
    DIR* dir = opendir(dir_path);
    if (dir == nullptr) return false;
    // Collected in a vector first because the count is known only once the directory has been
    // read, then copied into one plain C array for the caller.
    std::vector<DiskInfo> taken;
    while (dirent* e = readdir(dir)) {
        const char* name = e->d_name;
        if (name[0] == '.' || has_prefix(name, "loop") || has_prefix(name, "ram") || has_prefix(name, "md") ||
            has_prefix(name, "sr"))
            continue;
        DiskInfo info;
        // get_disk_info may run the serial tools for each disk, all under the deadline set above,
        // so once that budget is spent later disks can get an "N/A" serial.
        if (is_physical_disk(name) && get_disk_info(name, &info)) taken.push_back(info);
    }
    closedir(dir);
    // Finding no disk is success: true, with a null array and a count of 0.
    if (taken.empty()) return true;
    DiskInfo* array = static_cast<DiskInfo*>(malloc(taken.size() * sizeof(DiskInfo)));
    if (array == nullptr) return false;
    memcpy(array, taken.data(), taken.size() * sizeof(DiskInfo));
    *disks = array;
    *count = static_cast<int>(taken.size());
    return true;
}

}}  // namespace nq::api
