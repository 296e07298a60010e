"""What the workbook benchmarks share: the cache folder, installing bench-only
packages, timing peer processes, driving a fresh tabulon server, and tables.

Imported by bench/read/run, bench/file-info/run and bench/write/run.
"""
import atexit
import http.client
import json
import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
CACHE = Path(os.environ.get("TABULON_BENCH_DIR", Path(tempfile.gettempdir()) / "tabulon-bench"))
TABULON_BIN = Path(os.environ.get("TABULON_BIN", REPO / "build" / "tabulon"))
PYTHON = "/usr/bin/python3"
READ_ROWS = 100_000
SHEETJS_VERSION = "0.18.5"


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def cacheDir(*parts):
    path = CACHE.joinpath(*parts)
    path.mkdir(parents=True, exist_ok=True)
    return path


def ensureApt(packages):
    """Installs the Debian packages among `packages` that are missing."""
    missing = [p for p in packages if subprocess.run(
        ["dpkg-query", "-W", "-f=${Status}", p], capture_output=True, text=True
    ).stdout.find("install ok installed") < 0]
    if not missing:
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    log(f"installing {' '.join(missing)}")
    subprocess.run(sudo + ["apt-get", "update", "-qq"], check=True)
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing,
                   check=True, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def ensureSheetJs():
    """Installs the npm package xlsx into the cache; returns its node_modules folder."""
    prefix = cacheDir("node")
    modules = prefix / "node_modules"
    if not (modules / "xlsx" / "package.json").exists():
        log(f"installing xlsx@{SHEETJS_VERSION} with npm")
        subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--prefix", str(prefix),
                        f"xlsx@{SHEETJS_VERSION}"], check=True, stdout=subprocess.DEVNULL)
    return modules


def buildC(source, name, libs):
    """Compiles one C file into the cache, again only when the source is newer."""
    out = cacheDir("bin") / name
    if not out.exists() or out.stat().st_mtime < Path(source).stat().st_mtime:
        subprocess.run(["cc", "-O2", "-Wall", "-Wextra", "-o", str(out), str(source)] + libs, check=True)
    return out


def readWorkbook():
    """The read benchmark's workbook, made once and kept in the cache."""
    ensureApt(["python3-xlsxwriter"])
    path = cacheDir("data") / f"read-{READ_ROWS}.xlsx"
    if not path.exists():
        log(f"generating {path} (about a minute)")
        tmp = path.with_suffix(".tmp.xlsx")
        subprocess.run([PYTHON, str(REPO / "bench" / "read" / "make_workbook.py"), str(tmp), str(READ_ROWS)],
                       check=True)
        tmp.rename(path)
    return path


def checkReadReply(data):
    """The read route's reply for the whole sheet of readWorkbook()."""
    rows = data.get("rows") or []
    if data.get("total_rows") != READ_ROWS + 1 or len(rows) != READ_ROWS + 1:
        return f"total_rows {data.get('total_rows')}, {len(rows)} rows; expected {READ_ROWS + 1}"
    header, first = rows[0] or [], rows[1] or []
    if len(header) != 20 or len(first) < 8 or not re.fullmatch(r"\d{4}-\d\d-\d\d", first[6] or "") \
            or not (first[7] or "").endswith("%"):
        return f"unexpected cells: header {header}, row 2 {first[:8]}"
    return None


def readBody(workbook):
    return json.dumps({"file_path": str(workbook), "sheet_name": "Data"}).encode()


class BenchFailure(Exception):
    """A contender that cannot be measured; its text goes into the table."""


class Contender:
    """One benchmarked program or route: wall times of its runs and its peak RSS.
    Subclasses implement runOnce() -> (seconds, peak RSS in kB)."""

    def __init__(self, name, note=""):
        self.name = name
        self.note = note
        self.times = []
        self.rss_kb = 0
        self.failure = None

    @property
    def ok(self):
        return self.failure is None and bool(self.times)

    @property
    def median(self):
        return statistics.median(self.times)


def addOptions(parser):
    parser.add_argument("--runs", type=int, default=3, help="runs per contender (the median is reported)")
    parser.add_argument("--only", default="", help="comma-separated words; run only contenders whose name has one")


