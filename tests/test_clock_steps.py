"""The engine process while its wall clock is set back, as a time server sets it: libfaketime moves
the wall clock of the engine alone and leaves the monotonic clock where it is.

A long poll waiting when the clock goes back an hour still answers after its own time-out, and the
30 s clock check sees the jump and reloads with "TimeJump".
"""
import json
import os
import tempfile
import threading
import time

import pytest

import hxengine
from hxengine import get, get_json

FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"

pytestmark = [hxengine.not_built,
              pytest.mark.skipif(not os.path.exists(FAKETIME), reason="libfaketime (Debian's faketime) missing")]


def test_a_long_poll_keeps_its_time_out_and_the_engine_reloads_after_the_clock_went_back():
    root = tempfile.mkdtemp(prefix="hx_clockstep_")
    hxengine.lay_out(root)
    # The offset of the engine's wall clock, read again at every look at the clock.
    offset = os.path.join(root, "wall-clock-offset")
    with open(offset, "w") as f:
        f.write("+0\n")
    env = {"LD_PRELOAD": FAKETIME, "FAKETIME_TIMESTAMP_FILE": offset, "FAKETIME_NO_CACHE": "1",
           "DONT_FAKE_MONOTONIC": "1"}
    # AddressSanitizer's allocator reads the clock when it first fills a size class, so that it can
    # later give idle memory back. Should that read be libfaketime's first, libfaketime sets itself
    # up inside the allocator, allocates in the same class and waits on the allocator's own lock:
    # the engine hangs before main, in some builds every time. Without the give-back (which no test
    # here looks at) the allocator never reads the clock. Other programs ignore the option.
    env["ASAN_OPTIONS"] = ":".join(o for o in (os.environ.get("ASAN_OPTIONS"),
                                               "allocator_release_to_os_interval_ms=-1") if o)
    engine = hxengine.Engine(root, env=env)
    try:
        # Every look at the wall clock reads the offset file: slower than a start without it.
        engine.start(timeout=120)
        version = get_json("id=status")["DataVersion"]
        result = {}

        def poll():
            # No change comes: only the poll's own time-out of 10 s ends it. Before waits ran on
            # the monotonic clock, a clock set back an hour held it an hour longer.
            result["body"] = get("id=status&DataVersion=%d&Timeout=10" % version, timeout=240)

        poller = threading.Thread(target=poll)
        poller.start()
        # Let the poll settle into its wait (were it slower, the step would come before the wait
        # and the test would prove less, never fail falsely).
        time.sleep(2)
        with open(offset, "w") as f:
            f.write("-3600\n")
        poller.join()
        assert result["body"] is not None, "the long poll gave no answer\n" + hxengine.log_tail(root)
        assert json.loads(result["body"])["DataVersion"] >= version

        # The clock check runs every 30 s on the monotonic clock and sees the hour go back.
        hxengine.wait_exit(engine, root, timeout=180)
        assert "TimeJump" in hxengine.reload_reasons(root), hxengine.log_tail(root)
    finally:
        engine.stop()
        hxengine.remove(root)
