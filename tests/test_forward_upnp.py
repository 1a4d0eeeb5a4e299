"""Actions for a device that stands for an imported UPnP device go to that device as SOAP: a real
engine (under a root laid out by the run command) and a GUPnP root device (python3-gi) on the
loopback address, as an import leaves them: the engine's device carries the network device's UDN
and, per service, the control URL the device's description gave.

ctest runs this in a private network namespace (scripts/netns.sh).
"""
import os
import tempfile
import threading
import time
import urllib.parse

import gi
import pytest

import hxengine

gi.require_version("GUPnP", "1.6")
gi.require_version("GSSDP", "1.6")
from gi.repository import GLib, GObject, Gio, GSSDP, GUPnP  # noqa: E402

pytestmark = hxengine.not_built

SWITCH = "urn:upnp-org:serviceId:SwitchPower1"
SWITCH_TYPE = "urn:schemas-upnp-org:service:SwitchPower:1"
DIMMING = "urn:upnp-org:serviceId:Dimming1"
LIGHT_UDN = "uuid:hubrix-test-light"
DESCRIPTION = """<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0"><specVersion><major>1</major><minor>0</minor></specVersion>
<device><deviceType>urn:schemas-upnp-org:device:BinaryLight:1</deviceType><friendlyName>Test light</friendlyName>
<manufacturer>Test</manufacturer><modelName>T</modelName><UDN>%s</UDN>
<serviceList><service><serviceType>%s</serviceType><serviceId>%s</serviceId><SCPDURL>/SwitchPower1.xml</SCPDURL>
<controlURL>/control/SwitchPower1</controlURL><eventSubURL>/event/SwitchPower1</eventSubURL></service></serviceList>
</device></root>""" % (LIGHT_UDN, SWITCH_TYPE, SWITCH)
SCPD = """<?xml version="1.0"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0"><specVersion><major>1</major><minor>0</minor></specVersion>
<actionList><action><name>SetTarget</name><argumentList><argument><name>newTargetValue</name><direction>in</direction>
<relatedStateVariable>Target</relatedStateVariable></argument></argumentList></action></actionList>
<serviceStateTable><stateVariable sendEvents="no"><name>Target</name><dataType>string</dataType></stateVariable>
</serviceStateTable></scpd>"""


class Light:
    """The GUPnP root device on its own thread; `targets` lists each SetTarget value it received."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="hx_gupnp_")
        for name, text in (("light.xml", DESCRIPTION), ("SwitchPower1.xml", SCPD)):
            with open(os.path.join(self.dir, name), "w") as f:
                f.write(text)
        self.targets = []
        self.port = None
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()
        deadline = time.monotonic() + 10
        while self.port is None and time.monotonic() < deadline:
            time.sleep(0.05)
        assert self.port, "the GUPnP device did not start"

    def run(self):
        context = GLib.MainContext.new()
        context.push_thread_default()
        ctx = GUPnP.Context.new_full("lo", Gio.InetAddress.new_from_string("127.0.0.1"), 0,
                                     GSSDP.UDAVersion.VERSION_1_0)
        root = GUPnP.RootDevice.new(ctx, "light.xml", self.dir)
        root.set_available(True)
        service = root.get_service(SWITCH_TYPE)

        def set_target(service, action):
            self.targets.append(action.get_values(["newTargetValue"], [GObject.TYPE_STRING])[0])
            action.return_success()

        service.connect("action-invoked::SetTarget", set_target)
        self.port = ctx.get_port()
        end = time.monotonic() + 300
        while not self.stop.is_set() and time.monotonic() < end:
            context.iteration(False)
            time.sleep(0.01)
        context.pop_thread_default()

    def close(self):
        self.stop.set()
        self.thread.join(timeout=10)
        hxengine.remove(self.dir)


@pytest.fixture(scope="module")
def light():
    device = Light()
    yield device
    device.close()


def imported(device_id, name, control_url):
    return {"id": device_id, "name": name, "id_parent": 0, "device_type": "urn:schemas-upnp-org:device:BinaryLight:1",
            "device_file": "D_BinaryLight1.xml", "ip": "127.0.0.1", "udn": "%s-%d" % (LIGHT_UDN, device_id),
            "ControlURLs": {"service_1": {"service": SWITCH, "serviceType": SWITCH_TYPE,
                                          "Foreign_ControlURL": control_url,
                                          "Foreign_EventURL": "http://127.0.0.1:1/event/SwitchPower1"}}}


@pytest.fixture(scope="module")
def engine(light):
    control = "http://127.0.0.1:%d/control/SwitchPower1" % light.port
    devices = [imported(1, "Imported light", control),
               imported(2, "Odd light", "file:///control/SwitchPower1")]
    root = hxengine.new_root("hx_forward_upnp_", {"sections": [], "rooms": [], "scenes": [], "devices": devices})
    with hxengine.served(root, timeout=60) as e:
        yield e


def action(device, service, **arguments):
    query = dict({"id": "action", "DeviceNum": device, "serviceId": service, "action": "SetTarget"}, **arguments)
    return hxengine.get(urllib.parse.urlencode(query))


def test_an_action_reaches_the_device_with_its_arguments(light, engine):
    answer = action(1, SWITCH, newTargetValue="1")
    assert answer is not None and not answer.startswith("ERROR"), answer
    assert light.targets == ["1"]


@pytest.mark.parametrize("device, service", [(1, DIMMING), (2, SWITCH)])
def test_a_service_without_an_http_control_url_sends_nothing(light, engine, device, service):
    before = list(light.targets)
    assert action(device, service, newTargetValue="0") == "ERROR: No Foreign Control URLs for Device"
    time.sleep(0.5)
    assert light.targets == before
