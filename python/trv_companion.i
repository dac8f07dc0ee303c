// What a Python user expects of the companion module's classes, on top of the
// flat surface: records and configurations refuse attributes they do not
// have (a misspelt field must not be accepted silently), records show their
// fields when printed, and result lists work with len(), iteration and
// indexing. Nothing here adds to the extension module itself.

%pythoncode %{
_trv_settable_names = {}


def _trv_settable(cls):
    """Names an instance of cls may set: its properties, this and thisown."""
    names = _trv_settable_names.get(cls)
    if names is None:
        names = {"this", "thisown"}
        for klass in cls.__mro__:
            names.update(name for name, value in vars(klass).items() if isinstance(value, property))
        names = _trv_settable_names[cls] = frozenset(names)
    return names


def _trv_refusing_setattr(self, name, value):
    # A subclass of the user's own may add attributes.
    if type(self).__module__ == __name__ and name not in _trv_settable(type(self)):
        raise AttributeError("'%s' object has no attribute '%s'" % (type(self).__name__, name))
    if name == "report_id" and isinstance(value, bytes):
        _trv_set_report_id(self, value)
        return
    try:
        object.__setattr__(self, name, value)
    except TypeError as refused:
        too_long = _trv_text_too_long(self, name, value, refused)
        if too_long is None:
            raise
        raise too_long from None


# A report id reads as its 32 bytes; the same bytes may be written back (the
# field's setter takes a text of at most 31 bytes). Where the field lies in
# a record class is found once, from a record holding a marked id.
_trv_report_id_offsets = {}


def _trv_set_report_id(record, value):
    if len(value) > 32:
        raise TextTooLongError("report_id holds at most 32 bytes: %d given" % len(value))
    cls = _trv_record_base(type(record))
    offset = _trv_report_id_offsets.get(cls)
    if offset is None:
        probe = cls()
        object.__setattr__(probe, "report_id", "\x01" * 31)
        offset = _trv_report_id_offsets[cls] = _py_trv_api._trv_bytes(probe).index(b"\x01" * 31)
    data = _py_trv_api._trv_bytes(record)[:offset] + value.ljust(32, b"\0")
    _py_trv_api._trv_load(record, data)


class TextTooLongError(ValueError, TypeError):
    """A text longer than the field it is given for. A ValueError, and a
    TypeError as well: the module's setters raise TypeError for it."""


# The declared type of a fixed text field, as a refused setter names it:
# "char [9]", "char [(9)]" or "char [nq::CONST_BIZ_NO_LEN]".
_trv_text_field_type = None


def _trv_text_too_long(record, name, value, refused):
    """The error for a str too long for text field name, or None when refused
    is about something else. Security codes keep the setter's own text."""
    global _trv_text_field_type
    if not isinstance(value, str):
        return None
    if _trv_text_field_type is None:
        import re
        _trv_text_field_type = re.compile(r"argument 2 of type 'char \[\(?([A-Za-z_:0-9]+)\)?\]'$")
    match = _trv_text_field_type.search(str(refused))
    if match is None:
        return None
    size = match.group(1)
    if size.isdigit():
        size = int(size)
    else:
        size = getattr(cvar, size.split("::")[-1], None) or globals().get(size.split("::")[-1])
    try:
        length = len(value.encode("utf-8"))
    except UnicodeEncodeError:
        return None  # not text the field can hold at all: the setter's own error
    if not isinstance(size, int) or length < size:
        return None
    if "CONST_STR_SECURITY_CODE_LEN" in match.group(0):
        return TextTooLongError(str(refused))
    return TextTooLongError("text too long for %s.%s: %d bytes (UTF-8), at most %d fit in its %d-byte field"
                            % (type(record).__name__, name, length, size - 1, size))


def _trv_fields(cls):
    """The field properties of a record class, in declaration order."""
    return [name for name, value in vars(cls).items() if isinstance(value, property) and name != "thisown"]


def _trv_record_repr(self):
    parts = []
    try:
        for name in _trv_fields(type(self)):
            value = getattr(self, name)
            if value is None or isinstance(value, (int, float, str, bytes)):
                parts.append("%s=%r" % (name, value))
            else:
                # An embedded record, an array or a pointer: named, not expanded.
                parts.append("%s=<%s>" % (name, type(value).__name__ if hasattr(value, "this") else "array"))
    except ReferenceError as gone:
        return "<%s: %s>" % (type(self).__name__, gone)
    return "%s(%s)" % (type(self).__name__, ", ".join(parts))


def _trv_list_len(self):
    return self.data_count()


def _trv_list_iter(self):
    for index in range(self.data_count()):
        yield self.get(index)


def _trv_list_getitem(self, index):
    count = self.data_count()
    if isinstance(index, slice):
        return [self.get(i) for i in range(*index.indices(count))]
    if not isinstance(index, int):
        raise TypeError("list indices must be integers or slices, not %s" % type(index).__name__)
    if index < 0:
        index += count
    if not 0 <= index < count:
        raise IndexError("list index out of range")
    return self.get(index)


# Records as values. A record object may be a view (of an embedded record,
# of a row of a list, of what a callback received): a copy is a record of
# its own, made from the bytes of the record the view shows.
_trv_record_sizes = {}
# The record classes whose fields hold addresses into a received packet:
# copying them would copy the addresses, not the records.
_trv_pointer_records = ()
# Records whose text fields are pointers that the record owns: copied and
# pickled field by field, never byte for byte.
_trv_text_pointer_records = ()
# Element formats of the arrays of numbers, by the type of their view
# (struct codes: the records are packed, so no alignment).
_trv_array_formats = {
    "unsigned char *": "B", "signed char *": "b", "short *": "h", "unsigned short *": "H", "int *": "i",
    "unsigned int *": "I", "long long *": "q", "unsigned long long *": "Q", "enum nq::QuoteMCType *": "H",
}


def _trv_record_base(cls):
    """The module's record class that cls is or derives from."""
    for klass in cls.__mro__:
        if klass.__module__ == __name__ and getattr(klass, "_trv_is_record", False):
            return klass
    raise TypeError("%s is not a record class" % cls.__name__)


def _trv_record_size(cls):
    size = _trv_record_sizes.get(cls)
    if size is None:
        size = _trv_record_sizes[cls] = len(_py_trv_api._trv_bytes(cls()))
    return size


def _trv_record_extras(self):
    """Attributes that a subclass of the program's own added."""
    return {k: v for k, v in vars(self).items() if k not in ("this", "thisown")}


def _trv_refuse_pointer_record(self):
    if isinstance(self, _trv_pointer_records):
        raise TypeError("a %s holds addresses into a received packet and is not copied; copy the records "
                        "it points to" % type(self).__name__)


def _trv_new_record(cls, extras):
    base = _trv_record_base(cls)
    new = cls.__new__(cls)
    base.__init__(new)
    for name, value in extras.items():
        object.__setattr__(new, name, value)
    return new


def _trv_record_from_bytes(cls, data, extras=None):
    """A new record of class cls holding the bytes data (what pickle calls)."""
    new = _trv_new_record(cls, extras or {})
    if len(data) != _trv_record_size(_trv_record_base(cls)):
        raise ValueError("%d bytes are no %s" % (len(data), _trv_record_base(cls).__name__))
    _py_trv_api._trv_load(new, data)
    return new


def _trv_record_from_fields(cls, fields, extras=None):
    new = _trv_new_record(cls, extras or {})
    for name, value in fields.items():
        if value is not None:   # a new record's texts are null already
            setattr(new, name, value)
    return new


def _trv_record_state(self):
    """How the record is rebuilt: its bytes, or its fields for a record whose
    texts are pointers."""
    _trv_refuse_pointer_record(self)
    if isinstance(self, _trv_text_pointer_records):
        return _trv_record_from_fields, {name: getattr(self, name) for name in _trv_fields(type(self))}
    base = _trv_record_base(type(self))
    return _trv_record_from_bytes, _py_trv_api._trv_bytes(self)[:_trv_record_size(base)]


def _trv_record_copy(self):
    make, state = _trv_record_state(self)
    return make(type(self), state, _trv_record_extras(self))


def _trv_record_deepcopy(self, memo):
    import copy
    make, state = _trv_record_state(self)
    new = make(type(self), state, copy.deepcopy(_trv_record_extras(self), memo))
    memo[id(self)] = new
    return new


def _trv_record_reduce(self):
    make, state = _trv_record_state(self)
    return make, (type(self), state, _trv_record_extras(self))


def _trv_field_value(value):
    """A field's value as plain Python data: records as dicts, arrays as lists."""
    if value is None or isinstance(value, (int, float, str, bytes)):
        return value
    if getattr(type(value), "_trv_is_record", False):
        base = _trv_record_base(type(value))
        size = _trv_record_size(base)
        data = _py_trv_api._trv_bytes(value)
        if len(data) == size:
            return value.to_dict()
        # A view of an array of records (price levels): each element.
        return [_trv_record_from_bytes(base, data[i:i + size]).to_dict() for i in range(0, len(data), size)]
    kind = repr(value).split("'")[1] if "'" in repr(value) else ""
    data = _py_trv_api._trv_bytes(value)
    if kind == "char (*)[9]":
        rows = [data[i:i + 9] for i in range(0, len(data), 9)]
        return [row.split(b"\0", 1)[0].decode("utf-8", "surrogateescape") for row in rows]
    code = _trv_array_formats.get(kind)
    if code is None:
        raise TypeError("no plain value for a field of type '%s'" % kind)
    import struct
    return list(struct.unpack("<%d%s" % (len(data) // struct.calcsize(code), code), data))


def _trv_record_to_dict(self):
    """The record's fields as a dict, in declaration order: numbers, texts
    and bytes as they read, embedded records as dicts, arrays as lists. A
    copy: changing it does not change the record."""
    return {name: _trv_field_value(getattr(self, name)) for name in _trv_fields(_trv_record_base(type(self)))}


def _trv_record_eq(self, other):
    if not isinstance(other, _trv_record_base(type(self))):
        return NotImplemented
    return self.to_dict() == other.to_dict()



# Objects that are not values. A list handed to a callback, a decoder, a
# callback object and an iterator hold addresses of memory that is not
# theirs: a copy would share it (and a list's rows die with the callback),
# so copying one is refused with the reason.
def _trv_refuse_copy(cls, reason):
    def refuse(self):
        raise TypeError("%s %s" % (type(self).__name__, reason))

    def __copy__(self):
        refuse(self)

    def __deepcopy__(self, memo):
        refuse(self)

    def __reduce__(self):
        refuse(self)

    cls.__copy__, cls.__deepcopy__, cls.__reduce__ = __copy__, __deepcopy__, __reduce__


_trv_list_reason = ("is a view of library memory, valid only during the callback that received it: copy its "
                    "rows instead (copy.copy(row), or [copy.copy(row) for row in rows])")
_trv_decoder_reason = ("is a view of library memory (the payload of on_quote, valid only during that call): "
                       "copy the records it yields instead")
_trv_spi_reason = ("is bound to the library as one callback object; a copy would share its native object: make "
                   "another instance instead")
_trv_iterator_reason = "is a view of its container's memory: copy the container instead"


# The library's one facade of its kind in this process.
def _trv_facade_copy(self):
    return self


def _trv_facade_deepcopy(self, memo):
    return self


def _trv_facade_reduce(self):
    raise TypeError("%s is the library's facade of this process, not a value: call %s.create() where it is "
                    "needed" % (type(self).__name__, type(self).__name__))


# A QuoteMCTypeArray64 and a VectorString are values of their own: a copy is
# a new array or vector with the same elements.
def _trv_array_copy(self):
    new = type(self)(len(_py_trv_api._trv_bytes(self)) // 2)
    _py_trv_api._trv_load(new, _py_trv_api._trv_bytes(self))
    return new


def _trv_array_deepcopy(self, memo):
    return _trv_array_copy(self)


def _trv_array_reduce(self):
    data = _py_trv_api._trv_bytes(self)
    return _trv_array_from_bytes, (type(self), data)


def _trv_array_from_bytes(cls, data):
    new = cls(len(data) // 2)
    _py_trv_api._trv_load(new, data)
    return new


def _trv_vector_copy(self):
    return type(self)(self)


def _trv_vector_deepcopy(self, memo):
    return type(self)(self)


def _trv_vector_reduce(self):
    return type(self), (list(self),)


# Callback objects, checked when given to initialize: a method that cannot
# take the callback's arguments would lose every event (the library cannot
# take the TypeError), an object whose class skipped super().__init__() is
# bound to nothing, and a method named like no callback is never called.
_trv_warned_names = set()


def _trv_callback_interface(spi):
    for iface in (TRVPrivilegeSpi, TRVTradeSpi, TRVQuoteSpi):
        if isinstance(spi, iface):
            return iface
    return None


def _trv_check_callbacks(spi):
    import difflib
    import inspect
    import warnings
    iface = _trv_callback_interface(spi)
    if iface is None:
        return  # None or another type: the wrapper's own error
    cls = type(spi)
    if "this" not in vars(spi):
        raise TypeError("%s object is not bound to the library: %s.__init__ did not call super().__init__()"
                        % (cls.__name__, cls.__name__))
    if cls.__module__ == __name__:
        return
    callbacks = {name: value for name, value in inspect.getmembers(iface, inspect.isfunction)
                 if name.startswith("on_")}
    for name, base in callbacks.items():
        method = getattr(spi, name, None)
        if getattr(method, "__func__", None) is base or not callable(method):
            continue
        if inspect.iscoroutinefunction(method) or inspect.isasyncgenfunction(method):
            # Called on a library thread, it would only make a coroutine that
            # nothing awaits: the event would be lost without a word.
            raise TypeError("%s.%s is a coroutine function (async def): the library calls callbacks on its own "
                            "threads and cannot await them; define it with def and hand the event to the event "
                            "loop with loop.call_soon_threadsafe" % (cls.__name__, name))
        params = list(inspect.signature(base).parameters)[1:]
        try:
            inspect.signature(method).bind(*params)
        except TypeError:
            raise TypeError("%s.%s cannot take the %d arguments of the callback (%s)"
                            % (cls.__name__, name, len(params), ", ".join(params))) from None
        except ValueError:
            pass  # no signature to check
    for name in dir(cls):
        if name.startswith("on_") and name not in callbacks and (cls, name) not in _trv_warned_names:
            _trv_warned_names.add((cls, name))
            near = difflib.get_close_matches(name, list(callbacks), n=1)
            warnings.warn("%s.%s is named like no callback of %s and is never called%s"
                          % (cls.__name__, name, iface.__name__, " (did you mean %s?)" % near[0] if near else ""),
                          stacklevel=3)


def _trv_checking_initialize(method):
    import functools
    import inspect
    signature = inspect.signature(method)

    @functools.wraps(method)
    def initialize(self, *args, **kwargs):
        _trv_check_callbacks(list(signature.bind(self, *args, **kwargs).arguments.values())[-1])
        return method(self, *args, **kwargs)

    return initialize


# The sender lookups write their two results through references that Python
# has no objects for; their methods also take the xid (or business number)
# alone and return the pair. Two uint64_t arrays of a record of the module's
# own serve as the two cells (the lookups copy through aligned temporaries).
def _trv_sender_pair(flat, self, key, refs):
    if refs:
        return flat(self, key, *refs)
    cells = trv_sse_l1_snapshot_t()
    session_id, trade_token = cells.bid_px, cells.bid_volume
    flat(self, key, session_id, trade_token)
    import struct
    return (struct.unpack_from("<Q", _py_trv_api._trv_bytes(session_id))[0],
            struct.unpack_from("<Q", _py_trv_api._trv_bytes(trade_token))[0])


def _trv_sender_lookups():
    def get_xid_sender(self, xid, *refs):
        return _trv_sender_pair(_py_trv_api.TRVTradeApi_get_xid_sender, self, xid, refs)

    def get_biz_sender(self, biz_no, *refs):
        return _trv_sender_pair(_py_trv_api.TRVTradeApi_get_biz_sender, self, biz_no, refs)

    pair = ("\n        With the key alone: returns (session_id, trade_token), (0, 0) when no sender is known."
            "\n        With two wrapped uint64_t objects: writes them, returns None.\n        ")
    for method in (get_xid_sender, get_biz_sender):
        method.__doc__ = (vars(TRVTradeApi)[method.__name__].__doc__ or "").rstrip() + pair
        method.__qualname__ = "TRVTradeApi." + method.__name__
        setattr(TRVTradeApi, method.__name__, method)


# Socket addresses of a configuration as Python values: (dotted text, port).
# Local address 0 is at offset 8 and address 1 at offset 24 of either kind
# of configuration (the layout is fixed); the gateway list is read through
# the flat accessor's view of its slots.
def _trv_address(data):
    import socket
    import struct
    return socket.inet_ntoa(data[4:8]), struct.unpack_from(">H", data, 2)[0]


def _trv_config_addresses(cls, flat_agw_addrs, second_side):
    def get_local_addr(self, index):
        if isinstance(index, bool) or not isinstance(index, int):
            raise TypeError("get_local_addr: index must be an int, not %s" % type(index).__name__)
        if index not in (0, 1):
            raise IndexError("get_local_addr error, index is neither 0 (the gateway side) nor 1 (%s): "
                             "{ index = %d }" % (second_side, index))
        at = 8 + 16 * index
        return _trv_address(_py_trv_api._trv_bytes(self)[at:at + 16])

    def agw_addrs(self):
        data = _py_trv_api._trv_bytes(flat_agw_addrs(self))
        return [_trv_address(data[16 * i:16 * i + 16]) for i in range(self.agw_count())]

    get_local_addr.__doc__ = ("\n        Returns a local address as (dotted IPv4 text, port).\n        :type index: int"
                              "\n        :param index: 0 for the gateway side, 1 for %s\n        :rtype: (str, int)"
                              "\n        :return: (\"0.0.0.0\", 0) while unset; IndexError for another index\n"
                              "        " % second_side)
    agw_addrs.__doc__ = ("\n        Returns the gateway list as [(dotted IPv4 text, port), ...], in the order added."
                         "\n        :rtype: list of (str, int)\n        ")
    for method in (get_local_addr, agw_addrs):
        method.__qualname__ = cls.__name__ + "." + method.__name__
        setattr(cls, method.__name__, method)


# on_raw_report hands the program report_id and raw_report as bytes; an
# override that calls the base method with them must not fail. The base
# method does nothing for an object bound to itself, so bytes are checked
# against the report size and stand aside (None); the other arguments are
# converted as always.
def _trv_raw_report_base(self, session_id, msg_desc, client_id, xid, report_id, exchange_index, platform_type,
                         gateway_index, report_size, raw_report):
    if isinstance(report_id, bytes) or isinstance(raw_report, bytes):
        if isinstance(report_id, bytes) and len(report_id) > 32:
            raise TextTooLongError("report_id holds at most 32 bytes: %d given" % len(report_id))
        if isinstance(raw_report, bytes) and isinstance(report_size, int) and report_size > len(raw_report):
            raise OverflowError("in method 'TRVTradeSpi_on_raw_report', argument 10: report_size exceeds the "
                                "length of raw_report")
        report_id = None if isinstance(report_id, bytes) else report_id
        if isinstance(raw_report, bytes):
            raw_report, report_size = None, 0 if isinstance(report_size, int) and report_size >= 0 else report_size
    return _py_trv_api.TRVTradeSpi_on_raw_report(self, session_id, msg_desc, client_id, xid, report_id,
                                                 exchange_index, platform_type, gateway_index, report_size,
                                                 raw_report)


def _trv_companion():
    global _trv_pointer_records, _trv_text_pointer_records
    configurations = (TRVTradeConfig, TRVPrivilegeConfig, TRVQuoteConfig)
    not_records = (TRVTradeApi, TRVQuoteApi, TRVTradeSpi, TRVQuoteSpi, TRVQuoteDecoder, MQRQuoteDecoder,
                   VectorString, SwigPyIterator, QuoteMCTypeArray64)
    _trv_pointer_records = (TRVQuoteItem, MQRQuoteItem, trv_quote_data_union_t, mqr_quote_data_union_t)
    _trv_text_pointer_records = (trv_user_terminal_info_t,)
    for facade, name in ((TRVTradeApi, "initialize"), (TRVPrivilege, "initialize"), (TRVQuoteApi, "initialize"),
                         (TRVQuoteApi, "initialize_friendly")):
        setattr(facade, name, _trv_checking_initialize(vars(facade)[name]))
    globals()["TRVQuoteApi_initialize_friendly"] = _trv_checking_initialize(TRVQuoteApi_initialize_friendly)
    _trv_sender_lookups()
    _trv_config_addresses(TRVTradeConfig, _py_trv_api.TRVTradeConfig_agw_addrs, "the order path")
    _trv_config_addresses(TRVQuoteConfig, _py_trv_api.TRVQuoteConfig_agw_addrs, "the market-data receivers")
    _trv_raw_report_base.__doc__ = vars(TRVTradeSpi)["on_raw_report"].__doc__
    _trv_raw_report_base.__name__ = "on_raw_report"
    _trv_raw_report_base.__qualname__ = "TRVTradeSpi.on_raw_report"
    TRVTradeSpi.on_raw_report = _trv_raw_report_base
    refusals = ((TRVTradeSpi, _trv_spi_reason), (TRVQuoteSpi, _trv_spi_reason),
                (TRVQuoteDecoder, _trv_decoder_reason), (MQRQuoteDecoder, _trv_decoder_reason),
                (SwigPyIterator, _trv_iterator_reason))
    for cls, reason in refusals:
        _trv_refuse_copy(cls, reason)
    for facade in (TRVTradeApi, TRVQuoteApi):
        facade.__copy__, facade.__deepcopy__ = _trv_facade_copy, _trv_facade_deepcopy
        facade.__reduce__ = _trv_facade_reduce
    QuoteMCTypeArray64.__copy__, QuoteMCTypeArray64.__deepcopy__ = _trv_array_copy, _trv_array_deepcopy
    QuoteMCTypeArray64.__reduce__ = _trv_array_reduce
    VectorString.__copy__, VectorString.__deepcopy__ = _trv_vector_copy, _trv_vector_deepcopy
    VectorString.__reduce__ = _trv_vector_reduce
    for cls in list(globals().values()):
        if not isinstance(cls, type) or cls.__module__ != __name__ or "thisown" not in vars(cls):
            continue
        if hasattr(cls, "data_count") and hasattr(cls, "get") and cls.__name__.endswith("List"):
            cls.__len__ = _trv_list_len
            cls.__iter__ = _trv_list_iter
            cls.__getitem__ = _trv_list_getitem
            _trv_refuse_copy(cls, _trv_list_reason)
        elif issubclass(cls, configurations):
            # A configuration is a plain value, copied as records are.
            cls.__setattr__ = _trv_refusing_setattr
            cls._trv_is_record = True
            cls.__copy__ = _trv_record_copy
            cls.__deepcopy__ = _trv_record_deepcopy
            cls.__reduce__ = _trv_record_reduce
        elif not issubclass(cls, not_records) and _trv_fields(cls):
            cls.__setattr__ = _trv_refusing_setattr
            cls.__repr__ = _trv_record_repr
            cls._trv_is_record = True
            cls.__copy__ = _trv_record_copy
            cls.__deepcopy__ = _trv_record_deepcopy
            cls.__reduce__ = _trv_record_reduce
            if not issubclass(cls, _trv_pointer_records):
                cls.__eq__ = _trv_record_eq
                cls.__hash__ = None
                cls.to_dict = _trv_record_to_dict

_trv_companion()

# The type of every wrapped native pointer (the bare objects of arrays,
# payloads and the sender lookups' cells), for isinstance and type hints.
SwigPyObject = type(TRVTradeConfig().this)
%}
