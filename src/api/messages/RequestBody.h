// The bodies of the requests the library writes field by field: the common
// head, for a paged query the paging block, then the request's own fields.
// The request code's fixed body length is checked against each layout.
#pragma once
#include <cstddef>
#include <cstdint>

#include "api/messages/ApiBodyHead.h"
#include "api/messages/MessageBody.h"
#include "api/messages/ServiceCode.h"
#include "trv_api.h"

namespace nq {

// Head of every paged query: the common head, then the paging block that the
// query pager writes for each page it asks for.
struct __attribute__((packed)) api_query_request_head_t {
    api::api_body_head_t head;
    uint16_t table_index;        // sub-table asked
    uint32_t request_count;      // rows asked for; 0: all
    uint32_t request_reference;  // position asked from
    uint32_t end_point;          // the sub-table's end point
};
static_assert(sizeof(api_query_request_head_t) == 71, "paged query head");
static_assert(offsetof(api_query_request_head_t, table_index) == 57, "paged query head layout");

// The 8-byte security-code field of the requests: the code's first
// characters, then spaces (or zeros where the caller's text is copied).
constexpr unsigned kRequestCodeFieldSize = 8;

// 1030: login. Texts are zero-filled after their characters; the password
// field is masked.
template <>
struct __attribute__((packed)) MessageBody<LOGIN_REQ> {
    api::api_body_head_t head;
    uint8_t api_type;
    char account_name[65];
    unsigned char password[129];
    uint8_t client_id;
    uint32_t trading_day;
    char end_terminal[257];
    char local_terminal[257];
    char version[25];
    uint16_t constant_word;  // always 5
    char local_addr[46];
    uint16_t local_port;
    char end_lip[46];
    char end_mac[18];
    int64_t time;
    uint8_t use_level2;
};

// 1046: authorisation, with the same texts as the login.
template <>
struct __attribute__((packed)) MessageBody<AUTH_REQ> {
    api::api_body_head_t head;
    char account_name[65];
    unsigned char password[129];
    uint32_t trading_day;
    char end_terminal[257];
    char local_terminal[257];
    char end_lip[46];
    char end_mac[18];
    int64_t time;
};

// 1039: level-1 quote of one security.
template <>
struct __attribute__((packed)) MessageBody<LEVEL1_QUOTE_REQ> {
    api::api_body_head_t head;
    uint8_t exchange_index;
    char security_code[kRequestCodeFieldSize];  // zero-filled after the code
    uint8_t reserved;
};

// 1041: data-table information of the query whose code is table_code.
template <>
struct __attribute__((packed)) MessageBody<DATA_TABLE_INFO_REQ> {
    api::api_body_head_t head;
    uint64_t table_code;
};

// 1043: trade account index of a fund account.
template <>
struct __attribute__((packed)) MessageBody<FUND_TRADE_ACCOUNT_INDEX_REQ> {
    api::api_body_head_t head;
    char fund_account[15];  // terminator included
};

// 1050: subscription to the trade messages.
template <>
struct __attribute__((packed)) MessageBody<SUBSCRIBE_TRADE_MESSAGE_REQ> {
    api::api_body_head_t head;
    uint64_t mask;
    uint8_t resume_type;
    uint64_t start_sequence;
};

// 1052: rebuild of level-2 tick quotes; carries the caller's request whole.
template <>
struct __attribute__((packed)) MessageBody<REBUILD_TICK_QUOTE_REQ> {
    api::api_body_head_t head;
    nq::trv_rebuild_tick_quote_req_t request;
};

// 1413: replay of trade messages.
template <>
struct __attribute__((packed)) MessageBody<REBUILD_TRADE_MESSAGE_REQ> {
    api::api_body_head_t head;
    uint64_t mask;
    uint64_t start_sequence;
    uint64_t end_sequence;
};

// 1475: orders.
template <>
struct __attribute__((packed)) MessageBody<ORDER_QUERY_REQ> {
    api_query_request_head_t query;
    uint64_t xid;
    char security_code[kRequestCodeFieldSize];
    int64_t begin_time;
    int64_t end_time;
    uint8_t query_unfinished;
};

// 1476, 1480, 1546: positions, start-of-day positions, brief positions.
struct __attribute__((packed)) api_position_query_body_t {
    api_query_request_head_t query;
    uint8_t exchange_index;
    char security_code[kRequestCodeFieldSize];
};
template <>
struct __attribute__((packed)) MessageBody<POSITION_QUERY_REQ> : api_position_query_body_t {};
template <>
struct __attribute__((packed)) MessageBody<INIT_POSITION_QUERY_REQ> : api_position_query_body_t {};
template <>
struct __attribute__((packed)) MessageBody<BRIEF_POSITION_QUERY_REQ> : api_position_query_body_t {};

// 1478: trades, of one order or all.
template <>
struct __attribute__((packed)) MessageBody<TRADE_QUERY_REQ> {
    api_query_request_head_t query;
    uint64_t xid;
};

static_assert(sizeof(MessageBody<LOGIN_REQ>) == body_length(LOGIN_REQ), "1030 body");
static_assert(sizeof(MessageBody<AUTH_REQ>) == body_length(AUTH_REQ), "1046 body");
static_assert(sizeof(MessageBody<LEVEL1_QUOTE_REQ>) == body_length(LEVEL1_QUOTE_REQ), "1039 body");
static_assert(sizeof(MessageBody<DATA_TABLE_INFO_REQ>) == body_length(DATA_TABLE_INFO_REQ), "1041 body");
static_assert(sizeof(MessageBody<FUND_TRADE_ACCOUNT_INDEX_REQ>) == body_length(FUND_TRADE_ACCOUNT_INDEX_REQ),
              "1043 body");
static_assert(sizeof(MessageBody<SUBSCRIBE_TRADE_MESSAGE_REQ>) == body_length(SUBSCRIBE_TRADE_MESSAGE_REQ),
              "1050 body");
static_assert(sizeof(MessageBody<REBUILD_TICK_QUOTE_REQ>) == body_length(REBUILD_TICK_QUOTE_REQ), "1052 body");
static_assert(body_length(ALL_LEVEL1_QUOTE_QUERY_REQ) == sizeof(api_query_request_head_t),
              "1055 is the paged head alone");
static_assert(sizeof(MessageBody<REBUILD_TRADE_MESSAGE_REQ>) == body_length(REBUILD_TRADE_MESSAGE_REQ), "1413 body");
static_assert(sizeof(MessageBody<ORDER_QUERY_REQ>) == body_length(ORDER_QUERY_REQ), "1475 body");
static_assert(sizeof(MessageBody<POSITION_QUERY_REQ>) == body_length(POSITION_QUERY_REQ), "1476 body");
static_assert(sizeof(MessageBody<INIT_POSITION_QUERY_REQ>) == body_length(INIT_POSITION_QUERY_REQ), "1480 body");
static_assert(sizeof(MessageBody<BRIEF_POSITION_QUERY_REQ>) == body_length(BRIEF_POSITION_QUERY_REQ), "1546 body");
static_assert(sizeof(MessageBody<TRADE_QUERY_REQ>) == body_length(TRADE_QUERY_REQ), "1478 body");
static_assert(offsetof(MessageBody<LOGIN_REQ>, version) == 771, "1030 body layout");
static_assert(offsetof(MessageBody<LOGIN_REQ>, use_level2) == 918, "1030 body layout");
static_assert(offsetof(MessageBody<AUTH_REQ>, end_terminal) == 255, "1046 body layout");
static_assert(offsetof(MessageBody<AUTH_REQ>, time) == 833, "1046 body layout");
static_assert(offsetof(MessageBody<LEVEL1_QUOTE_REQ>, security_code) == 58, "1039 body layout");
static_assert(offsetof(MessageBody<SUBSCRIBE_TRADE_MESSAGE_REQ>, start_sequence) == 66, "1050 body layout");
static_assert(offsetof(MessageBody<ORDER_QUERY_REQ>, query_unfinished) == 103, "1475 body layout");

}  // namespace nq
