// The readers of what the host tools print and of the mount table, on a
// buffer: the host-information functions run a tool (HostCommand.h) or read
// a file and hand its bytes to these, so that they can be tried on any
// bytes without a process or a file.
#pragma once
#include <cstddef>

#include "trv_hostinfo.h"

namespace nq { namespace api {

// The first line (up to its line feed) of out[0..len), cleaned
// (sanitize_text) into buffer; false, with buffer empty, when the output is
// empty or size is below 2.
bool first_output_line(const char* out, size_t len, char* buffer, size_t size);

// Calls fn for every line of out[0..len), cut to max_line characters and
// without its line feed.
void for_each_output_line(const char* out, size_t len, size_t max_line, void (*fn)(const char* line, void* context),
                          void* context);

// The tools that may report a disk's serial number, each in its own words.
enum class SerialTool {
    kHdparm,    // hdparm -I: what follows the last "Serial Number:" of the line
    kUdevadm,   // udevadm info --query=all: the value of "ID_SERIAL="
    kSmartctl,  // smartctl -i: the second ':'-field of the "Serial Number" line
};

// The serial number in what `tool` printed: the first line that names it,
// cleaned into buffer; true when that gave a non-empty text (else buffer
// holds what was found, or nothing).
bool serial_from_output(SerialTool tool, const char* out, size_t len, char* buffer, size_t size);

// What blkid -o export printed of a partition: TYPE= into fs_type, UUID=
// into uuid_or_label, LABEL= there only while it is still empty (a UUID
// wins whatever the order). Lines are read up to 63 characters.
void blkid_export_into(const char* out, size_t len, DiskPartitionInfo* partition);

// In the mount table text (lines of "device mount-point ..."): the device
// of the first line mounted exactly on mount_point, or the mount point of
// the first line whose device is device, copied into the buffer.
bool mount_device_in(const char* table, size_t len, const char* mount_point, char* device, size_t size);
bool mount_point_in(const char* table, size_t len, const char* device, char* mount_point, size_t size);

}}  // namespace nq::api
