"""POST /api/v1/write over merged ranges, shared formulas and array formulas: a table changes only
the cells it is aimed at, or is refused before anything is written."""
import csv
import re
import shutil
import xml.etree.ElementTree as ET
import zipfile

import openpyxl
import pytest
from openpyxl.utils import column_index_from_string, get_column_letter

from test_read import MAIN_NS, build_xlsx, sheet_xml
from test_write import corpus_copy, inflated_parts, read_rows, write, write_ok


def table_cells(start_col, start_row, data):
    """The cell each text of the table is aimed at: the header row, then one row per record."""
    first = column_index_from_string(start_col)
    names = list(data[0])
    cells = {f"{get_column_letter(first + i)}{start_row}": name for i, name in enumerate(names)}
    for k, record in enumerate(data, 1):
        cells.update({f"{get_column_letter(first + i)}{start_row + k}": record.get(name, "")
                      for i, name in enumerate(names)})
    return cells


def cell_values(path, sheet):
    """Every cell that holds something, as openpyxl reads it: shared formulas come expanded."""
    ws = openpyxl.load_workbook(path)[sheet]
    return {c.coordinate: c.value for row in ws.iter_rows() for c in row if c.value is not None}


def written_as(before, table, landed=None):
    """The cells after the table went in: its cells replaced, the rest as before."""
    after = {ref: value for ref, value in before.items() if ref not in table}
    after.update({(landed or {}).get(ref, ref): text for ref, text in table.items()})
    return after


def read_cells(server, path, sheet):
    """Every cell that shows something through our own read route."""
    rows = read_rows(server, path, sheet)
    return {f"{get_column_letter(j + 1)}{i + 1}": v
            for i, row in enumerate(rows) for j, v in enumerate(row or []) if v != ""}


# Merged ranges and array formulas ----------------------------------------------------------------

def ranges_book(path):
    """Sheet S: A1 a text, B2:C3 and E2 merged, B6:C7 one array formula over A6:A7."""
    rows = ('<row r="1"><c r="A1" t="inlineStr"><is><t>keep</t></is></c></row>'
            '<row r="6"><c r="A6"><v>1</v></c><c r="B6"><f t="array" ref="B6:C7">A6:A7*2</f><v>2</v></c>'
            '<c r="C6"><v>2</v></c></row>'
            '<row r="7"><c r="A7"><v>2</v></c><c r="B7"><v>4</v></c><c r="C7"><v>4</v></c></row>')
    merges = '<mergeCells count="2"><mergeCell ref="B2:C3"/><mergeCell ref="E2"/></mergeCells>'
    return build_xlsx(path, [("S", "worksheet", sheet_xml(rows, merges))])


MERGED = "the table covers {} cells of the merged range B2:C3, which holds one value"
ARRAY = "the table covers part of the array formula range B6:C7, which changes only as a whole"


@pytest.mark.parametrize("start_col, start_row, data, error, landed", [
    ("A", 1, [{"a": "1", "b": "2"}] * 2, MERGED.format(2), None),
    ("B", 2, [{"a": "1", "b": "2"}], MERGED.format(4), None),
    ("A", 1, [{"a": "1", "b": "2", "c": "3", "d": "4", "e": "5"}] * 6, MERGED.format(4), None),
    # One value aimed inside a merged range still goes to its first cell.
    ("C", 3, [{"a": "1"}], None, {"C3": "B2"}),
    ("D", 1, [{"a": "1", "b": "2"}], None, None),
    ("B", 6, [{"a": "1"}], ARRAY, None),
    ("C", 7, [{"a": "1", "b": "2"}], ARRAY, None),
    ("A", 5, [{"a": "1"}] * 3, None, None),
    # A table over the whole array formula replaces it.
    ("B", 6, [{"a": "1", "b": "2"}], None, None),
    ("A", 5, [{"a": "1", "b": "2", "c": "3", "d": "4"}] * 3, None, None),
])
def test_tables_over_merged_ranges_and_array_formulas(server, tmp_path, start_col, start_row, data, error, landed):
    path = tmp_path / "ranges.xlsx"
    ranges_book(path)
    before_bytes, before, shown_before = path.read_bytes(), cell_values(path, "S"), read_cells(server, path, "S")
    body = {"file_path": str(path), "sheet_name": "S", "start_col": start_col, "start_row": start_row, "data": data}
    if error:
        assert write(server, body) == (500, {"success": False, "error": "Failed to write sheet data: " + error})
        assert path.read_bytes() == before_bytes
        return
    write_ok(server, body)
    table = table_cells(start_col, start_row, data)
    assert cell_values(path, "S") == written_as(before, table, landed)
    assert read_cells(server, path, "S") == written_as(shown_before, table, landed)
    assert [str(r) for r in openpyxl.load_workbook(path)["S"].merged_cells.ranges] == ["B2:C3", "E2"]


# Shared formulas ---------------------------------------------------------------------------------

ANCHORS = {"C1": ("C1:D4", '$A1*B$1+SUM(A:A)+LEN("C1")'), "E1": ("E1:E4", "'My sheet'!A1&D1")}


