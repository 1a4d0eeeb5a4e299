"""The user data on a flash that fills up, turns read-only or holds damaged files, end to end: the
engine process on a temporary root whose "/etc/vesk" is a small tmpfs (`hxengine.SmallFolder`, in
a mount namespace of the test's own beside the network namespace of scripts/netns.sh), driven over
HTTP, with the written files read back from their containers.

A state change is applied and answered OK whatever the flash does; an edit of the house made while
the flash is known to refuse is refused whole with the reason, nothing applied; a reload waits for
the flash, a stop says what it could not save, a start that must repair comes up
on the repaired data, and a start on an older backup says so and keeps that backup. By hand:
`bash scripts/netns.sh python3 -m pytest tests/test_user_data_flash.py`.
"""
import json
import os
import urllib.parse

import pytest

import hxengine
from hxengine import USER_DATA, pack_user_data, read_user_data

pytestmark = [hxengine.not_built, hxengine.in_netns]

GATEWAY = "urn:domovia-com:serviceId:HomeAutomationGateway1"
NOT_SAVED = "User data not saved"
ROLLED_BACK = "User data restored from a backup"
REASONS = {"full": "No space left on device", "read-only": "Read-only file system"}


def demo_document(**tags):
    with open(os.path.join(hxengine.REPO, "demo", "user_data.json")) as f:
        return dict(json.load(f), **tags)


def request(**params):
    return hxengine.get(urllib.parse.urlencode(params), timeout=60)


def gateway(action, **params):
    return request(id="action", output_format="text", serviceId=GATEWAY, action=action, **params)


def messages():
    """The system messages of the status: type to text."""
    tasks = hxengine.get_json("id=status")["startup"]["tasks"]
    return {t["type"]: t.get("comments", "") for t in tasks}


def log_has(root, text, timeout=30):
    hxengine.wait_for(repr(text) + " in the log", lambda: text in hxengine.read_log(root), timeout,
                      detail=lambda: hxengine.log_tail(root))


@pytest.fixture
def house(tmp_path):
    """A root on a small flash (`made(doc)` lays it out), the engine over it; all taken down after."""
    if not hxengine.private_mounts():
        pytest.skip("needs a mount namespace of its own (root)")
    made = []

    def make(doc):
        root = hxengine.new_root("hx_flash_", doc)
        made.append((root, hxengine.SmallFolder(root + "/etc/vesk"), hxengine.Engine(root)))
        return made[-1]
    yield make
    for root, folder, engine in made:
        engine.stop()
        folder.close()
        hxengine.remove(root)


def scene_names(doc):
    return [s["name"] for s in doc["scenes"] if s]


