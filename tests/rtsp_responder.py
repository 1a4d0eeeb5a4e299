#!/usr/bin/env python3
"""A scripted RTSP camera for the recorder's fault cases, on 127.0.0.1 (or --host).

It answers each request as a table says (a JSON object given with --script), speaks RTSP/1.0 with
RTP carried inside the connection ("$", channel, length, packet), and streams H.264 from an
Annex B file (--h264) at --fps frames per second once PLAY is answered. Its description carries
no parameter sets, so a client must take them from the stream.

The table maps a method to what happens to it:
  a number      that status, without a body (a 401 carries a Basic challenge)
  "ok"          the normal answer (the default for every method)
  "silent"      no answer at all
  "no-media"    (DESCRIBE) a description without "m=" lines
  "redirect"    301 with a Location header naming the request's own URI (a redirect loop)
  {"redirect": L}  301 to L; an L beginning with "/" names that path on this camera, and a request
                for that path itself is answered normally
Other keys: "frames" (how many frames to send after PLAY, then silence; default: loop forever);
"challenge" ("basic" or "digest"): every request without an Authorization header is answered 401
with that challenge (the credentials are not checked), and so is the number 401 of the table.

Every request is written to the journal (--journal) as "METHOD URI" and, when it carried one,
" auth" and the scheme of its Authorization header; it prints "READY <port>" once it listens and serves until killed.
"""
import argparse
import json
import socket
import struct
import threading
import time

SDP = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=scripted camera\r\nt=0 0\r\na=control:*\r\n"
       "a=range:npt=now-\r\n")
MEDIA = ("m=video 0 RTP/AVP 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 H264/90000\r\n"
         "a=fmtp:96 packetization-mode=1\r\na=control:track1\r\n")


def access_units(data):
    """The file's NAL units grouped into access units (a unit ends with its picture's slice)."""
    nals, i = [], data.find(b"\x00\x00\x01")
    while i >= 0:
        start = i + 3
        j = data.find(b"\x00\x00\x01", start)
        end = len(data) if j < 0 else j
        nal = data[start:end].rstrip(b"\x00")
        if nal:
            nals.append(nal)
        i = j
    units, cur = [], []
    for nal in nals:
        cur.append(nal)
        if nal[0] & 0x1F in (1, 5):
            units.append(cur)
            cur = []
    return units


def rtp_packets(unit, seq, ts, ssrc=0x1234):
    out = []
    for n, nal in enumerate(unit):
        last = n == len(unit) - 1
        if len(nal) <= 1400:
            payloads = [nal]
        else:
            head, body = nal[0], nal[1:]
            payloads = []
            for k in range(0, len(body), 1400):
                chunk = body[k:k + 1400]
                fu_header = (head & 0x1F) | (0x80 if k == 0 else 0) | (0x40 if k + 1400 >= len(body) else 0)
                payloads.append(bytes([(head & 0xE0) | 28, fu_header]) + chunk)
        for m, payload in enumerate(payloads):
            marker = 0x80 if last and m == len(payloads) - 1 else 0
            out.append(struct.pack("!BBHII", 0x80, marker | 96, seq & 0xFFFF, ts & 0xFFFFFFFF, ssrc) + payload)
            seq += 1
    return out, seq


