"""The type of every argument of every callback, as the stand-in counter's
messages reach Python through the library, is the type the stubs declare for
it: the stubs are checked against what the module hands over, not only
against the header."""
import ast
import json
import os
import subprocess
import sys

import py_trv_api as p

STUBS = os.path.join(os.path.dirname(p.__file__), "py_trv_api-stubs", "__init__.pyi")

# A callback class per interface that records the type names of each call's
# arguments; the session ids and a few values go to the main thread.
SCRIPT = r'''
import json, queue, sys, time
import py_trv_api as p

PORT = int(sys.argv[1])
seen, events = {}, queue.Queue()


def recorder(iface, label):
    def make(name):
        def callback(self, *args):
            seen.setdefault("%s.%s" % (label, name), []).append([type(a).__name__ for a in args])
            events.put((label, name) + tuple(a for a in args if isinstance(a, (int, type(None)))))
        callback.__name__ = name
        return callback
    names = [n for n in dir(iface) if n.startswith("on_")]
    return type(label, (iface,), {n: make(n) for n in names})


Trading = recorder(p.TRVTradeSpi, "TRVTradeSpi")
Privileged = recorder(p.TRVPrivilegeSpi, "TRVPrivilegeSpi")
Quotes = recorder(p.TRVQuoteSpi, "TRVQuoteSpi")


def wait(label, name):
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            event = events.get(timeout=1)
        except queue.Empty:
            continue
        if event[:2] == (label, name):
            return event
    raise SystemExit("no %s.%s; seen: %s" % (label, name, sorted(seen)))


def config(make):
    c = make()
    assert c.set_local_addr("127.0.0.1", "127.0.0.1") and c.add_agw_addr("127.0.0.1", PORT)
    return c


def session_of(label):
    event = wait(label, "on_login")
    assert event[2] != 0, p.TRVTradeApi.get_last_error().error_msg
    return event[2]


# Trading: a normal account (pushes, queries, an order that the counter never
# answers, so that it times out) and a proxy account that authorises another.
trade = p.TRVTradeApi.create()
trade_config = config(p.TRVTradeConfig)
trade_config.set_order_timeout(1)
assert trade.initialize(trade_config, Trading())
assert trade.login(1, 7, "alice", "pw", "")
session = session_of("TRVTradeSpi")
assert trade.subscribe_trade_message(session, 2, p.REPORT | p.RAW_REPORT | p.ORDER_BOOK, p.TradeResumeType_QUICK, 0)
wait("TRVTradeSpi", "on_subscribe_trade_message")
assert trade.rebuild_trade_message(session, 3, p.REPORT, 0, 100)
assert trade.query_positions(session, 4, "")
assert trade.query_assets(session, 5)
assert trade.query_orders(session, 6, p.trv_order_query_param_t())
assert trade.query_orders_by_page(session, 7, 100, p.trv_page_query_reference_t.create())
assert trade.query_trades(session, 8, 0)
assert trade.query_init_assets(session, 9)
assert trade.query_init_positions(session, 10, "", p.ExchangeIndex_INIT)
assert trade.query_trade_account_info(session, 11)
order = p.trv_order_insert_info_t()
order.security_code, order.exchange_index, order.side = "600000", p.ExchangeIndex_SH, p.Side_BUY
order.order_type, order.business_type, order.price, order.quantity = p.OrderType_LIMIT_PRICE, p.BusinessType_CASH, 100500, 100
assert trade.insert_order(session, order), p.TRVTradeApi.get_last_error().error_msg
assert trade.login(12, 7, "bob", "pw", "")
proxy = session_of("TRVTradeSpi")
assert trade.auth_trade(proxy, 13, "carol", "pw", "")

# Privileged: its own answers and pushes, and the trading ones it inherits.
privilege = p.TRVPrivilege.create()
assert privilege.initialize(config(p.TRVPrivilegeConfig), Privileged())
assert privilege.login(20, "root", "rootpw", "")
root = session_of("TRVPrivilegeSpi")
assert privilege.subscribe_trade_message(root, 21, p.REPORT | p.RAW_REPORT | p.ORDER_BOOK, p.TradeResumeType_QUICK, 0)
assert privilege.dump_final_file(root, 22)
assert privilege.unbind_user_tgw(root, 23, 5)
assert privilege.query_brief_assets(root, 24)
assert privilege.query_brief_positions(root, 25, "", p.ExchangeIndex_INIT)

# Market data: a datagram of a channel, the quote queries, a refused and an
# answered tick rebuild.
quotes = p.TRVQuoteApi.create()
quote_config = config(p.TRVQuoteConfig)
quote_config.set_use_level2(True)
assert quotes.initialize(quote_config, Quotes())
assert quotes.login(30, 2, "alice", "pw", "")
feed = session_of("TRVQuoteSpi")
for _ in range(50):
    if quotes.subscribe_quote_plan(feed, [(-1, [p.TRV_SSE_L1])], p.RX_MODE_SOCKET):
        break
    time.sleep(0.1)
assert quotes.query_static_quote_info(feed, 31)
assert quotes.query_level1_quote(feed, 32, p.ExchangeIndex_SH, "600000")
assert quotes.query_all_level1_quote(feed, 33)
request = p.trv_rebuild_tick_quote_req_t()
assert quotes.request_rebuild_tick_quote(feed, 34, request)
wait("TRVQuoteSpi", "on_request_rebuild_tick_quote_error")
assert quotes.request_rebuild_tick_quote(feed, 35, request)

# Every callback but the losses of the sessions, then those: the test ends
# the counter when told.
expected = {"%s.%s" % (iface.__name__, n) for iface in (p.TRVTradeSpi, p.TRVQuoteSpi)
            for n in dir(iface) if n.startswith("on_")}
expected |= {"TRVPrivilegeSpi.%s" % n for n in vars(p.TRVPrivilegeSpi) if n.startswith("on_")}
losses = {"TRVTradeSpi.on_disconnect", "TRVPrivilegeSpi.on_disconnect", "TRVQuoteSpi.on_disconnect"}
deadline = time.monotonic() + 60
while not (expected - losses) <= set(seen) and time.monotonic() < deadline:
    time.sleep(0.05)
print("end the counter", flush=True)
while not expected <= set(seen) and time.monotonic() < deadline + 30:
    time.sleep(0.05)
quotes.unsubscribe_quote(feed)
print(json.dumps({"seen": seen, "missing": sorted(expected - set(seen))}), flush=True)
'''


