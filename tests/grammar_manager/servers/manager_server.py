"""HTTP server for the grammar manager tests, on the fetch tests' server.

Serves the files of the folder named on the command line: /files/NAME at
once, /slow/NAME after a delay of two seconds, and /stall sends headers and
then nothing. Prints its port on one line of stdout, then the path of every
request as it arrives, and serves until its stdin closes.
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "grammar_fetch", "servers"))
import http_server  # noqa: E402

FOLDER = sys.argv[1]
DELAY_SECONDS = 2


class FolderHandler(http_server.Handler):
    def do_GET(self):
        print(self.path, flush=True)
        if self.path == "/stall":
            self.send_stall()
            return
        kind, _, name = self.path.lstrip("/").partition("/")
        path = os.path.join(FOLDER, os.path.basename(name))
        if kind not in ("files", "slow") or not os.path.isfile(path):
            self.send_error(404)
            return
        if kind == "slow":
            time.sleep(DELAY_SECONDS)
        with open(path, "rb") as f:
            self.send_body(f.read())


if __name__ == "__main__":
    http_server.serve(FolderHandler)
