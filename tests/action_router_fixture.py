"""The engine on a temporary root whose scripted devices record in variables what reaches their Lua.

Shared by the action-router tests. Devices:
  1 a switch (category 3, subcategory 1), 2 a dimmer, 3 and 4 thermostats (4 never gets AllSetpoints),
  5 a switch of subcategory 0, 6 a switch of subcategory 4, 7 a bulk-excluded dimmer.
Every device has the recorder service REC: "Last" holds what the last action saw.
"""
import os
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hxengine  # noqa: E402

BUILD = os.environ.get("HX_BUILD_DIR", "")
ENGINE = os.path.join(BUILD, "Hubrix")
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BASE = "http://127.0.0.1:3480/data_request?"

SP = "urn:upnp-org:serviceId:SwitchPower1"
DIM = "urn:upnp-org:serviceId:Dimming1"
TS = "urn:upnp-org:serviceId:TemperatureSetpoint1"
TS_HEAT = TS + "_Heat"
TS_COOL = TS + "_Cool"
MODE = "urn:upnp-org:serviceId:HVAC_UserOperatingMode1"
REC = "urn:hubrix-test:serviceId:Rec1"

SERVICES = {
    SP: ("S_TSwitchPower1.xml", "urn:schemas-upnp-org:service:SwitchPower:1",
         [("SetTarget", [("newTargetValue", "in", "Target")])], ["Target", "Status"]),
    DIM: ("S_TDimming1.xml", "urn:schemas-upnp-org:service:Dimming:1",
          [("SetLoadLevelTarget", [("newLoadlevelTarget", "in", "LoadLevelTarget")])],
          ["LoadLevelTarget", "LoadLevelLast"]),
    TS: ("S_TSetpoint1.xml", "urn:schemas-upnp-org:service:TemperatureSetpoint:1",
         [("SetCurrentSetpoint", [("NewCurrentSetpoint", "in", "CurrentSetpoint")])],
         ["CurrentSetpoint", "AllSetpoints", "Range"]),
    TS_HEAT: ("S_TSetpoint1_Heat.xml", "urn:schemas-upnp-org:service:TemperatureSetpoint:1",
              [("SetCurrentSetpoint", [("NewCurrentSetpoint", "in", "CurrentSetpoint")])], ["CurrentSetpoint"]),
    TS_COOL: ("S_TSetpoint1_Cool.xml", "urn:schemas-upnp-org:service:TemperatureSetpoint:1",
              [("SetCurrentSetpoint", [("NewCurrentSetpoint", "in", "CurrentSetpoint")])], ["CurrentSetpoint"]),
    MODE: ("S_TMode1.xml", "urn:schemas-upnp-org:service:HVAC_UserOperatingMode:1",
           [("SetModeTarget", [("NewModeTarget", "in", "ModeTarget")])], ["ModeTarget", "ModeStatus"]),
    REC: ("S_TRec1.xml", "urn:hubrix-test:service:Rec:1",
          [("Fail", []), ("Work", []), ("Secret", []), ("Call", []),
           ("Echo", [("Result", "out", "Last")]), ("Both", [("Extra", "out", "Last")])],
          ["Last", "JobRan", "CallResult"]),
}


def scpd(actions, variables):
    out = ['<?xml version="1.0"?><scpd><serviceStateTable>']
    out += ["<stateVariable><name>%s</name><dataType>string</dataType></stateVariable>" % v for v in variables]
    out.append("</serviceStateTable><actionList>")
    for name, arguments in actions:
        out.append("<action><name>%s</name><argumentList>" % name)
        out += ["<argument><name>%s</name><direction>%s</direction><relatedStateVariable>%s</relatedStateVariable>"
                "</argument>" % a for a in arguments]
        out.append("</argumentList></action>")
    out.append("</actionList></scpd>")
    return "".join(out)


def description(device_type, services, implementation):
    listed = "".join("<service><serviceType>%s</serviceType><serviceId>%s</serviceId><SCPDURL>%s</SCPDURL></service>"
                     % (SERVICES[s][1], s, SERVICES[s][0]) for s in services)
    return ('<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
            "<deviceType>%s</deviceType><serviceList>%s</serviceList>"
            "<implementationList><implementationFile>%s</implementationFile></implementationList>"
            "</device></root>" % (device_type, listed, implementation))


def action(service, name, run=None, job=None):
    body = "<run>%s</run>" % run if run else ""
    body += "<job>%s</job>" % job if job else ""
    return "<action><serviceId>%s</serviceId><name>%s</name>%s</action>" % (service, name, body)


def record(text):
    return 'hubl.variable_set(REC, "Last", %s, hxl_device)' % text