def admitted(node):
    """The type names an annotation of the stubs admits (Any admits none)."""
    if isinstance(node, ast.Constant) and node.value is None:
        return {"NoneType"}
    if isinstance(node, ast.Name):
        return set() if node.id == "Any" else {node.id}
    if isinstance(node, ast.Subscript) and isinstance(node.value, ast.Name):
        inner = node.slice.elts if isinstance(node.slice, ast.Tuple) else [node.slice]
        names = set().union(*(admitted(n) for n in inner))
        if node.value.id == "Optional":
            return names | {"NoneType"}
        if node.value.id == "Union":
            return names
    raise AssertionError("annotation not understood: %s" % ast.dump(node))


def stub_callbacks():
    """{(class, callback): [(argument, admitted type names)]}, inherited ones included."""
    tree = ast.parse(open(STUBS).read())
    classes = {n.name: n for n in tree.body if isinstance(n, ast.ClassDef)}
    out = {}

    def collect(name, into):
        cls = classes[name]
        for base in cls.bases:
            if isinstance(base, ast.Name) and base.id in classes:
                collect(base.id, into)
        for item in cls.body:
            if isinstance(item, ast.FunctionDef) and item.name.startswith("on_"):
                into[item.name] = [(a.arg, admitted(a.annotation)) for a in item.args.args[1:]]

    for name in ("TRVTradeSpi", "TRVPrivilegeSpi", "TRVQuoteSpi"):
        methods = {}
        collect(name, methods)
        out.update({(name, m): args for m, args in methods.items()})
    return out


def test_every_callback_argument_has_the_type_the_stubs_declare(start_counter, tmp_path):
    port, _ = start_counter("--account", "alice:normal", "--account", "bob:proxy",
                            "--account", "root:privileged:rootpw", "--orders", "never", "--push-samples",
                            "--channel", "1:0", "--feed-ms", "50")
    counter = start_counter.process
    env = dict(os.environ, TRV_FILE_PATH=str(tmp_path))
    run = subprocess.Popen([sys.executable, "-c", SCRIPT, str(port)], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, env=env)
    try:
        told = run.stdout.readline()
        while told.startswith("self->subscribe_quote"):  # subscribe_quote_plan's own line
            told = run.stdout.readline()
        counter.terminate()
        out, err = run.communicate(timeout=120)
    finally:
        run.kill()
    assert told == "end the counter\n" and run.returncode == 0, told + out + err
    result = json.loads(out.splitlines()[-1])
    assert result["missing"] == [], result["missing"]
    stubs = stub_callbacks()
    wrong = []
    for key, calls in sorted(result["seen"].items()):
        cls, name = key.split(".")
        declared = stubs[(cls, name)]
        for types in calls:
            assert len(types) == len(declared), (key, types)
            for (arg, admits), got in zip(declared, types):
                if got not in admits:
                    wrong.append("%s(%s): received %s, the stubs say %s" % (key, arg, got, sorted(admits)))
    assert wrong == [], "\n".join(sorted(set(wrong)))
