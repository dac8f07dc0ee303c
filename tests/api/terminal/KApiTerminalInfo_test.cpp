/*
 * Tests the terminal-information record at three levels: text helpers that fold blanks, keep a
 * field's last characters, escape separator characters and uppercase; the semicolon-separated
 * terminal string built from a caller's record or from setters; and gathering of the local
 * machine's address, MAC, disk, volume and host values, run against a prepared directory tree and
 * scripted tools from the trv_test helpers. One rule is checked throughout: no produced text ends
 * in an odd run of backslashes, since that last backslash would escape whatever follows it.
 * Formatting writes "NA" for empty values in the output only, and the local record is built once
 * per process.
 */
#include "api/terminal/KApiTerminalInfo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "TrvVersion.h"
#include "api/terminal/KApiLocalTerminal.h"
#include "hostinfo/HostCommand.h"
#include "hostinfo/HostFixture.h"
#include "trv_hostinfo.h"

using nq::TerminalType;
using nq::trv_user_terminal_info_t;
using nq::api::KApiTerminalInfo;

namespace {

// The buffer is pre-filled with 0x7f so that a formatter writing no terminator fails the memchr
// check instead of reading past the buffer. The returned text stops at the first '\0' and never
// runs past CONST_TERMINAL_INFO_LEN.
std::string info_str(const KApiTerminalInfo& info) {
    char out[nq::CONST_TERMINAL_INFO_LEN];
    memset(out, 0x7f, sizeof(out));
    info.get_terminal_info_str(out);
    EXPECT_NE(nullptr, memchr(out, '\0', sizeof(out)));
    return std::string(out, strnlen(out, sizeof(out)));
}

// Zeroing the whole struct leaves every text pointer null and internet_port at 0, so the
// constructor treats each field as absent. Only the terminal type is set.
trv_user_terminal_info_t blank_user(TerminalType type) {
    trv_user_terminal_info_t u;
    memset(&u, 0, sizeof(u));
    u.term_type = type;
    return u;
}

// Returns the marker "<false>" when escape_character reports failure, so one string comparison
// covers failure too. Otherwise it relies on escape_character terminating within n bytes, because
// the 'x' fill has no terminator of its own.
std::string escaped(const std::string& in, size_t n) {
    std::vector<char> out(n, 'x');
    if (!KApiTerminalInfo::escape_character(in.c_str(), out.data(), n)) return "<false>";
    return out.data();
}

// Counts the backslashes at the end of the string. An odd count means the last one escapes
// nothing: "a\\" ends in one and gives true, "a\\\\" ends in two and gives false, and an empty
// string gives 0 and false.
bool ends_in_lone_backslash(const std::string& s) {
    size_t n = 0;
    while (n < s.size() && s[s.size() - 1 - n] == '\\') ++n;
    return n % 2 == 1;
}

// The cast to unsigned char keeps bytes above 0x7f out of toupper's undefined negative range.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Runs of spaces, tabs and newlines fold into one space, and leading and trailing blanks are
// removed, so an all-blank input gives an empty string.
TEST(TerminalText, ProcessSpaces) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {" my  host\tname ", "my host name"}, {"a", "a"}, {"   ", ""}, {"", ""}, {"a \t\n b", "a b"},
    };
    for (const Case& c : cases) {
        char out[64];
        KApiTerminalInfo::process_spaces(c.in, out, sizeof(out));
        EXPECT_STREQ(c.out, out) << '"' << c.in << '"';
    }
}

// Blanks are folded first and then the last n characters are kept. "x  yyyy" folds to "x yyyy" (6
// characters), and n=5 keeps " yyyy", so a space can lead the result.
TEST(TerminalText, NormalizeKeepsTheLastCharacters) {
    struct Case {
        const char* in;
        size_t n;
        const char* out;
    } cases[] = {
        {"abcdef", 4, "cdef"},
        {"abc", 4, "abc"},
        {"  a  b  ", 3, "a b"},
        {"x  yyyy", 5, " yyyy"},
    };
    for (const Case& c : cases) {
        char field[16];
        KApiTerminalInfo::normalize_info(c.in, field, c.n);
        EXPECT_STREQ(c.out, field) << '"' << c.in << '"';
    }
}

