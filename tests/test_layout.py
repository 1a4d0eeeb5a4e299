"""The include rules that docs/architecture.md states hold in the code: which folder may include
which. Each include of a source of the programs (tests, benchmarks and fuzz targets left out) is
resolved the way the build resolves it (beside the file, then the include folders) and judged by
the folder of the file it finds. A rule that breaks names the file, the line and the include.
"""
import functools
import os
import re
import subprocess

import pytest

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The build's include folders, in its order (CMakeLists.txt).
INCLUDE_DIRS = ["", "Hubrix", "JobHandler", "KolderUtils", "Platform/Engine", "Cloudvault", "Platform/Gatt",
                "Platform/ZBQuelo", "Vidkeep/src", "Vidkeep/external/OpenRTSP/src"]
NETWORKS = ["ZWave", "Zigbee", "Bluetooth", "Insteon", "USB_UIRT", "Generic_IP_Camera_Manager"]
# What the engine may include of each network: its door (the top class) and the constants it shares.
DOORS = {
    "ZWave": {"ZWave/ZWave.h", "ZWave/ZWaveServiceIds.h"},
    "Zigbee": {"Zigbee/Zigbee.h", "Zigbee/ZigbeeServiceIds.h"},
    "Bluetooth": {"Bluetooth/Bluetooth.h", "Bluetooth/BluetoothServiceIds.h"},
    "Insteon": {"Insteon/Insteon.h", "Insteon/InsteonServiceIds.h"},
    "USB_UIRT": {"USB_UIRT/USB_UIRT.h", "USB_UIRT/IrServiceIds.h"},
    "Generic_IP_Camera_Manager": {"Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"},
    "Storage": {"Storage/Storage.h"},
}
# The engine's inside, which no network reaches.
ENGINE_INSIDE = ("Hubrix/Web/", "Hubrix/Lua/")
# Includes across networks, each for a reason docs/architecture.md gives.
BETWEEN_NETWORKS = {
    # An AV node's control point offers the infrared device's actions: it names their service.
    ("ZWave", "USB_UIRT/IrServiceIds.h"),
    # The cameras keep their archives in the storage back ends.
    ("Generic_IP_Camera_Manager", "Storage/Storage.h"),
}
# Inside a radio stack a header includes its own layer's headers, the stack's constants and the
# layers below it; the exceptions hold a type whole that a forward declaration cannot serve.
LAYERS_BELOW = {
    "ZWave": {"Link": set(), "Manager": {"Link"}, "Node": {"Link", "Manager"}, "Jobs": set()},
    "Zigbee": {"Messages": set(), "Clusters": set(), "Node": set(), "Jobs": set()},
    "Bluetooth": {"Gatt": set(), "Services": {"Gatt"}, "Node": set(), "Jobs": set()},
}
HEADER_EXCEPTIONS = {
    ("Zigbee/Jobs/ZBJob_ConfigNode.h", "Zigbee/Node/ZigbeeNode.h"),
    ("Zigbee/Jobs/ZBJob_RediscoverDevice.h", "Zigbee/Messages/ZigbeeZDOHandler.h"),
    ("Zigbee/Jobs/ZBJob_RemoveNode.h", "Zigbee/Messages/ZigbeeZDOHandler.h"),
    ("Bluetooth/Jobs/BLEJob_ConfigDevice.h", "Bluetooth/Node/BluetoothNode.h"),
    ("Bluetooth/Gatt/BluetoothService.h", "Bluetooth/Node/BluetoothNode.h"),
    ("Bluetooth/Services/BLE_ServiceHandler.h", "Bluetooth/Node/BluetoothNode.h"),
}


def sources():
    tracked = subprocess.run(["git", "-C", REPO, "ls-files", "*.cpp", "*.h", "*.c", "*.cc"], capture_output=True,
                             text=True, check=True).stdout.split()
    skip = re.compile(r"(^|/)(tests|fuzz|bench)/")
    return [p for p in tracked if not skip.search(p)]


