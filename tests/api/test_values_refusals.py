"""What the values routes refuse rather than guess at: unknown members, bytes after the body, texts a
cell cannot hold, values a merged range or an array formula cannot take; nothing is written then."""
import zipfile

import openpyxl
import pytest

from test_read import build_xlsx, sheet_xml
from test_values import ok, post


@pytest.fixture
def book(tmp_path):
    """Sheet1: A1:B2 values, D1:E2 merged with its text in D1."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sheet1"
    ws.append(["a", "b"])
    ws.append([1, 2])
    ws["D1"] = "merged"
    ws.merge_cells("D1:E2")
    path = tmp_path / "book.xlsx"
    wb.save(path)
    return str(path)


def refused(server, route, payload, status, code, path):
    before = open(path, "rb").read()
    got, body = post(server, route, payload)
    assert (got, body["success"], body.get("code")) == (status, False, code), body
    assert open(path, "rb").read() == before
    return body["error"]


# Request bodies ------------------------------------------------------------------------------------

@pytest.mark.parametrize("route, member", [
    ("get", "value_rendr"),
    ("get", "ranges"),
    ("batch-get", "range"),
    ("update", "valueInputOption"),
    ("update", "insert_data"),          # append's alone
    ("append", "majorDimension"),
])
def test_unknown_members_are_named(server, book, route, member):
    payload = {"file_path": book, **({"ranges": ["A1"]} if route == "batch-get" else {"range": "A1"}),
               **({"values": [[1]]} if route in ("update", "append") else {})}
    payload[member] = ["A1"] if member == "ranges" else "rows"
    error = refused(server, route, payload, 400, "invalid_request", book)
    assert f'unknown member "{member}"' in error


@pytest.mark.parametrize("tail", [" x", "{}", "\n]", ",", "null"])
@pytest.mark.parametrize("route", ["get", "update"])
def test_bytes_after_the_body_are_refused(server, book, route, tail):
    body = f'{{"file_path": "{book}", "range": "A1", "values": [[9]]}}' if route == "update" else \
        f'{{"file_path": "{book}", "range": "A1"}}'
    before = open(book, "rb").read()
    reply = server.request("POST", "/api/v1/values/" + route, body=body + tail)
    assert (reply.status, reply.json()["code"]) == (400, "invalid_request"), reply.body
    assert open(book, "rb").read() == before
    assert server.request("POST", "/api/v1/values/" + route, body=body + " \r\n\t").status == 200


def test_insert_rows_is_refused_until_rows_can_move(server, book):
    error = refused(server, "append", {"file_path": book, "range": "A:B", "values": [[1]], "insert_data": "insert_rows"},
                    400, "invalid_request", book)
    assert "insert_rows" in error and "not supported" in error
    refused(server, "append", {"file_path": book, "range": "A:B", "values": [[1]], "insert_data": "OVERWRITE"},
            400, "invalid_request", book)


@pytest.mark.parametrize("route, range_, reply_range, cells", [
    ("update", "Sheet1!A5", "Sheet1!A5:B7", {"A5": "x", "A6": "y", "A7": "z", "B5": 1}),
    ("append", "Sheet1!A:B", "Sheet1!A3:B5", {"A3": "x", "A4": "y", "A5": "z", "B3": 1}),
])
def test_major_dimension_columns_writes_columns(server, book, route, range_, reply_range, cells):
    data = ok(server, route, {"file_path": book, "range": range_, "major_dimension": "columns",
                              "values": [["x", "y", "z"], [1]]})
    assert (data["updated_range"], data["updated_cells"], data["updated_rows"], data["updated_columns"]) == \
        (reply_range, 4, 3, 2)
    ws = openpyxl.load_workbook(book)["Sheet1"]
    row = int(reply_range.split("!A")[1].split(":")[0])
    assert {c: ws[c].value for c in cells} == cells and ws[f"B{row + 1}"].value is None


# Texts a cell cannot hold ------------------------------------------------------------------------

@pytest.mark.parametrize("route", ["update", "append"])
@pytest.mark.parametrize("text, value_input", [
    ("x" * 32768, "raw"),
    ("\U0001F600" * 16384, "raw"),              # 32768 UTF-16 units in 16384 characters
    ("'" + "x" * 32768, "user_entered"),
])
def test_a_text_too_long_for_a_cell_is_refused(server, book, route, text, value_input):
    error = refused(server, route, {"file_path": book, "range": "Sheet1!A7", "value_input": value_input,
                                    "values": [["short", text]]}, 400, "value_too_long", book)
    assert "Sheet1!B" in error and "32767" in error


def test_a_text_of_the_most_a_cell_holds_is_kept_whole(server, book):
    text = "\U0001F600" * 16383 + "x"
    ok(server, "update", {"file_path": book, "range": "A7", "values": [[text, "'" + "y" * 32767]],
                          "value_input": "user_entered"})
    ws = openpyxl.load_workbook(book)["Sheet1"]
    assert ws["A7"].value == text and ws["B7"].value == "y" * 32767


# Merged ranges and array formulas --------------------------------------------------------------

@pytest.mark.parametrize("range_, values, named", [
    ("E2", [["x"]], "E2"),                  # one value past the merged range's first cell
    ("D1:E1", [["x", "y"]], None),          # two values into one merged range
    ("C1", [[None, "x", "y"]], None),
    ("C2", [[None, None, "x"]], "E2"),
    ("D2", [[""]], "D2"),                   # an empty text is a value too
])
def test_values_a_merged_range_cannot_hold_are_409(server, book, range_, values, named):
    error = refused(server, "update", {"file_path": book, "range": range_, "values": values}, 409,
                    "merged_range", book)
    assert "Sheet1!D1:E2" in error
    if named:
        assert f"Sheet1!{named} " in error


@pytest.mark.parametrize("range_, values", [
    ("D1", [["new"]]),
    ("C1", [[None, "new", None, None]]),
    ("D1:E2", [["new", None], [None, None]]),
])
def test_one_value_at_a_merged_range_s_first_cell_is_written(server, book, range_, values):
    ok(server, "update", {"file_path": book, "range": range_, "values": values})
    ws = openpyxl.load_workbook(book)["Sheet1"]
    assert ws["D1"].value == "new" and "D1:E2" in [str(r) for r in ws.merged_cells.ranges]


def test_append_meets_merged_ranges_as_update_does(server, tmp_path):
    path = tmp_path / "merged.xlsx"
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(["a", "b"])
    ws.merge_cells("A2:B2")
    wb.save(path)
    refused(server, "append", {"file_path": str(path), "range": "A:B", "values": [["x", "y"]]}, 409,
            "merged_range", str(path))
    refused(server, "append", {"file_path": str(path), "range": "A:B", "values": [[None, "y"]]}, 409,
            "merged_range", str(path))
    data = ok(server, "append", {"file_path": str(path), "range": "A:B", "values": [["x"]]})
    assert data["updated_range"] == "Sheet!A2"
    assert openpyxl.load_workbook(path).active["A2"].value == "x"


def test_part_of_an_array_formula_is_a_conflict(server, tmp_path):
    path = str(tmp_path / "array.xlsx")
    rows = ('<row r="1"><c r="A1"><v>1</v></c><c r="B1"><f t="array" ref="B1:B2">A1:A2*2</f><v>2</v></c></row>'
            '<row r="2"><c r="A2"><v>2</v></c><c r="B2"><v>4</v></c></row>')
    build_xlsx(path, [("Array", "worksheet", sheet_xml(rows))])
    error = refused(server, "update", {"file_path": path, "range": "B2", "values": [[5]]}, 409, "conflict", path)
    assert "Array!B1:B2" in error
    ok(server, "update", {"file_path": path, "range": "B1:B2", "values": [[None], [None]]})
    ok(server, "update", {"file_path": path, "range": "B1", "values": [[5], [6]]})
    with zipfile.ZipFile(path) as z:
        assert b't="array"' not in z.read("xl/worksheets/sheet1.xml")
    ws = openpyxl.load_workbook(path)["Array"]
    assert (ws["B1"].value, ws["B2"].value) == (5, 6)
