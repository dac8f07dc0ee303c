// Packed printf arguments: the one encoder and the one formatter behind the
// log items and the thread's last error.
//
// An argument area is a count byte followed by the arguments, each a type
// byte and its value:
//   1..8       an integer, enum or pointer of that many bytes, little-endian
//              (the size of the argument's type);
//   9, 10      a float (4 bytes) or a double (8 bytes); the encoder writes
//              every floating-point value as a double, as printf would
//              receive it;
//   16 + n     a string of n bytes (its characters and one more byte): at
//              most 238 characters are kept, so type 255 is a string cut to
//              238 characters whose reader supplies the terminator. A null
//              string is stored as "(null)".
//   11         marks the string argument that follows as a peer's text
//              (one the counter sent): the formatter writes its control
//              bytes as escapes. The mark is not an argument of its own.
// The two users differ only in where a string's bytes start: log items put
// them at the first 8-aligned address after the type byte (so an encoded
// item must be read at an address with the same value modulo 8 as where it
// was written), the last error right after the type byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace nq { namespace log {

enum class StringData : unsigned char { kAligned, kPacked };

constexpr unsigned kMaxArgs = 128;
constexpr unsigned kMaxStringChars = 238;
constexpr unsigned char kFloatType = 9;
constexpr unsigned char kDoubleType = 10;
constexpr unsigned char kStringType = 16;
constexpr unsigned char kPeerTextMark = 11;

// Marks a text that came from the counter, at a log or last-error call site:
//   LOG_ERROR("refused: { error_msg = %s }", peer_text(info->error_msg));
// The formatter writes its bytes below 0x20 and 0x7f as escapes (\n, \r,
// \t, else \xNN), so the text can neither start a line of its own in the log
// nor move a terminal that shows it. The copy is as for any string; the
// escaping happens when the line is formatted. (A signed char pointer, so
// that printf format checks take it for %s.)
inline const signed char* peer_text(const char* s) { return reinterpret_cast<const signed char*>(s); }

// Formats fmt by printf rules, each conversion taking the next argument of
// the area at args, which is read only within [args, args + room). Writes at
// most size bytes including the terminating NUL (nothing when buf is null or
// size is 0) and returns the length the whole text has, or -1 when fmt is
// null or that length does not fit an int. Strings are terminated in place,
// so the area must be writable.
//
// Where printf would misbehave, the formatter does not:
//   - a conversion without an argument takes 0 ("(null)" for %s);
//   - %s takes only a string argument: 0 prints "(null)", any other value
//     "(not a string)" (it is never read as an address);
//   - %n consumes its argument and writes nothing;
//   - widths and precisions, given or taken by '*', are capped at 2^20 in
//     size (the output is cut to size anyway, and printf's own limit is a
//     failure at 2^31);
//   - an unknown or unfinished conversion is copied as it stands;
//   - length modifiers only say how wide an integer argument is read (hh, h,
//     none, or l, ll, j, z, t, q for 64 bits); %lc and %ls are %c and %s.
int format_packed(char* buf, unsigned long size, const char* fmt, unsigned char* args, size_t room, StringData strings);

