"""Small packages that claim or share far more than they store, one function per package, each
returning the file's bytes. The zip is written by hand: the point is directory records that no
library would write.

    random_claim    4 MB of random bytes as a deflated sheet whose directory claims 4 GiB
    shared_stream   150 sheets whose directory records all point at one stream that inflates
                    to 100 MB
    padded_sheet    for comparison, a true sheet that inflates 1000 to 1
    far_column_rows rows whose only cell lies in the last column, padded out to 16,384 cells
                    wherever rows are laid out whole
    one_string_everywhere  one long shared string in every cell of a sheet: a small file whose
                    texts take a thousand times its size
"""
import random
import struct
import zlib

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"

GIB = 1 << 30


def _deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


class Entry:
    """One directory record. `data` is what is stored; `size` and `crc` are what the directory
    claims; `at` names an earlier entry whose local header this record points at instead of one
    of its own."""

    def __init__(self, name, content=None, data=None, size=None, crc=None, at=None):
        self.name = name
        self.data = _deflate(content) if data is None else data
        self.size = len(content) if size is None else size
        self.crc = zlib.crc32(content) if crc is None else crc
        self.at = at


def write_zip(entries):
    out = bytearray()
    offsets = {}
    for e in entries:
        if e.at is not None:
            continue
        offsets[e.name] = len(out)
        name = e.name.encode()
        small = e.size < 0xFFFFFFFF
        extra = b"" if small else struct.pack("<HHQQ", 1, 16, e.size, len(e.data))
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 8, 0, 0x21, e.crc,
                           len(e.data) if small else 0xFFFFFFFF, e.size if small else 0xFFFFFFFF,
                           len(name), len(extra))
        out += name + extra + e.data
    directory = bytearray()
    for e in entries:
        target = next(x for x in entries if x.name == (e.at or e.name))
        name = e.name.encode()
        small = e.size < 0xFFFFFFFF
        extra = b"" if small else struct.pack("<HHQQ", 1, 16, e.size, len(target.data))
        directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 8, 0, 0x21, e.crc,
                                 len(target.data) if small else 0xFFFFFFFF, e.size if small else 0xFFFFFFFF,
                                 len(name), len(extra), 0, 0, 0, 0, offsets[target.name])
        directory += name + extra
    start = len(out)
    out += directory
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(directory), start, 0)
    return bytes(out)


def _package_parts(sheet_count, shared_strings=False):
    sheets = "".join(f'<sheet name="Sheet{i}" sheetId="{i}" r:id="rId{i}"/>' for i in range(1, sheet_count + 1))
    rels = "".join(f'<Relationship Id="rId{i}" Type="{REL}/worksheet" Target="worksheets/sheet{i}.xml"/>'
                   for i in range(1, sheet_count + 1))
    overrides = "".join(
        f'<Override PartName="/xl/worksheets/sheet{i}.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        for i in range(1, sheet_count + 1))
    return [
        Entry("[Content_Types].xml", (
            '<?xml version="1.0" encoding="UTF-8"?>'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            f'<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/xl/workbook.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
            + ('<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
               'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>' if shared_strings else '')
            + f'{overrides}</Types>').encode()),
        Entry("_rels/.rels", (
            f'<Relationships xmlns="{PKG_REL}">'
            f'<Relationship Id="rId1" Type="{REL}/officeDocument" Target="xl/workbook.xml"/>'
            '</Relationships>').encode()),
        Entry("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>{sheets}</sheets></workbook>'.encode()),
        Entry("xl/_rels/workbook.xml.rels", (
            f'<Relationships xmlns="{PKG_REL}">{rels}'
            + (f'<Relationship Id="rIdS" Type="{REL}/sharedStrings" Target="sharedStrings.xml"/>'
               if shared_strings else '')
            + '</Relationships>').encode()),
    ]


def random_claim(stored=4 << 20, claimed=4 * GIB):
    """Random bytes are no deflate stream: they fail within their first blocks, whatever the
    directory claims they inflate to."""
    junk = random.Random(7).randbytes(stored)
    return write_zip(_package_parts(1) + [Entry("xl/worksheets/sheet1.xml", data=junk, size=claimed, crc=0)])


def sheet_of_blanks(size):
    """A valid sheet of about `size` bytes: one row, then blanks, which deflate about 1000 to 1."""
    head = f'<worksheet xmlns="{MAIN}"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>x</t></is></c></row>'
    tail = "</sheetData></worksheet>"
    return (head + " " * (size - len(head) - len(tail)) + tail).encode()


def shared_stream(sheets=150, size=100_000_000):
    entries = _package_parts(sheets)
    entries.append(Entry("xl/worksheets/sheet1.xml", sheet_of_blanks(size)))
    first = entries[-1]
    for i in range(2, sheets + 1):
        entries.append(Entry(f"xl/worksheets/sheet{i}.xml", data=first.data, size=first.size, crc=first.crc,
                             at=first.name))
    return write_zip(entries)


def padded_sheet(size=40_000_000):
    """Not hostile: a true claim far past the plausible ratio, which must still read whole."""
    return write_zip(_package_parts(1) + [Entry("xl/worksheets/sheet1.xml", sheet_of_blanks(size))])


def sheet_xml(rows):
    return f'<worksheet xmlns="{MAIN}"><sheetData>{rows}</sheetData></worksheet>'.encode()


def far_column_rows(rows=20_000, text="x", reverse=False):
    """With `reverse`, the rows are stored last first, which readers must lay out."""
    numbers = range(rows, 0, -1) if reverse else range(1, rows + 1)
    cells = "".join(f'<row r="{r}"><c r="XFD{r}" t="inlineStr"><is><t>{text}</t></is></c></row>' for r in numbers)
    return write_zip(_package_parts(1) + [Entry("xl/worksheets/sheet1.xml", sheet_xml(cells))])


def one_string_everywhere(rows=20_000, columns=5, size=32_000):
    strings = f'<sst xmlns="{MAIN}" count="1" uniqueCount="1"><si><t>{"y" * size}</t></si></sst>'.encode()
    row = "".join(f'<c t="s"><v>0</v></c>' for _ in range(columns))
    cells = "".join(f'<row r="{r}">{row}</row>' for r in range(1, rows + 1))
    return write_zip(_package_parts(1, shared_strings=True) + [
        Entry("xl/sharedStrings.xml", strings), Entry("xl/worksheets/sheet1.xml", sheet_xml(cells))])


HOSTILE = {"random_claim": random_claim, "shared_stream": shared_stream}
