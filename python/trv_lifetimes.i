// Lifetimes of what reaches Python pointing into native memory.
//
// The records, lists and market-data payloads that the library hands to a
// callback live only during the call. When the up-call returns:
//  - a record (or a row taken from a list) that Python still holds is copied
//    into memory of its own and goes on working; views into it follow it
//    into the copy;
//  - a list or payload, and whatever reads it (decoders, their items, the
//    records they point to), is marked gone: every later use raises
//    ReferenceError naming the object instead of reading freed memory.
// An object destroyed by an explicit delete_<Class> is marked gone the same
// way, and so are the views into it.

%{
namespace trv_py {

typedef void* (*copy_fn)(const void*);

// A record copied out of memory that goes away; released by the class's
// delete function like any record made in Python.
template <class T>
static void* copy_record(const void* p) {
    return new (std::nothrow) T(*static_cast<const T*>(p));
}

// What one up-call handed out: the pointer argument it converts (declared
// with that argument, so it is finished when the up-call returns, also when
// an exception leaves it) and the rows of library lists taken meanwhile on
// this thread.
class HandOut {
public:
    HandOut(PyObject* obj, copy_fn copy, size_t size) : prev_(top_) {
        if (size > 0) set_span(obj, (Py_ssize_t)size);
        self_ = entry(obj, copy, size, false);
        top_ = this;
    }
    ~HandOut() {
        top_ = prev_;
        // A thread that the finalising interpreter ended inside the up-call
        // (its stack unwinding now) holds no lock: the objects are left to
        // the finalisation.
        if (SWIG_Python_ThreadEnded()) return;
        finish(self_);
        for (Entry& e : rows_) finish(e);
    }
    // A row taken from a library list while an up-call runs on this thread.
    static void row(PyObject* obj, copy_fn copy, size_t size) {
        if (top_) {
            Entry e = entry(obj, copy, size, true);
            if (e.sobj) top_->rows_.push_back(e);
        }
    }

private:
    struct Entry {
        PyObject* obj;
        SwigPyObject* sobj;
        copy_fn copy;
        size_t size;
        bool held;
    };
    static Entry entry(PyObject* obj, copy_fn copy, size_t size, bool held) {
        Entry e = {obj, swig_this(obj), copy, size, held};
        if (e.sobj && held) Py_INCREF(obj);
        return e;
    }
    // Called with the interpreter lock held (the up-call holds it until
    // after its arguments are released).
    static void finish(Entry& e) {
        SwigPyObject* s = e.sobj;
        if (!s) return;
        if (!s->gone && !s->moved_from) {
            // Held elsewhere than by this up-call: the proxy by someone else,
            // or the wrapped object by the proxy and by a view or a copy of
            // `this`.
            bool kept = Py_REFCNT(e.obj) > 1 || (e.obj != (PyObject*)s && Py_REFCNT((PyObject*)s) > 1);
            SwigPyClientData* data = s->ty ? (SwigPyClientData*)s->ty->clientdata : nullptr;
            void* copy = (kept && e.copy && data && data->destroy) ? e.copy(s->ptr) : nullptr;
            if (copy) {
                s->moved_from = s->ptr;
                s->moved_size = e.size;
                s->ptr = copy;
                s->own = SWIG_POINTER_OWN;
                Py_XINCREF(Swig_Capsule_global);   // as for any owned object
                Py_CLEAR(s->keep);                 // no longer reads its list
            } else {
                s->gone = SWIG_GONE_RETURNED;
            }
        }
        if (e.held) Py_DECREF(e.obj);
    }

    Entry self_;
    std::vector<Entry> rows_;
    HandOut* prev_;
    static thread_local HandOut* top_;
};
thread_local HandOut* HandOut::top_ = nullptr;

// A decoder made over `len` bytes at `data` holds a window of exactly those
// bytes (a void * object whose span is `len`), and the window holds the
// object given: what the decoder hands out is bounded by the window, not by
// the whole object (a receive buffer, an array) the bytes lie in, and the
// object's end still ends the decoder's use.
static void keep_window(PyObject* decoder, PyObject* packet, const void* data, size_t len, swig_type_info* void_type) {
    PyObject* window = data ? SWIG_NewPointerObj(const_cast<void*>(data), void_type, 0) : nullptr;
    if (!window) {
        PyErr_Clear();
        keep(decoder, packet, 0);
        return;
    }
    set_span(window, (Py_ssize_t)len);
    keep(window, packet, 0);
    keep(decoder, window, 0);
    Py_DECREF(window);
}

// The window of the decoder whose item holds the union `obj` (union, item,
// decoder, window: each holds the next); null for a union that no decoder
// filled (an item made in Python).
static SwigPyObject* decoder_window(PyObject* obj, swig_type_info* void_type) {
    SwigPyObject* s = swig_this(obj);
    for (int hops = 0; s && hops < 3; ++hops) s = swig_this(s->keep);
    return s && s->ty == void_type && s->span >= 0 ? s : nullptr;
}

// A record of `size` bytes at `record`, pointed to by a member of the union
// `obj`, lies within its decoder's window; OverflowError (with the
// interpreter lock held) when it does not.
static bool decoded_record_within(PyObject* obj, const void* record, size_t size, const char* where,
                                  swig_type_info* void_type) {
    SwigPyObject* window = record ? decoder_window(obj, void_type) : nullptr;
    if (!window) return true;
    const char* start = static_cast<const char*>(window->ptr);
    const char* end = start + window->span;
    const char* at = static_cast<const char*>(record);
    const Py_ssize_t left = at >= start && at <= end ? (Py_ssize_t)(end - at) : 0;
    if ((size_t)left >= size) return true;
    PyErr_Format(PyExc_OverflowError, "in method '%s': %zu bytes exceed the %zd bytes of the packet at the record",
                 where, size, left);
    return false;
}

// After an explicit delete_<Class>: the object and the views into it refuse
// every later use.
static void mark_deleted(PyObject* obj) {
    SwigPyObject* s = swig_this(obj);
    if (s) s->gone = SWIG_GONE_DELETED;
}

// Set by a library list's get for its result (a row that reads the list).
static thread_local bool library_row = false;
static bool take_library_row() {
    bool r = library_row;
    library_row = false;
    return r;
}

}  // namespace trv_py

// Method names of up-calls: one interned str per call site, made once, so
// that the lookup by name (still made at every up-call, so a method replaced
// at run time is found) hits the type's attribute cache.
#define SWIG_Python_str_FromChar(name) \
  ([]() -> PyObject* { static PyObject* s = PyUnicode_InternFromString(name); Py_XINCREF(s); return s; }())
%}