namespace detail {

struct ArgWriter {
    unsigned char* p;
    unsigned char* end;
    unsigned count;  // arguments written
    bool ok;         // false from the first argument that did not fit
};

// Checked: the writer's end bounds every byte written. Unchecked (the caller
// knows the largest encoding fits, see max_packed_size): no bound is tested.
template <StringData S, bool Checked = true>
inline void put_string(ArgWriter& w, const char* s) {
    if (Checked && !w.ok) return;
    if (s == nullptr) s = "(null)";
    const uintptr_t type_at = reinterpret_cast<uintptr_t>(w.p);
    uintptr_t data_at = type_at + 1;
    if (S == StringData::kAligned) data_at = (data_at + 7) & ~static_cast<uintptr_t>(7);
    size_t room = kMaxStringChars + 1;
    if (Checked) {
        const uintptr_t end = reinterpret_cast<uintptr_t>(w.end);
        if (type_at >= end || data_at >= end) {
            w.ok = false;
            return;
        }
        room = end - data_at;
    }
    unsigned char* data = reinterpret_cast<unsigned char*>(data_at);
    if (S == StringData::kAligned && !Checked) {
        // The gap (at most 7 bytes) zeroed by one store; the string's own
        // bytes then overwrite what it covered of them.
        const uint64_t zero = 0;
        std::memcpy(w.p + 1, &zero, sizeof zero);
    } else if (S == StringData::kAligned) {
        // Zero the alignment gap (at most 7 bytes), without a library call.
        switch (data - (w.p + 1)) {
            case 7: w.p[7] = 0; [[fallthrough]];
            case 6: w.p[6] = 0; [[fallthrough]];
            case 5: w.p[5] = 0; [[fallthrough]];
            case 4: w.p[4] = 0; [[fallthrough]];
            case 3: w.p[3] = 0; [[fallthrough]];
            case 2: w.p[2] = 0; [[fallthrough]];
            case 1: w.p[1] = 0; [[fallthrough]];
            default: break;
        }
    }
    // Short strings, the usual case, are measured and copied in one pass
    // without a library call; longer ones go through strnlen and memcpy.
    size_t n = 0;  // characters kept plus one more byte
    const size_t quick = room < 16 ? room : 16;
    for (size_t i = 0; i < quick; ++i) {
        const char c = s[i];
        data[i] = static_cast<unsigned char>(c);
        if (c == '\0') {
            n = i + 1;
            break;
        }
    }
    if (n == 0) {
        n = ::strnlen(s, kMaxStringChars) + 1;
        if (Checked && room < n) {
            w.ok = false;
            return;
        }
        std::memcpy(data, s, n);
    }
    *w.p = static_cast<unsigned char>(kStringType + n);
    w.p = data + n;
    ++w.count;
}

template <bool Checked = true>
inline void put_raw(ArgWriter& w, unsigned char type, const void* v, size_t n) {
    if (Checked && !w.ok) return;
    if (Checked && static_cast<size_t>(w.end - w.p) < n + 1) {
        w.ok = false;
        return;
    }
    *w.p = type;
    std::memcpy(w.p + 1, v, n);
    w.p += n + 1;
    ++w.count;
}

template <class U>
constexpr bool is_text = std::is_same<U, char*>::value || std::is_same<U, const char*>::value;
template <class U>
constexpr bool is_peer_text = std::is_same<U, signed char*>::value || std::is_same<U, const signed char*>::value;

template <StringData S, bool Checked = true, class T>
inline void put_arg(ArgWriter& w, T v) {
    using U = typename std::decay<T>::type;
    if constexpr (is_text<U>) {
        put_string<S, Checked>(w, v);
    } else if constexpr (is_peer_text<U>) {
        if (!Checked || (w.ok && w.p < w.end)) {
            *w.p++ = kPeerTextMark;
            put_string<S, Checked>(w, reinterpret_cast<const char*>(v));
        } else {
            w.ok = false;
        }
    } else if constexpr (std::is_floating_point<U>::value) {
        static_assert(sizeof(U) <= sizeof(double), "long double cannot be packed");
        const double d = static_cast<double>(v);
        put_raw<Checked>(w, kDoubleType, &d, sizeof d);
    } else if constexpr (std::is_same<U, std::nullptr_t>::value) {
        const uint64_t z = 0;
        put_raw<Checked>(w, 8, &z, sizeof z);
    } else if constexpr (std::is_pointer<U>::value) {
        const void* q = reinterpret_cast<const void*>(v);
        put_raw<Checked>(w, sizeof q, &q, sizeof q);
    } else {
        static_assert(std::is_integral<U>::value || std::is_enum<U>::value,
                      "packed arguments are integers, enums, pointers, floating point or C strings");
        static_assert(sizeof(U) <= 8, "integer arguments are at most 8 bytes");
        put_raw<Checked>(w, sizeof(U), &v, sizeof(U));
    }
}

// The most bytes one argument of type T can take (an unchecked string
// writes up to 8 bytes behind its type byte even when shorter).
template <StringData S, class T>
constexpr size_t max_arg_size() {
    using U = typename std::decay<T>::type;
    constexpr size_t text = 1 + (S == StringData::kAligned ? 7 : 0) + kMaxStringChars + 1 + 8;
    if constexpr (is_text<U>) return text;
    if constexpr (is_peer_text<U>) return 1 + text;
    return 1 + 8;
}

}  // namespace detail

// Writes the count byte and every argument into out[0..room), and returns
// the bytes used, or -1 when they do not all fit (nothing past out + room is
// touched). The log's producers use this: an item is all or nothing.
template <StringData S, class... A>
inline long pack_all(unsigned char* out, size_t room, A... args) {
    static_assert(sizeof...(A) <= kMaxArgs, "at most 128 packed arguments");
    if (room < 1) return -1;
    detail::ArgWriter w{out + 1, out + room, 0, true};
    *out = static_cast<unsigned char>(sizeof...(A));
    (detail::put_arg<S>(w, args), ...);
    (void)w;
    if (!w.ok) return -1;
    return static_cast<long>(w.p - out);
}

// The most bytes pack_all or pack_fitting can write for these types.
template <StringData S, class... A>
constexpr size_t max_packed_size() {
    return (size_t{1} + ... + detail::max_arg_size<S, A>());
}

// pack_all without bounds, for a room the caller knows to hold
// max_packed_size<S, A...>() bytes: the bytes used.
template <StringData S, class... A>
inline long pack_fitting(unsigned char* out, A... args) {
    static_assert(sizeof...(A) <= kMaxArgs, "at most 128 packed arguments");
    detail::ArgWriter w{out + 1, nullptr, 0, true};
    *out = static_cast<unsigned char>(sizeof...(A));
    (detail::put_arg<S, false>(w, args), ...);
    (void)w;
    return static_cast<long>(w.p - out);
}

// Like pack_all, but keeps the arguments that fit: the first one that does
// not is dropped together with every later one, and the count byte says how
// many were kept. Returns the bytes used (0 when room is 0).
template <StringData S, class... A>
inline size_t pack_prefix(unsigned char* out, size_t room, A... args) {
    static_assert(sizeof...(A) <= kMaxArgs, "at most 128 packed arguments");
    if (room < 1) return 0;
    detail::ArgWriter w{out + 1, out + room, 0, true};
    (detail::put_arg<S>(w, args), ...);
    *out = static_cast<unsigned char>(w.count);
    return static_cast<size_t>(w.p - out);
}

}}  // namespace nq::log
