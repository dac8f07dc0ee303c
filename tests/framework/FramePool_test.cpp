// The blocks that received frames are copied into: the receiver allocates
// nothing per frame once running, and a block stays its worker's until the
// worker is done with it, however far the peer runs ahead of a slow handler.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "framework/AllocMem.h"
#include "framework/ApiLocalTime.h"
#include "framework/ApiMessageReceiver.h"
#include "framework/ApiServiceWorker.h"
#include "framework/FramePool.h"
#include "framework/Framework.h"
#include "framework/MessageHandler.h"
#include "framework/ServiceFunc.h"
#include "framework/TcpMessageIO.h"
#include "framework/TcpSession.h"
#include "support/TestPeer.h"
#include "support/ThreadAllocations.h"

namespace {

using namespace testpeer;
using nq::Message;
using nq::api::ApiServiceWorker;
using nq::api::FramePool;
using nq::api::Framework;
using nq::api::TcpMessageIO;
using nq::api::TcpSession;
using Clock = std::chrono::steady_clock;

template <typename Pred>
bool eventually(Pred pred, int seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!pred()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

class PlainIO : public TcpMessageIO {
public:
    explicit PlainIO(Framework* f) : TcpMessageIO(f) {}
    TcpSession* create_session_object() override {
        void* mem = nq::api::alloc_mem(sizeof(TcpSession), 8);
        if (mem == nullptr) return nullptr;
        auto* s = new (mem) TcpSession(this);
        return s->initialize() ? s : nullptr;
    }
};

// Every frame goes to worker 1; routing records nothing (no allocation).
class OneWorkerFramework : public Framework {
public:
    TcpMessageIO* create_message_io() override {
        auto* io = new PlainIO(this);
        return io->initialize() ? io : nullptr;
    }
    unsigned long get_message_handler(Message*) override { return 1; }
};

// Checks each frame's sequence and bytes, optionally takes its time, checks
// the bytes again (nobody else wrote into the block meanwhile), then writes
// over the whole frame as a handler that writes terminators into its copy
// may: a block handed to a later frame before this one was freed would show
// as a broken later frame or a broken second look here.
class CheckingHandler : public nq::ServiceFunc {
public:
    explicit CheckingHandler(uint32_t code) : ServiceFunc(code) {}
    void service_func(Message* m) override {
        auto* h = reinterpret_cast<unsigned char*>(m->header_);
        const uint32_t length = length_of(h);
        const uint64_t seq = get_u64(h, 0);
        if (seq != expected_next || !body_matches(h, length, seq)) bad.fetch_add(1);
        expected_next = seq + 1;
        if (slow_ns > 0) {
            const auto until = Clock::now() + std::chrono::nanoseconds(slow_ns);
            while (Clock::now() < until) std::this_thread::yield();
            if (get_u64(h, 0) != seq || !body_matches(h, length, seq)) bad.fetch_add(1);
        }
        for (uint32_t i = 64; i < length; ++i) h[i] = 0;
        put_u64(h, 0, ~seq);
        seen.fetch_add(1, std::memory_order_release);
    }
    long slow_ns = 0;
    uint64_t expected_next = 0;  // the worker's only
    std::atomic<uint64_t> seen{0};
    std::atomic<int> bad{0};
};

constexpr uint32_t kCode = 1502;

class FramePoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Small queues: the flood fills one and holds the session back.
        ApiServiceWorker::queue_slots_ = 1024;
        nq::api::ApiLocalTime::initialize();
        fw = new OneWorkerFramework();  // lives with the process
        fw->handler_count_ = 1;
        ASSERT_TRUE(fw->initialize());
        io = fw->message_io_;
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        id = io->open_session(sv[0], 1);
        ASSERT_NE(id, 0u);
        peer = sv[1];
        nq::ServiceFunc::service_func_[kCode] = &handler;
        ASSERT_TRUE(fw->handlers_[1]->start());
    }
    void TearDown() override {
        fw->handlers_[1]->stop();
        EXPECT_TRUE(eventually([&] { return !fw->handlers_[1]->is_alive(); }));
        nq::ServiceFunc::service_func_[kCode] = nullptr;
        close(peer);
    }

    OneWorkerFramework* fw = nullptr;
    TcpMessageIO* io = nullptr;
    uint64_t id = 0;
    int peer = -1;
    CheckingHandler handler{kCode};
};