def resolve(source, include, beside=True):
    # A quoted include is looked for beside its file first; an angle-bracket one only through the
    # include folders, as the compiler does.
    for base in ([os.path.dirname(source)] if beside else []) + INCLUDE_DIRS:
        path = os.path.normpath(os.path.join(base, include))
        if os.path.isfile(os.path.join(REPO, path)):
            return path
    return None  # a system header


INCLUDE = re.compile(r'\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')


def read_includes(source, lines):
    """(source, line number, include as written, the tree's file it names) for each include of the
    lines, in either form, that names a file of the tree."""
    found = []
    for number, line in enumerate(lines, 1):
        m = INCLUDE.match(line)
        if m:
            written = m.group(1) or m.group(2)
            target = resolve(source, written, beside=m.group(1) is not None)
            if target:
                found.append((source, number, written, target))
    return found


@functools.lru_cache(maxsize=None)
def includes():
    """read_includes of every source (read once: the tree does not change while the tests run)."""
    found = []
    for source in sources():
        with open(os.path.join(REPO, source), errors="replace") as f:
            found += read_includes(source, f)
    return tuple(found)


def top(path):
    return path.split("/", 1)[0]


def broken(rule):
    return ["%s:%d includes %s (%s)" % (s, n, written, target) for s, n, written, target in includes()
            if rule(s, target)]


def test_the_reader_resolves_includes_as_the_build_does():
    seen = {(s, t) for s, _, _, t in includes()}
    assert ("JobHandler/JobHandler.cpp", "JobHandler/JobHandler.h") in seen
    assert ("Hubrix/Web/JobHandler_Hubrix_ActionRouter.cpp", "ZWave/ZWave.h") in seen
    assert any(t == "KolderUtils/hxc.h" for _, t in seen)  # a bare name, through an include folder


@pytest.mark.parametrize("folder,allowed", [
    ("KolderUtils", {"KolderUtils"}),
    ("JobHandler", {"JobHandler", "KolderUtils"}),
    ("Cloudvault", {"Cloudvault", "KolderUtils"}),
    ("Vidkeep", {"Vidkeep", "Cloudvault", "KolderUtils"}),
])
def test_a_lower_folder_includes_nothing_above_it(folder, allowed):
    assert not broken(lambda s, t: top(s) == folder and top(t) not in allowed)


def test_no_network_reaches_inside_the_engine():
    assert not broken(lambda s, t: top(s) in NETWORKS + ["Storage"] and t.startswith(ENGINE_INSIDE))


# A network sees the engine through HX::NetworkHost alone; the engine's own class is for the engine,
# the tests and the tools that make an engine of their own.
ENGINE_CLASS = "Hubrix/Engine/JobHandler_Hubrix.h"


def closure(graph, start):
    seen, todo = set(), [start]
    while todo:
        for t in graph.get(todo.pop(), ()):
            if t not in seen:
                seen.add(t)
                todo.append(t)
    return seen


def reaching_the_engine_class(found):
    graph = {}
    for s, _, _, t in found:
        graph.setdefault(s, set()).add(t)
    return sorted(s for s in graph if top(s) in NETWORKS + ["Storage"] and "/tools/" not in s and
                  ENGINE_CLASS in closure(graph, s))


def test_no_network_source_includes_the_engines_class_even_through_another_header():
    reached = reaching_the_engine_class(includes())
    assert not reached, "these reach %s: %s" % (ENGINE_CLASS, reached)


# An include planted in a network source, directly or in a header it includes, in either form.
@pytest.mark.parametrize("planted,line", [
    ("Insteon/INJob_Base.cpp", "#include <Engine/JobHandler_Hubrix.h>"),
    ("Insteon/INJob_Base.cpp", "#  include <Hubrix/Engine/JobHandler_Hubrix.h>"),
    ("Insteon/INJob_Base.h", '#include "Engine/JobHandler_Hubrix.h"'),
    ("Zigbee/ZigbeeJobHandler.cpp", "#include <Engine/JobHandler_Hubrix.h>  // planted"),
])
def test_the_layout_rule_catches_a_planted_include_of_the_engines_class(planted, line):
    found = list(includes()) + read_includes(planted, ["", line])
    assert planted.replace(".h", ".cpp") in reaching_the_engine_class(found)


