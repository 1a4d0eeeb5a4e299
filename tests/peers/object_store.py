"""A local HTTPS stand-in for an S3-compatible object store and for the storage server that signs
its requests, for the engine's signed uploads. It is also the media service of cloud_server.py
(sessions, the table, record and journal), so one journal shows every request of an upload.

Usage: object_store.py --cert PEM --key PEM --table FILE --record FILE [--journal FILE] --store DIR

The storage server (any host but the bucket's):
  POST /storage/storage/store/alt?PK_Device=..&PK_Account=..   creates a store item: {"PK_Store", "Key"}
  POST|GET /storage/storage/store/alt?PK_Device=..&PK_Store=..&Key=..&UploadStatus=..&StorageMethodParams=..
                                                               updates it (the key must match)
  DELETE /storage/storage/store/<PK_Store>?Key=..              deletes it
  POST /storage/storage/method/1/parameters                    signs the form field "json":
      {"Requests": [{"Index", "Method", "Key", "Headers": [{"Key", "Value"}...]}...], "PK_Device": n}
      and answers {"Host", "Bucket", "Prefix", "AccessKeyId", "Authorizations": [{"Index",
      "Authorization", "Date", "Key"}...]}. The signature is the store's version 2 signature
      (HMAC-SHA1, base64) of Method, Content-MD5, Content-Type, Date and "/bucket/prefix" + Key.
Every storage request needs the session id of cloud_server.py in "BruloSession"; 401 otherwise.

The store: the virtual-hosted bucket "bkt" ("Host: bkt.localhost:PORT"). Every request must carry
"Authorization: AWS AKIDSTANDIN:<signature>" computed over the request as sent, and a Date within
15 minutes; otherwise 403 with an <Error>. Routes: PUT /key (an object), POST /key?uploads
(initiate), PUT /key?partNumber=n&uploadId=id, POST /key?uploadId=id (complete: parts in
ascending order with their ETags, every part but the last at least "min_part" bytes, 5 MiB when
absent: EntityTooSmall otherwise), DELETE /key?uploadId=id (abort).

Table members of its own: "sign_secret" (the signer's secret; a wrong one makes every store request
fail its check), "sign_limit" (at most this many signatures per answer), "refuse_part" (the part
of that number is answered 500), "min_part".

The outcome is kept in DIR: DIR/objects/<key with "/" as "_"> for every stored object and
DIR/state.json {"items": {PK_Store: {"Key", "UploadStatus", "StorageMethodParams", "deleted"}},
"uploads": [open upload ids], "aborted": [...], "completed": {key: [part sizes]}}.
"""
import base64
import datetime
import email.utils
import hashlib
import hmac
import json
import os
import re
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import cloud_server  # noqa: E402

BUCKET = "bkt"
PREFIX = "vids/"
ACCESS_KEY_ID = "AKIDSTANDIN"
SECRET = "stand-in-secret-key"
MIB5 = 5 * 1024 * 1024
SUBRESOURCES = ("partNumber", "uploadId", "uploads")

LOCK = threading.Lock()
STATE = {"items": {}, "uploads": {}, "aborted": [], "completed": {}, "next": 80, "next_upload": 0}
STORE = None  # the --store folder


def signature(secret, method, md5, content_type, date, resource):
    text = "\n".join([method, md5, content_type, date, resource])
    return base64.b64encode(hmac.new(secret.encode(), text.encode(), hashlib.sha1).digest()).decode()


def save():
    """Writes state.json (under LOCK)."""
    state = {"items": STATE["items"], "uploads": sorted(STATE["uploads"]), "aborted": STATE["aborted"],
             "completed": STATE["completed"]}
    with open(os.path.join(STORE, "state.json.tmp"), "w") as f:
        json.dump(state, f)
    os.replace(os.path.join(STORE, "state.json.tmp"), os.path.join(STORE, "state.json"))


def put_object(key, data):
    with open(os.path.join(STORE, "objects", key.replace("/", "_")), "wb") as f:
        f.write(data)


