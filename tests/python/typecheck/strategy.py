"""A strategy's use of every facade, with types: mypy must find no error in
it against the module's stubs. Not run: only checked."""
import asyncio
import copy
import pickle
from typing import Dict, List, Optional, Tuple

import py_trv_api as trv


class Trading(trv.TRVPrivilegeSpi):
    def __init__(self, loop: asyncio.AbstractEventLoop, queue: "asyncio.Queue[Tuple[str, int]]") -> None:
        super().__init__()
        self.loop, self.queue = loop, queue
        self.rows: List[trv.trv_order_info_t] = []
        self.reference: Optional[trv.trv_page_query_reference_t] = None

    def on_login(self, session_id: int, request_id: int, error_info: Optional[trv.trv_error_info_t]) -> None:
        code = error_info.error_code if error_info else 0
        self.loop.call_soon_threadsafe(self.queue.put_nowait, ("login", session_id or code))

    def on_query_orders_by_page(self, session_id: int, request_id: int, order_infos: Optional[trv.TRVOrderList],
                                req_count: int, rsp_count: int,
                                query_reference: Optional[trv.trv_page_query_reference_t],
                                is_last: bool, error_info: Optional[trv.trv_error_info_t]) -> None:
        if order_infos is not None:
            self.rows.extend(copy.copy(row) for row in order_infos)
            first: trv.trv_order_info_t = order_infos[0]
            self.rows.append(order_infos.get(len(order_infos) - 1))
            self.rows.extend(order_infos[1:])
            print(first.xid, first.security_code)
        self.reference = copy.copy(query_reference)

    def on_order_response(self, session_id: int, msg_desc: trv.trv_msg_desc_t,
                          order_response: trv.trv_order_response_t) -> None:
        report_id: bytes = order_response.report_id
        status: int = order_response.ord_status
        print(report_id.rstrip(b"\0"), status == ord(trv.ORD_STATUS_NEW), msg_desc.sequence)

    def on_raw_report(self, session_id: int, msg_desc: trv.trv_msg_desc_t, client_id: int, xid: int,
                      report_id: bytes, exchange_index: int, platform_type: int, gateway_index: int,
                      report_size: int, raw_report: Optional[bytes]) -> None:
        print(report_id.rstrip(b"\0"), raw_report[:report_size] if raw_report else b"")
        super().on_raw_report(session_id, msg_desc, client_id, xid, report_id, exchange_index, platform_type,
                              gateway_index, report_size, raw_report)

    def on_token(self, session_id: int, msg_desc: trv.trv_msg_desc_t, token: trv.trv_internal_token_info_t) -> None:
        print(token.to_dict())


class Quotes(trv.TRVQuoteSpi):
    def on_quote(self, mc_type: int, msg_data: trv.SwigPyObject, msg_len: int) -> None:
        decoder = trv.TRVQuoteDecoder(mc_type, msg_data, msg_len)
        item = decoder.get_next()
        while item is not None:
            if item.data_type == trv.SSE_L1_SNAPSHOT:
                snap = item.data.sse_l1_snapshot
                if snap is not None:
                    bid: int = snap.get_bid_px(0)
                    code: str = snap.get_security_code()
                    print(code, bid, snap.last_px)
            item = decoder.get_next()
        level2 = trv.MQRQuoteDecoder(mc_type, msg_data, msg_len).get_next()
        if level2 is not None and level2.data.sze_lev2_snap is not None:
            level = level2.data.sze_lev2_snap.get_bid_unit(0)
            print(level.m_price, level2.data.sze_lev2_snap.get_head().m_sequence)


