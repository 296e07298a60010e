"""POST /api/v1/write against the real binary: replies, what lands on disk, and saving."""
import json
import os
import shutil
import threading
import time
import zipfile

import openpyxl
import pytest

from conftest import CORPUS, read_rows
from test_read import build_xlsx, inline_row, sheet_xml



def write(server, body):
    reply = server.request("POST", "/api/v1/write", body=body if isinstance(body, (bytes, str)) else json.dumps(body))
    return reply.status, json.loads(reply.body)


def write_ok(server, body):
    status, reply = write(server, body)
    assert status == 200, reply
    return reply


def openpyxl_rows(path, sheet):
    wb = openpyxl.load_workbook(path)
    return [list(r) for r in wb[sheet].iter_rows(values_only=True)]


def inflated_parts(path):
    with zipfile.ZipFile(path) as z:
        return {i.filename: z.read(i) for i in z.infolist()}


def test_new_workbook_table(server, tmp_path):
    path = tmp_path / "new.xlsx"
    data = [{"name": "Ann", "age": "31", "city": None}, {"age": "7", "extra": "x"}, None]
    reply = write_ok(server, {"file_path": str(path), "data": data})
    assert reply == {"success": True, "message": "Excel file written successfully",
                     "data": {"file_path": str(path), "sheet_name": "Sheet1", "rows_written": 3}}
    expected = [["name", "age", "city"], ["Ann", "31", ""], ["", "7", ""], ["", "", ""]]
    assert read_rows(server, path) == [["name", "age", "city"], ["Ann", "31"], ["", "7"]]
    wb = openpyxl.load_workbook(path)
    assert wb.sheetnames == ["Sheet1"]
    assert [[v if v is not None else "" for v in row] for row in wb["Sheet1"].iter_rows(values_only=True)] == expected
    parts = inflated_parts(path)
    # Empty texts are present cells that refer to an empty entry.
    assert parts["xl/worksheets/sheet1.xml"].count(b'<c r="') == 12
    assert b'<Default Extension="bin" ContentType="application/vnd.ms-office.vbaProject"/>' in parts["[Content_Types].xml"]
    assert b'Target="/xl/sharedStrings.xml"' in parts["xl/_rels/workbook.xml.rels"]


def test_header_keeps_the_first_records_member_order(server, tmp_path):
    path = tmp_path / "order.xlsx"
    body = '{"file_path":"%s","data":[{"z":"1","a":"2","m":"3","a":"4"},{"m":"5","z":"6"}]}' % path
    write_ok(server, body)
    assert read_rows(server, path) == [["z", "a", "m"], ["1", "4", "3"], ["6", "", "5"]]


def test_empty_data_or_memberless_first_record_writes_no_cell(server, tmp_path):
    for name, data in [("empty.xlsx", []), ("memberless.xlsx", [{}, {"a": "1"}])]:
        reply = write_ok(server, {"file_path": str(tmp_path / name), "data": data})
        assert reply["data"]["rows_written"] == len(data)
        wb = openpyxl.load_workbook(tmp_path / name)
        assert wb.sheetnames == ["Sheet1"] and wb["Sheet1"].max_row == 1 and wb["Sheet1"]["A1"].value is None


@pytest.mark.parametrize("sheet, reply_name, names, target", [
    ("sheet1", "sheet1", ["Sheet1"], "Sheet1"),
    ("Data", "Data", ["Sheet1", "Data"], "Data"),
    ("", "Sheet1", ["Sheet1"], "Sheet1"),
])
def test_sheet_choice_on_a_new_workbook(server, tmp_path, sheet, reply_name, names, target):
    path = tmp_path / "s.xlsx"
    reply = write_ok(server, {"file_path": str(path), "sheet_name": sheet, "data": [{"k": "v"}]})
    assert reply["data"]["sheet_name"] == reply_name
    wb = openpyxl.load_workbook(path)
    assert wb.sheetnames == names
    assert wb.active.title == "Sheet1"
    assert [list(r) for r in wb[target].iter_rows(values_only=True)] == [["k"], ["v"]]


@pytest.mark.parametrize("start, cells", [
    ({"start_row": 0}, ["A1", "A2"]),
    ({"start_row": -5}, ["A1", "A2"]),
    ({"start_row": 4, "start_col": "c"}, ["C4", "C5"]),
    ({"start_col": "AB"}, ["AB1", "AB2"]),
])
def test_table_position(server, tmp_path, start, cells):
    path = tmp_path / "p.xlsx"
    write_ok(server, {"file_path": str(path), "data": [{"h": "v"}], **start})
    ws = openpyxl.load_workbook(path)["Sheet1"]
    assert (ws[cells[0]].value, ws[cells[1]].value) == ("h", "v")


