"""A proxy in front of the test scheduler's socket that can slow down every
request or stall chosen IPP operations, as a print server far away or gone
quiet would.

    proxy = IppProxy(cups.env["CUPS_SERVER"])   # listens on proxy.path
    proxy.delay = 0.15                          # each request waits this long before it goes on
    proxy.stall("Print-Job", "front_desk")      # such requests are read, never passed on nor answered
    proxy.stall_nothing()                       # from now on; requests stalled so far stay so
    proxy.stalled("Print-Job")                  # how many such requests were stalled
    proxy.close()

Clients reach it with CUPS_SERVER=<proxy.path>. It reads each HTTP request
whole (its body by length or in chunks), looks at the IPP operation and the
queue of its "printer-uri", and passes it on with its length; the answers
come back as the scheduler sends them. It answers "Expect: 100-continue"
itself, since it reads the body before it passes the request on.
"""

import os
import socket
import tempfile
import threading
import time

OPERATIONS = {
    "Print-Job": 0x0002,
    "Validate-Job": 0x0004,
    "Create-Job": 0x0005,
    "Send-Document": 0x0006,
    "Get-Printer-Attributes": 0x000B,
    "CUPS-Get-Printers": 0x4002,
}


def ipp_operation(body):
    """The operation code of an IPP request and the value of its "printer-uri", when it has one."""
    if len(body) < 8:
        return None, None
    operation = int.from_bytes(body[2:4], "big")
    i, uri = 8, None
    while i < len(body):
        tag = body[i]
        i += 1
        if tag == 0x03:  # end of the attributes
            break
        if tag < 0x10:  # the start of a group
            continue
        if i + 2 > len(body):
            break
        name_length = int.from_bytes(body[i:i + 2], "big")
        name = body[i + 2:i + 2 + name_length]
        i += 2 + name_length
        value_length = int.from_bytes(body[i:i + 2], "big")
        value = body[i + 2:i + 2 + value_length]
        i += 2 + value_length
        if name == b"printer-uri":
            uri = value.decode(errors="replace")
    return operation, uri


class _Reader:
    def __init__(self, conn):
        self.conn = conn
        self.buffer = b""

    def _fill(self):
        data = self.conn.recv(65536)
        if not data:
            raise EOFError
        self.buffer += data

    def until(self, marker):
        while marker not in self.buffer:
            self._fill()
        head, self.buffer = self.buffer.split(marker, 1)
        return head + marker

    def exactly(self, count):
        while len(self.buffer) < count:
            self._fill()
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data


class IppProxy:
    def __init__(self, upstream):
        self.upstream = upstream
        self.delay = 0.0
        self.dir = tempfile.mkdtemp(prefix="tamvo-ipp-proxy-")
        os.chmod(self.dir, 0o755)
        self.path = os.path.join(self.dir, "cups.sock")
        self.env = {"CUPS_SERVER": self.path}
        self._lock = threading.Lock()
        self._stalls = set()  # (operation code, queue)
        self._stalled = {}  # operation code: count
        self._sockets = []
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(self.path)
        os.chmod(self.path, 0o777)
        self.server.listen(128)
        threading.Thread(target=self._accept, daemon=True).start()

    def stall(self, operation, queue):
        """Requests of this operation for this queue are stalled from now on."""
        with self._lock:
            self._stalls.add((OPERATIONS[operation], queue))

    def stall_nothing(self):
        with self._lock:
            self._stalls.clear()

    def stalled(self, operation):
        with self._lock:
            return self._stalled.get(OPERATIONS[operation], 0)

    def close(self):
        self.server.close()
        with self._lock:
            sockets, self._sockets = self._sockets, []
        for s in sockets:
            try:
                s.close()
            except OSError:
                pass
        try:
            os.remove(self.path)
            os.rmdir(self.dir)
        except OSError:
            pass

    def _accept(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _keep(self, s):
        with self._lock:
            self._sockets.append(s)

    def _must_stall(self, body):
        operation, uri = ipp_operation(body)
        queue = uri.rsplit("/printers/", 1)[-1] if uri and "/printers/" in uri else None
        with self._lock:
            if (operation, queue) in self._stalls:
                self._stalled[operation] = self._stalled.get(operation, 0) + 1
                return True
        return False

    def _serve(self, client):
        self._keep(client)
        upstream = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._keep(upstream)
        try:
            upstream.connect(self.upstream)
        except OSError:
            client.close()
            return
        threading.Thread(target=self._answers, args=(upstream, client), daemon=True).start()
        reader = _Reader(client)
        try:
            while True:
                head = reader.until(b"\r\n\r\n")
                lines = head.decode("latin-1").split("\r\n")
                headers = [line for line in lines[1:] if line]
                fields = {}
                for line in headers:
                    name, _, value = line.partition(":")
                    fields[name.strip().lower()] = value.strip()
                if fields.get("expect", "").lower() == "100-continue":
                    client.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
                if "chunked" in fields.get("transfer-encoding", "").lower():
                    body = b""
                    while True:
                        size = int(reader.until(b"\r\n").split(b";")[0].strip(), 16)
                        if size == 0:
                            reader.until(b"\r\n")  # no trailer fields from libcups
                            break
                        body += reader.exactly(size)
                        reader.exactly(2)
                else:
                    body = reader.exactly(int(fields.get("content-length", "0")))
                if self.delay:
                    time.sleep(self.delay)
                if body and self._must_stall(body):
                    # Read and never answered: the connection stays open and silent.
                    while True:
                        reader.exactly(len(reader.buffer) + 1)
                kept = [line for line in headers
                        if line.split(":", 1)[0].strip().lower()
                        not in ("expect", "transfer-encoding", "content-length")]
                out = "\r\n".join([lines[0]] + kept + [f"Content-Length: {len(body)}", "", ""])
                upstream.sendall(out.encode("latin-1") + body)
        except (EOFError, OSError, ValueError):
            pass
        finally:
            for s in (client, upstream):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def _answers(self, upstream, client):
        try:
            while True:
                data = upstream.recv(65536)
                if not data:
                    break
                client.sendall(data)
        except OSError:
            pass
        finally:
            try:
                client.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
