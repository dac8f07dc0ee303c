// Paging steps of a query: learn the sub-table end points (1041/1042), then
// ask for one page at a time, sub-table after sub-table. Runs under the
// request ring's lock on the ring's own copy of the query.
#pragma once
#include <cstddef>
#include <cstdint>

#include "api/messages/RequestBody.h"

namespace nq {

struct api_data_table_info_t;
struct api_query_response_head_t;

namespace api {

class Framework;
class QueryRequest;

class KApiQueryPager {
public:
    static constexpr uint32_t kDataTableInfoLength = kFrameHeaderSize + sizeof(MessageBody<DATA_TABLE_INFO_REQ>);
    static constexpr unsigned kMaxSubTables = 16;
    // Paging block offsets in the query body.
    static constexpr unsigned kTableIndexOffset = offsetof(api_query_request_head_t, table_index);
    static constexpr unsigned kRequestCountOffset = offsetof(api_query_request_head_t, request_count);
    static constexpr unsigned kRequestReferenceOffset = offsetof(api_query_request_head_t, request_reference);
    static constexpr unsigned kEndPointOffset = offsetof(api_query_request_head_t, end_point);

    // Start: pages directly when the given reference still holds req_count
    // rows, else asks for the data-table information first.
    static void query(QueryRequest* query, Framework* framework);
    static void request_data_table_info(QueryRequest* query, Framework* framework);
    // Posts the next page request, or marks the query finished.
    static void request_query(QueryRequest* query, Framework* framework);
    // The next step after an answer; false (nothing changed, logged at WARN
    // and counted) when the answer is not the one the query waits for: a
    // data-table information once pages are asked for, or a page other than
    // the one asked for last (an earlier page again, another sub-table). A
    // repeated or stray answer thus neither reaches the caller nor ends the
    // query.
    static bool on_data_table_info(QueryRequest* query, Framework* framework, const nq::api_data_table_info_t* info);
    static bool on_response(QueryRequest* query, Framework* framework, const nq::api_query_response_head_t* head);
};

}  // namespace api
}  // namespace nq
