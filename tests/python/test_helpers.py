"""Record helpers of market-data records and the decoders."""
import ctypes
import gc

import pytest

import _py_trv_api as m
import _trv_py_driver as driver
import py_trv_api as p


def test_price_levels_are_copies_with_checked_indexes():
    rec = p.sze_dvs_lev2()
    first = rec.get_bid_unit(0)
    first.m_price = 1
    assert rec.get_bid_unit(0).m_price == 0  # a copy, not a view
    for bad in (10, -1):
        with pytest.raises(IndexError, match="^index out of range$"):
            rec.get_bid_unit(bad)
        with pytest.raises(IndexError, match="^index out of range$"):
            rec.get_ask_unit(bad)
    with pytest.raises(TypeError, match="^in method 'sze_dvs_lev2_get_bid_unit', argument 2 of type 'int'$"):
        rec.get_bid_unit(1.0)
    assert type(rec.get_bid_unit(9)) is p.price_quantity_unit and rec.get_bid_unit(9).this.own()
    assert type(p.sse_dvs_lev2().get_ask_unit(0)) is p.sse_lev2_price_quantity_unit
    assert type(p.sse_dvs_bond_snap().get_ask_unit(0)) is p.sse_lev2_bond_price_quantity_unit


def test_tenth_level_and_header_copies_outlive_the_record():
    rec = p.sze_dvs_lev2()
    base = int(rec.m_bid_unit.this)
    ask = int(rec.m_ask_unit.this)
    unit_size = (ask - base) // 10
    ctypes.c_int64.from_address(base + 9 * unit_size).value = 12345
    assert rec.get_bid_unit(9).m_price == 12345
    rec.m_head.m_md_stream_id = 42
    head = rec.get_head()
    del rec
    gc.collect()
    assert head.m_md_stream_id == 42 and head.this.own()
    assert type(p.sse_dvs_idx().get_head()) is p.sse_dvs_head


def test_symbols_stop_at_nul_or_width():
    head = p.sze_dvs_head()
    ctypes.memmove(int(head.m_symbol), b"ABCDEFGHI", 9)  # nine characters, no NUL
    head.m_md_stream_id = 0x41414141  # non-zero bytes right after the field
    assert head.get_symbol() == "ABCDEFGHI"
    lev2 = p.sze_dvs_lev2()
    lev2.m_head = head
    assert lev2.get_symbol() == "ABCDEFGHI"
    merge = p.sse_dvs_tick_merge()
    merge.m_symbol = "600000"
    merge.m_tick_time = 0xFFFFFFFF
    assert merge.get_symbol() == "600000"
    assert merge.get_tick_type() == "\x00"
    merge.m_tick_type = "A"
    assert merge.get_tick_type() == "A"
    ctypes.memmove(int(merge.this) + 4 + 4 + 1 + 8 + 2 + 2, b"\xb0" * 9, 9)
    assert merge.get_symbol() == "\udcb0" * 9
    assert p.sze_dvs_order().get_symbol() == ""


def test_level1_books_and_texts():
    sse = p.trv_sse_l1_snapshot_t()
    ctypes.c_uint64.from_address(int(sse.bid_px)).value = 2 ** 63 + 5
    assert sse.get_bid_px(0) == 2 ** 63 + 5
    sse.security_code = "600000"
    assert sse.get_security_code() == "600000"
    szse = p.trv_szse_l1_snapshot_t()
    ctypes.c_int64.from_address(int(szse.offer_volume) + 4 * 8).value = -5
    assert szse.get_offer_volume(4) == -5
    cases = [(szse.get_offer_px, "offer_px"), (szse.get_bid_px, "bid_px"), (szse.get_bid_volume, "bid_volume"),
             (sse.get_offer_volume, "offer_volume")]
    for helper, name in cases:
        for bad in (5, -1):
            with pytest.raises(IndexError, match=r"^%s index out of range \(0-4\)$" % name):
                helper(bad)
    bond = p.trv_szse_l1_snapshot_bond_t()
    ctypes.memmove(int(bond.sub_trading_phase_code) + 5 * 9, b"T1", 2)
    assert bond.get_sub_trading_phase_code(5) == "T1"
    with pytest.raises(IndexError, match=r"^sub_trading_phase_code index out of range \(0-5\)$"):
        bond.get_sub_trading_phase_code(6)
    static = p.trv_static_quote_full_info_t()
    static.security_name = "Name"
    assert (static.get_security_name(), static.get_security_status()) == ("Name", "")


def test_helpers_refuse_none():
    with pytest.raises(TypeError, match="^in method 'trv_sse_l1_snapshot_t_get_bid_px', argument 1 of type 'nq::trv_sse_l1_snapshot_t \\*'$"):
        m.trv_sse_l1_snapshot_t_get_bid_px(None, 0)


def test_decoders_over_no_payload():
    for cls in (p.TRVQuoteDecoder, p.MQRQuoteDecoder):
        decoder = cls(p.TRV_SSE_L1, None, 0)
        assert decoder.get_next() is None
    item = p.TRVQuoteItem()
    assert item.data.sse_l1_index is None
    snap = p.trv_sse_l1_index_t()
    item.data.sse_l1_index = snap
    assert item.data.sse_l1_index.this == snap.this and not snap.this.own()
    item.data.sse_l1_index = None
    assert item.data.sse_l1_index is None


