"""Several instances over one folder, directly and behind nginx as deploy/ describes them: no
write is lost, whichever instance takes it."""
import http.client
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

import openpyxl
import pytest

from conftest import Reply, free_port
from test_service_metrics import metric_value

SOURCE = os.environ.get("TABULON_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
DEPLOY = os.path.join(SOURCE, "deploy")
CLIENTS = 16  # eight for each instance
WRITES = 50


class Nginx:
    """nginx from Debian in the foreground with the example upstream, ports rewritten."""

    def __init__(self, ports):
        self.port = free_port()
        self.dir = tempfile.mkdtemp(prefix="tabulon-nginx-")
        with open(os.path.join(DEPLOY, "nginx-tabulon.conf")) as f:
            site = f.read()
        site = site.replace("127.0.0.1:8081", f"127.0.0.1:{ports[0]}")
        site = site.replace("127.0.0.1:8082", f"127.0.0.1:{ports[1]}")
        site = site.replace("127.0.0.1:8080", f"127.0.0.1:{self.port}")
        conf = os.path.join(self.dir, "nginx.conf")
        with open(conf, "w") as f:
            f.write(f"""pid {self.dir}/nginx.pid;
error_log {self.dir}/error.log;
events {{ worker_connections 256; }}
http {{
    access_log off;
    client_body_temp_path {self.dir}/body;
    proxy_temp_path {self.dir}/proxy;
    {site}
}}
""")
        self.process = subprocess.Popen(["/usr/sbin/nginx", "-p", self.dir, "-c", conf, "-g", "daemon off;"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not os.path.exists(os.path.join(self.dir, "nginx.pid")):
            assert self.process.poll() is None and time.monotonic() < deadline, "nginx did not start"
            time.sleep(0.05)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        shutil.rmtree(self.dir, ignore_errors=True)


def write_records(target, path, client):
    """One client: each write puts one record, its own, on its own rows of its own sheet."""
    for n in range(WRITES):
        reply = target.post_json("/api/v1/write", {
            "file_path": path, "sheet_name": f"c{client}", "start_row": 2 * n + 1,
            "data": [{"client": str(client), "write": str(n)}]})
        assert reply.status == 200, reply.body


# The only name the instances answer to, as TABULON_ALLOWED_HOSTS: clients name it whether they
# reach an instance directly or through nginx.
HOST = "localhost"


@pytest.mark.parametrize("front", ["direct", "nginx"])
def test_two_instances_on_one_folder_lose_no_write(start_server, tmp_path, front):
    instances = [start_server(env={"TABULON_ALLOWED_HOSTS": HOST}) for _ in range(2)]
    nginx = Nginx([s.port for s in instances]) if front == "nginx" else None
    try:
        if nginx:
            targets = [Via(nginx.port)] * CLIENTS
        else:
            targets = [Via(instances[c % 2].port) for c in range(CLIENTS)]
        path = str(tmp_path / "shared.xlsx")
        with ThreadPoolExecutor(CLIENTS) as pool:
            for f in [pool.submit(write_records, targets[c], path, c) for c in range(CLIENTS)]:
                f.result()
    finally:
        if nginx:
            nginx.stop()

    book = openpyxl.load_workbook(path, read_only=True)
    tables = 0
    for client in range(CLIENTS):
        rows = list(book[f"c{client}"].iter_rows(values_only=True))
        for n in range(WRITES):
            assert rows[2 * n] == ("client", "write") and rows[2 * n + 1] == (str(client), str(n))
            tables += 1
    assert tables == CLIENTS * WRITES
    assert not [f for f in os.listdir(tmp_path) if f != "shared.xlsx"]  # no lock or temporary file left
    waits = sum(metric_value(Via(s.port).request("GET", "/metrics").body.decode(),
                             "tabulon_workbook_lock_waits_total", 'lock="file"') for s in instances)
    assert waits > 0  # the instances did meet at the file lock


def test_nginx_passes_the_client_host_and_request_id(start_server, tmp_path):
    instances = [start_server(env={"TABULON_ALLOWED_HOSTS": HOST}) for _ in range(2)]
    nginx = Nginx([s.port for s in instances])
    try:
        front = Via(nginx.port)
        write = {"file_path": str(tmp_path / "book.xlsx"), "data": [{"a": "1"}]}
        # Each case twice: with no request in flight, the balancer takes the instances in turn.
        for host, status in [(f"{HOST}:{nginx.port}", 200), (HOST.upper(), 200),
                             ("rebound.example", 421), (f"127.0.0.1:{nginx.port}", 421)]:
            for _ in range(2):
                health = front.request("GET", "/api/v1/health", host=host)
                written = front.request("POST", "/api/v1/write", write, host=host)
                assert (health.status, written.status) == (status, status), (host, health.body, written.body)
                if status == 421:  # the name as nginx passes it on: lower-cased, without the port
                    refused = f"host not allowed: {host.split(':')[0].lower()}"
                    assert json.loads(written.body) == {"success": False, "error": refused, "code": "host_not_allowed"}

        given = front.request("GET", "/api/v1/health", headers={"X-Request-Id": "client-7"})
        assert given.header("X-Request-Id") == "client-7"
        # Without one, nginx's: random throughout, where the two instances' own ids would share
        # two prefixes (a process's random half and a counter).
        made = [front.request("GET", "/api/v1/health").header("X-Request-Id") for _ in range(6)]
        assert all(re.fullmatch(r"[0-9a-f]{32}", m) for m in made) and len({m[:16] for m in made}) == 6, made
    finally:
        nginx.stop()


class Via:
    """Requests to a port of this host, naming the host as a client that reached it by that name."""

    def __init__(self, port):
        self.port = port

    def request(self, method, target, payload=None, host=None, headers=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            sent = {"Host": host or f"{HOST}:{self.port}", **(headers or {})}
            if payload is not None:
                sent["Content-Type"] = "application/json"
            conn.request(method, target, body=None if payload is None else json.dumps(payload), headers=sent)
            response = conn.getresponse()
            return Reply(response.status, response.getheaders(), response.read())
        finally:
            conn.close()

    def post_json(self, target, payload):
        return self.request("POST", target, payload)