class Handler(cloud_server.Handler):
    def xml_error(self, status, code):
        body = ("<Error><Code>%s</Code><Message>%s</Message></Error>" % (code, code)).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body and status not in (204, 304):
            self.wfile.write(body)

    def own(self):
        self.body = None
        host = self.headers.get("Host", "")
        url = urllib.parse.urlsplit(self.path)
        if host.startswith(BUCKET + "."):
            body = self.read_body()
            self.journal(body, self.truncated)
            if self.truncated:
                self.drop_connection()
                return True
            self.store(url, body)
            return True
        if url.path.startswith("/storage/storage/"):
            body = self.read_body()
            self.journal(body, self.truncated)
            if self.truncated:
                self.drop_connection()
                return True
            if self.headers.get("BruloSession") != cloud_server.SESSION_ID and \
                    not re.fullmatch(r"[0-9]{38}", self.headers.get("BruloSession", "")):
                self.send_json(401, {"error": "session"})
                return True
            self.storage(url, body)
            return True
        return False

    # ---- the storage server ----

    def storage(self, url, body):
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        table = cloud_server.table()
        if url.path == "/storage/storage/method/1/parameters" and self.command == "POST":
            fields = dict(self.form_fields(body))
            try:
                request = json.loads(fields.get("json", b"").decode())
            except ValueError:
                self.send_json(400, {"error": "json"})
                return
            secret = table.get("sign_secret", SECRET)
            port = self.server.server_address[1]
            answers = []
            for entry in request.get("Requests", [])[:table.get("sign_limit", 100000)]:
                headers = {h["Key"]: h["Value"] for h in entry.get("Headers", [])}
                resource = "/%s/%s%s" % (BUCKET, PREFIX, entry["Key"])
                answers.append({"Index": entry["Index"], "Date": headers.get("Date", ""), "Key": entry["Key"],
                                "Authorization": signature(secret, entry["Method"], headers.get("Content-MD5", ""),
                                                           headers.get("Content-Type", ""), headers.get("Date", ""),
                                                           resource)})
            self.send_json(200, {"Host": "localhost:%d" % port, "Bucket": BUCKET, "Prefix": PREFIX,
                                 "AccessKeyId": ACCESS_KEY_ID, "Authorizations": answers})
        elif url.path == "/storage/storage/store/alt" and "PK_Account" in query:
            with LOCK:
                STATE["next"] += 1
                pk = str(STATE["next"])
                key = str(900000 + STATE["next"])
                STATE["items"][pk] = {"Key": key, "UploadStatus": int(query.get("UploadStatus", "0")),
                                      "Filesize": query.get("Filesize"), "Format": query.get("Format"),
                                      "StorageMethodParams": None, "deleted": False}
                save()
            self.send_json(200, {"PK_Store": int(pk), "Key": key})
        elif url.path == "/storage/storage/store/alt" and "PK_Store" in query:
            with LOCK:
                item = STATE["items"].get(query["PK_Store"])
                if not item or item["Key"] != query.get("Key") or item["deleted"]:
                    self.send_json(404, {"error": "no such item"})
                    return
                item["UploadStatus"] = int(query.get("UploadStatus", "0"))
                item["StorageMethodParams"] = json.loads(query.get("StorageMethodParams", "null"))
                save()
            self.send_json(200, {})
        elif url.path.startswith("/storage/storage/store/") and self.command == "DELETE":
            with LOCK:
                item = STATE["items"].get(url.path.rsplit("/", 1)[1])
                if not item or item["Key"] != query.get("Key"):
                    self.send_json(404, {"error": "no such item"})
                    return
                item["deleted"] = True
                save()
            self.send_json(200, {})
        else:
            self.send_json(404, {"error": "not found"})

    # ---- the object store ----

    def signed(self, url):
        """True when the request carries a valid signature and a Date close to now."""
        pairs = urllib.parse.parse_qsl(url.query, keep_blank_values=True)
        subs = sorted((k, v) for k, v in pairs if k in SUBRESOURCES)
        resource = "/" + BUCKET + url.path
        if subs:
            resource += "?" + "&".join(k if k == "uploads" else "%s=%s" % (k, v) for k, v in subs)
        date = self.headers.get("Date", "")
        try:
            when = email.utils.parsedate_to_datetime(date)
        except (TypeError, ValueError):
            return False
        if abs((datetime.datetime.now(datetime.timezone.utc) - when).total_seconds()) > 900:
            return False
        want = "AWS %s:%s" % (ACCESS_KEY_ID, signature(SECRET, self.command, self.headers.get("Content-MD5", ""),
                                                        self.headers.get("Content-Type", ""), date, resource))
        return hmac.compare_digest(self.headers.get("Authorization", ""), want)

    def store(self, url, body):
        if not self.signed(url):
            self.xml_error(403, "SignatureDoesNotMatch")
            return
        key = url.path[1:]
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        table = cloud_server.table()
        if self.command == "PUT" and "partNumber" in query:
            with LOCK:
                upload = STATE["uploads"].get(query.get("uploadId"))
                if upload is None or upload["key"] != key:
                    self.xml_error(404, "NoSuchUpload")
                    return
                if int(query["partNumber"]) == table.get("refuse_part"):
                    self.xml_error(500, "InternalError")
                    return
                etag = hashlib.md5(body).hexdigest()
                upload["parts"][int(query["partNumber"])] = (etag, body)
            self.answer(200, headers=[("ETag", '"%s"' % etag)])
        elif self.command == "PUT" and not query:
            etag = hashlib.md5(body).hexdigest()
            with LOCK:
                put_object(key, body)
                STATE["completed"][key] = [len(body)]
                save()
            self.answer(200, headers=[("ETag", '"%s"' % etag)])
        elif self.command == "POST" and "uploads" in query:
            with LOCK:
                STATE["next_upload"] += 1
                upload_id = "UP-%d-%s" % (STATE["next_upload"], hashlib.md5(key.encode()).hexdigest()[:8])
                STATE["uploads"][upload_id] = {"key": key, "parts": {}}
                save()
            body = ("<InitiateMultipartUploadResult><Bucket>%s</Bucket><Key>%s</Key><UploadId>%s</UploadId>"
                    "</InitiateMultipartUploadResult>" % (BUCKET, key, upload_id)).encode()
            self.answer(200, body, [("Content-Type", "application/xml")])
        elif self.command == "POST" and "uploadId" in query:
            self.complete(key, query["uploadId"], body, table.get("min_part", MIB5))
        elif self.command == "DELETE" and "uploadId" in query:
            with LOCK:
                if STATE["uploads"].pop(query["uploadId"], None) is None:
                    self.xml_error(404, "NoSuchUpload")
                    return
                STATE["aborted"].append(query["uploadId"])
                save()
            self.answer(204)
        else:
            self.xml_error(400, "InvalidRequest")

    def complete(self, key, upload_id, body, min_part):
        listed = re.findall(rb"<Part><PartNumber>(\d+)</PartNumber><ETag>([^<]*)</ETag></Part>", body)
        numbers = [int(n) for n, _ in listed]
        with LOCK:
            upload = STATE["uploads"].get(upload_id)
            if upload is None or upload["key"] != key:
                self.xml_error(404, "NoSuchUpload")
                return
            if not listed or numbers != sorted(set(numbers)):
                self.xml_error(400, "InvalidPartOrder")
                return
            parts = []
            for n, etag in listed:
                part = upload["parts"].get(int(n))
                if part is None or part[0] != etag.decode().strip('"'):
                    self.xml_error(400, "InvalidPart")
                    return
                parts.append(part[1])
            if any(len(p) < min_part for p in parts[:-1]):
                self.xml_error(400, "EntityTooSmall")
                return
            put_object(key, b"".join(parts))
            STATE["completed"][key] = [len(p) for p in parts]
            del STATE["uploads"][upload_id]
            save()
        self.answer(200, ("<CompleteMultipartUploadResult><Key>%s</Key></CompleteMultipartUploadResult>" % key)
                    .encode(), [("Content-Type", "application/xml")])


if __name__ == "__main__":
    STORE = cloud_server.take_arg("--store")
    os.makedirs(os.path.join(STORE, "objects"), exist_ok=True)
    with LOCK:
        save()
    sys.exit(cloud_server.serve(Handler))
