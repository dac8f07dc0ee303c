# Shared by the Python install tests (sourced): $src is the source tree and
# $counter the stand-in counter program.

# check_module PYTHON SITE LIBDIR [PYTHONPATH]: PYTHON imports the module
# from SITE, and it loads the libtrv_api of LIBDIR.
check_module() {
  env -u PYTHONPATH ${4:+PYTHONPATH="$4"} "$1" - "$2" "$3" <<'PY'
import sys
import _py_trv_api, py_trv_api
site, libdir = sys.argv[1:]
assert _py_trv_api.__file__.startswith(site) and py_trv_api.__file__.startswith(site), _py_trv_api.__file__
assert libdir + "/libtrv_api.so.1" in open("/proc/self/maps").read(), "libtrv_api loaded from elsewhere"
PY
}

# run_example PYTHON LOG_DIR [PYTHONPATH]: PYTHON runs the Python example
# against the stand-in counter, through the whole session.
run_example() {
  local out
  out=$(env -u PYTHONPATH ${3:+PYTHONPATH="$3"} TRV_EXAMPLE_INTERPRETER="$1" \
    bash "$src/scripts/example_with_counter.sh" "$counter" "$src/examples/trv_example.py" "$2")
  for step in on_trade_report on_counter_fund_transfer_result "on_quote: channel 1" "quote logged out" \
              "trading API stopped"; do
    grep -F "$step" <<<"$out" >/dev/null || { echo "$out"; echo "example did not reach: $step"; return 1; }
  done
}

# check_stubs SITE: the type stubs are installed beside the module in SITE,
# and mypy (when Debian's python3-mypy is there) reads them from there.
check_stubs() {
  test -f "$1/py_trv_api-stubs/__init__.pyi" || { echo "no type stubs under $1"; return 1; }
  /usr/bin/python3 -m mypy --version >/dev/null 2>&1 || return 0
  local dir out
  dir=$(mktemp -d)
  printf 'import py_trv_api\npy_trv_api.trv_order_insert_info_t().prise = 1\n' >"$dir/mistake.py"
  out=$(cd "$dir" && PYTHONPATH="$1" /usr/bin/python3 -m mypy --cache-dir "$dir/cache" mistake.py || true)
  rm -rf "$dir"
  grep -F 'has no attribute "prise"' <<<"$out" >/dev/null || { echo "$out"; echo "mypy did not use the stubs in $1"; return 1; }
}
