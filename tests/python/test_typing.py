"""The module's type stubs (py_trv_api-stubs, made at build time): mypy finds
them beside the module, accepts a strategy that uses every facade, reports
planted mistakes, every public name of the module is in them and none that
it lacks, and mypy's stubtest finds them true to the running module."""
import ast
import builtins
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
    # The test command installs mypy (scripts/setup.sh): without it the stubs
    # would be checked nowhere, so its absence fails rather than skips.
    found = subprocess.run(MYPY + ["--version"], capture_output=True, text=True)
    assert found.returncode == 0, ("no mypy for /usr/bin/python3: install Debian's python3-mypy "
                                   "(bash scripts/setup.sh does)\n" + found.stderr)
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
    "sender_pair": ("session: str = api.get_xid_sender(1)[0]", "[assignment]"),
    "local_addr": ("port: str = trv.TRVTradeConfig().get_local_addr(0)[1]", "[assignment]"),
    "raw_report_id": ("class S(trv.TRVTradeSpi):\n    def on_raw_report(self, session_id: int, msg_desc: "
                      "trv.trv_msg_desc_t, client_id: int, xid: int, report_id: str, exchange_index: int, "
                      "platform_type: int, gateway_index: int, report_size: int, raw_report: Optional[bytes]) "
                      "-> None: ...", "[override]"),
}


def test_planted_mistakes_are_reported(tmp_path, have_mypy):
    files = []
    for name, (line, _) in MISTAKES.items():
        path = tmp_path / ("mistake_%s.py" % name)
        path.write_text("import py_trv_api as trv\nfrom typing import Optional\napi = trv.TRVTradeApi.create()\n"
                        "order = trv.trv_order_insert_info_t()\n" + line + "\n")
        files.append(path.name)
    out = mypy(tmp_path, *files)
    for name, (_, expected) in MISTAKES.items():
        found = [line for line in out if line.startswith(("mistake_%s.py:5: error:" % name,
                                                          "mistake_%s.py:6: error:" % name))]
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
    assert not {n for n in top if not n.startswith("_")} - public

    def stubbed(cls_name):
        if cls_name not in classes:
            return set(dir(getattr(builtins, cls_name)))  # a built-in base (an exception)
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


def test_stubtest_finds_the_stubs_true_to_the_running_module(have_mypy):
    # The module is imported as it was built; what may differ is in the
    # allowlist, each entry with its reason, and an entry that no longer
    # matches fails too.
    allowlist = os.path.join(HERE, "..", "..", "python", "stubtest_allowlist.txt")
    module_dir = os.path.dirname(p.__file__)
    env = dict(os.environ, PYTHONPATH=module_dir)
    run = subprocess.run(["/usr/bin/python3", "-m", "mypy.stubtest", "py_trv_api", "--allowlist", allowlist],
                         capture_output=True, text=True, cwd=module_dir, env=env, timeout=600)
    assert run.returncode == 0, run.stdout + run.stderr
