"""The systemd unit of deploy/ as `make install` lays it out: valid, sandboxed, and with its settings
the service answers on loopback alone, inside its served folder alone."""
import ipaddress
import os
import pathlib
import re
import shutil
import socket
import stat
import subprocess
import time

import pytest

from conftest import BINARY, free_port, server_environment
from test_service_instances import Via

SOURCE = os.environ.get("TABULON_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
UNIT = os.path.join(SOURCE, "deploy", "tabulon@.service")
HIGHEST_EXPOSURE = 3.0


def service_settings(text):
    """The [Service] section's (key, value) pairs in order."""
    settings, section = [], None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("["):
            section = line
        elif section == "[Service]" and line and not line.startswith("#"):
            key, _, value = line.partition("=")
            settings.append((key, value))
    return settings


def unit_environment(text, instance):
    return dict(value.replace("%i", instance).split("=", 1)
                for key, value in service_settings(text) if key == "Environment")


def install(destination, prefix):
    """`make install` without its build: the binary the tests run stands for the one built."""
    if not BINARY:
        pytest.skip("TABULON_BIN is not set")
    done = subprocess.run(["make", "--no-print-directory", "-C", SOURCE, "install-built",
                           f"BUILD={os.path.dirname(BINARY)}", f"DESTDIR={destination}", f"PREFIX={prefix}"],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr


@pytest.mark.parametrize("prefix", ["/usr/local", "/opt/tabulon"])
def test_installed_unit_runs_the_installed_binary_and_passes_systemd_checks(tmp_path, prefix):
    install(tmp_path, prefix)
    binary = tmp_path / prefix.lstrip("/") / "bin" / "tabulon"
    unit = tmp_path / "etc" / "systemd" / "system" / "tabulon@.service"
    assert stat.S_IMODE(binary.stat().st_mode) == 0o755 and binary.read_bytes() == pathlib.Path(BINARY).read_bytes()
    assert stat.S_IMODE(unit.stat().st_mode) == 0o644
    with open(UNIT) as f:
        shipped = service_settings(f.read())
    installed = service_settings(unit.read_text())
    assert [v for k, v in installed if k == "ExecStart"] == [f"{prefix}/bin/tabulon"]
    assert [s for s in installed if s[0] != "ExecStart"] == [s for s in shipped if s[0] != "ExecStart"]

    if shutil.which("systemd-analyze") is None:
        pytest.skip("systemd-analyze is not installed")
    # The unit's dependencies (sysinit.target, ...) as the host has them, under the same root.
    shutil.copytree("/usr/lib/systemd/system", tmp_path / "usr" / "lib" / "systemd" / "system", symlinks=True)
    analyze = ["systemd-analyze", f"--root={tmp_path}"]
    verified = subprocess.run([*analyze, "verify", "tabulon@8081.service"], capture_output=True, text=True)
    assert verified.returncode == 0 and not verified.stderr, verified.stderr
    reviewed = subprocess.run([*analyze, "security", "--offline=true", "--no-pager", "tabulon@8081.service"],
                              capture_output=True, text=True)
    score = re.search(r"Overall exposure level for tabulon@8081\.service: (\d+\.\d+)", reviewed.stdout)
    assert score, reviewed.stdout + reviewed.stderr
    assert float(score.group(1)) < HIGHEST_EXPOSURE, reviewed.stdout


def this_hosts_other_address():
    """An address of this host that is not loopback, or None."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            s.connect(("192.0.2.1", 9))  # no packet is sent: this only picks the outgoing address
        except OSError:
            return None
        address = s.getsockname()[0]
    return None if ipaddress.ip_address(address).is_loopback else address


def test_shipped_settings_serve_loopback_and_the_served_folder_only(start_server, tmp_path):
    with open(UNIT) as f:
        text = f.read()
    settings = dict(service_settings(text))
    env = unit_environment(text, "8081")
    assert env["PORT"] == "8081" and ipaddress.ip_address(env["TABULON_LISTEN"]).is_loopback
    assert settings["WorkingDirectory"] == env["TABULON_ROOT"]
    assert env["TABULON_ROOT"] in settings["ReadWritePaths"].split()
    assert (settings["IPAddressDeny"], settings["IPAddressAllow"]) == ("any", "localhost")

    # The same settings over a folder of the test's own.
    served = tmp_path / "served"
    served.mkdir()
    env["TABULON_ROOT"] = str(served)
    server = start_server(env={k: v for k, v in env.items() if k != "PORT"},
                          preexec_fn=lambda: os.chdir(served))
    assert server.get("/api/v1/health").status == 200
    written = server.post_json("/api/v1/write", {"file_path": "book.xlsx", "data": [{"a": "1"}]})
    assert written.status == 200 and os.listdir(served) == ["book.xlsx"], written.body
    outside = server.post_json("/api/v1/write", {"file_path": str(tmp_path / "book.xlsx"), "data": [{"a": "1"}]})
    assert outside.status == 403 and not (tmp_path / "book.xlsx").exists()

    other = this_hosts_other_address()
    if other is None:
        pytest.skip("this host has no address but loopback")
    with pytest.raises(ConnectionRefusedError):
        socket.create_connection((other, server.port), timeout=10).close()


def allowed_system_calls(unit_text):
    """What the unit's SystemCallFilter= lines allow, their groups as this systemd expands them."""
    listing = subprocess.run(["systemd-analyze", "syscall-filter", "--no-pager"],
                             capture_output=True, text=True, check=True).stdout
    groups, group = {}, None
    for line in listing.splitlines():
        if line.startswith("@"):
            group = groups.setdefault(line.split()[0], [])
        elif line.strip() and not line.strip().startswith("#") and group is not None:
            group.append(line.split()[0])

    def calls(name):
        return set().union(*map(calls, groups[name])) if name.startswith("@") else {name}

    allowed = set()
    for key, value in service_settings(unit_text):
        if key == "SystemCallFilter":
            named = set().union(*map(calls, value.lstrip("~").split()))
            allowed = allowed - named if value.startswith("~") else allowed | named
    return allowed


# Refused with EPERM, which a save takes as not being allowed to give the file away.
REFUSED_AND_HANDLED = {"fchown"}


def test_server_makes_no_system_call_the_unit_refuses(tmp_path):
    """A call the unit refuses fails only where the unit runs the process: every call of a start,
    of the routes that touch files and of a stop, traced, is allowed or refused in a way handled."""
    if not BINARY:
        pytest.skip("TABULON_BIN is not set")
    if shutil.which("strace") is None or shutil.which("systemd-analyze") is None:
        pytest.skip("strace and systemd-analyze are needed")
    if os.environ.get("TABULON_SANITIZED"):
        pytest.skip("the sanitizers' runtime makes calls of its own, and is never installed")
    with open(UNIT) as f:
        text = f.read()
    served = tmp_path / "served"
    served.mkdir()
    shutil.copy(os.path.join(os.environ.get("TABULON_DATA_DIR", ""), "fixtures",
                             "encrypted-agile-sha512-empty-password.xlsx"), served / "locked.xlsx")
    port = free_port()
    env = {**unit_environment(text, str(port)), "TABULON_ROOT": str(served)}
    trace = tmp_path / "trace"
    strace = subprocess.Popen(["strace", "-f", "-qq", "-o", str(trace), BINARY], cwd=served,
                              env=server_environment(port, env), stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 60
        while True:
            if strace.poll() is not None:
                pytest.skip(f"strace could not run the server: {strace.stderr.read().decode()}")
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                assert time.monotonic() < deadline, "the traced server did not listen"
                time.sleep(0.05)
        server = Via(port)
        book = {"file_path": "book.xlsx", "data": [{"name": "Ann", "age": "31"}]}
        for method, target, payload in [
                ("GET", "/api/v1/health", None),
                ("POST", "/api/v1/write", book),
                ("POST", "/api/v1/write", book),  # over the file: takes its attributes back
                ("POST", "/api/v1/read", {"file_path": "book.xlsx", "sheet_name": "Sheet1"}),
                ("GET", "/api/v1/file-info?file_path=locked.xlsx", None),
                ("POST", "/api/v1/chart", {"file_path": "book.xlsx", "chart_type": "col",
                                           "data_range": "Sheet1!$B$2:$B$2", "title": "Age"}),
                ("POST", "/api/v1/values/update", {"file_path": "book.xlsx", "range": "Sheet1!A3",
                                                   "values": [["x"]]}),
                ("GET", "/metrics", None)]:
            reply = server.request(method, target, payload)
            assert reply.status == 200, (target, reply.body)
        with open(f"/proc/{strace.pid}/task/{strace.pid}/children") as f:
            os.kill(int(f.read().split()[0]), 15)
        strace.wait(timeout=60)
    finally:
        if strace.poll() is None:
            strace.kill()
            strace.wait()
    calls = re.findall(r"^\d+ +([a-z0-9_]+)\((.*)$", trace.read_text(), re.MULTILINE)
    used = {name for name, _ in calls}
    assert "execve" in used and used & {"renameat", "renameat2"} and "setpriority" in used  # the trace saw the work
    refused = used - allowed_system_calls(text)
    assert refused <= REFUSED_AND_HANDLED, sorted(refused)
    # MemoryDenyWriteExecute: no mapping both writable and executable, none made executable later.
    for name, arguments in calls:
        if name in ("mmap", "mprotect", "pkey_mprotect") and "PROT_EXEC" in arguments:
            assert name == "mmap" and "PROT_WRITE" not in arguments, (name, arguments)
