"""GET /api/v1/file-info against the real binary, on workbooks built here."""
import datetime
import os
import urllib.parse
import zoneinfo

import openpyxl
import pytest

from conftest import Server
from test_read import MAIN_NS, build_xlsx, inline_row, sheet_xml

SINGLE_LEVEL = {"confidence": 0, "detected": False, "header_candidates": [], "structure_type": "single_level"}
EMPTY_SHEET = {"col_count": 0, "has_data": False, "merged_cells": {"count": 0, "ranges": []},
               "multi_level_header": SINGLE_LEVEL, "row_count": 0}
SUCCESS = "Enhanced file info retrieved successfully with structure analysis"


@pytest.fixture(scope="module")
def utc():
    """A server whose local zone is UTC, so that modification times end in Z."""
    s = Server(env={"TZ": "UTC"})
    yield s
    s.stop()


def file_info(server, query):
    """The reply to a query string sent exactly as given (None: no query at all)."""
    reply = server.get("/api/v1/file-info" + ("" if query is None else "?" + query))
    return reply.status, reply.json()


def info_ok(server, path):
    status, reply = file_info(server, "file_path=" + urllib.parse.quote(str(path)))
    assert status == 200, reply
    assert reply["message"] == SUCCESS
    return reply["data"]


def merges(*refs):
    return f'<mergeCells count="{len(refs)}">' + "".join(f'<mergeCell ref="{r}"/>' for r in refs) + "</mergeCells>"


def one_sheet(tmp_path, rows_xml, *merged, name="Sheet1"):
    return build_xlsx(tmp_path / "book.xlsx", [(name, "worksheet", sheet_xml(rows_xml, merges(*merged) if merged else ""))])


def test_reply_bytes_for_a_small_workbook(utc, tmp_path):
    folder = tmp_path / "a" / "b"
    folder.mkdir(parents=True)
    path = folder / "book.xlsx"
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Zeta"
    ws.append(["Region", "Sales"])
    ws.append(["North", 12.5])
    ws.merge_cells("B2:D5")
    wb.create_sheet("R&D")
    wb.save(path)
    os.utime(path, ns=(0, 1_715_000_000_120_000_000))
    reply = utc.get("/api/v1/file-info?file_path=" + urllib.parse.quote(str(path)))
    assert reply.status == 200
    assert reply.header("Content-Type") == "application/json; charset=utf-8"
    size = os.stat(path).st_size
    assert reply.body == (
        b'{"success":true,"data":{"file_name":"book.xlsx","file_size":' + str(size).encode() + b','
        b'"file_structure_summary":{"complex_structure_detected":true,"sheets_with_multi_headers":1,'
        b'"total_merged_cells":1},"modified_time":"2024-05-06T12:53:20.12Z","sheet_count":2,"sheets":{'
        b'"R\\u0026D":{"col_count":0,"has_data":false,"merged_cells":{"count":0,"ranges":[]},'
        b'"multi_level_header":{"confidence":0,"detected":false,"header_candidates":[],'
        b'"structure_type":"single_level"},"row_count":0},'
        b'"Zeta":{"col_count":2,"has_data":true,"merged_cells":{"count":1,"ranges":[{"end_col":4,"end_row":5,'
        b'"range":"B2:D5","span_cols":3,"span_rows":4,"start_col":2,"start_row":2}]},'
        b'"multi_level_header":{"confidence":0.8,"detected":true,"header_candidates":[1],'
        b'"structure_type":"merged_header"},"row_count":2}}},'
        b'"message":"Enhanced file info retrieved successfully with structure analysis"}')


@pytest.fixture
def spaced_book(tmp_path):
    """A workbook whose name needs escaping in a query: a space and a plus sign."""
    return build_xlsx(tmp_path / "my book+1.xlsx", [("Sheet1", "worksheet", sheet_xml(inline_row(1, "x")))])


