"""The module's type stubs (py_trv_api-stubs, made at build time): mypy finds
them beside the module, accepts a strategy that uses every facade, reports
planted mistakes, and every public name of the module is in them."""
import ast
import os
import subprocess
import sys

import pytest

import py_trv_api as p

HERE = os.path.dirname(os.path.abspath(__file__))
STUBS = os.path.join(os.path.dirname(p.__file__), "py_trv_api-stubs")
# Debian's mypy: run by the system interpreter, whatever runs the tests.
MYPY = ["/usr/bin/python3", "-m", "mypy"]


def mypy(tmp_path, *files):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(p.__file__))
    run = subprocess.run(MYPY + ["--cache-dir", CACHE[0], "--no-error-summary", "--show-error-codes", *files],
                         capture_output=True, text=True, cwd=str(tmp_path), env=env, timeout=600)
    assert "Skipping analyzing" not in run.stdout and run.returncode in (0, 1), run.stdout + run.stderr
    return run.stdout.splitlines()


# One mypy cache for the module's runs: the standard library is read once.
CACHE = []


@pytest.fixture(scope="module")
def have_mypy(tmp_path_factory):
    if subprocess.run(MYPY + ["--version"], capture_output=True).returncode != 0:
        pytest.skip("no mypy for /usr/bin/python3 (Debian's python3-mypy)")
    CACHE[:] = [str(tmp_path_factory.mktemp("mypy-cache"))]


def test_the_stubs_are_a_stub_only_package_beside_the_module():
    assert sorted(os.listdir(STUBS)) == ["__init__.pyi", "py.typed"]


def test_a_strategy_using_every_facade_checks_clean(tmp_path, have_mypy):
    assert mypy(tmp_path, os.path.join(HERE, "typecheck", "strategy.py")) == []


# Each planted mistake: (code, the error mypy must report on its last line).
MISTAKES = {
    "order_type": ("api.insert_order(1, '600000')", "[arg-type]"),
    "order_record": ("api.insert_order(1, trv.trv_cancel_order_info_t())", "[arg-type]"),
    "field_name": ("order.prise = 100500", 'has no attribute "prise"'),
    "field_type": ("order.security_code = 600000", "[assignment]"),
    "method_name": ("api.insert_oder(1, order)", 'has no attribute "insert_oder"'),
    "result_type": ("xid: str = api.insert_order(1, order)", "[assignment]"),
    "fund_transfer_pair": ("ok: bool = api.submit_cluster_fund_transfer_request(1, 2, 100)", "[assignment]"),
    "optional_error": ("trv.TRVQuoteApi.create().get_api_version().upper()", "[union-attr]"),
    "callback_class": ("trv.TRVQuoteApi.create().initialize(trv.TRVQuoteConfig(), trv.TRVTradeSpi())",
                       "[arg-type]"),
    "constant": ("trv.Side_BUY.upper()", "[attr-defined]"),
}


def test_planted_mistakes_are_reported(tmp_path, have_mypy):
    files = []
    for name, (line, _) in MISTAKES.items():
        path = tmp_path / ("mistake_%s.py" % name)
        path.write_text("import py_trv_api as trv\napi = trv.TRVTradeApi.create()\n"
                        "order = trv.trv_order_insert_info_t()\n" + line + "\n")
        files.append(path.name)
    out = mypy(tmp_path, *files)
    for name, (_, expected) in MISTAKES.items():
        found = [line for line in out if line.startswith("mistake_%s.py:4: error:" % name)]
        assert found and expected in found[0], (name, out)
    assert len([line for line in out if ": error:" in line]) == len(MISTAKES), out


def stub_names():
    tree = ast.parse(open(os.path.join(STUBS, "__init__.pyi")).read())
    top, classes = set(), {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            top.add(node.name)
            names = set()
            for item in node.body:
                if isinstance(item, (ast.FunctionDef, ast.AsyncFunctionDef)):
                    names.add(item.name)
                elif isinstance(item, ast.AnnAssign):
                    names.add(item.target.id)
            classes[node.name] = (names, [b.id for b in node.bases if isinstance(b, ast.Name)])
        elif isinstance(node, ast.FunctionDef):
            top.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            top.add(node.target.id)
    return top, classes


def test_every_public_name_of_the_module_is_in_the_stubs():
    top, classes = stub_names()
    # Public: what the module defines (not the modules it imports).
    public = {n for n in dir(p) if not n.startswith("_") and not isinstance(getattr(p, n), type(os))}
    public.add("__version__")
    assert not public - top
    assert not {n for n in top if not n.startswith("_")} - public - {"SwigPyObject"}

    def stubbed(cls_name):
        names, bases = classes[cls_name]
        for base in bases:
            names = names | stubbed(base)
        return names

    for name in sorted(n for n in public if isinstance(getattr(p, n), type)):
        cls = getattr(p, name)
        own = {n for klass in cls.__mro__[:-1] for n in vars(klass)
               if not n.startswith("_") or n in ("__init__", "__len__", "__iter__", "__getitem__", "__eq__")}
        own -= {"__init__"} if "__init__" not in vars(cls) or name.startswith(("TRVTradeApi", "TRVQuoteApi",
                                                                                "TRVPrivilege", "SwigPyIterator")) \
            else set()
        assert not own - stubbed(name), (name, sorted(own - stubbed(name)))


def test_the_readme_skeleton_checks_clean(tmp_path, have_mypy):
    readme = open(os.path.join(HERE, "..", "..", "README.md")).read()
    start = readme.index("A strategy's skeleton.")
    code = readme[readme.index("```python\n", start) + 10:readme.index("```\n", readme.index("```python\n", start) + 10)]
    (tmp_path / "skeleton.py").write_text(code)
    assert mypy(tmp_path, "--check-untyped-defs", "skeleton.py") == []