TEST(TerminalText, EscapeWithinTheBound) {
    struct Case {
        const char* in;
        size_t n;
        const char* out;
    } cases[] = {
        {"a,b:c;d@e\\f|g", 64, "a\\,b\\:c\\;d\\@e\\\\f\\|g"},
        {"plain", 64, "plain"},
        {"abcdef", 4, "abc"},
        // The pair "\;" does not fit in the last place: both are dropped, no
        // lone backslash is left.
        {"a;b", 3, "a"},
        {"a;b", 4, "a\\;"},
        {"ab;", 4, "ab"},
        {";", 2, ""},
        {"\\", 3, "\\\\"},
    };
    for (const Case& c : cases) {
        std::string got = escaped(c.in, c.n);
        EXPECT_EQ(c.out, got) << '"' << c.in << "\" n=" << c.n;
        EXPECT_LE(got.size(), c.n - 1);
        EXPECT_FALSE(ends_in_lone_backslash(got));
    }
    // A null input, an empty input, a null output or a zero size each return false.
    char out[8];
    EXPECT_FALSE(KApiTerminalInfo::escape_character(nullptr, out, sizeof(out)));
    EXPECT_FALSE(KApiTerminalInfo::escape_character("", out, sizeof(out)));
    EXPECT_FALSE(KApiTerminalInfo::escape_character("a", nullptr, 8));
    EXPECT_FALSE(KApiTerminalInfo::escape_character("a", out, 0));
}

// Host values are escaped whole and then keep their last n characters; a cut
// never separates a backslash from the character it escapes.
TEST(TerminalText, HostValueIsEscapedWholeAndKeepsItsEnd) {
    // The raw value has its blanks folded and is escaped whole, and only then cut to its last n
    // characters. The 64-byte output is larger than any n used here. For "a;b;...;l" the escaped
    // text is 34 characters; the last 20 would start with a ';' whose backslash was cut off, so
    // that ';' goes too and 19 are left.
    struct Case {
        const char* raw;
        size_t n;
        const char* out;
    } cases[] = {
        {"host", 20, "host"},
        {"  my   host  ", 20, "my host"},
        {"/data:x^ext4^256G", 20, "/data\\:x^ext4^256G"},
        // Cut to the field before escaping this read "/mnt/a\\:b\\:c^ext4^25".
        {"/mnt/a:b:c^ext4^256G", 20, "nt/a\\:b\\:c^ext4^256G"},
        // The cut falls between a backslash and its ';': both go.
        {"a;b;c;d;e;f;g;h;i;j;k;l", 20, "f\\;g\\;h\\;i\\;j\\;k\\;l"},
        {"a;b;c;d;e;f;g;h;i;j;k;l", 21, "\\;f\\;g\\;h\\;i\\;j\\;k\\;l"},
        {"serial\\", 10, "serial\\\\"},
        {"::::::", 3, "\\:"},
        {";", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.raw) + " n=" + std::to_string(c.n));
        char out[64];
        memset(out, 'x', sizeof(out));
        const bool ok = KApiTerminalInfo::escape_host_value(c.raw, c.n, out, sizeof(out));
        // Success is expected exactly when the expected text is non-empty. ";" with n=1 keeps only
        // the ';' of "\\;", which loses its backslash and is dropped, leaving nothing and
        // therefore false.
        EXPECT_EQ(c.out[0] != '\0', ok);
        if (!ok) continue;
        EXPECT_STREQ(c.out, out);
        // The bound here is n characters. escape_character's bound is n-1, because there n counts
        // the terminator.
        EXPECT_LE(strlen(out), c.n);
        EXPECT_FALSE(ends_in_lone_backslash(out));
    }
    // n=21 needs 22 bytes of output, so even "abc" is refused: the room is checked against n, not
    // against the actual length. "   " folds to empty and fails as well.
    char out[21];
    EXPECT_FALSE(KApiTerminalInfo::escape_host_value("   ", 20, out, sizeof(out)));
    EXPECT_FALSE(KApiTerminalInfo::escape_host_value(nullptr, 20, out, sizeof(out)));
    EXPECT_FALSE(KApiTerminalInfo::escape_host_value("abc", 21, out, sizeof(out)));  // no room
}

