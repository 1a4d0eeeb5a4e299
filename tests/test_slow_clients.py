"""Hostile clients against the engine process: slow heads, parked long polls, large and slow
bodies, and bytes that are not part of the request.

The engine runs under a temporary root laid out by the run command; ctest runs this file in a
private network namespace (scripts/netns.sh).
"""
import json
import os
import select
import socket
import threading
import time

import pytest

import hxengine

SWITCH = "urn:upnp-org:serviceId:SwitchPower1"
MB = 1024 * 1024


pytestmark = hxengine.not_built


def connect(timeout=10):
    s = socket.create_connection(("127.0.0.1", 3480), timeout=timeout)
    s.settimeout(timeout)
    return s


def read_all(s):
    out = b""
    while True:
        try:
            chunk = s.recv(65536)
        except (ConnectionResetError, socket.timeout):
            break
        if not chunk:
            break
        out += chunk
    return out


def raw(data, timeout=10):
    with connect(timeout) as s:
        s.sendall(data)
        return read_all(s)


def body_of(answer):
    return answer.split(b"\r\n\r\n", 1)[1].decode() if b"\r\n\r\n" in answer else None


def get(query, timeout=10):
    return body_of(raw(b"GET /data_request?%s HTTP/1.1\r\n\r\n" % query.encode(), timeout))


