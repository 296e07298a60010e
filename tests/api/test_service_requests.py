"""Request ids and the JSON access log."""
import json
import re

import pytest

GENERATED = re.compile(r"^[0-9a-f]{32}$")

@pytest.mark.parametrize("given, echoed", [
    ("abc-123", True),
    ("req:7/x=y+z@h_1.2", True),
    ("a" * 128, True),
    ("a" * 129, False),
    ("has space", False),
    ("quote\"", False),
    ("", False),
])
def test_request_id_echoed_only_when_sane(server, given, echoed):
    reply = server.get("/api/v1/health", headers={"X-Request-Id": given})
    rid = reply.header("X-Request-Id")
    assert rid == given if echoed else GENERATED.match(rid)

@pytest.mark.parametrize("method, target", [
    ("GET", "/api/v1/health"), ("GET", "/nowhere"), ("GET", "/api/v1/health/"),
    ("OPTIONS", "/api/v1/read"), ("OPTIONS", "*"),
])
def test_every_reply_carries_a_fresh_id(server, method, target):
    ids = {server.request(method, target).header("X-Request-Id") for _ in range(3)}
    assert len(ids) == 3 and all(GENERATED.match(i) for i in ids)

def test_json_access_log(start_server, tmp_path):
    server = start_server(env={"TABULON_LOG_FORMAT": "json"})
    missing = str(tmp_path / "absent.xlsx")
    reply = server.post_json("/api/v1/read", {"file_path": missing}, headers={"X-Request-Id": "r-1"})
    server.get("/api/v1/file-info?file_path=x%20y.xlsx")
    lines = [json.loads(line) for line in server.stdout_lines()]
    assert len(lines) == 2
    first = lines[0]
    assert {k: first[k] for k in ("id", "method", "path", "route", "status", "client", "file_path", "error")} == {
        "id": "r-1", "method": "POST", "path": "/api/v1/read", "route": "/api/v1/read", "status": 400,
        "client": "127.0.0.1", "file_path": missing, "error": "File not found: " + missing}
    assert reply.status == 400 and first["duration_ms"] >= 0
    assert re.match(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z$", first["time"])
    assert lines[1]["file_path"] == "x y.xlsx" and lines[1]["query"] == "file_path=x%20y.xlsx"
