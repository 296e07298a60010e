"""The HTTP frame: routing, middleware, health and the server's own protocol handling."""
import os
import pty
import re
import socket
import time

import pytest

from conftest import SLOWDOWN, free_port, read_until_quiet

HEALTH = (b'{"success":true,"data":{"service":"tabulon","status":"healthy","version":"1.0.0"},'
          b'"message":"Service is running"}')
CORS = {
    "Access-Control-Allow-Origin": "*",
    "Access-Control-Allow-Methods": "GET, POST, PUT, DELETE, OPTIONS",
    "Access-Control-Allow-Headers": "Content-Type, Authorization",
}
STAMP = r"\d{4}/\d\d/\d\d - \d\d:\d\d:\d\d"
PROCESS_STAMP = r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d"
DATE = re.compile(r"^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                  r"\d{4} \d\d:\d\d:\d\d GMT$")


def access_line(status, method, path, client="127.0.0.1"):
    """A pattern for one uncoloured access line."""
    return re.compile(
        rf"^\[TABULON\] {STAMP} \| {status:3d} \| [ 0-9.µnmhs]{{13}} \| {' ' * (15 - len(client))}{re.escape(client)} \| "
        rf"{re.escape(method):<7}  {re.escape(path)}\n$")


def split_replies(raw):
    """Splits a byte stream of replies that all carry Content-Length (or none for 204/HEAD)."""
    replies = []
    while raw:
        head, _, rest = raw.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        headers = dict(line.split(": ", 1) for line in lines[1:])
        length = int(headers.get("Content-Length", "0"))
        replies.append((lines[0], headers, rest[:length]))
        raw = rest[length:]
    return replies


def test_health_reply_and_access_line(server):
    mark = server.mark()
    reply = server.get("/api/v1/health")
    assert reply.status == 200
    assert reply.body == HEALTH
    assert reply.header("Content-Type") == "application/json; charset=utf-8"
    assert reply.header("Content-Length") == str(len(HEALTH))
    for name, value in CORS.items():
        assert reply.header(name) == value
    assert DATE.match(reply.header("Date"))
    assert reply.header("Server") is None
    assert access_line(200, "GET", '"/api/v1/health"').match(server.stdout_since(mark))
    assert server.stderr_since(mark) == ""


@pytest.mark.parametrize("method,target,headers,status,body,content_type,location,cors,logged", [
    ("GET", "/api/v1/he%61lth", {}, 200, HEALTH, "application/json; charset=utf-8", None, True, '"/api/v1/health"'),
    ("GET", "/api/v1/health?x=1&y", {}, 200, HEALTH, "application/json; charset=utf-8", None, True,
     '"/api/v1/health?x=1&y"'),
    ("OPTIONS", "/api/v1/read", {"Access-Control-Request-Method": "POST"}, 204, b"", None, None, True,
     '"/api/v1/read"'),
    ("OPTIONS", "/no/such/path", {}, 204, b"", None, None, True, '"/no/such/path"'),
    ("GET", "/api/v1/read", {}, 404, b"404 page not found", "text/plain", None, True, '"/api/v1/read"'),
    ("POST", "/api/v1/health", {}, 404, b"404 page not found", "text/plain", None, True, '"/api/v1/health"'),
    ("HEAD", "/api/v1/health", {}, 404, b"", "text/plain", None, True, '"/api/v1/health"'),
    ("PUT", "/api/v1/read/", {}, 404, b"404 page not found", "text/plain", None, True, '"/api/v1/read/"'),
    ("GET", "/API/V1/HEALTH", {}, 404, b"404 page not found", "text/plain", None, True, '"/API/V1/HEALTH"'),
    ("GET", "/api/v1//health", {}, 404, b"404 page not found", "text/plain", None, True, '"/api/v1//health"'),
    ("GET", "/api/v1/../v1/health", {}, 404, b"404 page not found", "text/plain", None, True,
     '"/api/v1/../v1/health"'),
    ("GET", "/", {}, 404, b"404 page not found", "text/plain", None, True, '"/"'),
    ("GET", "/a%0Ab%22%5C%C3%A9%FF", {}, 404, b"404 page not found", "text/plain", None, True,
     '"/a\\nb\\"\\\\\u00e9\\xff"'),
    ("GET", "/api/v1/health/", {}, 301, b'<a href="/api/v1/health">Moved Permanently</a>.\n\n',
     "text/html; charset=utf-8", "/api/v1/health", False, None),
])
def test_routing(server, method, target, headers, status, body, content_type, location, cors, logged):
    mark = server.mark()
    reply = server.request(method, target, headers=headers)
    assert reply.status == status
    assert reply.body == body
    assert reply.header("Content-Type") == content_type
    assert reply.header("Location") == location
    for name, value in CORS.items():
        assert reply.header(name) == (value if cors else None)
    if status == 204:
        assert reply.header("Content-Length") is None
    if method == "HEAD":
        assert reply.header("Content-Length") == "18"
    out = server.stdout_since(mark)
    if logged is None:
        assert out == ""
    else:
        assert access_line(status, method, logged).match(out), out


def test_redirect_with_forwarded_prefix_and_raw_query(server):
    raw = server.exchange(b"GET /api/v1/health/?q=%C3%A9&r=\xc3\xa9 HTTP/1.1\r\nHost: x\r\n"
                          b"X-Forwarded-Prefix: /gw/\r\nConnection: close\r\n\r\n")
    [(line, headers, body)] = split_replies(raw)
    assert line == "HTTP/1.1 301 Moved Permanently"
    assert headers["Location"] == "/gw/api/v1/health?q=%C3%A9&r=%C3%A9"
    assert body == b'<a href="/gw/api/v1/health?q=%C3%A9&amp;r=\xc3\xa9">Moved Permanently</a>.\n\n'


def test_redirect_keeps_the_query(server):
    reply = server.get("/api/v1/health/?file_path=a.xlsx")
    assert reply.status == 301
    assert reply.header("Location") == "/api/v1/health?file_path=a.xlsx"


@pytest.mark.parametrize("forwarded,real_ip,client", [
    ("203.0.113.7, 10.0.0.1", None, "203.0.113.7"),
    ("proxy, 10.0.0.1", None, "127.0.0.1"),
    ("proxy, 10.0.0.1", "198.51.100.2", "198.51.100.2"),
    (None, "2001:db8::7", "2001:db8::7"),
])
def test_client_address(server, forwarded, real_ip, client):
    headers = {}
    if forwarded is not None:
        headers["X-Forwarded-For"] = forwarded
    if real_ip is not None:
        headers["X-Real-IP"] = real_ip
    mark = server.mark()
    server.get("/api/v1/health", headers=headers)
    assert access_line(200, "GET", '"/api/v1/health"', client).match(server.stdout_since(mark))


@pytest.mark.parametrize("proxies, forwarded, real_ip, client", [
    # The peer (127.0.0.1) is no trusted proxy: what it claims is not believed.
    ("192.0.2.1", "203.0.113.7", "198.51.100.2", "127.0.0.1"),
    ("10.0.0.0/8", "203.0.113.7", None, "127.0.0.1"),
    # A trusted peer: the client is the last forwarded address that is no trusted proxy.
    ("127.0.0.1", "203.0.113.7, 10.0.0.1", None, "10.0.0.1"),
    ("127.0.0.0/8, 10.0.0.0/8", "6.6.6.6, 203.0.113.7, 10.0.0.1", None, "203.0.113.7"),
    ("::ffff:127.0.0.1, 10.1.2.3", "10.1.2.3", None, "10.1.2.3"),
    ("127.0.0.1", "proxy, 10.0.0.1", "198.51.100.2", "198.51.100.2"),
])
def test_client_address_with_trusted_proxies(start_server, proxies, forwarded, real_ip, client):
    server = start_server(env={"TABULON_TRUSTED_PROXIES": proxies})
    headers = {"X-Forwarded-For": forwarded}
    if real_ip is not None:
        headers["X-Real-IP"] = real_ip
    mark = server.mark()
    server.get("/api/v1/health", headers=headers)
    assert access_line(200, "GET", '"/api/v1/health"', client).match(server.stdout_since(mark))


@pytest.mark.parametrize("value", ["proxy.example", "10.0.0.0/33", "10.0.0.1/", "::1/129", "10.0.0.0/8x"])
def test_unusable_trusted_proxies_stop_the_start(run_server, value):
    status, out, err = run_server(env={"TABULON_TRUSTED_PROXIES": "127.0.0.1, " + value})
    assert status == 1 and out == ""
    assert err.endswith(f" Failed to start service:TABULON_TRUSTED_PROXIES: not an address or network: {value}\n")


def test_ipv6_loopback(server):
    try:
        s = socket.create_connection(("::1", server.port), timeout=5)
    except OSError:
        pytest.skip("no IPv6 loopback")
    mark = server.mark()
    with s:
        s.sendall(b"GET /api/v1/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        raw = read_until_quiet(s)
    assert raw.startswith(b"HTTP/1.1 200 OK\r\n") and raw.endswith(HEALTH)
    assert access_line(200, "GET", '"/api/v1/health"', "::1").match(server.stdout_since(mark))


def test_options_asterisk_is_answered_by_the_server(server):
    mark = server.mark()
    raw = server.exchange(b"OPTIONS * HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
    [(status, headers, body)] = split_replies(raw)
    assert status == "HTTP/1.1 200 OK"
    assert headers.get("Content-Length") == "0" and body == b""
    assert "Access-Control-Allow-Origin" not in headers
    assert DATE.match(headers["Date"])
    assert server.stdout_since(mark) == ""


def test_pipelined_requests_are_answered_in_order(server):
    mark = server.mark()
    raw = server.exchange(
        b"GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n"
        b"GET /nope HTTP/1.1\r\nHost: x\r\n\r\n"
        b"OPTIONS /api/v1/read HTTP/1.1\r\nHost: x\r\n\r\n"
        b"GET /api/v1/health?again HTTP/1.1\r\nHost: x\r\n\r\n"
        b"HEAD /api/v1/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
    # The HEAD reply comes last: it announces 18 bytes that it does not send.
    assert raw.endswith(b"Content-Length: 18\r\n\r\n")
    replies = split_replies(raw)
    assert [r[0] for r in replies] == ["HTTP/1.1 200 OK", "HTTP/1.1 404 Not Found", "HTTP/1.1 204 No Content",
                                       "HTTP/1.1 200 OK", "HTTP/1.1 404 Not Found"]
    assert [r[2] for r in replies] == [HEALTH, b"404 page not found", b"", HEALTH, b""]
    paths = [line.rsplit(" ", 1)[1] for line in server.stdout_since(mark).splitlines()]
    assert paths == ['"/api/v1/health"', '"/nope"', '"/api/v1/read"', '"/api/v1/health?again"', '"/api/v1/health"']


def test_keep_alive_and_http10(server):
    with server.connect() as s:
        for _ in range(3):
            s.sendall(b"GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n")
            head = b""
            while not head.endswith(HEALTH):
                head += s.recv(65536)
            assert head.startswith(b"HTTP/1.1 200 OK\r\n")
    raw = server.exchange(b"GET /api/v1/health HTTP/1.0\r\n\r\n")
    assert raw.startswith(b"HTTP/1.0 200 OK\r\n") and raw.endswith(HEALTH)
    assert b"Connection: keep-alive" not in raw
    with server.connect() as s:
        s.sendall(b"GET /api/v1/health HTTP/1.0\r\nConnection: keep-alive\r\n\r\n")
        first = b""
        while not first.endswith(HEALTH):
            first += s.recv(65536)
        assert b"\r\nConnection: keep-alive\r\n" in first
        s.sendall(b"GET /api/v1/health HTTP/1.0\r\n\r\n")
        assert read_until_quiet(s).endswith(HEALTH)


def test_chunked_request_body_is_read_whole(server):
    raw = server.exchange(
        b"POST /api/v1/health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
        b"5\r\nhello\r\n1a; ext=1\r\n" + b"x" * 26 + b"\r\n0\r\nTrailer: t\r\n\r\n"
        b"GET /api/v1/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
    replies = split_replies(raw)
    assert [r[0] for r in replies] == ["HTTP/1.1 404 Not Found", "HTTP/1.1 200 OK"]


def test_expect_100_continue_is_answered_before_the_body(server):
    with server.connect() as s:
        s.sendall(b"POST /api/v1/health HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n"
                  b"Expect: 100-continue\r\n\r\n")
        s.settimeout(5)
        interim = s.recv(65536)
        assert interim == b"HTTP/1.1 100 Continue\r\n\r\n"
        s.sendall(b"{}\r\n")
        final = b""
        while b"404 page not found" not in final:
            final += s.recv(65536)
        assert final.startswith(b"HTTP/1.1 404 Not Found\r\n")


def big_headers(count, size):
    return b"".join(b"X-Big-%d: " % i + b"a" * size + b"\r\n" for i in range(count))


@pytest.mark.parametrize("headers,status", [
    (big_headers(17, 60000), 200),            # about 1 MiB in all, under the limit
    (big_headers(18, 60000), 431),            # over 1 MiB + 4096 in all
    (big_headers(1, 70000), 431),             # one field larger than a field can be stored
])
def test_header_limit(server, headers, status):
    mark = server.mark()
    raw = server.exchange(b"GET /api/v1/health HTTP/1.1\r\nHost: x\r\n" + headers +
                          b"Connection: close\r\n\r\n", timeout=10)
    [(line, reply_headers, body)] = split_replies(raw)
    assert int(line.split(" ")[1]) == status
    if status == 431:
        assert reply_headers["Connection"] == "close"
        assert body == b"431 Request Header Fields Too Large"
        assert server.stdout_since(mark) == ""


@pytest.mark.parametrize("request_bytes", [
    b"GARBAGE\r\n\r\n",
    b"GET /api/v1/health HTTP/9.9\r\n\r\n",
    b"GET /api/v1/%zz HTTP/1.1\r\nHost: x\r\n\r\n",
    b"GET api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n",
    b"GET /api/v1/health HTTP/1.1\r\nBad Header\r\n\r\n",
    b"POST /api/v1/health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
    b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n",
])
def test_malformed_request_gets_400_and_close(server, request_bytes):
    mark = server.mark()
    raw = server.exchange(request_bytes + b"GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n")
    [(line, headers, body)] = split_replies(raw)
    assert line == "HTTP/1.1 400 Bad Request"
    assert headers["Connection"] == "close"
    assert body == b"400 Bad Request"
    assert server.stdout_since(mark) == ""


@pytest.mark.concurrency
def test_idle_connections_do_not_hold_up_others(server):
    idle = [server.connect() for _ in range(50)]
    half = server.connect()
    half.sendall(b"GET /api/v1/health HTTP/1.1\r\nHost: x\r\n")  # headers never finished
    try:
        # Held up by them, it would never be answered: none of them ever ends.
        assert server.get("/api/v1/health", timeout=10 * SLOWDOWN).body == HEALTH
    finally:
        for s in idle + [half]:
            s.close()


def test_log_times_follow_the_local_zone(start_server):
    s = start_server(env={"TZ": "Etc/GMT-5"})  # five hours ahead of UTC
    mark = s.mark()
    before = time.gmtime(time.time() + 5 * 3600)
    s.get("/api/v1/health")
    after = time.gmtime(time.time() + 5 * 3600)
    stamp = re.match(r"^\[TABULON\] (\d{4}/\d\d/\d\d - \d\d:\d\d)", s.stdout_since(mark)).group(1)
    assert stamp in {time.strftime("%Y/%m/%d - %H:%M", before), time.strftime("%Y/%m/%d - %H:%M", after)}


@pytest.mark.parametrize("term,coloured", [("xterm", True), ("dumb", False)])
def test_access_log_colours_only_on_a_terminal(term, coloured):
    from conftest import BINARY, server_environment
    import subprocess
    port = free_port()
    leader, follower = pty.openpty()
    p = subprocess.Popen([BINARY], env=server_environment(port, {"TERM": term}), stdout=follower,
                         stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    os.close(follower)
    try:
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                assert time.monotonic() < deadline
                time.sleep(0.02)
        with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
            s.sendall(b"GET /api/v1/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            read_until_quiet(s)
        line = os.read(leader, 4096).decode()
    finally:
        p.kill()
        p.wait()
        os.close(leader)
    if coloured:
        assert "|\x1b[97;42m 200 \x1b[0m|" in line and "|\x1b[97;44m GET     \x1b[0m " in line
    else:
        assert "\x1b" not in line and "| 200 |" in line