def proc_status(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


class Engine:
    def __init__(self, root, proc):
        self.root = root
        self.proc = proc

    def threads(self):
        return proc_status(self.proc.pid, "Threads")

    def log(self):
        with open(self.root + "/tmp/log/vesk/Hubrix.log", errors="replace") as f:
            return f.read()


@pytest.fixture(scope="module")
def engine():
    root = hxengine.new_root("hx_hostile_")
    # Short deadlines keep the tests quick; the default body budget (16 MB) stays.
    with open(root + "/etc/vesk/vesk.conf", "a") as f:
        f.write("\nWebHeadTimeout=8\nWebBodyTimeout=3\n")
    # The sanitizer's quarantine would keep every freed body: without it the heap is what the
    # engine holds.
    asan = os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0:detect_leaks=0"
    with hxengine.served(root, timeout=30, env={"ASAN_OPTIONS": asan}, stop_timeout=20) as engine:
        # No long poll below may be released by the start-up's own changes.
        assert hxengine.wait_settled()
        yield Engine(root, engine.proc)


def variableset(value, device=1):
    return get("id=variableset&DeviceNum=%d&serviceId=%s&Variable=Status&Value=%s" % (device, SWITCH, value))


def variableget(device=1):
    return get("id=variableget&DeviceNum=%d&serviceId=%s&Variable=Status" % (device, SWITCH))


def status_poll(version):
    s = connect(40)
    s.sendall(b"GET /data_request?id=status&DataVersion=%d&Timeout=30 HTTP/1.1\r\n\r\n" % version)
    return s


def test_slow_heads_and_parked_polls_leave_the_engine_answering(engine):
    base_threads = engine.threads()
    version = json.loads(get("id=status"))["DataVersion"]
    slow = []
    polls = []
    stop = threading.Event()
    try:
        # 150 clients sending a head one byte a second (never the blank line that ends it).
        for _ in range(150):
            s = connect()
            s.sendall(b"G")
            slow.append(s)

        def feed():
            for ch in b"ET /data_request?id=alive HTTP/1.1\r\nX-Slow: yes\r\n":
                if stop.wait(1.0):
                    return
                for s in slow:
                    try:
                        s.sendall(bytes([ch]))
                    except OSError:
                        pass

        feeder = threading.Thread(target=feed)
        feeder.start()
        # 150 long polls on the current version: each parks a worker (more than max_threads, 100).
        polls = [status_poll(version) for _ in range(150)]
        # Workers idle from earlier requests take some of them; the rest get new ones.
        end = time.monotonic() + 20
        while engine.threads() < base_threads + 140 and time.monotonic() < end:
            time.sleep(0.1)
        assert engine.threads() >= base_threads + 140, "the long polls did not all get a worker"
        time.sleep(0.5)
        assert select.select(polls, [], [], 0)[0] == [], "a long poll answered before any change"

        # Served beside them (within its own read time-out, a third of the polls' 30 s), while
        # every poll is still parked: not behind them.
        assert get("id=alive") == "OK"
        assert select.select(polls, [], [], 0)[0] == [], "the alive request waited for the long polls"
        fresh = status_poll(version)
        polls.append(fresh)
        assert select.select([fresh], [], [], 0.5)[0] == []
        peak_threads = engine.threads()

        # Answered within its read time-out (10 s), not once the polls' 30 s ran out.
        assert variableset("1" if variableget() != "1" else "0") == "OK"
        # The change releases every parked poll, with the new version.
        for s in polls:
            released = json.loads(body_of(read_all(s)))
            assert released["DataVersion"] > version
        # One thread per parked poll and a few workers beside them: the slow heads hold none.
        assert peak_threads <= base_threads + 151 + 40, (base_threads, peak_threads)

        # The slow heads are closed, unanswered, at their deadline; the drops of one address are
        # logged once a minute.
        stop.set()
        feeder.join(5)
        for s in slow:
            assert select.select([s], [], [], 12)[0] == [s]
            assert read_all(s) == b""
        assert engine.log().count("127.0.0.1 dropped: no complete request head within 8 s") == 1
    finally:
        stop.set()
        for s in slow + polls:
            s.close()


def test_many_large_bodies_at_once_are_refused_beyond_the_budget(engine):
    body = b"Value=" + b"a" * (8 * MB - 6)
    head = b"POST /data_request?id=alive HTTP/1.1\r\nContent-Length: %d\r\n\r\n" % len(body)
    answers = [None] * 100
    base_kb = proc_status(engine.proc.pid, "VmHWM")

    def post(i):
        try:
            with connect(30) as s:
                s.sendall(head)
                try:
                    s.sendall(body)
                except OSError:
                    pass
                answers[i] = read_all(s)
        except OSError:
            answers[i] = b""

    clients = [threading.Thread(target=post, args=(i,)) for i in range(100)]
    for c in clients:
        c.start()
    for c in clients:
        c.join(60)
    assert not any(c.is_alive() for c in clients)
    served = [a for a in answers if a.startswith(b"HTTP/1.1 200")]
    refused = [a for a in answers if a.startswith(b"HTTP/1.1 503 Service Unavailable")]
    assert served and refused, [a[:40] for a in answers]
    assert all(a.endswith(b"Too many request bodies in flight") for a in refused)
    # 16 MB of bodies in flight, each parsed into one copy: far from the 2 GB of a copy per step.
    # An instrumented build carries its shadow memory and allocator beside it, so its bound is
    # its own figure at start-up plus what an uninstrumented engine may use in all.
    # 100 bodies of 8 MB held at once would be 800 MB; the budget keeps the growth far below.
    peak_kb = proc_status(engine.proc.pid, "VmHWM")
    assert peak_kb - base_kb < 100 * 1024, (base_kb, peak_kb)
    assert get("id=alive") == "OK"


@pytest.mark.parametrize("name, request_bytes", [
    ("HostileGetBody", b"GET /data_request?id=variableset&Variable=HostileGetBody&Value=good HTTP/1.1\r\n\r\n"
                       b"Value=evil"),
    ("HostileGetLength", b"GET /data_request?id=variableset&Variable=HostileGetLength&Value=good HTTP/1.1\r\n"
                         b"Content-Length: 10\r\n\r\nValue=evil"),
    ("HostilePost", b"POST /data_request?id=variableset&Variable=HostilePost&Value=good HTTP/1.1\r\n"
                    b"Content-Length: 10\r\n\r\nValue=evil"),
    ("HostilePipelined", b"GET /data_request?id=variableset&Variable=HostilePipelined&Value=good HTTP/1.1\r\n\r\n"
                         b"GET /data_request?id=variableset&Variable=HostilePipelined&Value=evil HTTP/1.1\r\n\r\n"),
])
def test_the_stored_value_is_the_querys(engine, name, request_bytes):
    assert body_of(raw(request_bytes)) == "OK"
    assert get("id=variableget&Variable=" + name) == "good"


def test_a_slow_body_is_cut_at_its_deadline(engine):
    with connect() as s:
        s.sendall(b"POST /data_request?id=variableset&Variable=HostileSlow HTTP/1.1\r\n"
                  b"Content-Length: 100\r\n\r\nValue=")
        answer = None
        for _ in range(40):                       # a byte every 0.5 s: 47 s for the whole body
            try:
                s.sendall(b"x")
            except OSError:
                answer = b""
                break
            if select.select([s], [], [], 0.5)[0]:
                answer = read_all(s)
                break
        assert answer is not None, "the body was still being read after 20 s"
        assert answer == b"" or answer.startswith(b"HTTP/1.1 577")
    assert get("id=variableget&Variable=HostileSlow") is None or get("id=variableget&Variable=HostileSlow") == ""
    assert get("id=alive") == "OK"
