"""Provisioning end to end: an engine that starts with controller number 1 asks the local HTTPS
plug-in server (its own test CA) for its identity shortly after it is ready, writes it and ends
with a reload, as the outside start script expects; started again, it asks nothing."""
import os
import stat
import sys
import time

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hxengine  # noqa: E402
from hxengine import Engine, log_tail, new_root, not_built, reload_reasons, remove, wait_exit  # noqa: E402
from plugin_server import PluginServer  # noqa: E402

MAC = "E2E000000001"


@pytest.fixture
def server():
    s = PluginServer({"/ProvisionPC.php:" + MAC: "PK_AccessPoint=35007002\nHW_Key=k3y&new\n"})
    yield s
    s.close()


@not_built
def test_number_one_provisions_itself_and_restarts(server):
    root = new_root("hx_prov_")
    try:
        server.configure(root)
        with open(root + "/etc/vesk/vesk.conf", "a") as f:
            f.write("MAC=%s\n" % MAC)
        with open(root + "/etc/vesk/PK_AccessPoint", "w") as f:
            f.write("1")
        engine = Engine(root)
        engine.spawn()
        wait_exit(engine, root, timeout=60)
        assert reload_reasons(root) == ["New provision"], log_tail(root)
        with open(root + "/etc/vesk/PK_AccessPoint", "rb") as f:
            assert f.read() == b"35007002"
        with open(root + "/etc/vesk/HW_Key", "rb") as f:
            assert f.read() == b"k3y&new"
        assert stat.S_IMODE(os.stat(root + "/etc/vesk/HW_Key").st_mode) == 0o600
        assert [p for p in server.requests() if p.startswith("/ProvisionPC.php")] == ["/ProvisionPC.php?MacAddress=" + MAC]
        log = hxengine.read_log(root)
        assert "JobHandler_Hubrix::Provision provisioned as 35007002" in log
        assert "k3y" not in log

        # Provisioned now: the next start asks nothing and keeps running.
        before = len(server.requests())
        engine = Engine(root).start()
        try:
            time.sleep(12)
            assert engine.proc.poll() is None
            assert not [p for p in server.requests()[before:] if p.startswith("/ProvisionPC.php")]
        finally:
            engine.stop()
    finally:
        remove(root)
