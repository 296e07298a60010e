"""GET /metrics: the Prometheus text format, and counters that follow the requests."""
import re

SAMPLE = re.compile(r'^([a-z_]+)(\{[a-z_]+="[^"\n]*"(,[a-z_]+="[^"\n]*")*\})? (\d+(\.\d+)?)$')


def metric_value(text, name, labels=""):
    """The sum of the samples of `name` whose labels contain `labels`."""
    total = 0.0
    for line in text.splitlines():
        match = SAMPLE.match(line)
        if match and match.group(1) == name and labels in (match.group(2) or ""):
            total += float(match.group(4))
    return total


def test_metrics_format_and_counters_follow_requests(start_server, tmp_path):
    server = start_server()
    before = server.get("/metrics").body.decode()
    path = str(tmp_path / "m.xlsx")
    assert server.post_json("/api/v1/write", {"file_path": path, "data": [{"a": "1"}]}).status == 200
    assert server.get("/api/v1/health").status == 200
    assert server.get("/nowhere").status == 404
    assert server.post_json("/api/v1/read", {"file_path": str(tmp_path / "absent.xlsx")}).status == 400
    reply = server.get("/metrics")
    assert reply.status == 200 and reply.header("Content-Type").startswith("text/plain; version=0.0.4")
    text = reply.body.decode()

    families = set()
    for line in text.splitlines():
        if line.startswith("# TYPE "):
            name = line.split()[2]
            assert name not in families  # each family once, its samples together
            families.add(name)
        elif not line.startswith("# HELP "):
            assert SAMPLE.match(line), line

    def grew(name, labels=""):
        return metric_value(text, name, labels) - metric_value(before, name, labels)

    assert grew("tabulon_http_requests_total", 'route="/api/v1/write",code="200"') == 1
    assert grew("tabulon_http_requests_total", 'route="/api/v1/health",code="200"') == 1
    assert grew("tabulon_http_requests_total", 'route="/api/v1/read",code="400"') == 1
    assert grew("tabulon_http_requests_total", 'route="unmatched",code="404"') == 1
    assert grew("tabulon_http_request_duration_seconds_count", 'route="/api/v1/write"') == 1
    assert grew("tabulon_http_request_duration_seconds_bucket", 'route="/api/v1/write",le="+Inf"') == 1
    assert metric_value(text, "tabulon_http_request_duration_seconds_sum", 'route="/api/v1/write"') > 0
    assert grew("tabulon_workbook_saves_total") == 1
    assert grew("tabulon_workbook_saved_bytes_total") == (tmp_path / "m.xlsx").stat().st_size
    assert grew("tabulon_http_received_bytes_total") > 0 and grew("tabulon_http_sent_bytes_total") > 0
    assert metric_value(text, "tabulon_http_requests_in_flight") >= 1  # this scrape, at least
    assert re.search(r'^tabulon_build_info\{version="\d+\.\d+\.\d+"\} 1$', text, re.M)


def test_replies_the_server_gives_by_itself_are_counted_and_not_logged(start_server):
    server = start_server(env={"TABULON_MAX_BODY_MB": "1"})
    before = server.get("/metrics").body.decode()
    mark = server.mark()
    assert server.exchange(b"GARBAGE\r\n\r\n").startswith(b"HTTP/1.1 400 ")
    assert server.exchange(b"GET /api/v1/%zz HTTP/1.1\r\nHost: x\r\n\r\n").startswith(b"HTTP/1.1 400 ")
    assert server.exchange(b"POST /api/v1/read HTTP/1.1\r\nHost: x\r\nContent-Length: 2000000\r\n\r\n").startswith(
        b"HTTP/1.1 413 ")
    assert server.exchange(b"POST /api/v1/write HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
                           ).startswith(b"HTTP/1.1 501 ")
    assert server.exchange(b"GET /api/v1/health HTTP/1.1\r\nHost: x\r\n" + b"X-Big: " + b"y" * 70000 + b"\r\n\r\n"
                           ).startswith(b"HTTP/1.1 431 ")
    assert server.get("/api/v1/health/").status == 301
    assert server.request("POST", "/api/v1/read/", body="{}").status == 307
    assert server.exchange(b"OPTIONS * HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").startswith(b"HTTP/1.1 200 ")
    assert server.stdout_since(mark) == ""  # the access log has no line for these
    text = server.get("/metrics").body.decode()

    def grew(labels):
        return metric_value(text, "tabulon_http_requests_total", labels) - \
            metric_value(before, "tabulon_http_requests_total", labels)

    assert grew('route="unmatched",code="400"') == 2
    assert grew('route="/api/v1/read",code="413"') == 1
    assert grew('route="/api/v1/write",code="501"') == 1
    assert grew('code="431"') == 1
    assert grew('route="unmatched",code="301"') == 1
    assert grew('route="unmatched",code="307"') == 1
    assert grew('route="unmatched",code="200"') == 1
    assert grew("") == 9
    assert metric_value(text, "tabulon_http_request_duration_seconds_count", 'route="unmatched"') == 5
