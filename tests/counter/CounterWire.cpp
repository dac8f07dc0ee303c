/*
 * Builds and reads the counter protocol's bytes at fixed little-endian offsets: scalar and text
 * accessors, frames with a 64-byte header whose word at 8 packs code and length, request-to-answer
 * code mapping, answer, error and pushed-report bodies, and parsers for order requests, order
 * queries and order datagrams. The Bytes overloads of put_* grow the vector with zeros before
 * writing, so bodies can be filled field by field in any order. The pointer overloads and the
 * readers assume the bytes already exist. The parsers first pad short input with zeros, so a
 * missing field reads as zero.
 */
#include "counter/CounterWire.h"

#include <cstring>

namespace counter { namespace wire {

uint16_t get_u16(const unsigned char* p, size_t off) { return uint16_t(p[off] | (p[off + 1] << 8)); }
uint32_t get_u32(const unsigned char* p, size_t off) {
    return uint32_t(p[off]) | uint32_t(p[off + 1]) << 8 | uint32_t(p[off + 2]) << 16 | uint32_t(p[off + 3]) << 24;
}
uint64_t get_u64(const unsigned char* p, size_t off) { return testpeer::get_u64(p, off); }
void put_u16(unsigned char* p, size_t off, uint16_t v) {
    p[off] = uint8_t(v);
    p[off + 1] = uint8_t(v >> 8);
}
void put_u32(unsigned char* p, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[off + i] = uint8_t(v >> (8 * i));
}
void put_u64(unsigned char* p, size_t off, uint64_t v) { testpeer::put_u64(p, off, v); }

// Only ever enlarges and zero-fills the new bytes; a longer buffer is left as is, so writing a
// field never truncates fields after it.
static void grow(Bytes& b, size_t end) {
    if (b.size() < end) b.resize(end, 0);
}
void put_u16(Bytes& b, size_t off, uint16_t v) {
    grow(b, off + 2);
    put_u16(b.data(), off, v);
}
void put_u32(Bytes& b, size_t off, uint32_t v) {
    grow(b, off + 4);
    put_u32(b.data(), off, v);
}
void put_u64(Bytes& b, size_t off, uint64_t v) {
    grow(b, off + 8);
    put_u64(b.data(), off, v);
}

// The whole width is zeroed first so a shorter text leaves NUL padding behind it, and only the
// first width bytes of a longer text are copied.
void put_text(Bytes& b, size_t off, const std::string& text, size_t width) {
    grow(b, off + width);
    std::memset(b.data() + off, 0, width);
    std::memcpy(b.data() + off, text.data(), text.size() < width ? text.size() : width);
}

std::string get_text(const unsigned char* p, size_t off, size_t width) {
    const auto* s = reinterpret_cast<const char*>(p + off);
    size_t n = 0;
    while (n < width && s[n] != '\0') ++n;
    return std::string(s, n);
}

// The header word at 8 needs 16 bytes; a shorter frame reads as code and length 0 instead of
// reading past its end.
uint32_t code_of(const Bytes& frame) { return frame.size() < 16 ? 0 : testpeer::code_of(frame.data()); }
uint32_t length_of(const Bytes& frame) { return frame.size() < 16 ? 0 : testpeer::length_of(frame.data()); }

Bytes frame(uint32_t code, const Bytes& body, uint64_t session_id) {
    Bytes f(kHeaderSize + body.size(), 0);
    std::copy(body.begin(), body.end(), f.begin() + kHeaderSize);
    // Code keeps its low 14 bits and the length is the whole frame, header included: a 57-byte
    // body gives length 121, stored as 121 << 14.
    put_u64(f.data(), 8, (uint64_t(code) & 0x3fff) | (uint64_t(f.size() & 0xfffff) << 14));
    put_u64(f.data(), 16, session_id);
    return f;
}

void set_frame_size(Bytes& frame, size_t total) {
    // The frame never becomes shorter than 16 bytes so the word at 8 exists, yet the length field
    // records the requested total: set_frame_size(f, 10) leaves 16 bytes whose length says 10. The
    // code bits are kept and every bit above the 20-bit length is cleared.
    frame.resize(total < 16 ? 16 : total, 0);
    const uint64_t word = get_u64(frame.data(), 8);
    put_u64(frame.data(), 8, (word & 0x3fff) | (uint64_t(total & 0xfffff) << 14));
}

Bytes body_of(const Bytes& frame) {
    if (frame.size() <= kHeaderSize) return Bytes();
    return Bytes(frame.begin() + kHeaderSize, frame.end());
}

uint32_t answer_code(uint32_t request_code) {
    // 1041 is mapped to 1042 before the range test, and 1052 gets no answer code of its own.
    if (request_code == 1041) return 1042;
    if (request_code == 1052) return 0;
    if (request_code >= 1030 && request_code <= 1056) return request_code + 1;
    if (request_code >= 1347 && request_code <= 1547) return request_code + 512;
    return 0;
}

uint32_t request_code_of(uint32_t answer) {
    // 1053 and 1054 both count as answers of 1052, which answer_code maps to 0. Inside 1031-1057
    // an answer is accepted only if answer_code maps the code below it back to it, so 1042 gives
    // 1041; 1859-2059 undo the +512 of 1347-1547.
    if (answer == 1053 || answer == 1054) return 1052;
    if (answer >= 1031 && answer <= 1057 && answer_code(answer - 1) == answer) return answer - 1;
    if (answer >= 1859 && answer <= 2059) return answer - 512;
    return 0;
}

Bytes answer_body(const Bytes& request_body, size_t size) {
    // At least the 57-byte head is allocated even when size is smaller; the request head is copied
    // up to 57 bytes and the rest stays zero.
    Bytes b(size < kHeadSize ? kHeadSize : size, 0);
    if (!request_body.empty())
        std::memcpy(b.data(), request_body.data(), request_body.size() < kHeadSize ? request_body.size() : kHeadSize);
    return b;
}

Bytes error_body(const Bytes& request_body, uint32_t service_code, uint64_t error_type, uint64_t error_code,
                 const std::string& text) {
    Bytes b = answer_body(request_body, kErrorBodySize);
    // The message ends at 77 + 256 = 333, the full error body size, so none of these writes grows
    // the body.
    put_u32(b, 57, service_code);
    put_u64(b, 61, error_type);
    put_u64(b, 69, error_code);
    put_text(b, 77, text, kErrorMsgSize);
    return b;
}

// Sizes include the 17-byte descriptor: 2308 is 17 + 98 (order_response::kSize), 2309 is 17 + 71,
// 2310 is 17 + 108, 2311 and 2312 are 17 + 330, 2307 is 17 + 49.
size_t pushed_body_size(uint32_t code) {
    switch (code) {
        case 2307: return 66;
        case 2308: return 115;
        case 2309: return 88;
        case 2310: return 125;
        case 2311:
        case 2312: return 347;
        case 2313: return 115;
        case 2371: return 119;
        case 2372: return 251;
        case 2373: return 404;
        case 2403: return 97;
        case 2404: return 59;
        case 2435: return 337;
        case 2436: return 63;
        case 2437: return 344;
        case 2438: return 62;
        case 2439: return 343;
        case 2467: return 593;
        case 2468: return 84;
        default: return 0;
    }
}

Bytes pushed_body(uint32_t code, uint64_t account_index, uint64_t sequence, bool rebuild, const Bytes& record) {
    Bytes b(kDescSize, 0);
    put_u64(b, 0, account_index);
    put_u64(b, 8, sequence);
    b[16] = rebuild ? 1 : 0;
    b.insert(b.end(), record.begin(), record.end());
    const size_t full = pushed_body_size(code);
    if (b.size() < full) b.resize(full, 0);
    return b;
}

Bytes order_report_record(uint32_t code, const std::string& report_id, uint64_t xid, uint8_t client_id) {
    const size_t full = pushed_body_size(code);
    // For a code with no known size the record falls back to 41 bytes, just enough for client id,
    // report id and the xid ending at 33 + 8.
    Bytes r(full > kDescSize ? full - kDescSize : 41, 0);
    r[0] = client_id;
    put_text(r, 1, report_id, 32);
    put_u64(r, 33, xid);
    return r;
}

Bytes raw_report_body(uint64_t account_index, uint64_t sequence, bool rebuild, uint8_t client_id,
                      const std::string& report_id, uint64_t xid, uint8_t exchange, uint16_t platform, uint16_t gateway,
                      const Bytes& report, int64_t declared_size) {
    Bytes b(75, 0);
    put_u64(b, 0, account_index);
    put_u64(b, 8, sequence);
    b[16] = rebuild ? 1 : 0;
    b[17] = client_id;
    put_text(b, 18, report_id, 32);
    put_u64(b, 50, xid);
    b[66] = exchange;
    put_u16(b, 67, platform);
    put_u16(b, 69, gateway);
    // A negative declared size writes the real report length; any other value is written as given,
    // truncated to 32 bits, whatever the report actually holds.
    put_u32(b, 71, declared_size < 0 ? uint32_t(report.size()) : uint32_t(declared_size));
    b.insert(b.end(), report.begin(), report.end());
    return b;
}

void put_sockaddr(Bytes& b, size_t off, const sockaddr_in& addr) {
    grow(b, off + 16);
    std::memset(b.data() + off, 0, 16);
    // Family is written little-endian, while port and address are copied byte for byte as
    // sockaddr_in holds them; bytes 8-15 stay zero.
    put_u16(b.data(), off, uint16_t(addr.sin_family));
    std::memcpy(b.data() + off + 2, &addr.sin_port, 2);
    std::memcpy(b.data() + off + 4, &addr.sin_addr.s_addr, 4);
}

std::string decode_password(const unsigned char* field, uint64_t time_value) {
    std::string s;
    for (size_t k = 0; k < 129; ++k) {
        // Byte k is xor-ed with byte k % 8 of time_value, so byte 9 uses bits 8-15; decoding stops
        // at the first clear NUL or after 129 bytes.
        const char c = char(field[k] ^ uint8_t(time_value >> (8 * (k % 8))));
        if (c == '\0') break;
        s.push_back(c);
    }
    return s;
}

uint8_t OrderRequest::exchange() const {
    if (code >= 1283 && code <= 1285) return 1;
    if (code >= 1286 && code <= 1288) return 2;
    return 0;
}

uint8_t OrderRequest::business_type() const {
    static const uint8_t kTypes[] = {1, 2, 7};
    // The three types repeat per exchange: 1283 and 1286 give 1, 1284 and 1287 give 2, 1285 and
    // 1288 give 7.
    if (code >= 1283 && code <= 1288) return kTypes[(code - 1283) % 3];
    return 0;
}

OrderRequest parse_order_request(uint32_t code, const Bytes& raw) {
    Bytes body = raw;
    // Padding to 56 bytes makes every offset below readable and lets a short body read as zeros.
    if (body.size() < 56) body.resize(56, 0);
    const unsigned char* p = body.data();
    OrderRequest o;
    o.code = code;
    o.flags = get_u64(p, 0);
    o.xid = get_u64(p, 8);
    o.auth_id = get_u64(p, 16);
    // A cancel carries only the origin xid after the common fields, so its order fields stay zero.
    if (code == 1289) {
        o.origin_xid = get_u64(p, 24);
        return o;
    }
    o.security_index = get_u32(p, 28);
    o.quantity = int64_t(get_u64(p, 32));
    o.price = int64_t(get_u64(p, 40));
    o.side = p[48];
    o.order_type = p[49];
    return o;
}

OrderQuery parse_order_query(uint32_t query_code, const Bytes& raw) {
    Bytes body = raw;
    // 104 bytes cover the last field at 103; for codes other than 1475 only the xid is read.
    if (body.size() < 104) body.resize(104, 0);
    const unsigned char* p = body.data();
    OrderQuery q;
    q.xid = get_u64(p, 71);
    if (query_code != 1475) return q;
    // get_text already stops at NUL; trailing spaces of the 8-byte field are removed too, so "ABC
    // " becomes "ABC" and an all-space field becomes empty, meaning every code.
    q.security_code = get_text(p, 79, 8);
    while (!q.security_code.empty() && q.security_code.back() == ' ') q.security_code.pop_back();
    q.begin_time = int64_t(get_u64(p, 87));
    q.end_time = int64_t(get_u64(p, 95));
    q.unfinished_only = p[103] != 0;
    return q;
}

OrderDatagram parse_order_datagram(const Bytes& payload) {
    OrderDatagram d;
    // Fewer than 6 bytes cannot hold the prefix, so the default datagram, not well-formed, is
    // returned.
    if (payload.size() < 6) return d;
    d.magic = get_u16(payload.data(), 0);
    d.body_length = get_u16(payload.data(), 2);
    d.code = get_u16(payload.data(), 4);
    d.body.assign(payload.begin() + 6, payload.end());
    // Well-formed needs both the magic 8999 and a body length equal to the bytes after the 6-byte
    // prefix; the fields are filled either way.
    d.well_formed = d.magic == kOrderMagic && d.body.size() == d.body_length;
    return d;
}

}}  // namespace counter::wire
