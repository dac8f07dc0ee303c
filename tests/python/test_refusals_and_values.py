"""What a Python program is told when it gets something wrong, and what it
gets back as plain values: configuration refusals with their reason, the
addresses and sender look-ups as Python values, callback methods that could
not run, copies of what is not a value, and texts too long for their field."""
import copy
import pickle

import pytest

import _py_trv_api as m
import _trv_py_driver as driver
import py_trv_api as p

# ---- configuration refusals: the same last error as in C++ ----------------
# (call, text); "$2" stands for set_local_addr's second parameter.
CONFIG_REFUSALS = [
    (lambda c: c.set_local_addr(None, "10.0.0.1"),
     "set_local_addr error, agw is null: a dotted IPv4 address is needed"),
    (lambda c: c.set_local_addr("not-an-ip", None),
     'set_local_addr error, agw is not a dotted IPv4 address (four numbers 0 to 255, or 0.0.0.0 for any): '
     '{ agw = "not-an-ip" }'),
    (lambda c: c.set_local_addr("10.0.0.1", "127.1"),
     'set_local_addr error, $2 is not a dotted IPv4 address (four numbers 0 to 255, or 0.0.0.0 for any; agw was '
     'set): { $2 = "127.1" }'),
    (lambda c: c.add_agw_addr("gateway.example", 9000),
     'add_agw_addr error, ip_addr is not a dotted IPv4 address (four numbers 0 to 255): { ip_addr = '
     '"gateway.example", port = 9000 }'),
    (lambda c: c.add_agw_addr("10.0.0.1", 0),
     'add_agw_addr error, port is 0, no gateway listens there (1 to 65535): { ip_addr = "10.0.0.1", port = 0 }'),
    (lambda c: [c.add_agw_addr("10.0.0.%d" % (i + 1), 9000) for i in range(32)] and c.add_agw_addr("10.0.1.1", 9001),
     'add_agw_addr error, the gateway list is full, it holds at most 32 addresses: { ip_addr = "10.0.1.1", '
     'port = 9001 }'),
]
CONFIGS = [(p.TRVTradeConfig, "trade", "the order path"), (p.TRVPrivilegeConfig, "trade", "the order path"),
           (p.TRVQuoteConfig, "quote", "the market-data receivers")]


@pytest.mark.parametrize("make,second,side", CONFIGS, ids=lambda v: getattr(v, "__name__", v))
@pytest.mark.parametrize("call,text", CONFIG_REFUSALS)
def test_configuration_refusals_say_which_argument_broke_which_rule(make, second, side, call, text):
    config = make()
    assert call(config) is False
    error = p.TRVTradeApi.get_last_error()
    assert (error.error_code_type, error.error_code) == (301, 0)
    assert error.error_msg == text.replace("$2", second)


@pytest.mark.parametrize("make,second,side", CONFIGS, ids=lambda v: getattr(v, "__name__", v))
def test_configuration_addresses_are_python_values(make, second, side):
    config = make()
    assert config.get_local_addr(0) == config.get_local_addr(1) == ("0.0.0.0", 0)
    assert config.agw_addrs() == []
    assert config.set_local_addr("10.0.0.5", "10.0.0.6")
    assert config.add_agw_addr("10.0.0.1", 9000) and config.add_agw_addr(None, 7)
    assert config.add_agw_addr("0.0.0.0", 65535)
    assert config.get_local_addr(0) == ("10.0.0.5", 0) and config.get_local_addr(1) == ("10.0.0.6", 0)
    assert config.agw_addrs() == [("10.0.0.1", 9000), ("255.255.255.255", 0), ("0.0.0.0", 65535)]
    for index in (2, 3, 2 ** 64):
        with pytest.raises(IndexError) as refused:
            config.get_local_addr(index)
        assert str(refused.value) == ("get_local_addr error, index is neither 0 (the gateway side) nor 1 (%s): "
                                      "{ index = %d }" % (side, index))
    # The flat function sets the last error with the same words.
    flat = m.TRVQuoteConfig_get_local_addr if make is p.TRVQuoteConfig else m.TRVTradeConfig_get_local_addr
    flat(config, 2).disown()  # a bare 16-byte copy: not released, so no leak line
    assert p.TRVTradeApi.get_last_error().error_msg == (
        "get_local_addr error, index is neither 0 (the gateway side) nor 1 (%s), the address returned is all "
        "zero: { index = 2 }" % side)
    with pytest.raises(TypeError):
        config.get_local_addr("0")


