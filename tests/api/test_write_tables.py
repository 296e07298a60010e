"""POST /api/v1/write over worksheet tables: a written header cell renames its table column, so that
column names and header cells keep agreeing (the desktop application repairs a file where they do not)."""
import os
import shutil
import xml.etree.ElementTree as ET

import openpyxl
import pytest
import xlsxwriter

from test_chart import replace_part
from test_write import CORPUS, inflated_parts, write, write_ok

TABLE_PART = "xl/tables/table1.xml"
MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
ET.register_namespace("", MAIN_NS)


def people_book(path):
    """Sheet People: table People at B2:D4 (Name, Age, City); sheet Notes: no table."""
    wb = xlsxwriter.Workbook(str(path))
    ws = wb.add_worksheet("People")
    ws.add_table("B2:D4", {"name": "People", "data": [["Ann", "31", "Oslo"], ["Bo", "7", "Rome"]],
                           "columns": [{"header": "Name"}, {"header": "Age"}, {"header": "City"}]})
    wb.add_worksheet("Notes").write("A1", "note")
    wb.close()
    return str(path)


def table_names(path, sheet, table):
    ws = openpyxl.load_workbook(path)[sheet]
    return [column.name for column in ws.tables[table].tableColumns]


def header_cells(path, sheet, cells):
    ws = openpyxl.load_workbook(path)[sheet]
    return [ws[cell].value for cell in cells]


def with_names(table_xml, names):
    """The table part as it should be after a rename: only the columns' names differ."""
    root = ET.fromstring(table_xml)
    for column, name in zip(root.iter(f"{{{MAIN_NS}}}tableColumn"), names):
        column.set("name", name)
    return ET.canonicalize(ET.tostring(root))


@pytest.mark.parametrize("start_col, start_row, data, names", [
    pytest.param("C", 2, [{"Years": "40"}], ["Name", "Years", "City"], id="one header"),
    pytest.param("A", 2, [{"left": "1", "City": "x", "Name": "y", "Age": "z", "right": "2"}], ["City", "Name", "Age"],
                 id="whole header row, reordered and wider than the table"),
    pytest.param("B", 1, [{"h": "Person"}], ["Person", "Age", "City"], id="a record on the header row"),
    pytest.param("C", 2, [{"": "v"}], ["Name", "Column2", "City"], id="empty header"),
    pytest.param("C", 2, [{"name": "v"}], ["Name", "name2", "City"], id="repeats another column without regard to case"),
    pytest.param("B", 2, [{"City": "a", "city": "b", "CITY": "c"}], ["City", "city2", "CITY3"],
                 id="repeats within the written row"),
    pytest.param("C", 2, [{"Age": "v"}], ["Name", "Age", "City"], id="the same name"),
    pytest.param("C", 2, [{"two\nlines": "v"}], ["Name", "two\nlines", "City"], id="line break"),
    pytest.param("B", 3, [{"Age": "Name"}], ["Name", "Age", "City"], id="values below the header"),
])
def test_header_cells_name_their_columns(server, tmp_path, start_col, start_row, data, names):
    path = people_book(tmp_path / "people.xlsx")
    before = inflated_parts(path)
    write_ok(server, {"file_path": path, "sheet_name": "People", "start_col": start_col, "start_row": start_row,
                      "data": data})
    assert table_names(path, "People", "People") == names
    assert header_cells(path, "People", ["B2", "C2", "D2"]) == names
    after = inflated_parts(path)
    if names == ["Name", "Age", "City"]:
        assert after[TABLE_PART] == before[TABLE_PART]
    else:
        assert ET.canonicalize(after[TABLE_PART].decode()) == with_names(before[TABLE_PART], names)


def test_characters_xml_cannot_carry_use_the_cells_escape(server, tmp_path):
    path = people_book(tmp_path / "people.xlsx")
    write_ok(server, {"file_path": path, "sheet_name": "People", "start_col": "C", "start_row": 2,
                      "data": [{"a\u0001b": "v"}, {"a\u0001b": "w"}]})
    assert table_names(path, "People", "People") == ["Name", "a\x01b", "City"]
    parts = inflated_parts(path)
    assert b'<tableColumn id="2" name="a_x0001_b"/>' in parts[TABLE_PART]
    assert b"<si><t>a_x0001_b</t></si>" in parts["xl/sharedStrings.xml"]


def test_write_into_a_sheet_without_tables_leaves_the_table_alone(server, tmp_path):
    path = people_book(tmp_path / "people.xlsx")
    before = inflated_parts(path)
    write_ok(server, {"file_path": path, "sheet_name": "Notes", "start_col": "B", "start_row": 2,
                      "data": [{"Name": "x", "Age": "y"}]})
    after = inflated_parts(path)
    assert after[TABLE_PART] == before[TABLE_PART]
    assert after["xl/worksheets/sheet1.xml"] == before["xl/worksheets/sheet1.xml"]


def test_corpus_table_with_a_calculated_column(server, tmp_path):
    """Its calculated column refers to cells, not to column names; only the written name changes."""
    path = str(tmp_path / "tables.xlsx")
    shutil.copy(os.path.join(CORPUS, "excel-tables.xlsx"), path)
    before = inflated_parts(path)
    write_ok(server, {"file_path": path, "sheet_name": "ExcelTable", "start_col": "G", "start_row": 1,
                      "data": [{"Name": "Dora", "Years": "50"}]})
    assert table_names(path, "ExcelTable", "TableName") == ["Name", "Years", "AgeGroup"]
    assert header_cells(path, "ExcelTable", ["G1", "H1", "I1", "H2"]) == ["Name", "Years", "AgeGroup", "50"]
    assert ET.canonicalize(inflated_parts(path)[TABLE_PART].decode()) == with_names(before[TABLE_PART], ["Name", "Years", "AgeGroup"])
    # The table beside it on the same sheet is a plain range: its header is a cell like any other.
    write_ok(server, {"file_path": path, "sheet_name": "ExcelTable", "start_col": "A", "start_row": 1,
                      "data": [{"Years": "1"}]})
    assert table_names(path, "ExcelTable", "TableName") == ["Name", "Years", "AgeGroup"]


def test_unreadable_table_part_refuses_the_write(server, tmp_path):
    path = people_book(tmp_path / "people.xlsx")
    replace_part(path, TABLE_PART, lambda xml: xml.replace(b"</table>", b""))
    with open(path, "rb") as f:
        before = f.read()
    status, reply = write(server, {"file_path": path, "sheet_name": "People", "start_col": "H",
                                   "data": [{"far": "away"}]})
    assert status == 500 and reply["error"].startswith("Failed to write sheet data: XML syntax error"), reply
    with open(path, "rb") as f:
        assert f.read() == before


def test_libreoffice_opens_the_renamed_tables(server, libreoffice, tmp_path):
    writes = {
        "reordered": [{"Age": "1", "City": "2", "Name": "3"}],
        "repeated": [{"": "1", "name": "2", "NAME": "3"}],
    }
    for stem, data in writes.items():
        write_ok(server, {"file_path": people_book(tmp_path / f"{stem}.xlsx"), "sheet_name": "People",
                          "start_col": "B", "start_row": 2, "data": data})
    out = tmp_path / "csv"
    libreoffice([tmp_path / f"{s}.xlsx" for s in writes], "csv", out)
    headers = {stem: (out / f"{stem}.csv").read_text().splitlines()[1] for stem in writes}
    assert headers == {"reordered": ",Age,City,Name", "repeated": ",Column1,name,NAME2"}
