/*
 * Runs a loopback test counter on its own thread. A TCP listener accepts sessions and a UDP socket
 * takes order datagrams, all polled every 5 ms, and every complete incoming frame is recorded and
 * then answered. build_answer builds answers per request code (logins, table info, query pages,
 * authorisation, tokens, rebuilds); order codes go to on_order, which feeds the OrderBook and
 * pushes its reports as numbered messages kept for replay. Tests shape replies through scripted
 * rules, handlers, silence flags, and delayed or split frames that wait in pending_ until
 * flush_pending sends them. mu_ guards the shared state and each session's send_mu serialises its
 * writes; where both are held, mu_ is taken first.
 */
#include "counter/StandInCounter.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace counter {

using namespace wire;

namespace {

// Steady-clock milliseconds, unrelated to wall time: only differences mean anything, as in due
// times, heartbeat spacing and wait deadlines.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The codes answer_page serves as paged table queries; answer_table_info also uses this list to
// decide whether an unset table gets a default one made for it.
bool is_query_code(uint32_t code) {
    return code == 1035 || code == 1037 || code == 1048 || code == 1055 || (code >= 1475 && code <= 1480) ||
           code == 1546 || code == 1547;
}

// Order and cancel codes, handled by on_order whether they arrive as a TCP frame or as a datagram.
bool is_order_code(uint32_t code) { return code >= 1283 && code <= 1289; }

// The order and trade tables come from the book unless a test set them.
bool is_book_code(uint32_t code) { return code == 1475 || code == 1478; }

// A copy of `body` at least `size` bytes long, so short requests are read as
// zero-padded instead of past their end.
Bytes padded(const Bytes& body, size_t size) {
    Bytes b = body;
    // Only the copy grows; a body already long enough is returned unchanged, and the received
    // frame is never altered.
    if (b.size() < size) b.resize(size, 0);
    return b;
}

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

}  // namespace

// Per-connection state, held by shared_ptr so a copy taken under mu_ stays usable after the lock
// is released.
struct StandInCounter::Session {
    uint64_t id = 0;
    int fd = -1;  // closed only by the counter's thread, under send_mu
    std::mutex send_mu;
    // Received bytes not yet forming a whole frame; only the counter's thread touches it, in
    // read_session.
    Bytes inbuf;
    bool open = true;   // under mu_
    LoginRecord login;  // under mu_
    // Set by a successful login; invalidate_token and announce_channels copy these two into the
    // heads they build.
    uint8_t login_account_type = 0;
    uint64_t login_account_index = 0;
    // The account pushes, sequence numbers and book tables fall back to when a request names none.
    uint64_t trade_account_index = 0;
    // Filled by answer_auth; answer_token and account_of_locked read it, and an auth id missing
    // here falls back to trade_account_index.
    std::map<uint64_t, uint64_t> auth_accounts;  // auth id -> trade account index
    // Token ids handed out by answer_token, in order.
    std::vector<uint64_t> tokens;
    std::vector<uint64_t> trade_tokens;  // head byte 49 of every 1046
    // While a frame goes out in pieces (send_in_pieces): the pieces still to
    // send, and the frames that wait behind them (under send_mu).
    int pieces_left = 0;
    // Whole frames queued while a split frame is still going out; write_piece sends them after the
    // last piece.
    std::deque<Bytes> held;
};

// The total over every sub-table, however many there are.
size_t CounterTable::row_count() const {
    size_t n = 0;
    for (const auto& t : sub_tables) n += t.size();
    return n;
}

// handle throws the built answer away and sends one 1029 error instead; service_code 0 names the
// answer code the request awaited.
Reply Reply::error(uint64_t type, uint64_t code, const std::string& text, uint32_t service_code) {
    Reply r;
    r.kind = Kind::Error;
    r.error_type = type;
    r.error_code = code;
    r.error_text = text;
    r.service_code = service_code;
    return r;
}
// handle sends nothing for the request, though its answer is still built.
Reply Reply::withhold() {
    Reply r;
    r.kind = Kind::Withhold;
    return r;
}
// handle sends every answer frame twice: all of them once, then all again in the same order.
Reply Reply::duplicate() {
    Reply r;
    r.kind = Kind::Duplicate;
    return r;
}
// handle hands the answer frames to schedule, so they go out delay_ms later, or not at all if the
// session is silent by then.
Reply Reply::delay(int ms) {
    Reply r;
    r.kind = Kind::Delay;
    r.delay_ms = ms;
    return r;
}
// handle shuts the session down instead of answering.
Reply Reply::close() {
    Reply r;
    r.kind = Kind::Close;
    return r;
}
// The kind stays as a default-constructed Reply has it; handle runs the edit on each answer frame
// just before sending.
Reply Reply::edited(std::function<void(Bytes& frame)> edit) {
    Reply r;
    r.edit = std::move(edit);
    return r;
}

// Sets the frame length field to the header plus body_size; with only_code 0 every frame of the
// answer is changed, otherwise only frames of that code.
Reply Reply::truncated(size_t body_size, uint32_t only_code) {
    return edited([=](Bytes& f) {
        if (only_code == 0 || code_of(f) == only_code) set_frame_size(f, kHeaderSize + body_size);
    });
}
// body_offset counts from the end of the header, so offset 57 is written at kHeaderSize + 57 in
// the frame.
Reply Reply::with_u32(size_t body_offset, uint32_t value, uint32_t only_code) {
    return edited([=](Bytes& f) {
        if (only_code == 0 || code_of(f) == only_code) put_u32(f, kHeaderSize + body_offset, value);
    });
}
Reply Reply::with_u64(size_t body_offset, uint64_t value, uint32_t only_code) {
    return edited([=](Bytes& f) {
        if (only_code == 0 || code_of(f) == only_code) put_u64(f, kHeaderSize + body_offset, value);
    });
}

// Token ids and report numbers start from the options, so a test can pick values it recognises.
StandInCounter::StandInCounter(CounterOptions options) : options_(options) {
    next_token_id_ = options_.first_token_id;
    next_report_ = options_.first_report_id;
    // Start-of-day assets (account | initial funds | balance, 500,000.00
    // each) and two start-of-day positions.
    init_assets_ = Bytes(24, 0);
    // Money is in units of 1/10000, so 500000 × 10000 stands for 500,000.00.
    put_u64(init_assets_, 0, 1000000);
    put_u64(init_assets_, 8, 500000ull * 10000);
    put_u64(init_assets_, 16, 500000ull * 10000);
    // The first sub-table of a two-row 1480 default: serials 1 and 2, so securities 600000 and
    // 600036 with start-of-day quantities 1000 and 2000.
    init_positions_ = default_table(1480, 2, 1).sub_tables[0];
}

// stop joins the thread and closes every descriptor; it does nothing if the counter never started.
StandInCounter::~StandInCounter() { stop(); }

int64_t StandInCounter::clock_ms() { return now_ms(); }

bool StandInCounter::start() {
    // Close-on-exec, like every descriptor of the counter: a test that looks
    // for descriptors leaking into children sees the library's alone.
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return false;
    // Allows rebinding a port that still has connections in TIME_WAIT from an earlier counter.
    const int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // With port 0 in the options the kernel picks the port; getsockname below writes it into
    // addr_, which port() reports.
    addr_ = loopback(options_.port);
    socklen_t len = sizeof addr_;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_) != 0 || listen(listen_fd_, 64) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr_), &len) != 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
        return false;
    }
    // The order node: an ephemeral loopback UDP port whose address answer_token hands to the
    // client.
    udp_fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    udp_addr_ = loopback(0);
    len = sizeof udp_addr_;
    if (udp_fd_ < 0 || bind(udp_fd_, reinterpret_cast<sockaddr*>(&udp_addr_), sizeof udp_addr_) != 0 ||
        getsockname(udp_fd_, reinterpret_cast<sockaddr*>(&udp_addr_), &len) != 0) {
        if (udp_fd_ >= 0) ::close(udp_fd_);
        ::close(listen_fd_);
        // On any failure both sockets are closed, leaving the counter as if never started.
        udp_fd_ = listen_fd_ = -1;
        return false;
    }
    // Room for the orders a client sends ahead of the answers (the kernel caps
    // it at net.core.rmem_max): with the default, a burst that meets a busy
    // counter thread is dropped, and those orders never end.
    const int rcvbuf = 4 << 20;
    // The kernel may grant less than asked; the result is not checked.
    setsockopt(udp_fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    // Non-blocking, so accept_new and read_order_node loop until the call fails with nothing left
    // to read.
    fcntl(listen_fd_, F_SETFL, O_NONBLOCK);
    fcntl(udp_fd_, F_SETFL, O_NONBLOCK);
    // Cleared before the thread starts, so a counter stopped earlier can be started again.
    stop_ = false;
    // Heartbeats are spaced from start, not from the first session.
    last_heartbeat_ms_ = now_ms();
    thread_ = std::thread([this] { run(); });
    return true;
}

