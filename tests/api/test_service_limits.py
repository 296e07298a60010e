"""No request or slow client takes memory, threads or descriptors from everyone: the memory
budget, costly key derivations beside small reads, running out of descriptors, and clients that
never read their replies."""
import os
import resource
import socket
import sys
import threading
import time
import zipfile

import pytest
from openpyxl import Workbook

sys.path.insert(0, os.path.join(os.environ.get("TABULON_SOURCE_DIR", ""), "tests", "tools"))
from costly_package import costly_encrypted_package  # noqa: E402
from server_sockets import closed_mid_reply  # noqa: E402

GIB = 1 << 30


def tcp_closed(sock):
    """Whether the server has closed or reset the connection, without reading what it sent."""
    established = 1
    return sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 1)[0] != established


def small_workbook(path):
    book = Workbook()
    book.active.append(["name", "age"])
    book.active.append(["Ann", 31])
    book.save(path)


@pytest.mark.parametrize("route", ["read", "file-info", "values/get"])
def test_a_file_larger_than_the_budget_fails_at_once_with_the_envelope(server, tmp_path, route):
    # Sparse: it takes no disk, and nothing of it may be allocated.
    path = tmp_path / "huge.xlsx"
    with open(path, "wb") as f:
        f.truncate(100 * GIB)
    if route == "file-info":
        reply = server.get("/api/v1/file-info?file_path=" + str(path))
    else:
        reply = server.post_json(f"/api/v1/{route}", {"file_path": str(path), "range": "A1"})
    assert reply.status == 500
    assert reply.header("Content-Type").startswith("application/json")
    body = reply.json()
    assert body["success"] is False
    assert body["error"].endswith("reading 100 GiB exceeds the memory budget")
    if route != "values/get":
        assert body["error"] == "Failed to open Excel file: reading 100 GiB exceeds the memory budget"
    assert server.peak_rss() < GIB


def test_costly_key_derivations_leave_small_reads_quick(server, tmp_path):
    costly = tmp_path / "costly.xlsx"
    costly.write_bytes(costly_encrypted_package())
    small = tmp_path / "small.xlsx"
    small_workbook(small)
    replies = []

    def open_costly():
        replies.append(server.get("/api/v1/file-info?file_path=" + str(costly), timeout=300))

    threads = [threading.Thread(target=open_costly) for _ in range(4)]
    for t in threads:
        t.start()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and b"tabulon_http_requests_in_flight 5" not in server.get("/metrics").body:
        time.sleep(0.05)  # the four, and the scrape itself
    reply = server.post_json("/api/v1/read", {"file_path": str(small)})
    assert reply.status == 200 and reply.json()["data"]["rows"] == [["name", "age"], ["Ann", "31"]]
    # Had it waited its turn behind the derivations, one of them would have answered first.
    assert len(replies) == 0, "the small read was answered only after a costly request"
    for t in threads:
        t.join()
    assert [r.status for r in replies] == [500] * 4
    assert all(r.json()["error"].startswith("Failed to open Excel file: ") for r in replies)


@pytest.mark.parametrize("hard_limit", [64, 4096])
def test_health_answers_when_idle_connections_take_every_descriptor(start_server, hard_limit):
    if hard_limit == 64 and os.environ.get("TABULON_SANITIZED"):
        # The sanitizers' runtime needs descriptors of its own to check a pointer; starved, it
        # reports objects it cannot read as broken.
        pytest.skip("the sanitizers' runtime needs descriptors of its own")
    def low_limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (64, hard_limit))

    server = start_server(preexec_fn=low_limit)
    idle = [server.connect() for _ in range(150)]
    try:
        time.sleep(0.5)
        for _ in range(3):
            server.assert_health()
        closed = sum(tcp_closed(s) for s in idle)
        if hard_limit == 64:
            # The oldest idle connections made room; the shortage is logged at most once a second.
            assert closed > 0
            assert 1 <= server.stderr().count("Accept error: too many open files") <= 5
        else:
            # The soft limit was raised to the hard one at start: nothing had to give way.
            assert closed == 0
            assert "Accept error" not in server.stderr()
    finally:
        for s in idle:
            s.close()


def wide_workbook(path, rows=20000, cols=8):
    """A sheet whose read reply is about 16 MB: every cell shows one long shared string."""
    text = "x" * 100
    cells = "".join(f'<c t="s"><v>0</v></c>' for _ in range(cols))
    sheet = ('<?xml version="1.0" encoding="UTF-8"?>'
             '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
             + "".join(f'<row r="{r}">{cells}</row>' for r in range(1, rows + 1))
             + "</sheetData></worksheet>")
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8"?>'
                   '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/xl/workbook.xml" '
                   'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
                   '</Types>')
        z.writestr("_rels/.rels",
                   f'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{rel}/officeDocument" Target="xl/workbook.xml"/></Relationships>')
        z.writestr("xl/workbook.xml",
                   f'<workbook xmlns="{main}" xmlns:r="{rel}"><sheets>'
                   '<sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   f'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{rel}/worksheet" Target="worksheets/sheet1.xml"/>'
                   f'<Relationship Id="rId2" Type="{rel}/sharedStrings" Target="sharedStrings.xml"/>'
                   '</Relationships>')
        z.writestr("xl/sharedStrings.xml", f'<sst xmlns="{main}" count="1" uniqueCount="1"><si><t>{text}</t></si></sst>')
        z.writestr("xl/worksheets/sheet1.xml", sheet)


# By default replies take at most their share of the budget, even when a kept workbook answers
# without reserving anything.
@pytest.mark.parametrize("budget", [{"TABULON_MEMORY_MB": "64", "TABULON_REQUEST_MEMORY_MB": "64"}, {}])
def test_replies_nobody_reads_are_held_within_the_budget_and_closed_when_idle(start_server, tmp_path, budget):
    path = tmp_path / "wide.xlsx"
    wide_workbook(path)
    server = start_server(env={**budget, "TABULON_IDLE_TIMEOUT_S": "2"})
    assert len(server.post_json("/api/v1/read", {"file_path": str(path)}).body) > 15 << 20
    body = '{"file_path": "%s"}' % path
    request = (f"POST /api/v1/read HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
               f"Content-Length: {len(body)}\r\n\r\n{body}").encode()
    readers = []
    try:
        # Without a budget these 130 replies of 16 MB would hold 2 GB.
        for _ in range(130):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.connect((server.host, server.port))
            s.sendall(request)
            readers.append(s)
        time.sleep(3)
        server.assert_health()
        assert server.peak_rss() < GIB
        # After two seconds without progress the server gives up on a reader, and its budget goes
        # to the next.
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and closed_mid_reply(server.port) < 4:
            time.sleep(0.2)
        assert closed_mid_reply(server.port) >= 4
        server.assert_health()
        assert server.peak_rss() < GIB
    finally:
        for s in readers:
            s.close()