// A caller's text ending in a lone backslash would escape what follows it in
// the string (the next separator, or the end): the backslash is dropped; an
// escaped one (an even run) stays.
TEST(TerminalString, CallerTextNeverEndsInALoneBackslash) {
    // Trailing lone backslashes are dropped from both the host name and the extern info. Only the
    // part before '@' is uppercased, so the extern info "tail" keeps its case.
    trv_user_terminal_info_t u = blank_user(TerminalType::PC);
    char pcn[] = "pc\\";
    char ext[] = "tail\\";
    u.pcn = pcn;
    u.extern_info = ext;
    KApiTerminalInfo info(&u);
    EXPECT_STREQ("pc", info.pcn());
    EXPECT_STREQ("tail", info.extern_info());
    std::string s = info_str(info);
    EXPECT_EQ("PC;IIP=NA;IPORT=NA;LIP=NA;MAC=NA;HD=NA;PCN=PC;CPU=NA;PI=NA;VOL=NA@tail", s);
    EXPECT_FALSE(ends_in_lone_backslash(s));

    // An even run of two backslashes is kept as escaped text. A single one is dropped, and the
    // empty extern info that results writes no '@' part at all.
    info.set_extern_info("two\\\\");
    EXPECT_STREQ("two\\\\", info.extern_info());
    info.set_extern_info("\\");
    EXPECT_STREQ("", info.extern_info());
    EXPECT_EQ(std::string::npos, info_str(info).find('@'));
}

// The bound limits how many characters are uppercased: with 3 only "abc" changes, and with a
// larger bound the whole string changes.
TEST(TerminalText, UpperStopsAtTheBound) {
    char text[] = "abc;def";
    KApiTerminalInfo::upper_info(text, 3);
    EXPECT_STREQ("ABC;def", text);
    KApiTerminalInfo::upper_info(text, 100);
    EXPECT_STREQ("ABC;DEF", text);
}

// With every field absent, each key reads "NA" after the "PC" prefix. A null record formats
// exactly like a zeroed one.
TEST(TerminalString, PcWithOnlyTheType) {
    trv_user_terminal_info_t u = blank_user(TerminalType::PC);
    KApiTerminalInfo info(&u);
    EXPECT_EQ("PC;IIP=NA;IPORT=NA;LIP=NA;MAC=NA;HD=NA;PCN=NA;CPU=NA;PI=NA;VOL=NA", info_str(info));
    KApiTerminalInfo none(static_cast<const trv_user_terminal_info_t*>(nullptr));
    EXPECT_EQ(info_str(info), info_str(none));
}

// PC_LINUX writes the prefix "OH". The MAC is stored with its separators removed and in the
// caller's case, and is uppercased only in the string. The extern info after '@' is neither
// uppercased nor escaped: "a;b" appears as given. The keys always come in the order IIP, IPORT,
// LIP, MAC, HD, PCN, CPU, PI, VOL.
TEST(TerminalString, PcLinuxWithEveryField) {
    trv_user_terminal_info_t u = blank_user(TerminalType::PC_LINUX);
    char lip[] = "192.168.1.20", mac[] = "aa-bb-cc-dd-ee-ff", hd[] = "wd-123", iip[] = "203.0.113.9",
         pcn[] = "trader-pc", cpu[] = "bfebfbff000906ea", pi[] = "c:^ntfs^100g", vol[] = "ab12", ext[] = "a;b";
    u.local_ip = lip;
    u.mac_addr = mac;
    u.hd = hd;
    u.internet_ip = iip;
    u.internet_port = 8080;
    u.pcn = pcn;
    u.cpu_sn = cpu;
    u.pi = pi;
    u.vol = vol;
    u.extern_info = ext;
    KApiTerminalInfo info(&u);
    EXPECT_EQ(TerminalType::PC_LINUX, info.type());
    EXPECT_STREQ("aabbccddeeff", info.mac_addr());
    EXPECT_EQ(
        "OH;IIP=203.0.113.9;IPORT=8080;LIP=192.168.1.20;MAC=AABBCCDDEEFF;HD=WD-123;PCN=TRADER-PC;"
        "CPU=BFEBFBFF000906EA;PI=C:^NTFS^100G;VOL=AB12@a;b",
        info_str(info));
}