def runAll(contenders, args):
    """Runs the contenders round-robin, so that a change of machine load
    during the benchmark spreads over all of them rather than hitting one."""
    words = [w.strip().lower() for w in args.only.split(",") if w.strip()]
    for c in contenders:
        if words and not any(w in c.name.lower() for w in words):
            c.failure = c.failure or "skipped (--only)"
    runs = args.runs
    for run in range(runs):
        log(f"run {run + 1}/{runs}")
        for c in contenders:
            if c.failure is not None:
                continue
            log(f"  {c.name}")
            try:
                seconds, rss = c.runOnce()
            except BenchFailure as err:
                c.failure = str(err)
                continue
            c.times.append(seconds)
            c.rss_kb = max(c.rss_kb, rss)
    return contenders


class Process(Contender):
    """A command run under GNU time. `check(stdout)` returns an error text or
    None; with `internal` the time is the seconds=X the program prints itself;
    `before` runs untimed ahead of each run."""

    def __init__(self, name, cmd, check=None, internal=False, note="", env=None, before=None):
        super().__init__(name, note)
        self.cmd = [str(c) for c in cmd]
        self.check = check
        self.internal = internal
        self.env = env
        self.before = before

    def runOnce(self):
        if self.before:
            self.before()
        with tempfile.NamedTemporaryFile(mode="r", suffix=".time") as report:
            start = time.perf_counter()
            done = subprocess.run(["/usr/bin/time", "-v", "-o", report.name] + self.cmd,
                                  capture_output=True, text=True, env=self.env)
            wall = time.perf_counter() - start
            lines = report.read().splitlines()
        if done.returncode != 0:
            raise BenchFailure(f"failed: exit {done.returncode}: {done.stderr.strip()[-300:]}")
        problem = self.check(done.stdout) if self.check else None
        if problem:
            raise BenchFailure(f"wrong output: {problem}")
        if self.internal:
            wall = float(done.stdout.rsplit("seconds=", 1)[1].split()[0])
        rss = next((int(l.rsplit(":", 1)[1]) for l in lines if "Maximum resident set size" in l), 0)
        return wall, rss


def freePort():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """A fresh tabulon process on a free loopback port, stopped on exit."""

    live = []

    def __init__(self):
        self.port = freePort()
        logfile = open(cacheDir("logs") / "tabulon.log", "ab")
        self.proc = subprocess.Popen([str(TABULON_BIN)], env=dict(os.environ, PORT=str(self.port), TERM="dumb"),
                                     stdout=logfile, stderr=logfile, stdin=subprocess.DEVNULL)
        logfile.close()
        Server.live.append(self)
        deadline = time.monotonic() + 15
        while True:
            if self.proc.poll() is not None:
                raise RuntimeError(f"tabulon exited with {self.proc.returncode} at start")
            try:
                self.request("GET", "/api/v1/health", timeout=1)
                return
            except OSError:
                if time.monotonic() > deadline:
                    self.stop()
                    raise RuntimeError("tabulon did not answer within 15 s")
                time.sleep(0.05)

    def connect(self, timeout=600):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def request(self, method, path, body=None, timeout=600, conn=None):
        """Returns (status, reply bytes, seconds from sending to the whole reply)."""
        own = conn is None
        conn = conn or self.connect(timeout)
        if own:
            conn.connect()
        headers = {"Content-Type": "application/json"} if body is not None else {}
        try:
            start = time.perf_counter()
            conn.request(method, path, body=body, headers=headers)
            reply = conn.getresponse()
            data = reply.read()
            seconds = time.perf_counter() - start
        finally:
            if own:
                conn.close()
        return reply.status, data, seconds

    def peakRssKb(self):
        for line in Path(f"/proc/{self.proc.pid}/status").read_text().splitlines():
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
        return 0

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self in Server.live:
            Server.live.remove(self)


def _stopAll(*_):
    for server in list(Server.live):
        server.stop()


def _onSignal(signum, _frame):
    _stopAll()
    sys.exit(128 + signum)


atexit.register(_stopAll)
signal.signal(signal.SIGTERM, _onSignal)
signal.signal(signal.SIGHUP, _onSignal)


def tabulonMissing():
    if not TABULON_BIN.exists():
        return f"not available ({TABULON_BIN} not built)"
    return None


class ReplyBuffer:
    """Where timed requests receive their replies: allocated and touched once, before any
    timer starts. Faulting in a fresh bytes object for a 30 MB reply costs a Python client up
    to 100 ms on some machines; that is the client's allocator, not the route."""

    SIZE = 128 << 20
    _view = None

    @classmethod
    def view(cls):
        if cls._view is None:
            memory = bytearray(cls.SIZE)
            for i in range(0, cls.SIZE, 4096):
                memory[i] = 1
            cls._view = memoryview(memory)
        return cls._view


