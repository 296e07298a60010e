"""POST /api/v1/read against the real binary, on workbooks built here."""
import concurrent.futures
import json
import os
import zipfile

import openpyxl
import pytest

MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
REL_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
CT = "application/vnd.openxmlformats-officedocument.spreadsheetml."


def sheet_xml(rows_xml, tail=""):
    return (f'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{MAIN_NS}" xmlns:r="{REL_NS}">'
            f"<sheetData>{rows_xml}</sheetData>{tail}</worksheet>")


def build_xlsx(path, sheets, shared=None, styles=None, date1904=False, extra_parts=None, missing_parts=()):
    """A workbook package by hand. sheets: (name, kind, xml) with kind worksheet or chartsheet."""
    overrides = [("/xl/workbook.xml", CT + "sheet.main+xml")]
    rels, entries = [], []
    for i, (name, kind, xml) in enumerate(sheets, 1):
        folder = "worksheets" if kind == "worksheet" else "chartsheets"
        part = f"{folder}/sheet{i}.xml"
        overrides.append((f"/xl/{part}", CT + kind + "+xml"))
        rels.append((f"rId{i}", REL_TYPE + kind, part))
        entries.append(f'<sheet name="{name}" sheetId="{i}" r:id="rId{i}"/>')
    parts = {f"xl/{r[2]}": s[2] for r, s in zip(rels, sheets)}
    if shared is not None:
        items = "".join(f"<si><t>{s}</t></si>" for s in shared)
        parts["xl/sharedStrings.xml"] = f'<sst xmlns="{MAIN_NS}">{items}</sst>'
        rels.append(("rIdS", REL_TYPE + "sharedStrings", "sharedStrings.xml"))
        overrides.append(("/xl/sharedStrings.xml", CT + "sharedStrings+xml"))
    if styles is not None:
        parts["xl/styles.xml"] = styles
        rels.append(("rIdY", REL_TYPE + "styles", "styles.xml"))
        overrides.append(("/xl/styles.xml", CT + "styles+xml"))
    pr = '<workbookPr date1904="1"/>' if date1904 else ""
    parts["xl/workbook.xml"] = (f'<workbook xmlns="{MAIN_NS}" xmlns:r="{REL_NS}">{pr}'
                                f'<sheets>{"".join(entries)}</sheets></workbook>')
    parts["xl/_rels/workbook.xml.rels"] = (
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        + "".join(f'<Relationship Id="{i}" Type="{t}" Target="{p}"/>' for i, t, p in rels)
        + "</Relationships>")
    parts["_rels/.rels"] = (
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        f'<Relationship Id="rId1" Type="{REL_TYPE}officeDocument" Target="xl/workbook.xml"/></Relationships>')
    parts["[Content_Types].xml"] = (
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        + "".join(f'<Override PartName="{p}" ContentType="{t}"/>' for p, t in overrides) + "</Types>")
    parts.update(extra_parts or {})
    for name in missing_parts:
        del parts[name]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name in ["[Content_Types].xml"] + [n for n in parts if n != "[Content_Types].xml"]:
            data = parts[name]
            if isinstance(data, bytes):
                z.writestr(zipfile.ZipInfo(name), data, compress_type=zipfile.ZIP_STORED)
            else:
                z.writestr(name, data)
    return str(path)


def inline_row(number, *texts):
    cells = "".join(f'<c t="inlineStr"><is><t>{t}</t></is></c>' for t in texts)
    return f'<row r="{number}">{cells}</row>'


def read(server, body):
    reply = server.request("POST", "/api/v1/read", body=body if isinstance(body, (bytes, str)) else json.dumps(body))
    return reply.status, reply.body, json.loads(reply.body) if reply.body else None


def read_ok(server, body):
    status, raw, reply = read(server, body)
    assert status == 200, raw
    return reply["data"]


@pytest.fixture
def ten_rows(tmp_path):
    rows = "".join(inline_row(i, f"r{i}") for i in range(1, 11))
    return build_xlsx(tmp_path / "ten.xlsx", [("Sheet1", "worksheet", sheet_xml(rows))])


