// The fields that a login request and an authorisation request share: the
// caller's account name and password (the password coded by the time the
// request carries), the terminal records, the frame that wipes them on every
// path, and the check that each credential fits its field.
#pragma once
#include <string.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "api/terminal/KApiTerminalInfo.h"
#include "framework/Message.h"

namespace nq { namespace api {

constexpr size_t kAccountChars = 64;
constexpr size_t kPasswordField = 129;
constexpr size_t kPasswordChars = 128;
constexpr size_t kLipField = 46;
constexpr size_t kMacField = 18;

// At most n characters of a caller's text into a zero-filled field of n + 1
// bytes or more.
inline void copy_text(unsigned char* field, const char* text, size_t n) {
    if (text == nullptr) return;
    std::memcpy(field, text, strnlen(text, n));
}

// A request frame that carries a password field: its body is wiped
// (explicit_bzero) when the frame goes out of scope, on every path. The
// field's key is the time carried in the same frame, so the coded copy is
// as good as the plain password.
template <class Frame>
class WipedFrame {
public:
    WipedFrame() = default;
    WipedFrame(const WipedFrame&) = delete;
    WipedFrame& operator=(const WipedFrame&) = delete;
    ~WipedFrame() { explicit_bzero(frame.body(), Frame::kBodyLength); }
    Frame frame;
};

// The password field: the password, zero-padded to 129 bytes, each byte
// XOR-ed with byte (k mod 8) of the little-endian time value.
inline void fill_password(unsigned char* field, const char* password, int64_t now) {
    std::memset(field, 0, kPasswordField);
    copy_text(field, password, kPasswordChars);
    unsigned char key[8];
    store_le<int64_t>(key, 0, now);
    for (size_t k = 0; k < kPasswordField; ++k) field[k] ^= key[k % 8];
}

// A terminal field of the end terminal record, "NA" where the record has none.
inline void fill_terminal_field(unsigned char* field, size_t size, const char* value) {
    const char* v = (value != nullptr && value[0] != '\0') ? value : "NA";
    std::memcpy(field, v, strnlen(v, size - 1));
}

// The local record of this host (`host`, or the process's record) with the
// address and MAC of the interface of `local`.
inline KApiTerminalInfo local_terminal(const sockaddr& local, const KApiTerminalInfo* host = nullptr) {
    KApiTerminalInfo copy(host != nullptr ? *host : KApiTerminalInfo::local_terminal_info());
    copy.set_local_ip_and_mac(&local);
    return copy;
}

// One of the caller's credentials with the characters its field holds.
struct Credential {
    const char* name;
    const char* text;
    size_t chars;
};

// The first credential that is null or longer than its field (a cut account
// name would log in as another account), or null. At most chars + 1 bytes of
// each are read, so an unterminated one is never read past its field.
inline const Credential* unfit_credential(const Credential* begin, const Credential* end) {
    for (const Credential* c = begin; c != end; ++c)
        if (c->text == nullptr || strnlen(c->text, c->chars + 1) > c->chars) return c;
    return nullptr;
}

}}  // namespace nq::api
