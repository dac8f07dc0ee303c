#include "api/business/KApiReportMgr.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "api/business/SipHash.h"
#include "framework/AllocMem.h"
#include "log/Log.h"

namespace nq { namespace api {

const uint64_t KApiReportMgr::bucket_size_ = 1000003;

namespace {

// Nodes are handed out from blocks of kBlockNodes, 48 bytes each with no
// allocator's header beside them: a report keeps 48 bytes for the day.
constexpr uint64_t kBlockNodes = 64;

struct NodeBlock {
    NodeBlock* previous;
    std::atomic<uint64_t> used;  // may count past kBlockNodes: those are refused
    KApiReportNode nodes[kBlockNodes];
};

// Lives behind the table's heads. A node taken and then not linked (a lost
// race) waits in `spare` for the next report.
struct NodePool {
    std::atomic<NodeBlock*> current;
    std::atomic<KApiReportNode*> spare;
};

NodePool* pool_of(KApiReportNode* const* table) {
    return reinterpret_cast<NodePool*>(const_cast<KApiReportNode**>(table) + KApiReportMgr::bucket_size_);
}

KApiReportNode* take_node(NodePool* pool) {
    if (KApiReportNode* spare = pool->spare.exchange(nullptr, std::memory_order_acquire)) return spare;
    for (;;) {
        NodeBlock* block = pool->current.load(std::memory_order_acquire);
        if (block != nullptr) {
            const uint64_t i = block->used.fetch_add(1, std::memory_order_relaxed);
            if (i < kBlockNodes) return &block->nodes[i];
        }
        auto* fresh = static_cast<NodeBlock*>(alloc_mem(sizeof(NodeBlock), 16));
        if (fresh == nullptr) return nullptr;
        fresh->previous = block;
        fresh->used.store(1, std::memory_order_relaxed);
        if (pool->current.compare_exchange_strong(block, fresh, std::memory_order_acq_rel)) return &fresh->nodes[0];
        std::free(fresh);  // another thread put a block in first
    }
}

void give_back(NodePool* pool, KApiReportNode* node) {
    KApiReportNode* none = nullptr;
    // A second spare at the same moment stays unused in its block.
    pool->spare.compare_exchange_strong(none, node, std::memory_order_release);
}

bool chain_has(const KApiReportNode* n, const KApiReportNode* stop, const void* report_id, uint64_t xid) {
    for (; n != stop; n = n->next)
        if (n->xid == xid && std::memcmp(n->report_id, report_id, KApiReportMgr::kReportIdSize) == 0) return true;
    return false;
}

}  // namespace

KApiReportNode** KApiReportMgr::create_table() {
    // The key is drawn now, at start-up, not by the first report.
    SipHash::process_key();
    const unsigned long size = bucket_size_ * sizeof(KApiReportNode*);
    auto* table = static_cast<KApiReportNode**>(alloc_mem(size + sizeof(NodePool), 16));
    // Buckets are hit at random, each report on the report worker's path.
    make_resident(table, size);
    return table;
}

void KApiReportMgr::destroy_table(KApiReportNode** table) {
    if (!table) return;
    NodeBlock* block = pool_of(table)->current.load();
    while (block != nullptr) {
        NodeBlock* previous = block->previous;
        std::free(block);
        block = previous;
    }
    std::free(table);
}

uint64_t KApiReportMgr::bucket_of(const void* report_id, uint64_t xid) {
    unsigned char key[kReportIdSize + sizeof xid];
    std::memcpy(key, report_id, kReportIdSize);
    std::memcpy(key + kReportIdSize, &xid, sizeof xid);
    return SipHash::hash(SipHash::process_key(), key, sizeof key) % bucket_size_;
}

bool KApiReportMgr::contains(KApiReportNode* const* table, const void* report_id, uint64_t xid) {
    if (!table || !report_id) return false;
    return chain_has(__atomic_load_n(&table[bucket_of(report_id, xid)], __ATOMIC_ACQUIRE), nullptr, report_id, xid);
}

bool KApiReportMgr::add_report(KApiReportNode** table, const void* report_id, uint64_t xid) {
    if (!table || !report_id) return false;
    KApiReportNode** head = &table[bucket_of(report_id, xid)];
    KApiReportNode* seen = __atomic_load_n(head, __ATOMIC_ACQUIRE);
    if (chain_has(seen, nullptr, report_id, xid)) return false;
    KApiReportNode* node = take_node(pool_of(table));
    if (!node) {
        LOG_ERROR("report filter: no memory for a report node, the report is delivered unfiltered");
        return true;
    }
    std::memcpy(node->report_id, report_id, kReportIdSize);
    node->xid = xid;
    // The report handlers run on one worker; the push is still a
    // compare-and-swap, and a lost race re-checks what was pushed in between,
    // so the filter stays exact should that ever change.
    for (;;) {
        node->next = seen;
        if (__atomic_compare_exchange_n(head, &seen, node, false, __ATOMIC_RELEASE, __ATOMIC_ACQUIRE)) return true;
        if (chain_has(seen, node->next, report_id, xid)) {
            give_back(pool_of(table), node);
            return false;
        }
    }
}

}}  // namespace nq::api
