"""By hand, not in CI: the server against bad clients and costly files, one function per row.
Each prints the row, the server's peak resident memory (VmHWM) and the time it measured.

    /usr/bin/python3 bench/limits/server.py [path/to/tabulon] [row ...]

Rows: sparse_file, encrypted_spin, idle_connections, slow_readers, random_claim, shared_stream,
wide_sparse_sheet, shared_sheet_part.
"""
import http.client
import json
import multiprocessing
import os
import resource
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "tools"))
from costly_package import costly_encrypted_package  # noqa: E402
from hostile_workbooks import HOSTILE  # noqa: E402
import hostile_sheets  # noqa: E402
from server_sockets import closed_mid_reply  # noqa: E402

HOST = "127.0.0.1"


def free_port():
    with socket.socket() as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


class Server:
    def __init__(self, binary, env=None, nofile=None):
        self.port = free_port()
        limit = (lambda: resource.setrlimit(resource.RLIMIT_NOFILE, nofile)) if nofile else None
        self.process = subprocess.Popen([binary], env={**os.environ, "PORT": str(self.port), **(env or {})},
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, preexec_fn=limit)
        for _ in range(500):
            try:
                socket.create_connection((HOST, self.port), timeout=0.5).close()
                return
            except OSError:
                time.sleep(0.02)
        raise RuntimeError("the server did not start")

    def request(self, method, target, body=None, timeout=600):
        conn = http.client.HTTPConnection(HOST, self.port, timeout=timeout)
        try:
            conn.request(method, target, body=body, headers={"Content-Type": "application/json"})
            response = conn.getresponse()
            return response.status, response.read()
        finally:
            conn.close()

    def health_time(self):
        start = time.monotonic()
        try:
            status, _ = self.request("GET", "/api/v1/health", timeout=30)
        except OSError as e:
            return f"no answer ({e.__class__.__name__})"
        return f"{status} in {time.monotonic() - start:.3f} s"

    def peak_rss_mb(self):
        with open(f"/proc/{self.process.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) // 1024
        return -1

    def stop(self):
        self.process.kill()
        self.process.wait()


def report(row, server, seconds, note):
    print(f"{row:24} peak RSS {server.peak_rss_mb():6} MB  {seconds:7.2f} s  {note}", flush=True)


def sparse_file(binary, work):
    path = os.path.join(work, "huge.xlsx")
    with open(path, "wb") as f:
        f.truncate(100 << 30)
    server = Server(binary)
    start = time.monotonic()
    status, body = server.request("GET", "/api/v1/file-info?file_path=" + path)
    report("sparse_file", server, time.monotonic() - start, f"{status} {body[:100]!r}")
    server.stop()


def small_workbook(path):
    from openpyxl import Workbook
    book = Workbook()
    book.active.append(["name", "age"])
    book.save(path)


def encrypted_spin(binary, work):
    costly, small = os.path.join(work, "costly.xlsx"), os.path.join(work, "small.xlsx")
    with open(costly, "wb") as f:
        f.write(costly_encrypted_package())
    small_workbook(small)
    server = Server(binary)
    finished = []

    def open_costly():
        began = time.monotonic()
        server.request("GET", "/api/v1/file-info?file_path=" + costly)
        finished.append(time.monotonic() - began)

    threads = [threading.Thread(target=open_costly) for _ in range(4)]
    for t in threads:
        t.start()
    time.sleep(0.5)
    start = time.monotonic()
    server.request("POST", "/api/v1/read", body='{"file_path": "%s"}' % small)
    small_read = time.monotonic() - start
    for t in threads:
        t.join()
    report("encrypted_spin", server, max(finished),
           f"small read {small_read:.3f} s; the four took {', '.join(f'{s:.1f}' for s in sorted(finished))} s")
    server.stop()


def hold_idle(port, count, ready, done):
    resource.setrlimit(resource.RLIMIT_NOFILE, (resource.getrlimit(resource.RLIMIT_NOFILE)[1],) * 2)
    held = []
    for _ in range(count):
        try:
            held.append(socket.create_connection((HOST, port), timeout=5))
        except OSError:
            break
    ready.put(len(held))
    done.wait()


def idle_connections(binary, work, count=20500, nofile=(20000, 20000)):
    server = Server(binary, nofile=nofile)
    start = time.monotonic()
    ready, done = multiprocessing.Queue(), multiprocessing.Event()
    parts = 4
    holders = [multiprocessing.Process(target=hold_idle, args=(server.port, count // parts, ready, done))
               for _ in range(parts)]
    for p in holders:
        p.start()
    opened = sum(ready.get() for _ in holders)
    health = server.health_time()
    report("idle_connections", server, time.monotonic() - start, f"{opened} opened; health {health}")
    done.set()
    for p in holders:
        p.join()
    server.stop()


def slow_readers(binary, work, clients=130, env=None):
    path = os.path.join(work, "bench.xlsx")
    if not os.path.exists(path):
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "read", "make_workbook.py"), path], check=True)
    server = Server(binary, env=env)
    body = '{"file_path": "%s"}' % path
    raw = (f"POST /api/v1/read HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
           f"Content-Length: {len(body)}\r\n\r\n{body}").encode()
    start = time.monotonic()
    readers = []
    for _ in range(clients):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.connect((HOST, server.port))
        s.sendall(raw)
        readers.append(s)
    time.sleep(10)
    health = server.health_time()
    closed = closed_mid_reply(server.port)
    report("slow_readers", server, time.monotonic() - start,
           f"{clients} clients, {env or 'no settings'}; health {health}; {closed} closed mid-reply by the server")
    for s in readers:
        s.close()
    server.stop()