def test_reply_bytes_for_a_small_sheet(server, tmp_path):
    path = tmp_path / "people.xlsx"
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"], ws["B1"], ws["A2"], ws["B2"], ws["A4"] = "Name", "Age", "Ann", 30, "Bob"
    wb.save(path)
    status, raw, _ = read(server, {"file_path": str(path)})
    assert status == 200
    assert raw == (b'{"success":true,"data":{"rows":[["Name","Age"],["Ann","30"],null,["Bob"]],'
                   b'"sheet_name":"Sheet","total_rows":4},"message":"Excel file read successfully"}')


@pytest.mark.parametrize("window, expected", [
    ({}, range(1, 11)),
    ({"start_row": 2, "end_row": 3}, [2, 3]),
    ({"end_row": 3}, [1, 2, 3]),
    ({"start_row": 8}, [8, 9, 10]),
    ({"end_row": 50}, range(1, 11)),
    ({"start_row": 20}, range(1, 11)),
    ({"start_row": 5, "end_row": 3}, range(1, 11)),
    ({"start_row": -1, "end_row": 0}, range(1, 11)),
    ({"start_row": -5, "end_row": 2}, [1, 2]),
    ({"start_row": 10, "end_row": 10}, [10]),
    ({"start_row": 3, "start_col": "Z", "end_col": "A"}, range(3, 11)),
])
def test_row_window(server, ten_rows, window, expected):
    data = read_ok(server, {"file_path": ten_rows, **window})
    assert data["rows"] == [[f"r{i}"] for i in expected]
    assert data["total_rows"] == len(list(expected))


@pytest.mark.parametrize("window", [{}, {"start_row": 1, "end_row": 5}, {"start_row": 3}])
def test_empty_sheet_gives_no_rows_whatever_the_window(server, tmp_path, window):
    path = build_xlsx(tmp_path / "empty.xlsx", [("Sheet1", "worksheet", sheet_xml('<row r="3"><c r="B3" s="0"/></row>'))])
    assert read_ok(server, {"file_path": path, **window}) == {"rows": [], "sheet_name": "Sheet1", "total_rows": 0}


def test_display_texts_of_a_workbook(server, tmp_path):
    styles = (f'<styleSheet xmlns="{MAIN_NS}"><numFmts count="1"><numFmt numFmtId="164" formatCode="#,##0.00"/>'
              '</numFmts><cellXfs count="4"><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="14"/>'
              '<xf numFmtId="10"/></cellXfs></styleSheet>')
    rows = ('<row r="1"><c r="A1"><f>0.1+0.2</f><v>0.30000000000000004</v></c><c r="B1" t="b"><v>1</v></c>'
            '<c r="C1" t="b"><v>0</v></c><c r="D1" t="s"><v>1</v></c><c r="E1" s="1"><v>1234567.891</v></c>'
            '<c r="F1" s="2"><v>1</v></c><c r="G1" s="3"><v>0.125</v></c><c r="H1" t="e"><v>#N/A</v></c></row>'
            '<row r="2"><c r="A2" t="str"><f>"x"</f><v>x&lt;&amp;&gt;</v></c><c r="C2"><f>""</f><v></v></c></row>')
    path = build_xlsx(tmp_path / "kinds.xlsx", [("Data", "worksheet", sheet_xml(rows))],
                      shared=["zero", "one"], styles=styles)
    assert read_ok(server, {"file_path": path})["rows"] == [
        ["0.3", "TRUE", "FALSE", "one", "1,234,567.89", "1/1/1900", "12.50%", "#N/A"],
        ["x<&>", "", ""],
    ]
    path1904 = build_xlsx(tmp_path / "kinds1904.xlsx", [("Data", "worksheet", sheet_xml(rows))],
                          shared=["zero", "one"], styles=styles, date1904=True)
    assert read_ok(server, {"file_path": path1904})["rows"][0][5] == "1/2/1904"


def test_merged_range_is_not_spread(server, tmp_path):
    path = tmp_path / "merged.xlsx"
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = "X"
    ws.merge_cells("A1:B2")
    ws["C3"] = "end"
    wb.save(path)
    assert read_ok(server, {"file_path": str(path)})["rows"] == [["X"], None, ["", "", "end"]]


