// Partitions of one disk: file system, UUID or label, mount point and sizes.
#include <dirent.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hostinfo/HostCommand.h"
#include "hostinfo/HostRoot.h"
#include "hostinfo/HostText.h"
#include "hostinfo/MountTable.h"
#include "hostinfo/ToolOutput.h"
#include "trv_hostinfo.h"

namespace nq { namespace api {

namespace {

// Mount point of a holder (e.g. a device-mapper volume on the partition).
void find_holder_mount(const char* disk, const char* partition, DiskPartitionInfo* p) {
    // Takes the mount point of the first holder under the partition's holders directory that
    // appears in the mount table; when none does, p->mount_point is left as it was.
    char path[4096];
    if (!host_pathf(path, sizeof(path), "/sys/block/%s/%s/holders", disk, partition)) return;
    DIR* dir = opendir(path);
    if (dir == nullptr) return;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        char holder[300];
        snprintf(holder, sizeof(holder), "/dev/%s", e->d_name);
        if (find_mount_point(holder, p->mount_point, sizeof(p->mount_point))) break;
    }
    closedir(dir);
}

// Builds one record: file system and UUID or label from blkid, a mount point from a holder or from
// the partition itself, then the sizes.
void fill_partition(const char* disk, const char* partition, DiskPartitionInfo* p) {
    memset(p, 0, sizeof(*p));
    // At most 250 characters of the partition name are taken into the device path.
    snprintf(p->device, sizeof(p->device), "/dev/%.250s", partition);
    static const char* const kBlkid[] = {"-o", "export", nullptr};
    std::string out;
    if (run_command_output("blkid", kBlkid, p->device, &out)) blkid_export_into(out.data(), out.size(), p);

    // "N/A" is set before the lookups and doubles as the not-found mark: both lookups overwrite it
    // only on a match, so the checks below compare against it.
    copy_text(p->mount_point, sizeof(p->mount_point), "N/A");
    find_holder_mount(disk, partition, p);
    if (strcmp(p->mount_point, "N/A") == 0) find_mount_point(p->device, p->mount_point, sizeof(p->mount_point));

    // An unmounted partition gets only total_bytes, from its sector count; free and used stay 0.
    if (strcmp(p->mount_point, "N/A") == 0) {
        char path[4096];
        long long sectors = 0;
        if (host_pathf(path, sizeof(path), "/sys/block/%s/%s/size", disk, partition)) {
            if (FILE* f = fopen(path, "re")) {
                if (fscanf(f, "%lld", &sectors) != 1) sectors = 0;
                fclose(f);
            }
        }
        // The sysfs size is counted in 512-byte units, e.g. 2048 gives 1048576 bytes; an
        // unreadable or zero count gives 0.
        p->total_bytes = sectors > 0 ? static_cast<uint64_t>(sectors) * 512u : 0;
        return;
    }
    struct statvfs vfs;
    if (statvfs(p->mount_point, &vfs) == 0) {
        // f_bavail leaves out blocks reserved for privileged users and used_bytes is total minus
        // all free blocks, so used plus free falls short of total by the reserved space.
        p->total_bytes = static_cast<uint64_t>(vfs.f_frsize) * vfs.f_blocks;
        p->free_bytes = static_cast<uint64_t>(vfs.f_frsize) * vfs.f_bavail;
        p->used_bytes = p->total_bytes - static_cast<uint64_t>(vfs.f_frsize) * vfs.f_bfree;
    }
}

}  // namespace

// Partitions are the entries of /sys/block/<disk> whose names start with the disk name and are
// longer than it, e.g. sda1 under sda; none gives true, null and 0, and the array is allocated
// with malloc for the caller.
bool get_disk_partitions(const char* disk, DiskPartitionInfo** partitions, int* count) {
    const ToolDeadline bound;  // every tool this call runs
    if (disk == nullptr || partitions == nullptr || count == nullptr) return false;
    *partitions = nullptr;
    *count = 0;
    char dir_path[4096];
    if (!host_pathf(dir_path, sizeof(dir_path), "/sys/block/%s", disk)) return false;
    DIR* dir = opendir(dir_path);
    if (dir == nullptr) return false;
    const size_t disk_len = strlen(disk);
    std::vector<DiskPartitionInfo> found;
    while (dirent* e = readdir(dir)) {
        if (strncmp(e->d_name, disk, disk_len) != 0 || strlen(e->d_name) <= disk_len) continue;
        found.emplace_back();
        fill_partition(disk, e->d_name, &found.back());
    }
    closedir(dir);
    if (found.empty()) return true;
    DiskPartitionInfo* array = static_cast<DiskPartitionInfo*>(malloc(found.size() * sizeof(DiskPartitionInfo)));
    if (array == nullptr) return false;
    memcpy(array, found.data(), found.size() * sizeof(DiskPartitionInfo));
    *partitions = array;
    *count = static_cast<int>(found.size());
    return true;
}

}}  // namespace nq::api
