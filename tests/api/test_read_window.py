"""POST /api/v1/read with an end_row: a window that ends inside the sheet is read only as far as
its rows reach, and answers what the whole read answers for it."""
import hashlib
import os
import zipfile

import pytest

from test_read import build_xlsx, read, read_ok, sheet_xml
from test_corpus import CORPUS, FAILURES, NOT_WORKSHEETS, corpus_files, sheet_names

ROWS = 3000
DEEP_ROW, DEEP_ITEM = 2, ROWS - 10  # a row near the top that uses an item near the table's end
STYLES = ('<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
          '<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="0"/></cellXfs></styleSheet>')


def row_window(start, end, count):
    """Which rows the read route answers, by its rules, for a sheet of `count` rows."""
    if start <= 0 and end <= 0:
        return 0, count
    end = end if 0 < end <= count else count
    start = start if start > 0 else 1
    return (0, count) if start > end else (start - 1, end)


def shared_items():
    # Long enough that the table spans several of the pieces it is inflated in.
    return [f"text {i} " + "abcdefghij" * 4 for i in range(ROWS)] + [""]


def mixed_row(r):
    """Row r as writers store it, with the oddities a window may end on."""
    empty_item = ROWS
    if r == 98:
        return '<row r="98"><c r="A98" s="1"/><c r="C98" s="1"/></row>'  # styled, empty: does not count
    if r == 99:
        return f'<row r="99"><c r="B99" t="s"><v>{empty_item}</v></c></row>'  # a value showing nothing
    if r == 100:
        return '<row r="100"><c r="C100"><f>A1*2</f></c></row>'  # a formula without a value counts
    if r in (101, 900):
        return ""  # no row stored
    if 600 <= r < 620:
        return f'<row><c><v>{r}</v></c><c t="inlineStr"><is><t>inline {r}</t></is></c></row>'  # no r attributes
    if r == 800:
        return '<row r="800"><c r="B800"><v>2</v></c><c r="A800"><v>1</v></c></row>'  # cells out of order
    item = DEEP_ITEM if r == DEEP_ROW else r - 1
    inline = f'<c r="C{r}" t="inlineStr"><is><t>in{r}</t></is></c>' if r % 7 == 0 else ""
    return f'<row r="{r}"><c r="A{r}"><v>{r * 7919 % 100003}</v></c><c r="B{r}" t="s"><v>{item}</v></c>{inline}</row>'


def mixed_sheet():
    return sheet_xml("".join(mixed_row(r) for r in range(1, ROWS + 1)))


@pytest.fixture(scope="module")
def mixed(tmp_path_factory):
    path = tmp_path_factory.mktemp("window") / "mixed.xlsx"
    return build_xlsx(path, [("Data", "worksheet", mixed_sheet())], shared=shared_items(), styles=STYLES)


def expected_window(whole, start, end):
    begin, stop = row_window(start, end, whole["total_rows"])
    return {"rows": whole["rows"][begin:stop], "sheet_name": whole["sheet_name"], "total_rows": stop - begin}


@pytest.mark.parametrize("start, end", [
    (1, 1), (0, 1), (-3, 2), (1, DEEP_ROW), (2, 50), (1, 97), (1, 98), (98, 99), (95, 100), (100, 100), (101, 101),
    (1, 102), (590, 605), (600, 600), (619, 640), (1, 799), (700, 800), (801, 801), (890, 910), (1, 1600),
    (ROWS - 1, ROWS), (1, ROWS), (1, ROWS + 1), (ROWS + 5, ROWS + 9), (1, 2000000), (10, 5), (0, 0), (7, 0),
])
def test_windows_answer_the_whole_reads_rows(server, mixed, start, end):
    whole = read_ok(server, {"file_path": mixed})
    assert whole["total_rows"] == ROWS and whole["rows"][DEEP_ROW - 1][1].startswith(f"text {DEEP_ITEM} ")
    window = read_ok(server, {"file_path": mixed, "start_row": start, "end_row": end})
    assert window == expected_window(whole, start, end)


def damaged(path, part):
    """The workbook with bytes near the end of a part's compressed data changed."""
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(part)
    with open(path, "rb") as f:
        data = bytearray(f.read())
    local = info.header_offset
    name_length = int.from_bytes(data[local + 26:local + 28], "little")
    extra_length = int.from_bytes(data[local + 28:local + 30], "little")
    start = local + 30 + name_length + extra_length
    assert info.compress_size > 50000, "the damage must lie well past the first pieces inflated"
    for at in range(start + info.compress_size - 200, start + info.compress_size - 100):
        data[at] ^= 0x5A
    out = path.replace(".xlsx", "-damaged.xlsx")
    with open(out, "wb") as f:
        f.write(data)
    return out


@pytest.fixture(scope="module")
def plain(tmp_path_factory):
    """Texts in first-use order, as writers store them; hashes, so that the parts deflate little."""
    texts = [hashlib.sha1(str(i).encode()).hexdigest() for i in range(ROWS)]
    rows = "".join(f'<row r="{r}"><c r="A{r}" t="s"><v>{r - 1}</v></c>'
                   f'<c r="B{r}" t="inlineStr"><is><t>{texts[-r]}</t></is></c></row>' for r in range(1, ROWS + 1))
    path = tmp_path_factory.mktemp("window") / "plain.xlsx"
    return build_xlsx(path, [("Data", "worksheet", sheet_xml(rows))], shared=texts)


# A window that stops early never inflates what lies past its rows, so it cannot see damage there:
# it answers its rows, where the whole read fails. A window that reaches the damage fails as the
# whole read does.
@pytest.mark.parametrize("part", ["xl/worksheets/sheet1.xml", "xl/sharedStrings.xml"])
def test_damage_past_the_window_is_not_seen(server, plain, part):
    sound = read_ok(server, {"file_path": plain})
    path = damaged(plain, part)
    status, _, reply = read(server, {"file_path": path})
    assert status == 500 and reply["error"].startswith("Failed to read sheet data: "), reply
    assert read_ok(server, {"file_path": path, "start_row": 1, "end_row": 20}) == expected_window(sound, 1, 20)
    assert read(server, {"file_path": path, "start_row": 1, "end_row": ROWS})[2] == reply


@pytest.mark.parametrize("name", [n for n in corpus_files() if n not in FAILURES])
def test_corpus_windows_answer_the_whole_reads_rows(server, name):
    path = os.path.join(CORPUS, name)
    for sheet in sheet_names(path) or [""]:
        if sheet in NOT_WORKSHEETS.get(name, ()):
            continue
        whole = read_ok(server, {"file_path": path, "sheet_name": sheet})
        count = whole["total_rows"]
        for start, end in {(1, 1), (2, 5), (1, 40), (count, count), (1, count + 1)}:
            window = read_ok(server, {"file_path": path, "sheet_name": sheet, "start_row": start, "end_row": end})
            assert window == expected_window(whole, start, end), (sheet, start, end)
