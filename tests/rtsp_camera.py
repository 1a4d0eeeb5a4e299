#!/usr/bin/python3
"""An RTSP camera for the recorder's tests: gst-rtsp-server (through python3-gi) on 127.0.0.1,
RTP over the RTSP connection only.

  /live  a live H.264 test pattern (videotestsrc, x264 with zero latency), one pipeline per client
  /file  the H.264 file given with --file (an MP4), with its finite play range, when given

With --auth basic or digest every request needs the user and password. Every request the server
receives is written to the journal (--journal) as one line "METHOD URI", so a test sees what was
sent. Once it listens it prints "READY <port>" on standard output. It runs until killed.

Run with /usr/bin/python3 (the GStreamer bindings are Debian's).
"""
import argparse
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

LIVE = ("( videotestsrc is-live=1 pattern=ball ! video/x-raw,width=320,height=240,framerate={fps}/1 "
        "! x264enc tune=zerolatency key-int-max={fps} ! rtph264pay name=pay0 pt=96 config-interval=1 )")
FILE = "( filesrc location={path} ! qtdemux ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=1 )"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--auth", choices=["none", "basic", "digest"], default="none")
    ap.add_argument("--user", default="user")
    ap.add_argument("--password", default="pass")
    ap.add_argument("--file")
    ap.add_argument("--fps", type=int, default=25)
    ap.add_argument("--journal")
    args = ap.parse_args()

    Gst.init(None)
    journal = open(args.journal, "a", buffering=1) if args.journal else None

    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(args.port))
    mounts = server.get_mount_points()

    def factory(launch):
        f = GstRtspServer.RTSPMediaFactory()
        f.set_launch(launch)
        f.set_protocols(GstRtsp.RTSPLowerTrans.TCP)
        f.set_shared(False)
        if args.auth != "none":
            f.add_role_from_structure(Gst.Structure.new_from_string(
                "user, media.factory.access=(boolean)true, media.factory.construct=(boolean)true"))
        return f

    mounts.add_factory("/live", factory(LIVE.format(fps=args.fps)))
    if args.file:
        mounts.add_factory("/file", factory(FILE.format(path=args.file)))

    if args.auth != "none":
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string("media.factory.role", "user")
        if args.auth == "basic":
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
            auth.add_basic(GstRtspServer.RTSPAuth.make_basic(args.user, args.password), token)
        else:
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
            auth.add_digest(args.user, args.password, token)
        server.set_auth(auth)

    def on_client(_server, client):
        def on_request(_client, ctx, method):
            if journal:
                journal.write("%s %s\n" % (method, ctx.uri.get_request_uri() if ctx.uri else "*"))
        for signal, method in (("options-request", "OPTIONS"), ("describe-request", "DESCRIBE"),
                               ("setup-request", "SETUP"), ("play-request", "PLAY"),
                               ("pause-request", "PAUSE"), ("teardown-request", "TEARDOWN"),
                               ("get-parameter-request", "GET_PARAMETER")):
            client.connect(signal, on_request, method)

    server.connect("client-connected", on_client)
    if server.attach(None) == 0:
        sys.exit("cannot listen")
    print("READY %d" % server.get_bound_port(), flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
