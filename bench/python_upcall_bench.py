#!/usr/bin/env python3
"""Up-calls from library threads into one Python callback object, beside a
trivial Python-to-C call of the module, printed in Google Benchmark's layouts.

    /usr/bin/python3 bench/python_upcall_bench.py BUILD_DIR [--benchmark_format=console|json]
        [--benchmark_min_time=SECONDS] [--benchmark_repetitions=N] [--benchmark_filter=REGEX]
        [--benchmark_list_tests] [--benchmark_out=FILE] [--benchmark_out_format=console|json]

As Google Benchmark's programs do, it writes the rows (or their names) alone on
standard output, the console layout's context on standard error, and the
same rows to FILE.

BUILD_DIR is a build tree of this project: the module and the test driver
(which calls the callback interfaces from native threads, as the library's
handler and receiver threads do) are taken from BUILD_DIR/python.

Rows:
  BM_Upcall/threads:1, BM_Upcall/threads:4
      that many native threads, started together, each call on_disconnect of
      the same Python object; items_per_second is the total of up-calls per
      second of them all.
  BM_TrivialCall
      a Python loop calling a module function that converts one integer,
      releases and retakes the interpreter lock around its native action and
      returns an int (TRVTradeApi_get_order_sequence).
"""
import argparse
import datetime
import itertools
import json
import os
import platform
import re
import socket
import statistics
import sys
import time


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build_dir")
    parser.add_argument("--benchmark_format", choices=("console", "json"), default="console")
    parser.add_argument("--benchmark_min_time", type=float, default=1.0,
                        help="seconds each measurement runs at least")
    parser.add_argument("--benchmark_repetitions", type=int, default=1)
    parser.add_argument("--benchmark_filter", default=".")
    parser.add_argument("--benchmark_list_tests", nargs="?", const="true", default="false",
                        choices=("true", "false"))
    parser.add_argument("--benchmark_out")
    parser.add_argument("--benchmark_out_format", choices=("console", "json"), default="json")
    return parser.parse_args(argv)


def timed(run, min_time):
    """Runs run(n) with n doubling until one run lasts min_time; returns
    (n, wall seconds, CPU seconds of the process) of that run."""
    n = 1000
    while True:
        cpu = time.process_time()
        wall = run(n)
        cpu = time.process_time() - cpu
        if wall >= min_time or n >= 1 << 40:
            return n, wall, cpu
        n = max(n * 2, int(n * min_time / max(wall, 1e-6) * 1.2))


CASE_NAMES = ("BM_Upcall/threads:1", "BM_Upcall/threads:4", "BM_TrivialCall")


def selected(args, name):
    return re.search(args.benchmark_filter, name) is not None


def measure(args):
    sys.path.insert(0, os.path.join(os.path.abspath(args.build_dir), "python"))
    import _py_trv_api as m
    import _trv_py_driver as driver
    import py_trv_api as p

    class Callbacks(p.TRVTradeSpi):
        def on_disconnect(self, session_id):
            pass

    spi = Callbacks()
    address = int(spi.this)

    def upcalls(threads):
        def run(count):
            return driver.upcalls(address, threads, count)
        return run

    def trivial(count):
        call = m.TRVTradeApi_get_order_sequence
        start = time.perf_counter()
        for _ in itertools.repeat(None, count):
            call(0x50000106)
        return time.perf_counter() - start

    cases = list(zip(CASE_NAMES, (1, 4, 1), (upcalls(1), upcalls(4), trivial)))
    rows = []
    for family, (name, threads, run) in enumerate(cases):
        if not selected(args, name):
            continue
        run(1000)  # warm up: the threads' first up-call, the lookups' caches
        for repetition in range(args.benchmark_repetitions):
            iterations, wall, cpu = timed(run, args.benchmark_min_time)
            items = iterations * threads
            # As Google Benchmark reports threaded rows: iterations of all
            # threads together, times per one of them.
            rows.append({
                "name": name, "family_index": family, "per_family_instance_index": 0, "run_name": name,
                "run_type": "iteration", "repetitions": args.benchmark_repetitions,
                "repetition_index": repetition, "threads": threads, "iterations": items,
                "real_time": wall * 1e9 / items, "cpu_time": cpu * 1e9 / items, "time_unit": "ns",
                "items_per_second": items / wall,
            })
        if args.benchmark_repetitions > 1:
            rows.extend(aggregates(rows[-args.benchmark_repetitions:]))
    return rows


