#!/usr/bin/env python3
"""A loopback HTTPS (or plain HTTP) server for the updater's tests.

Serves the files of --root on 127.0.0.1 at a free port, printed as
"PORT <n>" on standard output once it listens. Paths with a leading
behaviour word change how a file is served:

  /cut/<file>       announces the whole length, sends half, closes
  /chunked/<file>   chunked, without a length
  /slow/<n>/<file>  announces the whole length, sends <n> bytes a second
  /status/<code>    answers that status
  /redirect/<path>  302 to /<path>
  /to-http/<path>   302 to the same path over plain http

Each request is logged to <root>/requests.log as "<path>\t<user agent>".
"""

import argparse
import http.server
import os
import ssl
import sys
import time


def make_handler(root):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):
            pass

        def send_body(self, status, body, length=None, chunked=False):
            self.send_response(status)
            self.send_header("Content-Type", "application/octet-stream")
            if chunked:
                self.send_header("Transfer-Encoding", "chunked")
            else:
                self.send_header("Content-Length", str(len(body) if length is None else length))
            self.end_headers()
            if chunked:
                for i in range(0, len(body), 4096):
                    part = body[i:i + 4096]
                    self.wfile.write(b"%x\r\n" % len(part) + part + b"\r\n")
                self.wfile.write(b"0\r\n\r\n")
            else:
                self.wfile.write(body)

        def read_file(self, rel):
            path = os.path.realpath(os.path.join(root, rel))
            if not path.startswith(os.path.realpath(root) + os.sep) or not os.path.isfile(path):
                return None
            with open(path, "rb") as f:
                return f.read()

        def do_GET(self):
            with open(os.path.join(root, "requests.log"), "a") as log:
                log.write("%s\t%s\n" % (self.path, self.headers.get("User-Agent", "")))
            word, _, rest = self.path.lstrip("/").partition("/")
            if word == "status":
                self.send_body(int(rest), b"status page\n")
                return
            if word == "redirect":
                self.send_response(302)
                self.send_header("Location", "/" + rest)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if word == "to-http":
                self.send_response(302)
                self.send_header("Location", "http://127.0.0.1:%d/%s" % (self.server.server_port, rest))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if word == "slow":
                rate, _, name = rest.partition("/")
                body = self.read_file(name)
                if body is None:
                    self.send_body(404, b"not found\n")
                    return
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                for i in range(0, len(body), int(rate)):
                    self.wfile.write(body[i:i + int(rate)])
                    self.wfile.flush()
                    time.sleep(1)
                return
            behaviour = word if word in ("cut", "chunked") else None
            body = self.read_file(rest if behaviour else self.path.lstrip("/"))
            if body is None:
                self.send_body(404, b"not found\n")
                return
            if behaviour == "cut":
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                self.close_connection = True
                return
            self.send_body(200, body, chunked=behaviour == "chunked")

    return Handler


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients of the tests hang up on purpose (size limits, cut downloads).
        if isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError)):
            return
        super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), make_handler(args.root))
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    sys.stdout.write("PORT %d\n" % server.server_port)
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
