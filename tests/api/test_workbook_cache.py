"""The workbook cache: later reads answer from memory exactly as a first read does, and never from
a workbook whose file has changed since."""
import json
import os
import threading

import pytest

from test_read import build_xlsx, inline_row, sheet_xml
from test_service_metrics import metric_value

HITS = "tabulon_workbook_cache_hits_total"
MISSES = "tabulon_workbook_cache_misses_total"


def post(server, route, body):
    reply = server.request("POST", route, body=json.dumps(body))
    return reply.status, reply.body


def file_info(server, path):
    reply = server.get("/api/v1/file-info?file_path=" + path)
    return reply.status, reply.body


def counters(server):
    text = server.get("/metrics").body.decode()
    return metric_value(text, HITS), metric_value(text, MISSES)


def numbers_book(path, rows, cells=3):
    row = "".join("<c><v>123456</v></c>" for _ in range(cells))
    return build_xlsx(path, [("Sheet1", "worksheet", sheet_xml("".join(f'<row r="{r}">{row}</row>'
                                                                      for r in range(1, rows + 1))))])


@pytest.fixture
def book(tmp_path):
    """Two worksheets (the first with an empty row and a merged header), a chart sheet and a
    damaged worksheet."""
    rows = (inline_row(1, "Region", "") + inline_row(2, "", "Q1") + inline_row(3, "North", "7")
            + '<row r="4"><c><v>0.5</v></c><c><f>A4*2</f><v>1</v></c></row>'
            + inline_row(6, "South", "9") + inline_row(7, "", "", "tail"))
    return build_xlsx(tmp_path / "book.xlsx", [
        ("Data", "worksheet", sheet_xml(rows, '<mergeCells count="1"><mergeCell ref="A1:B1"/></mergeCells>')),
        ("Other", "worksheet", sheet_xml(inline_row(1, "x"))),
        ("Chart", "chartsheet", '<chartsheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"/>'),
        ("Broken", "worksheet", '<worksheet><sheetData><row r="1"><c><v>1</v>'),
    ])


WINDOWS = [{}, {"start_row": 2, "end_row": 4}, {"start_row": 5}, {"end_row": 2}, {"start_row": 99},
           {"start_row": 4, "end_row": 2}, {"start_row": 0, "end_row": 99}, {"start_row": -3, "end_row": 3},
           {"start_row": 7, "end_row": 7}, {"sheet_name": "DATA", "start_row": 3}, {"sheet_name": "Other"},
           {"sheet_name": "Missing"}, {"sheet_name": "Chart"}, {"sheet_name": "Broken"},
           {"sheet_name": "Broken", "end_row": 1}]

VALUE_REQUESTS = [("/api/v1/values/get", {"range": "Data!A1:C7"}),
                  ("/api/v1/values/get", {"range": "Data!B2:C", "value_render": "unformatted"}),
                  ("/api/v1/values/get", {"range": "Data", "value_render": "formula"}),
                  ("/api/v1/values/get", {"range": "Data!C9:D12"}),
                  ("/api/v1/values/get", {"range": "Broken!A1"}),
                  ("/api/v1/values/batch-get", {"ranges": ["Data!A3:B4", "Other!A:A", "Data!2:2"],
                                                "major_dimension": "columns"})]


def replies(server, path):
    """Every reply of the read, file-info and values routes for the fixture, in one order."""
    out = [post(server, "/api/v1/read", {"file_path": path, **window}) for window in WINDOWS]
    out.append(file_info(server, path))
    out += [post(server, route, {"file_path": path, **body}) for route, body in VALUE_REQUESTS]
    return out


def test_replies_from_the_cache_equal_replies_read_cold(start_server, book):
    cold = replies(start_server(env={"TABULON_CACHE_MB": "0"}), book)
    assert [status for status, _ in cold].count(200) > 10 and 500 in [status for status, _ in cold]
    warm = start_server()
    # The whole sheets first, so that every window after is cut from kept rows; then all twice.
    assert post(warm, "/api/v1/read", {"file_path": book}) == cold[0]
    assert post(warm, "/api/v1/read", {"file_path": book, "sheet_name": "Other"}) == cold[10]
    assert replies(warm, book) == cold
    assert replies(warm, book) == cold
    hits, misses = counters(warm)
    assert misses == 1 and hits == 2 + 2 * len(cold) - 1


def test_a_large_sheet_sent_from_its_kept_rows_equals_one_read_cold(start_server, tmp_path):
    # Large enough to be read in pieces that share one buffer, which the cache then keeps.
    path = numbers_book(tmp_path / "large.xlsx", 150000, cells=4)
    whole, window = {"file_path": path}, {"file_path": path, "start_row": 149990, "end_row": 150000}
    cold = start_server(env={"TABULON_CACHE_MB": "0"})
    expected = post(cold, "/api/v1/read", whole), post(cold, "/api/v1/read", window)
    assert expected[0][0] == 200 and expected[0][1].count(b'"123456"') == 600000
    warm = start_server()
    for _ in range(2):
        assert (post(warm, "/api/v1/read", whole), post(warm, "/api/v1/read", window)) == expected
    assert counters(warm) == (3, 1)