// SNO= is written between MAC and HD only when macos_sno is non-null and is not the text "NA". The
// colons of the MAC are stripped like hyphens. find()==0 checks only the head of the string.
TEST(TerminalString, MacOsSerialOnlyWhenReal) {
    struct Case {
        const char* sno;
        const char* expected;
    } cases[] = {
        {"NA", "PC;IIP=NA;IPORT=NA;LIP=NA;MAC=AABBCCDDEEFF;HD=NA;"},
        {nullptr, "PC;IIP=NA;IPORT=NA;LIP=NA;MAC=AABBCCDDEEFF;HD=NA;"},
        {"c02xk0abjgh5", "PC;IIP=NA;IPORT=NA;LIP=NA;MAC=AABBCCDDEEFF;SNO=C02XK0ABJGH5;HD=NA;"},
    };
    for (const Case& c : cases) {
        trv_user_terminal_info_t u = blank_user(TerminalType::PC);
        char mac[] = "aa:bb:cc:dd:ee:ff";
        u.mac_addr = mac;
        u.macos_sno = const_cast<char*>(c.sno);
        std::string s = info_str(KApiTerminalInfo(&u));
        EXPECT_EQ(0u, s.find(c.expected)) << s;
    }
}

// The 27-character name keeps its last 20, starting at 'h'. Folded blanks appear in the string
// uppercased, and an empty name reads back as "NA".
TEST(TerminalString, HostNameIsCutAndItsBlanksFolded) {
    KApiTerminalInfo info;
    info.set_pcn("abcdefghij-klmnopqrstuvwxyz");
    EXPECT_STREQ("hij-klmnopqrstuvwxyz", info.pcn());
    EXPECT_NE(std::string::npos, info_str(info).find(";PCN=HIJ-KLMNOPQRSTUVWXYZ;"));
    info.set_pcn(" my  desk pc ");
    EXPECT_NE(std::string::npos, info_str(info).find(";PCN=MY DESK PC;"));
    info.set_pcn("");
    EXPECT_STREQ("NA", info.pcn());
}

// set_lip ignores null and empty text and keeps the earlier address. set_iport(0) clears the port
// text, and 65535 is the largest port shown. A null vol resets to "NA", a null extern info resets
// to empty, and a MAC made only of separators stores nothing.
TEST(TerminalString, SettersKeepOrResetAsDocumented) {
    KApiTerminalInfo info;
    info.set_lip("10.0.0.1");
    info.set_lip(nullptr);
    info.set_lip("");
    EXPECT_STREQ("10.0.0.1", info.lip());
    info.set_iport(0);
    EXPECT_STREQ("", info.iport());
    info.set_iport(65535);
    EXPECT_STREQ("65535", info.iport());
    info.set_vol("abc");
    info.set_vol(nullptr);
    EXPECT_STREQ("NA", info.vol());
    info.set_extern_info("x");
    info.set_extern_info(nullptr);
    EXPECT_STREQ("", info.extern_info());
    info.set_mac_addr("::--");
    EXPECT_STREQ("", info.mac_addr());
}

