/*
 * Implements the per-record overloads. Each one uses cut to force the last byte of each named char
 * array to NUL. A record that embeds an error record or another record passes it to that record's
 * own overload, so the texts of a nested record are cut in one place. Records whose overloads are
 * empty in the header carry no text to cut.
 */
#include "api/handlers/RecordTexts.h"

namespace nq { namespace api {

void RecordTexts::terminate(nq::trv_error_info_t* r) { cut(r->error_msg); }

void RecordTexts::terminate(nq::trv_order_response_t* r) { cut(r->security_code); }

void RecordTexts::terminate(nq::trv_trade_report_t* r) { cut(r->exec_id); }

// The order error has no text of its own outside its embedded error record.
void RecordTexts::terminate(nq::trv_order_error_response_t* r) { terminate(&r->error_info); }

void RecordTexts::terminate(nq::trv_order_info_t* r) {
    cut(r->cl_order_id);
    cut(r->origin_cl_order_id);
    cut(r->security_code);
    // The embedded error record's message is cut as well as the order's own texts.
    terminate(&r->error_info);
}

void RecordTexts::terminate(nq::trv_order_book_insert_t* r) {
    cut(r->cl_order_id);
    cut(r->origin_cl_order_id);
    cut(r->security_code);
}

// Only the member that report_type names is a record; the union's other
// members overlap its fields.
void RecordTexts::terminate(nq::trv_order_book_update_t* r) {
    cut(r->cl_order_id);
    cut(r->origin_cl_order_id);
    switch (r->report_type) {
        case nq::TradeReportType::ORDER_RESPONSE: terminate(&r->report.order_response); break;
        case nq::TradeReportType::TRADE_REPORT: terminate(&r->report.trade_report); break;
        // For any other report type only the two order ids are cut and the union is left as it
        // came.
        default: break;
    }
}

void RecordTexts::terminate(nq::trv_order_book_error_t* r) {
    cut(r->cl_order_id);
    cut(r->origin_cl_order_id);
    // The nested order error in turn reaches the error record's message.
    terminate(&r->order_error);
}

void RecordTexts::terminate(nq::trv_position_info_t* r) { cut(r->security_code); }

void RecordTexts::terminate(nq::trv_init_position_info_t* r) { cut(r->security_code); }

void RecordTexts::terminate(nq::trv_brief_position_t* r) { cut(r->security_code); }

void RecordTexts::terminate(nq::trv_trade_account_info_t* r) {
    cut(r->account_name);
    cut(r->fund_account_name);
}

void RecordTexts::terminate(nq::trv_counter_fund_transfer_request_t* r) { cut(r->biz_no); }

void RecordTexts::terminate(nq::trv_counter_fund_transfer_result_t* r) {
    cut(r->biz_no);
    terminate(&r->error_info);
}

void RecordTexts::terminate(nq::trv_cluster_fund_transfer_request_t* r) { cut(r->biz_no); }

void RecordTexts::terminate(nq::trv_cluster_fund_transfer_result_t* r) {
    cut(r->biz_no);
    terminate(&r->error_info);
}

void RecordTexts::terminate(nq::trv_fund_transfer_exec_result_t* r) {
    cut(r->biz_no);
    terminate(&r->error_info);
}

// All three text fields of the token record are cut; the record holds no embedded record.
void RecordTexts::terminate(nq::trv_internal_token_info_t* r) {
    cut(r->terminal_info);
    cut(r->terminal_info_auto);
    cut(r->api_version);
}

void RecordTexts::terminate(nq::trv_internal_quote_login_info_t* r) { cut(r->client_ip); }

// Four text fields are cut here; the record's other fields are left as they came.
void RecordTexts::terminate(nq::trv_static_quote_full_info_t* r) {
    cut(r->security_code);
    cut(r->security_name);
    cut(r->security_status);
    cut(r->underlying_code);
}

}}  // namespace nq::api
