/*
 * Finds a device's mount point or a mount point's device by reading the whole mount table under
 * the host root afresh on each call and handing it to the parsers of ToolOutput. A lookup is false
 * when the table cannot be opened or no line matches, and the first matching line wins.
 */
#include "hostinfo/MountTable.h"

#include <cstdio>
#include <string>

#include "hostinfo/HostRoot.h"
#include "hostinfo/ToolOutput.h"

namespace nq { namespace api {

namespace {

// The whole mount table (/proc/mounts under the host root); false when it
// cannot be opened.
bool read_mounts(std::string* table) {
    char path[4096];
    if (!host_path(path, sizeof(path), "/proc/mounts")) return false;
    FILE* f = fopen(path, "re");
    if (f == nullptr) return false;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) table->append(chunk, n);
    fclose(f);
    return true;
}

}  // namespace

bool find_mount_device(const char* mount_point, char* device, size_t size) {
    if (mount_point == nullptr || device == nullptr || size == 0) return false;
    std::string table;
    return read_mounts(&table) && mount_device_in(table.data(), table.size(), mount_point, device, size);
}

bool find_mount_point(const char* device, char* mount_point, size_t size) {
    if (device == nullptr || mount_point == nullptr || size == 0) return false;
    std::string table;
    return read_mounts(&table) && mount_point_in(table.data(), table.size(), device, mount_point, size);
}

}}  // namespace nq::api