@pytest.mark.parametrize("cls,mc_type", [(p.TRVQuoteDecoder, p.TRV_SSE_L1), (p.MQRQuoteDecoder, p.DVS_SSE_L2_STOCK_TICK)])
def test_decoders_read_no_further_than_their_packet(cls, mc_type):
    index = p.trv_sse_l1_index_t()  # 114 bytes
    for length in (115, 440, 0xFFFFFFFF):
        with pytest.raises(OverflowError, match="^in method 'new_%s', argument 3: %d bytes exceed the 114 bytes of "
                                                "the object$" % (cls.__name__, length)):
            cls(mc_type, index, length)
    decoder = cls(mc_type, index, 114)
    while decoder.get_next() is not None:
        pass
    # a packet that is an array field: as long as the array
    snapshot = p.trv_sse_l1_snapshot_t()
    cls(mc_type, snapshot.bid_px, 40)
    with pytest.raises(OverflowError):
        cls(mc_type, snapshot.bid_px, 41)


# Sizes of the records the decoders' union members point to.
LEVEL2_MEMBERS = {"sse_lev2_snap": 440, "sse_lev2_tick_merge": 72, "sse_lev2_idx": 80, "sse_lev2_bond_snap": 424,
                  "sse_lev2_bond_tick": 96, "sze_lev2_snap": 376, "sze_lev2_order": 72, "sze_lev2_exe": 72,
                  "sze_lev2_idx": 96, "sze_lev2_bond_snap": 400, "sze_lev2_bond_order": 72, "sze_lev2_bond_exe": 72}
LEVEL1_MEMBERS = {"sse_l1_index": 114, "sse_l1_snapshot": 330, "szse_l1_index": 117, "szse_l1_snapshot": 413,
                  "szse_l1_snapshot_bond": 427}


def past_the_packet(member, size, left):
    return "^in method '%s_get': %d bytes exceed the %d bytes of the packet at the record$" % (member, size, left)


def test_a_level2_record_in_on_quote_shows_no_byte_of_an_earlier_datagram():
    # A 72-byte tick whose type byte says snapshot (39), received into the
    # buffer a 1,400-byte datagram filled with 0xEE just before.
    seen = []

    class Quotes(p.TRVQuoteSpi):
        def on_quote(self, mc_type, msg_data, msg_len):
            item = p.MQRQuoteDecoder(mc_type, msg_data, msg_len).get_next()
            if msg_len != 72:
                return
            row = [item.data_type, m._trv_bytes(item.data.sse_lev2_tick_merge) == b"\x11" * 8 + b"\x27" + b"\x11" * 63]
            try:
                row.append(m._trv_bytes(item.data.sse_lev2_snap)[72:])  # what the snapshot shows past the tick
            except OverflowError as e:
                row.append(str(e))
            seen.append(row)

    spi = Quotes()
    driver.fire("quote", int(spi.this), "level2_after_a_longer_datagram")
    assert len(seen) == 1 and seen[0][2] != b"\xee" * 368, "the view shows the earlier datagram's bytes"
    assert seen == [[p.SSE_LEV2_TICK_MERGE_MSG_TYPE, True,
                     "in method 'mqr_quote_data_union_t_sse_lev2_snap_get': 440 bytes exceed the 72 bytes of the "
                     "packet at the record"]]


@pytest.mark.parametrize("decoder,mc_type,packet_bytes,given,members", [
    # one 72-byte tick given out of a 1,400-byte packet: only the 72-byte members
    (p.MQRQuoteDecoder, p.DVS_SSE_L2_STOCK_TICK, b"\xee" * 1400, 72, LEVEL2_MEMBERS),
    # a 114-byte index record (its 16-byte header first) given out of 400 bytes
    (p.TRVQuoteDecoder, p.TRV_SSE_L1, b"\x00" * 400, 130, LEVEL1_MEMBERS),
])
def test_union_members_of_a_decoded_item_lie_within_the_bytes_given(decoder, mc_type, packet_bytes, given,
                                                                      members):
    packet = p.QuoteMCTypeArray64(len(packet_bytes) // 2)
    m._trv_load(packet, packet_bytes)
    item = decoder(mc_type, packet, given).get_next()
    record_at = given - (72 if decoder is p.MQRQuoteDecoder else 114)
    left = given - record_at
    for member, size in members.items():
        if size <= left:
            assert len(m._trv_bytes(getattr(item.data, member))) == size
        else:
            with pytest.raises(OverflowError, match=past_the_packet(type(item.data).__name__ + "_" + member, size,
                                                                   left)):
                getattr(item.data, member)
    # a union that no decoder fills is not bounded by one
    free = p.MQRQuoteItem() if decoder is p.MQRQuoteDecoder else p.TRVQuoteItem()
    assert all(getattr(free.data, member) is None for member in members)
