"""A str holding a NUL, given for a text, is refused with ValueError and
nothing reaches the library (it would read the text only up to the NUL:
"pro\\0xy" would log in as "pro")."""
import pytest

import py_trv_api as p

NUL = "pro\0xy"


@pytest.mark.parametrize("make,field", [
    (p.trv_order_insert_info_t, "security_code"),         # char [9]
    (p.trv_order_query_param_t, "security_code"),
    (p.trv_counter_fund_transfer_request_t, "biz_no"),
    (p.trv_user_terminal_info_t, "local_ip"),             # char *
    (p.trv_user_terminal_info_t, "extern_info"),
    (p.trv_static_quote_full_info_t, "security_name"),
])
def test_text_fields_refuse_an_embedded_nul_and_keep_their_value(make, field):
    rec = make()
    setattr(rec, field, "ab")
    with pytest.raises(ValueError, match="^embedded null character$"):
        setattr(rec, field, NUL)
    assert getattr(rec, field) == "ab"


@pytest.mark.parametrize("make", [p.TRVTradeConfig, p.TRVPrivilegeConfig, p.TRVQuoteConfig])
def test_configuration_texts_refuse_an_embedded_nul(make):
    cfg = make()
    with pytest.raises(ValueError, match="^embedded null character$"):
        cfg.add_agw_addr("127.0.0.1\0junk", 9000)
    assert cfg.agw_count() == 0
    with pytest.raises(ValueError, match="^embedded null character$"):
        cfg.set_local_addr("127.0.0.1", "127.0.0.1\0x")
    with pytest.raises(ValueError, match="^embedded null character$"):
        cfg.set_local_addr("127.0.0.1\0x", None)
    assert cfg.add_agw_addr("127.0.0.1", 9000) and cfg.agw_count() == 1


def test_base_callback_text_arguments_refuse_an_embedded_nul():
    spi = p.TRVTradeSpi()
    with pytest.raises(ValueError, match="^embedded null character$"):
        spi.on_raw_report(1, None, 1, 2, "id\0x", 1, 0, 0, 0, None)


def test_calls_that_pass_text_refuse_an_embedded_nul_and_reach_nothing(run_script):
    # Each call is made after a refusal of another facade has set the
    # thread's last error: a call that reached the library would replace it.
    result = run_script(r'''
        import py_trv_api as p
        trade, quote, privilege = p.TRVTradeApi.create(), p.TRVQuoteApi.create(), p.TRVPrivilege.create()
        NUL = "pro\0xy"
        refs = p.trv_sse_l1_snapshot_t().bid_px  # two uint64_t slots for the sender lookup
        calls = [
            (quote, "login", lambda: trade.login(1, 1, NUL, "pw", "key")),
            (quote, "login password", lambda: trade.login(1, 1, "pro", NUL, "key", p.trv_user_terminal_info_t())),
            (quote, "login key", lambda: trade.login(1, 1, "pro", "pw", NUL)),
            (quote, "auth_trade", lambda: trade.auth_trade(1, 1, NUL, "pw", "key")),
            (quote, "query_positions", lambda: trade.query_positions(1, 1, "600000\0x")),
            (quote, "query_init_positions", lambda: trade.query_init_positions(1, 1, "6\0", p.ExchangeIndex_SH)),
            (quote, "privilege login", lambda: privilege.login(1, NUL, "pw", "key")),
            (quote, "query_brief_positions", lambda: privilege.query_brief_positions(1, 1, "6\0", 1)),
            (trade, "quote login", lambda: quote.login(1, 1, "pro", "pw", NUL)),
            (trade, "query_level1_quote", lambda: quote.query_level1_quote(1, 1, 1, "600000\0x")),
        ]
        for other, name, call in calls:
            other.logout(5)
            before = p.TRVTradeApi.get_last_error().error_msg
            try:
                call()
                raise SystemExit(name + ": accepted")
            except ValueError as e:
                assert str(e) == "embedded null character", (name, e)
            after = p.TRVTradeApi.get_last_error().error_msg
            assert after == before, (name, before, after)
        # The sender lookup writes nothing either (a text it cannot parse gives 0 and 0).
        p._py_trv_api._trv_load(refs, bytes([7] * 16))
        try:
            trade.get_biz_sender("20240101ABCDEF0001\0", refs, refs)
            raise SystemExit("get_biz_sender: accepted")
        except ValueError:
            pass
        assert p._py_trv_api._trv_bytes(refs)[:16] == bytes([7] * 16)
        print("refused", len(calls) + 1)
    ''')
    assert result.returncode == 0, result.stdout + result.stderr
    assert "refused 11" in result.stdout