# Every device's Lua: each action writes what reached it into REC "Last".
ACTIONS = "".join([
    action(SP, "SetTarget", record('"SetTarget:" .. tostring(hxl_settings.newTargetValue)')),
    action(DIM, "SetLoadLevelTarget", record('"SetLoadLevelTarget:" .. tostring(hxl_settings.newLoadlevelTarget)')),
    action(TS, "SetCurrentSetpoint", record('"auto:" .. tostring(hxl_settings.NewCurrentSetpoint)')),
    action(TS_HEAT, "SetCurrentSetpoint", record('"heat:" .. tostring(hxl_settings.NewCurrentSetpoint)')),
    action(TS_COOL, "SetCurrentSetpoint", record('"cool:" .. tostring(hxl_settings.NewCurrentSetpoint)')),
    action(MODE, "SetModeTarget", record('"mode:" .. tostring(hxl_settings.NewModeTarget)')),
    action(REC, "Fail", 'return false, "x"'),
    action(REC, "Work", job='hubl.variable_set(REC, "JobRan", "yes", hxl_device) return 4, 0'),
    action(REC, "Secret", record('"secret"')),
    action(REC, "Echo", record('"echoed"')),
    action(REC, "Both", job='return 4, 0'),
    action(REC, "Call", """
      local target = tonumber(hxl_settings.target)
      local args = {}
      if hxl_settings.arg then args[hxl_settings.arg] = hxl_settings.value end
      local e, t, j, a = hubl.call_action(hxl_settings.svc, hxl_settings.act, args, target)
      local keys = {}
      for k, v in pairs(a or {}) do keys[#keys + 1] = k .. "=" .. tostring(v) end
      table.sort(keys)
      hubl.variable_set(REC, "CallResult", tostring(e) .. "|" .. tostring(t) .. "|" .. tostring(j) .. "|"
        .. type(a) .. "|" .. table.concat(keys, ","), hxl_device)"""),
])

IMPLEMENTATION = """<?xml version="1.0"?>
<implementation>
  <functions>
    REC = "%s"
    function rec_startup(lul_device)
      return true
    end
  </functions>
  <startup>rec_startup</startup>
  <actionList>%s</actionList>
</implementation>
""" % (REC, ACTIONS)

FILES = {
    "D_TSwitch.xml": description("urn:hubrix-test:device:Switch:1", [SP, REC], "I_TRec.xml"),
    "D_TDimmer.xml": description("urn:hubrix-test:device:Dimmer:1", [SP, DIM, REC], "I_TRec.xml"),
    "D_TThermo.xml": description("urn:hubrix-test:device:Thermo:1", [TS, TS_HEAT, TS_COOL, MODE, REC], "I_TRec.xml"),
    "I_TRec.xml": IMPLEMENTATION,
}
for _service, (_file, _type, _actions, _variables) in SERVICES.items():
    FILES[_file] = scpd(_actions, _variables)


def device(num, name, file, category, subcategory=0, **extra):
    d = {"id": num, "name": name, "id_parent": 0, "device_file": file, "category_num": category,
         "subcategory_num": subcategory}
    d.update(extra)
    return d


DEVICES = [
    device(1, "Switch", "D_TSwitch.xml", 3, 1),
    device(2, "Dimmer", "D_TDimmer.xml", 2),
    device(3, "Thermo", "D_TThermo.xml", 5),
    device(4, "Thermo Bare", "D_TThermo.xml", 5),
    device(5, "Switch Zero", "D_TSwitch.xml", 3, 0),
    device(6, "Switch Four", "D_TSwitch.xml", 3, 4),
    device(7, "Dimmer No Bulk", "D_TDimmer.xml", 2, nobulk=1),
]


def get(query, timeout=20):
    try:
        with urllib.request.urlopen(BASE + query, timeout=timeout) as r:
            return r.read().decode()
    except urllib.error.HTTPError as e:
        return "HTTP %d" % e.code
    except (urllib.error.URLError, ConnectionError, OSError):
        return None


def act(device_num, service, name, **arguments):
    query = {"id": "action", "serviceId": service, "action": name, "output_format": "text"}
    if device_num is not None:
        query["DeviceNum"] = device_num
    query.update(arguments)
    return get(urllib.parse.urlencode(query))


def variable(device_num, service, name):
    return get(urllib.parse.urlencode({"id": "variableget", "DeviceNum": device_num, "serviceId": service,
                                       "Variable": name}))


def set_variable(device_num, service, name, value):
    return get(urllib.parse.urlencode({"id": "variableset", "DeviceNum": device_num, "serviceId": service,
                                       "Variable": name, "Value": value}))


def wait_for(fn, expected, seconds=40):
    """fn() once it equals expected, or its last value after the bound."""
    end = time.monotonic() + seconds
    value = None
    while time.monotonic() < end:
        value = fn()
        if value == expected:
            break
        time.sleep(0.25)
    return value


class Engine:
    """The engine process on a fresh root; stop() ends it and removes the root."""

    def __init__(self, fahrenheit=False):
        self.root = tempfile.mkdtemp(prefix="hx_action_")
        subprocess.run(["bash", os.path.join(REPO, "scripts", "demo.sh"), "--layout", self.root], check=True)
        with open(self.root + "/etc/vesk/vesk.conf", "a") as f:
            f.write("LogLevels=\n")  # every level: the action lines are level 8
        user_data = {"sections": [], "rooms": [], "scenes": [], "devices": DEVICES,
                     "TemperatureFormat": "F" if fahrenheit else "C"}
        hxengine.write_user_data(self.root, user_data)
        for name, text in FILES.items():
            with open(self.root + "/etc/vesk-hx/" + name, "w") as f:
                f.write(text)
        self.proc = subprocess.Popen([ENGINE, "--root", self.root], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)

    def wait_alive(self):
        end = time.monotonic() + 60
        while time.monotonic() < end:
            if get("id=alive", timeout=2) == "OK":
                return True
            if self.proc.poll() is not None:
                return False
            time.sleep(0.2)
        return False

    def wait_lua(self):
        """Device Lua starts 5 s after start-up: until then actions answer "Device not ready"."""
        return wait_for(lambda: act(1, REC, "Secret"), "OK", 40) == "OK"

    def log(self):
        with open(self.root + "/tmp/log/vesk/Hubrix.log", errors="replace") as f:
            return f.read()

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        subprocess.run(["rm", "-rf", self.root])