def test_sheet_names(server, tmp_path):
    path = build_xlsx(tmp_path / "names.xlsx", [
        ("Chart1", "chartsheet", f'<chartsheet xmlns="{MAIN_NS}"/>'),
        ("Sheet1", "worksheet", sheet_xml(inline_row(1, "first"))),
        ("Лист", "worksheet", sheet_xml(inline_row(1, "cyrillic"))),
        ("\u212aelvin", "worksheet", sheet_xml(inline_row(1, "kelvin sign"))),
    ])
    data = read_ok(server, {"file_path": path, "sheet_name": "sheet1"})
    assert (data["sheet_name"], data["rows"]) == ("sheet1", [["first"]])
    assert read_ok(server, {"file_path": path, "sheet_name": "ЛИСТ"})["rows"] == [["cyrillic"]]
    assert read_ok(server, {"file_path": path, "sheet_name": "KELVIN"})["rows"] == [["kelvin sign"]]
    failures = [
        ({}, "sheet Chart1 is not a worksheet"),
        ({"sheet_name": "chart1"}, "sheet chart1 is not a worksheet"),
        ({"sheet_name": "Nope"}, "sheet Nope does not exist"),
        ({"sheet_name": "x" * 32}, "the sheet name length exceeds the 31 characters limit"),
        ({"sheet_name": "'Sheet1"}, "the first or last character of the sheet name can not be a single quote"),
        ({"sheet_name": "a/b"}, "the sheet can not contain any of the characters :\\/?*[or]"),
    ]
    for body, error in failures:
        status, _, reply = read(server, {"file_path": path, **body})
        assert (status, reply) == (500, {"success": False, "error": "Failed to read sheet data: " + error}), body


def test_sheet_whose_part_is_missing_does_not_count(server, tmp_path):
    path = build_xlsx(tmp_path / "ghost.xlsx", [("Ghost", "worksheet", sheet_xml(inline_row(1, "gone"))),
                                                ("Real", "worksheet", sheet_xml(inline_row(1, "here")))],
                      missing_parts=["xl/worksheets/sheet1.xml"])
    data = read_ok(server, {"file_path": path})
    assert (data["sheet_name"], data["rows"]) == ("Real", [["here"]])
    status, _, reply = read(server, {"file_path": path, "sheet_name": "Ghost"})
    assert (status, reply["error"]) == (500, "Failed to read sheet data: sheet Ghost does not exist")


def test_workbook_without_sheets(server, tmp_path):
    path = build_xlsx(tmp_path / "nosheets.xlsx", [])
    status, _, reply = read(server, {"file_path": path})
    assert (status, reply["error"]) == (500, "Failed to read sheet data: the sheet name can not be blank")


@pytest.mark.parametrize("sheet, error", [
    (sheet_xml('<row r="1"><c r="A0"><v>1</v></c></row>'),
     'cannot convert cell "A0" to coordinates: invalid cell name "A0"'),
    ("<worksheet><sheetData><row><c><v>1</v></row></sheetData></worksheet>",
     "XML syntax error on line 1, column 39: element <c> closed by </row>"),
    ('<?xml version="1.0"?><!DOCTYPE w [<!ENTITY a "aaaa">]><worksheet/>',
     "XML syntax error on line 1, column 35: entity declarations are not allowed"),
])
def test_damaged_sheets(server, tmp_path, sheet, error):
    path = build_xlsx(tmp_path / "damaged.xlsx", [("Sheet1", "worksheet", sheet)])
    status, _, reply = read(server, {"file_path": path})
    assert (status, reply["error"]) == (500, "Failed to read sheet data: " + error)


def test_request_failures(server, tmp_path):
    cases = [
        ("", "Invalid request: EOF"),
        ("  \n", "Invalid request: EOF"),
        ("{}", "Invalid request: Key: 'ReadRequest.FilePath' Error:Field validation for 'FilePath' failed on the 'required' tag"),
        ('{"file_path":"x","start_row":"2"}', None),
    ]
    for body, error in cases:
        status, _, reply = read(server, body)
        assert status == 400 and reply["success"] is False, body
        assert reply["error"].startswith("Invalid request: ")
        if error:
            assert reply["error"] == error
    missing = str(tmp_path / "nope" / ".." / "missing.xlsx")
    status, _, reply = read(server, {"file_path": missing})
    assert (status, reply) == (400, {"success": False, "error": "File not found: " + missing})


