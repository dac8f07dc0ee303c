// What the handler tests share: the provider of the test process with
// sessions over socket pairs, frames built from byte offsets into exact-size
// heap copies (as a worker holds them, so a read past the end is caught by
// the address sanitizer), and callback objects that record every call.
#pragma once
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/handlers/PushedCallbacks.h"
#include "api/provider/KApi.h"
#include "api/provider/KApiFramework.h"
#include "api/provider/KApiMessageIO.h"
#include "api/provider/KApiSession.h"
#include "framework/Message.h"
#include "framework/ServiceFunc.h"
#include "trv_api.h"

namespace handlers_test {

using Bytes = std::vector<unsigned char>;

// A body of n zero bytes written field by field at the wire offsets.
struct Body {
    // The bytes start zeroed, so any field not written reads as zero; put, fill and copy do no
    // bounds check, so each offset plus its length must stay within the size given here.
    explicit Body(size_t n) : bytes(n, 0) {}
    template <class T>
    Body& put(size_t off, T v) {
        // Copies the object representation of v, so a value lands in host byte order; for example
        // put<uint32_t>(8, 5) fills offsets 8 to 11.
        std::memcpy(bytes.data() + off, &v, sizeof v);
        // Returning *this lets a body be built in one chained expression.
        return *this;
    }
    // memset writes n copies of c starting at off, for instance to pad a text field.
    Body& fill(size_t off, size_t n, unsigned char c) {
        std::memset(bytes.data() + off, c, n);
        return *this;
    }
    Body& copy(size_t off, const void* p, size_t n) {
        std::memcpy(bytes.data() + off, p, n);
        return *this;
    }
    Bytes bytes;
};

// One frame in a heap block of exactly its length.
class FrameCopy {
public:
    // The block is the 64-byte header plus the body; an 80-byte body gives a length of 144 and one
    // heap block of exactly 144 bytes, with nothing after it.
    FrameCopy(uint32_t code, uint64_t session_id, const Bytes& body)
        : length_(static_cast<uint32_t>(64 + body.size())), data_(new unsigned char[length_]) {
        // An array made by new unsigned char[] is not initialised, so the header is zeroed first;
        // only the code, length and session id are then set, and every other header byte stays
        // zero.
        std::memset(data_.get(), 0, 64);
        // The length written is the whole frame, header included (64 plus the body size), not the
        // body alone.
        nq::set_frame_code_length(data_.get(), code, length_);
        // The session id goes into the header word at byte 16.
        nq::set_header_word(data_.get(), 16, session_id);
        // An empty body skips the copy, because the data pointer of an empty vector may be null.
        if (!body.empty()) std::memcpy(data_.get() + 64, body.data(), body.size());
    }
    // The Message points into this object's block, with the header at the start and the body at
    // byte 64, so it must not be used after the FrameCopy is destroyed.
    nq::Message message() {
        return nq::Message{reinterpret_cast<nq::MessageHeader*>(data_.get()), data_.get() + 64, data_.get()};
    }
    const unsigned char* body() const { return data_.get() + 64; }
    // A full copy of header and body, in a form that can be written to a peer socket.
    Bytes wire() const { return Bytes(data_.get(), data_.get() + length_); }

private:
    // length_ is declared before data_ and so is initialised first; the allocation in the
    // constructor reads it, and swapping the two declarations would size the block from an
    // indeterminate value.
    uint32_t length_;
    std::unique_ptr<unsigned char[]> data_;
};

// Runs the registered handler of the frame's code on the calling thread, as
// a worker would.
inline void deliver(FrameCopy& frame) {
    // The handler runs synchronously on the caller's thread, reading straight from the exact-size
    // block.
    nq::Message m = frame.message();
    // The handler is picked by the service code in the frame header; if no handler is registered
    // for that code, nothing happens.
    nq::ServiceFunc* handler = nq::ServiceFunc::service_func_[nq::frame_service_code(m.header_)];
    if (handler != nullptr) handler->service_func(&m);
}
inline void deliver(uint32_t code, uint64_t session_id, const Bytes& body) {
    // The temporary frame is freed when deliver returns.
    FrameCopy frame(code, session_id, body);
    deliver(frame);
}

// One callback as it was made.
struct Event {
    std::string name;
    uint64_t session_id = 0;
    uint64_t request_id = 0;
    // Only the addresses of desc and record are kept, for comparison; the pointed-to data is not
    // copied.
    const void* desc = nullptr;
    const void* record = nullptr;
    bool has_list = false;
    bool is_last = false;
    std::vector<Bytes> rows;  // the first row-size bytes of each row
    bool has_error = false;
    nq::trv_error_info_t error{};
    uint64_t a = 0, b = 0;  // sequences, counts, flags, xid ...
    bool has_reference = false;
    nq::trv_page_query_reference_t reference{};
    Bytes data;  // report id, raw report
};

class EventLog {
public:
    // The event is moved in under the lock, and every waiter is woken so it can re-check its own
    // condition.
    void add(Event e) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(e));
        cv_.notify_all();
    }
    // Returns a copy, so callers can walk it without holding the lock while callbacks keep
    // arriving.
    std::vector<Event> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_.size();
    }
    // Clearing wakes no one; a waiter only re-checks when the next event is added or its time runs
    // out.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }
    // Generous failure bound only.
    bool wait_for(size_t n, int seconds = 20) {
        std::unique_lock<std::mutex> lock(mutex_);
        // True as soon as the log holds at least n events, counting those recorded before the
        // call; false once the time is up.
        return cv_.wait_for(lock, std::chrono::seconds(seconds), [&] { return events_.size() >= n; });
    }

    // Waits for a call the predicate accepts (a failure bound only).
    template <class Pred>
    bool wait_event(Pred pred, int seconds = 20) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The whole log is re-scanned on each wake, so a match recorded before the call counts
        // too; pred runs with the mutex held and must not call back into this EventLog, since
        // std::mutex is not recursive.
        return cv_.wait_for(lock, std::chrono::seconds(seconds), [&] {
            for (const Event& e : events_)
                if (pred(e)) return true;
            return false;
        });
    }
    // Waits for a call with is_last set (a failure bound only).
    bool wait_until_last(int seconds = 20) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Any event with is_last set satisfies this, whatever its request and whenever it arrived.
        return cv_.wait_for(lock, std::chrono::seconds(seconds), [&] {
            for (const Event& e : events_)
                if (e.is_last) return true;
            return false;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

template <class List>
void record_list(Event& e, const List* list, size_t row_size) {
    // A null list sets has_list to false and leaves rows empty.
    e.has_list = list != nullptr;
    if (list == nullptr) return;
    for (size_t i = 0; i < list->data_count(); ++i) {
        // Only row_size bytes of each row are copied, the size of the row type the caller names,
        // for example sizeof(nq::trv_asset_info_t).
        const auto* row = reinterpret_cast<const unsigned char*>(list->get(static_cast<int>(i)));
        e.rows.emplace_back(row, row + row_size);
    }
}
inline void record_error(Event& e, const nq::trv_error_info_t* error) {
    // e.error starts value-initialised, so with a null error every field stays zero.
    e.has_error = error != nullptr;
    if (error != nullptr) {
        e.error.error_code_type = error->error_code_type;
        e.error.error_code = error->error_code;
        // strlen, not a copy of 256 bytes: the text must be terminated.
        std::memcpy(e.error.error_msg, error->error_msg, std::strlen(error->error_msg) + 1);
    }
}

class RecordingSpi : public nq::TRVPrivilegeSpi {
public:
    // The log is not owned and must outlive this callback object.
    explicit RecordingSpi(EventLog* log) : log_(log) {}

// PUSHED generates one override per entry of TRV_PUSHED_CALLBACKS; each records the callback's
// name and the message sequence, which it reads from desc, so desc is dereferenced.
#define PUSHED(fn, Record)                                                                        \
    void fn(uint64_t session_id, const nq::trv_msg_desc_t* desc, const Record* record) override { \
        Event e;                                                                                  \
        e.name = #fn;                                                                             \
        e.session_id = session_id;                                                                \
        e.desc = desc;                                                                            \
        e.record = record;                                                                        \
        e.a = desc->sequence;                                                                     \
        log_->add(e);                                                                             \
    }
    TRV_PUSHED_CALLBACKS(PUSHED)
#undef PUSHED

    void on_raw_report(uint64_t session_id, const nq::trv_msg_desc_t* desc, uint8_t client_id, uint64_t xid,
                       char report_id[32], nq::ExchangeIndex exchange_index, uint16_t platform_type,
                       uint16_t gateway_index, uint32_t report_size, char* raw_report) override {
        // The raw report is copied, since raw_report is only a pointer for the duration of the
        // call.
        Event e;
        e.name = "on_raw_report";
        e.session_id = session_id;
        e.desc = desc;
        e.record = raw_report;
        e.a = xid;
        // b packs the small fields into one word: client id in bits 40 to 47, exchange index in
        // bits 32 to 39, platform type in bits 16 to 31, gateway index in bits 0 to 15; for
        // example client 2, exchange 1, platform 5, gateway 6 gives (2<<40)|(1<<32)|(5<<16)|6.
        e.b = (uint64_t(client_id) << 40) | (uint64_t(static_cast<uint8_t>(exchange_index)) << 32) |
              (uint64_t(platform_type) << 16) | gateway_index;
        // All 32 bytes of the id are kept, including any after its terminator, so the raw report
        // always starts at offset 32 of data.
        e.data.assign(report_id, report_id + 32);
        e.data.insert(e.data.end(), raw_report, raw_report + report_size);
        log_->add(e);
    }

// QUERY generates one query-answer callback that records the request id, is_last, the rows cut to
// sizeof(Row), and the error if there is one.
#define QUERY(fn, List, Row)                                                              \
    void fn(uint64_t session_id, uint64_t request_id, const nq::List* list, bool is_last, \
            const nq::trv_error_info_t* error) override {                                 \
        Event e;                                                                          \
        e.name = #fn;                                                                     \
        e.session_id = session_id;                                                        \
        e.request_id = request_id;                                                        \
        e.is_last = is_last;                                                              \
        record_list(e, list, sizeof(nq::Row));                                            \
        record_error(e, error);                                                           \
        log_->add(e);                                                                     \
    }
    QUERY(on_query_positions, TRVPositionList, trv_position_info_t)
    QUERY(on_query_assets, TRVAssetList, trv_asset_info_t)
    QUERY(on_query_orders, TRVOrderList, trv_order_info_t)
    QUERY(on_query_trades, TRVTradeReportList, trv_trade_report_t)
    QUERY(on_query_init_assets, TRVInitAssetList, trv_init_asset_info_t)
    QUERY(on_query_init_positions, TRVInitPositionList, trv_init_position_info_t)
    QUERY(on_query_trade_account_info, TRVTradeAccountInfoList, trv_trade_account_info_t)
    QUERY(on_query_brief_assets, TRVBriefAssetList, trv_brief_asset_t)
    QUERY(on_query_brief_positions, TRVBriefPositionList, trv_brief_position_t)
#undef QUERY

    void on_query_orders_by_page(uint64_t session_id, uint64_t request_id, const nq::TRVOrderList* list,
                                 uint64_t req_count, uint64_t rsp_count,
                                 const nq::trv_page_query_reference_t* reference, bool is_last,
                                 const nq::trv_error_info_t* error) override {
        Event e;
        e.name = "on_query_orders_by_page";
        e.session_id = session_id;
        e.request_id = request_id;
        e.is_last = is_last;
        // a and b carry the requested and returned counts of this page.
        e.a = req_count;
        e.b = rsp_count;
        record_list(e, list, sizeof(nq::trv_order_info_t));
        record_error(e, error);
        e.has_reference = reference != nullptr;
        // The reference is copied by value, since the pointer is only held for the duration of the
        // call.
        if (reference != nullptr) e.reference = *reference;
        log_->add(e);
    }

// SEQUENCES stores the two sequence arguments in a and b, in their order.
#define SEQUENCES(fn)                                                                  \
    void fn(uint64_t session_id, uint64_t request_id, uint64_t first, uint64_t second, \
            const nq::trv_error_info_t* error) override {                              \
        Event e;                                                                       \
        e.name = #fn;                                                                  \
        e.session_id = session_id;                                                     \
        e.request_id = request_id;                                                     \
        e.a = first;                                                                   \
        e.b = second;                                                                  \
        record_error(e, error);                                                        \
        log_->add(e);                                                                  \
    }
    SEQUENCES(on_subscribe_trade_message)
    SEQUENCES(on_rebuild_trade_message)
#undef SEQUENCES

    void on_dump_final_file(uint64_t session_id, uint64_t request_id, bool success,
                            const nq::trv_error_info_t* error) override {
        Event e;
        e.name = "on_dump_final_file";
        e.session_id = session_id;
        e.request_id = request_id;
        // The flag is stored as 0 or 1.
        e.a = success;
        record_error(e, error);
        log_->add(e);
    }
    void on_unbind_user_tgw(uint64_t session_id, uint64_t request_id, uint64_t account_index,
                            const nq::trv_error_info_t* error) override {
        Event e;
        e.name = "on_unbind_user_tgw";
        e.session_id = session_id;
        e.request_id = request_id;
        e.a = account_index;
        record_error(e, error);
        log_->add(e);
    }

private:
    EventLog* log_;
};

class RecordingQuoteSpi : public nq::TRVQuoteSpi {
public:
    explicit RecordingQuoteSpi(EventLog* log) : log_(log) {}

    void on_query_static_quote_info(uint64_t session_id, uint64_t request_id, const nq::TRVStaticQuoteList* list,
                                    bool is_last, const nq::trv_error_info_t* error) override {
        Event e;
        e.name = "on_query_static_quote_info";
        e.session_id = session_id;
        e.request_id = request_id;
        e.is_last = is_last;
        // The row size is that of trv_static_quote_full_info_t, the type the rows are read as.
        record_list(e, list, sizeof(nq::trv_static_quote_full_info_t));
        record_error(e, error);
        log_->add(e);
    }
    void on_query_all_level1_quote(uint64_t session_id, uint64_t request_id, const nq::TRVLevel1QuoteList* list,
                                   bool is_last, const nq::trv_error_info_t* error) override {
        Event e;
        e.name = "on_query_all_level1_quote";
        e.session_id = session_id;
        e.request_id = request_id;
        e.is_last = is_last;
        record_list(e, list, sizeof(nq::trv_level1_quote_t));
        record_error(e, error);
        log_->add(e);
    }
    void on_query_level1_quote(uint64_t session_id, uint64_t request_id, const nq::trv_level1_quote_t* quote,
                               const nq::trv_error_info_t* error) override {
        Event e;
        e.name = "on_query_level1_quote";
        e.session_id = session_id;
        e.request_id = request_id;
        e.record = quote;
        record_error(e, error);
        log_->add(e);
    }
    void on_request_rebuild_tick_quote_error(uint64_t session_id, uint64_t request_id,
                                             const nq::trv_error_info_t* error) override {
        Event e;
        e.name = "on_request_rebuild_tick_quote_error";
        e.session_id = session_id;
        e.request_id = request_id;
        record_error(e, error);
        log_->add(e);
    }
    void on_rebuild_tick_quote(uint64_t session_id, uint64_t request_id, nq::ExchangeIndex exchange_index,
                               nq::QuoteMsgType msg_type, const nq::trv_tick_quote_union_t* tick) override {
        Event e;
        e.name = "on_rebuild_tick_quote";
        e.session_id = session_id;
        e.request_id = request_id;
        // The exchange index is narrowed to its 8-bit value before being widened into a.
        e.a = static_cast<uint8_t>(exchange_index);
        e.b = msg_type;
        e.record = tick;
        log_->add(e);
    }

private:
    EventLog* log_;
};

// The provider of this test process, built once, and sessions over socket
// pairs whose far ends the tests keep (and may write frames into).
class Harness {
public:
    Harness() {
        // mkdtemp replaces the six Xs in place and creates a fresh directory, so each process gets
        // its own log directory.
        char tmpl[] = "/tmp/trv_handlers_test.XXXXXX";
        if (mkdtemp(tmpl) != nullptr) dir_ = tmpl;
        // The variables are set, overwriting any inherited values, before the provider is created
        // or fetched.
        setenv("TRV_FILE_PATH", dir_.c_str(), 1);
        setenv("TRV_LOG_LEVEL", "debug", 1);
        setenv("TRV_REQUEST_TIMEOUT", "600", 1);
        api_ = nq::api::KApi::create_singleton_or_get();
    }
    ~Harness() {
        std::error_code ec;
        // The error_code overload reports failures instead of throwing from the destructor.
        std::filesystem::remove_all(dir_, ec);
    }

    nq::api::KApi* api() const { return api_; }
    const std::string& log_dir() const { return dir_; }

    // A session of `type` whose callback slots hold what a login of that
    // type stores; 0 on failure.
    uint64_t open_session(nq::ApiType type, nq::TRVPrivilegeSpi* spi, nq::TRVQuoteSpi* quote_spi, int* peer_fd) {
        int fds[2];
        // The socket pair stands in for a network connection: the provider reads and writes
        // fds[0], and the caller keeps fds[1].
        if (api_ == nullptr || socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
        // The session is opened on the near end and tagged with the API type as a byte.
        const uint64_t id = api_->framework_->message_io_->open_session(fds[0], static_cast<unsigned char>(type));
        if (id == 0) return 0;
        // The session is acquired so its callback slots can be set, and released below once they
        // are.
        nq::api::TcpSession* tcp = api_->framework_->message_io_->acquire_session(id);
        nq::api::KApiSession* s = nq::api::KApiSession::from(tcp);
        if (s == nullptr) return 0;
        s->api_type = static_cast<uint8_t>(type);
        // A privileged session gets the same object in both the privilege and trade slots; a trade
        // session fills only the trade slot; quote_spi is used only for QUOTE.
        switch (type) {
            case nq::ApiType::PRIVILEGE:
                s->privilege_spi.store(spi);
                s->trade_spi.store(spi);
                break;
            case nq::ApiType::TRADE: s->trade_spi.store(spi); break;
            case nq::ApiType::QUOTE: s->quote_spi.store(quote_spi); break;
        }
        tcp->release();
        // The far end belongs to the caller, who may write frames into it and must close it;
        // peer_fd may be null.
        if (peer_fd != nullptr) *peer_fd = fds[1];
        return id;
    }

    std::string read_log() const {
        std::string all;
        // Joins every file in the directory, in the order the directory iterator gives, which is
        // unspecified; files that cannot be opened are skipped.
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            FILE* f = std::fopen(entry.path().c_str(), "r");
            if (f == nullptr) continue;
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
            std::fclose(f);
        }
        return all;
    }

    // The logger writes from its own thread: waits (a failure bound only).
    bool log_contains(const std::string& text, int seconds = 20) const {
        // Polls every 10 ms and re-reads the whole log each time; returns false once the deadline
        // has passed without a match.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (read_log().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            usleep(10000);
        }
        return true;
    }

private:
    std::string dir_;
    // Stays null if the provider could not be obtained, and open_session then returns 0.
    nq::api::KApi* api_ = nullptr;
};

}  // namespace handlers_test