// Every field is cut to its own size: 45 for the IP texts, 17 for the MAC, 32 for HD, 20 for SNO,
// PCN, CPU and PI, 10 for VOL, and 256 for the extern info. A port of -1 is printed as 4294967295,
// that is, as unsigned 32-bit. The whole string is capped at 256 characters.
TEST(TerminalString, OverLongFieldsStayWithinTheirSizes) {
    const std::string longer(300, 'q');
    trv_user_terminal_info_t u = blank_user(TerminalType::PC);
    std::vector<std::string> texts(10, longer);
    char* p[10];
    for (int i = 0; i < 10; ++i) p[i] = &texts[i][0];
    u.local_ip = p[0];
    u.mac_addr = p[1];
    u.hd = p[2];
    u.internet_ip = p[3];
    u.macos_sno = p[4];
    u.pcn = p[5];
    u.cpu_sn = p[6];
    u.pi = p[7];
    u.vol = p[8];
    u.extern_info = p[9];
    u.internet_port = -1;
    KApiTerminalInfo info(&u);
    EXPECT_EQ(45u, strlen(info.iip()));
    EXPECT_EQ(45u, strlen(info.lip()));
    EXPECT_EQ(17u, strlen(info.mac_addr()));
    EXPECT_EQ(32u, strlen(info.hd()));
    EXPECT_EQ(20u, strlen(info.sno()));
    EXPECT_EQ(20u, strlen(info.pcn()));
    EXPECT_EQ(20u, strlen(info.cpu_sn()));
    EXPECT_EQ(20u, strlen(info.pi()));
    EXPECT_EQ(10u, strlen(info.vol()));
    EXPECT_EQ(256u, strlen(info.extern_info()));
    std::string s = info_str(info);
    EXPECT_EQ(256u, s.size());
    EXPECT_EQ(0u, s.find("PC;IIP=" + upper(std::string(45, 'q')) + ";IPORT=4294967295;LIP="));
}

// The extern info keeps all 256 characters on its own. In the string it is cut from its end, so
// only its first 256 minus head-length characters follow the '@'.
TEST(TerminalString, ExternInfoOf256Characters) {
    std::string ext(256, 'e');
    ext[0] = 'S';
    KApiTerminalInfo info;
    info.set_extern_info(ext.c_str());
    EXPECT_EQ(ext, info.extern_info());
    std::string s = info_str(info);
    const std::string head = "PC;IIP=NA;IPORT=NA;LIP=NA;MAC=NA;HD=NA;PCN=NA;CPU=NA;PI=NA;VOL=NA@";
    ASSERT_EQ(256u, s.size());
    EXPECT_EQ(head + ext.substr(0, 256 - head.size()), s);
}

// The extern info is built from "\\;" pairs, and shift 0 or 1 moves the 256-character cut to
// either side of a backslash. The result is 256 characters, or 255 when one backslash has to go to
// avoid a lone one.
TEST(TerminalString, ACutNeverEndsInALoneBackslash) {
    const std::string head = "PC;IIP=NA;IPORT=NA;LIP=NA;MAC=NA;HD=NA;PCN=NA;CPU=NA;PI=NA;VOL=NA@";
    for (int shift = 0; shift < 2; ++shift) {
        std::string ext(static_cast<size_t>(shift), 'x');
        while (ext.size() < 256) ext += "\\;";
        ext.resize(256);
        KApiTerminalInfo info;
        info.set_extern_info(ext.c_str());
        std::string s = info_str(info);
        EXPECT_LE(s.size(), 256u);
        EXPECT_GE(s.size(), 255u);
        EXPECT_FALSE(ends_in_lone_backslash(s)) << "shift " << shift << ": " << s;
        EXPECT_EQ(0u, s.find(head));
    }
}

