// De-duplication filter of pushed reports: a fixed table of chain heads over
// the reports delivered, each kept as its 32-byte report id and its order id.
#pragma once
#include <cstdint>

namespace nq { namespace api {

struct KApiReportNode {
    unsigned char report_id[32];
    uint64_t xid;
    KApiReportNode* next;
};

class KApiReportMgr {
public:
    static constexpr uint64_t kReportIdSize = 32;
    static const uint64_t bucket_size_;  // 1000003

    // A zero-filled table of bucket_size_ chain heads, or null. Its nodes
    // come from blocks that the table keeps behind its heads.
    static KApiReportNode** create_table();
    // Frees every node and the table.
    static void destroy_table(KApiReportNode** table);

    // A report is its 32-byte id (taken as exactly 32 bytes: ids that differ
    // only after a zero byte are different reports) together with the order
    // id it is for. Departure: the filter is keyed on both, not on the report
    // id alone, so that a counter restarted meanwhile, which numbers its
    // reports from 1 again, cannot have new reports of other orders taken
    // for repeats; a repeat is only the same report for the same order.
    // Departure: the chain is chosen by a keyed hash (SipHash-2-4 under a key
    // drawn at random once per process) of the two, not by the standard
    // library's string hash of the id, whose fixed seed and invertible steps
    // let a counter make any number of ids of one chain, each report then
    // costing a walk of all the ones before it (100,000 such reports took
    // seconds, and held up every session's reports). The 1,000,003 chains
    // are unchanged.
    static uint64_t bucket_of(const void* report_id, uint64_t xid);
    static bool contains(KApiReportNode* const* table, const void* report_id, uint64_t xid);

    // True when the report was not in the table (it is remembered from now
    // on), false for a repeat. When no node can be had the report is not
    // remembered and true is returned: a report delivered twice is better
    // than a trade report lost.
    static bool add_report(KApiReportNode** table, const void* report_id, uint64_t xid);
};

}}  // namespace nq::api
