"""Request ids, the JSON access log, and the command line."""
import json
import re
import subprocess

import pytest

from conftest import BINARY, free_port, server_environment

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


def run_binary(*args, env=None):
    return subprocess.run([BINARY, *args], env=server_environment(None, env), capture_output=True, text=True,
                          timeout=10, stdin=subprocess.DEVNULL)


def test_help_and_version_print_and_exit():
    if not BINARY:
        pytest.skip("TABULON_BIN is not set")
    helped = run_binary("--help")
    assert helped.returncode == 0 and helped.stdout.startswith("tabulon ") and "--drain-s N" in helped.stdout
    assert "[TABULON_LOG_FORMAT]" in helped.stdout and "starting" not in helped.stderr
    version = run_binary("--version")
    assert version.returncode == 0 and re.match(r"^tabulon \d+\.\d+\.\d+\n$", version.stdout)


@pytest.mark.parametrize("args, env, error", [
    (["--bogus"], None, "tabulon: unknown flag --bogus\nusage: tabulon "),
    (["--port"], None, "tabulon: flag --port needs a value\nusage: tabulon "),
    (["--token-file", "/nonexistent/token"], None, "tabulon: --token-file: cannot read /nonexistent/token:"),
    (["--drain-s", "soon"], None, "Failed to start service:TABULON_DRAIN_S must be a whole number"),
    ([], {"TABULON_LOG_FORMAT": "xml"}, 'Failed to start service:TABULON_LOG_FORMAT must be "text" or "json"'),
])
def test_bad_command_lines_and_settings_are_refused(args, env, error):
    if not BINARY:
        pytest.skip("TABULON_BIN is not set")
    refused = run_binary(*args, env=env)
    assert refused.returncode in (1, 2) and error in refused.stderr


@pytest.mark.parametrize("form", ["--port={}", "--port {}"])
def test_flags_win_over_the_environment(start_server, form):
    port = free_port()
    # PORT names another port: the server must listen where the flag says.
    server = start_server(env={"PORT": str(free_port())}, port=port,
                          args=[*form.format(port).split(), "--log-format", "json"])
    assert server.get("/api/v1/health").status == 200
    assert json.loads(server.stdout_lines()[0])["route"] == "/api/v1/health"
