"""The recorder's part uploaders as vk_upload --aws and --multipart run them, against the recording
cloud server, which stands for the storage server, its signing service and the object store (the
bucket "bkt" on host "localhost"). The AWS uploader sends 5 MiB parts straight to the store with
the signatures it was given and cleans up after a failure; the part uploader to the media service
refuses a request that is no JSON and deletes its store item."""
import json
import tempfile
import os
import sys
import xml.etree.ElementTree as ET

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cloud_server import SESSION_ID, CloudServer  # noqa: E402,F401
from test_vk_upload import HW_KEY, clip, cloud, log_text, parts, run  # noqa: E402,F401

MIB5 = 5 * 1024 * 1024
SIGN = "POST /storage/storage/method/1/parameters"
OBJECT = "/vids/4711.mp4"
SIGNATURE = "c2lnbmF0dXJlLXRoYXQtbXVzdC1ub3Qtc2hvdw=="


def signed(port, keys):
    """A signing answer with one entry per signed key."""
    return {"status": 200, "body": json.dumps({
        "Host": "localhost:%d" % port, "Bucket": "bkt", "Prefix": "vids/", "AccessKeyId": "AKID",
        "Authorizations": [{"Index": str(i), "Authorization": SIGNATURE, "Date": "Mon, 14 Dec 2026 04:40:00 GMT",
                            "Key": k} for i, k in enumerate(keys)]})}


def aws_table(port, n_parts, part_answers=None, signed_parts=None):
    part_keys = ["4711.mp4?partNumber=%d&uploadId=UP1" % n for n in range(1, n_parts + 1)]
    return {"script": {
        "POST /storage/storage/store/alt": [{"status": 200, "body": json.dumps({"PK_Store": 4711, "Key": "k3y"})}],
        SIGN: [signed(port, ["4711.mp4?uploads"]), signed(port, part_keys[:signed_parts]),
               signed(port, ["4711.mp4?uploadId=UP1"])],
        "POST " + OBJECT: [{"status": 200, "body": "<InitiateMultipartUploadResult><UploadId>UP1</UploadId>"
                                                   "</InitiateMultipartUploadResult>"},
                           {"status": 200, "body": "<CompleteMultipartUploadResult/>"}],
        "PUT " + OBJECT: part_answers or [{"status": 200, "headers": [["ETag", '"e%d"' % n]]}
                                          for n in range(1, n_parts + 1)],
        "DELETE " + OBJECT: [{"status": 204}],
        "DELETE /storage/storage/store/4711": [{"status": 200}],
    }}


def requests(server):
    return [(e["method"], e["path"]) for e in server.journal() if not e["path"].startswith(("/authd", "/info"))]


def header(entry, name):
    values = [h.split(":", 1)[1].strip() for h in entry["headers"] if h.split(":", 1)[0].lower() == name.lower()]
    return values[0] if values else None


def assert_no_secret(root, out, err):
    """No signature, session id or hardware key anywhere; the item's key only in the answer."""
    for text in (log_text(root), out, err):
        for secret in (SIGNATURE, SESSION_ID, HW_KEY):
            assert secret not in text
    assert "k3y" not in log_text(root) + err


def test_aws_upload_sends_5mib_parts_in_order(cloud):
    root, server = cloud
    server.set_table(aws_table(server.port, 3))
    path = clip(root, 12_000_000)
    status, out, err = run(root, path, "--aws")
    assert status == 0, err
    assert json.loads(out) == {"PK_Store": "4711", "Key": "k3y"}
    assert requests(server) == [
        ("POST", "/storage/storage/store/alt?PK_Device=35007001&PK_Account=7&PK_User=0&PK_StorageType=4&Format=mp4"
                 "&UploadStatus=1&PK_StorageMethod=1"),
        ("POST", "/storage/storage/method/1/parameters"), ("POST", OBJECT + "?uploads"),
        ("POST", "/storage/storage/method/1/parameters")] + [
        ("PUT", OBJECT + "?partNumber=%d&uploadId=UP1" % n) for n in (1, 2, 3)] + [
        ("POST", "/storage/storage/method/1/parameters"), ("POST", OBJECT + "?uploadId=UP1")]
    journal = [e for e in server.journal() if not e["path"].startswith(("/authd", "/info"))]
    data = open(path, "rb").read()
    puts = [e for e in journal if e["method"] == "PUT"]
    assert [e["body"] for e in puts] == [data[:MIB5], data[MIB5:2 * MIB5], data[2 * MIB5:]]
    for n, e in enumerate(puts, 1):
        assert header(e, "Authorization") == "AWS AKID:" + SIGNATURE
        assert header(e, "Date") == "Mon, 14 Dec 2026 04:40:00 GMT"
        assert header(e, "BruloSession") is None
    # The signing requests: the initiation, then every part at once with a Date each.
    signs = [json.loads(parts(e)["json"]) for e in journal if e["path"] == "/storage/storage/method/1/parameters"]
    assert signs[0]["PK_Device"] == "35007001"
    first = signs[0]["Requests"][0]
    assert (first["Index"], first["Method"], first["Key"]) == ("0", "POST", "4711.mp4?uploads")
    assert first["Headers"][0] == {"Key": "Content-Disposition", "Value": 'attachment; filename="4711.mp4"'}
    assert [r["Key"] for r in signs[1]["Requests"]] == ["4711.mp4?partNumber=%d&uploadId=UP1" % n for n in (1, 2, 3)]
    assert [h["Key"] for h in signs[2]["Requests"][0]["Headers"]] == ["Content-Length", "Content-Type", "Date"]
    initiate = journal[2]
    assert header(initiate, "Content-Disposition") == 'attachment; filename="4711.mp4"'
    assert header(initiate, "Accept") is None and header(initiate, "BruloSession") is None
    done = ET.fromstring(journal[-1]["body"])
    assert [(p.find("PartNumber").text, p.find("ETag").text) for p in done] == [("1", "e1"), ("2", "e2"), ("3", "e3")]
    assert header(journal[-1], "Content-Length") == str(len(journal[-1]["body"]))
    assert_no_secret(root, out, err)


