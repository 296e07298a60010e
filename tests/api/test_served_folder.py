"""TABULON_ROOT: every client path resolved beneath one folder, links followed only while they
stay inside it."""
import json
import os
import threading

import openpyxl
import pytest

from conftest import Server

OUTSIDE = 403


def workbook(path, text):
    book = openpyxl.Workbook()
    book.active["A1"] = text
    book.save(path)


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    base = tmp_path_factory.mktemp("served")
    root, outside, twin = base / "root", base / "outside", base / "root-twin"
    for folder in (root / "sub", outside, twin):
        folder.mkdir(parents=True)
    workbook(root / "book.xlsx", "inside")
    workbook(root / "sub" / "inner.xlsx", "inner")
    workbook(outside / "secret.xlsx", "secret")
    workbook(twin / "secret.xlsx", "secret")
    os.symlink("../book.xlsx", root / "sub" / "up.xlsx")            # stays inside
    os.symlink("../outside/secret.xlsx", root / "out_file.xlsx")    # a file link leading out
    os.symlink("../outside", root / "out_dir")                      # a folder link leading out
    os.symlink(str(root / "book.xlsx"), root / "absolute.xlsx")     # absolute links count as leaving
    return base


@pytest.fixture(scope="module")
def served(tree):
    s = Server(env={"TABULON_ROOT": str(tree / "root")})
    yield s
    s.stop()


def read(server, path):
    return server.post_json("/api/v1/read", {"file_path": path})


def assert_outside(reply, path):
    assert reply.status == OUTSIDE
    assert reply.body == json.dumps({"success": False, "code": "forbidden", "error": f"path outside the served folder: {path}"},
                                    separators=(",", ":")).encode()


def leftovers(tree):
    return sorted(str(p.relative_to(tree)) for p in tree.rglob("*.tmp"))


@pytest.mark.parametrize("path, text", [
    ("book.xlsx", "inside"),
    ("{root}/book.xlsx", "inside"),
    ("./sub//inner.xlsx", "inner"),
    ("sub/../book.xlsx", "inside"),
    ("sub/up.xlsx", "inside"),
])
def test_paths_inside_are_read(served, tree, path, text):
    reply = read(served, path.format(root=tree / "root"))
    assert reply.status == 200, reply.body
    assert reply.json()["data"]["rows"] == [[text]]


@pytest.mark.parametrize("path", [
    "../outside/secret.xlsx",
    "sub/../../outside/secret.xlsx",
    "{base}/outside/secret.xlsx",
    "{base}/root/../outside/secret.xlsx",
    "{base}/root-twin/secret.xlsx",
    "/etc/passwd",
    "out_file.xlsx",
    "out_dir/secret.xlsx",
    "absolute.xlsx",
    "..",
])
def test_paths_leading_out_are_refused_on_every_route(served, tree, path):
    path = path.format(base=tree)
    assert_outside(read(served, path), path)
    assert_outside(served.get("/api/v1/file-info?file_path=" + path), path)
    assert_outside(served.post_json("/api/v1/chart", {"file_path": path, "chart_type": "col", "data_range": "Sheet1!$A$1:$A$1"}), path)
    assert_outside(served.post_json("/api/v1/write", {"file_path": path, "data": [{"a": "1"}]}), path)
    assert openpyxl.load_workbook(tree / "outside" / "secret.xlsx").active["A1"].value == "secret"


def test_a_missing_file_inside_is_not_found_and_one_outside_is_refused(served):
    assert read(served, "sub/missing.xlsx").json()["error"] == "File not found: sub/missing.xlsx"
    assert_outside(read(served, "../missing.xlsx"), "../missing.xlsx")


@pytest.mark.parametrize("path, lands", [
    ("new.xlsx", "root/new.xlsx"),
    ("{base}/root/sub/new.xlsx", "root/sub/new.xlsx"),
    ("sub/up.xlsx", "root/book.xlsx"),  # through the link, which stays a link
])
def test_writes_land_beneath_the_folder(served, tree, path, lands):
    reply = served.post_json("/api/v1/write", {"file_path": path.format(base=tree), "data": [{"h": "v"}]})
    assert reply.status == 200, reply.body
    assert openpyxl.load_workbook(tree / lands)["Sheet1"]["A2"].value == "v"
    assert os.path.islink(tree / "root" / "sub" / "up.xlsx")
    assert leftovers(tree) == []


def test_every_spelling_beneath_the_folder_shares_one_lock(served, tree):
    root = tree / "root"
    workbook(root / "shared.xlsx", "shared")
    os.symlink("../shared.xlsx", root / "sub" / "shared_link.xlsx")
    spellings = ["shared.xlsx", "sub/shared_link.xlsx", str(root) + "//sub/../shared.xlsx", "./sub/./shared_link.xlsx"]
    statuses = []

    def writer(k, spelling):
        for i in range(5):
            reply = served.post_json("/api/v1/write", {"file_path": spelling, "sheet_name": f"S{k}-{i}", "data": []})
            statuses.append(reply.status)

    threads = [threading.Thread(target=writer, args=(k, s)) for k, s in enumerate(spellings)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert statuses == [200] * 20
    names = openpyxl.load_workbook(root / "shared.xlsx", read_only=True).sheetnames
    assert sorted(names) == sorted(["Sheet"] + [f"S{k}-{i}" for k in range(4) for i in range(5)])


@pytest.mark.parametrize("path", ["../outside/made.xlsx", "out_dir/made.xlsx"])
def test_nothing_is_created_outside(served, tree, path):
    assert_outside(served.post_json("/api/v1/write", {"file_path": path, "data": [{"h": "v"}]}), path)
    assert_outside(served.post_json("/api/v1/values/update", {"file_path": path, "range": "A1", "values": [[1]]}),
                   path)
    assert sorted(os.listdir(tree / "outside")) == ["secret.xlsx"]


def test_a_link_swapped_between_two_requests_is_followed_only_while_inside(served, tree):
    root = tree / "root"
    os.symlink("book.xlsx", root / "swap.xlsx")
    os.symlink("sub", root / "swap_dir")
    assert read(served, "swap.xlsx").status == 200
    assert read(served, "swap_dir/inner.xlsx").status == 200

    os.replace(root / "out_file.xlsx", root / "swap.xlsx")
    os.remove(root / "swap_dir")
    os.symlink("../outside", root / "swap_dir")
    assert_outside(read(served, "swap.xlsx"), "swap.xlsx")
    assert_outside(read(served, "swap_dir/secret.xlsx"), "swap_dir/secret.xlsx")
    assert_outside(served.post_json("/api/v1/write", {"file_path": "swap.xlsx", "data": [{"h": "v"}]}), "swap.xlsx")


@pytest.mark.parametrize("root", ["/nonexistent/folder", "{file}"])
def test_a_root_that_is_no_folder_stops_the_start(run_server, tree, root):
    status, _, err = run_server(env={"TABULON_ROOT": root.format(file=tree / "outside" / "secret.xlsx")})
    assert status == 1
    assert "Failed to start service:TABULON_ROOT: open " in err
