"""The process: arguments ignored, the start-up line (and only it, unless a setting is given), the
port, failures to start, and what the process shows of itself."""
import re
import socket
import subprocess
import time

import pytest

from conftest import BINARY, server_environment
from test_http import HEALTH, PROCESS_STAMP


def started_line(port):
    return rf"{PROCESS_STAMP} Tabulon starting on port {port}\n"


def listening_port(pid):
    """The TCP port a process listens on, read from the kernel's socket tables."""
    inodes = set()
    for link in subprocess.run(["ls", "-l", f"/proc/{pid}/fd"], capture_output=True, text=True).stdout.split():
        if link.startswith("socket:["):
            inodes.add(link[len("socket:["):-1])
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for row in f.read().splitlines()[1:]:
                fields = row.split()
                if fields[3] == "0A" and fields[9] in inodes:  # 0A: listening
                    return int(fields[1].rsplit(":", 1)[1], 16)
    return None


@pytest.mark.parametrize("args", [["--help"], ["-h"], ["--version"], ["--port", "1"], ["serve"],
                                  ["--token-file", "/nonexistent"], ["--drain-s", "soon", "--bogus"]])
def test_arguments_are_ignored(start_server, args):
    s = start_server(args=args)
    assert s.get("/api/v1/health").body == HEALTH
    assert re.fullmatch(started_line(s.port), s.stderr())
    with open(f"/proc/{s.process.pid}/cmdline", "rb") as f:
        assert f.read().split(b"\0")[1:-1] == [a.encode() for a in args]


def test_one_line_and_a_quiet_stdout_until_the_first_request(start_server):
    s = start_server()
    assert re.fullmatch(started_line(s.port), s.stderr())
    assert s.stdout() == ""


def test_the_process_keeps_its_name(start_server):
    s = start_server()
    with open(f"/proc/{s.process.pid}/comm") as f:
        assert f.read() == "tabulon\n"


def test_a_given_setting_adds_where_it_listens(start_server):
    s = start_server(env={"TABULON_CACHE_MB": "64"})
    assert re.fullmatch(started_line(s.port) + rf"{PROCESS_STAMP} Listening on \[::\]:{s.port} with no protection on: "
                        r"every path the process can reach is open to any client and web page\n", s.stderr())


def test_a_token_from_a_file_stays_out_of_the_environment(start_server, tmp_path):
    token_file = tmp_path / "token"
    token_file.write_text("sesame-7f3a\n")
    s = start_server(env={"TABULON_TOKEN_FILE": str(token_file)})
    assert s.get("/metrics").status == 401
    assert s.get("/metrics", headers={"Authorization": "Bearer sesame-7f3a"}).status == 200
    with open(f"/proc/{s.process.pid}/environ", "rb") as f:
        assert b"sesame-7f3a" not in f.read()
    assert "sesame-7f3a" not in s.stderr()


@pytest.mark.parametrize("value", [None, ""])
def test_port_defaults_to_8080(start_server, run_server, value):
    env = {} if value is None else {"PORT": value}
    try:
        s = start_server(env=env, port=8080)
    except RuntimeError:
        # Something else holds 8080 here: the start-up line still names it.
        status, _, err = run_server(env=env)
        assert status == 1 and "Tabulon starting on port 8080\n" in err
        return
    assert re.fullmatch(started_line(8080), s.stderr())
    assert s.get("/api/v1/health").body == HEALTH


def test_port_zero_picks_a_free_port_and_logs_it_nowhere():
    p = subprocess.Popen([BINARY], env=server_environment(0), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    try:
        port = None
        for _ in range(500):
            port = listening_port(p.pid)
            if port or p.poll() is not None:
                break
            time.sleep(0.02)
        assert port, "the server did not listen"
        with socket.create_connection(("127.0.0.1", port), timeout=10) as c:
            c.sendall(b"GET /api/v1/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            assert c.recv(65536).startswith(b"HTTP/1.1 200 OK")
    finally:
        p.kill()
        out, err = p.communicate()
    assert re.fullmatch(started_line(0), err.decode())
    assert str(port) not in out.decode()


@pytest.mark.parametrize("port_text", ["abc", "99999", "-1", "8080x", " 80"])
def test_unusable_port_exits_with_status_1(run_server, port_text):
    status, out, err = run_server(env={"PORT": port_text})
    assert status == 1
    assert out == ""
    assert re.fullmatch(started_line(re.escape(port_text)) +
                        rf"{PROCESS_STAMP} Failed to start service:listen tcp: \S.*\n", err)


def test_port_taken_exits_with_status_1(run_server):
    holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    holder.bind(("0.0.0.0", 0))
    holder.listen()
    port = holder.getsockname()[1]
    try:
        status, out, err = run_server(port=port)
    finally:
        holder.close()
    assert status == 1
    assert re.fullmatch(started_line(port) + rf"{PROCESS_STAMP} Failed to start service:listen tcp :{port}: bind: "
                        r"address already in use\n", err)


@pytest.mark.parametrize("env, error", [
    ({"TABULON_DRAIN_S": "soon"}, "Failed to start service:TABULON_DRAIN_S must be a whole number"),
    ({"TABULON_LOG_FORMAT": "xml"}, 'Failed to start service:TABULON_LOG_FORMAT must be "text" or "json"'),
    ({"TABULON_TOKEN_FILE": "/nonexistent/token"}, "Failed to start service:TABULON_TOKEN_FILE: cannot read"),
])
def test_bad_settings_are_refused(run_server, env, error):
    status, _, err = run_server(env=env)
    assert status == 1 and error in err
