"""The values routes: typed reads of A1 ranges, cell updates and appends, checked with openpyxl and
LibreOffice, and the OpenAPI description checked with a validator and against every example."""
import csv
import datetime
import json
import os
import shutil
import subprocess
import zipfile

import jsonschema
import openpyxl
import pytest

from conftest import CORPUS

SOURCE = os.environ.get("TABULON_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


def post(server, route, payload):
    reply = server.post_json("/api/v1/values/" + route, payload)
    return reply.status, reply.json()


def ok(server, route, payload):
    status, body = post(server, route, payload)
    assert status == 200 and body["success"], body
    return body["data"]


@pytest.fixture
def book(tmp_path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws.append(["Name", "Amount", "When", "Ok", "Double"])
    ws.append(["Ann", 1234.56789, datetime.datetime(2024, 3, 5, 14, 30), True, "=B2*2"])
    ws.append(["Bo", None, datetime.date(2024, 3, 6), False, "=1/0"])
    ws["B2"].number_format = '#,##0.00 "€"'
    ws["C2"].number_format = "yyyy-mm-dd hh:mm"
    ws["C3"].number_format = "m/d/yy"
    wb.create_sheet("My 'own' sheet")["A1"] = "quoted"
    path = tmp_path / "book.xlsx"
    wb.save(path)
    return str(path)


# Reading -------------------------------------------------------------------------------------------

@pytest.mark.parametrize("options, values", [
    ({}, [["Ann", "1,234.57 €", "2024-03-05 14:30", "TRUE"], ["Bo", "", "3/6/24", "FALSE"]]),
    ({"value_render": "unformatted"}, [["Ann", 1234.56789, 45356.60416666666, True], ["Bo", None, 45357, False]]),
    ({"value_render": "unformatted", "date_render": "iso"},
     [["Ann", 1234.56789, "2024-03-05T14:30:00", True], ["Bo", None, "2024-03-06", False]]),
    ({"major_dimension": "columns"}, [["Ann", "Bo"], ["1,234.57 €"], ["2024-03-05 14:30", "3/6/24"], ["TRUE", "FALSE"]]),
])
def test_get_renders_values(server, book, options, values):
    data = ok(server, "get", {"file_path": book, "range": "Data!A2:D10", **options})
    assert data["values"] == values
    assert data["range"] == "Data!A2:D10" and data["sheet_rows"] == 3


def test_iso_render_of_dates_times_and_durations(server, tmp_path):
    path = str(tmp_path / "iso.xlsx")
    wb = openpyxl.Workbook()
    ws = wb.active
    day = 86400
    cells = [
        (1.5, "[h]:mm", "PT36H"),
        (1.5 + 30 / 1440, "[h]:mm", "PT36H30M"),
        (-0.5, "[h]:mm:ss", "-PT12H"),
        (95 / day, "[mm]:ss", "PT1M35S"),
        (95.25 / day, "[ss].00", "PT1M35.25S"),
        (45356 + 0.5 + 0.25 / day, "yyyy-mm-dd hh:mm:ss.000", "2024-03-05T12:00:00.250"),
        (45356 + (day - 0.009) / day, "yyyy-mm-dd hh:mm:ss", "2024-03-05T23:59:59.991"),
        (45356 + (day - 0.0001) / day, "yyyy-mm-dd hh:mm:ss", "2024-03-05T23:59:59.999"),  # not the next day
        ((day - 0.0001) / day, "hh:mm:ss", "23:59:59.999"),
        (59, "yyyy-mm-dd", "1900-02-28"),
        (60, "yyyy-mm-dd", "1900-02-29"),  # the day the 1900 system counts
        (61, "yyyy-mm-dd", "1900-03-01"),
    ]
    for row, (value, code, _) in enumerate(cells, start=1):
        ws.cell(row, 1, value).number_format = code
    wb.save(path)
    data = ok(server, "get", {"file_path": path, "range": "A1:A20", "value_render": "unformatted",
                              "date_render": "iso"})
    assert data["values"] == [[iso] for _, _, iso in cells]


def test_get_formula_render_gives_formula_texts(server, book):
    data = ok(server, "get", {"file_path": book, "range": "E2:E3", "value_render": "formula"})
    assert data["values"] == [["=B2*2"], ["=1/0"]]


@pytest.mark.parametrize("range_, reply_range, values", [
    ("Data", "Data!A1:E3", 3),                 # a sheet alone: its used range
    ("A2:B", "Data!A2:B3", 2),                 # open end closed at the last row
    ("2:3", "Data!A2:E3", 2),
    ("Data!C:C", "Data!C1:C3", 3),
    ("a1", "Data!A1", 1),
    ("A50:C60", "Data!A50:C60", 0),            # past the last row: a pager ends
    ("'My ''own'' sheet'!A1:B2", "'My ''own'' sheet'!A1:B2", 1),
])
def test_get_ranges(server, book, range_, reply_range, values):
    data = ok(server, "get", {"file_path": book, "range": range_})
    assert data["range"] == reply_range
    assert len(data["values"]) == values


def test_shared_formulas_read_as_each_cell_holds_them(server, tmp_path):
    path = str(tmp_path / "shared.xlsx")
    shutil.copy(os.path.join(CORPUS, "excel-shared-formulas-13k.xlsx"), path)
    wb = openpyxl.load_workbook(path)
    ws = wb.worksheets[0]
    cells = [c for row in ws.iter_rows(min_row=1, max_row=40) for c in row
             if isinstance(c.value, str) and c.value.startswith("=")][:20]
    assert cells
    for cell in cells:
        data = ok(server, "get", {"file_path": path, "range": f"'{ws.title}'!{cell.coordinate}",
                                  "value_render": "formula"})
        assert data["values"] == [[cell.value]], cell.coordinate


def test_batch_get_reads_every_range(server, book):
    data = ok(server, "batch-get", {"file_path": book, "ranges": ["A1", "'My ''own'' sheet'!A1", "Data!B2"],
                                    "value_render": "unformatted"})
    assert [r["values"] for r in data["value_ranges"]] == [[["Name"]], [["quoted"]], [[1234.56789]]]


# Writing -------------------------------------------------------------------------------------------

def test_update_one_cell_changes_only_that_cell(server, book):
    data = ok(server, "update", {"file_path": book, "range": "Data!B3", "values": [[99]]})
    assert data == {"updated_cells": 1, "updated_columns": 1, "updated_range": "Data!B3", "updated_rows": 1}
    ws = openpyxl.load_workbook(book)["Data"]
    assert ws["B3"].value == 99 and ws["A3"].value == "Bo" and ws["B2"].value == 1234.56789
    assert ws["B2"].number_format == '#,##0.00 "€"'


def test_user_entered_values_take_their_types(server, book):
    values = [["31", "1,234.5", "12%", "2024-03-05", "2024-03-05 14:30", "14:30", "false", "=A4&\"!\"", "'31", "hello"]]
    ok(server, "update", {"file_path": book, "range": "Data!A4", "values": values, "value_input": "user_entered"})
    ws = openpyxl.load_workbook(book)["Data"]
    got = [c.value for c in ws[4]][:10]
    assert got[:3] == [31, 1234.5, 0.12]
    assert got[3] == datetime.datetime(2024, 3, 5) and got[4] == datetime.datetime(2024, 3, 5, 14, 30)
    assert got[5] == datetime.time(14, 30) and got[6] is False
    assert got[7] == '=A4&"!"' and got[8:] == ["31", "hello"]
    assert ws["C4"].number_format.endswith("%")
    assert ws["H4"].data_type == "f"
    with zipfile.ZipFile(book) as z:
        assert b'fullCalcOnLoad="1"' in z.read("xl/workbook.xml")


def test_raw_values_keep_strings_as_texts(server, book):
    ok(server, "update", {"file_path": book, "range": "Data!A4:D4", "values": [["31", "=1+2", 2.5, True]]})
    ws = openpyxl.load_workbook(book)["Data"]
    assert [c.value for c in ws[4]][:4] == ["31", "=1+2", 2.5, True]
    assert ws["B4"].data_type == "s"


def test_null_keeps_and_empty_string_clears(server, book):
    ok(server, "update", {"file_path": book, "range": "Data!A2", "values": [[None, ""]]})
    ws = openpyxl.load_workbook(book)["Data"]
    assert ws["A2"].value == "Ann" and ws["B2"].value is None
    assert ws["B2"].number_format == '#,##0.00 "€"'


def test_append_goes_below_the_table(server, book):
    data = ok(server, "append", {"file_path": book, "range": "Data!A:B", "values": [["Cy", 3], ["Di", 4]]})
    assert data["updated_range"] == "Data!A4:B5"
    data = ok(server, "append", {"file_path": book, "range": "Data!A:B", "values": [["Ed", 5]]})
    assert data["updated_range"] == "Data!A6:B6"
    ws = openpyxl.load_workbook(book)["Data"]
    assert [[c.value for c in row][:2] for row in ws.iter_rows(min_row=4, max_row=6)] == [["Cy", 3], ["Di", 4], ["Ed", 5]]


def test_missing_file_and_sheet_are_created(server, tmp_path):
    path = str(tmp_path / "new.xlsx")
    ok(server, "update", {"file_path": path, "range": "People!B2", "values": [["x", 1]]})
    wb = openpyxl.load_workbook(path)
    assert wb.sheetnames == ["Sheet1", "People"] and wb["People"]["C2"].value == 1


@pytest.mark.parametrize("corpus_file", ["excel-tables.xlsx", "excel-merge-cells.xlsx", "libreoffice-number-formats.xlsx"])
def test_corpus_workbooks_change_only_the_named_cells(server, tmp_path, corpus_file):
    path = str(tmp_path / corpus_file)
    shutil.copy(os.path.join(CORPUS, corpus_file), path)
    before = openpyxl.load_workbook(path)
    sheet = before.sheetnames[0]
    target = before[sheet].max_row + 2
    ok(server, "update", {"file_path": path, "range": f"'{sheet}'!A{target}", "values": [[7, "seven"]]})
    after = openpyxl.load_workbook(path)
    for name in before.sheetnames:
        old, new = before[name], after[name]
        for row in old.iter_rows():
            for cell in row:
                assert new[cell.coordinate].value == cell.value, (name, cell.coordinate)
                assert new[cell.coordinate].number_format == cell.number_format, (name, cell.coordinate)
    assert after[sheet][f"A{target}"].value == 7 and after[sheet][f"B{target}"].value == "seven"


def test_libreoffice_computes_written_formulas(server, libreoffice, tmp_path):
    path = str(tmp_path / "calc.xlsx")
    ok(server, "update", {"file_path": path, "range": "Sheet1!A1", "value_input": "user_entered",
                          "values": [["21", "=A1*2", "=SUM(A1:B1)", "=A1&\"x\""]]})
    out = tmp_path / "csv"
    libreoffice([path], "csv", out)
    with open(out / "calc.csv", newline="") as f:
        assert next(csv.reader(f)) == ["21", "42", "63", "21x"]


# Failures ------------------------------------------------------------------------------------------

@pytest.mark.parametrize("route, payload, status, code", [
    ("get", {"range": "A1"}, 400, "invalid_request"),
    ("get", {"file_path": "{book}", "range": "A1", "value_render": "pretty"}, 400, "invalid_request"),
    ("get", {"file_path": "{book}", "range": "A1:B2:C3"}, 400, "invalid_range"),
    ("get", {"file_path": "{book}", "range": "Nope!A1"}, 400, "sheet_not_found"),
    ("get", {"file_path": "{missing}", "range": "A1"}, 400, "file_not_found"),
    ("batch-get", {"file_path": "{book}", "ranges": []}, 400, "invalid_request"),
    ("update", {"file_path": "{book}", "range": "A1", "values": [[{"a": 1}]]}, 400, "invalid_request"),
    ("update", {"file_path": "{book}", "range": "A1:B1", "values": [[1, 2, 3]]}, 400, "invalid_range"),
    ("update", {"file_path": "{book}", "range": "XFD1", "values": [[1, 2]]}, 400, "invalid_range"),
    ("update", {"file_path": "{notbook}", "range": "A1", "values": [[1]]}, 500, "open_failed"),
])
def test_errors_carry_a_code(server, book, tmp_path, route, payload, status, code):
    notbook = tmp_path / "not.xlsx"
    notbook.write_bytes(b"not a workbook")
    names = {"book": book, "missing": str(tmp_path / "missing.xlsx"), "notbook": str(notbook)}
    payload = {k: v.format(**names) if isinstance(v, str) else v for k, v in payload.items()}
    before = open(book, "rb").read()
    got_status, body = post(server, route, payload)
    assert (got_status, body["success"], body["code"]) == (status, False, code), body
    document = server.get("/api/v1/openapi.json").json()
    assert code in document["components"]["schemas"]["Failure"]["properties"]["code"]["enum"]
    assert str(status) in document["paths"]["/api/v1/values/" + route]["post"]["responses"]
    assert open(book, "rb").read() == before
    if code == "sheet_not_found":
        assert "Data" in body["error"] and "My 'own' sheet" in body["error"]




# The OpenAPI description ---------------------------------------------------------------------------

def test_openapi_document_is_valid_and_every_example_answers_to_its_schema(server, tmp_path):
    reply = server.get("/api/v1/openapi.json")
    assert reply.status == 200
    document = reply.json()
    path = tmp_path / "openapi.json"
    path.write_text(json.dumps(document))
    validator = os.path.join(SOURCE, "tests", "openapi", "validate.js")
    checked = subprocess.run(["node", validator, str(path)], capture_output=True, text=True, timeout=120)
    assert checked.returncode == 0 and checked.stdout.strip() == "valid", checked.stderr

    operations = [op for ops in document["paths"].values() for op in ops.values()]
    assert len({op["operationId"] for op in operations}) == len(operations)
    assert document["servers"] and document["components"]["securitySchemes"]["bearer"]["scheme"] == "bearer"
    assert all("401" in op["responses"] for op in operations if op["operationId"] != "getHealth")
    tools = os.path.join(SOURCE, "tests", "openapi")
    for linter in (["redocly", "lint", str(path)],
                   ["spectral", "lint", "--ruleset", os.path.join(tools, ".spectral.yaml"), str(path)]):
        checked = subprocess.run([os.path.join(tools, "node_modules", ".bin", linter[0]), *linter[1:]],
                                 capture_output=True, text=True, timeout=300, cwd=tmp_path,
                                 env={**os.environ, "REDOCLY_TELEMETRY": "off",
                                      "REDOCLY_SUPPRESS_UPDATE_NOTICE": "true"})
        assert checked.returncode == 0, checked.stdout + checked.stderr

    data_dir = tmp_path / "data"
    data_dir.mkdir()
    shutil.copy(os.path.join(CORPUS, "excel-tables.xlsx"), data_dir / "book.xlsx")
    order = ["/api/v1/write", "/api/v1/chart", "/api/v1/values/update", "/api/v1/values/append",
             "/api/v1/values/get", "/api/v1/values/batch-get", "/api/v1/read", "/api/v1/file-info",
             "/api/v1/health", "/api/v1/openapi.json", "/metrics"]
    assert sorted(order) == sorted(document["paths"])
    for route in order:
        for method, operation in document["paths"][route].items():
            if method == "post":
                content = operation["requestBody"]["content"]["application/json"]
                example = json.loads(json.dumps(content["example"]).replace("/data/", f"{data_dir}/"))
                jsonschema.validate(example, {**content["schema"], "components": document["components"]})
                answer = server.post_json(route, example)
            else:
                query = "".join(f"?{p['name']}={data_dir}/{p['example'].split('/data/')[1]}"
                                for p in operation.get("parameters", []))
                answer = server.get(route + query)
            assert answer.status == 200, (route, answer.body)
            if "text/plain" in operation["responses"]["200"]["content"]:
                assert answer.body.startswith(b"# HELP "), route
                continue
            schema = operation["responses"]["200"]["content"]["application/json"]["schema"]
            jsonschema.validate(answer.json(), {**schema, "components": document["components"]})


def test_refusals_of_the_access_settings_are_documented_with_their_codes(server, start_server, tmp_path):
    document = server.get("/api/v1/openapi.json").json()
    failure = {**document["components"]["schemas"]["Failure"], "components": document["components"]}
    outside = str(tmp_path.parent / "elsewhere.xlsx")
    guarded = start_server(env={"TABULON_TOKEN": "t0ken", "TABULON_ALLOWED_HOSTS": "127.0.0.1",
                                "TABULON_ALLOWED_ORIGINS": "https://app.example", "TABULON_MAX_BODY_MB": "1",
                                "TABULON_ROOT": str(tmp_path)})
    auth = "Authorization: Bearer t0ken\r\n"
    body = json.dumps({"file_path": outside, "range": "A1"})

    def raw(head, text=body):
        return (f"POST /api/v1/values/get HTTP/1.1\r\nHost: 127.0.0.1\r\n{head}Content-Length: {len(text)}\r\n"
                f"Connection: close\r\n\r\n{text}").encode()
    cases = [
        (raw(""), 401, "unauthorized"),
        (raw(auth + "Origin: https://elsewhere.example\r\n"), 403, "forbidden"),
        (raw(auth), 403, "forbidden"),  # the path leads out of the served folder
        (raw(auth, " " * (2 << 20)), 413, "payload_too_large"),
        (raw(auth).replace(b"Host: 127.0.0.1", b"Host: elsewhere.example"), 421, "host_not_allowed"),
    ]
    responses = document["paths"]["/api/v1/values/get"]["post"]["responses"]
    for request, status, code in cases:
        reply = guarded.exchange(request)
        assert reply.startswith(f"HTTP/1.1 {status} ".encode()), reply[:200]
        envelope = json.loads(reply.split(b"\r\n\r\n", 1)[1])
        jsonschema.validate(envelope, failure)
        assert envelope["code"] == code
        assert str(status) in responses