def shared_book(path):
    """Sheet S: numbers in A1:B4; C1:D4 share one formula, E1:E4 another, each anchored on row 1."""
    rows = []
    for r in range(1, 5):
        cells = f'<c r="A{r}"><v>{r}</v></c><c r="B{r}"><v>{10 * r}</v></c>'
        for col, si in (("C", 0), ("D", 0), ("E", 1)):
            ref = f"{col}{r}"
            if ref in ANCHORS:
                text = ANCHORS[ref][1].replace("&", "&amp;")
                formula = f'<f t="shared" ref="{ANCHORS[ref][0]}" si="{si}">{text}</f>'
            else:
                formula = f'<f t="shared" si="{si}"/>'
            cells += f'<c r="{ref}">{formula}<v>{r}</v></c>'
        rows.append(f'<row r="{r}">{cells}</row>')
    return build_xlsx(path, [("S", "worksheet", sheet_xml("".join(rows))), ("My sheet", "worksheet", sheet_xml(""))])


def shared_anchors(path):
    """Each shared-formula anchor of sheet S: its cell, range and formula text."""
    root = ET.fromstring(inflated_parts(path)["xl/worksheets/sheet1.xml"])
    anchors = {}
    for c in root.iter(f"{{{MAIN_NS}}}c"):
        f = c.find(f"{{{MAIN_NS}}}f")
        if f is not None and f.get("t") == "shared" and f.get("ref"):
            anchors[c.get("r")] = (f.get("ref"), f.text)
    return anchors


@pytest.mark.parametrize("start_col, start_row, data, anchors", [
    # The next cell of the group, row by row, takes over; its formula moves with it.
    ("C", 1, [{"a": "x"}], {"D1": ("C1:D4", '$A1*C$1+SUM(B:B)+LEN("C1")'), "E1": ANCHORS["E1"]}),
    ("C", 1, [{"a": "x", "b": "y"}], {"C3": ("C3:D4", '$A3*B$1+SUM(A:A)+LEN("C1")'), "E1": ANCHORS["E1"]}),
    ("C", 1, [{"a": "x", "b": "y", "c": "z"}],
     {"C3": ("C3:D4", '$A3*B$1+SUM(A:A)+LEN("C1")'), "E3": ("E3:E4", "'My sheet'!A3&D3")}),
    ("C", 1, [{"a": "x", "b": "y"}] * 3, {"E1": ANCHORS["E1"]}),
    ("D", 3, [{"a": "x"}], ANCHORS),
    ("E", 1, [{"a": "x"}] * 2, {"E4": ("E4", "'My sheet'!A4&D4"), "C1": ANCHORS["C1"]}),
])
def test_overwriting_part_of_a_shared_formula_keeps_the_rest(server, tmp_path, start_col, start_row, data, anchors):
    path = shared_book(tmp_path / "shared.xlsx")
    before, shown_before = cell_values(path, "S"), read_cells(server, path, "S")
    write_ok(server, {"file_path": path, "sheet_name": "S", "start_col": start_col, "start_row": start_row, "data": data})
    table = table_cells(start_col, start_row, data)
    assert cell_values(path, "S") == written_as(before, table)
    assert shared_anchors(path) == anchors
    assert read_cells(server, path, "S") == written_as(shown_before, table)


# Workbooks from the corpus -----------------------------------------------------------------------

def test_corpus_table_over_a_merged_range_is_refused(server, tmp_path):
    path = corpus_copy(tmp_path, "excel-capitalized-parts.xlsx")
    before = path.read_bytes()
    status, reply = write(server, {"file_path": str(path), "sheet_name": "Page1_1", "start_row": 5,
                                   "data": [{"a": "1", "b": "2"}, {"a": "3", "b": "4"}]})
    assert (status, reply["error"]) == (500, "Failed to write sheet data: the table covers 6 cells of the merged "
                                             "range A2:H22, which holds one value")
    assert path.read_bytes() == before


def calc_chain_cells(path):
    return set(re.findall(r'<c r="([A-Z]+[0-9]+)"', inflated_parts(path)["xl/calcChain.xml"].decode()))


def without_cached_values(source, target):
    """A copy whose formula cells hold no value, so that a reader must calculate them."""
    with zipfile.ZipFile(source) as zin, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item)
            if item.filename.startswith("xl/worksheets/"):
                data = re.sub(rb"(<f[^>]*/>|<f[^>]*>[^<]*</f>)<v>[^<]*</v>", rb"\1", data)
            zout.writestr(item, data)


def test_corpus_shared_formula_anchor_overwritten(server, libreoffice, tmp_path):
    original = corpus_copy(tmp_path, "excel-shared-formulas-13k.xlsx")
    path = tmp_path / "written.xlsx"
    shutil.copyfile(original, path)
    write_ok(server, {"file_path": str(path), "start_col": "C", "start_row": 3, "data": [{"a": "x1"}]})

    table = {"C3": "a", "C4": "x1"}
    before = cell_values(original, "Sheet1")
    assert cell_values(path, "Sheet1") == written_as(before, table)
    assert calc_chain_cells(original) - calc_chain_cells(path) == {"C3", "C4"}
    assert calc_chain_cells(path) <= calc_chain_cells(original)

    out = tmp_path / "csv"
    for name, source in (("before", original), ("after", path)):
        without_cached_values(source, tmp_path / f"{name}.xlsx")
    libreoffice([tmp_path / "before.xlsx", tmp_path / "after.xlsx"], "csv", out)
    computed = {}
    for name in ("before", "after"):
        with open(out / f"{name}.csv", newline="") as f:
            computed[name] = {f"{get_column_letter(j + 1)}{i + 1}": v
                              for i, row in enumerate(csv.reader(f)) for j, v in enumerate(row) if v != ""}
    assert len(computed["before"]) > 13000
    assert computed["after"] == written_as(computed["before"], table)
