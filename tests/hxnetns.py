"""A private network namespace for tests that start the engine.

The engine listens on fixed ports (3480, 49451) and its UPnP library will not start without an
interface other than loopback. `private_network()` moves the calling thread into a new network
namespace with loopback up, a veth pair (10.99.0.1/24 on hxv0) and the multicast route on
loopback, so such tests never meet a running demo or another test's engine. Every process and
thread started from that thread afterwards is inside too; the thread goes back on exit, and the
namespace disappears with the last process in it.

Only root can do this from inside a running test process (an unprivileged user namespace cannot be
left again). Elsewhere `private_network()` yields False and the tests rely on the ctest resource
lock "port3480" instead. Run as a program (`python3 tests/hxnetns.py`), it exits 0 when a private
namespace can be made here.
"""
import contextlib
import ctypes
import os
import shutil
import subprocess
import sys

_CLONE_NEWNET = 0x40000000
_libc = ctypes.CDLL(None, use_errno=True)


def _ip(*args):
    subprocess.run(["ip", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


@contextlib.contextmanager
def private_network():
    """Yields True inside a fresh network namespace, False when none can be made here."""
    if os.geteuid() != 0 or not shutil.which("ip"):
        yield False
        return
    old = os.open("/proc/thread-self/ns/net", os.O_RDONLY | os.O_CLOEXEC)
    try:
        if _libc.unshare(_CLONE_NEWNET) != 0:
            yield False
            return
        try:
            _ip("link", "set", "lo", "up")
            _ip("link", "add", "hxv0", "type", "veth", "peer", "name", "hxv1")
            _ip("addr", "add", "10.99.0.1/24", "dev", "hxv0")
            _ip("link", "set", "hxv0", "up")
            _ip("link", "set", "hxv1", "up")
            _ip("route", "add", "239.0.0.0/8", "dev", "lo")
            yield True
        finally:
            if _libc.setns(old, _CLONE_NEWNET) != 0:
                raise OSError(ctypes.get_errno(), "cannot return to the original network namespace")
    finally:
        os.close(old)


if __name__ == "__main__":
    with private_network() as private:
        sys.exit(0 if private else 1)
