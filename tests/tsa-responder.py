#!/usr/bin/env python3
"""A local RFC 3161 time-stamp responder for the signing test: openssl's `ts -reply`
behind an HTTP server on 127.0.0.1. It writes the port it listens on to PORT_FILE,
keeps every query it answers in the folder, and stops by itself after LIFETIME
seconds or after MAX_REPLIES replies, whichever comes first.
    tsa-responder.py FOLDER TSA_CONFIG PORT_FILE [LIFETIME [MAX_REPLIES]]"""
import http.server
import os
import subprocess
import sys
import time

folder, config, port_file = sys.argv[1:4]
lifetime = float(sys.argv[4]) if len(sys.argv) > 4 else 90.0
max_replies = int(sys.argv[5]) if len(sys.argv) > 5 else 20
replies = 0


class Responder(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        global replies
        replies += 1
        query = os.path.join(folder, "query-%d.tsq" % replies)
        reply = os.path.join(folder, "reply-%d.tsr" % replies)
        with open(query, "wb") as f:
            f.write(self.rfile.read(int(self.headers.get("Content-Length", "0"))))
        made = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile", query,
                               "-out", reply], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if made.returncode != 0:
            self.send_error(500, "the time stamp could not be made")
            return
        with open(reply, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Responder)
server.timeout = 0.5
with open(port_file + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".part", port_file)
deadline = time.monotonic() + lifetime
while time.monotonic() < deadline and replies < max_replies:
    server.handle_request()
server.server_close()
