"""TABULON_LISTEN, the start line, TABULON_MAX_BODY_MB, TABULON_HEADER_TIMEOUT_S and
TABULON_IDLE_TIMEOUT_S, and bodies read in place."""
import json
import re
import socket
import threading
import time

import pytest

from conftest import SLOWDOWN, Server, closed_within, read_until_quiet
from test_http import PROCESS_STAMP

NO_PROTECTION = "with no protection on: every path the process can reach is open to any client and web page"


class ServerAt(Server):
    """A server reached at the address it was told to listen on."""

    def __init__(self, host, env):
        self._listen_host = host
        super().__init__(env=env)

    def _wait_until_listening(self, timeout=10.0):
        self.host = self._listen_host
        super()._wait_until_listening(timeout)


def reachable(host, port):
    try:
        socket.create_connection((host, port), timeout=1).close()
        return True
    except OSError:
        return False


@pytest.mark.parametrize("listen, reached, shown, refused", [
    ("127.0.0.1", "127.0.0.1", "127.0.0.1", "::1"),
    ("::1", "::1", "[::1]", "127.0.0.1"),
    ("[::1]", "::1", "[::1]", "127.0.0.1"),
])
def test_listen_address(listen, reached, shown, refused):
    s = ServerAt(reached, {"TABULON_LISTEN": listen})
    try:
        assert s.get("/api/v1/health").status == 200
        assert not reachable(refused, s.port)
        lines = s.stderr().splitlines()
        assert re.fullmatch(rf"{PROCESS_STAMP} Tabulon starting on port {s.port}", lines[0])
        assert re.fullmatch(rf"{PROCESS_STAMP} Listening on {re.escape(shown)}:{s.port} {NO_PROTECTION}", lines[1])
        assert len(lines) == 2
    finally:
        s.stop()


def test_start_line_names_every_protection_and_never_the_token(start_server, tmp_path):
    s = start_server(env={"TABULON_ROOT": str(tmp_path), "TABULON_TOKEN": "hush-hush",
                          "TABULON_ALLOWED_ORIGINS": "https://a.example,https://b.example",
                          "TABULON_ALLOWED_HOSTS": "localhost", "TABULON_MAX_BODY_MB": "8",
                          "TABULON_HEADER_TIMEOUT_S": "5", "TABULON_IDLE_TIMEOUT_S": "60"})
    line = s.stderr().splitlines()[1]
    assert line.endswith(f" Listening on [::]:{s.port} with served folder {tmp_path}, bearer token, "
                         "allowed origins https://a.example,https://b.example, allowed hosts localhost, "
                         "body limit 8 MB, header timeout 5 s, idle timeout 60 s")
    assert "hush-hush" not in s.stderr()


@pytest.mark.parametrize("name, value", [
    ("TABULON_MAX_BODY_MB", "0"),
    ("TABULON_MAX_BODY_MB", "-1"),
    ("TABULON_MAX_BODY_MB", "1.5"),
    ("TABULON_MAX_BODY_MB", "lots"),
    ("TABULON_HEADER_TIMEOUT_S", "0"),
    ("TABULON_IDLE_TIMEOUT_S", "10s"),
])
def test_unusable_limits_stop_the_start(run_server, name, value):
    status, out, err = run_server(env={name: value})
    assert status == 1 and out == ""
    assert err.endswith(f" Failed to start service:{name}: not a positive whole number: {value}\n")


@pytest.fixture(scope="module")
def limited():
    s = Server(env={"TABULON_MAX_BODY_MB": "1", "TABULON_HEADER_TIMEOUT_S": "1", "TABULON_IDLE_TIMEOUT_S": "2"})
    yield s
    s.stop()


TOO_LARGE = b'{"success":false,"code":"payload_too_large","error":"request body larger than 1 MB"}'


def read_request(body, extra=b""):
    return (b"POST /api/v1/read HTTP/1.1\r\nHost: t\r\nContent-Length: " + str(len(body)).encode() +
            b"\r\n" + extra + b"\r\n" + body)


def padded_read(size):
    """A read request body of exactly `size` bytes for a missing file."""
    head = b'{"file_path":"/nonexistent/x.xlsx","pad":"'
    return head + b"x" * (size - len(head) - 2) + b'"}'


def test_a_declared_length_past_the_limit_is_refused_before_the_body_is_sent(limited):
    with limited.connect() as s:
        s.sendall(b"POST /api/v1/read HTTP/1.1\r\nHost: t\r\nContent-Length: 1048577\r\n"
                  b"Expect: 100-continue\r\n\r\n")
        reply = read_until_quiet(s, 3)
    assert reply.startswith(b"HTTP/1.1 413 ")
    assert b"100 Continue" not in reply
    assert b"Content-Type: application/json; charset=utf-8\r\n" in reply
    assert reply.endswith(TOO_LARGE)


