"""HTTPS test server for the download tests, bound to 127.0.0.1 only.

Usage: https_server.py CERT KEY ROOT
Prints the chosen port on one line, then serves until its standard input
closes (the test holds the other end) or two minutes have passed.

  /files/NAME          the file ROOT/NAME, 200, with Content-Length
  /status/CODE         an empty answer with that status
  /redirect?to=URL     302 to URL
  /stall               200 promising 1000 bytes, sends 10, then goes quiet
  /stream/N            200 without Content-Length, N bytes, connection close
"""
import http.server
import os
import ssl
import sys
import threading
import time
import urllib.parse

LIFETIME_SECONDS = 120
STALL_SECONDS = 20


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, code, body=b"", headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.strip("/").split("/")
        if parts[0] == "files" and len(parts) == 2:
            path = os.path.join(self.server.root, os.path.basename(parts[1]))
            if not os.path.isfile(path):
                return self.answer(404)
            with open(path, "rb") as f:
                return self.answer(200, f.read())
        if parts[0] == "status" and len(parts) == 2:
            return self.answer(int(parts[1]))
        if parts[0] == "redirect":
            target = urllib.parse.parse_qs(url.query).get("to", [""])[0]
            return self.answer(302, headers=[("Location", target)])
        if parts[0] == "stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            time.sleep(STALL_SECONDS)
            return
        if parts[0] == "stream" and len(parts) == 2:
            self.close_connection = True
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            left = int(parts[1])
            chunk = b"x" * 65536
            while left > 0:
                n = min(left, len(chunk))
                self.wfile.write(chunk[:n])
                left -= n
            return
        self.answer(404)


def main():
    cert, key, root = sys.argv[1:4]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = root
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)

    def stop_when_stdin_closes():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=stop_when_stdin_closes, daemon=True).start()
    threading.Timer(LIFETIME_SECONDS, lambda: os._exit(0)).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
