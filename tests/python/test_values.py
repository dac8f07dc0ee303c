"""Records as values: copy, deepcopy and pickle give records of their own with
equal fields, == compares fields, to_dict gives the fields; a view (of an
embedded record, a row, a callback's record) copies the record it shows."""
import copy
import gc
import pickle

import pytest

import _py_trv_api as m
import _trv_py_driver as driver
import py_trv_api as p

POINTER_RECORDS = (p.TRVQuoteItem, p.MQRQuoteItem, p.trv_quote_data_union_t, p.mqr_quote_data_union_t)


def fields(cls):
    return [n for n, v in vars(cls).items() if isinstance(v, property) and n != "thisown"]


def record_classes():
    out = []
    for cls in vars(p).values():
        if (isinstance(cls, type) and cls.__module__ == p.__name__ and "thisown" in vars(cls) and fields(cls)
                and not issubclass(cls, (p.TRVTradeConfig, p.TRVQuoteConfig, p.TRVTradeApi, p.TRVQuoteApi,
                                         p.TRVTradeSpi, p.TRVQuoteSpi, p.QuoteMCTypeArray64) + POINTER_RECORDS)):
            out.append(cls)
    return sorted(out, key=lambda c: c.__name__)


RECORDS = record_classes()


def fill(rec, seed=1):
    """Sets every field to a value of its kind that is not its zero."""
    for i, name in enumerate(fields(type(rec))):
        value = getattr(rec, name)
        if isinstance(value, bool):
            setattr(rec, name, True)
        elif isinstance(value, int):
            setattr(rec, name, (seed + i) % 100 + 1)
        elif isinstance(value, float):
            setattr(rec, name, seed + i + 0.5)
        elif isinstance(value, (str, bytes)) or (value is None and isinstance(rec, p.trv_user_terminal_info_t)):
            setattr(rec, name, str((seed + i) % 10))
        elif hasattr(value, "this") and type(value).__module__ == p.__name__ and len(m._trv_bytes(value)) == len(
                m._trv_bytes(type(value)())):
            fill(value, seed + i)  # an embedded record, through its view
        else:
            # An array (of numbers, texts or price levels): printable bytes.
            size = len(m._trv_bytes(value))
            m._trv_load(value, bytes(48 + (seed + i + k) % 40 for k in range(size)))
    return rec


def test_every_record_class_is_in_the_table():
    assert len(RECORDS) == 82  # the 81 records and quote_thread_t


@pytest.mark.parametrize("cls", RECORDS, ids=lambda c: c.__name__)
def test_copies_are_records_of_their_own_with_equal_fields(cls):
    rec = fill(cls())
    expected = rec.to_dict()
    assert list(expected) == fields(cls)
    for made in (copy.copy(rec), copy.deepcopy(rec), pickle.loads(pickle.dumps(rec)),
                 pickle.loads(pickle.dumps(rec, protocol=0))):
        assert type(made) is cls and made.this.own()
        assert int(made.this) != int(rec.this)
        assert made == rec and not (made != rec) and made.to_dict() == expected
        fill(made, seed=7)  # changing the copy leaves the original alone
        assert made != rec and rec.to_dict() == expected
    other = cls()
    assert (other == rec) is False and other == cls()
    with pytest.raises(TypeError, match="unhashable"):
        hash(rec)


def test_views_copy_the_record_they_show_and_stay_views():
    lev2 = fill(p.sze_dvs_lev2())
    head = lev2.m_head
    for made in (copy.copy(head), copy.deepcopy(head), pickle.loads(pickle.dumps(head))):
        assert type(made) is p.sze_dvs_head and made == head and made.this.own()
        made.m_sequence += 1
        assert lev2.m_head.m_sequence == head.m_sequence != made.m_sequence
    head.m_sequence = 4242  # the view still writes into its record
    assert lev2.m_head.m_sequence == 4242
    level = copy.copy(lev2.m_bid_unit)  # a view of ten levels: the one it shows
    assert level.to_dict() == lev2.to_dict()["m_bid_unit"][0] and len(m._trv_bytes(level)) == len(m._trv_bytes(p.price_quantity_unit()))
    assert [u["m_price"] for u in lev2.to_dict()["m_ask_unit"]] == [lev2.get_ask_unit(i).m_price for i in range(10)]
    response = fill(p.trv_order_error_response_t())
    error = copy.deepcopy(response.error_info)
    assert error == response.error_info and error.error_msg == response.error_info.error_msg


def test_to_dict_is_plain_data_and_a_copy():
    rec = fill(p.trv_szse_l1_snapshot_t())
    d = rec.to_dict()
    assert all(isinstance(v, (int, float, str, bytes, list, dict)) for v in d.values())
    assert d["bid_px"] == [rec.get_bid_px(i) for i in range(5)]
    d["bid_px"][0] = -1
    assert rec.get_bid_px(0) != -1
    response = p.trv_order_response_t()
    assert response.to_dict()["report_id"] == bytes(32)
    bond = p.trv_szse_l1_snapshot_bond_t()
    bond.security_code = "123456"
    assert bond.to_dict()["sub_trading_phase_code"] == [""] * 6


def test_records_a_callback_received_copy_inside_and_after_it():
    kept = {}

    class Spi(p.TRVTradeSpi):
        def on_query_orders(self, session_id, request_id, orders, is_last, error_info):
            kept["copies"] = [copy.copy(row) for row in orders]
            kept["pickled"] = pickle.dumps(orders[1])
            kept["row"] = orders[2]

    spi = Spi()
    driver.fire("trade", int(spi.this), "query_orders")
    gc.collect()
    assert [r.xid for r in kept["copies"]] == [1000, 1001, 1002]
    assert pickle.loads(kept["pickled"]).xid == 1001
    assert copy.copy(kept["row"]) == kept["row"]  # the row kept became a copy itself


@pytest.mark.parametrize("cls", POINTER_RECORDS, ids=lambda c: c.__name__)
def test_records_of_packet_addresses_refuse_to_be_copied(cls):
    for make in (copy.copy, copy.deepcopy, pickle.dumps):
        with pytest.raises(TypeError, match="holds addresses into a received packet"):
            make(cls())
    assert not hasattr(cls, "to_dict")


def test_subclasses_keep_their_class_and_attributes():
    class Template(p.trv_order_insert_info_t):
        pass

    template = Template()
    template.price, template.note = 100500, ["kept"]
    made = copy.deepcopy(template)
    assert type(made) is Template and made.price == 100500 and made.note == ["kept"]
    assert made.note is not template.note