def test_a_chunked_body_is_refused_once_it_passes_the_limit(limited):
    chunk = b"x" * 65536
    with limited.connect() as s:
        s.sendall(b"POST /api/v1/read HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n")
        try:
            for _ in range(17):  # 17 x 64 KiB: past 1 MiB
                s.sendall(b"10000\r\n" + chunk + b"\r\n")
        except (BrokenPipeError, ConnectionResetError):
            pass
        reply = read_until_quiet(s, 3)
    assert reply.startswith(b"HTTP/1.1 413 ") and reply.endswith(TOO_LARGE)


def test_a_body_at_the_limit_is_read(limited):
    reply = limited.exchange(read_request(padded_read(1 << 20), b"Connection: close\r\n"))
    assert reply.startswith(b"HTTP/1.1 400 ")
    assert reply.endswith(b'"error":"File not found: /nonexistent/x.xlsx"}')


def test_a_half_sent_header_is_closed_after_the_header_time(limited):
    with limited.connect() as s:
        s.sendall(b"GET /api/v1/health HTTP/1.1\r\nHo")
        assert closed_within(s, 5 * SLOWDOWN)  # the header time is 1 s


def test_an_idle_connection_is_closed_after_the_idle_time_and_not_the_header_time(limited):
    with limited.connect() as s:
        s.sendall(b"GET /api/v1/health HTTP/1.1\r\nHost: t\r\n\r\n")
        time.sleep(1.5)  # past the header time: a kept-alive connection is not in a header yet
        s.sendall(b"GET /api/v1/health HTTP/1.1\r\nHost: t\r\n\r\n")
        replies = b""
        while replies.count(b"Service is running") < 2:
            replies += s.recv(65536)
        assert replies.count(b"HTTP/1.1 200 OK") == 2
        assert closed_within(s, 5 * SLOWDOWN)  # the idle time is 2 s


def test_pipelined_requests_after_a_body_read_in_place(server):
    body = padded_read(300_000)
    reply = server.exchange(read_request(body) + b"GET /api/v1/health HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n")
    assert reply.count(b"HTTP/1.1 400 ") == 1 and reply.count(b"HTTP/1.1 200 OK") == 1
    assert reply.index(b"400") < reply.index(b"200 OK")


def resident_megabytes(server):
    with open(f"/proc/{server.process.pid}/status") as f:
        return int(next(line for line in f if line.startswith("VmRSS:")).split()[1]) // 1024


def test_a_large_length_declared_and_never_sent_costs_no_memory(server):
    before = resident_megabytes(server)
    with server.connect() as s:
        s.sendall(b"POST /api/v1/read HTTP/1.1\r\nHost: t\r\nContent-Length: 4000000000\r\n\r\n{\"file_path\":")
        time.sleep(1)
        assert resident_megabytes(server) - before < 100
        assert server.get("/api/v1/health").status == 200
    assert server.get("/api/v1/health").status == 200


def test_slow_headers_on_500_connections_keep_health_quick(start_server):
    s = start_server(env={"TABULON_HEADER_TIMEOUT_S": "3"})
    request = b"GET /api/v1/health HTTP/1.1\r\nHost: t\r\n\r\n"
    slow = [s.connect() for _ in range(500)]
    stop = threading.Event()

    def drip():
        for byte in range(len(request) - 2):  # never the end of the header
            for c in slow:
                try:
                    c.send(request[byte:byte + 1])
                except OSError:
                    pass
            if stop.wait(1):
                return

    dripper = threading.Thread(target=drip)
    dripper.start()
    latencies = []
    try:
        with s.connect() as quick:
            deadline = time.monotonic() + 2.5
            while time.monotonic() < deadline:
                started = time.perf_counter()
                quick.sendall(request)
                got = b""
                while not got.endswith(b"}"):
                    got += quick.recv(4096)
                latencies.append(time.perf_counter() - started)
                time.sleep(0.005)
        time.sleep(2)  # the header time has passed for every slow connection
        for c in slow:
            c.settimeout(2)
            assert c.recv(1) == b""
    finally:
        stop.set()
        dripper.join()
        for c in slow:
            c.close()
    # Held up by the slow ones, a request would wait until their header time closed them.
    assert latencies and max(latencies) < 3, f"slowest {max(latencies):.1f} s of {len(latencies)} requests"
