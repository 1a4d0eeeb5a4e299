"""The Bluetooth LE network object in the engine, end to end on a temporary root: without an
adapter the engine logs it and goes on; with the simulated adapter ("/tmp/blesim/hci0" under the
root, holding its address) the network device shows the adapter's name and address, and a reload
ends the GLib loop that the next start runs again. ctest runs this in a private network namespace
(scripts/netns.sh); by hand: `bash scripts/netns.sh python3 -m pytest tests/test_bluetooth.py`.
"""
import json
import os
import subprocess
import sys
import urllib.parse

import pytest

import hxengine

pytestmark = hxengine.not_built

NET = "urn:domovia-com:serviceId:BluetoothNetwork1"
ADAPTER = "00:1A:7D:DA:71:13"
LEVELS = "1,2,3,28,80"
GATEWAY = "urn:domovia-com:serviceId:HomeAutomationGateway1"
NODE = "urn:domovia-com:serviceId:BluetoothDevice1"
BLUETOOTH_ID = 2  # after the Zigbee network device that hxengine adds first


def root_with(states=(), adapter=True, children=()):
    """A root whose Bluetooth network device has these (variable, value) states and these child
    devices, with the simulated adapter hci0 when `adapter`."""
    doc = hxengine.with_networks({"sections": [], "rooms": [], "scenes": [], "devices": []})
    doc["devices"].extend(children)
    for device in doc["devices"]:
        if device["device_type"] == hxengine.BLUETOOTH_NETWORK:
            assert device["id"] == BLUETOOTH_ID
            device["states"] = [{"id": i, "service": NET, "variable": v, "value": value}
                                for i, (v, value) in enumerate(states)]
    root = hxengine.new_root("hx_bluetooth_", doc, log_levels=LEVELS)
    if adapter:
        os.makedirs(root + "/tmp/blesim", exist_ok=True)
        with open(root + "/tmp/blesim/hci0", "w") as f:
            f.write(ADAPTER + "\n")
    return root


def device(number):
    return next(d for d in json.loads(hxengine.get("id=user_data"))["devices"] if d and d.get("id") == number)


def test_without_adapter_the_engine_logs_it_and_goes_on():
    root = root_with(adapter=False)
    with hxengine.served(root):
        log = hxengine.wait_for("adapter error", lambda: "Bluetooth::Start Dongle initialization Failed" in
                                hxengine.read_log(root) and hxengine.read_log(root),
                                detail=lambda: hxengine.log_tail(root))
        assert "Bluetooth::InitDongle No Bluetooth HCI device found" in log
        assert "JobHandler_Hubrix::StartPlugins Bluetooth failed to start" in log
        assert "Bluetooth::ThreadLoop thread started" not in log
        assert json.loads(hxengine.get("id=status"))  # still answering


@pytest.mark.parametrize("states, port_after, warning", [
    ([("HCIPort", "")], "hci0", "Bluetooth::InitDongle updating hci device to hci0"),
    ([], None, None),
    ([("HCIPort", "hci7")], "hci0", "Bluetooth::InitDongle invalid device hci7"),
    ([("HCIPort", "hci0")], "hci0", None),
])
def test_simulated_adapter(states, port_after, warning):
    root = root_with(states)
    with hxengine.served(root):
        hxengine.wait_for("loop thread", lambda: "Bluetooth::ThreadLoop thread started" in hxengine.read_log(root),
                          detail=lambda: hxengine.log_tail(root))
        log = hxengine.read_log(root)
        assert "Bluetooth::InitDongle No Bluetooth HCI device found" not in log
        assert "Bluetooth::Start" not in log
        assert hxengine.variable_get(BLUETOOTH_ID, NET, "BLEAddress") == ADAPTER
        port = hxengine.variable_get(BLUETOOTH_ID, NET, "HCIPort")
        assert (port or None) == port_after
        if warning:
            assert warning in log
        else:
            assert "Bluetooth::InitDongle updating" not in log and "invalid device" not in log
        assert device(BLUETOOTH_ID).get("mac") == ADAPTER


def test_reload_ends_the_loop_and_the_next_start_runs_it_again():
    root = root_with()
    try:
        with hxengine.served(root, timeout=60) as engine:
            hxengine.wait_for("loop thread", lambda: "Bluetooth::ThreadLoop thread started" in hxengine.read_log(root))
            hxengine.get("id=reload")
            assert engine.proc.wait(timeout=30) == 0
            log = hxengine.read_log(root)
            assert "Bluetooth::Reload" in log
            assert "Bluetooth::ThreadLoop thread stoped" in log
            # The start script starts the engine again on the same root.
            again = hxengine.Engine(root)
            again.start()
            try:
                hxengine.wait_for("second loop", lambda: hxengine.read_log(root).count(
                    "Bluetooth::ThreadLoop thread started") >= 2, detail=lambda: hxengine.log_tail(root))
            finally:
                again.stop()
    finally:
        hxengine.remove(root)


def net_status():
    return (hxengine.variable_get(BLUETOOTH_ID, NET, "NetStatusID"),
            hxengine.variable_get(BLUETOOTH_ID, NET, "NetStatusText"))


