"""Starts the real server binary on a free loopback port for the API tests.

Fixtures:
  server        one shared server for the session (PORT set, default environment)
  start_server  factory: start_server(env={...}, args=[...], preexec_fn=...) -> Server, stopped
                after the test
  run_server    run_server(env={...}, timeout=...) -> (exit status, stdout, stderr) for a
                server expected to exit by itself (start-up failures)
  libreoffice   libreoffice(paths, to, outdir): LibreOffice converts workbooks, one profile per session

Checks of written files by independent readers (tests that use `libreoffice`, those marked
independent_reader, and checks guarded by INDEPENDENT_READERS) are skipped when
TABULON_SKIP_INDEPENDENT_READERS=1: CI runs them in one build.
"""
import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time

import pytest

BINARY = os.environ.get("TABULON_BIN", "")
DATA_DIR = os.environ.get("TABULON_DATA_DIR", "")
# Workbooks made by desktop and online spreadsheet applications, with their cached results.
CORPUS = os.path.join(DATA_DIR or os.path.join(os.path.dirname(__file__), "..", "data"), "corpus")
SANITIZER_FINDING = re.compile(r"(?:WARNING|ERROR): \w+Sanitizer: [^\n]*")
# False where CI runs the checks of written files by other readers in another build.
INDEPENDENT_READERS = os.environ.get("TABULON_SKIP_INDEPENDENT_READERS") != "1"
# Sanitized servers run several times slower: waits that are the behaviour under test stretch by this.
SLOWDOWN = 3 if os.environ.get("TABULON_SANITIZED") else 1


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "concurrency: several clients load the server at once (the ThreadSanitizer build runs these)")
    config.addinivalue_line(
        "markers", "independent_reader: checks written files with another reader (skipped where CI ran them)")


def pytest_collection_modifyitems(config, items):
    if INDEPENDENT_READERS:
        return
    skip = pytest.mark.skip(reason="independent readers run in another build")
    for item in items:
        if "libreoffice" in item.fixturenames or item.get_closest_marker("independent_reader"):
            item.add_marker(skip)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def server_environment(port, extra=None):
    env = {k: v for k, v in os.environ.items() if k != "PORT"}
    if port is not None:
        env["PORT"] = str(port)
    env.update(extra or {})
    return env


class Reply:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers  # list of (name, value) as sent
        self.body = body

    def header(self, name, default=None):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return default

    def json(self):
        return json.loads(self.body)


