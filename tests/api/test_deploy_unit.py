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

import pytest

from conftest import BINARY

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
    assert settings["WorkingDirectory"] == env["TABULON_ROOT"] and env["TABULON_ROOT"] in settings["ReadWritePaths"].split()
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
