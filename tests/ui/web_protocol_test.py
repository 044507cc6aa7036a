"""The web display's server against what no browser sends: refused requests, broken and oversized
WebSocket frames, floods of connections, requests without the token. Each is refused or closed,
and the run goes on; the keys and the genotype report are checked at the protocol too."""

import io
import json
import os
import re
import subprocess
import urllib.error
import urllib.request

import pytest

from web_support import POOLSIM, RawSocket, Viewer, WebRun, upgrade_request, wait_until, ws_frame

pytestmark = pytest.mark.skipif(not POOLSIM, reason="POOLSIM names no program")


@pytest.fixture
def run(tmp_path):
    web = WebRun(tmp_path)
    yield web
    web.close()


def next_status_cycle(viewer):
    while True:
        opcode, payload = viewer.message()
        if opcode == 1:
            message = json.loads(payload)
            found = re.search(r"cycle (\d+)", message["line"]) if message["type"] == "status" else None
            if found:
                return int(found.group(1))


def assert_run_goes_on(run):
    """A new viewer is served, and the cycle count it is shown moves on."""
    viewer = Viewer(run)
    first = next_status_cycle(viewer)
    wait_until("the cycle count to move on", lambda: next_status_cycle(viewer) > first)
    viewer.close()
    assert run.running()


def request(path="/", host=None, extra=""):
    return f"GET {path} HTTP/1.1\r\nHost: {host}\r\n{extra}\r\n".encode()


@pytest.mark.parametrize("name, make, status", [
    ("no HTTP at all", lambda port: b"BLAH BLAH\r\n\r\n", 400),
    ("a header block over 8 KiB", lambda port: request(host=f"127.0.0.1:{port}", extra="X-Big: " + "a" * 9000 + "\r\n"), 431),
    ("a body on a GET", lambda port: request(host=f"127.0.0.1:{port}", extra="Content-Length: 5\r\n") + b"hello", 400),
    ("another method", lambda port: f"POST / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Length: 0\r\n\r\n".encode(), 405),
    ("another site's name pointed here", lambda port: request(host="evil.example:80"), 403),
    ("a page of another site opening the WebSocket",
     lambda port: upgrade_request("/ws", f"127.0.0.1:{port}", origin="http://evil.example"), 403),
    ("a WebSocket elsewhere than /ws", lambda port: upgrade_request("/other", f"127.0.0.1:{port}"), 403),
])
def test_a_refused_request_is_answered_and_the_run_goes_on(run, name, make, status):
    client = RawSocket(run.port)
    client.send(make(run.port))
    assert client.response_head() == status, name
    assert client.closed_by_server(), name
    client.close()
    assert_run_goes_on(run)


@pytest.mark.parametrize("name, frame", [
    ("a binary message", ws_frame(b"key Enter", opcode=2)),
    ("an unmasked frame", ws_frame(b"text P", masked=False)),
    ("a frame that says it is a terabyte", ws_frame(b"text P", declared_length=1 << 40)),
    ("a message over the limit", ws_frame(b"text " + b"a" * 5000)),
    ("no message of the page's", ws_frame(b"hello")),
    ("an unknown key", ws_frame(b"key F13")),
    ("text that is no UTF-8", ws_frame(b"text \xff\xfe")),
    ("a reserved opcode", ws_frame(b"x", opcode=3)),
])
def test_a_bad_frame_closes_only_its_own_connection(run, name, frame):
    watcher = Viewer(run)
    bad = Viewer(run)
    bad.send(frame)
    assert bad.closed_by_server(), name
    bad.close()
    # The other viewer is still served, and the run goes on.
    first = next_status_cycle(watcher)
    wait_until("the cycle count to move on", lambda: next_status_cycle(watcher) > first)
    watcher.close()
    assert_run_goes_on(run)


def test_a_flood_of_connections_is_closed_and_the_run_goes_on(run):
    watcher = Viewer(run)
    flood = [RawSocket(run.port) for _ in range(150)]
    # Past the limit of connections the server closes each one as it comes.
    closed = [client for client in flood[80:] if client.closed_by_server()]
    assert len(closed) == 70
    first = next_status_cycle(watcher)
    wait_until("the cycle count to move on", lambda: next_status_cycle(watcher) > first)
    for client in flood:
        client.close()
    watcher.close()
    wait_until("a new viewer once the flood is gone", lambda: try_viewer(run))
    assert_run_goes_on(run)