std::vector<Bytes> numbered_frames(uint64_t first, int count, uint32_t (*length)(int)) {
    std::vector<Bytes> frames;
    for (int i = 0; i < count; ++i) {
        Bytes f = make_frame(kCode, length(i), first + i);
        put_u64(f.data(), 0, first + i);
        frames.push_back(f);
    }
    return frames;
}

// Order answers and trade reports are 179 and 189 bytes; bursts of them,
// read by the receiver's rounds on this thread, cost no allocation once the
// first burst has gone through.
TEST_F(FramePoolTest, ReceivingInTheSteadyStateAllocatesNothing) {
    constexpr int kBurst = 40, kBursts = 60;
    const std::vector<Bytes> frames =
        numbered_frames(0, kBurst * kBursts, [](int i) { return uint32_t(i % 2 ? 179 : 189); });
    unsigned long allocs = 0;
    for (int b = 0; b < kBursts; ++b) {
        for (int i = 0; i < kBurst; ++i) {
            const Bytes& f = frames[b * kBurst + i];
            ASSERT_TRUE(send_all(peer, f.data(), f.size()));
        }
        const uint64_t want = uint64_t(b + 1) * kBurst;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (handler.seen.load(std::memory_order_acquire) < want) {
            ASSERT_LT(Clock::now(), deadline) << "burst " << b << " not handled";
            const unsigned long before = trv_test::thread_allocations();
            io->epoll_receive_proc(0);
            if (b > 0) allocs += trv_test::thread_allocations() - before;
        }
    }
    EXPECT_EQ(handler.bad.load(), 0);
    EXPECT_EQ(allocs, 0u) << "allocations by the receiving rounds after the first burst";
}

// A peer far ahead of a slow handler: the pool runs out (frames then get
// blocks of their own), the worker's queue fills and the session is held
// back. Every frame arrives once, in order, with its bytes, and no block is
// given to a frame while the worker still works on an earlier one.
TEST_F(FramePoolTest, FrameBytesStayTheWorkersUntilFreedUnderAFlood) {
    handler.slow_ns = 50000;
    constexpr int kFrames = 6000;
    // Most fit a block, some do not.
    const std::vector<Bytes> frames = numbered_frames(0, kFrames, [](int i) {
        return uint32_t(i % 7 == 3 ? FramePool::kBlockSize + 1 + (i * 37) % 900
                                   : 64 + (i * 53) % (FramePool::kBlockSize - 63));
    });
    ASSERT_TRUE(io->receiver_->start());
    std::thread sender([&] {
        for (const Bytes& f : frames)
            if (!send_all(peer, f.data(), f.size())) return;
    });
    TcpSession* session = io->slot_session(id);
    bool held = false;
    EXPECT_TRUE(eventually(
        [&] {
            held = held || session->held_back_.load() != 0;
            return handler.seen.load() >= uint64_t(kFrames);
        },
        300));
    sender.join();
    EXPECT_TRUE(held) << "the flood never filled the worker's queue";
    EXPECT_EQ(handler.seen.load(), uint64_t(kFrames));
    EXPECT_EQ(handler.bad.load(), 0);
    io->receiver_->stop();
    EXPECT_TRUE(eventually([&] { return !io->receiver_->is_alive(); }));
}

// Taken blocks are distinct until given back, frames too long for a block
// are refused, and only the pool's blocks are taken back.
TEST(FramePool, BlocksAreHeldUntilGivenBack) {
    std::vector<unsigned char*> held;
    for (unsigned long i = 0; i < FramePool::kBlockCount; ++i) {
        unsigned char* p = FramePool::take(FramePool::kBlockSize);
        ASSERT_NE(p, nullptr) << i;
        for (unsigned char* q : held) ASSERT_NE(p, q);
        held.push_back(p);
    }
    EXPECT_EQ(FramePool::take(64), nullptr) << "every block is held";
    EXPECT_EQ(FramePool::take(FramePool::kBlockSize + 1), nullptr);
    unsigned char* own = static_cast<unsigned char*>(std::malloc(64));
    EXPECT_FALSE(FramePool::give_back(own));
    std::free(own);
    EXPECT_TRUE(FramePool::give_back(held[5]));
    unsigned char* again = nullptr;
    for (unsigned long i = 0; i < FramePool::kBlockCount && again == nullptr; ++i) again = FramePool::take(100);
    EXPECT_EQ(again, held[5]) << "the one block given back is taken again";
    for (unsigned char* p : held) EXPECT_TRUE(FramePool::give_back(p));
}

}  // namespace
