"""A table written over the data of every real-world workbook changes the table's cells and nothing
else, as openpyxl, LibreOffice and our own read route see the file."""
import csv
import json
import os
import shutil
import warnings

import openpyxl
import pytest

from conftest import CORPUS, read_rows

pytestmark = pytest.mark.independent_reader


# The table: header row 2, two records, columns B and C; it lands on data in most workbooks.
RECORDS = [{"h1": "x1", "h2": "x2"}, {"h1": "y1", "h2": "y2"}]
TABLE = {(2, 2): "h1", (3, 2): "h2", (2, 3): "x1", (3, 3): "x2", (2, 4): "y1", (3, 4): "y2"}  # (column, row)

# Workbooks where that table would lose data and is refused, with the start of the reason.
REFUSED = {
    "excel-capitalized-parts.xlsx": "the table covers 6 cells of the merged range ",
    "excel-formula-eval-data.xlsx": "the table covers 6 cells of the merged range B2:M4",
    "excel-long-7577-rows.xlsx": "the table covers 2 cells of the merged range A2:J2",
    "excel-many-merges-50000.xlsx": "the table covers ",
    "odd-parts-at-root.xlsx": "the table covers 2 cells of the merged range A2:AJ2",
    "wps-merges-rich-cf.xlsx": "the table covers ",
}


def corpus_files():
    names = []
    for name in sorted(os.listdir(CORPUS)):
        if not name.endswith((".xlsx", ".xlsm", ".xltx")) or name.startswith("broken-") or "encrypted" in name:
            continue
        names.append(name)
    return names


def load(path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return openpyxl.load_workbook(path, keep_vba=path.endswith(".xlsm"))


def snapshot(wb):
    """Values and formula texts by cell; array formulas with their range."""
    # The stored cells only: iterating rows would walk every cell of a sheet sized A1:AMJ1048576.
    return {ws.title: {(c.column, c.row): (c.value, str(ws.formula_attributes.get(c.coordinate, "")))
                       for c in ws._cells.values() if c.value is not None} for ws in wb.worksheets}


def merges_of(ws):
    return [(m.min_col, m.min_row, m.max_col, m.max_row) for m in ws.merged_cells.ranges]


def merged_range_of(merges, at):
    return next((m for m in merges if m[0] <= at[0] <= m[2] and m[1] <= at[1] <= m[3]), None)


def first_cells_of_merges_met(merges):
    """Merged ranges the table meets: their first cell takes the table's value."""
    return {m[:2] for m in (merged_range_of(merges, at) for at in TABLE) if m is not None}


def outside_table(rows, skip):
    return {(c, r): v for r, row in enumerate(rows or [], 1) for c, v in enumerate(row or [], 1)
            if v != "" and (c, r) not in TABLE and (c, r) not in skip}


@pytest.fixture(scope="module")
def written(server, tmp_path_factory):
    """Every corpus workbook before and after the write, with what openpyxl and we saw."""
    folder = tmp_path_factory.mktemp("write-corpus")
    results = {}
    for name in corpus_files():
        before = folder / ("before-" + name)
        after = folder / name
        shutil.copyfile(os.path.join(CORPUS, name), before)
        shutil.copyfile(before, after)
        try:
            wb = load(str(before))
            sheet = wb.worksheets[0].title
            seen = (snapshot(wb), merges_of(wb[sheet]), wb.sheetnames[0])
            del wb
        except Exception:  # some real files are beyond this openpyxl; our own reader still checks them
            sheet = server.request("POST", "/api/v1/read", body=json.dumps(
                {"file_path": str(before)})).json()["data"]["sheet_name"]
            seen = None
        rows = read_rows(server, str(before), sheet)
        reply = server.request("POST", "/api/v1/write", body=json.dumps(
            {"file_path": str(after), "sheet_name": sheet, "start_row": 2, "start_col": "B", "data": RECORDS}))
        results[name] = (before, after, sheet, seen, rows, reply.status, reply.json())
    return results


@pytest.mark.parametrize("name", corpus_files())
def test_table_changes_only_its_cells(server, written, name):
    before, after, sheet, seen, rows, status, reply = written[name]
    if name in REFUSED:
        assert status == 500 and reply["error"].startswith("Failed to write sheet data: " + REFUSED[name]), reply
        assert after.read_bytes() == before.read_bytes()
        return
    assert status == 200, reply
    if seen is None:
        assert outside_table(read_rows(server, str(after), sheet), set()) == outside_table(rows, set())
        return
    old, merges, _ = seen
    merged_firsts = first_cells_of_merges_met(merges)
    new = snapshot(load(str(after)))
    assert old.keys() == new.keys()
    for title in old:
        if title != sheet:
            assert new[title] == old[title], title
    changed = {at for at in set(old[sheet]) | set(new[sheet])
               if old[sheet].get(at) != new[sheet].get(at) and at not in TABLE and at not in merged_firsts}
    assert not changed, sorted(changed)[:10]
    unmerged = [at for at in TABLE if merged_range_of(merges, at) is None]
    assert {at: new[sheet].get(at, (None,))[0] for at in unmerged} == {at: TABLE[at] for at in unmerged}
    assert outside_table(read_rows(server, str(after), sheet), merged_firsts) == outside_table(rows, merged_firsts)


def test_libreoffice_reads_the_same_cells_outside_the_table(written, libreoffice, tmp_path):
    pairs = {name: entry for name, entry in written.items()
             if entry[5] == 200 and entry[3] is not None and entry[3][2] == entry[2]}  # csv holds the first sheet only
    files = [str(p) for before, after, *_ in pairs.values() for p in (before, after)]
    libreoffice(files, "csv:Text - txt - csv (StarCalc):44,34,76", tmp_path)

    def cells(path):
        with open(tmp_path / (os.path.splitext(os.path.basename(path))[0] + ".csv"), newline="",
                  encoding="utf-8", errors="replace") as f:
            return {(c, r): v for r, row in enumerate(csv.reader(f), 1) for c, v in enumerate(row, 1) if v != ""}

    for name, (before, after, sheet, seen, *_rest) in pairs.items():
        # Formulas may be recalculated over the written cells; their texts are compared above.
        formulas = {at for at, (value, _) in seen[0][sheet].items() if isinstance(value, str) and value.startswith("=")}
        skip = first_cells_of_merges_met(seen[1]) | formulas
        old = {at: v for at, v in cells(before).items() if at not in TABLE and at not in skip}
        new = {at: v for at, v in cells(after).items() if at not in TABLE and at not in skip}
        assert new == old, name