def try_viewer(run):
    try:
        Viewer(run).close()
        return True
    except (AssertionError, ConnectionError, OSError):
        return False


def test_without_the_token_nothing_is_served(tmp_path):
    run = WebRun(tmp_path, listen="0.0.0.0:0")
    try:
        token = run.path.strip("/")
        assert re.fullmatch(r"[0-9a-f]{32}", token), run.url
        bare = f"http://127.0.0.1:{run.port}"
        for path in ["/", "/index.html", "/poolsim.js", "/frame.png", "/ws", "/" + "0" * 32 + "/",
                     "/" + token[:-1] + "/", "/" + token + "x/"]:
            status, _ = http_get(bare + path)
            assert status == 403, path
        for origin_path in ["/ws", "/" + "0" * 32 + "/ws"]:
            client = RawSocket(run.port)
            client.send(upgrade_request(origin_path, f"127.0.0.1:{run.port}"))
            assert client.response_head() == 403, origin_path
            client.close()
        status, page = run.get("")
        assert status == 200 and b"poolsim.js" in page
        assert run.get("frame.png")[0] == 200
        assert http_get(bare + "/" + token)[0] == 200  # redirected to the page
        viewer = Viewer(run)
        opcode, hello = viewer.message()
        assert json.loads(hello)["type"] == "hello"
        viewer.close()
    finally:
        run.close()


def http_get(url):
    try:
        with urllib.request.urlopen(url, timeout=30) as response:
            return response.status, response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


@pytest.mark.parametrize("message", ["text q", "quit"])
def test_the_q_key_and_the_quit_button_end_the_run(tmp_path, message):
    run = WebRun(tmp_path, "--summary=summary.json")
    try:
        viewer = Viewer(run)
        next_status_cycle(viewer)
        viewer.text(message)
        assert run.wait() == 0
        with open(os.path.join(run.directory, "summary.json")) as summary:
            assert json.load(summary)["cycles"] > 0
    finally:
        run.close()


def test_a_closed_page_changes_nothing(run):
    for _ in range(5):
        viewer = Viewer(run)
        next_status_cycle(viewer)
        viewer.close()
    assert_run_goes_on(run)


def leading_genotypes(viewer):
    while True:
        opcode, payload = viewer.message()
        if opcode == 1 and json.loads(payload)["type"] == "genotypes" and json.loads(payload)["rows"]:
            return json.loads(payload)["rows"]


def test_the_genotype_report_is_what_poollab_says(run, tmp_path):
    viewer = Viewer(run)
    row = leading_genotypes(viewer)[0]
    viewer.close()
    status, body = run.get(f"genotype?name={row['name']}")
    assert status == 200
    report = json.loads(body)
    assert report["name"] == row["name"]
    assert report["verdict"] in ("replicator", "parasite", "sterile")
    assert f"verdict  {report['verdict']}" in report["report"]
    # The listing is poollab show's: the words of the genotype as a genome text lists them.
    lines = report["listing"].splitlines()
    assert lines[1] == "offset word mnemonic"
    words = lines[2:]
    assert len(words) == row["length"]
    poollab = os.environ.get("POOLLAB")
    if poollab:
        genome = tmp_path / "genome.txt"
        genome.write_text("".join(line.split()[2] + "\n" for line in words))
        shown = subprocess.run([poollab, "show", str(genome)], capture_output=True, text=True, check=True)
        assert shown.stdout.splitlines()[2:] == words
    assert run.get("genotype?name=0000-nosuch")[0] == 404
    assert run.get("genotype?name=../etc")[0] == 400


def box_shown(run):
    # The message box's red border at the top left of the box, (220, 100)-(420, 130).
    from PIL import Image
    status, png = run.get("frame.png")
    return status == 200 and Image.open(io.BytesIO(png)).getpixel((222, 102)) == 4


def test_an_interrupt_ends_a_run_a_page_has_paused_and_it_is_saved(tmp_path):
    run = WebRun(tmp_path, "--save=paused")
    try:
        viewer = Viewer(run)
        next_status_cycle(viewer)
        viewer.text("text p")
        wait_until("the Paused! box", lambda: box_shown(run))
        assert run.interrupt() == 0
        for ext in (".sv1", ".sv2", ".sv3", ".svx"):
            assert os.path.exists(os.path.join(run.directory, "paused" + ext)), ext
    finally:
        run.close()
