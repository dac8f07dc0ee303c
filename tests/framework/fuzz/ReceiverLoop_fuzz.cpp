// Fuzzes the receiver loop (TcpMessageIO::epoll_receive_proc) as the
// counter drives it over up to four sessions on socket pairs: what a peer
// writes, in any pieces and at any time, is read, cut into frames and handed
// on to two handler workers whose queues hold 1024 frames, so that a burst
// fills them and hand-on holds sessions back, resumes them, drains dead
// ones, and takes up ends and deaths (end of stream, a bad frame length,
// silence, the user's close). The harness runs the loop's rounds, the
// workers' tasks and the sweep on its own thread, in the order the input
// gives, with the cached clock under its hand; at the end of each input
// every session is ended by its peer and the loop is run until all are
// freed.
//
// What must hold, against a model that cuts each peer's bytes into frames:
// every frame a worker takes is the session's next frame for that worker,
// whole and unchanged (but the session id and owner words the library
// writes); none comes after the session's loss is reported; a session that
// its peer ended (or that died of silence or a bad frame) hands on every
// whole frame before the first bad one and is reported lost once; one its
// user closed is never reported.
//
// Input: a list of steps, each an op byte: bits 0-2 the op, bits 3-4 the
// session, bits 5-7 an argument a. Ops: 0 the peer writes the next 2-byte
// (little-endian) count of input bytes; 1 the peer writes 1, 16, 128 or 1040
// (by a >> 1) frames of the code and length (2 bytes each, little-endian;
// a & 1 adds 65536 to the length; one below 64 is written in the header as
// it is, the frame as 64 bytes) that follow, their bodies the code's low
// byte; 2 a + 1 receiver rounds; 3 worker (a & 1) + 1 takes up to
// (a >> 1) + 1 tasks; 4 the clock moves a seconds and the sweep runs; 5 the
// peer ends its side; 6 the user closes the session; 7 a session whose slot
// is free again opens anew there.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "framework/AllocMem.h"
#include "framework/ApiLocalTime.h"
#include "framework/ApiMessageSender.h"
#include "framework/ApiServiceWorker.h"
#include "framework/ApiTaskQueue.h"
#include "framework/Framework.h"
#include "framework/Message.h"
#include "framework/MessageHandler.h"
#include "framework/TcpMessageIO.h"
#include "framework/TcpSession.h"

namespace {

using nq::api::TcpMessageIO;
using nq::api::TcpSession;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

constexpr unsigned long kWorkers = 2;
// The smallest queue there is (ApiTaskQueue::kMinCapacity): a burst of
// frames fills it.
constexpr unsigned long kQueueSlots = 1024;
// Frames one write op puts out at once, by its argument.
constexpr int kBursts[4] = {1, 16, 128, 1040};  // the last more than a queue holds
// Room for the longest frame and a little more, so that a few long frames
// fill a ring (its socket is then read only as frames are handed on).
constexpr uint64_t kRingSize = 80 * 1024;
constexpr int kSessions = 4;
constexpr size_t kMaxWrite = 70000;

// Worker of a frame's code: 0 drops it, else 1 or 2.
unsigned long route(uint32_t code) { return code % 3; }

// What one session's peer sent, cut into frames as the receiver must.
struct Model {
    uint64_t id = 0;
    int peer = -1;
    bool peer_ended = false;
    bool user_closed = false;
    int disconnects = 0;
    std::string sent;
    size_t cut = 0;
    bool broken = false;
    std::vector<std::pair<size_t, size_t>> frames[kWorkers + 1];  // offset, length
    size_t next[kWorkers + 1] = {};

    // A new session's model, in this object's storage (kept from input to
    // input: a model that allocates anew at every input faults pages in).
    void reset(uint64_t session_id, int peer_fd) {
        id = session_id;
        peer = peer_fd;
        peer_ended = user_closed = broken = false;
        disconnects = 0;
        sent.clear();
        cut = 0;
        for (unsigned long r = 0; r <= kWorkers; ++r) {
            frames[r].clear();
            next[r] = 0;
        }
    }

