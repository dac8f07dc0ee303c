#!/usr/bin/env python3
"""Writes the type stubs of py_trv_api (a PEP 561 stub-only package,
py_trv_api-stubs) from what the build made: the companion module SWIG wrote
(read, not imported: its classes, methods, properties, constants and
functions) and SWIG's parse tree of the interface (-xmlout: the C types of
every field, parameter and result). The C types become the Python types the
module's conversions give; what has no such type (containers, bare
pointers) is Any or SwigPyObject.

    gen_stubs.py TREE.xml py_trv_api.py OUT_DIR
"""
import ast
import os
import re
import sys
import xml.etree.ElementTree as ET

PRIVATE = re.compile(r"^_")
# Parameters that take None (the terminal information of a login), and
# callback arguments that the library passes as null (no error; the page
# reference and the level-1 quote of a failed query).
NULLABLE_ARGS = {"info"}
NULLABLE_CALLBACK_ARGS = {"error_info", "query_reference", "level1_quote"}
# Callback arguments whose Python type is not their C type's: the report id
# and the raw report arrive as bytes, the payload of on_quote as a bare
# wrapped pointer.
CALLBACK_ARGS = {"report_id": "bytes", "raw_report": "Optional[bytes]", "msg_data": "SwigPyObject"}
INTEGER_WORDS = ("int", "long", "short", "size_t", "ptrdiff_t", "char")
CONTAINERS = ("VectorString", "SwigPyIterator")
# Methods of the companion module whose Python form is its own (the sender
# lookups also return their pair; configurations give addresses as values).
COMPANION_FORMS = {
    ("TRVTradeApi", "get_xid_sender"): [
        "@overload",
        "def get_xid_sender(self, xid: int) -> Tuple[int, int]: ...",
        "@overload",
        "def get_xid_sender(self, xid: int, session_id: SwigPyObject, trade_token: SwigPyObject) -> None: ...",
    ],
    ("TRVTradeApi", "get_biz_sender"): [
        "@overload",
        "def get_biz_sender(self, biz_no: str) -> Tuple[int, int]: ...",
        "@overload",
        "def get_biz_sender(self, biz_no: str, session_id: SwigPyObject, trade_token: SwigPyObject) -> None: ...",
    ],
    ("*Config", "get_local_addr"): ["def get_local_addr(self, index: int) -> Tuple[str, int]: ..."],
    ("*Config", "agw_addrs"): ["def agw_addrs(self) -> List[Tuple[str, int]]: ..."],
}
# How copy.copy and copy.deepcopy treat each kind of class (the companion
# module sets them): records, configurations and these values give an
# object of their own, a facade gives itself, and what is not a value
# (these, lists, decoders, callback objects) raises TypeError.
FACADES = ("TRVTradeApi", "TRVPrivilege", "TRVQuoteApi")
VALUES = ("VectorString", "QuoteMCTypeArray64")
NOT_VALUES = ("TRVQuoteItem", "MQRQuoteItem", "trv_quote_data_union_t", "mqr_quote_data_union_t", "SwigPyIterator")


def attrs(node):
    al = node.find("attributelist")
    if al is None:
        return {}
    return {a.get("name"): a.get("value") for a in al.findall("attribute")}


def parms(node):
    out = []
    for i, p in enumerate(node.findall("attributelist/parmlist/parm")):
        a = attrs(p)
        out.append((a.get("name") or "arg%d" % i, a.get("type") or "", a.get("value")))
    return out


def result_prefix(decl):
    """The pointer and reference prefixes of a function's result: what follows
    its parameter list "f(...)." in SWIG's declarator."""
    start = decl.find("f(")
    if start < 0:
        return ""
    depth = 0
    for i in range(start + 1, len(decl)):
        if decl[i] == "(":
            depth += 1
        elif decl[i] == ")":
            depth -= 1
            if depth == 0:
                return decl[i + 2:]
    return ""


