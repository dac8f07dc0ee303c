// Service codes of the counter protocol (the 14-bit code in every frame
// header) and the message table: one row per message with its body length,
// the answer its sender waits for and the worker that handles it on receipt.
// The routes, the request classes' answer codes and the body-length checks
// are all read from the table, at compile time.
#pragma once
#include <cstdint>

#include "framework/Message.h"

namespace nq {

enum ServiceCode : uint32_t {
    HEARTBEAT = kHeartbeatCode,

    UNUSED_RSP = 1028,  // no handler: discarded
    API_ERR_RSP = 1029,
    LOGIN_REQ = 1030,
    LOGIN_RSP = 1031,
    INIT_ASSET_NOTICE = 1032,
    INIT_POSITION_NOTICE = 1033,
    TOKEN_INVALID_NOTICE = 1034,
    SECURITY_INFO_QUERY_REQ = 1035,
    SECURITY_INFO_QUERY_RSP = 1036,
    STATIC_QUOTE_QUERY_REQ = 1037,
    STATIC_QUOTE_QUERY_RSP = 1038,
    LEVEL1_QUOTE_REQ = 1039,
    LEVEL1_QUOTE_RSP = 1040,
    DATA_TABLE_INFO_REQ = 1041,
    DATA_TABLE_INFO_RSP = 1042,
    FUND_TRADE_ACCOUNT_INDEX_REQ = 1043,
    FUND_TRADE_ACCOUNT_INDEX_RSP = 1044,  // no handler: the request ends at its timeout
    QUOTE_CHANNEL_NOTICE = 1045,
    AUTH_REQ = 1046,
    AUTH_RSP = 1047,
    TRADE_ACCOUNT_QUERY_REQ = 1048,
    TRADE_ACCOUNT_QUERY_RSP = 1049,
    SUBSCRIBE_TRADE_MESSAGE_REQ = 1050,
    SUBSCRIBE_TRADE_MESSAGE_RSP = 1051,
    REBUILD_TICK_QUOTE_REQ = 1052,
    REBUILD_TICK_QUOTE_ERR_RSP = 1053,
    REBUILD_TICK_QUOTE_RSP = 1054,
    ALL_LEVEL1_QUOTE_QUERY_REQ = 1055,
    ALL_LEVEL1_QUOTE_QUERY_RSP = 1056,

    ORDER_SH_CASH = 1283,
    ORDER_SH_BOND_MATCH = 1284,
    ORDER_SH_PLEDGE_REPO = 1285,
    ORDER_SZ_CASH = 1286,
    TRADE_HEARTBEAT = 1286,  // 56 zero bytes, UDP only
    ORDER_SZ_BOND_MATCH = 1287,
    ORDER_SZ_PLEDGE_REPO = 1288,
    CANCEL_ORDER = 1289,

    COUNTER_FUND_TRANSFER_REQ = 1347,
    CLUSTER_FUND_TRANSFER_REQ = 1348,
    TRADE_TOKEN_REQ = 1411,
    DEAUTH_REQ = 1412,
    REBUILD_TRADE_MESSAGE_REQ = 1413,
    ORDER_QUERY_REQ = 1475,
    POSITION_QUERY_REQ = 1476,
    ASSET_QUERY_REQ = 1477,
    TRADE_QUERY_REQ = 1478,
    INIT_ASSET_QUERY_REQ = 1479,
    INIT_POSITION_QUERY_REQ = 1480,
    DUMP_FINAL_FILE_REQ = 1539,
    UNBIND_USER_TGW_REQ = 1540,
    FUND_TRANSFER_EXEC_REQ = 1541,
    PRIV_COUNTER_FUND_TRANSFER_REQUEST_REQ = 1542,
    PRIV_COUNTER_FUND_TRANSFER_RESULT_REQ = 1543,
    PRIV_CLUSTER_FUND_TRANSFER_REQUEST_REQ = 1544,
    PRIV_CLUSTER_FUND_TRANSFER_RESULT_REQ = 1545,
    BRIEF_POSITION_QUERY_REQ = 1546,
    BRIEF_ASSET_QUERY_REQ = 1547,

