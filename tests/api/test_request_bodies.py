"""Request bodies that stall: TABULON_BODY_TIMEOUT_S, memory that grows only with the bytes that
come, connections shed when descriptors run out, and a stop that does not wait for them."""
import os
import resource
import signal
import socket
import time

import pytest

# Sanitizer builds run several times slower; margins on time grow with them.
SLOW = 4 if os.environ.get("TABULON_SANITIZED") else 1
MIB = 1 << 20

PARTIAL_BODIES = {
    "declared length": b"POST /api/v1/read HTTP/1.1\r\nHost: t\r\nContent-Length: 100\r\n\r\n{\"file_path\":",
    "chunked, mid-chunk": (b"POST /api/v1/read HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"
                           b"40\r\n{\"file_path\":"),
}


def closed_within(sock, seconds):
    """Whether the server closes the connection within `seconds`, sending nothing."""
    sock.settimeout(seconds)
    try:
        return sock.recv(4096) == b""
    except socket.timeout:
        return False
    except ConnectionResetError:
        return True


@pytest.mark.parametrize("partial", PARTIAL_BODIES.values(), ids=PARTIAL_BODIES.keys())
def test_a_body_that_stops_coming_is_closed_after_the_body_time(start_server, partial):
    server = start_server(env={"TABULON_BODY_TIMEOUT_S": "1"})
    with server.connect() as s:
        s.sendall(partial)
        assert closed_within(s, 10 * SLOW)
    assert server.get("/api/v1/health").status == 200
    assert server.stdout().count("/api/v1/read") == 0  # never reached a handler


def test_a_body_that_keeps_coming_outlives_the_body_time(start_server):
    server = start_server(env={"TABULON_BODY_TIMEOUT_S": "2"})
    body = b'{"file_path":"/nonexistent/slow.xlsx"}'
    with server.connect() as s:
        s.sendall(b"POST /api/v1/read HTTP/1.1\r\nHost: t\r\nConnection: close\r\n"
                  b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n")
        for i in range(0, len(body), 8):  # about 2.5 s in all, no gap near the body time
            time.sleep(0.5 / SLOW)
            s.sendall(body[i:i + 8])
        s.settimeout(30)
        reply = b""
        while chunk := s.recv(65536):
            reply += chunk
    assert reply.startswith(b"HTTP/1.1 400 ")
    assert reply.endswith(b'"error":"File not found: /nonexistent/slow.xlsx"}')


def stall_bodies(server, count):
    """`count` connections that each send a header and the start of a body, then nothing."""
    stalled = []
    for i in range(count):
        try:
            s = server.connect()
            s.sendall(list(PARTIAL_BODIES.values())[i % 2])
            stalled.append(s)
        except OSError:
            pass  # shed before it could send
    return stalled


def health_answers(server, times):
    return sum(server.get("/api/v1/health", timeout=30).status == 200 for _ in range(times))


@pytest.mark.parametrize("descriptors", [None, 256], ids=["enough descriptors", "256 descriptors"])
def test_stalled_bodies_cost_little_memory_and_give_way_to_health(start_server, descriptors):
    def limit_descriptors():
        if descriptors:
            resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, descriptors))

    if descriptors and os.environ.get("TABULON_SANITIZED"):
        # The sanitizers' runtime needs descriptors of its own to check a pointer; starved, it
        # reports objects it cannot read as broken.
        pytest.skip("the sanitizers' runtime needs descriptors of its own")
    server = start_server(env={"TABULON_MEMORY_MB": "256"}, preexec_fn=limit_descriptors)
    stalled = stall_bodies(server, 300)
    try:
        assert len(stalled) > 250
        time.sleep(0.5)
        assert health_answers(server, 5) == 5
        assert server.peak_rss() < 100 * MIB
    finally:
        for s in stalled:
            s.close()


def test_a_stop_does_not_wait_for_bodies_that_stopped_coming(start_server):
    server = start_server(env={"TABULON_DRAIN_S": "600"})
    stalled = stall_bodies(server, 20)
    try:
        time.sleep(0.5)
        server.process.send_signal(signal.SIGTERM)
        assert server.process.wait(timeout=60 * SLOW) == 0
        assert "Stopped: every request in flight has finished" in server.stderr()
        assert all(closed_within(s, 1) for s in stalled)
    finally:
        for s in stalled:
            s.close()


@pytest.mark.parametrize("coding, status", [
    ("gzip, chunked", "501 Not Implemented"),
    ("chunked;x=1, chunked", "400 Bad Request"),
    ("xchunked", "400 Bad Request"),
    ("gzip", "400 Bad Request"),
    ("chunked, gzip", "400 Bad Request"),
    (",", "400 Bad Request"),
])
def test_transfer_codings_the_server_cannot_undo_are_refused(server, coding, status):
    mark = server.mark()
    reply = server.exchange(b"POST /api/v1/read HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: " + coding.encode() +
                            b"\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
    head, _, body = reply.partition(b"\r\n\r\n")
    assert head.startswith(f"HTTP/1.1 {status}\r\n".encode()) and b"\r\nConnection: close" in head
    assert body == status.encode()
    assert server.stdout_since(mark) == ""  # no handler ran


def test_a_body_larger_than_the_whole_budget_is_refused_before_it_is_read(start_server):
    server = start_server(env={"TABULON_MEMORY_MB": "256"})
    reply = server.exchange(b"POST /api/v1/write HTTP/1.1\r\nHost: t\r\nContent-Length: 314572800\r\n\r\n[")
    assert reply.startswith(b"HTTP/1.1 413 ")
    assert reply.endswith(b'{"success":false,"code":"payload_too_large","error":"request body 300 MiB exceeds the memory budget"}')
    assert server.peak_rss() < 100 * MIB