def test_addresses_leave_no_leak_line(run_script):
    out = run_script("""
        import gc, py_trv_api as p
        for config in (p.TRVTradeConfig(), p.TRVQuoteConfig()):
            config.set_local_addr("127.0.0.1", None)
            config.add_agw_addr("127.0.0.1", 9000)
            print(config.get_local_addr(0), config.get_local_addr(1), config.agw_addrs(), flush=True)
        gc.collect()
    """)
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == ["('127.0.0.1', 0) ('127.0.0.1', 0) [('127.0.0.1', 9000)]"] * 2
    assert out.stderr == ""


def test_sender_lookups_give_the_pair_and_keep_their_flat_form(run_script):
    out = run_script("""
        import py_trv_api as p
        api = p.TRVTradeApi.create()
        # not initialised: 0 and 0, with the error of every facade operation then
        print(api.get_xid_sender(1 << 28), api.get_biz_sender("20240102ABCDEF0001"))
        print(p.TRVTradeApi.get_last_error().error_code_type)
        cells = p.trv_sse_l1_snapshot_t()
        print(api.get_xid_sender(1 << 28, cells.bid_px, cells.offer_px))
        try:
            api.get_xid_sender(1 << 28, None, cells.offer_px)
        except TypeError as e:
            print(e)
        try:
            api.get_xid_sender(1 << 28, cells.bid_px)
        except TypeError as e:
            print(e)
    """)
    assert out.returncode == 0, out.stdout + out.stderr
    assert out.stdout.splitlines() == [
        "(0, 0) (0, 0)",
        "304",
        "None",
        "invalid null reference in method 'TRVTradeApi_get_xid_sender', argument 3 of type 'uint64_t &'",
        "TRVTradeApi_get_xid_sender expected 4 arguments, got 3",
    ]


# ---- callback methods that could never run ---------------------------------
# (facade, configuration, callback class, method header, its body)
ASYNC_CASES = [
    ("TRVTradeApi", "TRVTradeConfig", "TRVTradeSpi", "async def on_login(self, session_id, request_id, error_info)",
     "pass"),
    ("TRVQuoteApi", "TRVQuoteConfig", "TRVQuoteSpi", "async def on_quote(self, mc_type, msg_data, msg_len)",
     "pass"),
    ("TRVPrivilege", "TRVPrivilegeConfig", "TRVPrivilegeSpi",
     "async def on_token(self, session_id, msg_desc, token)", "pass"),
    ("TRVTradeApi", "TRVTradeConfig", "TRVTradeSpi",   # an asynchronous generator
     "async def on_order_response(self, session_id, msg_desc, order_response)", "yield order_response"),
]


@pytest.mark.parametrize("facade,config,spi,method,body", ASYNC_CASES)
def test_initialize_refuses_a_coroutine_callback(run_script, facade, config, spi, method, body):
    name = method.split()[2].split("(")[0]
    out = run_script("""
        import py_trv_api as p

        class Strategy(p.%(spi)s):
            %(method)s:
                %(body)s

        api = p.%(facade)s.create()
        try:
            api.initialize(p.%(config)s(), Strategy())
            print("accepted")
        except TypeError as e:
            print(e)
        # nothing was initialised: a plain object is taken afterwards
        print(api.initialize(p.%(config)s(), p.%(spi)s()))
    """ % {"facade": facade, "config": config, "spi": spi, "method": method, "body": body})
    assert out.returncode == 0, out.stdout + out.stderr
    assert out.stdout.splitlines() == [
        "Strategy.%s is a coroutine function (async def): the library calls callbacks on its own threads and "
        "cannot await them; define it with def and hand the event to the event loop with "
        "loop.call_soon_threadsafe" % name,
        "True",
    ]