    COUNTER_FUND_TRANSFER_RSP = 1859,
    CLUSTER_FUND_TRANSFER_RSP = 1860,
    TRADE_TOKEN_RSP = 1923,
    DEAUTH_RSP = 1924,  // no handler: the request ends at its timeout
    REBUILD_TRADE_MESSAGE_RSP = 1925,
    ORDER_QUERY_RSP = 1987,
    POSITION_QUERY_RSP = 1988,
    ASSET_QUERY_RSP = 1989,
    TRADE_QUERY_RSP = 1990,
    INIT_ASSET_QUERY_RSP = 1991,
    INIT_POSITION_QUERY_RSP = 1992,
    DUMP_FINAL_FILE_RSP = 2051,
    UNBIND_USER_TGW_RSP = 2052,
    FUND_TRANSFER_EXEC_RSP = 2053,
    PRIV_COUNTER_FUND_TRANSFER_REQUEST_RSP = 2054,
    PRIV_COUNTER_FUND_TRANSFER_RESULT_RSP = 2055,
    PRIV_CLUSTER_FUND_TRANSFER_REQUEST_RSP = 2056,
    PRIV_CLUSTER_FUND_TRANSFER_RESULT_RSP = 2057,
    BRIEF_POSITION_QUERY_RSP = 2058,
    BRIEF_ASSET_QUERY_RSP = 2059,

    ORDER_END_PUSH = 2307,
    ORDER_RESPONSE_PUSH = 2308,
    CANCEL_RESPONSE_PUSH = 2309,
    TRADE_REPORT_PUSH = 2310,
    ORDER_ERROR_PUSH = 2311,
    ORDER_ERROR2_PUSH = 2312,
    ORDER_REPORT_FILTER_PUSH = 2313,  // kept for duplicate filtering only
    RAW_REPORT_PUSH = 2339,
    ORDER_BOOK_INSERT_PUSH = 2371,
    ORDER_BOOK_UPDATE_PUSH = 2372,
    ORDER_BOOK_ERROR_PUSH = 2373,
    ASSET_PUSH = 2403,
    POSITION_PUSH = 2404,
    FUND_TRANSFER_EXEC_RESULT_PUSH = 2435,
    COUNTER_FUND_TRANSFER_REQUEST_PUSH = 2436,
    COUNTER_FUND_TRANSFER_RESULT_PUSH = 2437,
    CLUSTER_FUND_TRANSFER_REQUEST_PUSH = 2438,
    CLUSTER_FUND_TRANSFER_RESULT_PUSH = 2439,
    TOKEN_INFO_PUSH = 2467,
    QUOTE_LOGIN_INFO_PUSH = 2468,

