"""Every program shown in README.md and under docs/ runs as written against
the stand-in counter and ends as its text says. The code blocks are read
from the documents when the tests run, so they cannot drift from what is
tested; only what a text says to replace is replaced (the counter's port,
which the minimal C++ program takes as its argument, and the addresses on
lines marked "# addresses:")."""
import glob
import os
import re
import subprocess
import sys

import pytest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
DOCUMENTS = [os.path.join(ROOT, "README.md")] + sorted(glob.glob(os.path.join(ROOT, "docs", "**", "*.md"),
                                                                 recursive=True))
FENCE = re.compile(r"^```([a-z+]*)\n(.*?)^```$", re.S | re.M)


def code_blocks():
    """(document:line, language, code) of every C++ and Python block."""
    out = []
    for path in DOCUMENTS:
        text = open(path).read()
        for match in FENCE.finditer(text):
            language = match.group(1)
            if language in ("cpp", "c++", "python"):
                line = text.count("\n", 0, match.start()) + 1
                out.append(("%s:%d" % (os.path.relpath(path, ROOT), line), language, match.group(2)))
    return out


def addresses_replaced(code, port):
    """The code with the addresses of its "# addresses:" lines replaced by the
    stand-in counter's: every dotted address by 127.0.0.1, a gateway's port by
    the counter's."""
    lines = []
    for line in code.splitlines(True):
        if "# addresses:" in line:
            line = re.sub(r'"\d+\.\d+\.\d+\.\d+"', '"127.0.0.1"', line)
            line = re.sub(r'(add_agw_addr\("127\.0\.0\.1", )\d+', r"\g<1>%d" % port, line)
        lines.append(line)
    return "".join(lines)


def run(argv, tmp_path, **kwargs):
    env = dict(os.environ, TRV_FILE_PATH=str(tmp_path / "logs"))
    return subprocess.run(argv, capture_output=True, text=True, timeout=180, env=env, **kwargs)


def run_cpp_program(code, start_counter, tmp_path):
    """Built as a user builds it (the public header and the library) and run
    with the counter's port as its argument, as its text says."""
    missing = [v for v in ("TRV_DOC_CXX", "TRV_DOC_INCLUDE", "TRV_DOC_LIBRARY") if not os.environ.get(v)]
    assert not missing, "the build names no compiler and library for the documents' C++ programs: %s" % missing
    source, program = tmp_path / "program.cpp", tmp_path / "program"
    source.write_text(code)
    library = os.environ["TRV_DOC_LIBRARY"]
    flags = os.environ.get("TRV_DOC_CXXFLAGS", "").split()
    built = run([os.environ["TRV_DOC_CXX"], "-std=c++17", "-Wall", "-Wextra", "-Werror", "-pthread"] + flags +
                ["-I", os.environ["TRV_DOC_INCLUDE"], str(source), "-o", str(program), library,
                 "-Wl,-rpath," + os.path.dirname(library)], tmp_path)
    assert built.returncode == 0, built.stdout + built.stderr
    port, _ = start_counter()
    return run([str(program), str(port)], tmp_path)


def run_python_program(code, start_counter, tmp_path):
    port, _ = start_counter()
    return run([sys.executable, "-c", addresses_replaced(code, port)], tmp_path)


# The context a market-data fragment names: `quote`, a TRVQuoteApi logged in
# as `session`, with a callback object that counts the datagrams per channel.
QUOTE_CONTEXT = '''
import sys, time, threading
import py_trv_api as trv
channels, lock = {}, threading.Lock()

class Quotes(trv.TRVQuoteSpi):
    def on_login(self, session_id, request_id, error_info):
        self.session = session_id
    def on_quote(self, mc_type, msg_data, msg_len):
        with lock:
            channels[mc_type] = channels.get(mc_type, 0) + 1

spi = Quotes()
config = trv.TRVQuoteConfig()
assert config.set_local_addr("127.0.0.1", "127.0.0.1") and config.add_agw_addr("127.0.0.1", int(sys.argv[1]))
quote = trv.TRVQuoteApi.create()
assert quote.initialize(config, spi) and quote.login(1, 2, "account", "password", "key")
deadline = time.monotonic() + 30
while not getattr(spi, "session", 0) and time.monotonic() < deadline:
    time.sleep(0.01)
session = spi.session
time.sleep(0.5)  # the channel table follows the login answer
'''
QUOTE_OUTCOME = '''
while len(channels) < 2 and time.monotonic() < deadline + 30:
    time.sleep(0.01)
print("datagrams of channels", sorted(channels))
quote.unsubscribe_quote(session); quote.logout(session); quote.stop()
'''


def run_quote_fragment(code, start_counter, tmp_path):
    port, _ = start_counter("--channel", "1:0", "--channel", "2:0", "--feed-ms", "20")
    return run([sys.executable, "-c", QUOTE_CONTEXT + code + QUOTE_OUTCOME, str(port)], tmp_path)


# Each block is known by a text it holds: how it is run, and the output its
# text describes (every line of it). A block no entry knows fails.
OUTCOMES = [
    ("cpp", "int main(", run_cpp_program, [r"order sent, xid [1-9][0-9]*"]),
    ("python", "asyncio.run(main())", run_python_program, [r"orders in the table: [1-9][0-9]* \[\(.*\)\]"]),
    ("python", "quote.subscribe_quote(session,", run_quote_fragment, [r"datagrams of channels \[1, 2\]"]),
]
BLOCKS = code_blocks()


def test_the_documents_show_programs():
    # The README's minimal C++ program, the strategy skeleton and the
    # market-data fragment at least.
    assert len(BLOCKS) >= 3, BLOCKS


@pytest.mark.parametrize("where,language,code", BLOCKS, ids=[b[0] for b in BLOCKS])
def test_a_documented_program_runs_as_written(where, language, code, start_counter, tmp_path):
    known = [o for o in OUTCOMES if o[0] == language and o[1] in code]
    assert len(known) == 1, "%s: no single way to run this %s block is known (tests/python/test_doc_programs.py)" \
        % (where, language)
    _, _, runner, expected = known[0]
    done = runner(code, start_counter, tmp_path)
    assert done.returncode == 0, where + "\n" + done.stdout + done.stderr
    lines = [line for line in done.stdout.splitlines() if line != "self->subscribe_quote"]
    assert len(lines) == len(expected) and all(re.fullmatch(e, line) for e, line in zip(expected, lines)), \
        where + "\n" + done.stdout + done.stderr
