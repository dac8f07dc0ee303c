// Counter texts reach the user terminated. Records are handed to callbacks
// as pointers into the worker's own copy of the received message, so the
// last byte of every text array of a record is forced to NUL there before
// the call: a text that fills its whole array loses its last character, and
// a strlen never runs past the record. Binary fields (report ids) and the
// exchanges' fixed-width quote fields are left as they came. Every record
// that a callback receives has its overload (one without text does
// nothing), so a new record cannot be handed over unseen.
#pragma once
#include <cstddef>
#include <cstdint>

#include "api/handlers/KApiDataList.h"
#include "trv_api.h"

namespace nq { namespace api {

class RecordTexts {
public:
    static void terminate(nq::trv_error_info_t* r);
    static void terminate(nq::trv_order_response_t* r);
    static void terminate(nq::trv_cancel_response_t*) {}
    static void terminate(nq::trv_trade_report_t* r);
    static void terminate(nq::trv_order_error_response_t* r);
    static void terminate(nq::trv_order_end_t*) {}
    static void terminate(nq::trv_order_info_t* r);
    static void terminate(nq::trv_order_book_insert_t* r);
    static void terminate(nq::trv_order_book_update_t* r);
    static void terminate(nq::trv_order_book_error_t* r);
    static void terminate(nq::trv_position_info_t* r);
    static void terminate(nq::trv_init_position_info_t* r);
    static void terminate(nq::trv_brief_position_t* r);
    static void terminate(nq::trv_asset_info_t*) {}
    static void terminate(nq::trv_init_asset_info_t*) {}
    static void terminate(nq::trv_brief_asset_t*) {}
    static void terminate(nq::trv_trade_account_info_t* r);
    static void terminate(nq::trv_counter_fund_transfer_request_t* r);
    static void terminate(nq::trv_counter_fund_transfer_result_t* r);
    static void terminate(nq::trv_cluster_fund_transfer_request_t* r);
    static void terminate(nq::trv_cluster_fund_transfer_result_t* r);
    static void terminate(nq::trv_fund_transfer_exec_result_t* r);
    static void terminate(nq::trv_internal_token_info_t* r);
    static void terminate(nq::trv_internal_quote_login_info_t* r);
    static void terminate(nq::trv_static_quote_full_info_t* r);
    // Level-1 records keep the exchanges' fixed-width fields as they are.
    static void terminate(nq::trv_level1_quote_t*) {}

    // Every row of a page. The rows lie in the worker's own message copy
    // (the list's view is const only for the user).
    template <class Row>
    static void terminate_rows(const KApiDataList* list) {
        if (list == nullptr || list->data == nullptr) return;
        auto* row = static_cast<unsigned char*>(const_cast<void*>(list->data));
        for (uint64_t i = 0; i < list->count; ++i, row += list->item_size) terminate(reinterpret_cast<Row*>(row));
    }

    template <size_t N>
    static void cut(char (&text)[N]) {
        text[N - 1] = '\0';
    }
};

}}  // namespace nq::api