class Tree:
    """The members of every class of SWIG's parse tree, by the class's Python
    name, and the module-level functions and constants."""

    def __init__(self, path):
        root = ET.parse(path).getroot()
        self.classes = {}      # python name -> {member name: [nodes]}
        self.c_names = {}      # C++ name (with and without namespace) -> python name
        self.functions = {}    # module function -> [nodes]
        self.constants = {}    # name -> C type
        self.enums = set()
        self._walk(root, None)

    def _walk(self, node, cls):
        for child in node:
            tag = child.tag
            if tag in ("attributelist", "template"):
                continue
            a = attrs(child)
            if tag == "class":
                name = a.get("sym_name") or a.get("name")
                members = self.classes.setdefault(name, {})
                full = a.get("name") or name
                for alias in (full, full.split("::")[-1], name):
                    self.c_names.setdefault(alias, name)
                self._walk(child, members)
                continue
            if tag == "enum":
                for key in ("name", "enumtype"):
                    if a.get(key):
                        self.enums.add(a[key])
                        self.enums.add(a[key].split("::")[-1])
            elif tag == "enumitem" and a.get("sym_name"):
                self.constants.setdefault(a["sym_name"], a.get("type") or "int")
            elif tag == "constant" and a.get("sym_name"):
                self.constants.setdefault(a["sym_name"], a.get("type") or "int")
            elif tag in ("cdecl", "constructor") and a.get("sym_name"):
                if cls is not None:
                    key = "__init__" if tag == "constructor" else a["sym_name"]
                    cls.setdefault(key, []).append(child)
                elif a.get("kind") == "function":
                    self.functions.setdefault(a["sym_name"], []).append(child)
                elif a.get("kind") == "variable":
                    self.constants.setdefault(a["sym_name"], a.get("type") or "int")
            self._walk(child, cls)


class Types:
    """C types of the parse tree as the Python types the module converts them to."""

    def __init__(self, tree):
        self.tree = tree

    def _split(self, ctype):
        """(pointer/array/reference prefixes, base type without qualifiers)."""
        ctype = ctype.replace("q(const).", "").replace("q(volatile).", "")
        prefixes = []
        while True:
            m = re.match(r"^(p\.|r\.|a\([^)]*\)\.|a\(\([^)]*\)\)\.)", ctype)
            if not m:
                break
            prefixes.append(m.group(1)[0])
            ctype = ctype[m.end():]
        return prefixes, ctype.strip()

    def _class(self, base):
        return self.tree.c_names.get(base) or self.tree.c_names.get(base.split("::")[-1])

    def _scalar(self, base):
        if base == "bool":
            return "bool"
        if base in ("double", "float"):
            return "float"
        if base in ("std::string", "SWIGCDATA"):
            return "str"
        if base == "char":
            return "str"
        if base in ("void", "PyObject"):
            return None
        if self._class(base):
            return None
        if (base in self.tree.enums or base.split("::")[-1] in self.tree.enums or base.endswith("_t")
                or any(w in base.split() or base.endswith(w) for w in INTEGER_WORDS)
                or base in ("size_type", "difference_type")):
            return "int"
        return None

    def value(self, ctype, name="", nullable=False, result=False):
        """The Python type of a field, argument or result of C type ctype."""
        prefixes, base = self._split(ctype)
        cls = self._class(base)
        if base == "sockaddr":
            return "SwigPyObject"    # no class: a bare wrapped object
        if not prefixes:
            if cls:
                return "SwigPyObject" if cls == "sockaddr" else cls
            if base == "void":
                return "None"
            return self._scalar(base) or "Any"
        if prefixes[0] == "a":
            if base == "char" and len(prefixes) == 1:
                return "bytes" if name == "report_id" and result else "str"
            if cls and len(prefixes) == 1:
                return cls           # a view of the first element
            return "SwigPyObject"    # an array of numbers
        if prefixes == ["p"] and base == "char":
            return "Optional[str]"
        if prefixes == ["p"] and base == "PyObject":
            return "Any"
        if prefixes == ["p"] and base == "void":
            return "Any"
        if prefixes == ["r"] and base in ("std::string",):
            return "str"
        if prefixes == ["r"] and not cls:
            return "SwigPyObject"    # the uint64_t references of the sender lookups
        if cls and len(prefixes) == 1:
            if cls == "sockaddr":
                return "SwigPyObject"
            return "Optional[%s]" % cls if nullable else cls
        return "SwigPyObject"


