"""The controller as a UPnP root device, seen by an independent control point (GUPnP through
python3-gi) and by plain HTTP: search, the device tree with children and scenes, service descriptions
through "/hxvd/", subscriptions with their initial event, SOAP actions and their events.

The engine and the control point share a private network namespace (ctest runs this file through
scripts/netns.sh), with multicast on loopback, so no SSDP packet leaves it. The root is the run
command's layout (UPnP on 127.0.0.1 by "/tmp/ip_lan") with this module's own lamp, child and scene.
"""
import http.client
import http.server
import re
import subprocess
import threading
import time
import urllib.parse

import pytest

import hxengine

pytestmark = [hxengine.not_built, hxengine.in_netns]

gi = pytest.importorskip("gi")
gi.require_version("GUPnP", "1.6")
gi.require_version("GSSDP", "1.6")
from gi.repository import GLib, GObject, Gio, GSSDP, GUPnP  # noqa: E402

SW = "urn:upnp-org:serviceId:SwitchPower1"
SERIAL = 35007001
UDN = "uuid:52485a51-4b54-574d-0000-%012x" % SERIAL
SCENE_UDN = "uuid:52485a51-4b54-574e-0005-%012x" % SERIAL
PORT = 49451

LAMP_SCPD = """<?xml version="1.0"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0"><specVersion><major>1</major><minor>0</minor></specVersion>
<serviceStateTable>
<stateVariable sendEvents="yes"><name>Target</name><dataType>boolean</dataType><defaultValue>0</defaultValue></stateVariable>
<stateVariable sendEvents="yes"><name>Status</name><dataType>boolean</dataType><defaultValue>0</defaultValue></stateVariable>
</serviceStateTable>
<actionList><action><name>SetTarget</name><argumentList><argument><name>newTargetValue</name><direction>in</direction>
<relatedStateVariable>Target</relatedStateVariable></argument></argumentList></action></actionList></scpd>"""


def description(device_type, implementation=""):
    impl = ("<implementationList><implementationFile>%s</implementationFile></implementationList>" % implementation
            if implementation else "")
    return ('<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
            "<deviceType>%s</deviceType><serviceList><service>"
            "<serviceType>urn:schemas-upnp-org:service:SwitchPower:1</serviceType><serviceId>%s</serviceId>"
            "<SCPDURL>S_LampSwitch1.xml</SCPDURL></service></serviceList>%s</device></root>"
            % (device_type, SW, impl))


FILES = {
    "D_UPnPLamp1.xml": description("urn:schemas-upnp-org:device:BinaryLight:1", "I_UPnPLamp1.xml"),
    "D_UPnPNight1.xml": description("urn:schemas-upnp-org:device:BinaryLight:1"),
    "S_LampSwitch1.xml": LAMP_SCPD,
    "I_UPnPLamp1.xml": """<?xml version="1.0"?>
<implementation>
  <functions>
    SW = "urn:upnp-org:serviceId:SwitchPower1"
    function lamp_startup(lul_device) return true end
  </functions>
  <startup>lamp_startup</startup>
  <actionList>
    <action><serviceId>urn:upnp-org:serviceId:SwitchPower1</serviceId><name>SetTarget</name>
      <run>
        hubl.variable_set(SW, "Target", hxl_settings.newTargetValue, hxl_device)
        hubl.variable_set(SW, "Status", hxl_settings.newTargetValue, hxl_device)
      </run></action>
  </actionList>
</implementation>
""",
}

STATES = [{"id": 1, "service": SW, "variable": "Status", "value": "0"},
          {"id": 2, "service": SW, "variable": "Target", "value": "0"},
          {"id": 3, "service": SW, "variable": "Extra", "value": "not described"}]
USER_DATA = {
    "sections": [], "rooms": [],
    "devices": [
        {"id": 1, "name": "Lamp", "id_parent": 0, "device_file": "D_UPnPLamp1.xml", "states": STATES},
        {"id": 2, "name": "Night", "id_parent": 1, "device_file": "D_UPnPNight1.xml"},
    ],
    "scenes": [{"id": 5, "name": "12 Night", "room": 0, "groups": []}],
}