def test_cell_texts(server, tmp_path):
    path = tmp_path / "t.xlsx"
    texts = {"long": "é" * 40000, "spaces": " padded\t", "control": "a\u0001b\u001fc", "lines": "x\r\ny",
             "markup": "<b>&amp;</b>", "same1": "repeat", "same2": "repeat"}
    write_ok(server, {"file_path": str(path), "data": [texts]})
    ws = openpyxl.load_workbook(path)["Sheet1"]
    got = [c.value for c in ws[2]]
    assert got[0] == "é" * 32767
    # openpyxl leaves the escapes of characters XML cannot carry as stored.
    assert got[1:] == [" padded\t", "a_x0001_b_x001F_c", "x\r\ny", "<b>&amp;</b>", "repeat", "repeat"]
    sst = inflated_parts(path)["xl/sharedStrings.xml"].decode()
    assert sst.count("<t>repeat</t>") == 1
    assert '<t xml:space="preserve"> padded\t</t>' in sst
    assert 'count="13" uniqueCount="13"' in sst


@pytest.mark.parametrize("body, error", [
    ("", "Invalid request: EOF"),
    ("null", "Invalid request: Key: 'WriteRequest.FilePath' Error:Field validation for 'FilePath' failed on the "
             "'required' tag\nKey: 'WriteRequest.Data' Error:Field validation for 'Data' failed on the 'required' tag"),
    ('{"file_path":"F","data":null}',
     "Invalid request: Key: 'WriteRequest.Data' Error:Field validation for 'Data' failed on the 'required' tag"),
    ('{"file_path":"F","data":[],"start_col":"A1"}', 'Invalid request: invalid column name "A1"'),
    ('{"file_path":"F","data":[],"start_col":"XFE"}',
     "Invalid request: the column number must be greater than or equal to 1 and less than or equal to 16384"),
])
def test_bad_requests_touch_nothing(server, tmp_path, body, error):
    path = tmp_path / "bad.xlsx"
    status, reply = write(server, body.replace('"F"', json.dumps(str(path))))
    assert (status, reply) == (400, {"success": False, "error": error})
    assert not path.exists()


def test_member_that_is_not_a_text_is_refused(server, tmp_path):
    status, reply = write(server, {"file_path": str(tmp_path / "n.xlsx"), "data": [{"a": 42}]})
    assert status == 400 and reply["error"].startswith("Invalid request: ")
    assert not (tmp_path / "n.xlsx").exists()


@pytest.mark.parametrize("request_part, error", [
    ({"sheet_name": "x" * 32}, "the sheet name length exceeds the 31 characters limit"),
    ({"sheet_name": "a/b"}, "the sheet can not contain any of the characters :\\/?*[or]"),
    ({"sheet_name": "'quoted'"}, "the first or last character of the sheet name can not be a single quote"),
    ({"start_col": "XFD", "data": [{"a": "1", "b": "2", "c": "3"}]},
     "the column number must be greater than or equal to 1 and less than or equal to 16384"),
    ({"start_row": 1048576}, "row number exceeds maximum limit"),
])
def test_unwritable_tables_are_reported_and_nothing_is_saved(server, tmp_path, request_part, error):
    path = tmp_path / "u.xlsx"
    status, reply = write(server, {"file_path": str(path), "data": [{"a": "1"}], **request_part})
    assert (status, reply) == (500, {"success": False, "error": "Failed to write sheet data: " + error})
    assert not path.exists()


def test_chart_sheet_is_not_written(server, tmp_path):
    path = build_xlsx(tmp_path / "c.xlsx", [("Data", "worksheet", sheet_xml("")), ("Chart", "chartsheet", "<chartsheet/>")])
    before = open(path, "rb").read()
    status, reply = write(server, {"file_path": path, "sheet_name": "CHART", "data": [{"a": "1"}]})
    assert (status, reply) == (500, {"success": False, "error": "Failed to write sheet data: sheet CHART is not a worksheet"})
    assert open(path, "rb").read() == before


def test_save_failures(server, tmp_path):
    long_name = str(tmp_path / ("x" * (208 - len(str(tmp_path)) - 6))) + ".xlsx"
    assert len(long_name.encode()) == 208
    cases = [
        (str(tmp_path / "out.csv"), "unsupported workbook file format"),
        (str(tmp_path / "noext"), "unsupported workbook file format"),
        (long_name, "file path length exceeds maximum limit 207 characters"),
        (str(tmp_path) + "//missing/./a.xlsx", f"open {tmp_path}/missing/a.xlsx: no such file or directory"),
    ]
    for path, error in cases:
        status, reply = write(server, {"file_path": path, "data": [{"a": "1"}]})
        assert (status, reply) == (500, {"success": False, "error": "Failed to save Excel file: " + error}), path
        assert not os.path.exists(path)
    assert os.listdir(tmp_path) == []


