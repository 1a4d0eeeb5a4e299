"""Discovery and import of the network's UPnP devices: real UPnP root devices (GUPnP through
python3-gi) with their own descriptions, service files and embedded devices, heard by the engine's
control point in a private network namespace (ctest runs this file through scripts/netns.sh), then
imported through the gateway action "ImportUpnpDevice".
"""
import os
import shutil
import tempfile
import threading
import time
import urllib.parse

import pytest

import hxengine
from hxengine import read_log, wait_for

pytestmark = [hxengine.not_built, hxengine.in_netns]

gi = pytest.importorskip("gi")
gi.require_version("GUPnP", "1.6")
gi.require_version("GSSDP", "1.6")
from gi.repository import GLib, Gio, GSSDP, GUPnP  # noqa: E402

from test_upnp_device import enable_multicast_on_loopback, new_root as device_root  # noqa: E402

GATEWAY = "urn:domovia-com:serviceId:HomeAutomationGateway1"
SCENE_TYPE = "urn:schemas-domovia-com:device:Scene:1"
LAMP = "uuid:43a10000-0000-0000-0000-00000000000a"
CHILD = "uuid:43a10000-0000-0000-0000-00000000000b"
SCENE = "uuid:43a10000-0000-0000-0000-00000000000c"
THING = "uuid:43a10000-0000-0000-0000-00000000000d"
EVIL = "uuid:43a10000-0000-0000-0000-00000000000e"

SCPD = ('<?xml version="1.0"?><scpd xmlns="urn:schemas-upnp-org:service-1-0"><specVersion><major>1</major>'
        "<minor>0</minor></specVersion><serviceStateTable><stateVariable><name>Status</name>"
        "<dataType>boolean</dataType></stateVariable></serviceStateTable></scpd>")


def service(scpd, control="/ctl/switch", event="/evt/switch"):
    return ("<service><serviceType>urn:schemas-upnp-org:service:SwitchPower:1</serviceType>"
            "<serviceId>urn:upnp-org:serviceId:SwitchPower1</serviceId><SCPDURL>%s</SCPDURL>"
            "<controlURL>%s</controlURL><eventSubURL>%s</eventSubURL></service>" % (scpd, control, event))


def device(udn, name, dtype="urn:schemas-upnp-org:device:BinaryLight:1", services="", children="", extra=""):
    return ("<device><deviceType>%s</deviceType><friendlyName>%s</friendlyName><manufacturer>Acme</manufacturer>"
            "<modelName>Porch 2</modelName><UDN>%s</UDN>%s<serviceList>%s</serviceList>%s</device>"
            % (dtype, name, udn, extra, services,
               "<deviceList>%s</deviceList>" % children if children else ""))


def description(element):
    return ('<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><specVersion><major>1</major>'
            "<minor>0</minor></specVersion>%s</root>" % element)


DEVICES = {
    # No "UpnpDevFilename": a description file is made from its element; one service file under a
    # folder, an embedded device and an embedded scene of another controller.
    "lamp.xml": description(device(
        LAMP, "Porch", services=service("/files/S_PorchSwitch1.xml"),
        children=device(CHILD, "Porch Child", services=service("S_ChildSwitch1.xml", "ctl/child", "evt/child"))
        + device(SCENE, "Evening", dtype=SCENE_TYPE))),
    # Its own description file, named relative to the description's location.
    "thing.xml": description(device(THING, "Thing", services=service("S_ThingSwitch1.xml"),
                                    extra="<UpnpDevFilename>D_Thing1.xml</UpnpDevFilename>")),
    # Names that are no description files: nothing of them may be written.
    "evil.xml": description(device(EVIL, "Evil", services=service("../x") + service("I_Evil2.xml", "/c2", "/e2"),
                                   extra="<UpnpDevFilename>I_Evil.xml</UpnpDevFilename>")),
}
FILES = {"files/S_PorchSwitch1.xml": SCPD, "S_ChildSwitch1.xml": SCPD, "S_ThingSwitch1.xml": SCPD,
         "D_Thing1.xml": description(device(THING, "Thing")), "I_Evil.xml": "<implementation/>",
         "I_Evil2.xml": SCPD, "x": "x"}


