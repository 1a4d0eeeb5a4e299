"""The start of the UPnP host, each case with an engine of its own: the address it binds, the content
limit that follows the description's size, and the description's characters cleaned without a
change of size. Runs in a private network namespace like tests/test_upnp_device.py.
"""
import http.client
import os
import re

import pytest

import hxengine
from test_upnp_device import PORT, enable_multicast_on_loopback, new_root

pytestmark = [hxengine.not_built, hxengine.in_netns]

EMPTY = {"sections": [], "rooms": [], "scenes": [], "devices": []}

# The XML printer grows its buffer a few bytes at a time: under AddressSanitizer, whose realloc
# always copies, a description of half a megabyte takes minutes to print. The size cases run the
# engine the test command builds without sanitizers, where there is one.
PLAIN = os.environ.get("HX_PLAIN_ENGINE", "")
PLAIN = PLAIN if PLAIN and os.path.exists(PLAIN) else ""


def started_log(root, engine=hxengine.ENGINE, probe=None):
    """Starts the engine under root, stops it and returns its log, the description file and what
    probe() gave while it ran (None without a probe)."""
    with hxengine.served(root, timeout=60, engine=engine) as engine:
        log = hxengine.read_log(engine.root)
        assert os.path.exists(root + "/tmp/hubrix.xml"), log[-3000:]
        text = open(root + "/tmp/hubrix.xml", "rb").read()
        extra = probe() if probe else None
    return log, text, extra


def test_without_address_files_the_library_address_is_used():
    enable_multicast_on_loopback()
    root = new_root("hx_upnp_noip_", EMPTY, {})
    os.remove(root + "/tmp/ip_lan")
    os.remove(root + "/tmp/ip_wan")
    log, _, _ = started_log(root)
    match = re.search(r"StartUPnPServices default ip ([0-9.]+):%d" % PORT, log)
    assert match and match.group(1) != "127.0.0.1", log[-2000:]


def too_large(length):
    """True when the UPnP web server refuses a body of this length as too large."""
    connection = http.client.HTTPConnection("127.0.0.1", PORT, timeout=20)
    try:
        connection.request("POST", "/upnp/control/none", body=b"x" * length,
                           headers={"Content-Type": "text/xml", "SOAPACTION": '"urn:x#y"'})
        return connection.getresponse().status == 413
    except (ConnectionError, OSError):
        return True
    finally:
        connection.close()


def template(blocks, tail):
    """The root template padded with blocks of 90 bytes of text and one tail text of its own length
    (many short elements: the XML parser is slow on one long text)."""
    return ('<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
            "<deviceType>urn:schemas-domovia-com:device:HomeAutomationGateway:1</deviceType>"
            "<manufacturer>Tab\there</manufacturer>%s<q>%s</q></device></root>"
            % ("<p>%s</p>" % ("p" * 90) * blocks, "q" * tail))


@pytest.mark.skipif(not PLAIN, reason="needs an engine built without sanitizers (HX_PLAIN_ENGINE)")
def test_description_size_sets_the_content_limit_and_tabs_become_blanks():
    enable_multicast_on_loopback()
    # One start measures the printed size of a block and of the rest.
    _, text, _ = started_log(new_root("hx_upnp_size_", EMPTY, {"tovan.xml": template(10, 1)}), PLAIN)
    assert b"Tab here" in text and b"\t" not in text
    first = text.index(b"<p>")
    block = text.index(b"<p>", first + 1) - first
    base = len(text) - 10 * block - 1
    for size, limit in [(600000, 600001), (512000, 1280000)]:
        blocks = (size - base - 1) // block
        _, text, (at_limit, beyond) = started_log(
            new_root("hx_upnp_size_", EMPTY, {"tovan.xml": template(blocks, size - base - blocks * block)}), PLAIN,
            lambda: (too_large(limit), too_large(limit + 1)))
        assert len(text) == size
        assert (at_limit, beyond) == (False, True), size


def test_a_description_that_cannot_be_written_stops_the_start():
    enable_multicast_on_loopback()
    root = new_root("hx_upnp_nowrite_", EMPTY, {})
    os.makedirs(root + "/tmp/hubrix.xml")  # a folder where the file goes: the write fails
    engine = hxengine.Engine(root)
    engine.spawn()
    try:
        wanted = ["JobHandler_Hubrix::StartUPnPServices can't write /tmp/hubrix.xml",
                  "JobHandler_Hubrix::Run cannot start services"]
        hxengine.wait_for("refused start of the services", lambda: all(w in hxengine.read_log(root) for w in wanted),
                          60, 0.2, lambda: hxengine.log_tail(root))
        log = hxengine.read_log(root)
        assert all(w in log for w in wanted), log[-3000:]
        assert os.listdir(root + "/tmp/hubrix.xml") == []
        assert "Error registering the rootdevice" not in log
    finally:
        engine.stop()
        hxengine.remove(root)