def test_the_engine_includes_only_each_networks_door():
    assert not broken(lambda s, t: top(s) == "Hubrix" and top(t) in DOORS and t not in DOORS[top(t)])


def test_networks_include_each_other_only_where_the_layout_says():
    def rule(s, t):
        return (top(s) in NETWORKS + ["Storage"] and top(t) in NETWORKS + ["Storage"] and top(s) != top(t) and
                (top(s), t) not in BETWEEN_NETWORKS)
    assert not broken(rule)


@pytest.mark.parametrize("stack", sorted(LAYERS_BELOW))
def test_a_stack_header_includes_its_own_layer_and_those_below(stack):
    layers = LAYERS_BELOW[stack]

    def rule(s, t):
        parts, target = s.split("/"), t.split("/")
        if not s.endswith(".h") or parts[0] != stack or len(parts) != 3 or target[0] != stack or len(target) != 3:
            return False
        return target[1] != parts[1] and target[1] not in layers[parts[1]] and (s, t) not in HEADER_EXCEPTIONS
    assert not broken(rule)


# The Z-Wave link reaches up only through ZWaveLinkHost, which it declares and the manager
# implements.
def test_the_zwave_link_includes_nothing_above_it():
    def rule(s, t):
        if not s.startswith("ZWave/Link/"):
            return False
        return top(t) not in ("KolderUtils", "Platform") and not t.startswith("ZWave/Link/") and \
            t != "ZWave/ZWaveNumbers.h"
    assert not broken(rule)


def test_the_insteon_link_reads_nothing_of_the_engine():
    # It hands frames and a dead port to its job handler, which alone reads the engine.
    link = re.compile(r"^Insteon/Insteon(Serial|Frame)[^/]*$")
    assert not broken(lambda s, t: bool(link.match(s)) and top(t) == "Hubrix")


def test_the_gatt_and_service_layers_include_nothing_of_the_bluetooth_network_device():
    assert not broken(lambda s, t: s.startswith(("Bluetooth/Gatt/", "Bluetooth/Services/")) and
                      t == "Bluetooth/Bluetooth.h")


# A command hands its answer to the node that asked and sends through the network device; the ZDO
# requests read the node's address: the two hand-ups of the radio layer.
ZIGBEE_MESSAGES_UP = {"Zigbee/Messages/ZigbeeCommand.cpp", "Zigbee/Messages/ZigbeeZDOHandler.cpp"}


def test_the_zigbee_radio_layer_reaches_up_only_where_an_answer_goes_to_its_node():
    def rule(s, t):
        return (s.startswith("Zigbee/Messages/") and s not in ZIGBEE_MESSAGES_UP and
                (t == "Zigbee/Zigbee.h" or t.startswith("Zigbee/Node/")))
    assert not broken(rule)


# Each top-level folder of sources opens with a page or a header that says what it is: README.md, or
# the header named after the folder (the networks' top class, the job framework).
SOURCE_FOLDERS = ["Hubrix", "KolderUtils", "JobHandler", "Platform", "Cloudvault", "Vidkeep", "Storage"] + NETWORKS


@pytest.mark.parametrize("folder", SOURCE_FOLDERS)
def test_every_top_level_folder_opens_with_a_sentence_saying_what_it_is(folder):
    pages = [os.path.join(REPO, folder, "README.md"), os.path.join(REPO, folder, folder + ".h")]
    page = next((p for p in pages if os.path.isfile(p)), None)
    assert page, "%s has neither README.md nor %s.h" % (folder, folder)
    with open(page) as f:
        text = [line.strip().lstrip("#/ ").strip() for line in f]
    text = [line for line in text if line and line != folder + "/"]
    assert re.search(r"\w.*?[.;:]( |$)", " ".join(text[:6])), "no sentence opens %s" % page
