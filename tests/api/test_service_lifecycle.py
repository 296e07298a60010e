"""Stopping: SIGTERM and SIGINT drain the requests in flight; a stop that cannot wait, or a
kill -9, never damages a workbook, and what a killed save leaves is removed by the next one."""
import fcntl
import os
import random
import signal
import socket
import struct
import threading
import time
import zipfile

import pytest

ROWS = [{"a": f"x{i}", "b": f"y{i}", "c": "z" * 20} for i in range(40000)]


def temporaries(folder):
    return sorted(f for f in os.listdir(folder) if f.startswith(".tabulon-"))


def leftovers(folder):
    """Temporary files, and lock files, which a finished change removes too."""
    return temporaries(folder) + sorted(f for f in os.listdir(folder) if f.endswith(".tabulon-lock"))


def write_in_background(server, path, rows=ROWS):
    """Sends a large write; the outcome (reply or exception) lands in the returned dict."""
    outcome = {}

    def run():
        try:
            outcome["reply"] = server.post_json("/api/v1/write", {"file_path": path, "data": rows})
        except Exception as e:  # the connection closed without a reply
            outcome["error"] = e

    thread = threading.Thread(target=run)
    thread.start()
    return thread, outcome


def wait_for_in_flight(server):
    from test_service_metrics import metric_value
    deadline = time.monotonic() + 10
    while metric_value(server.get("/metrics").body.decode(), "tabulon_http_requests_in_flight") < 2:
        assert time.monotonic() < deadline
        time.sleep(0.01)


@pytest.mark.parametrize("signum, name", [(signal.SIGTERM, "SIGTERM"), (signal.SIGINT, "SIGINT")])
def test_stop_lets_a_save_in_flight_finish(start_server, tmp_path, signum, name):
    server = start_server()
    path = str(tmp_path / "big.xlsx")
    thread, outcome = write_in_background(server, path)
    wait_for_in_flight(server)
    server.process.send_signal(signum)
    assert server.process.wait(timeout=30) == 0
    thread.join()
    assert outcome["reply"].status == 200
    assert zipfile.ZipFile(path).testzip() is None
    assert leftovers(tmp_path) == []
    log = server.stderr()
    assert f"Received {name}: no longer accepting connections" in log
    assert "Stopped: every request in flight has finished" in log
    with pytest.raises(OSError):
        socket.create_connection((server.host, server.port), timeout=2).close()


def test_stop_past_the_drain_time_keeps_the_old_file(start_server, tmp_path):
    path = tmp_path / "big.xlsx"
    server = start_server(env={"TABULON_DRAIN_S": "0"})
    assert server.post_json("/api/v1/write", {"file_path": str(path), "data": [{"old": "1"}]}).status == 200
    old = path.read_bytes()
    thread, outcome = write_in_background(server, str(path), ROWS * 4)
    wait_for_in_flight(server)
    time.sleep(0.2)  # into the work, which takes several times longer
    server.process.send_signal(signal.SIGTERM)
    assert server.process.wait(timeout=10) == 0
    thread.join()
    assert "error" in outcome
    assert path.read_bytes() == old
    assert temporaries(tmp_path) == []  # a lock file may stay, for the next change to remove
    assert "requests in flight abandoned" in server.stderr()


def test_kill_during_large_saves_never_damages_the_workbook(start_server, tmp_path):
    path = tmp_path / "big.xlsx"
    rng = random.Random(7)
    for _ in range(20):
        server = start_server()
        thread, _ = write_in_background(server, str(path))
        time.sleep(rng.uniform(0.05, 1.0))
        server.process.kill()
        server.process.wait()
        thread.join()
        if path.exists():
            assert zipfile.ZipFile(path).testzip() is None
    server = start_server()
    assert server.post_json("/api/v1/write", {"file_path": str(path), "sheet_name": "after",
                                              "data": [{"a": "1"}]}).status == 200
    assert zipfile.ZipFile(path).testzip() is None
    assert leftovers(tmp_path) == []


def test_next_save_removes_only_temporaries_no_one_holds(server, tmp_path):
    dead = tmp_path / ".tabulon-0123456789abcdef.tmp"
    held = tmp_path / ".tabulon-fedcba9876543210.tmp"
    other = tmp_path / ".tabulon-notes.tmp"
    for f in (dead, held, other):
        f.write_bytes(b"partial")
    with open(held, "r+b") as live:
        # As a save in another process holds its temporary file.
        fcntl.fcntl(live, fcntl.F_OFD_SETLK, struct.pack("hhqqi", fcntl.F_WRLCK, 0, 0, 0, 0))
        reply = server.post_json("/api/v1/write", {"file_path": str(tmp_path / "b.xlsx"), "data": [{"a": "1"}]})
        assert reply.status == 200
        assert not dead.exists() and held.exists() and other.exists()
