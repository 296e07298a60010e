"""A small package that claims, or shares, far more than it stores costs what it stores: the server's
peak memory stays far below the claim, and health still answers afterwards."""
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ.get("TABULON_SOURCE_DIR", ""), "tests", "tools"))
import hostile_workbooks  # noqa: E402

GIB = 1 << 30

OVERLAP = "zip: entries overlap: xl/worksheets/sheet1.xml and xl/worksheets/sheet2.xml"

# file-info reports a sheet it cannot read as holding no data, as for any damaged sheet part.
CASES = [
    ("random_claim", "file-info", 200, None),
    ("random_claim", "read", 500, "Failed to read sheet data: flate: corrupt input"),
    ("shared_stream", "file-info", 500, "Failed to open Excel file: " + OVERLAP),
    ("shared_stream", "read", 500, "Failed to open Excel file: " + OVERLAP),
]


@pytest.fixture(scope="module")
def hostile_files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("hostile")
    paths = {}
    for name, make in {**hostile_workbooks.HOSTILE, "padded_sheet": hostile_workbooks.padded_sheet}.items():
        paths[name] = folder / f"{name}.xlsx"
        paths[name].write_bytes(make())
    return paths


def ask(server, route, path):
    if route == "file-info":
        return server.get("/api/v1/file-info?file_path=" + str(path), timeout=120)
    return server.post_json("/api/v1/read", {"file_path": str(path)}, timeout=120)


@pytest.mark.parametrize("name,route,status,error", CASES)
def test_a_hostile_package_fails_within_a_small_memory(start_server, hostile_files, name, route, status,
                                                               error):
    server = start_server()
    reply = ask(server, route, hostile_files[name])
    assert reply.status == status
    if error:
        assert reply.body == ('{"success":false,"error":"%s"}' % error).encode()
    else:
        sheet = reply.json()["data"]["sheets"]["Sheet1"]
        assert (sheet["has_data"], sheet["row_count"], sheet["col_count"]) == (False, 0, 0)
    assert server.peak_rss() < GIB
    server.assert_health()


def test_a_true_claim_past_the_plausible_ratio_still_reads_whole(server, hostile_files):
    path = hostile_files["padded_sheet"]
    assert os.path.getsize(path) < 100_000
    reply = server.post_json("/api/v1/read", {"file_path": str(path)})
    assert reply.status == 200
    assert reply.json()["data"]["rows"] == [["x"]]
    sheet = server.get("/api/v1/file-info?file_path=" + str(path)).json()["data"]["sheets"]["Sheet1"]
    assert (sheet["has_data"], sheet["row_count"], sheet["col_count"]) == (True, 1, 1)
