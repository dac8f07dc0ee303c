/*
 * Parses text that tools and the mount table print, working on a buffer and length rather than a
 * terminated string. Output is split into lines, one line is picked as a disk serial from hdparm,
 * udevadm or smartctl output, blkid's export lines fill a partition record, and mount table lines
 * map devices to mount points and back. Results go into caller buffers through copy_text, and the
 * serial and blkid values are sanitized as well.
 */
#include "hostinfo/ToolOutput.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "hostinfo/HostText.h"

namespace nq { namespace api {

// Empty output, or a buffer with no room for one character and its terminator, gives false and an
// empty buffer; a first line that is itself empty still gives true, with an empty buffer.
bool first_output_line(const char* out, size_t len, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return false;
    buffer[0] = '\0';
    if (out == nullptr || len == 0 || size < 2) return false;
    const void* feed = memchr(out, '\n', len);
    const size_t end = feed != nullptr ? static_cast<size_t>(static_cast<const char*>(feed) - out) : len;
    copy_text(buffer, size, std::string(out, end).c_str());
    sanitize_text(buffer);
    return true;
}

// Calls fn once per line, without its newline and cut to max_line characters; a last line without
// a newline is passed too, and a trailing newline adds no empty call, e.g. "a\nb\n" gives "a" then
// "b".
void for_each_output_line(const char* out, size_t len, size_t max_line, void (*fn)(const char* line, void* context),
                          void* context) {
    if (out == nullptr || fn == nullptr) return;
    size_t at = 0;
    while (at < len) {
        const void* feed = memchr(out + at, '\n', len - at);
        const size_t end = feed != nullptr ? static_cast<size_t>(static_cast<const char*>(feed) - out) : len;
        const std::string line(out + at, end - at < max_line ? end - at : max_line);
        fn(line.c_str(), context);
        at = end + 1;
    }
}

namespace {

// The first line that holds `match`, turned into the serial by `take`,
// cleaned into the buffer.
struct SerialLine {
    const char* match;
    void (*take)(const char* line, std::string* value);
    char* buffer;
    size_t size;
    // Set by the first matching line, so later matches are ignored even when that line yielded an
    // empty value.
    bool seen;
};

void take_serial_line(const char* line, void* context) {
    SerialLine* s = static_cast<SerialLine*>(context);
    if (s->seen || strstr(line, s->match) == nullptr) return;
    s->seen = true;
    std::string value;
    s->take(line, &value);
    copy_text(s->buffer, s->size, value.c_str());
    sanitize_text(s->buffer);
}

// hdparm -I: what follows the last "Serial Number:" and the blanks after it
// (the whole line when it has none).
void after_serial_label(const char* line, std::string* value) {
    const char* label = "Serial Number:";
    const char* at = nullptr;
    for (const char* p = strstr(line, label); p != nullptr; p = strstr(p + 1, label)) at = p;
    // Reached when the line matched "Serial Number" without the colon; the whole line becomes the
    // value.
    if (at == nullptr) {
        *value = line;
        return;
    }
    at += strlen(label);
    while (isspace(static_cast<unsigned char>(*at))) ++at;
    *value = at;
}

// The second field of the line split at `sep` ("" when it has none).
void second_field(const char* line, char sep, std::string* value) {
    // Everything after the first separator up to any second one, e.g. "ID_SERIAL=abc" with '='
    // gives "abc", and for ':' the blanks after the colon are kept.
    const char* start = strchr(line, sep);
    if (start == nullptr) {
        value->clear();
        return;
    }
    ++start;
    const char* end = strchr(start, sep);
    value->assign(start, end != nullptr ? static_cast<size_t>(end - start) : strlen(start));
}

void after_equals(const char* line, std::string* value) { second_field(line, '=', value); }
void after_colon(const char* line, std::string* value) { second_field(line, ':', value); }

// UUID overwrites the field while LABEL fills it only when it is still empty, so a UUID wins
// whichever line comes first; PARTUUID= and UUID_SUB= lines match none of these prefixes.
void take_blkid_line(const char* line, void* context) {
    DiskPartitionInfo* p = static_cast<DiskPartitionInfo*>(context);
    char value[64];
    if (strncmp(line, "TYPE=", 5) == 0) {
        copy_text(value, sizeof(value), line + 5);
        sanitize_text(value);
        copy_text(p->fs_type, sizeof(p->fs_type), value);
    } else if (strncmp(line, "UUID=", 5) == 0) {
        copy_text(value, sizeof(value), line + 5);
        sanitize_text(value);
        copy_text(p->uuid_or_label, sizeof(p->uuid_or_label), value);
    } else if (strncmp(line, "LABEL=", 6) == 0 && p->uuid_or_label[0] == '\0') {
        copy_text(value, sizeof(value), line + 6);
        sanitize_text(value);
        copy_text(p->uuid_or_label, sizeof(p->uuid_or_label), value);
    }
}

// Calls match(device, mount point) for every line of the table until it
// returns true.
template <typename Match>
bool scan_mounts(const char* table, size_t len, Match match) {
    if (table == nullptr) return false;
    size_t at = 0;
    while (at < len) {
        const void* feed = memchr(table + at, '\n', len - at);
        const size_t end = feed != nullptr ? static_cast<size_t>(static_cast<const char*>(feed) - table) : len;
        const std::string line(table + at, end - at);
        at = end + 1;
        char device[256];
        char point[256];
        // Only the first two fields, device and mount point, are read, each cut to 255 characters;
        // a line with fewer fields is skipped.
        if (sscanf(line.c_str(), "%255s %255s", device, point) != 2) continue;
        if (match(device, point)) return true;
    }
    return false;
}

}  // namespace

bool serial_from_output(SerialTool tool, const char* out, size_t len, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return false;
    // hdparm is the default: lines holding "Serial Number", value after the last label; udevadm
    // matches "ID_SERIAL=" and takes what follows '='; smartctl keeps the hdparm match but takes
    // what follows the first ':'.
    SerialLine s{"Serial Number", after_serial_label, buffer, size, false};
    if (tool == SerialTool::kUdevadm) s = {"ID_SERIAL=", after_equals, buffer, size, false};
    if (tool == SerialTool::kSmartctl) s.take = after_colon;
    buffer[0] = '\0';
    for_each_output_line(out, len, 4096, take_serial_line, &s);
    // A matching line whose value cleans down to nothing still gives false.
    return s.seen && buffer[0] != '\0';
}

void blkid_export_into(const char* out, size_t len, DiskPartitionInfo* partition) {
    // Lines are cut to 63 characters, so a longer value reaches take_blkid_line already shortened.
    if (partition != nullptr) for_each_output_line(out, len, 63, take_blkid_line, partition);
}

bool mount_device_in(const char* table, size_t len, const char* mount_point, char* device, size_t size) {
    if (mount_point == nullptr || device == nullptr || size == 0) return false;
    return scan_mounts(table, len, [&](const char* dev, const char* point) {
        // Compares the mount point exactly, so "/boot" does not match "/boot/efi".
        if (strcmp(point, mount_point) != 0) return false;
        copy_text(device, size, dev);
        return true;
    });
}

bool mount_point_in(const char* table, size_t len, const char* device, char* mount_point, size_t size) {
    if (device == nullptr || mount_point == nullptr || size == 0) return false;
    return scan_mounts(table, len, [&](const char* dev, const char* point) {
        // The device must be spelled exactly as the table spells it.
        if (strcmp(dev, device) != 0) return false;
        copy_text(mount_point, size, point);
        return true;
    });
}

}}  // namespace nq::api
