"""Texts through POST /api/v1/write and back: characters XML cannot carry travel as the _xHHHH_
escape, texts that look like one keep their underscore escaped, and the 32767 limit counts UTF-16
units. Read back through our read route and file-info, and by openpyxl."""
import zipfile

import openpyxl
import pytest

from test_file_info import info_ok
from test_read import build_xlsx, sheet_xml
from test_write import read_rows, write_ok

EMOJI = "\U0001F600"  # two UTF-16 units


# sent; read back (None: as sent); as openpyxl shows it (None: as read back), which leaves the
# escapes of characters as stored and drops an escaped underscore's escape.
@pytest.mark.parametrize("sent, read_back, in_openpyxl", [
    pytest.param("a\x00b\x01c\x1fd\x7f", None, "a_x0000_b_x0001_c_x001F_d\x7f", id="controls"),
    pytest.param("a\rb", None, None, id="carriage return"),
    pytest.param("a\r\nb\n\r", None, None, id="CRLF"),
    pytest.param("x\ufffey\uffffz\ufffd", None, "x_xFFFE_y_xFFFF_z\ufffd", id="non-characters"),
    pytest.param("_x000D_ _x000d_ _xD83D__xDE00_", None, None, id="texts that look like escapes"),
    pytest.param("_x00D_ _x000G_ _X000D_ _x000D", None, None, id="texts that almost do"),
    pytest.param("a\ud83db", "a\ufffdb", None, id="lone surrogate from JSON"),
    pytest.param("x" * 32767, None, None, id="at the limit"),
    pytest.param("x" * 32768, "x" * 32767, None, id="one past the limit"),
    pytest.param("x" * 32765 + EMOJI, None, None, id="pair ending at the limit"),
    pytest.param(EMOJI * 20000, EMOJI * 16383, None, id="emoji past the limit"),
    pytest.param("x" * 32766 + EMOJI, "x" * 32766, None, id="pair across the limit"),
    pytest.param("\x01" * 32767, None, "_x0001_" * 32767, id="limit before escaping"),
    # Values are read only as far as a cell can keep, a cut that may fall inside a character.
    pytest.param("é" * 60000, "é" * 32767, None, id="two-byte characters far past the limit"),
    pytest.param("€" * 40000, "€" * 32767, None, id="three-byte characters far past the limit"),
    pytest.param(EMOJI * 30000, EMOJI * 16383, None, id="pairs far past the limit"),
])
def test_texts_survive_a_write_and_a_read(server, tmp_path, sent, read_back, in_openpyxl):
    path = tmp_path / "texts.xlsx"
    # The text is the header as well as the value: both cells share one entry.
    write_ok(server, {"file_path": str(path), "data": [{sent: sent}]})
    expected = sent if read_back is None else read_back
    assert read_rows(server, path) == [[expected], [expected]]
    ws = openpyxl.load_workbook(path)["Sheet1"]
    assert [ws["A1"].value, ws["A2"].value] == [in_openpyxl or expected] * 2


def test_escapes_stored_by_another_program(server, tmp_path):
    # Shared, inline and formula-result strings all carry escapes.
    shared = ["cr_x000D_lf", "_x005F_x0041_", "_x0031_"]
    rows = ('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><t>_x005F_x0041_</t></is></c>'
            '<c r="C1" t="s"><v>1</v></c><c r="D1" t="inlineStr"><is><t>cr_x000D_lf</t></is></c>'
            '<c r="E1" t="str"><f>A1</f><v>cr_x000D_lf</v></c></row>'
            '<row r="2"><c r="A2" t="s"><v>2</v></c><c r="B2" t="inlineStr"><is><t>_x0032_</t></is></c></row>')
    path = build_xlsx(tmp_path / "escaped.xlsx", [("Sheet1", "worksheet", sheet_xml(rows))], shared=shared)
    assert read_rows(server, path) == [["cr\rlf", "_x0041_", "_x0041_", "cr\rlf", "cr\rlf"], ["1", "2"]]
    # Decoded, the second row holds numbers, so only the first is a header candidate.
    assert info_ok(server, path)["sheets"]["Sheet1"]["multi_level_header"] == {
        "confidence": 0, "detected": False, "header_candidates": [1], "structure_type": "single_level"}

    # A text written again finds the entry that stores it.
    write_ok(server, {"file_path": str(path), "start_row": 4, "data": [{"h": "_x0041_"}]})
    assert read_rows(server, path)[3:] == [["h"], ["_x0041_"]]
    with zipfile.ZipFile(path) as z:
        sst = z.read("xl/sharedStrings.xml").decode()
    assert 'uniqueCount="4"' in sst and sst.endswith("<si><t>_x0031_</t></si><si><t>h</t></si></sst>")