@pytest.mark.parametrize("fault", ["full", "read-only"])
def test_no_change_is_lost_when_the_flash_refuses_it(house, fault):
    root, flash, engine = house(demo_document())
    engine.start(60)
    assert request(id="variableset", Variable="before", Value="kept") == "OK"
    heal = root + "/etc/vesk/heal.in.progress"
    open(heal, "w").close()
    flash.fill() if fault == "full" else flash.read_only()

    # An edit made before the engine knows is applied and answered OK; its save fails, and the
    # status says so with the flash's reason.
    assert request(id="room", action="create", name="Kept room") == "OK"
    hxengine.wait_for("the status message", lambda: REASONS[fault] in messages().get(NOT_SAVED, ""), 30)
    log_has(root, "FileUtils::WriteBufferIntoFile ")
    assert REASONS[fault] in hxengine.read_log(root)

    # State changes are applied and answered OK whatever the flash does, alike on every way in.
    assert request(id="variableset", Variable="kept_tag", Value="kept") == "OK"
    assert gateway("SetVariable", Variable="gw_tag", Value="kept") is not None
    assert hxengine.get_json("id=user_data")["gw_tag"] == "kept"

    # Edits are refused whole with the reason while the flash refuses: nothing applied, so a client
    # that retries never makes a second scene.
    scenes_before = scene_names(hxengine.get_json("id=user_data"))
    answers = {
        "scene create": request(id="scene", action="create", json=json.dumps({"name": "Retried scene"})),
        "scene create again": request(id="scene", action="create", json=json.dumps({"name": "Retried scene"})),
        "scene rename": request(id="scene", action="rename", scene=1, name="Renamed scene"),
        "room create": request(id="room", action="create", name="Refused room"),
        "device rename": request(id="device", device=1, action="rename", name="Refused lamp"),
        "device create": gateway("CreateDevice", deviceType="urn:schemas-upnp-org:device:BinaryLight:1",
                                 Description="Refused device", UpnpDevFilename="D_BinaryLight1.xml"),
        "ModifyUserData": gateway("ModifyUserData", Reload=0, inUserData=json.dumps({"mu_tag": "refused"})),
    }
    for what, answer in answers.items():
        assert answer is not None and "ERROR" in answer and REASONS[fault] in answer, (what, answer)
    # A ModifyUserData without a change stores nothing: it is not refused. It drops the heal record
    # where the flash lets it.
    for fields in ({}, {"inUserData": ""}, {"inUserData": "{}"}):
        assert gateway("ModifyUserData", Reload=0, **fields) == "OK", fields
    assert os.path.exists(heal) == (fault == "read-only")
    now = hxengine.get_json("id=user_data")
    assert scene_names(now) == scenes_before and "mu_tag" not in now
    assert "Refused room" not in [r["name"] for r in now["rooms"]]
    assert "Refused device" not in [d["name"] for d in now["devices"]]

    # The room change reloads a second later: the reload waits for the flash, the engine answers on.
    log_has(root, "waits until the user data is saved (cannot save the user data: %s)" % REASONS[fault])
    assert hxengine.get("id=alive") == "OK" and engine.proc.poll() is None

    # Room again: the save's own next try stores everything, and the waiting reload goes on.
    flash.free()
    hxengine.wait_exit(engine, root, 90)
    doc = read_user_data(root)
    assert {doc.get(k) for k in ("before", "kept_tag", "gw_tag")} == {"kept"}
    assert "Kept room" in [r["name"] for r in doc["rooms"]]
    assert scene_names(doc) == scenes_before and "mu_tag" not in doc

    engine.start(60)
    assert NOT_SAVED not in messages()
    assert hxengine.get_json("id=user_data")["kept_tag"] == "kept"
    # The flash takes edits again: the retried create makes its one scene.
    assert request(id="scene", action="create", json=json.dumps({"name": "Retried scene"})) == "OK"
    assert scene_names(hxengine.stored(root, lambda d: "Retried scene" in scene_names(d))).count("Retried scene") == 1


def test_a_stop_on_a_full_flash_says_what_it_lost_and_the_next_start_comes_up(house):
    root, flash, engine = house(demo_document())
    engine.start(60)
    assert request(id="variableset", Variable="before", Value="kept") == "OK"
    # An edit that restarts nothing asks for the write.
    assert request(id="scene", action="rename", scene=1, name="Saved scene") == "OK"
    hxengine.stored(root, lambda d: d.get("before") == "kept")
    flash.fill()
    # Applied (the engine does not know yet that the flash refuses), then lost with the stop.
    assert request(id="scene", action="create", json=json.dumps({"id": 78, "name": "Unsaved"})) == "OK"
    assert engine.stop() is not None
    log = hxengine.read_log(root)
    assert "UserData::SaveForStop stopping with changes not saved (No space left on device): " in log
    assert "scene" in log.split("UserData::SaveForStop stopping with changes not saved")[1].split("\n")[0]

    # Still full: the engine starts on the last saved file, which holds what was saved before.
    engine.start(60)
    assert hxengine.get_json("id=user_data")["before"] == "kept"
    assert "Unsaved" not in scene_names(hxengine.get_json("id=user_data"))
    flash.free()
    assert request(id="variableset", Variable="after", Value="saved") == "OK"
    # A state change goes with the next write: here the one an edit asks for.
    assert request(id="scene", action="rename", scene=1, name="Later scene") == "OK"
    assert hxengine.stored(root, lambda d: d.get("after") == "saved")


ORPHAN = {"id": 40, "name": "Orphan", "room": 0, "id_parent": 99, "category_num": 3,
          "device_type": "urn:schemas-upnp-org:device:BinaryLight:1", "states": []}
