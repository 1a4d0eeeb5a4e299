"""A snapshot camera on 127.0.0.1 for the camera tests.

Usage: camera_server.py --jpeg FILE [--user U --password P [--auth basic|digest]] [--host ADDRESS]
                        [--redirect URL]
Binds a free port, prints it on the first line of stdout, and serves until it is terminated.
Every request is logged on stderr as one line "request PATH".

  GET /snap.jpg  200, the JPEG (image/jpeg, with Content-Length); with --user, only with those
                 credentials (else 401 asking for them): Basic, or with --auth digest Digest (MD5,
                 qop auth, the response checked)
  GET /moved.jpg  as /snap.jpg, but a 302 to the URL of --redirect in place of the JPEG
  GET /nolength.jpg  200, the JPEG without Content-Length (the connection closes after it)
  GET /lingering.jpg  as /nolength.jpg, but the connection closes only a second after the next
                 request's answer (at most 60 s later): a transfer that ends after a later one
  GET /push      200 "OK" (text/plain), the push-archive trigger of a camera that sends its video
  GET /notok     200 "BUSY" (text/plain)
  GET /fail      200 "request failed" (text/plain): an error text in place of a picture
  GET /error500  500
  GET /close     closes the connection without an answer
  GET /silent    reads the request, never answers (the connection stays open for 60 s)
  GET /stream.mjpg  an MJPEG stream (multipart/x-mixed-replace, boundary "frame"): the JPEG ten
                 times a second, each part with its Content-Length, until the client goes (at most
                 120 s); credentials as for /snap.jpg. Its end is logged as "closed /stream.mjpg".
  anything else  404
Paths are matched without their query. Every request is logged as "request PATH auth=yes|no"
(whether an Authorization header came).
"""
import argparse
import base64
import hashlib
import http.server
import secrets
import sys
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jpeg", required=True)
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--auth", choices=["basic", "digest"], default="basic")
    parser.add_argument("--redirect", default="")
    args = parser.parse_args()
    with open(args.jpeg, "rb") as f:
        jpeg = f.read()
    expected = "Basic " + base64.b64encode(f"{args.user}:{args.password}".encode()).decode()
    realm, nonce = "cam", secrets.token_hex(16)

    def md5(text):
        return hashlib.md5(text.encode()).hexdigest()

    def authorized(header, method):
        if args.auth == "basic":
            return header == expected
        if not header or not header.startswith("Digest "):
            return False
        fields = dict((k.strip(), v.strip().strip('"')) for k, _, v in
                      (part.partition("=") for part in header[7:].split(",")))
        if fields.get("username") != args.user or fields.get("nonce") != nonce:
            return False
        ha1 = md5(f"{args.user}:{realm}:{args.password}")
        ha2 = md5(f"{method}:{fields.get('uri', '')}")
        want = md5(f"{ha1}:{nonce}:{fields.get('nc', '')}:{fields.get('cnonce', '')}:auth:{ha2}")
        return fields.get("response") == want

    challenge = (f'Digest realm="{realm}", nonce="{nonce}", qop="auth", algorithm=MD5' if args.auth == "digest"
                 else 'Basic realm="cam"')
    answered = threading.Event()  # set by every answer but a lingering one's

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *a):
            pass

        def do_GET(self):
            auth = "yes" if self.headers.get("Authorization") else "no"
            sys.stderr.write(f"request {self.path} auth={auth}\n")
            sys.stderr.flush()
            path = self.path.split("?", 1)[0]
            texts = {"/push": (200, b"OK"), "/notok": (200, b"BUSY"), "/fail": (200, b"request failed"),
                     "/error500": (500, b"oops")}
            if path in texts:
                self.reply(texts[path][0], "text/plain", texts[path][1])
                return
            if path in ("/nolength.jpg", "/lingering.jpg"):
                if path == "/lingering.jpg":
                    answered.clear()
                self.send_response(200)
                self.send_header("Content-Type", "image/jpeg")
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(jpeg)
                self.wfile.flush()
                if path == "/lingering.jpg":
                    answered.wait(60)
                    time.sleep(1)
                self.close_connection = True
                return
            if self.path == "/close":
                self.close_connection = True
                return
            if self.path == "/silent":
                time.sleep(60)
                self.close_connection = True
                return
            if path not in ("/snap.jpg", "/moved.jpg", "/stream.mjpg"):
                self.reply(404, "text/plain", b"not found")
                return
            if args.user and not authorized(self.headers.get("Authorization"), "GET"):
                self.send_response(401)
                self.send_header("WWW-Authenticate", challenge)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if path == "/stream.mjpg":
                self.stream()
                return
            if path == "/moved.jpg":
                self.send_response(302)
                self.send_header("Location", args.redirect)
                self.send_header("Content-Length", "0")
                self.end_headers()
                answered.set()
                return
            self.reply(200, "image/jpeg", jpeg)

        def stream(self):
            self.send_response(200)
            self.send_header("Content-Type", "multipart/x-mixed-replace;boundary=frame")
            self.send_header("Connection", "close")
            self.end_headers()
            end = time.monotonic() + 120
            try:
                while time.monotonic() < end:
                    self.wfile.write(b"--frame\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n\r\n"
                                     % len(jpeg) + jpeg + b"\r\n")
                    self.wfile.flush()
                    time.sleep(0.1)
            except OSError:
                pass  # the client has gone
            sys.stderr.write("closed /stream.mjpg\n")
            sys.stderr.flush()
            self.close_connection = True

        def reply(self, status, ctype, body):
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            answered.set()

    server = http.server.ThreadingHTTPServer((args.host, 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
