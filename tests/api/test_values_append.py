"""values/append: the table is found as a person sees it, new rows go below it, and a row that would
meet a value is refused (409 conflict) unless insert_data is "overwrite"."""
import csv

import openpyxl
import pytest

from test_values import ok, post


def make_book(path, cells):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sales"
    for ref, value in cells.items():
        ws[ref] = value
    wb.save(path)
    return str(path)


def cells_of(path):
    ws = openpyxl.load_workbook(path)["Sales"]
    return {c.coordinate: c.value for row in ws.iter_rows() for c in row if c.value is not None}


# A1:C6 with column C one row longer than A:B.
LONG_C = {**{f"A{r}": f"a{r}" for r in range(1, 6)}, **{f"B{r}": r for r in range(1, 6)},
          **{f"C{r}": f"c{r}" for r in range(1, 6)}, "C6": "only C"}


@pytest.mark.parametrize("range_", ["Sales!A:B", "Sales!A1", "Sales!A1:B1", "Sales!A3:B3", "Sales!B:B", "Sales!C2", "Sales"])
def test_append_goes_below_the_table_with_its_adjacent_columns(server, tmp_path, range_):
    path = make_book(tmp_path / "t.xlsx", LONG_C)
    data = ok(server, "append", {"file_path": path, "range": range_, "values": [["d", 4, "OVER"]]})
    assert data["updated_range"] == "Sales!A7:C7"
    assert cells_of(path) == {**LONG_C, "A7": "d", "B7": 4, "C7": "OVER"}


@pytest.mark.parametrize("cells, range_, reply_range", [
    ({"A1": 1, "A2": 2}, "Sales!A:A", "Sales!A3"),
    ({}, "Sales!B2:C2", "Sales!B2"),                          # no table: the range's first cell
    ({"A1": 1, "A5": 5}, "Sales!A3:A9", "Sales!A6"),           # the table starts at or below the range's first row
    ({"A1": 1, "A5": 5}, "Sales!A1:A1", "Sales!A2"),           # the table ends at its first empty row
    ({"A1": 1, "B1": 2, "B2": 3, "C2": 4, "C3": 5}, "Sales!A1", "Sales!A4"),  # a staircase of touching cells
    ({"A1": 1, "B2": 2}, "Sales!A1", "Sales!A2"),              # cells that touch at a corner only do not
    ({"A1": 1, "C2": 2}, "Sales!A1", "Sales!A2"),              # C is not beside A
    ({"A1": 1, "A2": "=A1+1"}, "Sales!A:A", "Sales!A3"),       # a formula without a cached value holds a value
    ({"E1": "far", "A1": 1}, "Sales!A:B", "Sales!A2"),
])
def test_where_the_table_ends(server, tmp_path, cells, range_, reply_range):
    path = make_book(tmp_path / "t.xlsx", cells)
    data = ok(server, "append", {"file_path": path, "range": range_, "values": [["new"]]})
    assert data["updated_range"] == reply_range
    assert cells_of(path) == {**cells, reply_range.split("!")[1]: "new"}


@pytest.mark.parametrize("merged, anchor, reply_range", [
    ("A3:B4", "foot", "Sales!A5"),     # a merged range at the table's foot belongs to it
    ("A4:B5", None, "Sales!A4"),       # an empty one below it does not
])
def test_merged_ranges_and_the_table(server, tmp_path, merged, anchor, reply_range):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sales"
    for r in range(1, 4):
        ws[f"A{r}"] = r
    if anchor:
        ws[merged.split(":")[0]] = anchor
    ws.merge_cells(merged)
    path = tmp_path / "t.xlsx"
    wb.save(path)
    data = ok(server, "append", {"file_path": str(path), "range": "Sales!A:A", "values": [["new"]]})
    assert data["updated_range"] == reply_range
    assert openpyxl.load_workbook(path)["Sales"][reply_range.split("!")[1]].value == "new"


@pytest.mark.parametrize("values, met", [
    ([["x"], ["y"], ["z"]], "Sales!A5"),
    ([[None], [None], [None, None, "z"]], "Sales!C5"),
])
def test_rows_that_would_meet_a_value_are_refused(server, tmp_path, values, met):
    cells = {"A1": "a", "A2": "b", "A5": "below", "C5": "beside"}
    path = make_book(tmp_path / "t.xlsx", cells)
    before = open(path, "rb").read()
    status, body = post(server, "append", {"file_path": path, "range": "Sales!A1", "values": values})
    assert (status, body["code"]) == (409, "conflict"), body
    assert met in body["error"]
    assert open(path, "rb").read() == before
    # Nulls pass over the values they meet.
    ok(server, "append", {"file_path": path, "range": "Sales!A1", "values": [["x"], ["y"], [None, "z"]]})
    assert cells_of(path) == {**cells, "A3": "x", "A4": "y", "B5": "z"}


def test_overwrite_writes_over_what_lies_below(server, tmp_path):
    cells = {"A1": "a", "A3": "below"}
    path = make_book(tmp_path / "t.xlsx", cells)
    data = ok(server, "append", {"file_path": path, "range": "Sales!A:A", "values": [["x"], ["y"]],
                                 "insert_data": "overwrite"})
    assert data["updated_range"] == "Sales!A2:A3"
    assert cells_of(path) == {"A1": "a", "A2": "x", "A3": "y"}


def test_appends_one_after_another_stack_up(server, tmp_path):
    path = make_book(tmp_path / "t.xlsx", {"A1": "h1", "B1": "h2"})
    for n in range(1, 4):
        data = ok(server, "append", {"file_path": path, "range": "Sales!A1:B1", "values": [[f"r{n}", n]]})
        assert data["updated_range"] == f"Sales!A{n + 1}:B{n + 1}"
    ws = openpyxl.load_workbook(path)["Sales"]
    assert [[c.value for c in row] for row in ws.iter_rows()] == [["h1", "h2"], ["r1", 1], ["r2", 2], ["r3", 3]]


def test_libreoffice_reads_the_appended_rows(server, libreoffice, tmp_path):
    path = make_book(tmp_path / "t.xlsx", LONG_C)
    ok(server, "append", {"file_path": path, "range": "Sales!A:B", "values": [["d", 4, "OVER"]]})
    ok(server, "append", {"file_path": path, "range": "Sales!A1", "major_dimension": "columns",
                          "values": [["e", "f"], [5, 6]]})
    out = tmp_path / "csv"
    libreoffice([path], "csv", out)
    with open(out / "t.csv", newline="") as f:
        rows = list(csv.reader(f))
    assert rows[5:] == [["", "", "only C"], ["d", "4", "OVER"], ["e", "5", ""], ["f", "6", ""]]