def timedRequest(port, method, path, body=None, timeout=600):
    """One request on a new connection, its reply received into ReplyBuffer. Returns
    (status, reply body bytes, seconds from sending the request to the reply's last byte)."""
    head = f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n"
    if body is not None:
        head += f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n"
    request = (head + "\r\n").encode() + (body or b"")
    view = ReplyBuffer.view()
    received, headEnd, total = 0, -1, None
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
        start = time.perf_counter()
        sock.sendall(request)
        while total is None or received < total:
            if received == len(view):
                raise BenchFailure(f"reply larger than the {len(view) >> 20} MiB receive buffer")
            n = sock.recv_into(view[received:])
            if n == 0:
                break
            received += n
            if headEnd < 0:
                headEnd = view.obj.find(b"\r\n\r\n", 0, received)
                if headEnd >= 0:
                    length = re.search(rb"(?im)^content-length:\s*(\d+)\s*$", view[:headEnd].tobytes())
                    total = headEnd + 4 + int(length.group(1)) if length else None
        seconds = time.perf_counter() - start
    if headEnd < 0 or (total is not None and received < total):
        raise BenchFailure(f"incomplete reply ({received} bytes)")
    status = int(view[:headEnd].tobytes().split(b" ", 2)[1])
    return status, view[headEnd + 4:received].tobytes(), seconds


class Route(Contender):
    """One request to a fresh server per run, so that VmHWM is that request's
    peak. `check(data)` validates the first reply's data object (error text or None)."""

    def __init__(self, name, method, path, body, check, before=None):
        super().__init__(name, "request sent to reply received, into memory touched beforehand; "
                               "fresh server per run")
        self.method = method
        self.path = path
        self.body = body
        self.check = check
        self.before = before
        self.failure = tabulonMissing()

    def runOnce(self):
        if self.before:
            self.before()
        try:
            server = Server()
        except RuntimeError as err:
            raise BenchFailure(str(err))
        try:
            status, data, seconds = timedRequest(server.port, self.method, self.path, self.body)
            rss = server.peakRssKb()
        finally:
            server.stop()
        checkReply(status, data, self.check if not self.times else None)
        return seconds, rss


def checkReply(status, data, check=None):
    if status == 404:
        raise BenchFailure("not available (route answers 404)")
    if status != 200:
        raise BenchFailure(f"failed: {status} {data[:300].decode(errors='replace')}")
    if check:
        reply = json.loads(data)
        problem = "reply without success" if not reply.get("success") else check(reply.get("data"))
        if problem:
            raise BenchFailure(f"wrong reply: {problem}")


def printHeader(kind, data):
    commit = subprocess.run(["git", "-C", str(REPO), "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip()
    load = ", ".join(f"{x:.2f}" for x in os.getloadavg())
    print(f"## Workbook benchmark: {kind}\n")
    print(f"- {time.strftime('%Y-%m-%d %H:%M')}, {os.cpu_count()} cores, load average {load}")
    print(f"- tabulon {commit}: {tabulonMissing() or TABULON_BIN}")
    print(f"- data: {data} ({Path(data).stat().st_size / 2**20:.1f} MiB)")
    sys.stdout.flush()


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def fmtSeconds(s):
    return f"{s * 1000:.1f} ms" if s < 1 else f"{s:.2f} s"


def printTable(title, measures):
    print(f"\n### {title}\n")
    print("| contender | median wall | fastest – slowest | runs | peak RSS | note |")
    print("|---|---:|---:|---:|---:|---|")
    for m in measures:
        if m.ok:
            spread = f"{fmtSeconds(min(m.times))} – {fmtSeconds(max(m.times))}"
            print(f"| {m.name} | {fmtSeconds(m.median)} | {spread} | {len(m.times)} | {m.rss_kb / 1024:.0f} MiB "
                  f"| {m.note} |")
        else:
            print(f"| {m.name} | - | - | - | - | {m.failure} |")
    sys.stdout.flush()


def ratio(label, a, b):
    """Prints a / b when both were measured."""
    if a and b and a.ok and b.ok:
        print(f"- {label}: {a.median / b.median:.2f}x ({a.name} {fmtSeconds(a.median)} / {b.name} {fmtSeconds(b.median)})")
    else:
        print(f"- {label}: not available")


def fastest(measures):
    done = [m for m in measures if m.ok]
    return min(done, key=lambda m: m.median) if done else None


def dropFile(path):
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