# ---- copies: a value of its own, the object itself, or a TypeError saying why
class PyOrders(p.TRVOrderList):
    def data_count(self):
        return 0

    def get(self, index):
        return None


LIST_TEXT = ("is a view of library memory, valid only during the callback that received it: copy its rows "
             "instead (copy.copy(row), or [copy.copy(row) for row in rows])")
DECODER_TEXT = ("is a view of library memory (the payload of on_quote, valid only during that call): copy the "
                "records it yields instead")
SPI_TEXT = ("is bound to the library as one callback object; a copy would share its native object: make another "
            "instance instead")
REFUSED = [
    (lambda: PyOrders(), "PyOrders " + LIST_TEXT),
    (lambda: p.TRVQuoteDecoder(p.TRV_SSE_L1, None, 0), "TRVQuoteDecoder " + DECODER_TEXT),
    (lambda: p.MQRQuoteDecoder(p.DVS_SSE_L2_STOCK_TICK, None, 0), "MQRQuoteDecoder " + DECODER_TEXT),
    (lambda: p.TRVTradeSpi(), "TRVTradeSpi " + SPI_TEXT),
    (lambda: p.TRVPrivilegeSpi(), "TRVPrivilegeSpi " + SPI_TEXT),
    (lambda: p.TRVQuoteSpi(), "TRVQuoteSpi " + SPI_TEXT),
    (lambda: p.VectorString(["a"]).iterator(),
     "SwigPyIterator is a view of its container's memory: copy the container instead"),
]
COPIES = [copy.copy, lambda o: copy.deepcopy(o), pickle.dumps]


@pytest.mark.parametrize("make,text", REFUSED)
@pytest.mark.parametrize("how", COPIES, ids=["copy", "deepcopy", "pickle"])
def test_what_is_not_a_value_refuses_to_be_copied(make, text, how):
    obj = make()
    with pytest.raises(TypeError) as refused:
        how(obj)
    # the iterator's own class is SWIG's concrete one
    assert str(refused.value).split(" ", 1)[1] == text.split(" ", 1)[1]


def copy_refusals(obj):
    """What each way of copying obj says (or "copied")."""
    said = []
    for how in COPIES:
        try:
            how(obj)
            said.append("copied")
        except TypeError as e:
            said.append(str(e))
    return said


def test_a_list_and_a_decoder_in_their_callback_refuse_to_be_copied():
    seen = []

    class Spi(p.TRVTradeSpi):
        def on_query_orders(self, session_id, request_id, orders, is_last, error_info):
            seen.extend(copy_refusals(orders))
            seen.append([copy.copy(row).xid for row in orders])

    class Quotes(p.TRVQuoteSpi):
        def on_quote(self, mc_type, msg_data, msg_len):
            seen.extend(copy_refusals(p.TRVQuoteDecoder(mc_type, msg_data, msg_len)))

    spi, quotes = Spi(), Quotes()
    driver.fire("trade", int(spi.this), "query_orders")
    driver.fire("quote", int(quotes.this), "quote")
    assert seen == ["TRVOrderList " + LIST_TEXT] * 3 + [[1000, 1001, 1002]] + ["TRVQuoteDecoder " + DECODER_TEXT] * 3


def filled_config(make):
    config = make()
    config.set_local_addr("10.0.0.5", None)
    config.add_agw_addr("10.0.0.1", 9000)
    return config


def filled_array():
    array = p.QuoteMCTypeArray64(3)
    array[0], array[2] = p.TRV_SSE_L1, p.TRV_SZSE_L1
    return array


