// Records as values: the bytes of a record object, and bytes written into
// one. The companion module builds copy, deepcopy, pickle and == of records
// on these two (trv_companion.i); they are not part of the documented
// surface (their names begin with an underscore).

%{
namespace trv_py {

// The native memory of a wrapped object and the bytes known to lie there,
// after the checks every conversion makes (a gone object raises
// ReferenceError, a view of a record copied out of a callback follows it).
static bool object_bytes(PyObject* obj, const char* where, char** at, Py_ssize_t* size) {
    void* p = nullptr;
    int res = obj == Py_None ? SWIG_ERROR : SWIG_ConvertPtr(obj, &p, 0, 0);
    SwigPyObject* s = swig_this(obj);
    if (!SWIG_IsOK(res) || !p || !s || s->span < 0) {
        if (!PyErr_Occurred()) {
            PyErr_Format(PyExc_TypeError, "%s: argument 1 must be a record object of this module", where);
        }
        return false;
    }
    *at = static_cast<char*>(p);
    *size = s->span;
    return true;
}

// _trv_bytes(obj): every byte known to lie at the object's address (a
// record, or the whole array a view of an array shows).
static PyObject* record_bytes(PyObject*, PyObject* args) {
    PyObject* obj = nullptr;
    if (!SWIG_Python_UnpackTuple(args, "_trv_bytes", 1, 1, &obj)) return nullptr;
    char* at = nullptr;
    Py_ssize_t size = 0;
    if (!object_bytes(obj, "_trv_bytes", &at, &size)) return nullptr;
    return PyBytes_FromStringAndSize(at, size);
}

// _trv_load(obj, data): writes data at the object's address; data may not
// be longer than what lies there.
static PyObject* record_load(PyObject*, PyObject* args) {
    PyObject* obj[2] = {nullptr, nullptr};
    if (!SWIG_Python_UnpackTuple(args, "_trv_load", 2, 2, obj)) return nullptr;
    char* at = nullptr;
    Py_ssize_t size = 0;
    if (!object_bytes(obj[0], "_trv_load", &at, &size)) return nullptr;
    if (!PyBytes_Check(obj[1])) {
        PyErr_SetString(PyExc_TypeError, "_trv_load: argument 2 must be bytes");
        return nullptr;
    }
    Py_ssize_t n = PyBytes_GET_SIZE(obj[1]);
    if (n > size) {
        PyErr_Format(PyExc_OverflowError, "_trv_load: %zd bytes exceed the %zd bytes of the object", n, size);
        return nullptr;
    }
    std::memcpy(at, PyBytes_AS_STRING(obj[1]), (size_t)n);
    Py_RETURN_NONE;
}

}  // namespace trv_py

static PyObject* trv_record_bytes(PyObject* self, PyObject* args) { return trv_py::record_bytes(self, args); }
static PyObject* trv_record_load(PyObject* self, PyObject* args) { return trv_py::record_load(self, args); }
%}

%native(_trv_bytes) PyObject* trv_record_bytes(PyObject*, PyObject*);
%native(_trv_load) PyObject* trv_record_load(PyObject*, PyObject*);