class Stubs:
    def __init__(self, tree, module_path):
        self.tree = tree
        self.types = Types(tree)
        with open(module_path) as f:
            self.module = ast.parse(f.read())
        self.lines = []

    def emit(self, text=""):
        self.lines.append(text)

    # ---- signatures ----------------------------------------------------
    def _merged(self, nodes):
        """One signature over the overloads of a member: the longest form,
        the parameters that shorter forms leave out defaulted."""
        forms = [parms(n) for n in nodes if attrs(n).get("access", "public") == "public"]
        if not forms:
            return None, None
        forms.sort(key=len)
        longest, shortest = forms[-1], forms[0]
        return longest, len(shortest)

    def _signature(self, nodes, static, callback=False, skip_first=False):
        longest, required = self._merged(nodes)
        if longest is None:
            return None
        a = attrs(nodes[0])
        params = list(longest)
        if skip_first:
            params = params[1:]
            required = max(required - 1, 0)
        result_type = result_prefix(a.get("decl") or "") + (a.get("type") or "")
        # The fund-transfer submissions' business-number buffer (an output,
        # taken with the amount before it by one typemap).
        biz = [p for i, p in enumerate(params) if p[0] == "biz_no" and i > 0 and params[i - 1][0] == "amount"]
        out = [] if static else ["self"]
        for i, (name, ctype, default) in enumerate(params):
            if biz and name == "biz_no":
                continue   # the module's own buffer: its text comes back with the result
            nullable = name in NULLABLE_ARGS or (callback and (name in NULLABLE_CALLBACK_ARGS or ctype.endswith("List")))
            if name == "plan":
                t = "Sequence[Tuple[int, Sequence[int]]]"
            elif callback and name in CALLBACK_ARGS:
                t = CALLBACK_ARGS[name]
            else:
                t = self.types.value(ctype, name, nullable=nullable)
            if i >= required or default is not None:
                out.append("%s: %s = ..." % (self._pyname(name), t))
            else:
                out.append("%s: %s" % (self._pyname(name), t))
        name = a.get("sym_name")
        if biz:
            result = "Tuple[bool, str]"
        elif name == "create" and static:
            result = self.types.value(result_type)   # the one facade: never None
        else:
            result = self.types.value(result_type, name, nullable=True, result=True)
        return "(%s) -> %s" % (", ".join(out), result)

    @staticmethod
    def _pyname(name):
        return name + "_" if name in ("from", "import", "lambda", "def", "class", "in", "is") else name

    # ---- the module ----------------------------------------------------
    def run(self):
        self.emit("# Type stubs of py_trv_api, made by python/gen_stubs.py from the interface at build time.")
        self.emit("from typing import (Any, ClassVar, Dict, Iterator, List, NoReturn, Optional, Sequence, Tuple, TypeVar,")
        self.emit("                    final, overload)")
        self.emit()
        self.emit("_S = TypeVar(\"_S\")")
        self.emit()
        self.emit("__version__: str")
        self.emit()
        self.emit("@final")
        self.emit("class SwigPyObject:")
        self.emit("    \"\"\"A wrapped native pointer without a class of its own.\"\"\"")
        self.emit("    def own(self, flag: bool = ...) -> bool: ...")
        self.emit("    def disown(self) -> None: ...")
        self.emit("    def acquire(self) -> None: ...")
        self.emit("    def append(self, obj: SwigPyObject) -> None: ...")
        self.emit("    def next(self) -> Optional[SwigPyObject]: ...")
        self.emit("    def __int__(self) -> int: ...")
        self.emit("    def __eq__(self, other: object) -> bool: ...")
        self.emit("    def __ne__(self, other: object) -> bool: ...")
        self.emit()
        extra_methods = {}
        self.destroyed = set()   # classes given __swig_destroy__ after their definition
        for node in self.module.body:
            if (isinstance(node, ast.Assign) and isinstance(node.targets[0], ast.Attribute)
                    and node.targets[0].attr == "__swig_destroy__" and isinstance(node.targets[0].value, ast.Name)):
                self.destroyed.add(node.targets[0].value.id)
            # TRVQuoteApi.initialize_friendly = lambda self, config, spi: _py_trv_api.TRVQuoteApi_initialize_friendly(...)
            if (isinstance(node, ast.Assign) and isinstance(node.targets[0], ast.Attribute)
                    and isinstance(node.value, ast.Lambda)):
                target = node.targets[0]
                extra_methods.setdefault(target.value.id, []).append((target.attr, node.value))
        for node in self.module.body:
            if isinstance(node, ast.ClassDef) and not PRIVATE.match(node.name):
                self._class(node, extra_methods.get(node.name, []))
            elif isinstance(node, ast.FunctionDef) and not PRIVATE.match(node.name):
                self._function(node)
            elif isinstance(node, ast.Assign) and isinstance(node.targets[0], ast.Name):
                name = node.targets[0].id
                if PRIVATE.match(name):
                    continue
                if name == "cvar":
                    self._cvar()
                elif isinstance(node.value, ast.Attribute):
                    ctype = self.tree.constants.get(name, "int")
                    self.emit("%s: %s" % (name, "str" if ctype.endswith("char") else "int"))
        return "\n".join(self.lines) + "\n"

    def _cvar(self):
        self.emit("class _Variables:")
        names = [n for n, t in self.tree.constants.items()
                 if n.startswith(("CONST_", "PAGE_")) and t == "q(const).int"]
        for n in names:
            self.emit("    @property")
            self.emit("    def %s(self) -> int: ..." % n)
        self.emit("cvar: _Variables")

    def _function(self, node):
        nodes = self.tree.functions.get(node.name) or self.tree.functions.get(node.name + "_void")
        if node.name == "cdata":
            self.emit("def cdata(ptr: Any, nelements: int = ...) -> str: ...")
            return
        if node.name == "memmove":
            self.emit("def memmove(data: Any, indata: str) -> None: ...")
            return
        sig = self._signature(nodes, static=True) if nodes else None
        self.emit("def %s%s: ..." % (node.name, sig or "(*args: Any) -> Any"))

    def _class(self, node, extras):
        name = node.name
        bases = [b.id for b in node.bases if isinstance(b, ast.Name) and b.id != "object"]
        if any(b.endswith("Error") for b in bases):
            # An exception of the companion module's own.
            self.emit("class %s(%s): ..." % (name, ", ".join(bases)))
            self.emit()
            return
        members = self.tree.classes.get(name) or self.tree.classes.get("nq::" + name) or {}
        self.emit("class %s%s:" % (name, "(%s)" % ", ".join(bases) if bases else ""))
        inherited = set()
        for b in bases:
            inherited |= self._names_of(b)
        body_names = []
        fields = []
        for item in node.body:
            if isinstance(item, ast.Assign) and isinstance(item.targets[0], ast.Name):
                attr = item.targets[0].id
                if attr == "thisown":
                    self.emit("    thisown: bool")
                    continue
                if attr == "__swig_destroy__":
                    self.emit("    __swig_destroy__: ClassVar[Any]  # releases the native object")
                    continue
                if PRIVATE.match(attr):
                    continue
                if isinstance(item.value, ast.Call) and getattr(item.value.func, "id", "") == "property":
                    fields.append(attr)
                    self.emit("    %s: %s" % (attr, self._field_type(members, attr)))
            elif isinstance(item, ast.FunctionDef):
                body_names.append(item.name)
                self._method(name, members, item, inherited)
        for attr, lam in extras:
            self._lambda_method(name, attr, lam, inherited)
        if name in self.destroyed:
            self.emit("    __swig_destroy__: ClassVar[Any]  # releases the native object")
        self.emit("    this: Any")
        is_list = "data_count" in body_names and name.endswith("List")
        if is_list:
            elem = self._list_element(members)
            self.emit("    def __len__(self) -> int: ...")
            self.emit("    def __iter__(self) -> Iterator[%s]: ..." % elem)
            self.emit("    @overload")
            self.emit("    def __getitem__(self, index: int) -> %s: ..." % elem)
            self.emit("    @overload")
            self.emit("    def __getitem__(self, index: slice) -> List[%s]: ..." % elem)
        elif fields and not self._not_record(name):
            self.emit("    def to_dict(self) -> Dict[str, Any]: ...")
            self.emit("    def __eq__(self, other: object) -> bool: ...")
            self.emit("    __hash__: ClassVar[None]  # type: ignore[assignment]")
        self._copy_protocol(name, is_list, bool(fields))
        self.emit()

    def _copy_protocol(self, name, is_list, has_fields):
        """copy.copy and copy.deepcopy as the companion module sets them."""
        if name == "TRVPrivilege":
            return   # the trading facade's
        if name in NOT_VALUES or is_list or name.endswith(("Spi", "Decoder")):
            result = "NoReturn"  # TypeError, with the reason
        elif name in FACADES or name in VALUES or name.endswith("Config") or has_fields:
            result = "_S"
        else:
            return
        self_type = "self: _S" if result == "_S" else "self"
        self.emit("    def __copy__(%s) -> %s: ..." % (self_type, result))
        self.emit("    def __deepcopy__(%s, memo: Any) -> %s: ..." % (self_type, result))

    def _not_record(self, name):
        # As the companion module (trv_companion.i) tells records from the
        # rest; the items and unions of the decoders hold packet addresses
        # and are not values.
        return name.endswith(("Config", "Api", "Spi", "Decoder")) or name in (
            "TRVPrivilege", "VectorString", "SwigPyIterator", "QuoteMCTypeArray64", "TRVQuoteItem",
            "MQRQuoteItem", "trv_quote_data_union_t", "mqr_quote_data_union_t")

    def _names_of(self, cls_name):
        for node in self.module.body:
            if isinstance(node, ast.ClassDef) and node.name == cls_name:
                names = {i.name for i in node.body if isinstance(i, ast.FunctionDef)}
                for b in node.bases:
                    if isinstance(b, ast.Name) and b.id != "object":
                        names |= self._names_of(b.id)
                return names
        return set()

    def _list_element(self, members):
        nodes = members.get("get") or []
        if not nodes:
            return "Any"
        a = attrs(nodes[0])
        return self.types.value(result_prefix(a.get("decl") or "") + (a.get("type") or ""))

    def _field_type(self, members, attr):
        nodes = [n for n in members.get(attr, []) if attrs(n).get("kind") == "variable"]
        if not nodes:
            return "Any"
        a = attrs(nodes[0])
        ctype = (a.get("decl") or "") + (a.get("type") or "")
        nullable = ctype.startswith(("p.", "q(const).p."))
        return self.types.value(ctype, attr, nullable=nullable, result=True)

    def _method(self, cls, members, item, inherited):
        name = item.name
        if name == "__init__":
            nodes = members.get("__init__") or []
            raises = any(isinstance(s, ast.Raise) for s in ast.walk(item))
            if raises:
                return   # no constructor: made by create() or by the library
            if cls.endswith(("Spi", "List")):
                self.emit("    def __init__(self) -> None: ...")
                return
            if cls in CONTAINERS:
                self.emit("    def __init__%s: ..." % self._any_signature(item).replace("-> Any", "-> None"))
                return
            sig = self._signature(nodes, static=False) if nodes else None
            if sig:
                sig = sig.rsplit(" -> ", 1)[0] + " -> None"
            self.emit("    def __init__%s: ..." % (sig or "(self, *args: Any) -> None"))
            return
        if PRIVATE.match(name) and not name.startswith("__"):
            return
        static = any(isinstance(d, ast.Name) and d.id == "staticmethod" for d in item.decorator_list)
        for (owner, method), lines in COMPANION_FORMS.items():
            if method == name and (owner == cls or (owner.startswith("*") and cls.endswith(owner[1:]))):
                for line in lines:
                    self.emit("    " + line)
                return
        if cls in CONTAINERS:
            # Generic containers of SWIG's library: their element types are
            # template parameters, not the interface's. Their parameters are
            # the companion module's own.
            if name in ("__eq__", "__ne__"):
                self.emit("    def %s(self, other: object) -> bool: ..." % name)
            elif name in ("__len__", "size", "capacity", "__bool__", "__nonzero__", "empty"):
                self.emit("    def %s(self) -> %s: ..." % (name, "int" if name in ("__len__", "size", "capacity")
                                                          else "bool"))
            elif name == "__iter__" and cls == "VectorString":
                self.emit("    def __iter__(self) -> Iterator[str]: ...")
            else:
                # SWIG's iterator takes n for -= and anything for -.
                ignore = "  # type: ignore[misc]" if name == "__isub__" else ""
                self.emit("    def %s%s: ...%s" % (name, self._any_signature(item), ignore))
            return
        nodes = members.get(name) or []
        functions = [n for n in nodes if attrs(n).get("kind") == "function"]
        sig = self._signature(functions, static, callback=name.startswith("on_")) if functions else None
        if sig and name == "get" and cls.endswith("List"):
            # A library list has a row at every index below data_count().
            sig = "(self, index: int) -> %s" % self._list_element(members)
        if sig is None:
            args = [a.arg for a in item.args.args]
            sig = "(%s) -> Any" % ", ".join((["self"] if not static else []) +
                                            ["%s: Any" % a for a in args[(0 if static else 1):]]
                                            + (["*args: Any"] if item.args.vararg else []))
        ignore = "  # type: ignore[override]" if name in inherited else ""
        if static:
            self.emit("    @staticmethod")
        self.emit("    def %s%s: ...%s" % (name, sig, ignore))

    @staticmethod
    def _any_signature(item):
        """The parameters of a method of the companion module, typed Any."""
        args = item.args
        params = ["self"]
        positional = args.args[1:]
        first_default = len(positional) - len(args.defaults)
        for i, a in enumerate(positional):
            params.append("%s: Any%s" % (a.arg, " = ..." if i >= first_default else ""))
        if args.vararg:
            params.append("*%s: Any" % args.vararg.arg)
        if args.kwarg:
            params.append("**%s: Any" % args.kwarg.arg)
        return "(%s) -> Any" % ", ".join(params)

    def _lambda_method(self, cls, attr, lam, inherited):
        call = lam.body
        flat = call.func.attr if isinstance(call, ast.Call) and isinstance(call.func, ast.Attribute) else None
        nodes = self.tree.functions.get(flat) or []
        sig = self._signature(nodes, static=False, skip_first=True) if nodes else None
        if sig is None:
            sig = "(self, *args: Any) -> Any"
        self.emit("    def %s%s: ..." % (attr, sig))


def main():
    tree_path, module_path, out_dir = sys.argv[1:4]
    stubs = Stubs(Tree(tree_path), module_path)
    text = stubs.run()
    package = os.path.join(out_dir, "py_trv_api-stubs")
    os.makedirs(package, exist_ok=True)
    with open(os.path.join(package, "__init__.pyi"), "w") as f:
        f.write(text)
    with open(os.path.join(package, "py.typed"), "w") as f:
        f.write("")


if __name__ == "__main__":
    main()
