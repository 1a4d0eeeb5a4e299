"""Scripted devices end to end: the engine process on a root whose devices have implementation files,
with an installed plug-in that brings a Lua file and the user's start-up code.

The root is the run command's layout (scripts/demo.sh --layout) with this module's own user data and
D_/S_/I_/L_ files. Device Lua starts 5 s after its state was made, so the tests wait for it (bounded).
The engine serves the fixed port 3480: ctest runs these tests inside a private network namespace
(scripts/netns.sh); by hand, use `bash scripts/netns.sh python3 -m pytest tests/test_scripted_devices.py`.
"""
import functools
import json
import subprocess
import urllib.parse

import pytest

import hxengine

ECHO = "urn:hubrix-test:serviceId:Echo1"

pytestmark = hxengine.not_built

# A device whose Lua starts and registers a handler (1), and one whose Lua does not compile (2).
DEVICES = [
    {"id": 1, "name": "Echo Box", "id_parent": 0, "device_file": "D_Echo.xml"},
    {"id": 2, "name": "Broken Box", "id_parent": 0, "device_file": "D_Broken.xml"},
]


def description(device_type, implementation):
    return ('<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
            "<deviceType>%s</deviceType><serviceList><service>"
            "<serviceType>urn:hubrix-test:service:Echo:1</serviceType><serviceId>%s</serviceId>"
            "<SCPDURL>S_Echo1.xml</SCPDURL></service></serviceList>"
            "<implementationList><implementationFile>%s</implementationFile></implementationList>"
            "</device></root>" % (device_type, ECHO, implementation))


FILES = {
    "D_Echo.xml": description("urn:hubrix-test:device:Echo:1", "I_Echo.xml"),
    "D_Broken.xml": description("urn:hubrix-test:device:Broken:1", "I_Broken.xml"),
    "S_Echo1.xml": '<?xml version="1.0"?><scpd><serviceStateTable><stateVariable><name>Started</name>'
                   "<dataType>string</dataType></stateVariable></serviceStateTable><actionList><action>"
                   "<name>Ping</name></action></actionList></scpd>",
    "I_Echo.xml": """<?xml version="1.0"?>
<implementation>
  <functions>
    local ECHO = "urn:hubrix-test:serviceId:Echo1"
    function echo_request(lul_request, lul_parameters, lul_outputformat)
      return "echo:" .. tostring(lul_parameters.word)
    end
    function echo_startup(lul_device)
      hubl.register_handler("echo_request", "echo")
      hubl.variable_set(ECHO, "Started", "yes " .. lul_device, lul_device)
      return true
    end
  </functions>
  <startup>echo_startup</startup>
  <actionList>
    <action><serviceId>urn:hubrix-test:serviceId:Echo1</serviceId><name>Ping</name>
      <run>hubl.variable_set(ECHO, "Started", "pinged", lul_device)</run></action>
  </actionList>
</implementation>
""",
    "I_Broken.xml": """<?xml version="1.0"?>
<implementation><functions>function broken(</functions><startup>broken</startup></implementation>
""",
    "L_Greeter.lua": """
function greet(lul_request, lul_parameters, lul_outputformat)
  return "hello from the greeter"
end
hubl.register_handler("greet", "greet")
""",
}

USER_DATA = {
    "sections": [], "rooms": [], "scenes": [], "devices": DEVICES,
    "InstalledPlugins2": [{"id": 77, "Title": "Greeter", "Lua": [{"FileName": "L_Greeter.lua"}]}],
    "StartupCode": 'hubl.attr_set("StartupTag", "set by the start-up code")',
}


get = functools.partial(hxengine.get, timeout=20)


def wait_answer_equal(query, expected):
    """The answer to query once it equals expected, or the last answer after the bound."""
    return hxengine.wait_answer(query, lambda answer: answer == expected)


@pytest.fixture(scope="module")
def engine():
    with hxengine.served(hxengine.new_root("hx_scripted_", USER_DATA, FILES), timeout=60) as engine:
        yield engine.root


def test_device_startup_registers_a_handler_and_sets_a_variable(engine):
    assert wait_answer_equal("id=hr_echo&word=abc", "echo:abc") == "echo:abc"
    query = "id=variableget&DeviceNum=1&serviceId=%s&Variable=Started" % urllib.parse.quote(ECHO)
    assert get(query) == "yes 1"


def test_plugin_file_registers_its_own_handler(engine):
    assert wait_answer_equal("id=hr_greet", "hello from the greeter") == "hello from the greeter"


def test_startup_code_sets_a_tag(engine):
    expected = "set by the start-up code"
    assert wait_answer_equal("id=variableget&Variable=StartupTag", expected) == expected


def test_device_whose_lua_does_not_compile_fails_to_load_and_never_starts(engine):
    # Once the working device has started, any start of the broken one would have happened too.
    assert wait_answer_equal("id=hr_echo&word=x", "echo:x") == "echo:x"
    tasks = json.loads(get("id=status"))["startup"]["tasks"]
    by_type = {t["type"]: t for t in tasks}
    assert by_type["Broken Box[2]"]["comments"] == "Lua Engine Failed to Load"
    assert by_type["Broken Box[2]"]["status"] == 2
    # The working device's line ended "OK" (done lines are not shown).
    assert "Echo Box[1]" not in by_type


def test_device_lua_listing_compiles(engine, tmp_path):
    code = get("id=lua&DeviceNum=1")
    assert code is not None and "--IMPLEMENTATION: I_Echo.xml" in code
    # The head counts the services listed below it.
    listed = code.count("-- SCPD: ")
    assert code.startswith("--Lua code for device 1 with %d service%s\n" % (
        listed, "" if listed == 1 else "s")), code[:300]
    assert "hubl.variable_set(ECHO, \"Started\", \"pinged\", lul_device)" in code
    path = tmp_path / "device1.lua"
    path.write_text(code)
    subprocess.run(["luac5.1", "-p", str(path)], check=True)
