// Table of trade tokens by id; tokens are never removed. It also keeps which
// token made each business number of the process.
#pragma once
#include <pthread.h>

#include <cstdint>
#include <unordered_map>

#include "api/security/ApiTradeToken.h"

namespace nq { namespace api {

class ApiTradeTokenMgr {
public:
    static constexpr uint64_t kChains = 1u << 20;

    ApiTradeTokenMgr();
    virtual ~ApiTradeTokenMgr();
    virtual bool initialize();
    // Publishes the token (the newest of an id is found first). Departure:
    // before that it joins the numbering of the tokens already there. A token
    // whose id the counter gives again (a counter restarted numbers its
    // tokens from where it started) takes its order and business sequences
    // from the earlier token of that id, going on where it stood, so that no
    // order id and no business number repeats in the process; otherwise a
    // token whose code another token's id shares (ids 62^6 apart) takes its
    // business sequence from that token's. Called by one thread at a time.
    bool add_trade_token(ApiTradeToken* token);
    ApiTradeToken* get_trade_token(uint64_t token_id) const;

    // Business numbers made in this process: `token` took business sequence
    // `sequence`. Looked up by the code's value (the token id modulo 62^6)
    // and the sequence: the token that made the number, or null for a number
    // not made here. Any thread.
    void note_business_number(const ApiTradeToken* token, uint64_t sequence);
    const ApiTradeToken* business_number_token(uint64_t code, uint64_t sequence) const;
    // True when tokens of two ids share the code of value `code`.
    bool code_shared(uint64_t code) const;

private:
    void join_numbering(ApiTradeToken* token) const;

    ApiTradeToken** heads_;
    mutable pthread_mutex_t numbers_mutex_;
    std::unordered_map<uint64_t, const ApiTradeToken*> numbers_;  // code << 20 | sequence
};

}}  // namespace nq::api