def array_values(array):
    return [array[i] for i in range(len(m._trv_bytes(array)) // 2)]


# (make, what the copy shows, change to the copy)
VALUES = [
    (lambda: filled_config(p.TRVTradeConfig), lambda c: (type(c), c.agw_addrs(), c.get_local_addr(1)),
     lambda c: c.add_agw_addr("10.0.0.2", 9001)),
    (lambda: filled_config(p.TRVPrivilegeConfig), lambda c: (type(c), c.agw_addrs(), c.get_local_addr(1)),
     lambda c: c.add_agw_addr("10.0.0.2", 9001)),
    (lambda: filled_config(p.TRVQuoteConfig), lambda c: (type(c), c.agw_addrs(), c.use_level2()),
     lambda c: c.set_use_level2(True)),
    (filled_array, array_values, lambda a: a.__setitem__(1, 99)),
    (lambda: p.VectorString(["a", "b"]), list, lambda v: v.append("c")),
]


@pytest.mark.parametrize("make,shown,change", VALUES)
@pytest.mark.parametrize("how", [copy.copy, copy.deepcopy, lambda o: pickle.loads(pickle.dumps(o))],
                         ids=["copy", "deepcopy", "pickle"])
def test_values_copy_into_objects_of_their_own(make, shown, change, how):
    original = make()
    made = how(original)
    assert int(made.this) != int(original.this)
    assert shown(made) == shown(original)
    before = shown(original)
    change(made)
    assert shown(original) == before and shown(made) != before


def test_a_facade_copies_as_itself_and_refuses_pickle(run_script):
    out = run_script("""
        import copy, pickle, py_trv_api as p
        for facade in (p.TRVTradeApi.create(), p.TRVPrivilege.create(), p.TRVQuoteApi.create()):
            print(copy.copy(facade) is facade, copy.deepcopy({"api": facade})["api"] is facade)
            try:
                pickle.dumps(facade)
            except TypeError as e:
                print(e)
    """)
    assert out.returncode == 0, out.stdout + out.stderr
    assert out.stdout.splitlines() == [
        line for name in ("TRVTradeApi", "TRVPrivilege", "TRVQuoteApi") for line in (
            "True True",
            "%s is the library's facade of this process, not a value: call %s.create() where it is needed"
            % (name, name))]


# ---- texts too long for their field ----------------------------------------
# (record, field, text, message); the security codes keep their setter's text.
TOO_LONG = [
    (p.trv_error_info_t, "error_msg", "x" * 256,
     "text too long for trv_error_info_t.error_msg: 256 bytes (UTF-8), at most 255 fit in its 256-byte field"),
    (p.trv_error_info_t, "error_msg", "\u00e9" * 128,
     "text too long for trv_error_info_t.error_msg: 256 bytes (UTF-8), at most 255 fit in its 256-byte field"),
    (p.trv_counter_fund_transfer_request_t, "biz_no", "2" * 20,
     "text too long for trv_counter_fund_transfer_request_t.biz_no: 20 bytes (UTF-8), at most 19 fit in its "
     "20-byte field"),
    (p.trv_sse_l1_snapshot_t, "trading_phase_code", "T" * 9,
     "text too long for trv_sse_l1_snapshot_t.trading_phase_code: 9 bytes (UTF-8), at most 8 fit in its "
     "9-byte field"),
    (p.trv_static_quote_full_info_t, "security_name", "n" * 60,
     "text too long for trv_static_quote_full_info_t.security_name: 60 bytes (UTF-8), at most 40 fit in its "
     "41-byte field"),
    (p.trv_order_response_t, "report_id", "r" * 32,
     "text too long for trv_order_response_t.report_id: 32 bytes (UTF-8), at most 31 fit in its 32-byte field"),
    (p.trv_order_insert_info_t, "security_code", "600000.SH",
     "in method 'trv_order_insert_info_t_security_code_set', argument 2 of type "
     "'char [nq::CONST_STR_SECURITY_CODE_LEN]'"),
]


@pytest.mark.parametrize("make,field,text,message", TOO_LONG)
def test_a_text_too_long_for_its_field_names_the_field_and_its_length(make, field, text, message):
    record = make()
    setattr(record, field, "ok")
    with pytest.raises(ValueError) as refused:
        setattr(record, field, text)
    assert str(refused.value) == message
    # also a TypeError, as the flat setter raises
    assert isinstance(refused.value, p.TextTooLongError) and isinstance(refused.value, TypeError)
    expected = b"ok" + b"\0" * 30 if field == "report_id" else "ok"
    assert getattr(record, field) == expected
    # the flat setter keeps its own words
    with pytest.raises(TypeError) as flat:
        getattr(m, "%s_%s_set" % (make.__name__, field))(record, text)
    assert type(flat.value) is TypeError and "argument 2 of type 'char [" in str(flat.value)


def test_texts_that_fit_and_other_refusals_are_untouched():
    error = p.trv_error_info_t()
    error.error_msg = "\u00e9" * 127  # 254 bytes
    assert error.error_msg == "\u00e9" * 127
    with pytest.raises(TypeError) as wrong:
        error.error_msg = b"bytes"
    assert not isinstance(wrong.value, ValueError)
    with pytest.raises(ValueError, match="^embedded null character$"):
        error.error_msg = "a\0b"


# ---- the terminal information's texts take None --------------------------
def test_terminal_texts_take_none_and_read_none_again():
    info = p.trv_user_terminal_info_t()
    info.local_ip, info.extern_info = "10.0.0.5", "desk 7"
    info.local_ip = None
    assert info.local_ip is None and info.extern_info == "desk 7"
    copied = copy.deepcopy(info)
    assert copied.local_ip is None and copied.extern_info == "desk 7" and copied == info


# ---- the base on_raw_report takes what the callback received ---------------
def test_base_raw_report_takes_the_bytes_the_callback_received():
    calls = []

    class Spi(p.TRVTradeSpi):
        def on_raw_report(self, *args):
            calls.append(args[4:])
            super().on_raw_report(*args)  # the base does nothing

    spi = Spi()
    driver.fire("trade", int(spi.this), "raw_report")
    assert calls and isinstance(calls[0][0], bytes) and isinstance(calls[0][-1], bytes)
    with pytest.raises(OverflowError):
        p.TRVTradeSpi().on_raw_report(1, None, 1, 2, b"\0" * 32, 1, 0, 0, 5, b"abc")
    with pytest.raises(p.TextTooLongError):
        p.TRVTradeSpi().on_raw_report(1, None, 1, 2, b"\0" * 33, 1, 0, 0, 0, None)
    with pytest.raises(TypeError):
        p.TRVTradeSpi().on_raw_report(1, None, "one", 2, b"\0" * 32, 1, 0, 0, 0, None)


# ---- a report id reads as bytes and takes them back ----------------------
@pytest.mark.parametrize("make", [p.trv_order_response_t, p.trv_cancel_response_t, p.trv_trade_report_t,
                                  p.trv_order_error_response_t, p.trv_order_end_t])
def test_a_report_id_takes_the_bytes_it_reads(make):
    record, other = make(), make()
    record.xid = 77
    whole = bytes(range(1, 33))
    record.report_id = whole
    assert record.report_id == whole and record.xid == 77
    other.report_id = "r-1"          # a text, as the setter takes it
    record.report_id = other.report_id
    assert record.report_id == b"r-1" + b"\0" * 29 and record.xid == 77
    record.report_id = b"short"
    assert record.report_id == b"short" + b"\0" * 27
    with pytest.raises(p.TextTooLongError, match="^report_id holds at most 32 bytes: 33 given$"):
        record.report_id = whole + b"x"
    assert record.report_id == b"short" + b"\0" * 27