@pytest.mark.parametrize("query, outcome", [
    (None, "required"),
    ("", "required"),
    ("file_path=", "required"),
    ("file_path", "required"),
    ("path={q}", "required"),
    ("FILE_PATH={q}", "required"),
    ("file_path={q};x=1", "required"),
    ("file_path={q}%zz", "required"),
    ("file_path=%zz&x=1", "required"),
    ("file_path={q}", "found"),
    ("file_path={plus}", "found"),
    ("file%5Fpath={q}", "found"),
    ("x=1&&file_path={q}&file_path=/nowhere.xlsx", "found"),
    ("file_path={q};x&file_path={q}", "found"),
    ("file_path=%zz&file_path={q}", "found"),
    ("file_path=/nowhere.xlsx&file_path={q}", "missing"),
])
def test_query_forms(utc, spaced_book, query, outcome):
    if query is not None:
        query = query.format(q=urllib.parse.quote(spaced_book), plus=urllib.parse.quote_plus(spaced_book))
    status, reply = file_info(utc, query)
    if outcome == "required":
        assert (status, reply) == (400, {"success": False, "error": "file_path parameter is required"})
    elif outcome == "missing":
        assert (status, reply) == (400, {"success": False, "error": "File not found: /nowhere.xlsx"})
    else:
        assert status == 200, reply
        assert reply["data"]["file_name"] == "my book+1.xlsx"


@pytest.mark.parametrize("make, status, error", [
    (lambda d: d / "nope.xlsx", 400, "File not found: {path}"),
    (lambda d: os.symlink(d / "gone.xlsx", d / "link.xlsx") or d / "link.xlsx", 400, "File not found: {path}"),
    (lambda d: d, 500, "Failed to open Excel file: read {path}: is a directory"),
    (lambda d: (d / "notes.xlsx").write_text("plain text") and d / "notes.xlsx", 500,
     "Failed to open Excel file: zip: not a valid zip file"),
    (lambda d: (d / "f.xlsx").write_bytes(b"x") and d / "f.xlsx" / "x.xlsx", 500,
     "Failed to open Excel file: open {path}: not a directory"),
])
def test_paths_that_name_no_workbook(utc, tmp_path, make, status, error):
    path = str(make(tmp_path))
    assert file_info(utc, "file_path=" + urllib.parse.quote(path)) == (
        status, {"success": False, "error": error.format(path=path)})


def test_missing_path_is_shown_as_sent(utc):
    assert file_info(utc, "file_path=/no//such/./book.xlsx") == (
        400, {"success": False, "error": "File not found: /no//such/./book.xlsx"})


TEXT_ROWS = inline_row(1, "Region", "Sales") + inline_row(2, "North", "South")


