"""A request costs what the sheet holds, not the rectangle it spans, and no request may hold more
than its share of the memory budget: past it the request fails with the envelope and gives back
what it held. Every fixture is built here; every case checks the reply and the server's peak
memory."""
import hashlib
import http.client
import json
import os
import re
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ.get("TABULON_SOURCE_DIR", ""), "tests", "tools"))
import hostile_workbooks  # noqa: E402

MIB = 1 << 20
GIB = 1 << 30
LAST_COLUMN = 16384


def streamed_digest(server, route, body):
    """Status, length and SHA-256 of a reply read a piece at a time: the largest replies here
    would not fit a test's memory as JSON."""
    conn = http.client.HTTPConnection(server.host, server.port, timeout=300)
    try:
        conn.request("POST", route, body=json.dumps(body), headers={"Content-Type": "application/json"})
        response = conn.getresponse()
        digest, length = hashlib.sha256(), 0
        while piece := response.read(4 * MIB):
            digest.update(piece)
            length += len(piece)
        return response.status, length, digest.hexdigest()
    finally:
        conn.close()


def expected_digest(head, rows, row, tail):
    """Length and SHA-256 of head + rows copies of row joined by commas + tail."""
    digest = hashlib.sha256(head.encode())
    for r in range(rows):
        digest.update((("," if r else "") + row).encode())
    digest.update(tail.encode())
    return len(head) + rows * len(row) + rows - 1 + len(tail), digest.hexdigest()


def padded_row(empty, last):
    return "[" + (empty + ",") * (LAST_COLUMN - 1) + last + "]"


@pytest.fixture(scope="module", params=["in order", "last first"])
def far_column(tmp_path_factory, request):
    path = tmp_path_factory.mktemp("sparse") / "far-column.xlsx"
    path.write_bytes(hostile_workbooks.far_column_rows(20_000, reverse=request.param == "last first"))
    assert os.path.getsize(path) < 200_000
    return path


@pytest.fixture(scope="module")
def one_string(tmp_path_factory):
    path = tmp_path_factory.mktemp("amplified") / "one-string.xlsx"
    path.write_bytes(hostile_workbooks.one_string_everywhere())
    assert os.path.getsize(path) < 100_000  # its texts take 3.2 GB
    return path


@pytest.fixture(scope="module")
def one_string_in_pieces(tmp_path_factory):
    """A sheet part large enough (25 MB) to be read by several threads at once."""
    path = tmp_path_factory.mktemp("amplified") / "one-string-in-pieces.xlsx"
    path.write_bytes(hostile_workbooks.one_string_everywhere(rows=200_000))
    return path


def test_rows_whose_one_cell_lies_in_the_last_column_cost_their_cells(start_server, far_column):
    server = start_server(env={"TABULON_MEMORY_MB": "1024"})
    # The read reply holds every row padded out to its last column (983 MB), sent as it is made.
    status, length, digest = streamed_digest(server, "/api/v1/read", {"file_path": str(far_column)})
    assert status == 200
    assert (length, digest) == expected_digest(
        '{"success":true,"data":{"rows":[', 20_000, padded_row('""', '"x"'),
        '],"sheet_name":"Sheet1","total_rows":20000},"message":"Excel file read successfully"}')
    status, length, digest = streamed_digest(server, "/api/v1/values/get",
                                             {"file_path": str(far_column), "range": "Sheet1",
                                              "value_render": "unformatted"})
    assert status == 200
    assert (length, digest) == expected_digest(
        '{"success":true,"data":{"major_dimension":"rows","range":"Sheet1!A1:XFD20000","sheet_rows":20000,'
        '"values":[', 20_000, padded_row("null", '"x"'), ']},"message":"Values read successfully"}')
    sheet = server.get("/api/v1/file-info?file_path=" + str(far_column)).json()["data"]["sheets"]["Sheet1"]
    assert (sheet["has_data"], sheet["row_count"], sheet["col_count"]) == (True, 20_000, LAST_COLUMN)
    assert server.peak_rss() < GIB
    server.assert_health()


