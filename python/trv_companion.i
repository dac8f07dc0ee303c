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
    object.__setattr__(self, name, value)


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
    for cls in list(globals().values()):
        if not isinstance(cls, type) or cls.__module__ != __name__ or "thisown" not in vars(cls):
            continue
        if hasattr(cls, "data_count") and hasattr(cls, "get") and cls.__name__.endswith("List"):
            cls.__len__ = _trv_list_len
            cls.__iter__ = _trv_list_iter
            cls.__getitem__ = _trv_list_getitem
        elif issubclass(cls, configurations):
            cls.__setattr__ = _trv_refusing_setattr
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
%}
