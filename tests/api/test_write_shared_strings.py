"""POST /api/v1/write drops shared strings no cell refers to any more, when they are many, and
renumbers every sheet's references; what any cell reads as never changes."""
import re
import zipfile

import openpyxl
import pytest

from test_read import MAIN_NS, build_xlsx, sheet_xml
from test_write import inflated_parts, openpyxl_rows, read_rows, write_ok

SST = "xl/sharedStrings.xml"


def table_counts(path):
    """(count, uniqueCount, number of items) of the written shared-string part."""
    with zipfile.ZipFile(path) as z:
        xml = z.read(SST).decode()
    root = re.search(r"<sst\b[^>]*>", xml).group(0)
    counts = [int(re.search(rf'\b{name}="(\d+)"', root).group(1)) for name in ("count", "uniqueCount")]
    return counts[0], counts[1], xml.count("<si>") + xml.count("<si/>")


def all_rows(server, path):
    """Every sheet as our read route and openpyxl read it."""
    names = openpyxl.load_workbook(path).sheetnames
    return {name: (read_rows(server, path, name), openpyxl_rows(path, name)) for name in names}


def test_repeated_overwrites_keep_the_workbook_bounded(server, tmp_path):
    path = tmp_path / "rewritten.xlsx"
    members = ["a", "b", "c", "d"]
    sizes = []
    for round_ in range(6):
        data = [{m: f"round {round_} row {i} {m}" for m in members} for i in range(200)]
        write_ok(server, {"file_path": str(path), "sheet_name": "Sheet1", "data": data})
        sizes.append(path.stat().st_size)
        count, unique, items = table_counts(path)
        needed = len(members) * 201  # the header and every fresh text
        assert count == unique == items
        # Kept only while they are few: at most a thousand, or a quarter of the table.
        assert items - needed <= max(1000, items // 4), round_
        if round_ in (2, 4):  # 1600 unused of 2400: dropped
            assert items == needed
    assert max(sizes) <= sizes[1] * 1.1
    expected = [members] + [list(record.values()) for record in data]
    assert read_rows(server, path, "Sheet1") == expected
    assert openpyxl_rows(path, "Sheet1") == expected


RICH = '<si><r><rPr><b/></rPr><t>bold</t></r><r><t xml:space="preserve"> and plain</t></r></si>'


def several_sheets(path):
    """Data: 1500 texts of their own in A:C, a number in D and a text in E on each of 500 rows.
    Keep (never written) shares three of Data's texts and uses the rich entry, with a row the
    quick scanner leaves to the tokenizer; Notes (never written) uses prefixed names."""
    items = [f"<si><t>d{i}</t></si>" for i in range(1500)]
    items += [RICH, "<si><r><t>rich and unused</t></r></si>", "<si><t>in E</t></si>", "<si><t>only Keep</t></si>",
              '<si><t xml:space="preserve">  spaced  </t></si>']
    data_rows = "".join(
        f'<row r="{r}">' + "".join(f'<c r="{col}{r}" t="s"><v>{(r - 1) * 3 + k}</v></c>' for k, col in enumerate("ABC"))
        + f'<c r="D{r}"><v>{r * 1.5}</v></c><c r="E{r}" t="s"><v>1502</v></c></row>' for r in range(1, 501))
    keep_rows = ('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1500</v></c><c r="C1"><v>42</v></c></row>'
                 '<row r="2"><!-- note --><c t="s" r="A2"><v>1</v></c><c r="B2" t="s"><v>1503</v></c></row>'
                 '<row r="3"><c r="A3" t="s"><v>2</v></c><c r="B3" t="inlineStr"><is><t>inline</t></is></c></row>')
    notes = (f'<x:worksheet xmlns:x="{MAIN_NS}"><x:sheetData><x:row r="1"><x:c r="A1" t="s"><x:v>1504</x:v></x:c>'
             '<x:c r="B1" t="s"><x:v>1500</x:v></x:c></x:row></x:sheetData></x:worksheet>')
    return build_xlsx(path, [("Data", "worksheet", sheet_xml(data_rows)), ("Keep", "worksheet", sheet_xml(keep_rows)),
                             ("Notes", "worksheet", notes)],
                      shared=[], extra_parts={SST: f'<sst xmlns="{MAIN_NS}" count="4003" uniqueCount="1505">'
                                                   + "".join(items) + "</sst>"})


def test_cleanup_keeps_what_every_cell_of_every_sheet_reads(server, tmp_path):
    path = several_sheets(tmp_path / "several.xlsx")
    before, parts_before = all_rows(server, path), inflated_parts(path)
    # More records than Data has rows: the rows below its last one are written as added rows.
    data = [{m: f"new {i} {m}" for m in "abc"} for i in range(600)]
    write_ok(server, {"file_path": str(path), "sheet_name": "Data", "data": data})

    after, parts = all_rows(server, path), inflated_parts(path)
    assert {name: after[name] for name in ("Keep", "Notes")} == {name: before[name] for name in ("Keep", "Notes")}
    written = [["a", "b", "c"]] + [list(record.values()) for record in data]
    for ours, theirs in [(after["Data"][0], before["Data"][0]), (after["Data"][1], before["Data"][1])]:
        assert [row[:3] for row in ours] == written
        assert [row[3:] for row in ours[:500]] == [row[3:] for row in theirs]
    # The header, the new texts, d0..d2, the rich entry, "in E", "only Keep" and "  spaced  ".
    count, unique, items = table_counts(path)
    assert count == unique == items == 3 + 1800 + 7
    sst = parts[SST].decode()
    assert RICH in sst and "rich and unused" not in sst and "<t>d3</t>" not in sst
    # The sheets that were not written change in their indexes only.
    for part in ("xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml"):
        assert parts[part] != parts_before[part]
        assert re.sub(rb"v>\d+<", b"v>#<", parts[part]) == re.sub(rb"v>\d+<", b"v>#<", parts_before[part])


@pytest.mark.parametrize("entries, orphaned, revisions, dropped", [
    (1200, 500, False, False),    # few unused
    (2000, 1000, False, False),   # a thousand is not over a thousand
    (5000, 1100, False, False),   # not over a quarter of the table
    (1200, 1100, True, False),    # revision logs refer to entries by index as well
    (1200, 1100, False, True),
])
def test_unused_entries_go_only_when_many(server, tmp_path, entries, orphaned, revisions, dropped):
    """One column of texts, one entry each; the write replaces the first `orphaned` cells
    (the header and the records) with new texts."""
    items = "".join(f"<si><t>old {i}</t></si>" for i in range(entries))
    rows = "".join(f'<row r="{r}"><c r="A{r}" t="s"><v>{r - 1}</v></c></row>' for r in range(1, entries + 1))
    extra = {SST: f'<sst xmlns="{MAIN_NS}" count="{entries}" uniqueCount="{entries}">{items}</sst>'}
    if revisions:
        extra["xl/revisions/revisionHeaders.xml"] = f'<headers xmlns="{MAIN_NS}"/>'
    path = build_xlsx(tmp_path / "column.xlsx", [("Sheet1", "worksheet", sheet_xml(rows))], shared=[],
                      extra_parts=extra)
    write_ok(server, {"file_path": str(path), "data": [{"h": f"new {i}"} for i in range(orphaned - 1)]})

    count, unique, kept = table_counts(path)
    assert count == unique == kept == (entries if dropped else entries + orphaned)
    sst = inflated_parts(path)[SST].decode()
    assert (items in sst) is not dropped  # left byte for byte but for the counts and the new entries
    expected = [["h"]] + [[f"new {i}"] for i in range(orphaned - 1)] + [[f"old {i}"] for i in range(orphaned, entries)]
    assert read_rows(server, path, "Sheet1") == expected
    assert openpyxl_rows(path, "Sheet1") == expected