def trade(loop: asyncio.AbstractEventLoop) -> None:
    queue: "asyncio.Queue[Tuple[str, int]]" = asyncio.Queue()
    api = trv.TRVTradeApi.create()
    version: Optional[str] = trv.TRVTradeApi.get_api_version()
    print(version, trv.__version__)
    config = trv.TRVTradeConfig()
    ok: bool = config.set_local_addr("127.0.0.1", None) and config.add_agw_addr("127.0.0.1", 9000)
    config.set_order_timeout(30)
    config.set_order_seq_self_define(False)
    print(ok, config.trading_day(), config.agw_count(), config.order_timeout(), config.is_order_seq_self_define())
    spi = Trading(loop, queue)
    if not api.initialize(config, spi):
        error = trv.TRVTradeApi.get_last_error()
        raise SystemExit("[%d] %s" % (error.error_code_type, error.error_msg))
    api.login(1, 7, "account", "password", "key", trv.trv_user_terminal_info_t())
    session = 1
    api.auth_trade(session, 2, "other", "password", "key")
    api.subscribe_trade_message(session, 3, trv.REPORT | trv.ORDER_BOOK, trv.TradeResumeType_QUICK, 0)
    api.rebuild_trade_message(session, 4, trv.REPORT, 1, 10)
    template = trv.trv_order_insert_info_t()
    template.security_code, template.exchange_index, template.side = "600000", trv.ExchangeIndex_SH, trv.Side_BUY
    template.order_type, template.business_type = trv.OrderType_LIMIT_PRICE, trv.BusinessType_CASH
    template.price, template.quantity = 100500, 100   # price in 1/10000 yuan, quantity in shares
    orders: Dict[int, trv.trv_order_insert_info_t] = {}
    for step in range(3):
        order = copy.copy(template)
        order.price += step * 100
        xid: int = api.insert_order(session, order)
        orders[xid] = pickle.loads(pickle.dumps(order))
    cancel = trv.trv_cancel_order_info_t()
    cancel.origin_xid = next(iter(orders))
    api.cancel_order(session, cancel, 0)
    api.resend_order_request(session, cancel.origin_xid)
    submitted, biz_no = api.submit_counter_fund_transfer_request(session, 5, trv.FundTransSide_IN, 5000000)
    cluster: Tuple[bool, str] = api.submit_cluster_fund_transfer_request(session, 6, 100)
    print(submitted and biz_no.startswith("2"), cluster)
    api.query_assets(session, 7)
    api.query_positions(session, 8, "600000", trv.ExchangeIndex_SH)
    api.query_orders(session, 9, trv.trv_order_query_param_t())
    reference = trv.trv_page_query_reference_t.create()
    api.query_orders_by_page(session, 10, 100, spi.reference or reference)
    api.query_trades(session, 11, 0)
    api.query_init_assets(session, 12)
    api.query_init_positions(session, 13, "", trv.ExchangeIndex_INIT)
    api.query_trade_account_info(session, 14)
    assets = api.get_init_assets(session)
    positions = api.get_init_positions(session, 0)
    if assets is not None and positions is not None:
        print(assets.to_dict(), [p.security_code for p in positions], len(positions))
    print(api.get_account_index(session), api.get_trading_day(), trv.TRVTradeApi.get_order_sequence(1 << 28))
    refs = trv.trv_sse_l1_snapshot_t().bid_px
    api.get_xid_sender(1 << 28, refs, refs)
    api.get_biz_sender(biz_no, refs, refs)
    sender: Tuple[int, int] = api.get_xid_sender(1 << 28)
    session_id, trade_token = api.get_biz_sender(biz_no)
    print(sender, session_id + trade_token)
    api.init_local_send()
    api.deauth_trade(session, 15, 1)
    print(api.dump_api_performance_info(), api.logout(session))
    api.stop()


def privileged() -> None:
    api = trv.TRVPrivilege.create()
    config = trv.TRVPrivilegeConfig()
    config.add_agw_addr("127.0.0.1", 9000)
    api.initialize(config, trv.TRVPrivilegeSpi())
    api.login(1, "admin", "password", "key")
    request = trv.trv_counter_fund_transfer_request_t()
    request.biz_no, request.amount = "20240101ABCDEF0001", 100
    api.submit_counter_fund_transfer_request(1, 2, request)
    api.submit_counter_fund_transfer_result(1, 3, trv.trv_counter_fund_transfer_result_t())
    api.submit_cluster_fund_transfer_request(1, 4, trv.trv_cluster_fund_transfer_request_t())
    api.submit_cluster_fund_transfer_result(1, 5, trv.trv_cluster_fund_transfer_result_t())
    api.insert_fund_transfer_exec(1, 6, trv.trv_fund_transfer_exec_request_t())
    api.query_brief_assets(1, 7)
    api.query_brief_positions(1, 8, "600000", trv.ExchangeIndex_SH)
    api.dump_final_file(1, 9)
    api.unbind_user_tgw(1, 10, 2)
    token_id: int = trv.TRVPrivilege.xid_to_token_id(1 << 28)
    print(token_id)
    api.stop()


def quotes() -> None:
    api = trv.TRVQuoteApi.create()
    config = trv.TRVQuoteConfig()
    config.set_local_addr("127.0.0.1", "127.0.0.1")
    config.add_agw_addr("127.0.0.1", 9000)
    config.set_use_level2(True)
    config.set_trading_day(20240101)
    print(config.use_level2(), config.agw_count(), config.trading_day(), config.get_local_addr(0))
    host, port = config.get_local_addr(1)
    gateways: List[Tuple[str, int]] = config.agw_addrs()
    print(host.split("."), port + 1, gateways)
    terminal = trv.trv_user_terminal_info_t()
    terminal.local_ip = None   # a text not given
    try:
        terminal.extern_info = "x" * 300
    except ValueError as error:
        print(error, isinstance(error, trv.TextTooLongError))
    api.initialize_friendly(config, Quotes())
    api.login(1, 2, "account", "password", "key")
    print(api.get_trading_day_safe(), api.get_trading_day())
    plan = [(2, [trv.TRV_SSE_L1, trv.TRV_SZSE_L1]), (-1, [trv.DVS_SSE_L2_STOCK_TICK])]
    api.subscribe_quote_plan(1, plan, trv.RX_MODE_AUTO)
    thread = trv.quote_thread_t()
    types = trv.QuoteMCTypeArray64(64)
    types[0] = trv.TRV_SSE_L1
    thread.mc_types, thread.mc_count, thread.cpu_affinity = types.cast(), 1, 3
    api.subscribe_quote(1, 1, thread, trv.RX_MODE_SOCKET)
    api.query_static_quote_info(1, 3)
    api.query_level1_quote(1, 4, trv.ExchangeIndex_SH, "600000")
    api.query_all_level1_quote(1, 5)
    api.request_rebuild_tick_quote(1, 6, trv.trv_rebuild_tick_quote_req_t())
    api.unsubscribe_quote(1)
    api.logout(1)
    api.stop()


if __name__ == "__main__":
    loop = asyncio.new_event_loop()
    trade(loop)
    privileged()
    quotes()
