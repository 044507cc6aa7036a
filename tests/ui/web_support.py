"""What the web display's tests share: poolsim started with --display=web in a scratch directory,
a WebSocket client small enough to send the frames a browser never would, and waiting for what a
test looks for instead of sleeping."""

import base64
import os
import shutil
import signal
import socket
import struct
import subprocess
import time
import urllib.error
import urllib.parse
import urllib.request

POOLSIM = os.environ.get("POOLSIM", "")
SOURCE_DIR = os.environ.get("POOLSIM_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
# The pair every test of whole runs starts from (tests/support/ancestor_pairs.h).
ANCESTORS = os.path.join(SOURCE_DIR, "data", "ancestors", "one-ended-pair")
# Far longer than anything waited for takes; only a fault reaches it.
PATIENCE = 90.0


def wait_until(what, check, timeout=PATIENCE):
    """Polls check() until it gives something true, and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"waited {timeout:.0f} s for {what}")
        time.sleep(0.02)


class WebRun:
    """poolsim --display=web in `directory`, listening on a free port of `listen`."""

    def __init__(self, directory, *options, listen="127.0.0.1:0"):
        self.directory = str(directory)
        for name in ("Cell.1", "Cell.2"):
            shutil.copy(os.path.join(ANCESTORS, name), self.directory)
        shutil.copy(os.path.join(SOURCE_DIR, "data", "helix.img"), self.directory)
        self.process = subprocess.Popen(
            [POOLSIM, "--display=web", f"--listen={listen}", "--quiet", "--seed=5", *options],
            cwd=self.directory, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            text=True)
        line = self.process.stdout.readline()
        assert "the run is shown at " in line, f"no address printed: {line!r} {self.process.stderr.read()}"
        self.url = line.split("the run is shown at ", 1)[1].strip()
        parts = urllib.parse.urlsplit(self.url)
        self.port = parts.port
        self.path = parts.path  # "/" or "/TOKEN/"
        # Whatever name the address gives the machine, the tests reach it on loopback.
        self.local_url = f"http://127.0.0.1:{self.port}{self.path}"

    def get(self, path, headers=None):
        """(status, body) of a GET of path below the page's address."""
        request = urllib.request.Request(self.local_url + path, headers=headers or {})
        try:
            with urllib.request.urlopen(request, timeout=30) as response:
                return response.status, response.read()
        except urllib.error.HTTPError as error:
            return error.code, error.read()

    def running(self):
        return self.process.poll() is None

    def interrupt(self):
        self.process.send_signal(signal.SIGINT)
        return self.wait()

    def wait(self, timeout=PATIENCE):
        return self.process.wait(timeout=timeout)

    def close(self):
        if self.running():
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()


class RawSocket:
    """A TCP connection to the run's server that sends what it is told, however wrong."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.pending = b""

    def send(self, data):
        self.sock.sendall(data)

    def receive(self, count):
        while len(self.pending) < count:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed by the server")
            self.pending += chunk
        data, self.pending = self.pending[:count], self.pending[count:]
        return data

    def response_head(self):
        """The status code of an HTTP response, with its header block read."""
        while b"\r\n\r\n" not in self.pending:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed before a response")
            self.pending += chunk
        head, self.pending = self.pending.split(b"\r\n\r\n", 1)
        return int(head.split(b" ", 2)[1])

    def closed_by_server(self):
        """True once the server has closed the connection (whatever it sent before)."""
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    return True
        except (ConnectionResetError, BrokenPipeError):
            return True

    def close(self):
        self.sock.close()


def upgrade_request(path, host, origin=None):
    key = base64.b64encode(os.urandom(16)).decode()
    lines = [f"GET {path} HTTP/1.1", f"Host: {host}", "Upgrade: websocket", "Connection: Upgrade",
             f"Sec-WebSocket-Key: {key}", "Sec-WebSocket-Version: 13"]
    if origin is not None:
        lines.append(f"Origin: {origin}")
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def ws_frame(payload, opcode=1, masked=True, declared_length=None):
    """One WebSocket frame as a client sends it; declared_length lies about its size."""
    length = len(payload) if declared_length is None else declared_length
    head = bytes([0x80 | opcode])
    mask_bit = 0x80 if masked else 0
    if length < 126:
        head += bytes([mask_bit | length])
    elif length < 65536:
        head += bytes([mask_bit | 126]) + struct.pack(">H", length)
    else:
        head += bytes([mask_bit | 127]) + struct.pack(">Q", length)
    if not masked:
        return head + payload
    mask = os.urandom(4)
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


class Viewer(RawSocket):
    """A viewer's WebSocket: the handshake done, then the server's messages one by one."""

    def __init__(self, run):
        super().__init__(run.port)
        self.send(upgrade_request(run.path + "ws", f"127.0.0.1:{run.port}"))
        status = self.response_head()
        assert status == 101, f"the handshake got {status}"

    def message(self):
        """(opcode, payload) of the next whole message; pings are answered."""
        while True:
            first, second = self.receive(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self.receive(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self.receive(8))[0]
            payload = self.receive(length)
            opcode = first & 0x0F
            if opcode == 9:
                self.send(ws_frame(payload, opcode=10))
                continue
            if opcode == 8:
                raise ConnectionError("closed by the server")
            return opcode, payload

    def text(self, message):
        self.send(ws_frame(message.encode()))