class Client(threading.Thread):
    def __init__(self, conn, script, units, fps, journal, own):
        super().__init__(daemon=True)
        self.conn, self.script, self.units, self.fps, self.journal = conn, script, units, fps, journal
        self.own = own  # "rtsp://host:port" of this camera
        self.lock = threading.Lock()
        self.playing = False
        self.generation = 0

    def send(self, data):
        with self.lock:
            try:
                self.conn.sendall(data)
            except OSError:
                pass

    def reply(self, cseq, status, headers=(), body=b""):
        reason = {200: "OK", 301: "Moved Permanently", 401: "Unauthorized", 404: "Not Found", 454: "Session Not Found",
                  461: "Unsupported Transport", 500: "Internal Server Error"}.get(status, "Error")
        head = "RTSP/1.0 %d %s\r\nCSeq: %s\r\n" % (status, reason, cseq)
        for h in headers:
            head += h + "\r\n"
        if body:
            head += "Content-Length: %d\r\n" % len(body)
        self.send(head.encode() + b"\r\n" + body)

    def stream(self, generation):
        seq, frame, base = 1, 0, 0x12345678
        limit = self.script.get("frames")
        start = time.monotonic()
        while self.playing and self.generation == generation and (limit is None or frame < limit):
            unit = self.units[frame % len(self.units)]
            packets, seq = rtp_packets(unit, seq, base + frame * 90000 // self.fps)
            for p in packets:
                self.send(b"$\x00" + struct.pack("!H", len(p)) + p)
            frame += 1
            # Frames keep to the clock: a camera slowed by a loaded machine catches up.
            time.sleep(max(0.0, start + frame / self.fps - time.monotonic()))

    def run(self):
        buf = b""
        try:
            while True:
                data = self.conn.recv(65536)
                if not data:
                    break
                buf += data
                while True:
                    if buf.startswith(b"$"):
                        if len(buf) < 4 or len(buf) < 4 + struct.unpack("!H", buf[2:4])[0]:
                            break
                        buf = buf[4 + struct.unpack("!H", buf[2:4])[0]:]  # the client's RTCP
                        continue
                    end = buf.find(b"\r\n\r\n")
                    if end < 0:
                        break
                    head, buf = buf[:end].decode("latin-1"), buf[end + 4:]
                    lines = head.split("\r\n")
                    method, uri = lines[0].split(" ")[:2]
                    headers = {ln.split(":", 1)[0].strip().lower(): ln.split(":", 1)[1].strip()
                               for ln in lines[1:] if ":" in ln}
                    length = int(headers.get("content-length", "0"))
                    buf = buf[length:]
                    self.handle(method, uri, headers)
        except OSError:
            pass
        finally:
            self.playing = False
            self.conn.close()

    def handle(self, method, uri, headers):
        with open(self.journal, "a") as j:
            scheme = headers.get("authorization", "").split(" ")[0]
            j.write("%s %s%s\n" % (method, uri, " auth " + scheme if "authorization" in headers else ""))
        action = self.script.get(method, "ok")
        cseq = headers.get("cseq", "0")
        challenge = self.script.get("challenge", "basic")
        www_auth = ('WWW-Authenticate: Digest realm="camera", nonce="%s"' % self.own.encode().hex()
                    if challenge == "digest" else 'WWW-Authenticate: Basic realm="camera"')
        if "challenge" in self.script and "authorization" not in headers:
            self.reply(cseq, 401, [www_auth])
            return
        if action == "silent":
            return
        if action == "redirect":
            self.reply(cseq, 301, ["Location: %s" % uri])
            return
        if isinstance(action, dict):
            location = action["redirect"]
            if location.startswith("/"):
                path = "/" + uri.split("://", 1)[-1].split("/", 1)[-1] if "://" in uri else uri
                if path.rstrip("/") != location.rstrip("/"):
                    self.reply(cseq, 301, ["Location: %s%s" % (self.own, location)])
                    return
                action = "ok"
            else:
                self.reply(cseq, 301, ["Location: %s" % location])
                return
        if isinstance(action, int):
            self.reply(cseq, action, [www_auth] if action == 401 else [])
            return
        if method == "OPTIONS":
            self.reply(cseq, 200, ["Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER"])
        elif method == "DESCRIBE":
            sdp = (SDP if action == "no-media" else SDP + MEDIA).encode()
            self.reply(cseq, 200, ["Content-Type: application/sdp", "Content-Base: %s/" % uri.rstrip("/")], sdp)
        elif method == "SETUP":
            self.reply(cseq, 200, ["Transport: RTP/AVP/TCP;unicast;interleaved=0-1", "Session: 4711;timeout=60"])
        elif method == "PLAY":
            self.reply(cseq, 200, ["Session: 4711", "Range: npt=0.000-"])
            self.playing = True
            self.generation += 1  # a new PLAY replaces the stream of the one before
            threading.Thread(target=self.stream, args=(self.generation,), daemon=True).start()
        else:
            self.reply(cseq, 200, ["Session: 4711"])
            if method == "TEARDOWN":
                self.playing = False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--script", default="{}")
    ap.add_argument("--h264", required=True)
    ap.add_argument("--fps", type=int, default=10)
    ap.add_argument("--journal", required=True)
    ap.add_argument("--host", default="127.0.0.1")
    args = ap.parse_args()
    script = json.loads(args.script)
    units = access_units(open(args.h264, "rb").read())
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind((args.host, 0))
    srv.listen(8)
    own = "rtsp://%s:%d" % (args.host, srv.getsockname()[1])
    print("READY %d" % srv.getsockname()[1], flush=True)
    while True:
        conn, _ = srv.accept()
        Client(conn, script, units, args.fps, args.journal, own).start()


if __name__ == "__main__":
    main()