def user_data(interval=600):
    return {"sections": [], "rooms": [{"id": 1, "name": "Porch", "section": 0}], "scenes": [], "devices": [],
            "UpnpScanning": "1", "UpnpDiscoveryInterval": str(interval)}


class Network:
    """The UPnP root devices, served by GUPnP from a folder of their own on a GLib main loop that
    runs in a thread of its own, so the engine can fetch their files while a test waits."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="hx_upnp_net_")
        for name, text in list(DEVICES.items()) + list(FILES.items()):
            path = os.path.join(self.folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        self.context = GUPnP.Context.new_full("lo", Gio.InetAddress.new_from_string("127.0.0.1"), 0,
                                              GSSDP.UDAVersion.VERSION_1_0)
        for name in FILES:
            self.context.host_path(os.path.join(self.folder, name), "/" + name)
        self.roots = {name: GUPnP.RootDevice.new(self.context, name, self.folder) for name in DEVICES}
        self.loop = GLib.MainLoop.new(None, False)
        self.thread = threading.Thread(target=self.loop.run, daemon=True)
        self.thread.start()

    def announce(self, name):
        """Says "alive" again: off and on."""
        GLib.idle_add(lambda: self.roots[name].set_available(False))
        GLib.idle_add(lambda: self.roots[name].set_available(True))

    def start(self):
        for name in DEVICES:
            GLib.idle_add(lambda n=name: self.roots[n].set_available(True))

    def close(self):
        for name in DEVICES:
            GLib.idle_add(lambda n=name: self.roots[n].set_available(False))
        time.sleep(0.5)
        self.loop.quit()
        self.thread.join(5)
        shutil.rmtree(self.folder, ignore_errors=True)


def import_device(udn, **extra):
    return hxengine.get(urllib.parse.urlencode(dict(id="action", serviceId=GATEWAY, action="ImportUpnpDevice",
                                                    UDN=udn, output_format="json", **extra)))


def downloaded(root):
    return sorted(os.listdir(root + "/etc/vesk-hxdl"))


def new_root(prefix, doc):
    root = device_root(prefix, doc, {}, log_levels="1,2,3,10")  # 10: the discovery's steps
    os.makedirs(root + "/etc/vesk-hxdl", exist_ok=True)
    return root


@pytest.fixture(scope="module")
def network():
    enable_multicast_on_loopback()
    net = Network()
    yield net
    net.close()


def test_heard_devices_are_recorded_processed_once_and_imported(network):
    root = new_root("hx_disc_", user_data(interval=1))
    engine = hxengine.Engine(root)
    try:
        engine.start(60)
        before = downloaded(root)
        network.start()
        # Each device is read once: its name comes from its description, and plug-and-play has
        # been tried for it.
        for udn, name in ((LAMP, "Porch"), (THING, "Thing"), (EVIL, "Evil")):
            wait_for("record of " + udn,
                     lambda: "found" in read_log(root) and "id:%s name: %s" % (udn, name) in read_log(root), 40, 0.2)
        # The engine's own devices advertise on the same network but are not foreign.
        assert "new device id uuid:52485a51" not in read_log(root)
        # After the (one second) interval the lamp is heard again and skipped: it was processed in
        # this run and matched nothing.
        time.sleep(1.5)
        network.announce("lamp.xml")
        wait_for("skip of the lamp",
                 lambda: "HandleUPnPDiscovery1-end skipping" in read_log(root) and LAMP in read_log(root), 40, 0.2)
        assert read_log(root).count("id:%s name: Porch" % LAMP) == 1
        # Nothing was fetched for devices that stand for no model device.
        assert downloaded(root) == before

        assert "UPnP device not found" in import_device("uuid:nobody")
        answer = import_device(EVIL)
        assert answer and "DeviceNum" in answer, answer
        # Neither the implementation it names as its description file, nor "../x", nor another
        # implementation given as a service file, is written anywhere.
        wait_for("refusal of I_Evil.xml", lambda: "ConfirmUpnpFile refused I_Evil.xml" in read_log(root), 40, 0.2)
        new = set(downloaded(root)) - set(before)
        assert not [n for n in new if "Evil" in n or n.startswith("x") or "FUP" in n], new
        assert not os.path.exists(root + "/etc/x") and not os.path.exists(root + "/etc/x.lzo")

        answer = import_device(LAMP, RoomNum="1")
        assert answer and '"DeviceNum"' in answer, answer
        # Files made and fetched: the lamp's description from its element, its service file, the
        # embedded device's description.
        hxdl = root + "/etc/vesk-hxdl/"
        lamp_file = hxengine.read_user_data_bytes(root, "/etc/vesk-hxdl/D_FUP_uuid 43a10000-0000-0000-0000-"
                                                        "00000000000a.xml.lzo").decode()
        assert lamp_file.startswith('<?xml version="1.0"?>\n<root xmlns="urn:schemas-upnp-org:device-1-0">')
        assert "<friendlyName>Porch</friendlyName>" in lamp_file and lamp_file.endswith("</root>")
        assert "<deviceList>" in lamp_file, lamp_file
        assert hxengine.read_user_data_bytes(root, "/etc/vesk-hxdl/S_PorchSwitch1.xml.lzo").decode() == SCPD
        assert os.path.exists(hxdl + "D_FUP_uuid 43a10000-0000-0000-0000-00000000000b.xml.lzo")
        assert not [n for n in downloaded(root) if SCENE[-12:] in n]

        answer = import_device(THING)
        assert answer and '"DeviceNum"' in answer, answer
        assert hxengine.read_user_data_bytes(root, "/etc/vesk-hxdl/D_Thing1.xml.lzo").decode() == FILES["D_Thing1.xml"]
        assert os.path.exists(hxdl + "S_ThingSwitch1.xml.lzo")

        # New files and children take effect at the next start: the engine reloads by itself.
        assert engine.proc.wait(30) is not None
        assert "UPnP Child Devices" in read_log(root)
        doc = hxengine.read_user_data(root)
        by_udn = {d.get("udn"): d for d in doc["devices"] if d.get("udn")}
        assert set(by_udn) >= {LAMP, THING, EVIL}
        lamp = by_udn[LAMP]
        assert lamp["name"] == "Porch" and int(lamp["room"]) == 1 and lamp["ip"] == "127.0.0.1"
        assert lamp["device_file"] == "D_FUP_uuid 43a10000-0000-0000-0000-00000000000a.xml"
        (urls,) = lamp["ControlURLs"].values()
        base = "http://127.0.0.1:%d/" % urllib.parse.urlparse(network.roots["lamp.xml"].get_location()).port
        assert urls == {"service": "urn:upnp-org:serviceId:SwitchPower1",
                        "serviceType": "urn:schemas-upnp-org:service:SwitchPower:1",
                        "Foreign_ControlURL": base + "ctl/switch", "Foreign_EventURL": base + "evt/switch"}
        assert by_udn[THING]["device_file"] == "D_Thing1.xml"
        assert "device_file" not in by_udn[EVIL] or by_udn[EVIL]["device_file"] == ""
        recorded = {d["udn"]: d for d in doc["upnp_devices"]}
        assert recorded[LAMP]["name"] == "Porch" and recorded[LAMP]["ip"] == "127.0.0.1"
        assert recorded[LAMP]["url"] == network.roots["lamp.xml"].get_location()
        assert recorded[LAMP]["discovery_date"] > 1700000000

        # After the restart the imported devices are known by their UDN.
        engine.start(60)
        assert "Device already exists" in import_device(LAMP)
        assert "UPnP device not found" in import_device("uuid:nobody")
    except BaseException:
        print(read_log(root)[-20000:])
        raise
    finally:
        engine.stop()
        hxengine.remove(root)