def enable_multicast_on_loopback():
    subprocess.run(["ip", "link", "set", "lo", "up", "multicast", "on"], check=True)
    subprocess.run(["ip", "route", "add", "239.0.0.0/8", "dev", "lo"], stderr=subprocess.DEVNULL)


def new_root(prefix, doc=USER_DATA, files=FILES, log_levels=None):
    root = hxengine.new_root(prefix, doc, files, log_levels)
    open(root + "/tmp/ip_wan", "w").close()  # present but empty: the LAN address counts
    return root


def wait_for(predicate, seconds=30, step=0.1, context=None):
    """Runs the GLib main context (when given) until predicate() is true or the bound passes."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        if context is not None:
            # Dispatch as things arrive (answers, events, the proxies' own callbacks).
            context.iteration(False)
            time.sleep(0.002)
            continue
        time.sleep(step)
    return predicate()


def upnp_http(method, path, body=None, headers=None, host="127.0.0.1"):
    connection = http.client.HTTPConnection(host, PORT, timeout=10)
    try:
        connection.request(method, path, body=body, headers=headers or {})
        response = connection.getresponse()
        return response.status, response.read().decode(errors="replace")
    finally:
        connection.close()


class NotifySink:
    """A local HTTP server that keeps the variables and the SEQ of every NOTIFY it accepts. A strict
    sink refuses (412), as GUPnP does, a NOTIFY whose SID it has not yet read from a SUBSCRIBE
    answer."""

    def __init__(self, strict=False):
        sink = self
        self.events, self.seqs, self.refused = [], [], []
        self.sids = set() if strict else None

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_NOTIFY(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0))).decode()
                if sink.sids is not None and self.headers.get("SID") not in sink.sids:
                    sink.refused.append(self.headers.get("SEQ"))
                    self.send_response(412)
                else:
                    sink.seqs.append(int(self.headers.get("SEQ", -1)))
                    sink.events.append(dict(re.findall(r"<(?:\w+:)?property>\s*<(\w+)>([^<]*)</\1>", body)))
                    self.send_response(200)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def subscribe(self, path, read_delay=0):
        """The status of a SUBSCRIBE whose answer is read `read_delay` seconds after it was sent."""
        connection = http.client.HTTPConnection("127.0.0.1", PORT, timeout=10)
        try:
            connection.request("SUBSCRIBE", path, headers={
                "CALLBACK": "<http://127.0.0.1:%d/>" % self.server.server_port, "NT": "upnp:event",
                "TIMEOUT": "Second-300"})
            time.sleep(read_delay)
            response = connection.getresponse()
            response.read()
            if self.sids is not None and response.status == 200:
                self.sids.add(response.getheader("SID"))
            return response.status
        finally:
            connection.close()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


@pytest.fixture(scope="module")
def engine():
    enable_multicast_on_loopback()
    with hxengine.served(new_root("hx_upnp_"), timeout=60) as engine:
        # The lamp's Lua starts 5 s after the start-up; until then its actions are refused.
        query = "id=action&DeviceNum=1&serviceId=%s&action=SetTarget&newTargetValue=0" % urllib.parse.quote(SW)
        assert wait_for(lambda: "ERROR" not in (hxengine.get(query) or "ERROR"), 40, step=0.3)
        yield engine


@pytest.fixture(scope="module")
def control_point(engine):
    context = GLib.MainContext.default()
    ctx = GUPnP.Context.new_full("lo", Gio.InetAddress.new_from_string("127.0.0.1"), 0,
                                 GSSDP.UDAVersion.VERSION_1_0)
    found = []
    cp = GUPnP.ControlPoint.new(ctx, UDN)
    cp.connect("device-proxy-available", lambda cp, proxy: found.append(proxy))
    cp.set_active(True)
    assert wait_for(lambda: found, 40, context=context), "the controller was not found by its UDN"
    yield found[0], context


def by_udn_prefix(devices, prefix):
    return [d for d in devices if d.get_udn().startswith(prefix)]


def test_search_finds_the_controller_by_udn(control_point):
    root, _ = control_point
    assert root.get_udn() == UDN
    assert root.get_friendly_name() == "Quelo %d" % SERIAL
    assert root.get_location() == "http://127.0.0.1:%d/hubrix.xml" % PORT


def test_devices_children_and_scenes_are_embedded(control_point):
    root, _ = control_point
    devices = root.list_devices()
    (lamp,) = by_udn_prefix(devices, "uuid:52485a51-4b54-574d-0001-")
    assert lamp.get_friendly_name() == "Lamp [1]"
    # The child is inside its parent, not at the top.
    assert not by_udn_prefix(devices, "uuid:52485a51-4b54-574d-0002-")
    (night,) = by_udn_prefix(lamp.list_devices(), "uuid:52485a51-4b54-574d-0002-")
    assert night.get_friendly_name() == "Night [2]"
    (scene,) = [d for d in devices if d.get_udn() == SCENE_UDN]
    assert scene.get_friendly_name() == "12Night [5]"
    (service,) = scene.list_services()
    assert service.get_control_url().endswith("/upnp/control/sc_5")
    assert service.get_event_subscription_url().endswith("/upnp/event/sc_5")


def lamp_switch(root):
    (lamp,) = by_udn_prefix(root.list_devices(), "uuid:52485a51-4b54-574d-0001-")
    (switch,) = [s for s in lamp.list_services() if s.get_id() == SW]
    return switch


def test_service_description_is_read_through_the_virtual_folder(control_point):
    root, context = control_point
    switch = lamp_switch(root)
    assert switch.get_scpd_url() == "http://127.0.0.1:%d/hxvd/S_LampSwitch1.xml" % PORT
    results = []
    switch.introspect_async(None, lambda proxy, result: results.append(proxy.introspect_finish(result)))
    assert wait_for(lambda: results, 20, context=context)
    introspection = results[0]
    assert [a.name for a in introspection.list_actions()] == ["SetTarget"]
    assert sorted(introspection.list_state_variable_names()) == ["Status", "Target"]
    # The same bytes as port 3480 serves.
    status, body = upnp_http("GET", "/hxvd/S_LampSwitch1.xml")
    assert status == 200 and body == LAMP_SCPD


def set_target(switch, value):
    action = GUPnP.ServiceProxyAction.new_from_list("SetTarget", ["newTargetValue"],
                                                    [GObject.Value(GObject.TYPE_STRING, value)])
    switch.call_action(action, None)


def status_by_request():
    return hxengine.variable_get(1, SW, "Status")


def test_events_hold_the_described_variables_and_follow_a_soap_action(engine, control_point):
    root, _ = control_point
    switch = lamp_switch(root)
    path = urllib.parse.urlparse(switch.get_event_subscription_url()).path
    sink = NotifySink()
    try:
        assert sink.subscribe(path) == 200
        assert wait_for(lambda: sink.events, 10)
        # "Extra" has a value but no description: it is never evented.
        assert sorted(sink.events[0]) == ["Status", "Target"]
        # A second subscription gets the current values again.
        assert sink.subscribe(path) == 200
        assert wait_for(lambda: len(sink.events) >= 2, 10)
        assert sorted(sink.events[1]) == ["Status", "Target"]
        new = "0" if status_by_request() == "1" else "1"
        set_target(switch, new)
        assert wait_for(lambda: {"Status": new} in sink.events, 10), sink.events
        assert status_by_request() == new
    finally:
        sink.close()


def test_gupnp_subscriptions_get_their_initial_event_and_every_change(engine, control_point):
    root, context = control_point
    switch = lamp_switch(root)
    # The proxy's own subscription, as apps use it, 20 fresh subscriptions in a row: each one gets
    # the initial event with the current status and then the status a SetTarget sets.
    seen, lost = [], []

    def on_status(proxy, variable, value):
        seen.append(value)

    switch.add_notify("Status", GObject.TYPE_STRING, on_status)
    switch.connect("subscription-lost", lambda proxy, error: lost.append(error.message))
    try:
        for attempt in range(20):
            seen.clear()
            switch.set_subscribed(True)
            assert wait_for(lambda: seen or lost, 10, context=context) and not lost, \
                "subscription %d: no initial event %s" % (attempt, lost)
            assert seen[0] == status_by_request()
            new = "0" if seen[0] == "1" else "1"
            set_target(switch, new)
            assert wait_for(lambda: seen[-1] == new, 10, context=context), "subscription %d: %s" % (attempt, seen)
            switch.set_subscribed(False)
    finally:
        switch.set_subscribed(False)
        switch.remove_notify("Status", on_status)


def test_a_subscriber_that_reads_its_answer_late_gets_the_initial_event_then_the_changes(engine, control_point):
    root, _ = control_point
    switch = lamp_switch(root)
    sink = NotifySink(strict=True)
    try:
        assert sink.subscribe(urllib.parse.urlparse(switch.get_event_subscription_url()).path, read_delay=0.2) == 200
        assert wait_for(lambda: sink.events, 10), "no initial event; refused: %s" % sink.refused
        assert sink.seqs == [0] and sorted(sink.events[0]) == ["Status", "Target"] and not sink.refused
        new = "0" if status_by_request() == "1" else "1"
        set_target(switch, new)
        assert wait_for(lambda: {"Status": new} in sink.events, 10), sink.events
        assert sink.seqs == list(range(len(sink.seqs))) and not sink.refused, sink.seqs
    finally:
        sink.close()


def test_run_scene_on_the_scene_control_url_reaches_the_scene(control_point):
    root, _ = control_point
    (scene,) = [d for d in root.list_devices() if d.get_udn() == SCENE_UDN]
    (service,) = scene.list_services()
    # An unknown scene would be refused ("Invalid Scene"): success means the scene was run.
    service.call_action(GUPnP.ServiceProxyAction.new_from_list("RunScene", [], []), None)
    # Any other action names a UDN that is no device of the model.
    with pytest.raises(GLib.Error) as error:
        service.call_action(GUPnP.ServiceProxyAction.new_from_list("Other", [], []), None)
    assert error.value.code == 401 and "Invalid Device" in error.value.message


def test_subscription_for_a_udn_without_device_gets_no_event(engine):
    # A scene is published but is no device of the model: its subscription is never accepted.
    sink = NotifySink()
    try:
        sink.subscribe("/upnp/event/sc_5")
        assert not wait_for(lambda: sink.events, 3)
    finally:
        sink.close()
    assert "JobHandler_Hubrix::HandleSubscriptionRequest no %s" % SCENE_UDN in hxengine.read_log(engine.root)


@pytest.mark.parametrize("path", ["/data_request?id=alive", "/data_request", "/hxvd/../vesk/vesk.conf",
                                  "/hxvd/%2e%2e/vesk/vesk.conf", "/hxvd/missing.xml"])
def test_requests_and_escapes_are_not_served_on_the_upnp_port(engine, path):
    status, body = upnp_http("GET", path)
    assert status == 404, body


def test_malformed_soap_gets_a_fault_and_the_engine_serves_on(engine, control_point):
    root, _ = control_point
    path = urllib.parse.urlparse(lamp_switch(root).get_control_url()).path
    status, body = upnp_http("POST", path, body="<s:Envelope><not closed", headers={
        "Content-Type": 'text/xml; charset="utf-8"',
        "SOAPACTION": '"urn:schemas-upnp-org:service:SwitchPower:1#SetTarget"'})
    assert status in (400, 500), body
    assert hxengine.get("id=alive") == "OK"
    set_target(lamp_switch(root), "0")
