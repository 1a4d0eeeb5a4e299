"""The small requests for plug-ins, peers and maintenance, end to end on a real engine under a root
laid out by the run command: "provision", "master_registering", "slave_data_changed", "resync",
"deviceip" and "find_upnp".

ctest runs this in a private network namespace (scripts/netns.sh), which gives the engine a second
address (10.99.0.1) besides loopback: a peer registering from each shows that the last address of
a serial wins.
"""
import functools
import socket
import struct
import time
import urllib.request

import pytest

import hxengine
from hxengine import get_json

pytestmark = hxengine.not_built

SECOND_ADDRESS = "10.99.0.1"
LIGHT = {"device_type": "urn:schemas-upnp-org:device:BinaryLight:1", "device_file": "D_BinaryLight1.xml"}
DEVICES = [
    dict(LIGHT, id=1, name="Camera", id_parent=0, ip="10.99.0.50"),
    dict(LIGHT, id=2, name="Printer", id_parent=0),
    dict(LIGHT, id=3, name="Lens", id_parent=1),
]
PROVISION = {"server": "hub.example.invalid", "slots": [1, 2]}
PLUGINS = [{"id": 77, "Title": "Provisioned", "Provision": PROVISION, "Files": [], "Devices": []},
           {"id": 78, "Title": "Plain", "Files": [], "Devices": []}]

get = functools.partial(hxengine.get, timeout=20)


def get_from(address, query):
    """The answer to a request sent to (and so from) one of the engine's addresses."""
    url = "http://%s:3480/data_request?%s" % (address, query)
    with urllib.request.urlopen(url, timeout=20) as r:
        return r.read().decode()


@pytest.fixture(scope="module")
def engine():
    doc = {"sections": [], "rooms": [], "scenes": [], "devices": DEVICES, "InstalledPlugins2": PLUGINS}
    root = hxengine.new_root("hx_peer_requests_", doc, log_levels="")
    e = hxengine.Engine(root, stop_timeout=30).start()
    yield e
    e.stop()
    hxengine.remove(root)


@pytest.mark.parametrize("query, answer", [
    ("id=provision", "BAD_PLUGIN"),
    ("id=provision&PluginNum=99", "BAD_PLUGIN"),
    ("id=provision&PluginNum=x", "BAD_PLUGIN"),
    ("id=provision&PluginNum=78&DeviceNum=1", "NO_PROVISION"),
    ("id=deviceip&DeviceNum=1", "10.99.0.50"),
    ("id=deviceip&DeviceNum=2", ""),
    ("id=deviceip&DeviceNum=3", ""),  # a child has no IP of its own: its parent's is not given
    ("id=deviceip&DeviceNum=999", "error: no device"),
    ("id=deviceip&UDN=uuid:nothing", "error: no device"),
    ("id=deviceip", "error: no device"),
    ("id=slave_data_changed&UDN=uuid:unknown", "ERROR"),
    ("id=slave_data_changed", "ERROR"),
    ("id=master_registering", "ERR"),
    ("id=master_registering&PK_AccessPoint=0", "ERR"),
    ("id=master_registering&PK_AccessPoint=abc", "ERR"),
    ("id=resync", "OK"),
])
def test_answers(engine, query, answer):
    assert get(query) == answer


def test_provision_answers_the_plugins_document(engine):
    assert get_json("id=provision&PluginNum=77") == PROVISION


def test_resync_is_logged_with_the_permission(engine):
    assert get("id=resync") == "OK"
    assert "JobHandler_Hubrix::REQ_ReSync 1 dev:0 sec:0 room:0" in hxengine.read_log(engine.root)


@hxengine.in_netns  # for the engine's second address
def test_registration_keeps_the_last_address_and_at_most_ten_masters(engine):
    assert get_from("127.0.0.1", "id=master_registering&PK_AccessPoint=5") == "OK"
    assert get_from(SECOND_ADDRESS, "id=master_registering&PK_AccessPoint=5") == "OK"
    masters = get_json("id=user_data")["foreign_master"]
    assert masters == {"AP_5": SECOND_ADDRESS}

    # 3 s later the masters hear of the change: here the engine itself, which knows no such slave.
    hxengine.wait_for("log line: REQ_SlaveDataChanged unknown uuid:",
                      lambda: "REQ_SlaveDataChanged unknown uuid:" in hxengine.read_log(engine.root), 20, 0.5)

    for serial in range(100, 109):
        assert get("id=master_registering&PK_AccessPoint=%d" % serial) == "OK"
    assert get("id=master_registering&PK_AccessPoint=200") == "ERR"
    assert get("id=master_registering&PK_AccessPoint=5") == "OK"
    masters = get_json("id=user_data")["foreign_master"]
    assert len(masters) == 10 and masters["AP_5"] == "127.0.0.1" and "AP_200" not in masters


def test_find_upnp_sends_a_search_at_once(engine):
    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    listener.bind(("", 1900))
    membership = struct.pack("4s4s", socket.inet_aton("239.255.255.250"), socket.inet_aton("0.0.0.0"))
    listener.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
    listener.settimeout(1)
    try:
        assert not get("id=find_upnp")  # nothing is written on the connection
        deadline = time.monotonic() + 20
        seen = False
        while time.monotonic() < deadline and not seen:
            try:
                data, _ = listener.recvfrom(4096)
            except socket.timeout:
                continue
            seen = data.startswith(b"M-SEARCH") and b"upnp:rootdevice" in data
        assert seen
    finally:
        listener.close()
