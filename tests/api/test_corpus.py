"""Every sheet of every real-world workbook goes through POST /api/v1/read, and every workbook
through GET /api/v1/file-info, whose figures agree with the rows read."""
import html
import os
import re
import urllib.parse
import zipfile

import pytest

from conftest import CORPUS


OPEN_FAILURE = "Failed to open Excel file: "

# Files that deserve a failure, with the read route's exact error text. Files that do not open
# fail file-info with the same text; there a sheet that cannot be read only shows as empty.
FAILURES = {
    "broken-bad-crc.xlsx": OPEN_FAILURE + "zip: uncompressed size does not match the directory",
    "broken-fuzzed-central-directory.xlsx": OPEN_FAILURE + "zip: not a valid zip file",
    "broken-truncated.xlsx": OPEN_FAILURE + "zip: not a valid zip file",
    "excel-encrypted-agile.xlsx": OPEN_FAILURE + "unsupported workbook file format",
    "excel-encrypted-standard.xlsx": OPEN_FAILURE + "unsupported workbook file format",
    "broken-invalid-xml.xlsx":
        "Failed to read sheet data: XML syntax error on line 2, column 2: text before the root element",
    "broken-xml-bomb.xlsx":
        "Failed to read sheet data: XML syntax error on line 3, column 1: entity declarations are not allowed",
}

# Sheets that are not worksheets, by file.
NOT_WORKSHEETS = {
    "excel-blank-sheet-types.xlsm": {"Chart1", "Macro1", "Dialog1"},
    "excel-sheet-visibility-chartsheet.xlsx": {"Chart"},
}


def sheet_names(path):
    """Sheet names from the workbook part, when Python's zip reader can get at it; else none."""
    try:
        with zipfile.ZipFile(path) as z:
            names = {n.replace("\\", "/").lower(): n for n in z.namelist()}
            workbook = next((names[n] for n in names if n.endswith("workbook.xml")), None)
            if workbook is None:
                return []
            xml = z.read(workbook).decode("utf-8", "replace")
    except (zipfile.BadZipFile, KeyError, OSError):
        return []
    return [html.unescape(m) for m in re.findall(r'<(?:\w+:)?sheet\b[^>]*?\bname="([^"]*)"', xml)]


def corpus_files():
    return sorted(f for f in os.listdir(CORPUS) if f.endswith((".xlsx", ".xlsm", ".xltx")))


# Read replies by (path, sheet), so that file-info's figures are checked against the rows that
# were read once.
READ_REPLIES = {}


def read_reply(server, path, sheet):
    if (path, sheet) not in READ_REPLIES:
        answer = server.request("POST", "/api/v1/read", body={"file_path": path, "sheet_name": sheet})
        READ_REPLIES[path, sheet] = (answer.status, answer.json())
    return READ_REPLIES[path, sheet]


@pytest.mark.parametrize("name", corpus_files())
def test_corpus_workbook_reads(server, name):
    path = os.path.join(CORPUS, name)
    for sheet in [""] + sheet_names(path):
        status, reply = read_reply(server, path, sheet)
        if name in FAILURES:
            assert (status, reply) == (500, {"success": False, "error": FAILURES[name]}), sheet
            return
        if sheet in NOT_WORKSHEETS.get(name, ()):
            assert (status, reply["error"]) == (500, f"Failed to read sheet data: sheet {sheet} is not a worksheet")
            continue
        assert status == 200, (sheet, reply)
        rows = reply["data"]["rows"]
        assert reply["data"]["total_rows"] == len(rows)
        assert rows == [] or rows[-1], "the last row has a value"


def test_native_digits_of_a_locale_tag(server):
    """The Arabic sheet shows 123 under [$-3000401]0: in native digits, sent as UTF-8 unescaped."""
    path = os.path.join(CORPUS, "excel-online-rtl.xlsx")
    answer = server.request("POST", "/api/v1/read", body={"file_path": path, "sheet_name": "عربى"})
    assert answer.status == 200, answer.body
    assert answer.json()["data"]["rows"][1] == ["\u06f1\u06f2\u06f3"]
    assert "\u06f1\u06f2\u06f3".encode() in answer.body


def read_rows(server, path, sheet):
    status, reply = read_reply(server, path, sheet)
    return reply["data"]["rows"] if status == 200 else None


@pytest.mark.parametrize("name", corpus_files())
def test_corpus_workbook_file_info(server, name):
    path = os.path.join(CORPUS, name)
    reply = server.get("/api/v1/file-info?file_path=" + urllib.parse.quote(path))
    body = reply.json()
    if FAILURES.get(name, "").startswith(OPEN_FAILURE):
        assert (reply.status, body) == (500, {"success": False, "error": FAILURES[name]})
        return
    assert reply.status == 200, body
    data = body["data"]
    assert (data["file_name"], data["file_size"]) == (name, os.path.getsize(path))
    listed = sheet_names(path)
    if listed:
        assert sorted(data["sheets"]) == sorted(set(listed))

    total_merged = with_headers = 0
    for sheet, overview in data["sheets"].items():
        merged = overview["merged_cells"]
        assert len(merged["ranges"]) == min(merged["count"], 10), sheet
        total_merged += merged["count"]
        with_headers += overview["multi_level_header"]["detected"]
        rows = None if sheet in NOT_WORKSHEETS.get(name, ()) else read_rows(server, path, sheet)
        if rows is None:
            assert (overview["row_count"], overview["col_count"], overview["has_data"]) == (0, 0, False), sheet
        else:
            assert overview["row_count"] == len(rows), sheet
            assert overview["col_count"] == (len(rows[0] or []) if rows else 0), sheet
    if data["sheet_count"] == len(data["sheets"]):
        assert data["file_structure_summary"] == {
            "complex_structure_detected": with_headers > 0 or total_merged > 0,
            "sheets_with_multi_headers": with_headers,
            "total_merged_cells": total_merged,
        }