@pytest.mark.parametrize("adapter, status", [
    (True, ("0", "OK")),
    (False, ("5", "GET_LANG(no_bluetooth_dongle,No Bluetooth dongle)")),
])
def test_network_status_and_first_start_settings(adapter, status):
    root = root_with(adapter=adapter)
    with hxengine.served(root):
        hxengine.wait_for("status", lambda: net_status() == status, detail=lambda: hxengine.log_tail(root))
        settings = {name: hxengine.variable_get(BLUETOOTH_ID, NET, name) for name in (
            "BLEScanTimeout", "PollingEnabled", "PollDelayInitial", "PollMinDelay", "PollFrequency",
            "ConfigInitialDelay", "ConfigFreq", "ConfigMinDelay", "CheckBatteryInitialDelay")}
        if adapter:
            assert settings == {"BLEScanTimeout": "10", "PollingEnabled": "1", "PollDelayInitial": "20",
                                "PollMinDelay": "60", "PollFrequency": "60", "ConfigInitialDelay": None,
                                "ConfigFreq": None, "ConfigMinDelay": None, "CheckBatteryInitialDelay": None}
            tasks = json.dumps(json.loads(hxengine.get("id=status")).get("startup", {}))
            assert "Bluetooth" not in tasks or "GET_LANG(init_bluetooth" not in tasks
        else:
            assert not any(settings.values())


SERVICES = "0000180F-0000-1000-8000-00805F9B34FB,000c,000f,1,0"
CHARACTERISTICS = "00002A19-0000-1000-8000-00805F9B34FB,000d,12,000e,000f"


def test_bluetooth_child_survives_a_restart_and_purge_removes_it():
    child = {"id": 20, "name": "Meter", "room": 0, "id_parent": BLUETOOTH_ID, "altid": "C4:7C:8D:6A:0B:01",
             "device_type": "urn:schemas-domovia-com:device:GenericIO:1", "device_file": "D_GenericIO1.xml",
             "states": [{"id": 0, "service": NODE, "variable": "ServiceList", "value": SERVICES},
                        {"id": 1, "service": NODE, "variable": "CharacteristicList", "value": CHARACTERISTICS}]}
    root = root_with(children=[child])
    try:
        with hxengine.served(root, timeout=60) as engine:
            hxengine.wait_for("status", lambda: net_status()[0] == "0", detail=lambda: hxengine.log_tail(root))
            assert "BluetoothDeviceTable::Load" not in hxengine.read_log(root)
            assert hxengine.variable_get(20, NODE, "ServiceList") == SERVICES
            assert hxengine.variable_get(20, NODE, "CharacteristicList") == CHARACTERISTICS
            assert hxengine.get(urllib.parse.urlencode({"id": "action", "serviceId": GATEWAY,
                                                        "action": "DeleteDevice", "DeviceNum": 20,
                                                        "output_format": "text"})) == "OK"
            hxengine.wait_for("quit", lambda: "BluetoothJobHandler::QuitAfterThisJob" in hxengine.read_log(root),
                              detail=lambda: hxengine.log_tail(root))
            # The quit reloads the engine, which writes the user data before it stops the networks;
            # the reload is asked for once, so the stop ends well within the reload's watchdog.
            assert engine.proc.wait(timeout=30) == 0
            assert 20 not in [d.get("id") for d in hxengine.read_user_data(root)["devices"] if d]
    finally:
        hxengine.remove(root)


BLESIM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "blesim", "blesim.py")
PERIPHERAL = "C4:7C:8D:6A:0B:01"


def start_peripheral(root):
    """The simulated peripheral of PERIPHERAL under root (its default database); ready when it
    returns."""
    proc = subprocess.Popen([sys.executable, BLESIM, "--root", root, "--address", PERIPHERAL],
                            stdout=subprocess.PIPE, text=True)
    assert proc.stdout.readline().strip() == "ready"
    return proc


def job_done(root, name):
    return any(line for line in hxengine.read_log(root).splitlines()
               if "BLEJob_Base::JobDone" in line and ":" + name + " " in line)


def test_loops_configure_and_poll_a_stored_device():
    """A stored child that was never configured: the configuration loop's job discovers and
    configures it on the simulated peripheral, and the poll loop's job then polls it."""
    child = {"id": 20, "name": "Meter", "room": 0, "id_parent": BLUETOOTH_ID, "altid": PERIPHERAL,
             "device_type": "urn:schemas-domovia-com:device:GenericIO:1", "device_file": "D_GenericIO1.xml",
             "states": []}
    root = root_with(states=[("ConfigInitialDelay", "1"), ("PollingEnabled", "1"), ("PollDelayInitial", "3"),
                             ("PollMinDelay", "2"), ("PollFrequency", "600")], children=[child])
    peripheral = start_peripheral(root)
    try:
        with hxengine.served(root, timeout=60):
            hxengine.wait_for("configured", lambda: hxengine.variable_get(20, NODE, "PrimaryServices") == "1" and
                              job_done(root, "ble_config_job_loop"),
                              timeout=40, detail=lambda: hxengine.log_tail(root))
            services = hxengine.variable_get(20, NODE, "ServiceList")
            assert services.startswith("00001800-0000-1000-8000-00805F9B34FB,0001,0005,1,1;"
                                       "0000180A-0000-1000-8000-00805F9B34FB,0006,000b,1,1;")
            assert "00002A29-0000-1000-8000-00805F9B34FB,0007,02,0008,0008" in \
                hxengine.variable_get(20, NODE, "CharacteristicList")
            assert hxengine.variable_get(20, NODE, "LastConfigAttempt")
            assert hxengine.variable_get(20, "urn:domovia-com:serviceId:HaDevice1", "Configured") == "1"
            # The configured node is polled by the poll loop's job, which runs a poll job.
            hxengine.wait_for("polled", lambda: job_done(root, "ble_polling") and job_done(root, "ble_config_poll"),
                              timeout=40, detail=lambda: hxengine.log_tail(root))
            log = hxengine.read_log(root)
            assert "BluetoothJobHandler::ServiceConfigLoop Adding ConfigJob for Device 20 force 1" in log
            assert "BluetoothJobHandler::ServicePollLoop Adding PollJob for Device 20" in log
            assert device(20).get("manufacturer") == "Test Manufacturer"
    finally:
        peripheral.terminate()
        peripheral.wait(timeout=10)
        hxengine.remove(root)
