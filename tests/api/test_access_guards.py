"""The guards in front of the handlers: TABULON_TOKEN (or TABULON_TOKEN_FILE),
TABULON_ALLOWED_ORIGINS and TABULON_ALLOWED_HOSTS. Each refusal is an envelope and comes before any
file work."""
import json

import pytest

from conftest import Server

TOKEN = "s3cret-Tok3n"


def envelope(error, code):
    return json.dumps({"success": False, "code": code, "error": error}, separators=(",", ":")).encode()


@pytest.fixture(scope="module")
def guarded(tmp_path_factory):
    token_file = tmp_path_factory.mktemp("token") / "token"
    token_file.write_text(TOKEN + "\n")
    s = Server(env={"TABULON_TOKEN_FILE": str(token_file),
                    "TABULON_ALLOWED_ORIGINS": "https://app.example, http://localhost:3000",
                    "TABULON_ALLOWED_HOSTS": "localhost,127.0.0.1"})
    yield s
    s.stop()


def write_attempt(server, path, headers):
    return server.request("POST", "/api/v1/write", body=json.dumps({"file_path": str(path), "data": [{"a": "1"}]}),
                          headers={"Content-Type": "text/plain", **headers})


@pytest.mark.parametrize("authorization, status", [
    (None, 401),
    ("Bearer", 401),
    ("Bearer ", 401),
    ("Bearer wrong", 401),
    ("Bearer " + TOKEN[:-1], 401),
    ("Bearer " + TOKEN + "x", 401),
    ("Basic " + TOKEN, 401),
    ("Bearer " + TOKEN, 200),
    ("bearer " + TOKEN, 200),
])
def test_token_on_the_routes(guarded, tmp_path, authorization, status):
    headers = {"Authorization": authorization} if authorization else {}
    target = tmp_path / "book.xlsx"
    reply = write_attempt(guarded, target, headers)
    assert reply.status == status
    assert target.exists() == (status == 200)
    if status == 401:
        assert reply.header("WWW-Authenticate") == "Bearer"
        assert reply.body == envelope("a valid bearer token is required", "unauthorized")
        assert guarded.get("/api/v1/file-info?file_path=" + str(target), headers=headers).status == 401


def test_health_needs_no_token_and_the_token_is_never_logged(guarded):
    assert guarded.get("/api/v1/health").status == 200
    guarded.get("/api/v1/health", headers={"Authorization": "Bearer " + TOKEN})
    assert TOKEN not in guarded.stdout() + guarded.stderr()


@pytest.mark.parametrize("origin, status, allowed", [
    (None, 200, None),
    ("https://app.example", 200, "https://app.example"),
    ("http://localhost:3000", 200, "http://localhost:3000"),
    ("https://evil.example", 403, None),
    ("https://app.example.evil", 403, None),
    ("null", 403, None),
])
def test_origins(guarded, tmp_path, origin, status, allowed):
    headers = {"Authorization": "Bearer " + TOKEN}
    if origin:
        headers["Origin"] = origin
    target = tmp_path / "book.xlsx"
    reply = write_attempt(guarded, target, headers)
    assert reply.status == status
    assert reply.header("Access-Control-Allow-Origin") == allowed
    assert reply.header("Vary") == "Origin"
    assert target.exists() == (status == 200)
    if status == 403:
        assert reply.body == envelope(f"origin not allowed: {origin}", "forbidden")


def test_a_cross_site_form_post_without_a_token_creates_nothing(guarded, tmp_path):
    target = tmp_path / "book.xlsx"
    assert write_attempt(guarded, target, {"Origin": "https://evil.example"}).status == 403
    assert not target.exists()


@pytest.mark.parametrize("origin, status", [("https://app.example", 204), ("https://evil.example", 403)])
def test_preflight_needs_no_token(guarded, origin, status):
    reply = guarded.request("OPTIONS", "/api/v1/write", headers={
        "Origin": origin, "Access-Control-Request-Method": "POST"})
    assert reply.status == status
    assert reply.header("Access-Control-Allow-Origin") == (origin if status == 204 else None)


@pytest.mark.parametrize("site, origin, status", [
    ("cross-site", None, 403),
    ("same-site", None, 403),
    ("CROSS-SITE", None, 403),
    ("cross-site", "https://app.example", 200),
    ("cross-site", "https://evil.example", 403),
    ("same-origin", None, 200),
    ("none", None, 200),
])
def test_a_browser_request_from_another_site_needs_a_listed_origin(guarded, tmp_path, site, origin, status):
    # A script tag of another site must learn nothing of a workbook, not even whether it exists.
    book = tmp_path / "book.xlsx"
    assert write_attempt(guarded, book, {"Authorization": "Bearer " + TOKEN}).status == 200
    headers = {"Authorization": "Bearer " + TOKEN, "Sec-Fetch-Site": site}
    if origin:
        headers["Origin"] = origin
    for path, found in [(book, 200), (tmp_path / "absent.xlsx", 400)]:
        reply = guarded.get("/api/v1/file-info?file_path=" + str(path), headers=headers)
        assert reply.status == (found if status == 200 else 403)
        if status == 403:
            assert reply.body == envelope(f"origin not allowed: {origin}" if origin
                                          else "cross-site request without an allowed origin", "forbidden")