    void cut_frames() {
        while (!broken && sent.size() - cut >= nq::kFrameHeaderSize) {
            const unsigned char* h = reinterpret_cast<const unsigned char*>(sent.data()) + cut;
            const uint64_t length = nq::frame_length(h);
            if (length < nq::kFrameHeaderSize || length > TcpSession::kMaxFrameLength || length > kRingSize) {
                broken = true;
                return;
            }
            if (sent.size() - cut < length) return;
            const uint32_t code = nq::frame_service_code(h);
            // The library's own session end is never taken from a peer.
            if (route(code) != 0 && code != nq::kNoServiceCode) frames[route(code)].push_back({cut, length});
            cut += length;
        }
    }
};

// This input's sessions, the ended ones included: the first `used` of `all`.
struct Models {
    static constexpr size_t kMax = 32;
    std::vector<Model> all = std::vector<Model>(kMax);
    size_t used = 0;
    Model* begin() { return all.data(); }
    Model* end() { return all.data() + used; }
    size_t size() const { return used; }
    Model& operator[](size_t i) { return all[i]; }
};
Models* g_models = nullptr;

Model* model_of(uint64_t id) {
    for (Model& m : *g_models)
        if (m.id == id) return &m;
    return nullptr;
}

class LoopIO : public TcpMessageIO {
public:
    explicit LoopIO(nq::api::Framework* f) : TcpMessageIO(f) {}
    TcpSession* create_session_object() override {
        void* mem = nq::api::alloc_mem(sizeof(TcpSession), 8);
        if (mem == nullptr) return nullptr;
        auto* s = new (mem) TcpSession(this);
        s->ring_size_ = kRingSize;
        return s->initialize() ? s : nullptr;
    }
    void on_disconnect(unsigned long id, unsigned char) override {
        Model* m = model_of(id);
        check(m != nullptr);
        ++m->disconnects;
    }
};

class LoopFramework : public nq::api::Framework {
public:
    TcpMessageIO* create_message_io() override {
        auto* io = new LoopIO(this);
        return io->initialize() ? io : nullptr;
    }
    unsigned long get_message_handler(nq::Message* m) override { return route(nq::frame_service_code(m->header_)); }
};

struct World {
    LoopFramework* fw = nullptr;
    TcpMessageIO* io = nullptr;
    uint64_t now = 0;
    int current[kSessions] = {-1, -1, -1, -1};  // index into the models, -1: none yet
};

World* make_world() {
    auto* w = new World;
    nq::api::ApiLocalTime::initialize();
    nq::api::ApiServiceWorker::queue_slots_ = kQueueSlots;
    w->fw = new LoopFramework();
    w->fw->handler_count_ = kWorkers;
    if (!w->fw->initialize()) abort();
    w->io = w->fw->message_io_;
    w->io->end_worker_ = 1;
    w->now = 1000000;
    nq::api::ApiLocalTime::set_mono_ms(w->now);
    return w;
}

void open(World* w, int k) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) abort();
    Model& m = (*g_models)[g_models->used];
    m.reset(w->io->open_session(fds[0], 1), fds[1]);
    check(m.id != 0);
    w->current[k] = static_cast<int>(g_models->used++);
}

Model& session(World* w, int k) {
    if (w->current[k] < 0) open(w, k);
    return (*g_models)[w->current[k]];
}

void peer_write(Model& m, const unsigned char* bytes, size_t n) {
    if (m.peer_ended || n == 0) return;
    const ssize_t sent = send(m.peer, bytes, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) m.sent.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(sent));
}

