"""A user-data document that client merges left holes in, end to end: the engine process on a root
laid out by the run command (scripts/demo.sh --layout).

Older builds left null in the place of an element of "rooms", "sections", "devices" or "scenes"
that a merge deleted. Such a document loads, the engine runs and serves it without the nulls (clients
read every element), and writes it back without them. At start the engine compares its inventory
with the last one uploaded and,
with none uploaded yet, schedules the upload. ctest runs this in a private network namespace
(scripts/netns.sh); by hand: `bash scripts/netns.sh python3 -m pytest tests/test_user_data_merge.py`.
"""
import json

import pytest

import hxengine
from hxengine import get, read_user_data

pytestmark = hxengine.not_built

DOC = {
    "sections": [None, {"id": 1, "name": "Home"}],
    "rooms": [{"id": 1, "name": "Kitchen", "section": 1}, None, {"id": 3, "name": "Hall", "section": 1}],
    "devices": [None, {"id": 7, "name": "Lamp", "room": 1}, {"id": 8, "name": "Fan", "room": 3}],
    "scenes": [{"id": 5, "name": "Night", "room": 1, "groups": []}, None],
}


def nulls(doc):
    return {key: [i for i, e in enumerate(doc[key]) if e is None] for key in DOC}


# What the engine keeps of them: none.
KEPT = {key: [] for key in DOC}


@pytest.fixture()
def root():
    d = hxengine.new_root("hx_merge_", DOC, log_levels="")
    yield d
    hxengine.remove(d)


def test_document_with_nulls_runs_and_is_written_back(root):
    engine = hxengine.Engine(root, stop_timeout=30).start(timeout=60)
    try:
        user_data = json.loads(get("id=user_data"))
        assert nulls(user_data) == KEPT
        sdata = json.loads(get("id=sdata"))
        assert sorted(r["id"] for r in sdata["rooms"]) == [1, 3]
        assert sorted(d["id"] for d in sdata["devices"]) == [7, 8]
        assert [s["id"] for s in sdata["scenes"]] == [5]
        assert isinstance(json.loads(get("id=status")), dict)
        assert engine.proc.poll() is None
    finally:
        assert engine.stop() == 0

    stored = read_user_data(root)
    assert nulls(stored) == KEPT
    assert "null" not in json.dumps(stored)
    assert [d["name"] for d in stored["devices"]][:2] == ["Lamp", "Fan"]
    log = hxengine.read_log(root)
    assert "UserData::CheckDeviceSync" in log


# Ids stored as texts (by hand, or by clients through older builds).
TEXT_IDS = {
    "sections": [{"id": "1", "name": "Home"}],
    "rooms": [{"id": "1", "name": "Kitchen", "section": 1}],
    "devices": [{"id": "7", "name": "Lamp", "room": 1}],
    "scenes": [{"id": "5", "name": "Night", "room": 1, "groups": []}],
}


def ids(doc):
    return {key: [e["id"] for e in doc[key] if e["name"] not in ("Zigbee", "Bluetooth")] for key in TEXT_IDS}


def test_ids_stored_as_texts_load_as_the_numbers():
    root = hxengine.new_root("hx_text_ids_", TEXT_IDS, log_levels="")
    numbers = {"sections": [1], "rooms": [1], "devices": [7], "scenes": [5]}
    try:
        engine = hxengine.Engine(root, stop_timeout=30).start(timeout=60)
        try:
            assert ids(json.loads(get("id=user_data"))) == numbers
            assert [(s["id"], s["name"]) for s in json.loads(get("id=sdata"))["scenes"]] == [(5, "Night")]
            assert json.loads(get("id=scene&action=list&scene=5"))["id"] == 5
            # Written so with the next change.
            assert get("id=scene&action=rename&scene=5&name=Late") == "OK"
            assert ids(hxengine.stored(root, lambda doc: "Late" in [s["name"] for s in doc["scenes"]])) == numbers
        finally:
            assert engine.stop() == 0
        assert "UserData::LoadUserData turned 4 ids given as texts into integers" in hxengine.read_log(root)
    finally:
        hxengine.remove(root)