// The "NA" text is written only into the output, so the record's fields stay empty, a second
// format gives the same text, and a later setter still takes effect.
TEST(TerminalString, FormattingLeavesTheRecordAlone) {
    KApiTerminalInfo info(TerminalType::PC_LINUX);
    std::string first = info_str(info);
    EXPECT_STREQ("", info.iip());
    EXPECT_STREQ("", info.iport());
    EXPECT_STREQ("", info.lip());
    EXPECT_STREQ("", info.mac_addr());
    EXPECT_STREQ("", info.hd());
    EXPECT_EQ(first, info_str(info));
    // Values set afterwards are still taken (no "NA" left behind).
    info.set_lip("10.1.2.3");
    EXPECT_NE(std::string::npos, info_str(info).find(";LIP=10.1.2.3;"));
}

// For non-PC types the buffer is left untouched: every byte is still 'z'. get_pc_terminal_info_str
// writes the PC form whatever the type.
TEST(TerminalString, OtherTypesWriteNothing) {
    for (TerminalType t :
         {TerminalType::ANDROID, TerminalType::IOS, TerminalType::WP, TerminalType::STATION, TerminalType::TEL}) {
        trv_user_terminal_info_t u = blank_user(t);
        KApiTerminalInfo info(&u);
        char out[nq::CONST_TERMINAL_INFO_LEN];
        memset(out, 'z', sizeof(out));
        info.get_terminal_info_str(out);
        for (char c : out) ASSERT_EQ('z', c) << static_cast<int>(t);
        // The PC form is still available explicitly.
        char* p = out;
        info.get_pc_terminal_info_str(p);
        EXPECT_EQ(0, strncmp(out, "PC;IIP=NA", 9));
    }
}

// The IPv4 and IPv6 addresses are stored in their text forms.
TEST(TerminalLocal, AddressTextAndMissingMac) {
    KApiTerminalInfo info;
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = inet_addr("127.0.0.1");
    info.set_local_ip_and_mac(reinterpret_cast<sockaddr*>(&v4));
    EXPECT_STREQ("127.0.0.1", info.lip());
    EXPECT_STREQ("", info.mac_addr());  // lo's all-zero MAC is not taken

    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "fe80::1:2:3:4", &v6.sin6_addr);
    info.set_local_ip_and_mac(reinterpret_cast<sockaddr*>(&v6));
    EXPECT_STREQ("fe80::1:2:3:4", info.lip());

    // Neither an AF_UNIX address nor a null pointer changes the stored address: the IPv6 text
    // remains.
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    info.set_local_ip_and_mac(reinterpret_cast<sockaddr*>(&un));
    info.set_local_ip_and_mac(nullptr);
    EXPECT_STREQ("fe80::1:2:3:4", info.lip());
}

TEST(TerminalLocal, MacOfTheOwningInterface) {
    // Runs inside its own network namespace, where a TAP device is given a known MAC and IPv4
    // address. The child skips when no TAP device can be made.
    TRV_RUN_IN_NETNS([] {
        trv_test::TapDevice tap("trvtap2");
        if (!tap.ok()) trv_test::skip_in_child("no TAP device can be made here");
        const unsigned char mac[6] = {0x02, 0xab, 0xcd, 0x00, 0x01, 0xfe};
        ASSERT_TRUE(tap.set_mac(mac));
        ASSERT_TRUE(tap.set_ipv4("10.55.0.2", "255.255.255.0"));
        trv_test::TempDir tree;
        // The temporary tree is prepared for the TAP interface before HostRoot is pointed at it.
        // This MAC comes back uppercased and without separators.
        trv_test::write_net_ifindex(tree, tap.name());
        trv_test::HostRoot root(tree.path());
        KApiTerminalInfo info;
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = inet_addr("10.55.0.2");
        info.set_local_ip_and_mac(reinterpret_cast<sockaddr*>(&v4));
        EXPECT_STREQ("10.55.0.2", info.lip());
        EXPECT_STREQ("02ABCD0001FE", info.mac_addr());

        // The default local address feeds the local record.
        KApiTerminalInfo::set_default_lip(reinterpret_cast<sockaddr*>(&v4));
        EXPECT_STREQ("10.55.0.2", KApiTerminalInfo::default_lip());
        KApiTerminalInfo local(TerminalType::PC_LINUX);
        local.set_local_info();
        EXPECT_STREQ("10.55.0.2", local.lip());
        EXPECT_STREQ("02ABCD0001FE", local.mac_addr());
    });
}