void StandInCounter::stop() {
    // A second stop, such as the destructor's after an explicit stop, returns here.
    if (!thread_.joinable()) return;
    // The thread notices within one poll timeout of about 5 ms.
    stop_ = true;
    thread_.join();
    // After the join no reader is left, so the sockets are closed here directly instead of through
    // shutdown.
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& kv : sessions_) {
        std::lock_guard<std::mutex> send_lock(kv.second->send_mu);
        if (kv.second->fd >= 0) ::close(kv.second->fd);
        kv.second->fd = -1;
        kv.second->open = false;
    }
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (udp_fd_ >= 0) ::close(udp_fd_);
    listen_fd_ = udp_fd_ = -1;
    // Waiters re-check at once and see every session closed.
    cv_.notify_all();
}

uint16_t StandInCounter::port() const { return ntohs(addr_.sin_port); }
sockaddr_in StandInCounter::address() const { return addr_; }
sockaddr_in StandInCounter::order_node() const { return udp_addr_; }

// ---------------------------------------------------------------- configuration

void StandInCounter::add_account(const CounterAccount& account) {
    // account_for takes the first account with a matching name, so a later one with the same name
    // is never used.
    std::lock_guard<std::mutex> lock(mu_);
    accounts_.push_back(account);
}

void StandInCounter::set_table(uint32_t query_code, const CounterTable& table) {
    std::lock_guard<std::mutex> lock(mu_);
    // Setting 1475 or 1478 here stops those tables from being built from the book.
    tables_[query_code] = table;
}

CounterTable StandInCounter::table(uint32_t query_code) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = tables_.find(query_code);
    // A copy; default tables only appear here after a table-info request created them.
    return it == tables_.end() ? CounterTable() : it->second;
}

// Each row starts with a serial that keeps rising across sub-tables: 2 rows in 3 sub-tables give
// serials 1 to 6. Rows shorter than 8 bytes stay all zero but still use up a serial.
CounterTable StandInCounter::make_table(uint32_t item_size, uint32_t rows, uint32_t sub_tables) {
    CounterTable t;
    t.item_size = item_size;
    uint64_t serial = 1;
    for (uint32_t s = 0; s < sub_tables; ++s) {
        std::vector<Bytes> sub;
        for (uint32_t r = 0; r < rows; ++r) {
            Bytes row(item_size, 0);
            if (item_size >= 8) put_u64(row.data(), 0, serial);
            ++serial;
            sub.push_back(row);
        }
        t.sub_tables.push_back(sub);
    }
    return t;
}

CounterTable StandInCounter::default_table(uint32_t query_code, uint32_t rows, uint32_t sub_tables) {
    CounterTable t = make_table(default_item_size(query_code), rows, sub_tables);
    struct Security {
        const char* code;
        uint8_t exchange;
    };
    static const Security kSecurities[] = {{"600000", 1}, {"600036", 1}, {"000001", 2}, {"300750", 2}};
    constexpr int64_t kUnit = 10000;  // four decimals
    for (auto& sub : t.sub_tables) {
        for (Bytes& row : sub) {
            // The serial make_table wrote; every code filled below has items of at least 24 bytes.
            const uint64_t n = get_u64(row.data(), 0);
            if (query_code == 1476 || query_code == 1480) {
                // account 0 | code[9] 8 | exchange 17 | quantities 18, 26, 34
                const Security& sec = kSecurities[(n - 1) % 4];
                std::memcpy(row.data() + 8, sec.code, std::strlen(sec.code));
                row[17] = sec.exchange;
                // 1476: total 18 | sellable 26 | frozen 34; 1480: start-of-day sellable 18 |
                // total 26 | frozen 34
                const bool now = query_code == 1476;
                // For serial 2: 1476 gives total 2000, sellable 1900 and frozen 100; 1480 gives
                // 2000, 2000 and 0.
                put_u64(row.data(), 18, 1000 * n);
                put_u64(row.data(), 26, now ? 1000 * n - 100 : 1000 * n);
                put_u64(row.data(), 34, now ? 100 : 0);
            } else if (query_code == 1477) {
                // account 0 | available 8 | withholding 16 | bought 24 | buy fee 32 | sold 40 |
                // sell fee 48 | withdrawn 56 | deposited 64 | withdrawable 72
                const int64_t amounts[] = {
                    500000 * kUnit, 10500 * kUnit, 21000 * kUnit, 5 * kUnit, 10250 * kUnit, 5 * kUnit, 0,
                    100000 * kUnit, 400000 * kUnit};
                // Nine amounts fill offsets 8 to 72, ending exactly at the 80-byte item size.
                for (size_t i = 0; i < sizeof amounts / sizeof amounts[0]; ++i)
                    put_u64(row.data(), 8 + 8 * i, uint64_t(amounts[i]));
            }
        }
    }
    return t;
}

// Unlisted codes get 8 bytes, just room for make_table's serial.
uint32_t StandInCounter::default_item_size(uint32_t query_code) {
    switch (query_code) {
        case 1035: return 16;   // security table rows
        case 1037: return 172;  // static quote information
        case 1048: return 97;   // trade account information
        case 1055: return 428;  // level-1 quotes
        case 1475: return 450;  // orders
        case 1476: return 42;   // positions
        case 1477: return 80;   // assets
        case 1478: return 108;  // trades
        case 1479: return 24;   // start-of-day assets
        case 1480: return 42;   // start-of-day positions
        case 1546: return 34;   // brief positions
        case 1547: return 32;   // brief assets
        default: return 8;
    }
}

Bytes StandInCounter::security_row(uint32_t index, uint8_t exchange, const std::string& code) {
    // Byte 4 stays zero; find_security_locked reads this same layout and trims the trailing
    // spaces.
    Bytes row(16, 0);
    put_u32(row, 0, index);
    row[5] = exchange;
    // Codes longer than eight characters are cut to eight, shorter ones padded with spaces.
    std::string padded_code = code.substr(0, 8);
    padded_code.resize(8, ' ');
    std::memcpy(row.data() + 6, padded_code.data(), 8);
    return row;
}

void StandInCounter::set_channels(const std::vector<QuoteChannel>& channels) {
    // Used by later api_type 2 logins and by announce_channels.
    std::lock_guard<std::mutex> lock(mu_);
    channels_ = channels;
}

std::vector<QuoteChannel> StandInCounter::channels() const {
    std::lock_guard<std::mutex> lock(mu_);
    return channels_;
}

bool StandInCounter::announce_channels(uint64_t session) {
    // A made-up request head carrying the login account's index and type, so channel_table's
    // answer_body copies them into the table.
    Bytes head(kHeadSize, 0);
    Bytes table;
    {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = sessions_.find(session);
        if (it == sessions_.end()) return false;
        put_u64(head, kHeadLoginAccountIndex, it->second->login_account_index);
        head[kHeadAccountType] = it->second->login_account_type;
        table = channel_table(head);
    }
    // The head's first eight bytes are zero, so the session id goes into byte 16 of the frame
    // afterwards, where handle also writes it for answers.
    put_u64(table.data(), 16, session);
    return send_frame(session, table);
}

void StandInCounter::set_level1_quote(const Bytes& record) {
    std::lock_guard<std::mutex> lock(mu_);
    // 1039 answers copy up to 428 bytes of it; left empty, they echo the request's security
    // fields.
    level1_quote_ = record;
}

void StandInCounter::set_rebuild_ticks(uint8_t exchange, uint8_t msg_type, const std::vector<Bytes>& records) {
    // Each record gives one 1054 answer to a 1052; with none, the 1052 gets a 1053 built from
    // set_rebuild_error.
    std::lock_guard<std::mutex> lock(mu_);
    rebuild_exchange_ = exchange;
    rebuild_msg_type_ = msg_type;
    rebuild_ticks_ = records;
}

void StandInCounter::set_rebuild_error(uint64_t type, uint64_t code, const std::string& text) {
    std::lock_guard<std::mutex> lock(mu_);
    rebuild_error_type_ = type;
    rebuild_error_code_ = code;
    rebuild_error_text_ = text;
}

void StandInCounter::set_init_data(const Bytes& assets, const std::vector<Bytes>& positions) {
    // Pushed after a successful authorisation when options_.push_init_data is set.
    std::lock_guard<std::mutex> lock(mu_);
    init_assets_ = assets;
    init_positions_ = positions;
}

