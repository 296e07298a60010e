"""file-info on small workbooks made to be costly: each reply takes a bounded share of memory,
and reports what the sheets hold."""
import os
import sys
import threading
import urllib.parse

import pytest

from test_file_info import EMPTY_SHEET, SUCCESS
from test_read import MAIN_NS, build_xlsx, inline_row, sheet_xml
from test_service_limits import GIB

sys.path.insert(0, os.path.join(os.environ.get("TABULON_SOURCE_DIR", ""), "tests", "tools"))
import hostile_sheets  # noqa: E402


def file_info(server, path):
    reply = server.get("/api/v1/file-info?file_path=" + urllib.parse.quote(str(path)), timeout=120)
    assert reply.status == 200, reply.body[:300]
    body = reply.json()
    assert body["message"] == SUCCESS
    return body["data"]


def key_figures(data):
    sheet = data["sheets"][next(iter(data["sheets"]))]
    return {"sheet_count": data["sheet_count"], "row_count": sheet["row_count"], "col_count": sheet["col_count"]}


# Four at once without the workbook cache, so that each reads the sheet itself.
@pytest.mark.parametrize("make, clients, env", [
    (hostile_sheets.wide_sparse_sheet, 1, None),
    (hostile_sheets.wide_sparse_sheet, 4, {"TABULON_CACHE_MB": "0"}),
    (hostile_sheets.shared_sheet_part, 1, None),
    (hostile_sheets.shared_sheet_part, 1, {"TABULON_CACHE_MB": "0"}),
])
def test_costly_workbooks_take_bounded_memory(start_server, tmp_path, make, clients, env):
    path = tmp_path / "costly.xlsx"
    expected = make(path)
    server = start_server(env=env)
    replies = []
    threads = [threading.Thread(target=lambda: replies.append(
        server.get("/api/v1/file-info?file_path=" + urllib.parse.quote(str(path)), timeout=120)))
        for _ in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(replies) == clients
    for reply in replies:
        assert reply.status == 200, reply.body[:300]
        assert key_figures(reply.json()["data"]) == expected
    assert server.peak_rss() < GIB


def test_every_sheet_entry_of_a_shared_part_has_its_figures(server, tmp_path):
    path = tmp_path / "shared.xlsx"
    expected = hostile_sheets.shared_sheet_part(path, sheets=300, rows=40)
    data = file_info(server, path)
    assert data["sheet_count"] == 300
    overviews = list(data["sheets"].values())
    assert len(overviews) == 300 and all(o == overviews[0] for o in overviews)
    assert (overviews[0]["row_count"], overviews[0]["col_count"]) == (expected["row_count"], expected["col_count"])


def test_names_that_differ_in_case_lead_to_the_first_sheet_of_the_name(server, tmp_path):
    # "DATA" leads to the first sheet whose name matches without regard to case, so it reports
    # that sheet's part; a chart sheet under a matching name makes the later worksheet empty.
    path = build_xlsx(tmp_path / "case.xlsx", [
        ("Data", "worksheet", sheet_xml(inline_row(1, "a", "b", "c"))),
        ("DATA", "worksheet", sheet_xml(inline_row(1, "x") + inline_row(2, "y"))),
        ("Chart", "chartsheet", f'<chartsheet xmlns="{MAIN_NS}"/>'),
        ("chart", "worksheet", sheet_xml(inline_row(1, "z"))),
    ])
    sheets = file_info(server, path)["sheets"]
    assert sheets["Data"] == sheets["DATA"]
    assert (sheets["DATA"]["row_count"], sheets["DATA"]["col_count"]) == (1, 3)
    assert sheets["Chart"] == sheets["chart"] == EMPTY_SHEET