@pytest.mark.parametrize("rows, merged, sheet, summary", [
    # A stored but empty cell makes no row.
    ('<row r="3"><c r="B3" s="0"/></row>', [], EMPTY_SHEET, (False, 0, 0)),
    # col_count is the width of row 1 only.
    ('<row r="2"><c r="A2" t="inlineStr"><is><t>x</t></is></c></row>', [],
     {"row_count": 2, "col_count": 0, "has_data": True}, (False, 0, 0)),
    ('<row r="1"><c r="A1"><v>1</v></c><c r="E1"><v>2</v></c></row>' + inline_row(4, "y"), [],
     {"row_count": 4, "col_count": 5}, (False, 0, 0)),
    # A formula whose stored result is empty still counts.
    ('<row r="1"><c r="A1"><v>1</v></c><c r="C1" t="str"><f>""</f><v></v></c></row>', [],
     {"row_count": 1, "col_count": 3}, (False, 0, 0)),
    # One row is too few for a header judgement, yet its merged range makes the file complex.
    (inline_row(1, "Title"), ["A1:C1"],
     {"row_count": 1, "multi_level_header": SINGLE_LEVEL, "merged_cells": {"count": 1, "ranges": [
         {"range": "A1:C1", "start_row": 1, "end_row": 1, "start_col": 1, "end_col": 3, "span_rows": 1,
          "span_cols": 3}]}}, (True, 0, 1)),
    (TEXT_ROWS, [], {"multi_level_header": {"confidence": 0.7, "detected": True, "header_candidates": [1, 2],
                                            "structure_type": "multi_level"}}, (True, 1, 0)),
    # A merged range starting in row 4 is no header.
    (TEXT_ROWS + inline_row(3, "1"), ["A4:B4"],
     {"multi_level_header": {"confidence": 0.7, "detected": True, "header_candidates": [1, 2],
                             "structure_type": "multi_level"}}, (True, 1, 1)),
    # A single-cell reference stands for both corners.
    (inline_row(1, "a") + inline_row(2, "b"), ["C3"],
     {"merged_cells": {"count": 1, "ranges": [{"range": "C3:C3", "start_row": 3, "end_row": 3, "start_col": 3,
                                               "end_col": 3, "span_rows": 1, "span_cols": 1}]},
      "multi_level_header": {"confidence": 0.8, "detected": True, "header_candidates": [],
                             "structure_type": "merged_header"}}, (True, 1, 1)),
    # Damaged listings: overlapping ranges are combined, reversed corners put in order.
    (inline_row(1, "a"), ["A1:B2", "B2:C3", "F9:E8"],
     {"merged_cells": {"count": 2, "ranges": [
         {"range": "A1:C3", "start_row": 1, "end_row": 3, "start_col": 1, "end_col": 3, "span_rows": 3,
          "span_cols": 3},
         {"range": "E8:F9", "start_row": 8, "end_row": 9, "start_col": 5, "end_col": 6, "span_rows": 2,
          "span_cols": 2}]}}, (True, 0, 2)),
])
def test_sheet_figures(utc, tmp_path, rows, merged, sheet, summary):
    data = info_ok(utc, one_sheet(tmp_path, rows, *merged))
    assert data["sheet_count"] == 1
    got = data["sheets"]["Sheet1"]
    assert {k: got[k] for k in sheet} == sheet
    assert got["has_data"] == (got["row_count"] > 0)
    assert data["file_structure_summary"] == dict(zip(
        ["complex_structure_detected", "sheets_with_multi_headers", "total_merged_cells"], summary))


def test_twelve_merged_ranges_list_ten_and_count_all(utc, tmp_path):
    # The first eleven start far below the header rows; only the twelfth starts in row 2.
    refs = [f"A{r}:B{r + 1}" for r in range(10, 32, 2)] + ["C2:D2"]
    data = info_ok(utc, one_sheet(tmp_path, inline_row(1, "a") + inline_row(2, "b"), *refs))
    merged = data["sheets"]["Sheet1"]["merged_cells"]
    assert merged["count"] == 12
    assert [e["range"] for e in merged["ranges"]] == refs[:10]
    assert data["sheets"]["Sheet1"]["multi_level_header"]["structure_type"] == "merged_header"
    assert data["file_structure_summary"]["total_merged_cells"] == 12


def test_sheets_sorted_by_name_bytes(utc, tmp_path):
    sheets = [(name, "worksheet", sheet_xml(inline_row(1, name))) for name in ["beta", "Zeta", "Alpha"]]
    data = info_ok(utc, build_xlsx(tmp_path / "order.xlsx", sheets))
    assert list(data["sheets"]) == ["Alpha", "Zeta", "beta"]
    assert data["sheet_count"] == 3


def test_sheet_name_listed_twice(utc, tmp_path):
    rows = TEXT_ROWS
    path = build_xlsx(tmp_path / "twice.xlsx", [
        ("Data", "worksheet", sheet_xml(rows, merges("A1:B1", "C5:D6"))),
        ("Other", "worksheet", sheet_xml(inline_row(1, "o"))),
        ("Data", "worksheet", sheet_xml(rows, merges("A9:B9"))),
    ])
    data = info_ok(utc, path)
    assert data["sheet_count"] == 3
    assert list(data["sheets"]) == ["Data", "Other"]
    # Both passes count in the totals, whichever part the name leads to.
    count = data["sheets"]["Data"]["merged_cells"]["count"]
    assert data["file_structure_summary"] == {
        "complex_structure_detected": True, "sheets_with_multi_headers": 2, "total_merged_cells": 2 * count}


