"""The log of address requests, end to end: the gateway action "LogIpRequest" on a real engine
under a root laid out by the run command, the request "iprequests" in JSON and XML, and the user
data the engine writes.

A known MAC asking with a new address is processed at once (the device moves and the engine
restarts with the reason "LogIpRequest"); any other request 45 s later. ctest runs this in a
private network namespace (scripts/netns.sh).
"""
import functools
import json
import time
import urllib.parse
import xml.etree.ElementTree as ET

import hxengine
from hxengine import read_user_data

pytestmark = hxengine.not_built

GATEWAY = "urn:domovia-com:serviceId:HomeAutomationGateway1"
NOW = int(time.time())
CAMERA_MAC = "AA:BB:CC:00:00:01"
DEVICES = [
    {"id": 1, "name": "Camera", "id_parent": 0, "ip": "10.99.0.50", "mac": CAMERA_MAC},
    {"id": 2, "name": "Printer", "id_parent": 0, "ip": "10.99.0.60"},
]
# One request of two hours ago and two of the last hour, listed out of order.
OLD_REQUESTS = [
    {"mac": "11:22:33:44:55:01", "ip": "10.99.0.71", "date": NOW - 600},
    {"mac": "11:22:33:44:55:02", "ip": "10.99.0.72", "date": NOW - 7200},
    {"mac": "11:22:33:44:55:03", "ip": "10.99.0.60", "date": NOW - 60},
    {"mac": "11:22:33:44:55:04", "date": NOW - 30},
]

get = functools.partial(hxengine.get, timeout=20)


def log_ip(ip, mac):
    query = {"id": "action", "serviceId": GATEWAY, "action": "LogIpRequest"}
    if ip is not None:
        query["IpAddress"] = ip
    if mac is not None:
        query["MacAddress"] = mac
    return get(urllib.parse.urlencode(query))


def requests_listed(extra=""):
    body = get("id=iprequests" + extra)
    assert body is not None
    return json.loads(body)["ip_requests"]


def make_root(net_pnp=None):
    doc = {"sections": [], "rooms": [], "scenes": [], "devices": DEVICES, "ip_requests": OLD_REQUESTS}
    if net_pnp is not None:
        doc["net_pnp"] = net_pnp
    return hxengine.new_root("hx_iprequests_", doc, log_levels="")


def entries(listed, ip):
    return [e for e in listed if e["ip"] == ip]


def test_listing_newest_first_within_the_time_out_as_json_and_xml():
    with hxengine.served(make_root()):
        listed = requests_listed("&timeout=3600")
        # Newest first; the entry of two hours ago is past the hour, the one without IP skipped.
        assert [e["ip"] for e in listed] == ["10.99.0.60", "10.99.0.71"]
        assert listed[0] == {"ip": "10.99.0.60", "mac": "11:22:33:44:55:03", "date": NOW - 60, "device_num": 2,
                             "name": "Printer"}
        assert "device_num" not in listed[1]
        assert [e["ip"] for e in requests_listed()] == ["10.99.0.60", "10.99.0.71", "10.99.0.72"]

        xml = get("id=iprequests&timeout=3600&output_format=xml")
        assert ET.fromstring(xml).tag == "root"
        assert xml.index("10.99.0.60") < xml.index("10.99.0.71") and "10.99.0.72" not in xml


def test_requests_wait_45_s_and_a_known_mac_with_a_new_ip_moves_its_device_at_once():
    root = make_root()
    with hxengine.served(root, stop_timeout=30) as engine:
        start = time.monotonic()
        # Two MACs taking turns on one address, a new MAC, the camera at its own address, and
        # malformed input, which is ignored.
        for ip, mac in [("10.99.0.80", "de:ad:be:ef:00:01"), ("10.99.0.80", "DE:AD:BE:EF:00:02"),
                        ("10.99.0.81", "DE:AD:BE:EF:00:03"), ("10.99.0.50", CAMERA_MAC),
                        ("10.99.0.999", "DE:AD:BE:EF:00:09"), ("10.99.0.82", "DE:AD:BE:EF:00"),
                        ("10.99.0.83; x", "DE:AD:BE:EF:00:0A"), ("10.99.0.84", "zz:AD:BE:EF:00:0B"),
                        ("10.99.0.85", None)]:
            assert log_ip(ip, mac) is not None
        assert entries(requests_listed(), "10.99.0.80") == []
        time.sleep(3)
        assert entries(requests_listed(), "10.99.0.81") == []

        deadline = start + 90
        while time.monotonic() < deadline and not entries(requests_listed(), "10.99.0.50"):
            time.sleep(1)
        assert time.monotonic() - start >= 44
        listed = requests_listed()
        assert [e["mac"] for e in entries(listed, "10.99.0.80")] == ["DE:AD:BE:EF:00:02"]
        assert [e["mac"] for e in entries(listed, "10.99.0.81")] == ["DE:AD:BE:EF:00:03"]
        assert [e["mac"] for e in entries(listed, "10.99.0.50")] == [CAMERA_MAC]
        assert entries(listed, "10.99.0.50")[0]["device_num"] == 1
        for ip in ["10.99.0.999", "10.99.0.82", "10.99.0.83; x", "10.99.0.84", "10.99.0.85"]:
            assert entries(listed, ip) == []
        assert "LogIpRequest ignoring ip 10.99.0.84" in hxengine.log_tail(root, 200000)
        assert engine.proc.poll() is None

        # The camera asks with a new address: no wait, it moves and the engine restarts.
        log_ip("10.99.0.90", CAMERA_MAC.lower())
        assert engine.proc.wait(timeout=30) == 0
        doc = read_user_data(root)
        camera = [d for d in doc["devices"] if d["id"] == 1][0]
        assert camera["ip"] == "10.99.0.90"
        assert [r["mac"] for r in doc["ip_requests"] if r.get("ip") == "10.99.0.90"] == [CAMERA_MAC]
        assert "LogIpRequest" in hxengine.reload_reasons(root)


def test_switched_off_plug_and_play_records_nothing():
    with hxengine.served(make_root(net_pnp="0"), stop_timeout=30) as engine:
        log_ip("10.99.0.91", CAMERA_MAC)
        time.sleep(2)
        assert engine.proc.poll() is None
        assert entries(requests_listed(), "10.99.0.91") == []