@pytest.mark.parametrize("case", ["refused part", "no etag", "few signatures", "error in complete"])
def test_aws_failure_aborts_and_deletes(cloud, case):
    root, server = cloud
    table = aws_table(server.port, 2)
    if case == "refused part":
        table["script"]["PUT " + OBJECT] = [{"status": 200, "headers": [["ETag", '"e1"']]}, {"status": 403}]
    elif case == "no etag":
        table["script"]["PUT " + OBJECT] = [{"status": 200}]
    elif case == "few signatures":
        table = aws_table(server.port, 2, signed_parts=1)
    else:
        table["script"]["POST " + OBJECT][1] = {"status": 200, "body": "<Error><Code>InvalidPart</Code></Error>"}
    server.set_table(table)
    path = clip(root, MIB5 + 10)
    status, out, err = run(root, path, "--aws")
    assert status == 1
    done = requests(server)
    assert done[-2:] == [("DELETE", OBJECT + "?uploadId=UP1"), ("DELETE", "/storage/storage/store/4711?Key=k3y")]
    if case == "few signatures":
        assert "PUT" not in [method for method, _ in done]
    assert_no_secret(root, out, err)


def test_aws_refused_initiation_deletes_store_item(cloud):
    root, server = cloud
    table = aws_table(server.port, 1)
    table["script"]["POST " + OBJECT] = [{"status": 403, "body": "<Error/>"}]
    server.set_table(table)
    status, out, err = run(root, clip(root, 1000), "--aws")
    assert status == 1
    done = requests(server)
    assert done[-1] == ("DELETE", "/storage/storage/store/4711?Key=k3y")
    assert ("DELETE", OBJECT + "?uploadId=UP1") not in done


def test_multipart_with_empty_user_stops_at_block_1(cloud):
    root, server = cloud
    server.set_table({"script": {
        "POST /storage/storage/initialize/filepart/upload": [
            {"status": 200, "body": json.dumps({"PK_Store": 4711, "Key": "k3y"})}],
        "DELETE /storage/storage/store/4711": [{"status": 200}]}})
    status, out, err = run(root, clip(root, 2_000_000), "--multipart")
    assert status == 1
    assert "Block: 1.Read 2000000 bytes from file." in out
    assert "Invalid request JSON message.Deleting the uploaded file." in out and out.endswith("Upload failed.")
    assert requests(server) == [
        ("POST", "/storage/storage/initialize/filepart/upload?PK_Device=35007001&PK_Account=7&PK_User="
                 "&PK_StorageType=4&Format=mp4&UploadStatus=1&PK_StorageMethod=2"),
        ("DELETE", "/storage/storage/store/4711?Key=k3y")]
    assert_no_secret(root, out, err)


def test_aws_upload_to_a_store_that_checks_every_signature():
    """The recorder's AWS uploader against the object-store stand-in: signatures verified by the
    store, 5 MiB parts completed in order, the bytes read back whole."""
    from test_hx_store_ambrel import ObjectStore
    server = ObjectStore()
    try:
        with tempfile.TemporaryDirectory(prefix="vk_aws_") as root:
            os.makedirs(root + "/etc/vesk")
            host = "127.0.0.1:%d" % server.port
            server.trust(root, host)
            with open(root + "/etc/vesk/servers.conf", "w") as f:
                f.write("Server_AuthD=%s\nServer_Storage=%s\nServer_Storage_Alt=%s\n" % (host, host, host))
            for name, value in (("PK_AccessPoint", "35007001"), ("PK_Account", "7"), ("HW_Key", HW_KEY)):
                with open(root + "/etc/vesk/" + name, "w") as f:
                    f.write(value + "\n")
            path = clip(root, 12_000_000)
            status, out, err = run(root, path, "--aws")
            assert status == 0, err
            assert json.loads(out) == {"PK_Store": "81", "Key": "900081"}
            state = server.state()
            assert state["completed"] == {"vids/81.mp4": [MIB5, MIB5, 12_000_000 - 2 * MIB5]}
            assert server.object("vids/81.mp4") == open(path, "rb").read()
            # The recorder leaves the item's status to the event that names the clip.
            assert not state["items"]["81"]["deleted"] and state["uploads"] == []
    finally:
        server.close()
