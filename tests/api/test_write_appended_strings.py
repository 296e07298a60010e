"""Small writes into a workbook of many shared strings: the shared-string part is saved in
segments, and a later write appends its new texts to the part as saved before (kept across
requests, checked against the file's identity and the segment layout recorded with the ZIP
entry). Whatever path a save takes, the part holds exactly the items it always would."""
import csv
import html
import os
import re
import shutil
import struct
import zipfile

import openpyxl
import pytest
from openpyxl.utils import get_column_letter

from test_read import build_xlsx, sheet_xml
from test_write import write_ok

SST = "xl/sharedStrings.xml"
LAYOUT_ID = 0x7374
LAYOUT = struct.Struct("<BQQQQIQQ")  # version, head, middle (compressed, size), middle CRC, tail
BASE = [f"base text {i:05d}" for i in range(60000)]  # about 2 MB of items: several segments


def base_workbook(path):
    """Sheet Data refers to the first and the last of the many texts."""
    rows = ('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>59999</v></c></row>')
    return build_xlsx(path, [("Data", "worksheet", sheet_xml(rows))], shared=BASE)


def sst_items(path):
    with zipfile.ZipFile(path) as z:
        xml = z.read(SST).decode()
    counts = re.search(r"<sst\b[^>]*>", xml).group(0)
    items = [html.unescape(re.sub(r"<[^>]+>", "", item)) for item in re.findall(r"<si>(.*?)</si>", xml, re.S)]
    assert f'count="{len(items)}"' in counts and f'uniqueCount="{len(items)}"' in counts
    return items


def layout(path):
    """The segment layout recorded with the part's entry, or None."""
    with zipfile.ZipFile(path) as z:
        extra = z.getinfo(SST).extra
    at = 0
    while at + 4 <= len(extra):
        field, length = struct.unpack_from("<HH", extra, at)
        if field == LAYOUT_ID:
            return LAYOUT.unpack_from(extra, at + 4)
        at += 4 + length
    return None


def compressed_part(path):
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(SST)
    with open(path, "rb") as f:
        f.seek(info.header_offset)
        header = f.read(30)
        name_length, extra_length = struct.unpack_from("<HH", header, 26)
        f.seek(info.header_offset + 30 + name_length + extra_length)
        return f.read(info.compress_size)


def middle(path):
    _, head_compressed, _, middle_compressed, *_ = layout(path)
    return compressed_part(path)[head_compressed:head_compressed + middle_compressed]


def appended_to(before, after):
    """Whether the later part carries the earlier one's compressed items as they were."""
    return middle(after).startswith(middle(before))


def expect_written(path, expected_items, sheets):
    with zipfile.ZipFile(path) as z:
        assert z.testzip() is None
    assert sst_items(path) == expected_items
    book = openpyxl.load_workbook(path)
    for name, cells in sheets.items():
        for ref, text in cells.items():
            assert book[name][ref].value == text, (name, ref)


def write_records(server, path, sheet, start_row, records, expected_items, sheets):
    """Writes the records and notes what the part and the sheet must now hold."""
    write_ok(server, {"file_path": str(path), "sheet_name": sheet, "start_row": start_row, "data": records})
    header = list(records[0])
    cells = sheets.setdefault(sheet, {})
    for r, row in enumerate([header] + [[record[k] for k in header] for record in records]):
        for c, text in enumerate(row):
            cells[f"{get_column_letter(c + 1)}{start_row + r}"] = text
            if text not in expected_items:
                expected_items.append(text)


def records(tag, count=10):
    return [{"name": f"{tag} name {i}", "note": f"{tag} & <note> {i}", "base": BASE[i]} for i in range(count)]


def libreoffice_cells(libreoffice, tmp_path, path):
    out = tmp_path / "csv"
    libreoffice([path], "csv", out)
    with open(out / (path.stem + ".csv"), newline="") as f:
        return {f"{get_column_letter(j + 1)}{i + 1}": v
                for i, row in enumerate(csv.reader(f)) for j, v in enumerate(row) if v != ""}