def test_cache_off_reads_the_file_every_time(start_server, book):
    server = start_server(env={"TABULON_CACHE_MB": "0"})
    first = replies(server, book)
    assert replies(server, book) == first
    assert counters(server) == (0, 0)


def same_size_books(tmp_path):
    """Two packages of the same byte length that differ in one stored text."""
    def make(text):
        return open(build_xlsx(tmp_path / f"{text}.xlsx", [
            ("Sheet1", "worksheet", sheet_xml(inline_row(1, text)).encode())]), "rb").read()
    return make("Alpha"), make("Bravo")


def replace_by_rename(path, new):
    with open(path + ".new", "wb") as f:
        f.write(new)
    os.rename(path + ".new", path)


def rewrite_in_place(path, new):
    before = os.stat(path)
    with open(path, "r+b") as f:
        f.write(new)
    os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))
    after = os.stat(path)
    assert (after.st_size, after.st_mtime_ns, after.st_ino) == (before.st_size, before.st_mtime_ns, before.st_ino)


@pytest.mark.parametrize("replace", [replace_by_rename, rewrite_in_place])
def test_a_file_replaced_by_another_program_is_read_anew(server, tmp_path, replace):
    alpha, bravo = same_size_books(tmp_path)
    assert len(alpha) == len(bravo) and alpha != bravo
    path = str(tmp_path / "target.xlsx")
    with open(path, "wb") as f:
        f.write(alpha)
    for _ in range(2):
        assert b'[["Alpha"]]' in post(server, "/api/v1/read", {"file_path": path})[1]
    assert b'"Alpha"' in post(server, "/api/v1/values/get", {"file_path": path, "range": "A1"})[1]
    replace(path, bravo)
    assert b'[["Bravo"]]' in post(server, "/api/v1/read", {"file_path": path})[1]
    assert b'"Bravo"' in post(server, "/api/v1/values/get", {"file_path": path, "range": "A1"})[1]


@pytest.mark.parametrize("route,body", [
    ("/api/v1/write", {"data": [{"name": "Ann"}]}),
    ("/api/v1/values/update", {"range": "Sheet1!A1", "values": [["Ann"]]}),
    ("/api/v1/values/append", {"range": "Sheet1!A1", "values": [["Ann"]]}),
])
def test_our_own_save_is_seen_by_the_next_read(server, tmp_path, route, body):
    path = numbers_book(tmp_path / "own.xlsx", 3)
    assert b"Ann" not in post(server, "/api/v1/read", {"file_path": path})[1]
    assert b"Ann" not in file_info(server, path)[1] + post(server, "/api/v1/values/get",
                                                             {"file_path": path, "range": "A1:A9"})[1]
    status, raw = post(server, route, {"file_path": path, **body})
    assert status == 200, raw
    assert b'"Ann"' in post(server, "/api/v1/read", {"file_path": path})[1]
    assert b'"Ann"' in post(server, "/api/v1/values/get", {"file_path": path, "range": "A1:A9"})[1]


def test_a_small_budget_puts_out_the_least_recently_used(start_server, tmp_path):
    # Each of these holds about 0.8 MB of rows, so two do not fit in 1 MB; the large one's rows
    # alone do not, so its workbook is kept without them.
    first, second = (numbers_book(tmp_path / f"{name}.xlsx", 20000) for name in ("first", "second"))
    large = numbers_book(tmp_path / "large.xlsx", 60000)
    server = start_server(env={"TABULON_CACHE_MB": "1"})
    expected = [(first, 0, 1), (first, 1, 0), (second, 0, 1), (second, 1, 0), (first, 0, 1), (large, 0, 1),
                (large, 1, 0), (first, 1, 0)]
    for path, hit, miss in expected:
        before = counters(server)
        # A whole read, as a window that stops early keeps no rows.
        status, raw = post(server, "/api/v1/read", {"file_path": path})
        assert status == 200 and raw.count(b'["123456","123456","123456"]') >= 20000, raw[:200]
        after = counters(server)
        assert (after[0] - before[0], after[1] - before[1]) == (hit, miss), path


@pytest.mark.concurrency
def test_readers_of_one_uncached_workbook_at_once_parse_it_once(start_server, tmp_path):
    path = numbers_book(tmp_path / "shared.xlsx", 40000, cells=10)
    server = start_server()
    readers = 8
    start = threading.Barrier(readers)
    results = [None] * readers

    def read(i):
        start.wait()
        body = {"file_path": path, "start_row": 1 + i * 100, "end_row": 50 + i * 100}
        results[i] = (post(server, "/api/v1/read", body), file_info(server, path),
                      post(server, "/api/v1/values/get", {"file_path": path, "range": f"B{i + 2}:C{i + 9}"}))

    threads = [threading.Thread(target=read, args=(i,)) for i in range(readers)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    cold = start_server(env={"TABULON_CACHE_MB": "0"})
    for i, (rows, info, values) in enumerate(results):
        assert rows == post(cold, "/api/v1/read", {"file_path": path, "start_row": 1 + i * 100, "end_row": 50 + i * 100})
        assert info == file_info(cold, path)
        assert values == post(cold, "/api/v1/values/get", {"file_path": path, "range": f"B{i + 2}:C{i + 9}"})
    assert counters(server) == (3 * readers - 1, 1)