void StandInCounter::set_order_replies(const OrderReplies& replies) {
    std::lock_guard<std::mutex> lock(mu_);
    // Read afresh for every order; an order skipped while When was Never is not marked answered,
    // so its resend after the switch is answered.
    order_replies_ = replies;
}

void StandInCounter::set_fund_transfer_replies(const FundTransferReplies& replies) {
    std::lock_guard<std::mutex> lock(mu_);
    transfer_replies_ = replies;
}

void StandInCounter::script(uint32_t code, const Reply& reply, int times, uint32_t table_code, uint64_t session) {
    std::lock_guard<std::mutex> lock(mu_);
    // Rules for a code are tried in the order added; take_rule uses a rule up after times matches,
    // and a count that is not positive never runs out. table_code filters 1041 requests by the
    // table they ask for, session 0 matches any session.
    rules_[code].push_back(Rule{reply, times, table_code, session});
}

void StandInCounter::clear_scripts() {
    std::lock_guard<std::mutex> lock(mu_);
    rules_.clear();
}

// Silence stops answers, order reports, heartbeats and delayed frames; push calls and pieces of a
// frame already begun still go out.
void StandInCounter::set_silent(bool silent) { silent_ = silent; }

void StandInCounter::set_silent(uint64_t session, bool silent) {
    std::lock_guard<std::mutex> lock(mu_);
    if (silent)
        silent_sessions_.insert(session);
    else
        silent_sessions_.erase(session);
}

bool StandInCounter::is_silent(uint64_t session) const {
    // The counter-wide flag is checked first, without taking mu_.
    if (silent_) return true;
    std::lock_guard<std::mutex> lock(mu_);
    return silent_sessions_.count(session) != 0;
}

void StandInCounter::set_handler(uint32_t code, Handler handler) {
    std::lock_guard<std::mutex> lock(mu_);
    handlers_[code] = std::move(handler);
}

// ---------------------------------------------------------------- sessions

std::shared_ptr<StandInCounter::Session> StandInCounter::find(uint64_t session) const {
    // Returns a shared copy, so the session stays alive after the lock is released.
    std::lock_guard<std::mutex> lock(mu_);
    auto it = sessions_.find(session);
    return it == sessions_.end() ? nullptr : it->second;
}

std::vector<uint64_t> StandInCounter::sessions() const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<uint64_t> ids;
    for (const auto& kv : sessions_)
        if (kv.second->open) ids.push_back(kv.first);
    return ids;
}

bool StandInCounter::is_open(uint64_t session) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = sessions_.find(session);
    // An id that never existed counts as not open.
    return it != sessions_.end() && it->second->open;
}

void StandInCounter::close_session(uint64_t session) {
    auto s = find(session);
    if (!s) return;
    // The socket itself is closed by the counter's thread when it sees the
    // shutdown, so no descriptor is reused under a reader.
    std::lock_guard<std::mutex> send_lock(s->send_mu);
    // The counter thread's recv then sees end of stream, closes the descriptor and marks the
    // session closed.
    if (s->fd >= 0) shutdown(s->fd, SHUT_RDWR);
}

void StandInCounter::close_all() {
    // Works on a snapshot of the open sessions taken before any is shut down.
    for (uint64_t id : sessions()) close_session(id);
}

LoginRecord StandInCounter::login_of(uint64_t session) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = sessions_.find(session);
    // The latest login on that session, or a default record if there was none.
    return it == sessions_.end() ? LoginRecord() : it->second->login;
}

std::vector<LoginRecord> StandInCounter::logins() const {
    std::lock_guard<std::mutex> lock(mu_);
    // Every login attempt in arrival order, refused ones included.
    return logins_;
}

std::vector<uint64_t> StandInCounter::tokens_of(uint64_t session) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = sessions_.find(session);
    return it == sessions_.end() ? std::vector<uint64_t>() : it->second->tokens;
}

std::vector<uint64_t> StandInCounter::trade_tokens_of(uint64_t session) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = sessions_.find(session);
    return it == sessions_.end() ? std::vector<uint64_t>() : it->second->trade_tokens;
}

bool StandInCounter::invalidate_token(uint64_t session, uint64_t trade_token) {
    Bytes b(kHeadSize, 0);
    {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = sessions_.find(session);
        if (it == sessions_.end()) return false;
        put_u64(b, kHeadLoginAccountIndex, it->second->login_account_index);
        b[kHeadAccountType] = it->second->login_account_type;
    }
    // The head's session field is zero and the trade token names which one to drop; send still
    // stamps the frame with the session.
    put_u64(b, kHeadSession, 0);
    put_u64(b, kHeadTradeToken, trade_token);
    return send(session, 1034, b);
}

void StandInCounter::set_next_token_id(uint64_t token_id) {
    // Only token ids handed out afterwards are affected.
    std::lock_guard<std::mutex> lock(mu_);
    next_token_id_ = token_id;
}

CounterAccount StandInCounter::account_for(const std::string& name) const {
    // Called with mu_ held, as accounts_ is guarded by it.
    for (const auto& a : accounts_)
        if (a.name == name) return a;
    CounterAccount a;
    // An unknown name either passes with default fields (an empty password, so any password, and
    // fresh indices) or comes back nameless, which the callers take as a refusal.
    a.name = options_.unknown_accounts_log_in ? name : std::string();
    return a;
}

// ---------------------------------------------------------------- sending

// Whole frames only: the socket is non-blocking, so a full send buffer is
// waited out (up to 10 s, or until the counter stops) instead of cutting a
// frame; a peer that reads nothing for that long gets its session shut down.
bool StandInCounter::write(const std::shared_ptr<Session>& s, const Bytes& frame) {
    // Holding send_mu keeps frames written from the counter's thread and from test threads from
    // interleaving on the socket.
    std::lock_guard<std::mutex> send_lock(s->send_mu);
    if (s->fd < 0) return false;
    // While a frame is going out in pieces, whole frames queue behind it so the peer never sees
    // two frames mixed.
    if (s->pieces_left > 0) {
        s->held.push_back(frame);  // behind the frame that goes in pieces
        return true;
    }
    return send_locked(*s, frame);
}

bool StandInCounter::write_piece(const std::shared_ptr<Session>& s, const Bytes& piece) {
    std::lock_guard<std::mutex> send_lock(s->send_mu);
    if (s->fd < 0) return false;
    bool ok = send_locked(*s, piece);
    // The last piece releases the held frames in order; after a failed send the rest are
    // discarded.
    if (s->pieces_left > 0 && --s->pieces_left == 0) {
        while (ok && !s->held.empty()) {
            ok = send_locked(*s, s->held.front());
            s->held.pop_front();
        }
        s->held.clear();
    }
    return ok;
}

// All bytes, waiting for room up to 10 s; the caller holds s.send_mu.
bool StandInCounter::send_locked(Session& s, const Bytes& bytes) {
    if (s.fd < 0) return false;
    const unsigned char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE.
        const ssize_t n = ::send(s.fd, p, left, MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            left -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            bool writable = false;
            // Up to 100 polls of 100 ms, about 10 s in all, leaving early once the counter stops.
            for (int waited = 0; waited < 10000 && !stop_ && !writable; waited += 100) {
                pollfd pfd{s.fd, POLLOUT, 0};
                writable = poll(&pfd, 1, 100) > 0;
            }
            if (writable) continue;
        }
        // A zero return, any other error or the timeout shuts the socket down, so the counter
        // thread later closes the session.
        shutdown(s.fd, SHUT_RDWR);
        return false;
    }
    return true;
}

bool StandInCounter::send_in_pieces(uint64_t session, const Bytes& frame, const std::vector<FrameCut>& cuts) {
    auto s = find(session);
    // An unknown session returns false without sending anything.
    return s && split_frame(s, frame, cuts);
}