def test_a_far_column_written_then_read_five_times_in_one_request(start_server, tmp_path):
    path = tmp_path / "written.xlsx"
    path.write_bytes(hostile_workbooks.far_column_rows(0))
    server = start_server(env={"TABULON_MEMORY_MB": "1024"})
    update = {"file_path": str(path), "range": "Sheet1!XFD1:XFD200", "values": [[r] for r in range(1, 201)]}
    assert server.post_json("/api/v1/values/update", update).status == 200
    reply = server.post_json("/api/v1/values/batch-get", {"file_path": str(path), "ranges": ["Sheet1"] * 5})
    assert reply.status == 200
    ranges = reply.json()["data"]["value_ranges"]
    assert len(ranges) == 5
    for values in (r["values"] for r in ranges):
        assert [row[-1] for row in values] == [str(r) for r in range(1, 201)]
        assert {len(row) for row in values} == {LAST_COLUMN}
        assert set(values[7][:-1]) == {""}
    assert server.peak_rss() < GIB


SHARE_FAILURE = r"Failed to read sheet data: {} [0-9.]+ [KMG]iB exceeds the memory allowed for one request"


def test_texts_that_would_outgrow_the_share_fail_and_give_it_back(start_server, one_string):
    server = start_server(env={"TABULON_MEMORY_MB": "1024"})  # a share of 256 MiB
    for _ in range(3):  # nothing is left held: each fails the same way, without waiting
        reply = server.post_json("/api/v1/read", {"file_path": str(one_string)})
        assert reply.status == 500
        assert re.fullmatch(SHARE_FAILURE.format("writing rows"), reply.json()["error"])
        reply = server.post_json("/api/v1/values/get", {"file_path": str(one_string), "range": "Sheet1"})
        assert reply.status == 500
        assert reply.json()["code"] == "open_failed"
        assert re.fullmatch(SHARE_FAILURE.format("reading cells"), reply.json()["error"])
    # The summary lays out only the leading rows.
    sheet = server.get("/api/v1/file-info?file_path=" + str(one_string)).json()["data"]["sheets"]["Sheet1"]
    assert (sheet["row_count"], sheet["col_count"]) == (20_000, 5)
    window = server.post_json("/api/v1/read", {"file_path": str(one_string), "start_row": 1, "end_row": 2})
    assert window.json()["data"]["rows"] == [["y" * 32_000] * 5] * 2
    assert server.peak_rss() < GIB


def test_every_thread_reading_a_piece_of_a_sheet_charges_the_request(start_server, one_string_in_pieces):
    server = start_server(env={"TABULON_MEMORY_MB": "1024"})
    reply = server.post_json("/api/v1/read", {"file_path": str(one_string_in_pieces)})
    assert reply.status == 500
    assert re.fullmatch(SHARE_FAILURE.format("writing rows"), reply.json()["error"])
    assert server.peak_rss() < GIB
    server.assert_health()


def test_the_share_is_its_own_setting_and_a_quarter_of_the_budget_by_default(start_server, tmp_path):
    path = tmp_path / "inflates.xlsx"
    path.write_bytes(hostile_workbooks.padded_sheet(200_000_000))
    inflating = "inflating 190.7 MiB exceeds the memory allowed for one request"
    asks = {"read": ({"file_path": str(path)}, "Failed to read sheet data: "),
            "write": ({"file_path": str(path), "sheet_name": "Sheet1", "data": [{"a": "1"}]},
                      "Failed to write sheet data: ")}
    for env, share in (({"TABULON_REQUEST_MEMORY_MB": "64"}, 64 * MIB), ({"TABULON_MEMORY_MB": "512"}, 128 * MIB)):
        for route, (body, failure) in asks.items():
            server = start_server(env=env)
            server.assert_health()
            before = server.peak_rss()
            reply = server.post_json("/api/v1/" + route, body)
            assert (reply.status, reply.json()["error"]) == (500, failure + inflating)
            # The part is inflated as far as the share, never whole (the allocator keeps a little
            # of what it was given back).
            assert server.peak_rss() - before < share + 32 * MIB
    # With room enough, the same file reads.
    server = start_server(env={"TABULON_REQUEST_MEMORY_MB": "512"})
    assert server.post_json("/api/v1/read", {"file_path": str(path)}).json()["data"]["rows"] == [["x"]]


def test_by_default_one_request_holds_at_most_its_share(start_server, one_string):
    with open("/proc/meminfo") as f:
        machine = int(next(line for line in f if line.startswith("MemTotal:")).split()[1]) * 1024
    share = min(machine * 3 // 4 // 4, 2 * GIB)
    server = start_server()
    for route, product in (("read", "writing rows"), ("values/get", "reading cells")):
        reply = server.post_json("/api/v1/" + route, {"file_path": str(one_string), "range": "Sheet1"})
        assert reply.status == 500
        assert re.fullmatch(SHARE_FAILURE.format(product), reply.json()["error"])
        assert server.peak_rss() < share * 1.1
    server.assert_health()
