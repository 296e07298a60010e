"""Every sheet of every real-world workbook goes through POST /api/v1/read."""
import html
import json
import os
import re
import zipfile

import pytest

CORPUS = os.path.join(os.environ.get("TABULON_DATA_DIR", os.path.join(os.path.dirname(__file__), "..", "data")), "corpus")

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


@pytest.mark.parametrize("name", corpus_files())
def test_corpus_workbook_reads(server, name):
    path = os.path.join(CORPUS, name)
    for sheet in [""] + sheet_names(path):
        answer = server.request("POST", "/api/v1/read", body={"file_path": path, "sheet_name": sheet})
        status, reply = answer.status, answer.json()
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