bool StandInCounter::split_frame(const std::shared_ptr<Session>& s, const Bytes& frame,
                                 const std::vector<FrameCut>& cuts) {
    size_t at = 0;
    // Cuts must rise strictly and lie inside the frame: a 100-byte frame cut at 10 and 60 sends
    // bytes 0–9 now, then 10–59 and 60–99 as pending pieces.
    for (const FrameCut& c : cuts)
        if (c.offset <= at || c.offset >= frame.size())
            return false;  // each cut inside, rising
        else
            at = c.offset;
    // No cuts means an ordinary whole write.
    if (cuts.empty()) return write(s, frame);
    {
        std::lock_guard<std::mutex> send_lock(s->send_mu);
        if (s->fd < 0) return false;
        if (s->pieces_left > 0) {
            // Only one frame is split at a time; this one queues whole behind the pieces in
            // flight.
            s->held.push_back(frame);  // one frame in pieces at a time: this one goes whole, after it
            return true;
        }
        // The first piece goes out at once, under send_mu.
        if (!send_locked(*s, Bytes(frame.begin(), frame.begin() + cuts[0].offset))) return false;
        // From here on write() queues whole frames until write_piece has sent the last piece.
        s->pieces_left = int(cuts.size());
    }
    // send_mu is released before mu_ is taken, keeping mu_ the first lock wherever both are held.
    std::lock_guard<std::mutex> lock(mu_);
    for (size_t i = 0; i < cuts.size(); ++i) {
        const size_t end = i + 1 < cuts.size() ? cuts[i + 1].offset : frame.size();
        // Each piece's delay counts from now, not from the piece before it, so delays should rise
        // with the cuts to keep the pieces in order.
        Pending p{now_ms() + cuts[i].after_ms, s->id, Bytes(frame.begin() + cuts[i].offset, frame.begin() + end)};
        p.piece = true;
        pending_.push_back(std::move(p));
    }
    return true;
}

bool StandInCounter::send_frame(uint64_t session, const Bytes& frame) {
    auto s = find(session);
    return s && write(s, frame);
}

bool StandInCounter::send(uint64_t session, uint32_t code, const Bytes& body) {
    // Stamps the session id into the frame; send_frame sends a frame exactly as given.
    return send_frame(session, frame(code, body, session));
}

uint64_t StandInCounter::push(uint64_t session, uint32_t code, const Bytes& record) {
    return push(session, code, record, PushOptions());
}

uint64_t StandInCounter::push(uint64_t session, uint32_t code, const Bytes& record, const PushOptions& options) {
    auto s = find(session);
    if (!s) return 0;
    Bytes body;
    uint64_t seq = 0;
    {
        std::lock_guard<std::mutex> lock(mu_);
        // The account named in the options, else the session's trade account; each account numbers
        // its pushes on its own.
        const uint64_t account = options.account_index ? options.account_index : s->trade_account_index;
        uint64_t& last = account_sequences_[account];
        // An explicit sequence is used as given; otherwise the next after the account's last.
        seq = options.sequence ? options.sequence : last + 1;
        // The last number only rises: with last 5, pushing sequence 3 keeps last at 5, so the next
        // default push gets 6.
        if (seq > last) last = seq;
        body = pushed_body(code, account, seq, options.rebuild, record);
        // The body is cut or zero-padded to exactly body_size.
        if (options.body_size != 0) body.resize(options.body_size, 0);
        // Kept pushes are what answer_rebuild replays.
        if (options.keep_for_replay) history_.push_back(Pushed{account, seq, code, body});
    }
    // 0 means the session was unknown or the write failed.
    return write(s, frame(code, body, session)) ? seq : 0;
}

uint64_t StandInCounter::push_batch(uint64_t session, uint32_t code, const std::vector<Bytes>& records,
                                    const PushOptions& options) {
    auto s = find(session);
    if (!s) return 0;
    Bytes stream;
    uint64_t seq = 0;
    {
        std::lock_guard<std::mutex> lock(mu_);
        const uint64_t account = options.account_index ? options.account_index : s->trade_account_index;
        uint64_t& last = account_sequences_[account];
        // Starts one below the requested sequence: sequence 10 with three records numbers them 10,
        // 11 and 12, and returns 12.
        seq = options.sequence ? options.sequence - 1 : last;
        for (const auto& record : records) {
            Bytes body = pushed_body(code, account, ++seq, options.rebuild, record);
            if (options.body_size != 0) body.resize(options.body_size, 0);
            if (options.keep_for_replay) history_.push_back(Pushed{account, seq, code, body});
            const Bytes f = frame(code, body, session);
            stream.insert(stream.end(), f.begin(), f.end());
        }
        if (seq > last) last = seq;
    }
    // All frames are joined into one write, so they reach the socket back to back.
    return write(s, stream) ? seq : 0;
}

uint64_t StandInCounter::push_report(uint64_t session, uint32_t code, const std::string& report_id, uint64_t xid,
                                     bool rebuild) {
    PushOptions o;
    o.rebuild = rebuild;
    // Numbered like any other push on the session's trade account.
    return push(session, code, order_report_record(code, report_id, xid), o);
}

uint64_t StandInCounter::last_sequence(uint64_t session) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = sessions_.find(session);
    if (it == sessions_.end()) return 0;
    // Only the session's own trade account; pushes numbered for other accounts are not counted
    // here.
    auto jt = account_sequences_.find(it->second->trade_account_index);
    return jt == account_sequences_.end() ? 0 : jt->second;
}

void StandInCounter::schedule(uint64_t session, Bytes f, int delay_ms) {
    std::lock_guard<std::mutex> lock(mu_);
    // flush_pending sends it once due, unless the session is silent by then.
    pending_.push_back(Pending{now_ms() + delay_ms, session, std::move(f)});
}

// ---------------------------------------------------------------- records

void StandInCounter::notify() const { cv_.notify_all(); }

std::vector<ReceivedFrame> StandInCounter::frames() const {
    std::lock_guard<std::mutex> lock(mu_);
    // Every frame of every session, heartbeats included; each frame's index is its position here.
    return frames_;
}

std::vector<ReceivedFrame> StandInCounter::frames(uint64_t session) const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<ReceivedFrame> out;
    for (const auto& f : frames_)
        if (f.session == session) out.push_back(f);
    return out;
}

std::vector<uint32_t> StandInCounter::codes(uint64_t session, bool with_heartbeats) const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<uint32_t> out;
    for (const auto& f : frames_)
        if (f.session == session && (with_heartbeats || f.code != 2)) out.push_back(f.code);
    return out;
}

std::vector<ReceivedDatagram> StandInCounter::datagrams() const {
    std::lock_guard<std::mutex> lock(mu_);
    return datagrams_;
}

void StandInCounter::clear_records() {
    std::lock_guard<std::mutex> lock(mu_);
    frames_.clear();
    datagrams_.clear();
    // Frame indices restart at 0, so a from offset taken earlier is stale; pushed history and
    // sequence numbers stay.
    book_.forget_finished();
}

size_t StandInCounter::frame_count() const {
    std::lock_guard<std::mutex> lock(mu_);
    return frames_.size();
}

std::vector<ReceivedDatagram> StandInCounter::datagrams(uint16_t code) const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<ReceivedDatagram> out;
    for (const auto& d : datagrams_) {
        const OrderDatagram o = d.parsed();
        // Datagrams that do not parse as well-formed never match any code.
        if (o.well_formed && o.code == code) out.push_back(d);
    }
    return out;
}

bool StandInCounter::wait_codes(uint64_t session, const std::vector<uint32_t>& expected, int timeout_ms) const {
    return wait_until(
        [&] {
            const std::vector<uint32_t> got = codes(session);
            // The session's codes must begin with expected, in order; codes after them do not
            // matter.
            return got.size() >= expected.size() && std::equal(expected.begin(), expected.end(), got.begin());
        },
        timeout_ms);
}

bool StandInCounter::wait_until(const std::function<bool()>& pred, int timeout_ms) const {
    // pred is checked once even with a timeout of 0; after that it is re-checked on each notify or
    // every 10 ms.
    const int64_t deadline = now_ms() + timeout_ms;
    for (;;) {
        if (pred()) return true;
        if (now_ms() >= deadline) return false;
        std::unique_lock<std::mutex> lock(mu_);
        // mu_ is released again before pred runs, since the predicates take it themselves.
        cv_.wait_for(lock, std::chrono::milliseconds(10));
    }
}

bool StandInCounter::wait_frame(uint32_t code, int timeout_ms, ReceivedFrame* out, size_t from,
                                uint64_t session) const {
    return wait_until(
        [&] {
            std::lock_guard<std::mutex> lock(mu_);
            // Only frames from index from onward, so a test can skip frames it already saw.
            for (size_t i = from; i < frames_.size(); ++i) {
                const auto& f = frames_[i];
                // session 0 matches a frame of any session.
                if (f.code == code && (session == 0 || f.session == session)) {
                    if (out) *out = f;
                    return true;
                }
            }
            return false;
        },
        timeout_ms);
}

bool StandInCounter::wait_datagrams(size_t count, int timeout_ms) const {
    return wait_until(
        [&] {
            std::lock_guard<std::mutex> lock(mu_);
            return datagrams_.size() >= count;
        },
        timeout_ms);
}

bool StandInCounter::wait_sessions(size_t opened_total, int timeout_ms) const {
    return wait_until(
        [&] {
            std::lock_guard<std::mutex> lock(mu_);
            // Counts every session ever accepted, not only the open ones.
            return sessions_accepted_ >= opened_total;
        },
        timeout_ms);
}