def test_extensions_and_their_workbook_content_types(server, tmp_path):
    for ext, kind in [(".XLSX", "openxmlformats-officedocument.spreadsheetml.sheet"),
                      (".xlsm", "ms-excel.sheet.macroEnabled"),
                      (".xltx", "openxmlformats-officedocument.spreadsheetml.template"),
                      (".xltm", "ms-excel.template.macroEnabled"),
                      (".xlam", "ms-excel.addin.macroEnabled")]:
        path = tmp_path / ("book" + ext)
        write_ok(server, {"file_path": str(path), "data": [{"a": "1"}]})
        types = inflated_parts(path)["[Content_Types].xml"].decode()
        assert f'PartName="/xl/workbook.xml" ContentType="application/vnd.{kind}.main+xml"' in types


def test_existing_text_file_is_not_replaced(server, tmp_path):
    path = tmp_path / "text.xlsx"
    path.write_text("not a workbook")
    status, reply = write(server, {"file_path": str(path), "data": [{"a": "1"}]})
    assert (status, reply) == (500, {"success": False, "error": "Failed to open Excel file: zip: not a valid zip file"})
    assert path.read_text() == "not a workbook"


def test_existing_workbook_keeps_cells_styles_and_merges(server, tmp_path):
    path = tmp_path / "e.xlsx"
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = "=1+2"
    ws["D5"] = 12.5
    ws["D5"].number_format = "0.00"
    ws.merge_cells("F1:G2")
    ws.column_dimensions["B"].width = 30
    wb.create_sheet("Other")["A1"] = "kept"
    wb.save(path)

    write_ok(server, {"file_path": str(path), "sheet_name": "Sheet", "data": [{"h1": "a", "h2": "b", "h3": "c"}]})
    write_ok(server, {"file_path": str(path), "sheet_name": "sheet", "start_col": "G", "start_row": 2,
                      "data": [{"x": "1", "y": "2"}, {"x": "3", "y": "4"}]})
    wb = openpyxl.load_workbook(path)
    ws = wb["Sheet"]
    assert [ws["A1"].value, ws["B1"].value, ws["C1"].value, ws["A2"].value] == ["h1", "h2", "h3", "a"]
    assert ws["D5"].value == 12.5 and ws["D5"].number_format == "0.00"
    assert ws.column_dimensions["B"].width == 30
    # The one value aimed into the merged range lands in its first cell.
    assert ws["F1"].value == "x" and ws["G2"].value is None and (ws["H2"].value, ws["G4"].value) == ("y", "3")
    assert [str(r) for r in ws.merged_cells.ranges] == ["F1:G2"]
    assert wb["Other"]["A1"].value == "kept"


def corpus_copy(tmp_path, name):
    path = tmp_path / name
    shutil.copyfile(os.path.join(CORPUS, name), path)
    return path


@pytest.mark.parametrize("name, sheet", [
    ("excel-three-charts.xlsx", "Written"),
    ("excel-images.xlsx", "Written"),
    ("excel-comments-stress.xlsx", "Written"),
    ("excel-number-formats.xlsm", "Written"),
    ("libreoffice-charts-images.xlsx", "Written"),
    ("excel-three-charts.xlsx", ""),
    ("excel-comments-stress.xlsx", ""),
])
def test_corpus_workbooks_keep_every_untouched_part(server, tmp_path, name, sheet):
    path = corpus_copy(tmp_path, name)
    before = inflated_parts(path)
    first_sheet = openpyxl.load_workbook(path).sheetnames[0]
    target = sheet or first_sheet
    write_ok(server, {"file_path": str(path), "sheet_name": target, "data": [{"col": "v1"}, {"col": "v2"}],
                      "start_row": 200, "start_col": "ZZ"})
    after = inflated_parts(path)
    changed = {n for n in before if n in after and before[n] != after[n]}
    removed = set(before) - set(after)
    assert not removed
    expected = {"[Content_Types].xml"}
    if sheet:
        expected |= {"xl/workbook.xml", "xl/_rels/workbook.xml.rels"}
    if not any("sharedStrings" in n for n in before):
        expected |= {"xl/_rels/workbook.xml.rels"}
    assert changed - expected - {n for n in changed if "sharedStrings" in n or "worksheets/" in n} == set()
    assert len([n for n in changed if "worksheets/" in n]) <= 1
    wb = openpyxl.load_workbook(path)
    assert wb[target]["ZZ200"].value == "col" and wb[target]["ZZ202"].value == "v2"
    rows = read_rows(server, path, target)
    assert rows[199][-1] == "col" and rows[201][-1] == "v2"