@pytest.mark.parametrize("raw", [
    b"GET /api/v1/health HTTP/1.1\r\nHost: localhost\r\n\r\n",
    b"GET /api/v1/health/ HTTP/1.1\r\nHost: localhost\r\n\r\n",
    b"GET /nowhere HTTP/1.1\r\nHost: localhost\r\n\r\n",
    b"GET /api/v1/file-info?file_path=x HTTP/1.1\r\nHost: localhost\r\n\r\n",
    b"GET /api/v1/health HTTP/1.1\r\nHost: localhost\r\nSec-Fetch-Site: cross-site\r\n\r\n",
    b"GET /api/v1/health HTTP/1.1\r\nHost: attacker.example\r\n\r\n",
    b"OPTIONS * HTTP/1.1\r\nHost: localhost\r\n\r\n",
    b"GARBAGE\r\n\r\n",
], ids=["200", "301", "404", "401", "403", "421", "options", "400"])
def test_every_reply_forbids_sniffing_when_origins_are_listed(guarded, raw):
    reply = guarded.exchange(raw.replace(b"\r\n\r\n", b"\r\nConnection: close\r\n\r\n", 1))
    head = reply.partition(b"\r\n\r\n")[0]
    assert b"\r\nX-Content-Type-Options: nosniff" in head, head


@pytest.mark.parametrize("host, status", [
    ("localhost", 200),
    ("LOCALHOST:8080", 200),
    ("127.0.0.1:1234", 200),
    ("attacker.example", 421),
    ("localhost.attacker.example", 421),
    ("attacker.example:127.0.0.1", 421),
    ("localhost:evil", 421),
    ("localhost:80x", 421),
    ("localhost:8080:80", 421),
])
def test_hosts(guarded, host, status):
    reply = guarded.exchange(f"GET /api/v1/health HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n\r\n".encode())
    assert reply.startswith(f"HTTP/1.1 {status} ".encode())
    if status == 421:
        assert reply.endswith(envelope(f"host not allowed: {host}", "host_not_allowed"))


@pytest.mark.parametrize("head, status, refused", [
    (b"GET /api/v1/health HTTP/1.1\r\nHost: localhost\r\nHost: attacker.example\r\n", 400, None),
    (b"GET /api/v1/health HTTP/1.1\r\nHost: attacker.example\r\nHost: localhost\r\n", 400, None),
    (b"GET http://attacker.example/api/v1/health HTTP/1.1\r\nHost: localhost\r\n", 421, "attacker.example"),
    (b"GET http://localhost@attacker.example:80/api/v1/health HTTP/1.1\r\nHost: localhost\r\n", 421,
     "attacker.example:80"),
    (b"GET http://127.0.0.1:8080/api/v1/health HTTP/1.1\r\nHost: localhost\r\n", 200, None),
    (b"GET http://localhost/api/v1/health HTTP/1.1\r\nHost: attacker.example\r\n", 421, "attacker.example"),
])
def test_every_host_a_request_names_must_be_listed(guarded, head, status, refused):
    reply = guarded.exchange(head + b"Connection: close\r\n\r\n")
    assert reply.startswith(f"HTTP/1.1 {status} ".encode()), reply
    if status == 400:
        assert reply.endswith(envelope("more than one Host header", "invalid_request"))
    if refused:
        assert reply.endswith(envelope(f"host not allowed: {refused}", "host_not_allowed"))


def test_a_request_without_host_is_misdirected_when_hosts_are_listed(guarded):
    assert guarded.exchange(b"GET /api/v1/health HTTP/1.0\r\n\r\n").startswith(b"HTTP/1.0 421 ")


@pytest.mark.parametrize("env, error", [
    ({"TABULON_TOKEN": "a", "TABULON_TOKEN_FILE": "/dev/null"}, "TABULON_TOKEN and TABULON_TOKEN_FILE are both given"),
    ({"TABULON_TOKEN_FILE": "/nonexistent/token"}, "TABULON_TOKEN_FILE: cannot read /nonexistent/token"),
    ({"TABULON_TOKEN_FILE": "{empty}"}, "TABULON_TOKEN_FILE: {empty} holds no token"),
])
def test_unusable_token_settings_stop_the_start(run_server, tmp_path, env, error):
    empty = tmp_path / "empty"
    empty.write_text("\n")
    env = {k: v.format(empty=empty) for k, v in env.items()}
    status, _, err = run_server(env=env)
    assert status == 1
    assert "Failed to start service:" + error.format(empty=empty) in err