bool StandInCounter::wait_closed(uint64_t session, int timeout_ms) const {
    // An unknown session counts as closed.
    return wait_until([&] { return !is_open(session); }, timeout_ms);
}

// ---------------------------------------------------------------- the counter's thread

void StandInCounter::run() {
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Session>> polled;
    while (!stop_) {
        fds.clear();
        polled.clear();
        // The listener and the UDP socket always sit in slots 0 and 1; sessions follow from slot
        // 2, in the same order as polled.
        fds.push_back(pollfd{listen_fd_, POLLIN, 0});
        fds.push_back(pollfd{udp_fd_, POLLIN, 0});
        {
            std::lock_guard<std::mutex> lock(mu_);
            for (auto& kv : sessions_)
                if (kv.second->open) {
                    fds.push_back(pollfd{kv.second->fd, POLLIN, 0});
                    // polled keeps each session alive and matches slot i + 2, even if the session
                    // closes during the poll.
                    polled.push_back(kv.second);
                }
        }
        // The 5 ms timeout bounds how late pending frames, heartbeats and stop are noticed.
        const int r = poll(fds.data(), fds.size(), 5);
        if (r > 0) {
            if (fds[0].revents & POLLIN) accept_new();
            if (fds[1].revents & POLLIN) read_order_node();
            for (size_t i = 0; i < polled.size(); ++i)
                if (fds[i + 2].revents != 0) read_session(polled[i]);
        }
        const int64_t now = now_ms();
        flush_pending(now);
        send_heartbeats(now);
    }
}