TEST(TerminalLocal, FilledFromHostInformation) {
    trv_test::HostRoot root(trv_test::fixture_path("host"));
    trv_test::FakeTools tools(trv_test::fixture_path("host_tools"));
    KApiTerminalInfo info(TerminalType::PC_LINUX);
    info.set_local_info();

    char host[256];
    ASSERT_TRUE(nq::api::get_hostname(host, sizeof(host)));
    char cpu[64];
    ASSERT_TRUE(nq::api::get_cpu_serial_number(cpu, sizeof(cpu)));
    struct statvfs vfs;
    ASSERT_EQ(0, statvfs("/tmp", &vfs));
    // The expected size is the total bytes of /tmp's filesystem: whole gibibytes when it is at
    // least 1 GiB, otherwise two decimals, so 0.5 GiB gives "0.50" and 500 GiB gives "500".
    uint64_t total = static_cast<uint64_t>(vfs.f_frsize) * vfs.f_blocks;
    char size_text[32];
    if (total >= (1ull << 30))
        snprintf(size_text, sizeof(size_text), "%u", static_cast<unsigned>(total >> 30));
    else
        snprintf(size_text, sizeof(size_text), "%.2f", static_cast<double>(total) / (1ull << 30));
    // "/tmp^1111-2222^ext4^<n>G" is longer than 20 characters: the short form.
    std::string pi = std::string("/tmp^ext4^") + size_text + "G";

    EXPECT_STREQ("SER-SDA-001", info.hd());
    EXPECT_EQ(pi.substr(pi.size() > 20 ? pi.size() - 20 : 0), info.pi());
    EXPECT_STREQ("1111-2222", info.vol());
    EXPECT_EQ(std::string("KAPI;") + nq::kTrvVersion, info.extern_info());
    std::string pcn(20, '\0');
    std::vector<char> esc(64);
    // The expected host name is folded to 20 characters and escaped into 21 bytes (20 characters
    // plus the terminator).
    KApiTerminalInfo::normalize_info(host, &pcn[0], 20);
    ASSERT_TRUE(KApiTerminalInfo::escape_character(pcn.c_str(), esc.data(), 21));
    EXPECT_STREQ(esc.data(), info.pcn());
    EXPECT_STREQ(cpu, info.cpu_sn());

    EXPECT_EQ("OH;IIP=NA;IPORT=NA;LIP=NA;MAC=NA;HD=SER-SDA-001;PCN=" + upper(info.pcn()) + ";CPU=" + cpu +
                  ";PI=" + upper(info.pi()) + ";VOL=1111-2222@KAPI;" + nq::kTrvVersion,
              info_str(info));
}

TEST(TerminalLocal, HostValuesKeepTheirEndAndNoHalfEscapePair) {
    trv_test::TempDir tree;
    // Escaped whole the serial is one character longer than the field: its
    // end is kept, and the ';' whose backslash falls off goes with it.
    tree.write("sys/block/sda/device/serial", ";" + std::string(31, 'B') + "\n");
    tree.write("proc/mounts", "/dev/sda1 /boot ext4 rw 0 0\n");
    trv_test::FakeTools tools;
    tools.answer("lsblk", "-d -n -o PKNAME /dev/sda1", "sda\n");
    trv_test::HostRoot root(tree.path());
    KApiTerminalInfo info(TerminalType::PC_LINUX);
    info.set_local_info();
    EXPECT_EQ(std::string(31, 'B'), info.hd());
    EXPECT_STREQ("NA", info.pi());  // no volume known
    EXPECT_STREQ("NA", info.vol());
}