@pytest.mark.concurrency
def test_concurrent_writes_to_one_workbook_all_survive(server, tmp_path):
    path = tmp_path / "shared.xlsx"
    write_ok(server, {"file_path": str(path), "data": []})
    results = []

    def one(i):
        results.append(write(server, {"file_path": str(path), "sheet_name": f"S{i}",
                                      "data": [{"n": str(i)}] * 2000}))

    threads = [threading.Thread(target=one, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert [status for status, _ in results] == [200] * 8
    wb = openpyxl.load_workbook(path, read_only=True)
    assert sorted(wb.sheetnames) == ["S0", "S1", "S2", "S3", "S4", "S5", "S6", "S7", "Sheet1"]
    for i in range(8):
        assert read_rows(server, path, f"S{i}")[2000] == [str(i)]


def test_killed_save_leaves_the_old_file(start_server, tmp_path):
    path = tmp_path / "victim.xlsx"
    first = start_server()
    write_ok(first, {"file_path": str(path), "data": [{"a": "old"}]})
    before = path.read_bytes()
    body = json.dumps({"file_path": str(path), "data": [{f"m{k}": f"value {i} {k}" for k in range(10)}
                                                          for i in range(100000)]})
    victim = start_server()
    sender = threading.Thread(target=lambda: _ignore_errors(lambda: victim.request(
        "POST", "/api/v1/write", body=body, timeout=60)))
    sender.start()
    # Killed only once the new content is on its way into the temporary file beside the target;
    # the file is there for a few milliseconds of a save that takes seconds.
    deadline = time.monotonic() + 60
    while not temporaries(tmp_path) and sender.is_alive() and time.monotonic() < deadline:
        time.sleep(0.0005)
    seen = temporaries(tmp_path)
    victim.process.kill()
    sender.join()
    assert seen, "the save finished before its temporary file was seen"
    if path.read_bytes() == before:
        assert temporaries(tmp_path) == seen  # nothing cleans up after a kill
    else:  # the rename came first
        assert temporaries(tmp_path) == []
        assert openpyxl.load_workbook(path, read_only=True)["Sheet1"].max_row == 100001
    assert read_rows(first, path)[0][0] in ("a", "m0")


def temporaries(folder):
    return sorted(n for n in os.listdir(folder) if n.startswith(".tabulon-") and n.endswith(".tmp"))


def _ignore_errors(call):
    try:
        call()
    except OSError:
        pass


def test_strict_workbook_gets_a_sheet_in_its_own_namespaces(server, tmp_path):
    path = corpus_copy(tmp_path, "excel-strict.xlsx")
    write_ok(server, {"file_path": str(path), "sheet_name": "Written", "data": [{"k": "v"}]})
    assert read_rows(server, path, "Written") == [["k"], ["v"]]
    parts = inflated_parts(path)
    sheet = next(data for name, data in parts.items() if name.startswith("xl/worksheets/") and b"<sheetData><row" in data
                 and b'<c r="A2" t="s">' in data)
    assert b'xmlns="http://purl.oclc.org/ooxml/spreadsheetml/main"' in sheet


@pytest.mark.parametrize("method, route, body", [
    ("POST", "/api/v1/write", {"data": [{"a": "1"}]}),
    ("POST", "/api/v1/read", {}),
    ("POST", "/api/v1/chart", {"chart_type": "col", "data_range": "A1:A2"}),
    ("GET", "/api/v1/file-info", None),
])
def test_paths_with_a_nul_are_refused(server, tmp_path, method, route, body):
    target = tmp_path / "evil.sh"
    target.write_text("#!/bin/sh\n")  # so that reading the part before the NUL would find a file
    sent = str(target) + "\u0000.xlsx"
    if body is None:
        reply = server.get(route + "?file_path=" + str(target).replace("/", "%2F") + "%00.xlsx")
    else:
        reply = server.request(method, route, body=json.dumps({"file_path": sent, **body}))
    assert (reply.status, json.loads(reply.body)) == (
        400, {"success": False, "error": "Invalid request: file_path contains a NUL character"})
    assert target.read_text() == "#!/bin/sh\n" and sorted(os.listdir(tmp_path)) == ["evil.sh"]


@pytest.mark.concurrency
def test_every_spelling_of_one_file_shares_its_lock(server, tmp_path):
    (tmp_path / "sub").mkdir()
    (tmp_path / "linked").symlink_to(tmp_path / "sub")
    path = tmp_path / "sub" / "book.xlsx"
    write_ok(server, {"file_path": str(path), "data": []})
    (tmp_path / "sub" / "alias.xlsx").symlink_to("book.xlsx")
    spellings = [str(path), str(tmp_path / "sub" / "alias.xlsx"), str(tmp_path) + "//sub/./book.xlsx",
                 str(tmp_path / "linked" / "book.xlsx"), str(tmp_path / "sub" / ".." / "linked" / "alias.xlsx")]
    results = []

    def writer(k, spelling):
        for i in range(6):
            results.append(write(server, {"file_path": spelling, "sheet_name": f"S{k}-{i}", "data": [{"n": str(i)}]}))

    threads = [threading.Thread(target=writer, args=(k, s)) for k, s in enumerate(spellings)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert [status for status, _ in results] == [200] * 30
    assert (tmp_path / "sub" / "alias.xlsx").is_symlink()
    names = openpyxl.load_workbook(path, read_only=True).sheetnames
    assert sorted(names) == sorted(["Sheet1"] + [f"S{k}-{i}" for k in range(5) for i in range(6)])


def dimension_of(path, part):
    sheet = inflated_parts(path)[part].decode()
    start = sheet.find("<dimension ")
    return sheet[start:sheet.index("/>", start) + 2] if start >= 0 else None


def test_dimension_covers_what_was_written(server, tmp_path):
    path = tmp_path / "d.xlsx"
    write_ok(server, {"file_path": str(path), "data": [{"a": "1", "b": "2"}] * 5, "start_row": 3, "start_col": "B"})
    write_ok(server, {"file_path": str(path), "sheet_name": "Empty", "data": []})
    assert dimension_of(path, "xl/worksheets/sheet1.xml") == '<dimension ref="A1:C8"/>'
    assert dimension_of(path, "xl/worksheets/sheet2.xml") == '<dimension ref="A1"/>'
    # Readers that size the sheet by its dimension see every written row.
    ws = openpyxl.load_workbook(path, read_only=True)["Sheet1"]
    assert [r for r in ws.iter_rows(values_only=True)][-1] == (None, "1", "2")
    # A later write inside the range never shrinks it; one beyond it grows it.
    write_ok(server, {"file_path": str(path), "data": [{"x": "y"}], "start_row": 4, "start_col": "B"})
    assert dimension_of(path, "xl/worksheets/sheet1.xml") == '<dimension ref="A1:C8"/>'
    write_ok(server, {"file_path": str(path), "data": [{"x": "y"}], "start_row": 20, "start_col": "D"})
    assert dimension_of(path, "xl/worksheets/sheet1.xml") == '<dimension ref="A1:D21"/>'


def test_dimension_is_added_where_a_sheet_has_none(server, tmp_path):
    path = build_xlsx(tmp_path / "n.xlsx", [("Data", "worksheet", sheet_xml(inline_row(2, "x")))])
    write_ok(server, {"file_path": path, "sheet_name": "Data", "data": [{"k": "v"}], "start_row": 5, "start_col": "C"})
    assert dimension_of(path, "xl/worksheets/sheet1.xml") == '<dimension ref="A2:C6"/>'
    assert read_rows(server, path, "Data") == [None, ["x"], None, None, ["", "", "k"], ["", "", "v"]]


def test_package_with_two_entries_of_one_name_is_not_written(server, tmp_path):
    path = build_xlsx(tmp_path / "twice.xlsx", [("Data", "worksheet", sheet_xml(inline_row(1, "first")))])
    with zipfile.ZipFile(path, "a") as z:
        with pytest.warns(UserWarning):
            z.writestr("xl/worksheets/sheet1.xml", sheet_xml(inline_row(1, "second")))
    before = open(path, "rb").read()
    error = "zip: the archive holds two entries named xl/worksheets/sheet1.xml"
    status, reply = write(server, {"file_path": path, "sheet_name": "Data", "data": [{"k": "v"}]})
    assert (status, reply) == (500, {"success": False, "error": "Failed to save Excel file: " + error})
    reply = server.request("POST", "/api/v1/chart", body=json.dumps(
        {"file_path": path, "chart_type": "col", "data_range": "Data!$A$1:$A$1"}))
    assert (reply.status, reply.json()) == (500, {"success": False, "error": "Failed to save Excel file: " + error})
    assert open(path, "rb").read() == before and os.listdir(tmp_path) == ["twice.xlsx"]
    assert read_rows(server, path, "Data") == [["first"]]