void StandInCounter::accept_new() {
    for (;;) {
        // Loops until accept fails, which on the non-blocking listener means no connection is
        // waiting.
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        fcntl(fd, F_SETFL, O_NONBLOCK);
        if (options_.tcp_nodelay) {
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        auto s = std::make_shared<Session>();
        s->fd = fd;
        std::lock_guard<std::mutex> lock(mu_);
        // Ids are given out under mu_, in the order connections are accepted.
        s->id = next_session_++;
        sessions_[s->id] = s;
        ++sessions_accepted_;
        notify();
    }
}

void StandInCounter::read_session(const std::shared_ptr<Session>& s) {
    unsigned char buf[65536];
    bool closed = false;
    for (;;) {
        // Reads everything available before cutting frames, so one pass handles every frame that
        // arrived.
        const ssize_t n = recv(s->fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            s->inbuf.insert(s->inbuf.end(), buf, buf + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // recv returning 0 or a hard error both end the session.
        closed = true;  // end of stream or error
        break;
    }
    size_t off = 0;
    while (!closed && s->inbuf.size() - off >= kHeaderSize) {
        const uint32_t length = testpeer::length_of(s->inbuf.data() + off);
        // A length below the header size can never move the cursor forward, so the session is
        // closed rather than stalling on it.
        if (length < kHeaderSize) {
            closed = true;  // not a frame: the stream cannot be cut any more
            break;
        }
        // A partial frame stays in inbuf until the rest arrives.
        if (s->inbuf.size() - off < length) break;
        ReceivedFrame f;
        f.session = s->id;
        f.received_ms = now_ms();
        f.code = testpeer::code_of(s->inbuf.data() + off);
        f.length = length;
        f.bytes.assign(s->inbuf.begin() + off, s->inbuf.begin() + off + length);
        off += length;
        {
            // The frame is recorded before it is handled, so the record keeps arrival order even
            // when a handler blocks.
            std::lock_guard<std::mutex> lock(mu_);
            f.index = frames_.size();
            frames_.push_back(f);
            notify();
        }
        // Handled without mu_ held; the answer builders take it themselves.
        handle(s, f);
    }
    // Only whole frames are removed; a partial one stays at the front of inbuf.
    s->inbuf.erase(s->inbuf.begin(), s->inbuf.begin() + off);
    if (closed) {
        std::lock_guard<std::mutex> lock(mu_);
        {
            std::lock_guard<std::mutex> send_lock(s->send_mu);
            // Only this thread closes session descriptors, under send_mu, so no writer uses a
            // descriptor number that was reused.
            if (s->fd >= 0) ::close(s->fd);
            s->fd = -1;
        }
        s->open = false;
        notify();
    }
}

void StandInCounter::read_order_node() {
    for (;;) {
        unsigned char buf[65536];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(udp_fd_, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
        // Any failure, including no datagram waiting, ends the loop.
        if (n < 0) return;
        ReceivedDatagram d;
        d.received_ms = now_ms();
        d.payload.assign(buf, buf + n);
        d.from = from;
        {
            std::lock_guard<std::mutex> lock(mu_);
            d.index = datagrams_.size();
            datagrams_.push_back(d);
            notify();
        }
        const OrderDatagram o = d.parsed();
        // Session 0: on_order finds the session from the token carried in the order's xid.
        if (o.well_formed && is_order_code(o.code)) on_order(0, o.code, o.body);
    }
}

void StandInCounter::send_heartbeats(int64_t now) {
    // A heartbeat_ms of 0 or less turns heartbeats off.
    if (options_.heartbeat_ms <= 0 || now - last_heartbeat_ms_ < options_.heartbeat_ms) return;
    last_heartbeat_ms_ = now;
    for (uint64_t id : sessions()) {
        if (is_silent(id)) continue;
        auto s = find(id);
        // An 8-byte zero body with code 2, once per open, non-silent session.
        if (s) write(s, frame(2, Bytes(8, 0), id));
    }
}

void StandInCounter::flush_pending(int64_t now) {
    std::vector<Pending> due;
    {
        std::lock_guard<std::mutex> lock(mu_);
        // The stable partition keeps due frames in the order scheduled, so frames due in the same
        // pass go out in that order, not sorted by due time.
        auto it =
            std::stable_partition(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.due_ms > now; });
        due.assign(it, pending_.end());
        pending_.erase(it, pending_.end());
    }
    for (auto& p : due) {
        if (p.piece) {
            // Pieces go out whatever the silence: the frame is already begun.
            if (auto s = find(p.session)) write_piece(s, p.frame);
        } else if (!is_silent(p.session)) {
            // A frame due for a silent session is dropped, not postponed.
            send_frame(p.session, p.frame);
        }
    }
}

bool StandInCounter::take_rule(uint32_t code, uint32_t table_code, uint64_t session, Reply* out) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = rules_.find(code);
    if (it == rules_.end()) return false;
    for (auto r = it->second.begin(); r != it->second.end(); ++r) {
        // A rule with a table code only matches 1041 requests for that table.
        if (r->table_code != 0 && r->table_code != table_code) continue;
        if (r->session != 0 && r->session != session) continue;
        *out = r->reply;
        // The first matching rule wins; it is erased when its last use is taken.
        if (r->remaining > 0 && --r->remaining == 0) it->second.erase(r);
        return true;
    }
    return false;
}

void StandInCounter::handle(const std::shared_ptr<Session>& s, const ReceivedFrame& f) {
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = handlers_.find(f.code);
        if (it != handlers_.end()) handler = it->second;
    }
    // A handler that returns true has taken the frame over: it stays recorded but gets no built
    // answer.
    if (handler && handler(*this, f)) return;
    // Heartbeats are never answered.
    if (f.code == 2 || is_silent(s->id)) return;
    const Bytes body = f.body();
    if (is_order_code(f.code)) {
        on_order(s->id, f.code, body);
        return;
    }
    // The table a 1041 asks for is the low 14 bits at body offset 57: 0x10005C3 gives 0x5C3, which
    // is 1475.
    const uint32_t table_code = f.code == 1041 ? uint32_t(get_u64(padded(body, 65).data(), 57) & 0x3fff) : 0;
    Reply reply;
    // The rule is taken before the answer is built, so a withheld or closed reply still uses up
    // one count.
    const bool scripted = take_rule(f.code, table_code, s->id, &reply);
    // The answer is built even when a rule replaces it, so its effects (login records, account
    // indices, tokens, transfer pushes) still happen.
    std::vector<Bytes> frames = build_answer(s, f);
    // Byte 16 of every answer frame gets the session id.
    for (auto& fr : frames) put_u64(fr.data(), 16, s->id);
    if (scripted) {
        switch (reply.kind) {
            case Reply::Kind::Answer: break;
            case Reply::Kind::Error: {
                // An error answers in place of the answer the request awaits; for 1041 that is the
                // answer of the asked-for table, and a 1052 awaits 1053.
                uint32_t awaited = f.code == 1041 ? answer_code(table_code) : answer_code(f.code);
                if (f.code == 1052) awaited = 1053;
                frames.clear();
                frames.push_back(frame(1029,
                                       error_body(body, reply.service_code ? reply.service_code : awaited,
                                                  reply.error_type, reply.error_code, reply.error_text),
                                       s->id));
                break;
            }
            case Reply::Kind::Withhold: return;
            case Reply::Kind::Duplicate: {
                const size_t n = frames.size();
                // Copies are appended, so answers A and B go out as A, B, A, B.
                for (size_t i = 0; i < n; ++i) frames.push_back(frames[i]);
                break;
            }
            case Reply::Kind::Delay: break;
            case Reply::Kind::Close: close_session(s->id); return;
        }
        // Edits run after the kind is applied, so errors, duplicates and delayed frames are edited
        // too.
        if (reply.edit)
            for (auto& fr : frames) reply.edit(fr);
        if (reply.kind == Reply::Kind::Delay) {
            for (auto& fr : frames) schedule(s->id, fr, reply.delay_ms);
            return;
        }
    }
    for (const auto& fr : frames) write(s, fr);
}

std::vector<Bytes> StandInCounter::build_answer(const std::shared_ptr<Session>& s, const ReceivedFrame& f) {
    const Bytes body = f.body();
    const uint64_t sid = s->id;
    std::vector<Bytes> out;
    // Logins and table info come first, since they are not in the query list.
    if (f.code == 1030) return answer_login(s, body);
    if (f.code == 1041) return answer_table_info(s, body);
    if (is_query_code(f.code)) return answer_page(s, f.code, body);
    switch (f.code) {
        case 1046: return answer_auth(s, body);
        case 1411: return answer_token(s, body);
        case 1413: return answer_rebuild(s, body);
        case 1052: return answer_rebuild_ticks(body);
        // A head-only 1924, echoing the request.
        case 1412: out.push_back(frame(1924, answer_body(body, kHeadSize), sid)); return out;
        case 1043: {
            Bytes b = answer_body(body, 65);
            // The session's trade account index at offset 57.
            put_u64(b, 57, s->trade_account_index);
            out.push_back(frame(1044, b, sid));
            return out;
        }
        case 1050: {
            const Bytes req = padded(body, 74);
            Bytes b = answer_body(body, 73);
            // Echoes the eight bytes at request offset 66 into answer offset 57.
            put_u64(b, 57, get_u64(req.data(), 66));
            std::lock_guard<std::mutex> lock(mu_);
            // The account's last pushed sequence; an account never pushed to gets a zero entry
            // made here.
            put_u64(b, 65, account_sequences_[s->trade_account_index]);
            out.push_back(frame(1051, b, sid));
            return out;
        }
        case 1039: {
            const Bytes req = padded(body, 67);
            Bytes b = answer_body(body, kHeadSize + 428);
            std::lock_guard<std::mutex> lock(mu_);
            // A quote set by the test fills up to 428 bytes; otherwise the answer echoes the
            // request's byte 57 and the eight bytes after it.
            if (!level1_quote_.empty()) {
                std::memcpy(b.data() + 57, level1_quote_.data(), std::min<size_t>(428, level1_quote_.size()));
            } else {
                b[57] = req[57];
                std::memcpy(b.data() + 58, req.data() + 58, 8);
            }
            out.push_back(frame(1040, b, sid));
            return out;
        }
        case 1539: {
            Bytes b = answer_body(body, 58);
            b[57] = 1;
            out.push_back(frame(2051, b, sid));
            return out;
        }
        case 1540: {
            const Bytes req = padded(body, 65);
            Bytes b = answer_body(body, 65);
            put_u64(b, 57, get_u64(req.data(), 57));
            out.push_back(frame(2052, b, sid));
            return out;
        }
        default: break;
    }
    const uint32_t answer = answer_code(f.code);
    // An answer code of 0 means the request gets no answer of its own.
    if (answer != 0) out.push_back(frame(answer, answer_body(body, kHeadSize), sid));
    // Fund-transfer requests also get pushes, placed after the answer.
    if (f.code == 1347 || f.code == 1348 || f.code == 1541) add_transfer_pushes(s, f.code, body, &out);
    return out;
}

// A pushed message of the session's account, numbered and kept for replay.
// Called with mu_ held.
Bytes StandInCounter::kept_push(uint64_t account, uint32_t code, const Bytes& record, uint64_t session) {
    // Numbered next after the account's last push, not flagged as rebuild and always kept for
    // replay.
    uint64_t& last = account_sequences_[account];
    const Bytes body = pushed_body(code, account, ++last, false, record);
    history_.push_back(Pushed{account, last, code, body});
    return frame(code, body, session);
}

void StandInCounter::add_transfer_pushes(const std::shared_ptr<Session>& s, uint32_t code, const Bytes& raw,
                                         std::vector<Bytes>* out) {
    std::lock_guard<std::mutex> lock(mu_);
    const FundTransferReplies& r = transfer_replies_;
    // With pushes off, transfer requests only get their plain answer.
    if (!r.push) return;
    const size_t record_size = code == 1347 ? 46 : code == 1348 ? 45 : 39;
    const Bytes body = padded(raw, kHeadSize + record_size);
    const Bytes request(body.begin() + kHeadSize, body.begin() + kHeadSize + record_size);
    Bytes result = request;
    // The request record is followed by the result time (8 bytes), the status (1) and the error
    // type, code and text: for a 46-byte record, time at 46, status 54, type 55, code 63, text 71.
    result.resize(record_size + 8 + 1 + 272, 0);
    put_u64(result, record_size, uint64_t(r.result_time));
    result[record_size + 8] = r.status;
    put_u64(result, record_size + 9, r.error_type);
    put_u64(result, record_size + 17, r.error_code);
    put_text(result, record_size + 25, r.error_text, kErrorMsgSize);
    uint64_t account = get_u64(request.data(), 0);
    // An account index of 0 in the request means the session's trade account.
    if (account == 0) account = s->trade_account_index;
    // 1347 and 1348 push the request then the result; the other transfer code pushes the result
    // alone.
    if (code == 1347) {
        out->push_back(kept_push(account, 2436, request, s->id));
        out->push_back(kept_push(account, 2437, result, s->id));
    } else if (code == 1348) {
        out->push_back(kept_push(account, 2438, request, s->id));
        out->push_back(kept_push(account, 2439, result, s->id));
    } else {
        out->push_back(kept_push(account, 2435, result, s->id));
    }
}

std::vector<Bytes> StandInCounter::answer_login(const std::shared_ptr<Session>& s, const Bytes& raw) {
    // Padded to 919 bytes so every field up to offset 918 reads as zero when missing.
    const Bytes body = padded(raw, 919);
    const unsigned char* p = body.data();
    LoginRecord login;
    login.session = s->id;
    login.api_type = p[57];
    login.account = get_text(p, 58, 65);
    login.password = decode_password(p + 123, get_u64(p, 910));
    login.client_id = p[252];
    login.trading_day = get_u32(p, 253);
    login.request_id = get_u64(p, 8);
    login.request_seq = get_u64(p, 16);
    login.use_level2 = p[918];

    std::vector<Bytes> out;
    std::lock_guard<std::mutex> lock(mu_);
    // Every attempt is recorded, refused ones included.
    logins_.push_back(login);
    s->login = login;
    const CounterAccount account = account_for(login.account);
    if (account.name.empty()) {
        // An unknown name gets error 305/1 in place of the 1031 answer.
        out.push_back(frame(1029, error_body(raw, 1031, 305, 1, "unknown account"), s->id));
        return out;
    }
    // Checked only when the account has a password; an empty one accepts any.
    if (!account.password.empty() && account.password != login.password) {
        out.push_back(frame(1029, error_body(raw, 1031, 305, 2, "invalid password"), s->id));
        return out;
    }
    // Normal gives 0, Privileged 1 and any other kind the options' proxy type.
    s->login_account_type = account.kind == AccountKind::Normal       ? 0
                            : account.kind == AccountKind::Privileged ? 1
                                                                      : options_.proxy_account_type;
    // Without a fixed index each login takes a fresh one, so the same account logging in twice
    // gets two indices.
    s->login_account_index = account.login_account_index ? account.login_account_index : next_login_index_++;
    s->trade_account_index = account.trade_account_index ? account.trade_account_index : next_trade_index_++;

    Bytes b = answer_body(raw, 82);
    put_u64(b, 57, s->login_account_index);
    put_u32(b, 65, options_.trading_day);
    b[69] = s->login_account_type;
    put_u64(b, 74, options_.cluster_group_id);
    Bytes answer = frame(1031, b, s->id);
    // api_type 2 logins also get the channel table, before or after the answer as the options say.
    if (login.api_type == 2) {
        Bytes table = channel_table(raw);
        if (options_.channels_before_login) {
            out.push_back(table);
            out.push_back(answer);
        } else {
            out.push_back(answer);
            out.push_back(table);
        }
    } else {
        out.push_back(answer);
    }
    return out;
}

// Called with mu_ held.
Bytes StandInCounter::channel_table(const Bytes& request_body) const {
    Bytes b = answer_body(request_body, 65 + 22 * channels_.size());
    // Entry size 22 and the count precede the entries at offset 65.
    put_u32(b, 57, 22);
    put_u32(b, 61, uint32_t(channels_.size()));
    size_t off = 65;
    for (const auto& c : channels_) {
        put_u16(b, off, c.mc_provider);
        put_u16(b, off + 2, c.mc_type);
        put_sockaddr(b, off + 4, c.group);
        put_u16(b, off + 20, c.reserved);
        off += 22;
    }
    // The session id comes from the first eight bytes of the request body.
    return frame(1045, b, get_u64(b.data(), 0));
}

const CounterTable& StandInCounter::security_table_locked() {
    // The four default securities are made on first use and stored, so a later set_table(1035)
    // replaces them.
    auto it = tables_.find(1035);
    if (it == tables_.end()) {
        CounterTable t;
        t.item_size = 16;
        t.sub_tables.push_back({security_row(1, 1, "600000"), security_row(2, 1, "600036"),
                                security_row(3, 2, "000001"), security_row(4, 2, "300750")});
        it = tables_.emplace(1035, t).first;
    }
    return it->second;
}

bool StandInCounter::find_security_locked(const OrderRequest& order, BookSecurity* out) {
    for (const auto& sub : security_table_locked().sub_tables)
        for (const Bytes& row : sub) {
            // A row needs index and exchange both to match; rows under 14 bytes are skipped.
            if (row.size() < 14 || get_u32(row.data(), 0) != order.security_index || row[5] != order.exchange())
                continue;
            out->code = get_text(row.data(), 6, 8);
            while (!out->code.empty() && out->code.back() == ' ') out->code.pop_back();
            out->exchange = row[5];
            return true;
        }
    return false;
}

uint64_t StandInCounter::account_of_locked(const Session& s, uint64_t auth_id) const {
    auto it = s.auth_accounts.find(auth_id);
    // An unknown auth id, or one mapped to 0, falls back to the session's trade account.
    return it != s.auth_accounts.end() && it->second != 0 ? it->second : s.trade_account_index;
}

bool StandInCounter::book_table_locked(const Session& s, uint32_t code, const Bytes& body, CounterTable* out) const {
    // A table the test set wins over the book.
    if (!is_book_code(code) || tables_.count(code) != 0) return false;
    // The head's trade account index picks whose book to show; 0 means the session's account.
    uint64_t account = get_u64(padded(body, kHeadSize).data(), kHeadTradeAccountIndex);
    if (account == 0) account = s.trade_account_index;
    out->item_size = code == 1475 ? uint32_t(order_row::kSize) : uint32_t(trade_report::kSize);
    // The whole book table is a single sub-table.
    out->sub_tables.assign(1, code == 1475 ? book_.order_rows(account) : book_.trade_rows(account));
    return true;
}

std::vector<Bytes> StandInCounter::answer_table_info(const std::shared_ptr<Session>& s, const Bytes& raw) {
    const Bytes body = padded(raw, 65);
    const uint32_t code = uint32_t(get_u64(body.data(), 57) & 0x3fff);
    Bytes b = answer_body(raw, 125);
    {
        std::lock_guard<std::mutex> lock(mu_);
        CounterTable book;
        const CounterTable* t = nullptr;
        // The book comes first, then the security table, then set or default tables.
        if (book_table_locked(*s, code, raw, &book)) {
            t = &book;
        } else if (code == 1035) {
            t = &security_table_locked();
        } else {
            auto it = tables_.find(code);
            // Default tables are made on the first table-info request and stored, so later pages
            // see the same rows.
            if (it == tables_.end() && is_query_code(code))
                it = tables_.emplace(code, default_table(code, options_.default_rows, options_.default_sub_tables))
                         .first;
            if (it != tables_.end()) t = &it->second;
        }
        if (t != nullptr) {
            // At most 16 sub-table counts, at offsets 61 to 121; an unknown table leaves the
            // counts zero.
            const uint32_t n = uint32_t(std::min<size_t>(t->sub_tables.size(), 16));
            put_u32(b, 57, n);
            for (uint32_t i = 0; i < n; ++i) put_u32(b, 61 + 4 * i, uint32_t(t->sub_tables[i].size()));
        }
    }
    std::vector<Bytes> out;
    out.push_back(frame(1042, b, get_u64(body.data(), 0)));
    return out;
}

std::vector<Bytes> StandInCounter::answer_page(const std::shared_ptr<Session>& s, uint32_t code, const Bytes& raw) {
    const Bytes body = padded(raw, 71);
    // The request names the sub-table at 57, the row count at 59 (0: no limit) and the first row
    // at 63.
    const uint16_t index = get_u16(body.data(), 57);
    const uint32_t count = get_u32(body.data(), 59);
    const uint32_t reference = get_u32(body.data(), 63);
    std::vector<Bytes> rows;
    uint32_t item_size = default_item_size(code);
    uint32_t passed = reference;  // the position after the rows this page looked at
    bool last = true;
    {
        std::lock_guard<std::mutex> lock(mu_);
        CounterTable book;
        const bool from_book = book_table_locked(*s, code, raw, &book);
        const OrderQuery query = parse_order_query(code, raw);
        auto it = tables_.find(code);
        // No table means an empty page marked last; answer_page never creates default tables
        // itself.
        const CounterTable* t = from_book ? &book : it != tables_.end() ? &it->second : nullptr;
        if (t != nullptr) {
            item_size = t->item_size;
            if (index < t->sub_tables.size()) {
                const auto& sub = t->sub_tables[index];
                // A reference past the end gives no rows.
                size_t n = reference < sub.size() ? sub.size() - reference : 0;
                if (count != 0) n = std::min<size_t>(n, count);
                if (options_.max_page_rows != 0) n = std::min<size_t>(n, options_.max_page_rows);
                // A frame is at most 65,536 bytes: larger pages are split.
                if (item_size != 0) n = std::min<size_t>(n, (kMaxFrame - kHeaderSize - kPageHeadSize) / item_size);
                // passed counts every row looked at, filtered ones too: from reference 0 with n 2,
                // where row 1 is unwanted, rows 0 and 2 are sent and passed is 3.
                for (size_t i = reference; i < sub.size() && rows.size() < n; ++i, ++passed)
                    if (!from_book || OrderBook::wanted(code, query, sub[i])) rows.push_back(sub[i]);
                // The page is not last while rows remain in this sub-table or a later sub-table
                // has rows.
                if (passed < sub.size()) last = false;
                for (size_t j = size_t(index) + 1; j < t->sub_tables.size() && j < 16; ++j)
                    if (!t->sub_tables[j].empty()) last = false;
            }
        }
    }
    Bytes b = answer_body(raw, kPageHeadSize);
    put_u16(b, 57, index);
    put_u32(b, 59, count);
    put_u32(b, 63, reference);
    put_u32(b, 71, uint32_t(rows.size()));
    put_u32(b, 75, passed);
    put_u32(b, 79, item_size);
    b[83] = last ? 1 : 0;
    for (const auto& r : rows) {
        Bytes row = r;
        // Rows are cut or zero-padded to the table's item size.
        row.resize(item_size, 0);
        b.insert(b.end(), row.begin(), row.end());
    }
    std::vector<Bytes> out;
    out.push_back(frame(answer_code(code), b, get_u64(body.data(), 0)));
    return out;
}

std::vector<Bytes> StandInCounter::answer_auth(const std::shared_ptr<Session>& s, const Bytes& raw) {
    const Bytes body = padded(raw, 841);
    const std::string name = get_text(body.data(), 57, 65);
    // Fields are read at the 1046 offsets, up to 840 after padding.
    const std::string password = decode_password(body.data() + 122, get_u64(body.data(), 833));
    std::vector<Bytes> out;
    std::lock_guard<std::mutex> lock(mu_);
    const CounterAccount account = account_for(name);
    if (account.name.empty()) {
        out.push_back(frame(1029, error_body(raw, 1047, 305, 1, "unknown account"), s->id));
        return out;
    }
    if (!account.password.empty() && account.password != password) {
        out.push_back(frame(1029, error_body(raw, 1047, 305, 2, "invalid password"), s->id));
        return out;
    }
    uint64_t trade_index = account.trade_account_index;
    // Without a fixed trade index, the login's own account reuses the session's index and any
    // other name gets a fresh one each time.
    if (trade_index == 0) trade_index = name == s->login.account ? s->trade_account_index : next_trade_index_++;
    const uint64_t auth_id = next_auth_id_++;
    s->auth_accounts[auth_id] = trade_index;
    // Records the trade token from the request head, read back by trade_tokens_of.
    s->trade_tokens.push_back(get_u64(body.data(), kHeadTradeToken));
    Bytes b = answer_body(raw, 73);
    put_u64(b, 57, auth_id);
    put_u64(b, 65, trade_index);
    out.push_back(frame(1047, b, s->id));
    // Start-of-day assets go out as 1032 and the positions, each padded to 42 bytes, as 1033.
    if (options_.push_init_data) {
        Bytes assets = answer_body(raw, kHeadSize);
        assets.insert(assets.end(), init_assets_.begin(), init_assets_.end());
        out.push_back(frame(1032, assets, s->id));
        Bytes positions = answer_body(raw, 65);
        put_u32(positions, 57, 42);
        put_u32(positions, 61, uint32_t(init_positions_.size()));
        for (const auto& pos : init_positions_) {
            Bytes item = pos;
            item.resize(42, 0);
            positions.insert(positions.end(), item.begin(), item.end());
        }
        out.push_back(frame(1033, positions, s->id));
    }
    return out;
}

std::vector<Bytes> StandInCounter::answer_token(const std::shared_ptr<Session>& s, const Bytes& raw) {
    const Bytes body = padded(raw, kHeadSize);
    const uint64_t auth_id = get_u64(body.data(), kHeadAuthId);
    uint64_t trade_index = get_u64(body.data(), kHeadTradeAccountIndex);
    std::lock_guard<std::mutex> lock(mu_);
    auto it = s->auth_accounts.find(auth_id);
    // The head's trade account wins; 0 falls back to the account of the auth id.
    if (trade_index == 0 && it != s->auth_accounts.end()) trade_index = it->second;
    const uint64_t token_id = next_token_id_++;
    s->tokens.push_back(token_id);
    // Datagram orders carry this token id in their xid above bit 28, which is how on_order finds
    // the session.
    token_sessions_[token_id] = s->id;
    Bytes b = answer_body(raw, 103);
    put_u64(b, 57, trade_index);
    put_u64(b, 65, token_id);
    put_u64(b, 73, options_.token_value);
    // The order node's address and MAC tell the client where to send datagram orders.
    put_sockaddr(b, 81, udp_addr_);
    std::memcpy(b.data() + 97, options_.order_node_mac, 6);
    std::vector<Bytes> out;
    out.push_back(frame(1923, b, s->id));
    return out;
}

std::vector<Bytes> StandInCounter::answer_rebuild(const std::shared_ptr<Session>& s, const Bytes& raw) {
    const Bytes body = padded(raw, 81);
    const uint64_t start = get_u64(body.data(), 65);
    const uint64_t end = get_u64(body.data(), 73);
    uint64_t account = get_u64(body.data(), kHeadTradeAccountIndex);
    std::vector<Bytes> out;
    Bytes b = answer_body(raw, 73);
    put_u64(b, 57, start);
    put_u64(b, 65, end);
    // The 1925 answer goes first, then the replayed pushes.
    out.push_back(frame(1925, b, s->id));
    std::lock_guard<std::mutex> lock(mu_);
    if (account == 0) account = s->trade_account_index;
    const uint64_t mask = get_u64(body.data(), 57);
    for (const auto& h : history_) {
        // Replays sequences after start up to and including end, for that account only.
        if (h.account != account || h.sequence <= start || h.sequence > end) continue;
        // The replay mask selects reports (0x3), raw reports (0xc) and
        // order-book messages (0x270); other pushes are always replayed.
        if (h.code >= 2307 && h.code <= 2313 && (mask & 0x3) == 0) continue;
        if (h.code == 2339 && (mask & 0xc) == 0) continue;
        if (h.code >= 2371 && h.code <= 2373 && (mask & 0x270) == 0) continue;
        Bytes copy = h.body;
        // Replayed copies differ from the kept ones only in body byte 16, set to 1; they are not
        // kept again.
        if (copy.size() > 16) copy[16] = 1;
        out.push_back(frame(h.code, copy, s->id));
    }
    return out;
}

std::vector<Bytes> StandInCounter::answer_rebuild_ticks(const Bytes& raw) {
    std::vector<Bytes> out;
    const uint64_t sid = get_u64(padded(raw, 8).data(), 0);
    std::lock_guard<std::mutex> lock(mu_);
    // No ticks set means a 1053 error with byte 57 zero and the rebuild error fields.
    if (rebuild_ticks_.empty()) {
        Bytes b = answer_body(raw, 330);
        b[57] = 0;
        put_u64(b, 58, rebuild_error_type_);
        put_u64(b, 66, rebuild_error_code_);
        put_text(b, 74, rebuild_error_text_, kErrorMsgSize);
        out.push_back(frame(1053, b, sid));
        return out;
    }
    for (const auto& r : rebuild_ticks_) {
        Bytes b = answer_body(raw, 129);
        b[57] = rebuild_exchange_;
        b[58] = rebuild_msg_type_;
        // Up to 70 bytes of each record at offset 59; shorter records leave the rest zero.
        if (!r.empty()) std::memcpy(b.data() + 59, r.data(), std::min<size_t>(70, r.size()));
        out.push_back(frame(1054, b, sid));
    }
    return out;
}

// Orders: answered once per xid, whichever copy (datagram or TCP) comes first;
// an order left unanswered (replies Never) is answered when a copy or resend
// arrives after the replies were switched on.
void StandInCounter::on_order(uint64_t session_hint, uint32_t code, const Bytes& raw) {
    const OrderRequest request = parse_order_request(code, raw);
    // A zero xid is never marked answered.
    if (request.xid == 0) return;  // token heartbeat (56 zero bytes) or no order
    std::vector<Bytes> frames;
    std::shared_ptr<Session> s;
    OrderReplies replies;
    {
        std::lock_guard<std::mutex> lock(mu_);
        replies = order_replies_;
        const uint64_t xid = request.xid;
        // Never returns before the xid is marked answered, so a later copy or resend is still
        // answered.
        if (replies.when == OrderReplies::When::Never || answered_xids_.count(xid) != 0) return;
        // The skip test uses bits 8 to 27 of the xid, so a resend of a skipped xid is skipped
        // again.
        if (replies.skip_every != 0 && ((xid >> 8) & 0xfffff) % replies.skip_every == 0) return;
        uint64_t session = session_hint;
        if (session == 0) {
            // Datagrams carry no session; the token id in the xid above bit 28 names it.
            auto it = token_sessions_.find(xid >> 28);
            if (it == token_sessions_.end()) return;
            session = it->second;
        }
        auto it = sessions_.find(session);
        if (it == sessions_.end() || !it->second->open) return;
        // An order to a silent session is not marked answered either.
        if (silent_ || silent_sessions_.count(session) != 0) return;
        s = it->second;
        // Marked before the book sees it, so a second copy arriving by the other route is ignored.
        answered_xids_.insert(xid);
        BookContext context;
        context.account_index = account_of_locked(*s, request.auth_id);
        context.client_id = s->login.client_id;
        context.trading_day = options_.trading_day;
        // Every accepted order or cancel takes the next report number.
        context.number = next_report_++;
        std::vector<BookReport> reports;
        if (request.is_cancel()) {
            reports = book_.cancel(request, context, replies.order_end);
        } else {
            BookFill fill;
            fill.trade = replies.trade;
            fill.trade_quantity = replies.trade_quantity;
            fill.order_end = replies.order_end;
            BookSecurity security;
            const bool listed = find_security_locked(request, &security);
            reports = book_.add_order(request, listed ? &security : nullptr, context, fill);
        }
        // Each report is numbered and kept for replay on the ordering account, while the frames
        // carry this session's id.
        for (const BookReport& r : reports) frames.push_back(kept_push(context.account_index, r.code, r.record, s->id));
    }
    // Unless replies are AtOnce, all reports are scheduled later_ms ahead; with pieces, only the
    // first frame is split and the rest queue behind it in write.
    for (size_t i = 0; i < frames.size(); ++i) {
        if (replies.when != OrderReplies::When::AtOnce)
            schedule(s->id, frames[i], replies.later_ms);
        else if (i == 0 && !replies.pieces.empty())
            split_frame(s, frames[i], replies.pieces);
        else
            write(s, frames[i]);
    }
}

}  // namespace counter
