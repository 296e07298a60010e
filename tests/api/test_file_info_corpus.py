"""Every real-world workbook goes through GET /api/v1/file-info, and its figures agree with the
read route's rows."""
import os
import urllib.parse

import pytest

from test_read_corpus import CORPUS, FAILURES, NOT_WORKSHEETS, OPEN_FAILURE, corpus_files, sheet_names


def read_rows(server, path, sheet):
    reply = server.request("POST", "/api/v1/read", body={"file_path": path, "sheet_name": sheet})
    return reply.json()["data"]["rows"] if reply.status == 200 else None


@pytest.mark.parametrize("name", corpus_files())
def test_corpus_workbook_file_info(server, name):
    path = os.path.join(CORPUS, name)
    reply = server.get("/api/v1/file-info?file_path=" + urllib.parse.quote(path))
    body = reply.json()
    if FAILURES.get(name, "").startswith(OPEN_FAILURE):
        assert (reply.status, body) == (500, {"success": False, "error": FAILURES[name]})
        return
    assert reply.status == 200, body
    data = body["data"]
    assert (data["file_name"], data["file_size"]) == (name, os.path.getsize(path))
    listed = sheet_names(path)
    if listed:
        assert sorted(data["sheets"]) == sorted(set(listed))

    total_merged = with_headers = 0
    for sheet, overview in data["sheets"].items():
        merged = overview["merged_cells"]
        assert len(merged["ranges"]) == min(merged["count"], 10), sheet
        total_merged += merged["count"]
        with_headers += overview["multi_level_header"]["detected"]
        rows = None if sheet in NOT_WORKSHEETS.get(name, ()) else read_rows(server, path, sheet)
        if rows is None:
            assert (overview["row_count"], overview["col_count"], overview["has_data"]) == (0, 0, False), sheet
        else:
            assert overview["row_count"] == len(rows), sheet
            assert overview["col_count"] == (len(rows[0] or []) if rows else 0), sheet
    if data["sheet_count"] == len(data["sheets"]):
        assert data["file_structure_summary"] == {
            "complex_structure_detected": with_headers > 0 or total_merged > 0,
            "sheets_with_multi_headers": with_headers,
            "total_merged_cells": total_merged,
        }
