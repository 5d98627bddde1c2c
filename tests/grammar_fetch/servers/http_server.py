"""Scripted HTTP server for the grammar fetch tests.

Binds 127.0.0.1 on a free port, prints the port on one line of stdout and
serves until its stdin closes, so it never outlives the test that started it.
"""
import http.server
import sys
import threading
import time
import urllib.parse

GRAMMAR = b"#ABNF 1.0 UTF-8;\nroot $main;\n$main = hello world;\n"
PIECES = b"".join(b"$r%04d = word%04d;\n" % (i, i) for i in range(400))

# path -> (status, extra headers, body)
ROUTES = {
    "/grammar.gram": (200, {}, GRAMMAR),
    "/a%20b.gram": (200, {}, GRAMMAR),
    "/missing.gram": (404, {}, b"not found"),
    "/server-error": (500, {}, b"boom"),
    "/empty": (200, {}, b""),
    "/redirect": (302, {"Location": "/grammar.gram"}, b"redirect body, not a grammar"),
    "/redirect-chain": (301, {"Location": "/redirect"}, b"moved"),
    "/loop": (302, {"Location": "/loop"}, b"again"),
    "/redirect-nowhere": (302, {}, b"#ABNF 1.0 UTF-8;\n$fake = fake;\n"),
    "/redirect-to-file": (302, {"Location": "file:///etc/hostname"}, b"no"),
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in separate writes; without this each reply
    # waits for a delayed acknowledgement.
    disable_nagle_algorithm = True

    def do_GET(self):
        if self.path == "/pieces":
            self.send_pieces()
            return
        route, _, query = self.path.partition("?")
        if route == "/trickle":
            self.send_trickle()
            return
        if route == "/stall":
            self.send_stall()
            return
        if route.startswith("/chain/"):
            self.send_chain(int(route[len("/chain/"):]), query)
            return
        if route == "/refers":
            self.send_referrer(urllib.parse.unquote(query))
            return
        status, headers, body = ROUTES.get(self.path, (404, {}, b"no route"))
        self.send_response(status)
        for key, value in headers.items():
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_pieces(self):
        # Chunked, a few bytes per chunk, so the client gets many deliveries.
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for start in range(0, len(PIECES), 7):
            piece = PIECES[start:start + 7]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.flush()
        self.wfile.write(b"0\r\n\r\n")

    def send_trickle(self):
        # Two bytes a second, for ever: above any low-speed limit of one byte
        # a second, so only an overall limit ends the transfer.
        self.send_response(200)
        self.send_header("Content-Length", "1000000")
        self.end_headers()
        try:
            while True:
                self.wfile.write(b"//")
                self.wfile.flush()
                time.sleep(1)
        except OSError:
            pass

    def send_stall(self):
        # Headers, then nothing at all.
        self.send_response(200)
        self.send_header("Content-Length", "1000")
        self.end_headers()
        self.wfile.flush()
        time.sleep(600)

    def send_chain(self, number, query):
        # Document n refers to document n + 1, without end; "pad=k" adds a
        # comment of k bytes to each.
        pad = int(urllib.parse.parse_qs(query).get("pad", ["0"])[0])
        following = "%d" % (number + 1) + ("?" + query if query else "")
        body = ("#ABNF 1.0 UTF-8;\nlanguage en-US;\nroot $r;\npublic $r = $<%s> x | y;\n" % following).encode()
        body += b"// " + b"p" * pad + b"\n"
        self.send_body(body)

    def send_referrer(self, reference):
        body = ("#ABNF 1.0 UTF-8;\nlanguage en-US;\nroot $r;\n$r = $<%s> | y;\n" % reference).encode()
        self.send_body(body)

    def send_body(self, body):
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def serve(handler):
    """Serves with `handler` as main() says; other tests' servers use it too."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


def main():
    serve(Handler)


if __name__ == "__main__":
    main()