def aggregates(runs):
    """Mean, median, standard deviation and coefficient of variation of a
    row's repetitions, as Google Benchmark adds them."""
    first = runs[0]
    values = {key: [run[key] for run in runs] for key in ("real_time", "cpu_time", "items_per_second")}

    def cv(v):
        mean = statistics.mean(v)
        return statistics.stdev(v) / mean if mean else 0.0

    rows = []
    for name, unit, of in (("mean", "time", statistics.mean), ("median", "time", statistics.median),
                           ("stddev", "time", statistics.stdev), ("cv", "percentage", cv)):
        row = {key: first[key] for key in ("family_index", "per_family_instance_index", "run_name",
                                           "repetitions", "threads", "time_unit")}
        row.update({"name": first["name"] + "_" + name, "run_type": "aggregate", "aggregate_name": name,
                    "aggregate_unit": unit, "iterations": len(runs)})
        row.update({key: of(v) for key, v in values.items()})
        rows.append(row)
    return rows


def context(args):
    mhz = 0
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("cpu MHz"):
                    mhz = int(float(line.split(":")[1]))
                    break
    except OSError:
        pass
    return {
        "date": datetime.datetime.now().astimezone().isoformat(timespec="seconds"),
        "host_name": socket.gethostname(),
        "executable": " ".join([sys.executable] + sys.argv),
        "num_cpus": os.cpu_count(),
        "mhz_per_cpu": mhz,
        "cpu_scaling_enabled": False,
        "caches": [],
        "load_avg": list(os.getloadavg()),
        "library_build_type": "release",
        "python_version": platform.python_version(),
    }


def write(out, context_out, layout, ctx, rows):
    """The rows in one layout; the console layout's context goes to
    context_out."""
    if layout == "json":
        json.dump({"context": ctx, "benchmarks": rows}, out, indent=2)
        out.write("\n")
        return
    context_out.write("%s\nRunning %s\nRun on (%d X %d MHz CPU s)\nLoad Average: %s\n" % (
        ctx["date"], ctx["executable"], ctx["num_cpus"], ctx["mhz_per_cpu"],
        ", ".join("%.2f" % v for v in ctx["load_avg"])))
    out.write("-" * 86 + "\n")
    out.write("%-28s %15s %15s %12s %12s\n" % ("Benchmark", "Time", "CPU", "Iterations", "UserCounters..."))
    out.write("-" * 86 + "\n")
    for row in rows:
        if row.get("aggregate_unit") == "percentage":
            out.write("%-28s %12.2f %%  %12.2f %%  %12d items_per_second=%.2f%%\n" % (
                row["name"], row["real_time"] * 100, row["cpu_time"] * 100, row["iterations"],
                row["items_per_second"] * 100))
            continue
        out.write("%-28s %12.1f ns %12.1f ns %12d items_per_second=%.4gM/s\n" % (
            row["name"], row["real_time"], row["cpu_time"], row["iterations"], row["items_per_second"] / 1e6))


def main(argv):
    args = parse_args(argv)
    if args.benchmark_list_tests == "true":
        for name in CASE_NAMES:
            if selected(args, name):
                print(name)
        return 0
    rows = measure(args)
    ctx = context(args)
    write(sys.stdout, sys.stderr, args.benchmark_format, ctx, rows)
    if args.benchmark_out:
        with open(args.benchmark_out, "w") as out:
            write(out, out, args.benchmark_out_format, ctx, rows)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