// Record arguments of callbacks.
%typemap(directorin) SWIGTYPE const * %{
  $input = SWIG_NewPointerObj(SWIG_as_voidptr($1), $descriptor, 0);
  trv_py::HandOut trv_hand_out_$1_name($input, &trv_py::copy_record< $1_basetype >, sizeof($1_basetype));
%}
// The market-data payload of on_quote: not copied; its length is known.
%typemap(directorin) void const *msg_data %{
  $input = SWIG_NewPointerObj(SWIG_as_voidptr($1), $descriptor, 0);
  trv_py::set_span($input, (Py_ssize_t)msg_len);
  trv_py::HandOut trv_hand_out_$1_name($input, nullptr, 0);
%}

// delete_<Class>: the object is gone once its native object is destroyed.
%typemap(argout) SWIGTYPE *self %{
  if (std::strncmp("$symname", "delete_", 7) == 0) trv_py::mark_deleted(swig_obj[0]);
%}

// A decoder holds the bytes it reads (a window over the object given, which
// it holds in turn); an item holds its decoder.
%typemap(ret) nq::TRVQuoteDecoder *, nq::mqr::MQRQuoteDecoder * %{
  trv_py::set_span($result, trv_py::unit_of($1));
  if (std::strncmp("$symname", "new_", 4) == 0) trv_py::keep_window($result, swig_obj[1], arg2, arg3, $descriptor(void *));
%}
%typemap(ret) nq::TRVQuoteItem *, nq::mqr::MQRQuoteItem * %{
  trv_py::set_span($result, trv_py::unit_of($1));
  if (std::strstr("$symname", "_get_next")) trv_py::keep($result, swig_obj[0], 0);
%}
// The record a member of a decoded item's union points to lies within the
// bytes the decoder was given: a member whose record would run past them
// (one that the item's type does not name) raises OverflowError instead of
// showing what lies beyond, such as an earlier datagram's bytes in the
// receiver's buffer.
%define TRV_DECODED_RECORD(Type, Member)
%typemap(ret) Type const *Member %{
  if (!trv_py::decoded_record_within(swig_obj[0], $1, sizeof(Type), "$symname", $descriptor(void *))) {
    Py_DECREF($result);
    SWIG_fail;
  }
  trv_py::set_span($result, trv_py::unit_of($1));
  if (trv_py::member_accessor("$symname", "$1_name", "_get")) trv_py::keep($result, swig_obj[0], 0);
%}
%enddef
TRV_DECODED_RECORD(nq::trv_sse_l1_index_t, sse_l1_index)
TRV_DECODED_RECORD(nq::trv_sse_l1_snapshot_t, sse_l1_snapshot)
TRV_DECODED_RECORD(nq::trv_szse_l1_index_t, szse_l1_index)
TRV_DECODED_RECORD(nq::trv_szse_l1_snapshot_t, szse_l1_snapshot)
TRV_DECODED_RECORD(nq::trv_szse_l1_snapshot_bond_t, szse_l1_snapshot_bond)
TRV_DECODED_RECORD(sse_dvs_lev2, sse_lev2_snap)
TRV_DECODED_RECORD(sse_dvs_tick_merge, sse_lev2_tick_merge)
TRV_DECODED_RECORD(sse_dvs_idx, sse_lev2_idx)
TRV_DECODED_RECORD(sse_dvs_bond_snap, sse_lev2_bond_snap)
TRV_DECODED_RECORD(sse_dvs_bond_tick, sse_lev2_bond_tick)
TRV_DECODED_RECORD(sze_dvs_lev2, sze_lev2_snap)
TRV_DECODED_RECORD(sze_dvs_order, sze_lev2_order)
TRV_DECODED_RECORD(sze_dvs_exe, sze_lev2_exe)
TRV_DECODED_RECORD(sze_dvs_idx, sze_lev2_idx)
TRV_DECODED_RECORD(sze_dvs_bond_snap, sze_lev2_bond_snap)
TRV_DECODED_RECORD(sze_dvs_bond_order, sze_lev2_bond_order)
TRV_DECODED_RECORD(sze_dvs_bond_exe, sze_lev2_bond_exe)
// A decoder reads `len` bytes from the packet: no more than the object given
// holds, where its size is known.
%define TRV_DECODER_LENGTH(Ctor)
%exception Ctor %{
  if (!trv_py::within_span(swig_obj[1], (size_t)arg3, "$symname", 3)) SWIG_fail;
  $action
%}
%enddef
TRV_DECODER_LENGTH(nq::TRVQuoteDecoder::TRVQuoteDecoder)
TRV_DECODER_LENGTH(nq::mqr::MQRQuoteDecoder::MQRQuoteDecoder)
