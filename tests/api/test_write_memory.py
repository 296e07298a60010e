"""The memory a large POST /api/v1/write holds: its peak stays a small multiple of its body, and
what it writes is the table it was sent."""
import json
import os
import random

import openpyxl

MEMBERS = ["id", "name", "email", "city", "note", "code", "amount", "date", "status", "quoted"]


def records(count):
    rnd = random.Random(3)
    for i in range(count):
        yield {
            "id": str(i),
            "name": rnd.choice(["Ada Berg", "Bo Costa", "Chiara Dubois", "Ivo \u00e9t\u00e9"]),
            "email": f"user{i:06d}@example.com",
            "city": rnd.choice(["Cork", "Faro", "Kiel", " Lille "]),
            "note": rnd.choice(["", "line\none", "tab\there", "a & b < c"]),
            "code": f"C-{rnd.randrange(10**7):07d}",
            "amount": f"{rnd.uniform(0, 1e5):.2f}",
            "date": f"20{rnd.randrange(10, 25)}-0{rnd.randrange(1, 10)}-1{rnd.randrange(0, 10)}",
            "status": rnd.choice(["new", "active", "closed"]),
            "quoted": f'say "{i % 97}"',
        }


def peak_kb(server):
    with open(f"/proc/{server.process.pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))


def test_large_write_peak_stays_a_small_multiple_of_its_body(start_server, tmp_path):
    rows = list(records(30_000))
    # Members out of order, a null and a repeated key, in a few records: read as the first keeps them.
    rows[5] = dict(reversed(list(rows[5].items())))
    rows[6]["note"] = None
    target = tmp_path / "big.xlsx"
    body = json.dumps({"file_path": str(target), "sheet_name": "Data", "data": rows}).encode()
    body = body.replace(b'"id": "7",', b'"id": "seven", "id": "7",', 1)
    assert len(body) > 4 << 20

    server = start_server()
    idle = peak_kb(server)
    reply = server.request("POST", "/api/v1/write", body=body, timeout=120)
    assert reply.status == 200, reply.body[:300]
    assert json.loads(reply.body)["data"]["rows_written"] == len(rows)
    grown = peak_kb(server) - idle
    # Holding the records as strings, and the parts whole several times over, took 12x; the sheet's
    # text held whole beside its cells, 5.5x. Under the sanitizers their shadow memory and quarantine
    # say nothing of ours.
    if not os.environ.get("TABULON_SANITIZED"):
        assert grown * 1024 < 5 * len(body), f"{grown} kB for a body of {len(body) >> 10} kB"

    book = openpyxl.load_workbook(target, read_only=True)
    written = [list(r) for r in book["Data"].iter_rows(values_only=True)]
    expected = [MEMBERS] + [[r[m] or "" for m in MEMBERS] for r in rows]
    assert written == expected
