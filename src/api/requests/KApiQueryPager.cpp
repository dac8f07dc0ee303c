/*
 * Runs a paged query one step at a time on the ring's copy of the query. query() chooses between
 * asking for the data-table information and asking for a page at once. Each answer that is taken
 * updates the status and calls request_query, which either posts a request for the first sub-table
 * whose position is short of its end point or marks the query finished. awaiting_page tells the
 * two phases apart: 0 while the table information is awaited, 1 once a page has been asked for.
 * The paging block written into the query body records the page asked for last, and on_response
 * matches each answer against it.
 */
#include "api/requests/KApiQueryPager.h"

#include <cstring>

#include "api/messages/ApiBodyHead.h"
#include "api/messages/ApiDataTableInfo.h"
#include "api/messages/ApiQueryResponseHead.h"
#include "api/messages/QueryRequest.h"
#include "api/messages/RequestBody.h"
#include "api/messages/ServiceCode.h"
#include "framework/Framework.h"
#include "framework/Message.h"
#include "log/Log.h"

namespace nq { namespace api {

namespace {

// The number of sub-tables to walk, capped at kMaxSubTables so that a larger reported count never
// indexes past positions or end points; for example, 20 gives 16.
uint32_t table_count(const query_request_status_t& s) {
    return s.reference.sub_table_num < KApiQueryPager::kMaxSubTables ? s.reference.sub_table_num
                                                                     : KApiQueryPager::kMaxSubTables;
}

void finish(QueryRequest* q) { q->status.is_finished = 1; }

// Saturates at 0xffff, so a flood of stray answers cannot wrap the counter back to 0.
void count_dropped(query_request_status_t& s) {
    if (s.dropped != 0xffff) ++s.dropped;
}

}  // namespace

// With req_count 0, or with fewer rows left than req_count as remaining_count() reports, the end
// points are fetched first.
void KApiQueryPager::query(QueryRequest* q, Framework* framework) {
    const query_request_status_t& s = q->status;
    if (s.req_count != 0 && s.remaining_count() >= s.req_count)
        request_query(q, framework);
    else
        request_data_table_info(q, framework);
}

void KApiQueryPager::request_data_table_info(QueryRequest* q, Framework* framework) {
    alignas(8) unsigned char frame[kDataTableInfoLength];
    // Zeroed so that the head fields not copied below (account type, authorisation id and token)
    // go out as zero.
    std::memset(frame, 0, sizeof frame);
    set_frame_code_length(frame, DATA_TABLE_INFO_REQ, kDataTableInfoLength);
    unsigned char* body = frame + kFrameHeaderSize;
    const unsigned char* qbody = q->body_;
    // Session id, request id, sequence and login account index, then the
    // trade account index: the query's own head without its account type,
    // authorisation id and token.
    std::memcpy(body, qbody, kLoginAccountTypeAt);
    // The trade account index sits at the same offset in both bodies, so it is copied in place;
    // the table code is the service code of the query's own frame.
    std::memcpy(body + kTradeAccountIndexAt, qbody + kTradeAccountIndexAt, sizeof(uint64_t));
    const uint64_t table = frame_service_code(q->header_);
    store_le<uint64_t>(body, offsetof(MessageBody<DATA_TABLE_INFO_REQ>, table_code), table);

    const uint64_t session_id = load_le<uint64_t>(qbody, kSessionIdAt);
    LOG_TRACE("request data table info: { session_id = %lu, request_id = %lu, table_code = %lu }", session_id,
              load_le<uint64_t>(qbody, kRequestIdAt), q->status.table_code);
    // Back in the information phase: on_data_table_info takes an answer only while this is 0.
    q->status.awaiting_page = 0;
    Message m{reinterpret_cast<MessageHeader*>(frame), body, frame};
    framework->post_message(session_id, &m);
}

void KApiQueryPager::request_query(QueryRequest* q, Framework* framework) {
    query_request_status_t& s = q->status;
    unsigned char* body = q->body_;
    const uint64_t session_id = load_le<uint64_t>(body, kSessionIdAt);
    const uint64_t request_id = load_le<uint64_t>(body, kRequestIdAt);
    // Done once the rows received reach the rows asked for. A req_count of 0 never ends the query
    // here; it ends only when every sub-table is used up.
    if (s.req_count != 0 && s.rsp_count >= s.req_count) {
        LOG_TRACE("query finished: { session_id = %lu, request_id = %lu, table_code = %lu, result_count = %u }",
                  session_id, request_id, s.table_code, s.rsp_count);
        finish(q);
        return;
    }
    const uint32_t tables = table_count(s);
    uint32_t i = 0;
    while (i < tables && s.reference.sub_table_end_points[i] <= s.reference.positions[i]) ++i;
    if (i >= tables) {
        finish(q);
        return;
    }
    // Rows still wanted, for example req_count 50 and rsp_count 30 give 20; 0 when req_count is 0.
    const uint32_t count = s.req_count != 0 && s.req_count > s.rsp_count ? s.req_count - s.rsp_count : 0;
    // on_response reads the table index and the reference back from these fields to decide whether
    // an answer is the page asked for.
    store_le<uint16_t>(body, kTableIndexOffset, static_cast<uint16_t>(i));
    store_le<uint32_t>(body, kRequestCountOffset, count);
    store_le<uint32_t>(body, kRequestReferenceOffset, s.reference.positions[i]);
    store_le<uint32_t>(body, kEndPointOffset, s.reference.sub_table_end_points[i]);
    // Posts the ring's copy itself, now carrying the updated paging block.
    framework->post_message(session_id, q);
    LOG_TRACE(
        "query request: { session_id = %lu, service_code = %lu, request_id = %lu, table_index = %u, "
        "request_count = %u, request_reference = %u, account_index = %lu }",
        session_id, static_cast<uint64_t>(frame_service_code(q->header_)), request_id, i, count,
        s.reference.positions[i], load_le<uint64_t>(body, kTradeAccountIndexAt));
    // Both handlers run under the ring's lock, so no answer can be handled before these flags are
    // set.
    s.is_finished = 0;
    s.awaiting_page = 1;
}

bool KApiQueryPager::on_data_table_info(QueryRequest* q, Framework* framework, const nq::api_data_table_info_t* info) {
    query_request_status_t& s = q->status;
    // Once a page has been asked for, a table information answer is late or repeated; it is
    // refused and the end points stay as they were.
    if (s.awaiting_page != 0) {
        count_dropped(s);
        LOG_WARN("query answer dropped, the query waits for a page: { table_code = %lu, dropped = %u }", s.table_code,
                 (unsigned)s.dropped);
        return false;
    }
    s.reference.sub_table_num = info->sub_table_num;
    // The whole array is copied whatever sub_table_num says; only the first table_count() entries
    // are read.
    std::memcpy(s.reference.sub_table_end_points, info->sub_table_end_points, sizeof s.reference.sub_table_end_points);
    LOG_TRACE("on_data_table_info: { table_code = %lu, sub_table_num = %u }", s.table_code, info->sub_table_num);
    const uint32_t tables = table_count(s);
    for (uint32_t i = 0; i < tables; ++i)
        LOG_TRACE("  sub_table_end_points[%u]: %u", i, s.reference.sub_table_end_points[i]);
    // Positions are not reset here, so paging goes on from the references the query already holds.
    request_query(q, framework);
    return true;
}

bool KApiQueryPager::on_response(QueryRequest* q, Framework* framework, const nq::api_query_response_head_t* head) {
    query_request_status_t& s = q->status;
    const uint16_t index = head->table_index;
    const uint32_t result_count = head->result_count;
    const uint32_t result_reference = head->result_reference;
    // The page asked for last: its sub-table and where it starts.
    const uint16_t asked = load_le<uint16_t>(q->body_, kTableIndexOffset);
    const uint32_t asked_reference = load_le<uint32_t>(q->body_, kRequestReferenceOffset);
    // A page is taken only while one is awaited, and only if both its sub-table and its starting
    // reference equal the ones stored by request_query.
    if (s.awaiting_page == 0 || index != asked || head->request_reference != asked_reference) {
        count_dropped(s);
        LOG_WARN(
            "query page dropped, not the page the query waits for: { table_code = %lu, table_index = %u, "
            "request_reference = %u, asked = %u, asked_reference = %u, dropped = %u }",
            s.table_code, index, head->request_reference, asked, asked_reference, (unsigned)s.dropped);
        return false;
    }
    // Saturating sum: rsp_count 0xfffffff0 plus 0x20 results stays at 0xffffffff instead of
    // wrapping.
    const uint64_t sum = uint64_t(s.rsp_count) + result_count;
    s.rsp_count = sum > 0xffffffffull ? 0xffffffffu : static_cast<uint32_t>(sum);
    LOG_TRACE(
        "on_query_response: { table_code = %lu, table_index = %u, request_count = %u, request_reference = %u, "
        "result_count = %u, result_reference = %u, size_per_item = %u, is_last = %u }",
        s.table_code, index, head->request_count, head->request_reference, result_count, result_reference,
        head->size_per_item, head->is_last);

    // The page asked for that does not move its sub-table forward would
    // have the same page asked for again and again: that sub-table ends.
    if (index < kMaxSubTables && result_reference > s.reference.positions[index]) {
        s.reference.positions[index] = result_reference;
    } else {
        LOG_WARN(
            "query page does not advance, sub-table ended: { table_code = %lu, table_index = %u, "
            "result_reference = %u }",
            s.table_code, index, result_reference);
        // After the match above, index equals the value request_query stored, which is below
        // kMaxSubTables. Moving the position to the end point makes request_query skip this
        // sub-table, so the query moves to the next one or finishes.
        if (index < kMaxSubTables) s.reference.positions[index] = s.reference.sub_table_end_points[index];
    }
    // request_query checks the received count against req_count before it picks a sub-table.
    request_query(q, framework);
    return true;
}

}}  // namespace nq::api