def hostile(row):
    """file-info, then a read, of one of the hostile packages: each costs what it stores."""
    def run(binary, work):
        path = os.path.join(work, row + ".xlsx")
        with open(path, "wb") as f:
            f.write(HOSTILE[row]())
        server = Server(binary)
        for method, target, body in [("GET", "/api/v1/file-info?file_path=" + path, None),
                                     ("POST", "/api/v1/read", '{"file_path": "%s"}' % path)]:
            start = time.monotonic()
            try:
                status, reply = server.request(method, target, body=body, timeout=120)
                note = f"{status} {reply[:120]!r}"
            except OSError as e:
                note = f"no answer ({e.__class__.__name__})"
            report(f"{row} {target.split('?')[0].rsplit('/', 1)[1]}", server, time.monotonic() - start,
                   f"{note}; health {server.health_time()}")
        server.stop()
    return run


def file_info_at_once(binary, work, row, make, clients, env=None):
    """file-info on one hostile workbook from `clients` clients at once."""
    path = os.path.join(work, row + ".xlsx")
    expected = make(path)
    server = Server(binary, env=env)
    replies = []

    def ask():
        replies.append(server.request("GET", "/api/v1/file-info?file_path=" + path))

    threads = [threading.Thread(target=ask) for _ in range(clients)]
    start = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    seconds = time.monotonic() - start
    notes = []
    for status, body in replies:
        data = json.loads(body).get("data") or {}
        sheet = next(iter((data.get("sheets") or {}).values()), {})
        notes.append(f"{status} {data.get('sheet_count')} sheets {sheet.get('row_count')} x {sheet.get('col_count')}")
    report(row, server, seconds, f"{clients} at once, {env or 'no settings'}, {os.path.getsize(path) // 1024} KB; expected "
           f"{expected['sheet_count']} sheets {expected['row_count']} x {expected['col_count']}; got {'; '.join(notes)}")
    server.stop()


def wide_sparse_sheet(binary, work):
    # Four at once without the cache, so that each reads the sheet itself.
    file_info_at_once(binary, work, "wide_sparse_sheet", hostile_sheets.wide_sparse_sheet, 1)
    file_info_at_once(binary, work, "wide_sparse_sheet", hostile_sheets.wide_sparse_sheet, 4, {"TABULON_CACHE_MB": "0"})


def shared_sheet_part(binary, work):
    for env in (None, {"TABULON_CACHE_MB": "0"}):
        file_info_at_once(binary, work, "shared_sheet_part", hostile_sheets.shared_sheet_part, 1, env)


ROWS = {
    "sparse_file": [sparse_file],
    "encrypted_spin": [encrypted_spin],
    "idle_connections": [idle_connections],
    "slow_readers": [slow_readers,
                     lambda b, w: slow_readers(b, w, env={"TABULON_MEMORY_MB": "512", "TABULON_IDLE_TIMEOUT_S": "5"})],
    "random_claim": [hostile("random_claim")],
    "shared_stream": [hostile("shared_stream")],
    "wide_sparse_sheet": [wide_sparse_sheet],
    "shared_sheet_part": [shared_sheet_part],
}


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "tabulon")
    rows = sys.argv[2:] or list(ROWS)
    with tempfile.TemporaryDirectory(prefix="tabulon-limits-") as work:
        for row in rows:
            for run in ROWS[row]:
                run(binary, work)


if __name__ == "__main__":
    main()
