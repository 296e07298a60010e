"""The values routes' ranges: a sheet, cells in A1 notation or a defined name, parsed strictly on reads
and writes alike; a write adds a sheet only when the range names it with "!"."""
import os

import openpyxl
import pytest
from openpyxl.workbook.defined_name import DefinedName

from test_values import CORPUS, ok, post


def add_name(wb, name, text, sheet=None):
    local = None if sheet is None else wb.sheetnames.index(sheet)
    wb.defined_names.append(DefinedName(name, localSheetId=local, attr_text=text))


@pytest.fixture
def named_book(tmp_path):
    """Data (first) and Other; names global and local, one of them in both scopes, and names that
    stand for no one range."""
    wb = openpyxl.Workbook()
    data = wb.active
    data.title = "Data"
    for row in [["Name", "Amount"], ["Ann", 10], ["Bo", 20]]:
        data.append(row)
    other = wb.create_sheet("Other")
    other["A1"] = "other A1"
    add_name(wb, "Totals", "Data!$B$2:$B$3")
    add_name(wb, "Here", "Data!$A$2", sheet="Data")
    add_name(wb, "Here", "Other!$A$1", sheet="Other")
    add_name(wb, "Spread", "Data!$A$1,Data!$B$2")
    add_name(wb, "Calc", "SUM(Data!$A$1:$A$2)")
    add_name(wb, "Lost", "#REF!")
    add_name(wb, "Elsewhere", "Gone!$A$1")
    path = tmp_path / "named.xlsx"
    wb.save(path)
    return str(path)


@pytest.mark.parametrize("range_, reply_range, values", [
    ("Totals", "Data!B2:B3", [[10], [20]]),
    ("totals", "Data!B2:B3", [[10], [20]]),          # names match without regard to case
    ("Here", "Data!A2", [["Ann"]]),                  # a bare name: the first sheet's own, then the workbook's
    ("Other!Here", "Other!A1", [["other A1"]]),
    ("Other!Totals", "Data!B2:B3", [[10], [20]]),    # a sheet without such a local name: the workbook's
    ("Other", "Other!A1", [["other A1"]]),           # a sheet's name alone
    ("b2:$B$3", "Data!B2:B3", [[10], [20]]),
])
def test_get_resolves_sheets_cells_and_names(server, named_book, range_, reply_range, values):
    data = ok(server, "get", {"file_path": named_book, "range": range_, "value_render": "unformatted"})
    assert (data["range"], data["values"]) == (reply_range, values)


def test_writes_go_through_names(server, named_book):
    data = ok(server, "update", {"file_path": named_book, "range": "Totals", "values": [[11], [21]]})
    assert data["updated_range"] == "Data!B2:B3"
    ok(server, "update", {"file_path": named_book, "range": "Other!Here", "values": [["named"]]})
    wb = openpyxl.load_workbook(named_book)
    assert [wb["Data"]["B2"].value, wb["Data"]["B3"].value, wb["Other"]["A1"].value] == [11, 21, "named"]
    assert wb.sheetnames == ["Data", "Other"]


BAD_RANGES = ["XFE1", "A0", "A1048577", "R1C1", "AAAA1", "MyRange", "A1:B2:C3", "Data!XFE1", "Data!A0:B2",
              "Nope!Foo", "Spread", "Calc", "Lost", "Elsewhere", "Data!", "'Data", "!A1"]


@pytest.mark.parametrize("range_", BAD_RANGES)
@pytest.mark.parametrize("route", ["get", "update", "append"])
def test_what_is_neither_sheet_cells_nor_name_is_refused(server, named_book, route, range_):
    before = open(named_book, "rb").read()
    payload = {"file_path": named_book, "range": range_}
    if route != "get":
        payload["values"] = [[1]]
    status, body = post(server, route, payload)
    assert (status, body["code"]) == (400, "invalid_range"), body
    assert open(named_book, "rb").read() == before


def test_batch_get_refuses_a_bad_range_among_good_ones(server, named_book):
    status, body = post(server, "batch-get", {"file_path": named_book, "ranges": ["Totals", "XFE1"]})
    assert (status, body["code"]) == (400, "invalid_range") and "XFE1" in body["error"]


@pytest.mark.parametrize("route", ["update", "append"])
def test_a_write_adds_a_sheet_only_when_named_with_a_bang(server, named_book, route):
    status, body = post(server, route, {"file_path": named_book, "range": "Fresh", "values": [[1]]})
    assert (status, body["code"]) == (400, "invalid_range")
    status, body = post(server, route, {"file_path": named_book, "range": "'Bad[name'!A1", "values": [[1]]})
    assert (status, body["code"]) == (400, "invalid_range")
    status, body = post(server, route, {"file_path": named_book, "range": "'Fresh'", "values": [[1]]})
    assert (status, body["code"]) == (400, "sheet_not_found")
    assert openpyxl.load_workbook(named_book).sheetnames == ["Data", "Other"]
    data = ok(server, route, {"file_path": named_book, "range": "Fresh!B2", "values": [[1]]})
    assert data["updated_range"] == "Fresh!B2"
    wb = openpyxl.load_workbook(named_book)
    assert wb.sheetnames == ["Data", "Other", "Fresh"] and wb["Fresh"]["B2"].value == 1


def test_a_read_of_a_missing_sheet_names_the_sheets(server, named_book):
    status, body = post(server, "get", {"file_path": named_book, "range": "Fresh!A1"})
    assert (status, body["code"]) == (400, "sheet_not_found") and "Data, Other" in body["error"]


def test_a_sheet_name_goes_before_a_name_of_the_same_text(server):
    path = os.path.join(CORPUS, "excel-defined-names-unicode.xlsx")
    data = ok(server, "get", {"file_path": path, "range": "name日本語name"})
    assert (data["range"], data["values"]) == ("sheet日本語sheet!B2", [])
    data = ok(server, "get", {"file_path": path, "range": "NoContainsJapaneseName"})
    assert (data["range"], data["values"]) == ("日本語のみ!A1", [["NamedDefine"]])
    # "sheet日本語" is a sheet and a name (of that sheet's A1): the sheet wins.
    data = ok(server, "get", {"file_path": path, "range": "sheet日本語"})
    assert data["range"] == "sheet日本語!A1" and data["values"] == [["NamedDefine"]]
