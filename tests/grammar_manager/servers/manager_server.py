"""HTTP server for the grammar manager tests.

Serves the files of the directory named on the command line: /files/NAME at
once, /slow/NAME after a delay of two seconds, and /stall sends headers and
then nothing. Binds 127.0.0.1 on a free port, prints the port on one line of
stdout, then the path of every request as it arrives, and serves until its
stdin closes, so it never outlives the test that started it.
"""
import http.server
import os
import sys
import threading
import time

ROOT = sys.argv[1]
DELAY_SECONDS = 2


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def do_GET(self):
        print(self.path, flush=True)
        if self.path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.flush()
            time.sleep(600)
            return
        kind, _, name = self.path.lstrip("/").partition("/")
        path = os.path.join(ROOT, os.path.basename(name))
        if kind not in ("files", "slow") or not os.path.isfile(path):
            self.send_body(404, b"no such file")
            return
        if kind == "slow":
            time.sleep(DELAY_SECONDS)
        with open(path, "rb") as f:
            self.send_body(200, f.read())

    def send_body(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
