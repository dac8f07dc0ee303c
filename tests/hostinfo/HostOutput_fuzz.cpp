// Fuzzes the readers of what the host hands the library, in process: the
// output of the system tools (blkid, hdparm, udevadm, lsblk, smartctl) and
// the mount table, each given to its reader as a buffer of exactly its
// length (so a read past its end is caught), as the host-information
// functions give what a tool printed or what the file held. Every text
// field must come back terminated inside its array and the cleaned ones
// printable; nothing may be written past a buffer.
//
// Input: byte 0 holds flags (bit 0: the results go to buffers of 8 bytes
// instead of the records' own sizes); the rest splits at NUL bytes into: 0
// the mount table, 1-5 the output of blkid -o export, hdparm -I, udevadm
// info, lsblk and smartctl -i, 6 a mount point or device to look up (with
// "/", "/boot", "/boot/efi" and "/dev/sda1", which are always looked up).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hostinfo/ToolOutput.h"
#include "trv_hostinfo.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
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

// The bytes of a part in a heap block of exactly their length.
struct Exact {
    explicit Exact(const std::string& s) : bytes(new char[s.size() + 1]), len(s.size()) {
        std::memcpy(bytes.get(), s.data(), s.size());
    }
    std::unique_ptr<char[]> bytes;  // one spare byte: a zero-length block is still a block
    size_t len;
};

void check_text(const char* field, size_t size, bool cleaned) {
    const size_t len = strnlen(field, size);
    check(len < size);
    if (cleaned)
        for (size_t i = 0; i < len; ++i) check(isprint(static_cast<unsigned char>(field[i])) != 0);
}

// A result buffer of `size` bytes with nothing behind it.
struct Result {
    explicit Result(size_t n) : bytes(new char[n]), size(n) { std::memset(bytes.get(), 'x', n); }
    std::unique_ptr<char[]> bytes;
    size_t size;
};

// Each tool that reports a serial, with the part that holds its output.
struct SerialPart {
    nq::api::SerialTool tool;
    size_t part;
};
const SerialPart kSerialParts[] = {
    {nq::api::SerialTool::kHdparm, 2}, {nq::api::SerialTool::kUdevadm, 3}, {nq::api::SerialTool::kSmartctl, 5}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool small = data[0] & 1;
    const std::vector<std::string> part = split(data + 1, size - 1, 7);
    const Exact table(part[0]);

    const char* keys[] = {"/", "/boot", "/boot/efi", "/dev/sda1", part[6].c_str()};
    for (const char* key : keys) {
        Result device(small ? 8 : 256);
        if (nq::api::mount_device_in(table.bytes.get(), table.len, key, device.bytes.get(), device.size))
            check_text(device.bytes.get(), device.size, false);
        Result point(small ? 8 : 256);
        if (nq::api::mount_point_in(table.bytes.get(), table.len, key, point.bytes.get(), point.size))
            check_text(point.bytes.get(), point.size, false);
    }

    const Exact blkid(part[1]);
    std::unique_ptr<nq::api::DiskPartitionInfo> p(new nq::api::DiskPartitionInfo());
    nq::api::blkid_export_into(blkid.bytes.get(), blkid.len, p.get());
    check_text(p->fs_type, sizeof p->fs_type, true);
    check_text(p->uuid_or_label, sizeof p->uuid_or_label, true);

    for (const SerialPart& s : kSerialParts) {
        const Exact out(part[s.part]);
        Result serial(small ? 8 : 128);
        if (nq::api::serial_from_output(s.tool, out.bytes.get(), out.len, serial.bytes.get(), serial.size))
            check(serial.bytes[0] != '\0');
        check_text(serial.bytes.get(), serial.size, true);
    }

    // lsblk and blkid -s UUID -o value: the first line; every output is
    // read so by one caller or another.
    for (size_t i = 1; i <= 5; ++i) {
        const Exact out(part[i]);
        Result line(small ? 8 : 128);
        if (nq::api::first_output_line(out.bytes.get(), out.len, line.bytes.get(), line.size))
            check_text(line.bytes.get(), line.size, true);
        else
            check(line.bytes[0] == '\0');
    }
    return 0;
}