def test_chart_sheet_is_listed_empty(utc, tmp_path):
    path = build_xlsx(tmp_path / "chart.xlsx", [
        ("Chart1", "chartsheet", f'<chartsheet xmlns="{MAIN_NS}"/>'),
        ("Data", "worksheet", sheet_xml(inline_row(1, "x", "y"))),
    ])
    data = info_ok(utc, path)
    assert data["sheet_count"] == 2
    assert data["sheets"]["Chart1"] == EMPTY_SHEET
    assert data["sheets"]["Data"]["col_count"] == 2


def test_unreadable_rows_keep_the_merged_ranges(utc, tmp_path):
    rows = inline_row(1, "a", "b") + '<row r="2"><c r="A0"><v>1</v></c></row>'
    data = info_ok(utc, one_sheet(tmp_path, rows, "A1:B3"))
    sheet = data["sheets"]["Sheet1"]
    assert (sheet["row_count"], sheet["merged_cells"]["count"]) == (0, 1)
    # Without rows there is no header judgement, but the range still counts.
    assert sheet["multi_level_header"] == SINGLE_LEVEL
    assert data["file_structure_summary"]["complex_structure_detected"] is True


def local_rfc3339(ns, zone):
    seconds, fraction = divmod(ns, 10**9)
    moment = datetime.datetime.fromtimestamp(seconds, zoneinfo.ZoneInfo(zone))
    text = moment.strftime("%Y-%m-%dT%H:%M:%S") + (f".{fraction:09d}".rstrip("0") if fraction else "")
    offset = int(moment.utcoffset().total_seconds()) // 60
    if offset == 0:
        return text + "Z"
    return text + f"{'+' if offset > 0 else '-'}{abs(offset) // 60:02d}:{abs(offset) % 60:02d}"


@pytest.mark.parametrize("zone, ns, expected", [
    ("Asia/Kolkata", 1_715_000_000_120_000_000, "2024-05-06T18:23:20.12+05:30"),
    ("America/New_York", 1_705_000_000_000_000_000, "2024-01-11T14:06:40-05:00"),
    ("America/New_York", 1_720_000_000_987_654_321, "2024-07-03T05:46:40.987654321-04:00"),
    ("America/St_Johns", 1_705_000_000_000_000_500, "2024-01-11T15:36:40.0000005-03:30"),
    ("UTC", -500_000_000, "1969-12-31T23:59:59.5Z"),
    ("Asia/Kolkata", None, None),
    ("America/New_York", None, None),
])
def test_modified_time_in_the_server_zone(start_server, tmp_path, zone, ns, expected):
    path = build_xlsx(tmp_path / "t.xlsx", [("Sheet1", "worksheet", sheet_xml(""))])
    if ns is not None:
        os.utime(path, ns=(0, ns))
    stat = os.stat(path)
    data = info_ok(start_server(env={"TZ": zone}), path)
    assert data["modified_time"] == (expected or local_rfc3339(stat.st_mtime_ns, zone))
    assert data["file_size"] == stat.st_size


@pytest.mark.parametrize("merged_first", [False, True])
def test_large_sheet_figures(utc, tmp_path, merged_first):
    # A sheet large enough to be read in pieces at once, with its merged ranges after the rows
    # or (out of schema order) before them: the figures of one pass.
    rows = "".join(f'<row r="{r}"><c r="A{r}"><v>{r}</v></c><c r="C{r}" t="inlineStr"><is><t>t{r}</t></is></c></row>'
                   for r in range(1, 90001))
    ranges = merges("A1:B1", "D7:E8")
    xml = (f'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{MAIN_NS}">'
           + (ranges if merged_first else "") + f"<sheetData>{rows}</sheetData>"
           + ("" if merged_first else ranges) + "</worksheet>")
    data = info_ok(utc, build_xlsx(tmp_path / "large.xlsx", [("Sheet1", "worksheet", xml)]))
    sheet = data["sheets"]["Sheet1"]
    assert (sheet["row_count"], sheet["col_count"]) == (90000, 3)
    assert [r["range"] for r in sheet["merged_cells"]["ranges"]] == ["A1:B1", "D7:E8"]
