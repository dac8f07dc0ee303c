// The pushed trade callbacks and the record type each is handed, as
// X(callback, Record): the one list of them for the test callback objects.
#pragma once

// Takes a macro X and expands it once for each pair of pushed trade callback and the nq record
// type that callback receives, in the order listed, with nothing between the expansions, so each X
// expansion must be a complete declaration or statement by itself. The list has seventeen entries.
// The on_raw_report callback that the tests also record is not among them, so code built from this
// list does not cover it. Adding a pushed callback here puts it into every expansion at once.
#define TRV_PUSHED_CALLBACKS(X)                                                  \
    X(on_order_response, nq::trv_order_response_t)                               \
    X(on_cancel_response, nq::trv_cancel_response_t)                             \
    X(on_trade_report, nq::trv_trade_report_t)                                   \
    X(on_order_error_response, nq::trv_order_error_response_t)                   \
    X(on_order_end, nq::trv_order_end_t)                                         \
    X(on_counter_fund_transfer_request, nq::trv_counter_fund_transfer_request_t) \
    X(on_counter_fund_transfer_result, nq::trv_counter_fund_transfer_result_t)   \
    X(on_cluster_fund_transfer_request, nq::trv_cluster_fund_transfer_request_t) \
    X(on_cluster_fund_transfer_result, nq::trv_cluster_fund_transfer_result_t)   \
    X(on_order_book_insert, nq::trv_order_book_insert_t)                         \
    X(on_order_book_update, nq::trv_order_book_update_t)                         \
    X(on_order_book_error, nq::trv_order_book_error_t)                           \
    X(on_asset, nq::trv_asset_info_t)                                            \
    X(on_position, nq::trv_position_info_t)                                      \
    X(on_token, nq::trv_internal_token_info_t)                                   \
    X(on_quote_login_info, nq::trv_internal_quote_login_info_t)                  \
    X(on_fund_transfer_exec_result, nq::trv_fund_transfer_exec_result_t)
