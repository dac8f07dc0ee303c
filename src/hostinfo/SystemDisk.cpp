// Volume UUIDs and the system disk and volume.
#include <cstdio>
#include <cstring>

#include "hostinfo/HostCommand.h"
#include "hostinfo/HostText.h"
#include "hostinfo/MountTable.h"
#include "trv_hostinfo.h"

namespace nq { namespace api {

namespace {

// blkid -s UUID -o value prints only the UUID of the device named, so the first output line is the
// answer.
const char* const kBlkidUuid[] = {"-s", "UUID", "-o", "value", nullptr};

}  // namespace

// A volume given as a /dev/ path is taken as the device itself; anything else is treated as a
// mount point and looked up in the mount table; "N/A" and false when no device is found or blkid
// prints nothing.
bool get_volume_serial_number(const char* volume, char* buffer, unsigned long size) {
    const ToolDeadline bound;  // every tool this call runs
    if (volume == nullptr || buffer == nullptr || size == 0) return false;
    char device[256] = "";
    bool known;
    if (strncmp(volume, "/dev/", 5) == 0) {
        copy_text(device, sizeof(device), volume);
        known = true;
    } else {
        known = find_mount_device(volume, device, sizeof(device));
    }
    // Without a device blkid would report every device; never take another
    // volume's UUID.
    if (known && device[0] != '\0' && run_named_command("blkid", kBlkidUuid, device, buffer, size) && buffer[0] != '\0')
        return true;
    copy_text(buffer, size, "N/A");
    return false;
}

// Takes the device mounted at /boot/efi, else /boot, else /, and asks lsblk for that device's
// mount point; when none of the three is in the table, false is returned with the buffer left
// empty rather than "N/A".
bool get_system_disk_volume(char* buffer, unsigned long size) {
    const ToolDeadline bound;  // every tool this call runs
    if (buffer == nullptr || size == 0) return false;
    buffer[0] = '\0';
    char device[256];
    if (!find_mount_device("/boot/efi", device, sizeof(device)) &&
        !find_mount_device("/boot", device, sizeof(device)) && !find_mount_device("/", device, sizeof(device)))
        return false;
    static const char* const kLsblk[] = {"-no", "MOUNTPOINT", nullptr};
    if (run_named_command("lsblk", kLsblk, device, buffer, size)) return true;
    copy_text(buffer, size, "N/A");
    return false;
}

bool get_system_disk_device(char* buffer, unsigned long size) {
    const ToolDeadline bound;  // every tool this call runs
    if (buffer == nullptr || size == 0) return false;
    buffer[0] = '\0';
    char device[256];
    // Only /boot is consulted here, unlike get_system_disk_volume; lsblk's PKNAME is the parent
    // disk's name, e.g. sda for /dev/sda1.
    if (!find_mount_device("/boot", device, sizeof(device))) return false;
    char line[128];
    static const char* const kLsblk[] = {"-d", "-n", "-o", "PKNAME", nullptr};
    // The 128-byte line caps the name before it is copied into the caller's buffer.
    if (!run_named_command("lsblk", kLsblk, device, line, sizeof(line)) || line[0] == '\0') return false;
    copy_text(buffer, size, line);
    return true;
}

// Chains the two lookups: the system volume's mount point goes to get_volume_serial_number, which
// maps it back to a device through the mount table; both nest their deadlines inside this one.
bool get_system_disk_volume_serial_number(char* buffer, unsigned long size) {
    const ToolDeadline bound;  // every tool this call runs
    if (buffer == nullptr || size == 0) return false;
    char volume[256];
    if (get_system_disk_volume(volume, sizeof(volume)) && get_volume_serial_number(volume, buffer, size)) return true;
    copy_text(buffer, size, "N/A");
    return false;
}

}}  // namespace nq::api