TEST(TerminalLocal, ThisMachineRecordIsBuiltOnce) {
    std::string seen[8];
    std::vector<std::thread> threads;
    // Eight threads ask for the local record at once, and every one must format the same string.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = info_str(KApiTerminalInfo::local_terminal_info()); });
    for (auto& t : threads) t.join();
    for (const std::string& s : seen) EXPECT_EQ(seen[0], s);
    const KApiTerminalInfo local = KApiTerminalInfo::local_terminal_info();
    EXPECT_EQ(TerminalType::PC_LINUX, local.type());
    std::string s = info_str(local);
    EXPECT_EQ(seen[0], s);
    EXPECT_EQ(0u, s.find("OH;IIP=NA;IPORT=NA;"));
    const std::string tail = std::string("@KAPI;") + nq::kTrvVersion;
    ASSERT_GE(s.size(), tail.size());
    EXPECT_EQ(tail, s.substr(s.size() - tail.size()));
    char cpu[64];
    ASSERT_TRUE(nq::api::get_cpu_serial_number(cpu, sizeof(cpu)));
    EXPECT_NE(std::string::npos, s.find(std::string(";CPU=") + cpu + ";"));
}

// The local record keeps what it found, and what an absent tool could not
// give, for the life of the process; a field lost to a tool that failed (here
// one that hangs and is killed) is gathered again by the next refresh. The
// system volume is "/" on /dev/sda1: lsblk names it, blkid gives its UUID.
TEST(LocalTerminalRecord, OnlyFieldsLostToAFailureAreGatheredAgain) {
    // Each case spoils one tool on the first refresh. After the scripts are rewritten, get() alone
    // runs nothing. The next refresh gathers again only if the first one failed; an absent tool
    // counts as a final answer, so VOL stays "NA". The last refresh must add nothing to the runs
    // log.
    struct Case {
        const char* what;
        const char* tool;    // the tool whose first run goes wrong
        bool absent;         // not installed at first (rather than hanging)
        const char* second;  // VOL after the refresh that follows
    } cases[] = {
        {"volume tool hangs", "lsblk", false, "1111-2222"},
        {"UUID tool hangs", "blkid", false, "1111-2222"},
        {"UUID tool absent", "blkid", true, "NA"},
    };
    for (const Case& c : cases) {
        trv_test::TempDir tree;
        tree.write("proc/mounts", "/dev/sda1 / ext4 rw 0 0\n");
        trv_test::FakeTools tools;
        // The stand-ins alone: an absent one is not found elsewhere.
        ASSERT_TRUE(nq::api::set_command_path((tools.scratch() + "/bin").c_str()));
        const std::string runs = tools.scratch() + "/runs";
        // Each script appends its name to the runs file, which lets the test see whether a refresh
        // ran any tool.
        tools.script("lsblk", "echo lsblk >> '" + runs + "'\necho /\n");
        tools.script("blkid", "echo blkid >> '" + runs + "'\necho 1111-2222\n");
        const std::string tool_path = tools.scratch() + "/bin/" + c.tool;
        if (c.absent)
            ASSERT_EQ(0, chmod(tool_path.c_str(), 0644));
        else
            tools.script(c.tool, std::string("echo hang >> '") + runs + "'\nexec sleep 60\n");
        trv_test::HostRoot root(tree.path());

        nq::api::KApiLocalTerminal local;
        EXPECT_STREQ("NA", local.refresh().vol()) << c.what;
        // Mended (or installed): a refresh after it takes the UUID only when
        // the first gathering had failed.
        tools.script("lsblk", "echo lsblk >> '" + runs + "'\necho /\n");
        tools.script("blkid", "echo blkid >> '" + runs + "'\necho 1111-2222\n");
        EXPECT_STREQ("NA", local.get().vol()) << c.what << ": a plain read gathers nothing";
        EXPECT_STREQ(c.second, local.refresh().vol()) << c.what;
        const std::string before = trv_test::read_text(runs);
        EXPECT_STREQ(c.second, local.refresh().vol()) << c.what;
        EXPECT_EQ(before, trv_test::read_text(runs)) << c.what << ": a complete record is not gathered again";
    }
}