def test_paths_that_do_not_open(server, tmp_path):
    (tmp_path / "folder").mkdir()
    (tmp_path / "notes.xlsx").write_text("just some text\n")
    (tmp_path / "legacy.xls").write_bytes(bytes.fromhex("D0CF11E0A1B11AE1") + bytes(1024))
    os.symlink(tmp_path / "gone.xlsx", tmp_path / "dangling.xlsx")
    os.mkfifo(tmp_path / "pipe")
    base = str(tmp_path)
    cases = [
        (base + "//folder/.", 500, f"Failed to open Excel file: read {base}/folder: is a directory"),
        (base + "/notes.xlsx/x", 500, f"Failed to open Excel file: open {base}/notes.xlsx/x: not a directory"),
        (base + "/./notes.xlsx", 500, "Failed to open Excel file: zip: not a valid zip file"),
        (base + "/legacy.xls", 500, "Failed to open Excel file: unsupported workbook file format"),
        (base + "/dangling.xlsx", 400, f"File not found: {base}/dangling.xlsx"),
        ("/dev/zero", 500, "Failed to open Excel file: read /dev/zero: not a regular file"),
        (base + "/pipe", 500, f"Failed to open Excel file: read {base}/pipe: not a regular file"),
    ]
    for path, status, error in cases:
        got_status, _, reply = read(server, {"file_path": path})
        assert (got_status, reply) == (status, {"success": False, "error": error}), path


def test_compound_document_signature_inside_a_package_opens(server, tmp_path):
    embedded = bytes.fromhex("D0CF11E0A1B11AE1") + b"an embedded object stored without compression"
    path = build_xlsx(tmp_path / "embedded.xlsx", [("Sheet1", "worksheet", sheet_xml(inline_row(1, "ok")))],
                      extra_parts={"xl/embeddings/oleObject1.bin": embedded})
    with open(path, "rb") as f:
        assert bytes.fromhex("D0CF11E0A1B11AE1") in f.read()
    assert read_ok(server, {"file_path": path})["rows"] == [["ok"]]


def test_large_sheet_round_trip(server, tmp_path):
    rows = "".join(f'<row r="{r}">' + "".join(f'<c r="{c}{r}"><v>{r * 100 + i}</v></c>' for i, c in enumerate("ABCDE"))
                   + "</row>" for r in range(1, 5001))
    path = build_xlsx(tmp_path / "large.xlsx", [("Sheet1", "worksheet", sheet_xml(rows))])
    data = read_ok(server, {"file_path": path, "start_row": 4999})
    assert data["rows"] == [[str(4999 * 100 + i) for i in range(5)], [str(5000 * 100 + i) for i in range(5)]]


def rows_of_numbers(numbers, width=10):
    """Rows of numeric cells in the form writers store, with the reply each gives."""
    xml, expected = [], {}
    for r in numbers:
        values = [str(r * 16 + c) for c in range(width)]
        xml.append(f'<row r="{r}" spans="1:{width}">'
                   + "".join(f'<c r="{chr(65 + c)}{r}"><v>{v}</v></c>' for c, v in enumerate(values)) + "</row>")
        expected[r] = values
    return xml, expected


@pytest.mark.parametrize("late_row", [None, 30000])
def test_large_sheet_read_in_parts(server, tmp_path, late_row):
    # Over 16 MiB of sheet XML, in order with a gap, or with one row stored again near the end:
    # the same rows as a small sheet would give.
    numbers = [r for r in range(1, 52001) if not 30000 <= r < 30010]
    xml, expected = rows_of_numbers(numbers)
    if late_row:
        again = f'<row r="{late_row}"><c r="K{late_row}" t="inlineStr"><is><t>late</t></is></c></row>'
        xml.insert(len(xml) - 5, again)
        expected[late_row] = [""] * 10 + ["late"]
    path = build_xlsx(tmp_path / "parts.xlsx", [("Sheet1", "worksheet", sheet_xml("".join(xml)))])
    data = read_ok(server, {"file_path": path})
    assert data["total_rows"] == 52000
    assert data["rows"] == [expected.get(r) for r in range(1, 52001)]


def test_one_part_named_for_sheet_and_shared_strings(server, tmp_path):
    # The sheet's part holds no string items, so the stored index is shown.
    rows = '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>7</v></c></row>'
    rels = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f'<Relationship Id="rId1" Type="{REL_TYPE}worksheet" Target="worksheets/sheet1.xml"/>'
            f'<Relationship Id="rIdS" Type="{REL_TYPE}sharedStrings" Target="worksheets/sheet1.xml"/>'
            "</Relationships>")
    path = build_xlsx(tmp_path / "same.xlsx", [("Sheet1", "worksheet", sheet_xml(rows))],
                      extra_parts={"xl/_rels/workbook.xml.rels": rels})
    assert read_ok(server, {"file_path": path})["rows"] == [["0", "7"]]