def test_a_sequence_of_small_writes_appends_and_reads_back_exactly(server, libreoffice, tmp_path):
    path = tmp_path / "many.xlsx"
    base_workbook(path)
    expected = list(BASE)
    sheets = {"Data": {"A1": BASE[0], "B1": BASE[-1]}}  # every cell of the workbook, as written
    saved = tmp_path / "saved"
    saved.mkdir()

    steps = [
        ("Data", 3, records("first")),     # the first write: the whole part in segments
        ("Data", 20, records("second")),   # appended to the part saved by the first
        ("Added", 1, [{"name": BASE[5], "note": "first name 1"}]),  # no new text: the part is copied
        ("Data", 40, records("third")),    # appended after the copy
        ("Data", 3, records("fourth", 4)),  # cells replaced: the many unused texts are dropped
        ("Data", 60, records("fifth")),    # appended to the part rewritten by the drop
    ]
    for step, (sheet, row, data) in enumerate(steps):
        write_records(server, path, sheet, row, data, expected, sheets)
        if step == 4:
            used = {text for cells in sheets.values() for text in cells.values()}
            expected = [text for text in expected if text in used]
        expect_written(path, expected, sheets)
        assert layout(path) is not None
        shutil.copyfile(path, saved / f"{step}.xlsx")
    assert appended_to(saved / "0.xlsx", saved / "1.xlsx")
    assert compressed_part(saved / "2.xlsx") == compressed_part(saved / "1.xlsx")
    assert appended_to(saved / "2.xlsx", saved / "3.xlsx")
    assert len(expected) < 200 and not appended_to(saved / "3.xlsx", saved / "4.xlsx")
    assert appended_to(saved / "4.xlsx", saved / "5.xlsx")

    # A cell the fourth write replaced reads its new text; one it left alone its old.
    assert sheets["Data"]["A5"] == "fourth name 1" and sheets["Data"]["A9"] == "first name 5"
    assert libreoffice_cells(libreoffice, tmp_path, path) == sheets["Data"]


def rewrite_in_place(path, parts, size, times):
    """What another program may do: the same file (inode), the same size and modification time,
    other content. The archive comment pads it to the old size."""
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
    rebuilt = path.with_suffix(".other")
    with zipfile.ZipFile(rebuilt, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name in names:
            z.writestr(name, parts[name])
    pad = size - rebuilt.stat().st_size
    assert 0 <= pad < 65535
    with zipfile.ZipFile(rebuilt, "a") as z:
        z.comment = b"x" * pad
    data = rebuilt.read_bytes()
    assert len(data) == size
    with open(path, "r+b") as f:
        f.write(data)
    os.utime(path, ns=times)


def test_a_file_changed_by_another_program_is_not_appended_to(server, tmp_path):
    path = tmp_path / "changed.xlsx"
    base_workbook(path)
    expected = list(BASE)
    sheets = {}
    write_records(server, path, "Data", 3, records("ours"), expected, sheets)
    stat = path.stat()

    with zipfile.ZipFile(path) as z:
        parts = {name: z.read(name) for name in z.namelist()}
    changed = parts[SST].decode().replace("base text 00007<", "BASE TEXT 00007<")
    assert changed != parts[SST].decode()
    parts[SST] = changed.encode()
    rewrite_in_place(path, parts, stat.st_size, (stat.st_atime_ns, stat.st_mtime_ns))
    assert (path.stat().st_size, path.stat().st_mtime_ns, path.stat().st_ino) == (
        stat.st_size, stat.st_mtime_ns, stat.st_ino)
    expected[7] = sheets["Data"]["C11"] = "BASE TEXT 00007"  # the cell that refers to it

    write_records(server, path, "Data", 20, records("after"), expected, sheets)
    expect_written(path, expected, sheets)


def forge(path, change):
    """The recorded layout changed in both headers; the file is otherwise the same."""
    fields = layout(path)
    old = struct.pack("<HH", LAYOUT_ID, LAYOUT.size) + LAYOUT.pack(*fields)
    new_payload = change(list(fields))
    new = struct.pack("<HH", LAYOUT_ID, len(new_payload)) + new_payload
    assert len(new) == len(old)
    data = path.read_bytes()
    assert data.count(old) == 2
    path.write_bytes(data.replace(old, new))


def shifted(f):
    f[1] += 1
    f[3] -= 1
    return LAYOUT.pack(*f)


def wrong_crc(f):
    f[5] ^= 1
    return LAYOUT.pack(*f)


def past_the_entry(f):
    f[3] += 1 << 40
    f[6] -= 1 << 40
    return LAYOUT.pack(*[v % (1 << 64) for v in f])


def head_in_middle(f):
    f[3] += f[1]
    f[4] += f[2]
    f[1] = f[2] = 0
    return LAYOUT.pack(*f)


def other_version(f):
    f[0] = 2
    return LAYOUT.pack(*f)


@pytest.mark.parametrize("change", [None, shifted, wrong_crc, past_the_entry, head_in_middle, other_version],
                         ids=lambda c: c.__name__ if c else "genuine")
def test_the_recorded_layout_is_checked_before_it_is_trusted(start_server, tmp_path, change):
    path = tmp_path / "forged.xlsx"
    base_workbook(path)
    expected = list(BASE)
    sheets = {}
    write_records(start_server(), path, "Data", 3, records("ours"), expected, sheets)
    before = tmp_path / "before.xlsx"
    if change:
        forge(path, change)
    shutil.copyfile(path, before)

    # A server that kept nothing: all it knows of the part is what the file says.
    write_records(start_server(), path, "Data", 20, records("next"), expected, sheets)
    expect_written(path, expected, sheets)
    if not change:
        assert appended_to(before, path)