    NO_SERVICE_CODE = kNoServiceCode,
};

// Largest code that can have a handler: the last entry of the handler table
// (ServiceFunc::kTableSize entries, every code below kNoServiceCode).
constexpr uint32_t kMaxServiceCode = kNoServiceCode - 1;

// Who handles a received message; the framework maps each role to one of its
// "msg_handler" workers.
enum class MessageWorker : uint8_t {
    // Discarded on the receiving thread: the codes the library sends, the
    // heartbeat, and answers it never reads.
    DROPPED,
    // The invalid-token notice and the pushed trade messages (reports, raw
    // reports, order book, assets and positions, fund transfers, token and
    // quote-login publications), one at a time in arrival order.
    PUSHED,
    // Answers to requests, the login chain and error replies.
    ANSWERS,
    // Answers for the market-data API, so that they never wait behind
    // trading answers.
    QUOTE_ANSWERS,
};

struct MessageRow {
    uint32_t code;
    // Bytes after the 64-byte frame header when fixed in either direction;
    // 0 for a body of variable or unknown size.
    uint32_t body_length;
    // The response its sender waits for; NO_SERVICE_CODE for what is sent
    // untracked (orders and cancels) and for every received message. A tick
    // rebuild (1052) waits for 1053, its refusal, which ends it as its first
    // 1054 does.
    uint32_t answer;
    MessageWorker worker;
};

namespace message_table {

constexpr uint32_t kNone = NO_SERVICE_CODE;
constexpr MessageWorker kDrop = MessageWorker::DROPPED;
constexpr MessageWorker kPush = MessageWorker::PUSHED;
constexpr MessageWorker kAnswer = MessageWorker::ANSWERS;
constexpr MessageWorker kQuote = MessageWorker::QUOTE_ANSWERS;

// In ascending code order. A request is answered by its code + 1 for
// 1030-1056 and + 512 for 1347-1547.
constexpr MessageRow kRows[] = {
    {HEARTBEAT, kHeartbeatBodyLength, kNone, kDrop},
    {UNUSED_RSP, 0, kNone, kAnswer},  // no handler: dropped by the worker
    {API_ERR_RSP, 333, kNone, kAnswer},
    {LOGIN_REQ, 919, LOGIN_RSP, kDrop},
    {LOGIN_RSP, 0, kNone, kAnswer},
    {INIT_ASSET_NOTICE, 0, kNone, kAnswer},
    {INIT_POSITION_NOTICE, 0, kNone, kAnswer},
    {TOKEN_INVALID_NOTICE, 0, kNone, kPush},
    {SECURITY_INFO_QUERY_REQ, 71, SECURITY_INFO_QUERY_RSP, kDrop},
    {SECURITY_INFO_QUERY_RSP, 0, kNone, kAnswer},
    {STATIC_QUOTE_QUERY_REQ, 71, STATIC_QUOTE_QUERY_RSP, kDrop},
    {STATIC_QUOTE_QUERY_RSP, 0, kNone, kAnswer},
    {LEVEL1_QUOTE_REQ, 67, LEVEL1_QUOTE_RSP, kDrop},
    {LEVEL1_QUOTE_RSP, 485, kNone, kQuote},
    // Sent by a query inside its own tracking, before its pages.
    {DATA_TABLE_INFO_REQ, 65, DATA_TABLE_INFO_RSP, kDrop},
    {DATA_TABLE_INFO_RSP, 125, kNone, kAnswer},
    {FUND_TRADE_ACCOUNT_INDEX_REQ, 72, FUND_TRADE_ACCOUNT_INDEX_RSP, kDrop},
    {FUND_TRADE_ACCOUNT_INDEX_RSP, 0, kNone, kDrop},  // the request ends at its timeout
    {QUOTE_CHANNEL_NOTICE, 0, kNone, kAnswer},
    {AUTH_REQ, 841, AUTH_RSP, kDrop},
    {AUTH_RSP, 0, kNone, kAnswer},
    {TRADE_ACCOUNT_QUERY_REQ, 71, TRADE_ACCOUNT_QUERY_RSP, kDrop},
    {TRADE_ACCOUNT_QUERY_RSP, 0, kNone, kAnswer},
    {SUBSCRIBE_TRADE_MESSAGE_REQ, 74, SUBSCRIBE_TRADE_MESSAGE_RSP, kDrop},
    {SUBSCRIBE_TRADE_MESSAGE_RSP, 73, kNone, kAnswer},
    {REBUILD_TICK_QUOTE_REQ, 76, REBUILD_TICK_QUOTE_ERR_RSP, kDrop},
    {REBUILD_TICK_QUOTE_ERR_RSP, 330, kNone, kQuote},
    {REBUILD_TICK_QUOTE_RSP, 129, kNone, kQuote},
    {ALL_LEVEL1_QUOTE_QUERY_REQ, 71, ALL_LEVEL1_QUOTE_QUERY_RSP, kDrop},
    {ALL_LEVEL1_QUOTE_QUERY_RSP, 0, kNone, kQuote},

    {ORDER_SH_CASH, 56, kNone, kDrop},
    {ORDER_SH_BOND_MATCH, 56, kNone, kDrop},
    {ORDER_SH_PLEDGE_REPO, 56, kNone, kDrop},
    {ORDER_SZ_CASH, 56, kNone, kDrop},  // also TRADE_HEARTBEAT: 56 zero bytes
    {ORDER_SZ_BOND_MATCH, 56, kNone, kDrop},
    {ORDER_SZ_PLEDGE_REPO, 56, kNone, kDrop},
    {CANCEL_ORDER, 32, kNone, kDrop},

    {COUNTER_FUND_TRANSFER_REQ, 103, COUNTER_FUND_TRANSFER_RSP, kDrop},
    {CLUSTER_FUND_TRANSFER_REQ, 102, CLUSTER_FUND_TRANSFER_RSP, kDrop},
    {TRADE_TOKEN_REQ, 57, TRADE_TOKEN_RSP, kDrop},
    {DEAUTH_REQ, 57, DEAUTH_RSP, kDrop},
    {REBUILD_TRADE_MESSAGE_REQ, 81, REBUILD_TRADE_MESSAGE_RSP, kDrop},
    {ORDER_QUERY_REQ, 104, ORDER_QUERY_RSP, kDrop},
    {POSITION_QUERY_REQ, 80, POSITION_QUERY_RSP, kDrop},
    {ASSET_QUERY_REQ, 71, ASSET_QUERY_RSP, kDrop},
    {TRADE_QUERY_REQ, 79, TRADE_QUERY_RSP, kDrop},
    {INIT_ASSET_QUERY_REQ, 71, INIT_ASSET_QUERY_RSP, kDrop},
    {INIT_POSITION_QUERY_REQ, 80, INIT_POSITION_QUERY_RSP, kDrop},
    {DUMP_FINAL_FILE_REQ, 57, DUMP_FINAL_FILE_RSP, kDrop},
    {UNBIND_USER_TGW_REQ, 65, UNBIND_USER_TGW_RSP, kDrop},
    {FUND_TRANSFER_EXEC_REQ, 96, FUND_TRANSFER_EXEC_RSP, kDrop},
    {PRIV_COUNTER_FUND_TRANSFER_REQUEST_REQ, 103, PRIV_COUNTER_FUND_TRANSFER_REQUEST_RSP, kDrop},
    {PRIV_COUNTER_FUND_TRANSFER_RESULT_REQ, 384, PRIV_COUNTER_FUND_TRANSFER_RESULT_RSP, kDrop},
    {PRIV_CLUSTER_FUND_TRANSFER_REQUEST_REQ, 102, PRIV_CLUSTER_FUND_TRANSFER_REQUEST_RSP, kDrop},
    {PRIV_CLUSTER_FUND_TRANSFER_RESULT_REQ, 383, PRIV_CLUSTER_FUND_TRANSFER_RESULT_RSP, kDrop},
    {BRIEF_POSITION_QUERY_REQ, 80, BRIEF_POSITION_QUERY_RSP, kDrop},
    {BRIEF_ASSET_QUERY_REQ, 71, BRIEF_ASSET_QUERY_RSP, kDrop},

    {COUNTER_FUND_TRANSFER_RSP, 0, kNone, kAnswer},
    {CLUSTER_FUND_TRANSFER_RSP, 0, kNone, kAnswer},
    {TRADE_TOKEN_RSP, 0, kNone, kAnswer},
    {DEAUTH_RSP, 0, kNone, kAnswer},  // no handler: dropped by the worker
    {REBUILD_TRADE_MESSAGE_RSP, 73, kNone, kAnswer},
    {ORDER_QUERY_RSP, 0, kNone, kAnswer},
    {POSITION_QUERY_RSP, 0, kNone, kAnswer},
    {ASSET_QUERY_RSP, 0, kNone, kAnswer},
    {TRADE_QUERY_RSP, 0, kNone, kAnswer},
    {INIT_ASSET_QUERY_RSP, 0, kNone, kAnswer},
    {INIT_POSITION_QUERY_RSP, 0, kNone, kAnswer},
    {DUMP_FINAL_FILE_RSP, 58, kNone, kAnswer},
    {UNBIND_USER_TGW_RSP, 65, kNone, kAnswer},
    {FUND_TRANSFER_EXEC_RSP, 0, kNone, kAnswer},
    {PRIV_COUNTER_FUND_TRANSFER_REQUEST_RSP, 0, kNone, kAnswer},
    {PRIV_COUNTER_FUND_TRANSFER_RESULT_RSP, 0, kNone, kAnswer},
    {PRIV_CLUSTER_FUND_TRANSFER_REQUEST_RSP, 0, kNone, kAnswer},
    {PRIV_CLUSTER_FUND_TRANSFER_RESULT_RSP, 0, kNone, kAnswer},
    {BRIEF_POSITION_QUERY_RSP, 0, kNone, kAnswer},
    {BRIEF_ASSET_QUERY_RSP, 0, kNone, kAnswer},

    {ORDER_END_PUSH, 66, kNone, kPush},
    {ORDER_RESPONSE_PUSH, 115, kNone, kPush},
    {CANCEL_RESPONSE_PUSH, 88, kNone, kPush},
    {TRADE_REPORT_PUSH, 125, kNone, kPush},
    {ORDER_ERROR_PUSH, 347, kNone, kPush},
    {ORDER_ERROR2_PUSH, 347, kNone, kPush},
    {ORDER_REPORT_FILTER_PUSH, 0, kNone, kPush},
    {RAW_REPORT_PUSH, 0, kNone, kPush},  // kRawReportBodyHead and the report it carries
    {ORDER_BOOK_INSERT_PUSH, 119, kNone, kPush},
    {ORDER_BOOK_UPDATE_PUSH, 251, kNone, kPush},
    {ORDER_BOOK_ERROR_PUSH, 404, kNone, kPush},
    {ASSET_PUSH, 97, kNone, kPush},
    {POSITION_PUSH, 59, kNone, kPush},
    {FUND_TRANSFER_EXEC_RESULT_PUSH, 337, kNone, kPush},
    {COUNTER_FUND_TRANSFER_REQUEST_PUSH, 63, kNone, kPush},
    {COUNTER_FUND_TRANSFER_RESULT_PUSH, 344, kNone, kPush},
    {CLUSTER_FUND_TRANSFER_REQUEST_PUSH, 62, kNone, kPush},
    {CLUSTER_FUND_TRANSFER_RESULT_PUSH, 343, kNone, kPush},
    {TOKEN_INFO_PUSH, 593, kNone, kPush},
    {QUOTE_LOGIN_INFO_PUSH, 84, kNone, kPush},
};

// The row of a code; null for a code without one. Meant for compile time:
// a linear search.
constexpr const MessageRow* find(uint32_t code) {
    for (const MessageRow& row : kRows)
        if (row.code == code) return &row;
    return nullptr;
}

// Codes ascending (so each has one row) and within the handler table.
constexpr bool codes_ascend() {
    uint32_t previous = 0;
    for (const MessageRow& row : kRows) {
        if (row.code <= previous || row.code > kMaxServiceCode) return false;
        previous = row.code;
    }
    return true;
}

// Every awaited answer has a row of its own that waits for nothing and goes
// to an answer worker; the one exception is 1044, which nothing handles (its
// request ends at its timeout). Pushed messages and answers wait for nothing.
constexpr bool answers_are_handled() {
    for (const MessageRow& row : kRows) {
        if (row.answer == kNone) continue;
        if (row.worker != kDrop) return false;
        const MessageRow* answer = find(row.answer);
        if (answer == nullptr || answer->answer != kNone) return false;
        if (answer->worker != kAnswer && answer->worker != kQuote && answer->code != FUND_TRADE_ACCOUNT_INDEX_RSP)
            return false;
    }
    return true;
}

static_assert(codes_ascend(), "message table: codes ascend, one row each, within the handler table");
static_assert(answers_are_handled(), "message table: every awaited answer is a routed row of its own");

}  // namespace message_table

// The response code a tracked request waits for; NO_SERVICE_CODE for a code
// that waits for none or has no row.
constexpr uint32_t paired_response_code(uint32_t request) {
    const MessageRow* row = message_table::find(request);
    return row != nullptr ? row->answer : uint32_t(NO_SERVICE_CODE);
}

// Body length (bytes after the 64-byte frame header) of every code whose body
// has a fixed size, in either direction; 0 for codes of variable or unknown
// size. The raw report (2339) is 75 bytes plus the report it carries.
constexpr uint32_t body_length(uint32_t code) {
    const MessageRow* row = message_table::find(code);
    return row != nullptr ? row->body_length : 0;
}

// Fixed part of the raw-report body (2339); the exchange's report follows it.
constexpr uint32_t kRawReportBodyHead = 75;

}  // namespace nq