// `count` frames of the code and length in one write (small writes would
// each take a buffer of the socket's own, and few would fit), at most what
// the socket takes at once.
void write_frames(Model& m, uint32_t code, uint32_t length, int count) {
    const size_t n = length < nq::kFrameHeaderSize ? nq::kFrameHeaderSize : length;
    count = std::max(1, std::min(count, static_cast<int>(kMaxWrite * 4 / n)));
    static std::vector<unsigned char> f(kMaxWrite * 4 + nq::kFrameHeaderSize);  // kept: no page faults per write
    const size_t total = n * static_cast<size_t>(count);
    std::memset(f.data(), static_cast<int>(code & 0xff), total);
    for (int i = 0; i < count; ++i)
        nq::set_header_word(f.data() + n * static_cast<size_t>(i), nq::kHeaderCodeLengthAt,
                            (code & 0x3fff) | uint64_t(length & 0xfffff) << 14);
    peer_write(m, f.data(), total);
}

// A frame a worker took: it must be the session's next for that worker.
void check_frame(unsigned long worker, const unsigned char* copy) {
    const uint64_t id = nq::frame_session_id(copy);
    Model* m = model_of(id);
    if (m == nullptr || m->disconnects != 0)
        fprintf(stderr, "frame of an unknown or lost session: id %lx code %u length %u known %d\n", (unsigned long)id,
                nq::frame_service_code(copy), nq::frame_length(copy), m != nullptr);
    check(m != nullptr && m->disconnects == 0);
    m->cut_frames();
    if (m->next[worker] >= m->frames[worker].size())
        fprintf(stderr,
                "unexpected frame: id %lx worker %lu code %u length %u; model: sent %zu cut %zu broken %d frames %zu "
                "next %zu\n",
                (unsigned long)id, worker, nq::frame_service_code(copy), nq::frame_length(copy), m->sent.size(), m->cut,
                m->broken, m->frames[worker].size(), m->next[worker]);
    check(m->next[worker] < m->frames[worker].size());
    const std::pair<size_t, size_t> f = m->frames[worker][m->next[worker]++];
    check(nq::frame_length(copy) == f.second);
    const unsigned char* sent = reinterpret_cast<const unsigned char*>(m->sent.data()) + f.first;
    // The session id (16) and the owner word of a queued copy (48) are the library's.
    check(std::memcmp(copy, sent, 16) == 0 && std::memcmp(copy + 24, sent + 24, 24) == 0 &&
          std::memcmp(copy + 56, sent + 56, f.second - 56) == 0);
}

// Worker `index` takes up to `count` tasks, as its thread would.
bool run_worker(World* w, unsigned long index, int count) {
    nq::api::MessageHandler* worker = w->fw->handlers_[index];
    bool ran = false;
    for (int i = 0; i < count; ++i) {
        unsigned char* copy = worker->get_first_task();
        if (copy == nullptr) break;
        const bool end =
            nq::frame_service_code(copy) == nq::kNoServiceCode &&
            nq::header_word(copy, nq::api::Framework::kSessionEndMarkAt) == nq::api::Framework::kSessionEndMark;
        if (!end) check_frame(index, copy);
        worker->run_task(copy);
        ran = true;
    }
    return ran;
}

// The heartbeats the sweep queues are dropped: the peers never read.
void drop_sent(World* w) {
    nq::api::ApiServiceWorker* sender = w->io->sender_;
    for (nq::api::ApiTaskQueue* q : {sender->urgent_queue_, sender->normal_queue_})
        while (void* p = q->pop()) nq::api::ApiServiceWorker::free_message(static_cast<unsigned char*>(p));
}

void sweep(World* w, uint64_t ms) {
    w->now += ms;
    nq::api::ApiLocalTime::set_mono_ms(w->now);
    w->io->heartbeat_check_proc();
    drop_sent(w);
}

bool freed(World* w, const Model& m) {
    TcpSession* s = w->io->slot_session(m.id);
    return s == nullptr || s->session_id() != m.id;
}