class Server:
    """A running server whose standard output and error go to files the test can read."""

    def __init__(self, env=None, port=None, args=(), preexec_fn=None):
        if not BINARY:
            pytest.skip("TABULON_BIN is not set")
        self.port = port or free_port()
        self.host = "127.0.0.1"
        self._dir = tempfile.TemporaryDirectory(prefix="tabulon-api-")
        self.stdout_path = os.path.join(self._dir.name, "stdout")
        self.stderr_path = os.path.join(self._dir.name, "stderr")
        self.settings = {name: value for name, value in (env or {}).items() if name.startswith("TABULON_") and value}
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen(
                [BINARY, *args], env=server_environment(self.port, env), stdin=subprocess.DEVNULL,
                stdout=out, stderr=err, preexec_fn=preexec_fn)
        self._wait_until_listening()

    def _wait_until_listening(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError(f"server exited with {self.process.returncode}: {self.stderr()}")
            try:
                socket.create_connection((self.host, self.port), timeout=0.5).close()
                break
            except OSError:
                time.sleep(0.02)
        else:
            raise RuntimeError("server did not start listening")
        # Given a setting, the server says where it listens a moment after the port takes
        # connections; tests read the start-up lines whole.
        if self.settings:
            while "Listening on" not in self.stderr() and time.monotonic() < deadline:
                time.sleep(0.01)

    # Logs -----------------------------------------------------------------------------------
    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read().decode("utf-8", "surrogateescape")

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "surrogateescape")

    def stdout_lines(self):
        return self.stdout().splitlines()

    def stderr_lines(self):
        return self.stderr().splitlines()

    def mark(self):
        """A position in both logs; pass it to stdout_since / stderr_since."""
        return (len(self.stdout().encode("utf-8", "surrogateescape")),
                len(self.stderr().encode("utf-8", "surrogateescape")))

    def stdout_since(self, mark):
        return self.stdout().encode("utf-8", "surrogateescape")[mark[0]:].decode("utf-8", "surrogateescape")

    def stderr_since(self, mark):
        return self.stderr().encode("utf-8", "surrogateescape")[mark[1]:].decode("utf-8", "surrogateescape")

    # Requests -------------------------------------------------------------------------------
    def request(self, method, target, body=None, headers=None, timeout=60):
        """One request on a fresh connection; the target is sent exactly as given."""
        conn = http.client.HTTPConnection(self.host, self.port, timeout=timeout)
        try:
            if isinstance(body, (dict, list)):
                body = json.dumps(body)
            if isinstance(body, str):
                body = body.encode("utf-8")
            conn.putrequest(method, target, skip_accept_encoding=True)
            for name, value in (headers or {}).items():
                conn.putheader(name, value)
            if body is not None:
                conn.putheader("Content-Length", str(len(body)))
            conn.endheaders(body)
            response = conn.getresponse()
            data = response.read()
            return Reply(response.status, response.getheaders(), data)
        finally:
            conn.close()

    def get(self, target, **kw):
        return self.request("GET", target, **kw)

    def post_json(self, target, payload, **kw):
        return self.request("POST", target, body=payload, **kw)

    def peak_rss(self):
        """The server's peak resident memory in bytes (VmHWM)."""
        with open(f"/proc/{self.process.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
        raise AssertionError("no VmHWM")

    def assert_health(self):
        """Health answers (a server that cannot would let the request time out)."""
        assert self.get("/api/v1/health", timeout=10 * SLOWDOWN).status == 200

    def connect(self, timeout=10):
        return socket.create_connection((self.host, self.port), timeout=timeout)

    def exchange(self, raw, timeout=5):
        """Sends raw bytes on a fresh connection and returns all bytes until the server closes
        or nothing more arrives within the timeout."""
        with self.connect(timeout) as s:
            s.sendall(raw)
            return read_until_quiet(s, timeout)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        # A sanitizer's finding does not always stop the server (a race found after the last reply).
        finding = SANITIZER_FINDING.search(self.stderr())
        self._dir.cleanup()
        assert not finding, f"the server reported: {finding.group(0)}"


def closed_within(sock, seconds):
    """Whether the server closes the connection within that many seconds; what it sends on the
    way is read and dropped."""
    sock.settimeout(seconds)
    deadline = time.monotonic() + seconds
    try:
        while time.monotonic() < deadline:
            if not sock.recv(65536):
                return True
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False
    return False


def read_until_quiet(sock, timeout=5):
    sock.settimeout(timeout)
    chunks = []
    while True:
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            break
        except ConnectionResetError:
            break
        if not chunk:
            break
        chunks.append(chunk)
    return b"".join(chunks)


@pytest.fixture(scope="session")
def server():
    s = Server()
    yield s
    s.stop()


@pytest.fixture
def start_server():
    started = []

    def start(env=None, port=None, args=(), preexec_fn=None):
        s = Server(env=env, port=port, args=args, preexec_fn=preexec_fn)
        started.append(s)
        return s

    yield start
    for s in started:
        s.stop()


@pytest.fixture
def run_server():
    def run(env=None, port=None, timeout=10):
        if not BINARY:
            pytest.skip("TABULON_BIN is not set")
        completed = subprocess.run(
            [BINARY], env=server_environment(port, env), stdin=subprocess.DEVNULL,
            capture_output=True, timeout=timeout)
        return (completed.returncode, completed.stdout.decode("utf-8", "replace"),
                completed.stderr.decode("utf-8", "replace"))

    return run


def read_rows(server, path, sheet=""):
    """The rows the read route gives for a sheet (the first when none is named); fails on any other
    status than 200."""
    reply = server.post_json("/api/v1/read", {"file_path": str(path), "sheet_name": sheet})
    assert reply.status == 200, reply.body
    return reply.json()["data"]["rows"]


@pytest.fixture(scope="session")
def libreoffice(tmp_path_factory):
    soffice = shutil.which("soffice")
    if not soffice:
        pytest.fail("LibreOffice is a test dependency (scripts/install-deps)")
    # Making a profile is most of a first start: the session's conversions share one.
    profile = tmp_path_factory.mktemp("lo-profile")

    def convert(paths, to, outdir, timeout=600):
        subprocess.run([soffice, f"-env:UserInstallation=file://{profile}", "--headless", "--norestore",
                        "--convert-to", to, "--outdir", str(outdir), *(str(p) for p in paths)],
                       check=True, capture_output=True, timeout=timeout)

    return convert