@pytest.mark.concurrency
def test_concurrent_reads_and_file_infos_agree_with_lone_ones(server):
    # Requests share no state: number formats, shared strings and styles are each session's own.
    corpus = os.path.join(os.environ.get("TABULON_DATA_DIR", ""), "corpus")
    asks = []
    for name in ["excel-number-formats.xlsm", "excel-text-oracle-date-formats-1904.xlsx", "excel-merge-cells.xlsx"]:
        path = os.path.join(corpus, name)
        asks.append(("POST", "/api/v1/read", json.dumps({"file_path": path})))
        asks.append(("GET", "/api/v1/file-info?file_path=" + path, None))

    def ask(k):
        method, target, body = asks[k % len(asks)]
        reply = server.request(method, target, body=body)
        return reply.status, reply.body

    alone = [ask(k) for k in range(len(asks))]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        together = list(pool.map(ask, range(4 * len(asks))))
    assert [status for status, _ in alone] == [200] * len(asks)
    assert together == alone * 4


def texts_outgrowing_their_xml(rows):
    """A sheet whose rows' JSON is several times its XML in some eighths of the part and smaller in
    others, with a run of missing rows; the sheet XML, the styles and the reply's rows."""
    long_format = "z" * 100
    styles = (f'<styleSheet xmlns="{MAIN_NS}"><numFmts count="1"><numFmt numFmtId="164" '
              f'formatCode="0&quot; {long_format}&quot;"/></numFmts>'
              '<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="164" applyNumberFormat="1"/></cellXfs></styleSheet>')
    shared = [f'{k} "quoted" \\ é ' + "y" * (100 + 16 * k) for k in range(50)]
    missing = range(rows * 3 // 8 - 500, rows * 3 // 8 + 500)
    xml, expected = [], []
    for r in range(1, rows + 1):
        if r in missing:
            expected.append(None)
        elif r // (rows // 8) % 2 == 0:
            xml.append(f'<row r="{r}"><c r="A{r}" t="s"><v>{r % 50}</v></c><c r="B{r}" s="1"><v>{r}</v></c></row>')
            expected.append([shared[r % 50], f"{r} {long_format}"])
        else:
            xml.append(f'<row r="{r}"><c r="A{r}"><v>{r}</v></c></row>')
            expected.append([str(r)])
    escaped = [s.replace("&", "&amp;").replace("<", "&lt;") for s in shared]
    return sheet_xml("".join(xml)), styles, escaped, expected


@pytest.fixture(scope="module")
def outgrowing_texts(tmp_path_factory):
    rows = 80000
    xml, styles, shared, expected = texts_outgrowing_their_xml(rows)
    assert len(xml) > 4 << 20  # read in pieces at once
    path = build_xlsx(tmp_path_factory.mktemp("outgrowing") / "texts.xlsx", [("Sheet1", "worksheet", xml)],
                      shared=shared, styles=styles)
    assert os.path.getsize(path) < 1 << 20
    return path, expected


@pytest.mark.parametrize("window", [{}, {"start_row": 40000}, {"start_row": 1000, "end_row": 79000}, {"end_row": 200}])
def test_rows_whose_json_outgrows_their_xml(start_server, outgrowing_texts, window):
    # The readers of the pieces share one buffer sized from the XML; rows that outgrow it move
    # out, and the reply is byte for byte what one reader writes. Each request reads the file.
    path, rows = outgrowing_texts
    server = start_server(env={"TABULON_CACHE_MB": "0"})
    begin = window.get("start_row", 1) - 1
    end = window.get("end_row", len(rows))
    expected = (b'{"success":true,"data":{"rows":'
                + json.dumps(rows[begin:end], ensure_ascii=False, separators=(",", ":")).encode()
                + b',"sheet_name":"Sheet1","total_rows":%d},"message":"Excel file read successfully"}' % (end - begin))
    for _ in range(2):
        status, raw, _ = read(server, {"file_path": path, **window})
        assert status == 200
        if raw != expected:
            at = next(i for i, (a, b) in enumerate(zip(raw + b"\0", expected + b"\0")) if a != b)
            pytest.fail(f"the reply differs from byte {at}: {raw[at - 40:at + 40]!r} against {expected[at - 40:at + 40]!r}")