void run_step(World* w, const uint8_t* data, size_t size, size_t* at) {
    const uint8_t op = data[(*at)++];
    const int k = (op >> 3) & 3;
    const int a = op >> 5;
    auto take16 = [&]() -> uint32_t {
        uint32_t v = 0;
        if (*at < size) v |= data[(*at)++];
        if (*at < size) v |= static_cast<uint32_t>(data[(*at)++]) << 8;
        return v;
    };
    switch (op & 7) {
        case 0: {
            const size_t n = std::min<size_t>(take16(), size - *at);
            peer_write(session(w, k), data + *at, n);
            *at += n;
            break;
        }
        case 1: {
            const uint32_t code = take16();
            const uint32_t length = take16() | (a & 1 ? 0x10000u : 0u);
            write_frames(session(w, k), code, std::min<uint32_t>(length, kMaxWrite), kBursts[a >> 1]);
            break;
        }
        case 2:
            for (int i = 0; i <= a; ++i) w->io->epoll_receive_proc(0);
            break;
        case 3: run_worker(w, (a & 1) + 1, (a >> 1) + 1); break;
        case 4: sweep(w, static_cast<uint64_t>(a) * 1000 + 1); break;
        case 5: {
            Model& m = session(w, k);
            if (!m.peer_ended) shutdown(m.peer, SHUT_WR);
            m.peer_ended = true;
            break;
        }
        case 6: {
            Model& m = session(w, k);
            if (!freed(w, m)) {
                m.user_closed = true;
                w->io->close_session(m.id, false);
            }
            break;
        }
        case 7:
            if (w->current[k] >= 0 && freed(w, session(w, k))) open(w, k);
            break;
    }
}

// Every session ends by its peer; the loop runs until all are freed and the
// workers have taken every frame.
void settle(World* w) {
    for (Model& m : *g_models) {
        if (!m.peer_ended) shutdown(m.peer, SHUT_WR);
        m.peer_ended = true;
    }
    for (int pass = 0; pass < 64; ++pass) {
        bool all_freed = true;
        for (const Model& m : *g_models) all_freed = all_freed && freed(w, m);
        if (all_freed) break;
        for (int i = 0; i < 8 && w->io->epoll_receive_proc(0) > 0; ++i) {
        }
        while (run_worker(w, 1, 64) || run_worker(w, 2, 64)) w->io->epoll_receive_proc(0);
        sweep(w, 1001);
    }
    // Frames that a session closed by its user had queued go to the workers
    // all the same (their handlers find no session).
    while (run_worker(w, 1, 64) || run_worker(w, 2, 64)) {
    }
    for (Model& m : *g_models) {
        check(freed(w, m));
        close(m.peer);
        if (m.user_closed) {
            check(m.disconnects <= 1);
            continue;
        }
        check(m.disconnects == 1);
        m.cut_frames();
        for (unsigned long r = 1; r <= kWorkers; ++r) check(m.next[r] == m.frames[r].size());
    }
}

}  // namespace

// An input may queue a thousand frames, each a copy the workers free: with
// the default quarantine (256 MiB) every copy lands in memory the kernel
// first has to fault in. 8 MiB still keeps a freed copy from reuse for
// many inputs. (ASAN_OPTIONS still has the last word.)
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=8:thread_local_quarantine_size_kb=16"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* w = make_world();
    // Every session of the last input is freed: ids may start again before
    // the counter runs out.
    if (w->io->open_counter_.load() > TcpMessageIO::kMaxOpenCounter - 64) w->io->open_counter_.store(1);
    static Models models;
    models.used = 0;
    g_models = &models;
    for (int& c : w->current) c = -1;
    size_t at = 0;
    // A step opens at most one session.
    for (int steps = 0; at < size && steps < 256 && models.size() < Models::kMax; ++steps) run_step(w, data, size, &at);
    settle(w);
    g_models = nullptr;
    return 0;
}