REPAIRS = {
    # a device whose parent is missing is deleted
    "orphan": (lambda doc: doc["devices"].append(ORPHAN),
               lambda doc: 40 not in [d["id"] for d in doc["devices"]]),
    # a list of discovered devices too long to take is emptied (the rest is read again after it)
    "discovered devices": (lambda doc: doc.update(upnp_devices=[{"udn": "uuid:%d" % i} for i in range(501)]),
                           lambda doc: doc["upnp_devices"] == [] and doc["rooms"]),
}


@pytest.mark.parametrize("repair", REPAIRS)
def test_a_start_that_must_repair_on_a_full_flash_comes_up_and_saves_later(house, repair):
    spoil, repaired = REPAIRS[repair]
    doc = hxengine.with_networks(demo_document())
    spoil(doc)
    root, flash, engine = house(doc)
    flash.fill()
    engine.start(60)
    log_has(root, "UserData::LoadUserData cannot save the repaired user data (No space left on device)")
    assert repaired(hxengine.get_json("id=user_data"))
    assert NOT_SAVED in messages()

    # Saved by itself once there is room; the engine goes on on the same data.
    flash.free()
    hxengine.wait_for("repaired file", lambda: repaired(read_user_data(root)), 90)
    hxengine.wait_for("message gone", lambda: NOT_SAVED not in messages(), 10)
    assert engine.proc.poll() is None


def test_a_start_on_an_older_backup_says_so_and_keeps_it(tmp_path):
    root = hxengine.new_root("hx_rollback_")
    files = {
        "": b"\x00\x10\x00\x00" + b"\x55" * 64,                       # not LZO
        ".1": pack_user_data(b"{not json"),
        ".2": pack_user_data({"devices": []}, networks=False),          # no scenes, rooms or sections
        ".4": b"ab",
        ".5": pack_user_data(demo_document(which="good")),
    }
    for suffix, data in files.items():
        with open(root + USER_DATA + suffix, "wb") as f:
            f.write(data)
    with hxengine.served(root, 60):
        assert hxengine.get_json("id=user_data")["which"] == "good"
        log = hxengine.read_log(root)
        line = log.split("UserData::Load rolled back to the backup %s.5; " % USER_DATA)[1].split("\n")[0]
        for suffix, why in (("", "damaged, cannot be decompressed"), (".1", "damaged, not JSON"),
                            (".2", "holds no scenes, rooms or sections"), (".3", "missing"), (".4", "too short")):
            assert "%s%s %s" % (USER_DATA, suffix, why) in line
        assert "user_data.json.lzo.5" in messages()[ROLLED_BACK]

        for i in range(3):
            assert request(id="variableset", Variable="save%d" % i, Value="x") == "OK"
        kept = [s for s in ("", ".1", ".2", ".3", ".4", ".5") if os.path.exists(root + USER_DATA + s) and
                read_user_data(root, USER_DATA + s).get("which") == "good" and
                "save0" not in read_user_data(root, USER_DATA + s)]
        assert len(kept) == 1
        assert os.path.exists(root + USER_DATA + ".damaged") and os.path.exists(root + USER_DATA + ".1.damaged")


def test_a_damaged_file_is_logged_for_what_is_wrong_with_it(tmp_path):
    """JSON of the wrong shape is named as such, not as text that is no JSON or a house without
    lists."""
    root = hxengine.new_root("hx_rollback_")
    files = {
        "": pack_user_data(b"[]"),
        ".1": pack_user_data(dict(demo_document(), devices={"devices_1": {"id": 1}}), networks=False),
        ".2": pack_user_data(demo_document(which="good")),
    }
    for suffix, data in files.items():
        with open(root + USER_DATA + suffix, "wb") as f:
            f.write(data)
    try:
        with hxengine.served(root, 60):
            assert hxengine.get_json("id=user_data")["which"] == "good"
            log = hxengine.read_log(root)
            line = log.split("UserData::Load rolled back to the backup %s.2; " % USER_DATA)[1].split("\n")[0]
            for suffix, why in (("", "damaged, JSON but not an object (array)"),
                                (".1", "refused, devices must be an array")):
                assert "%s%s %s" % (USER_DATA, suffix, why) in line, line
    finally:
        hxengine.remove(root)
