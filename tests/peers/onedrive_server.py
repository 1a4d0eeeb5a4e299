"""A local HTTPS stand-in for the OneDrive REST API 1.0 and its account token endpoint, for the
cloud-storage library's tests. It is also the media service (it serves everything
tests/cloud_server.py serves, with the same table, record and journal), so one journal shows the
order of all requests of an upload.

Usage: onedrive_server.py --cert PEM --key PEM --table FILE --record FILE [--journal FILE]

Routes (the public documents' forms; errors are {"error": {"code": .., "message": ..}}):
  PUT    /v1.0/drive/items/<parent>/children/<name>/content   201 with the item (200 on replace)
  POST   /v1.0/drive/root/children                             201 with the new folder
  DELETE /v1.0/drive/items/<id>                                204
  GET    /v1.0/drive/items/<id>/content                        302, Location: the download address
  GET    /v1.0/drive/items/<id>/thumbnails/0/small/content     302, Location: the thumbnail address
  GET    /v1.0/drive/items/<id>                                200 with the item and its content in
                                                               "content64" (for the tests only)
  POST   /oauth20_token.srf                                    the refresh_token grant
Every /v1.0 request needs "Authorization: bearer <token>" with the current access token (the
table's "token", "at-0" when absent, until a refresh replaces it); any other gets 401.

Table members of its own:
  "refresh_token"  the refresh token the endpoint accepts ("rt-0" when absent)
  "put_plan"       what the content PUTs meet in turn: "drop" (the connection is dropped after half
                   the body), a status number (answered with an error body), or "ok"; after the
                   plan every PUT is taken
"""
import base64
import json
import os
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import cloud_server  # noqa: E402

STATE_LOCK = threading.Lock()
ITEMS = {}  # id -> {"id", "name", "parent", "data" (bytes), "folder"}
STATE = {"token": None, "tokens": 0, "puts": 0, "next": 0}


def current_token():
    with STATE_LOCK:
        if STATE["token"] is None:
            STATE["token"] = cloud_server.table().get("token", "at-0")
        return STATE["token"]


def new_id():
    with STATE_LOCK:
        STATE["next"] += 1
        return "ITEM%04d" % STATE["next"]


def public(item):
    out = {"id": item["id"], "name": item["name"], "parentReference": {"id": item["parent"]}}
    if item.get("folder"):
        out["folder"] = {"childCount": 0}
    else:
        out["size"] = len(item["data"])
        out["file"] = {"mimeType": "application/octet-stream"}
    return out


class Handler(cloud_server.Handler):
    def error(self, status, code, message):
        self.send_json(status, {"error": {"code": code, "message": message}})

    def authorised(self):
        if self.headers.get("Authorization", "") != "bearer " + current_token():
            self.error(401, "unauthenticated", "The access token is missing, stale or wrong.")
            return False
        return True

    def drive(self):
        """Handles a /v1.0 or token request; False for any other path."""
        self.body = None
        path = urllib.parse.urlsplit(self.path).path
        if path == "/oauth20_token.srf" and self.command == "POST":
            self.journal(self.read_body(), False)
            self.token()
            return True
        if not path.startswith("/v1.0/"):
            return False
        parts = [urllib.parse.unquote(p) for p in path[len("/v1.0/"):].split("/")]
        if (self.command == "PUT" and len(parts) == 6 and parts[:2] == ["drive", "items"]
                and parts[3] == "children" and parts[5] == "content"):
            self.upload(parts[2], parts[4])
            return True
        self.journal(self.read_body(), False)
        if not self.authorised():
            return True
        if self.command == "POST" and parts == ["drive", "root", "children"]:
            try:
                name = json.loads(self.body.decode())["name"]
            except (ValueError, KeyError, TypeError):
                self.error(400, "invalidRequest", "The folder request is not valid.")
                return True
            item = {"id": new_id(), "name": name, "parent": "root", "data": b"", "folder": True}
            with STATE_LOCK:
                ITEMS[item["id"]] = item
            self.send_json(201, public(item))
            return True
        if len(parts) < 3 or parts[:2] != ["drive", "items"]:
            self.error(400, "invalidRequest", "Unknown route.")
            return True
        with STATE_LOCK:
            item = ITEMS.get(parts[2])
        if item is None:
            self.error(404, "itemNotFound", "The resource could not be found.")
        elif self.command == "DELETE" and len(parts) == 3:
            with STATE_LOCK:
                ITEMS.pop(parts[2], None)
            self.send_json(204, None)
        elif self.command == "GET" and parts[3:] == ["content"]:
            self.send_json(302, None, [("Location", "https://files.example/%s/%s" % (item["id"], item["name"]))])
        elif self.command == "GET" and parts[3:] == ["thumbnails", "0", "small", "content"]:
            self.send_json(302, None, [("Location", "https://thumbs.example/%s/small" % item["id"])])
        elif self.command == "GET" and len(parts) == 3:
            out = public(item)
            out["content64"] = base64.b64encode(item["data"]).decode()
            self.send_json(200, out)
        else:
            self.error(400, "invalidRequest", "Unknown route.")
        return True

    def upload(self, parent, name):
        plan = cloud_server.table().get("put_plan", [])
        with STATE_LOCK:
            n = STATE["puts"]
            STATE["puts"] += 1
        step = plan[n] if n < len(plan) else "ok"
        length = int(self.headers.get("Content-Length", "0") or "0")
        if step == "drop":
            body = self.read_body(length // 2)
            self.journal(body, True)
            self.drop_connection()
            return
        body = self.read_body()
        self.journal(body, False)
        if not self.authorised():
            return
        if step != "ok":
            self.error(int(step), "activityLimitReached" if step == 429 else "generalException",
                       "Scripted failure %s." % step)
            return
        with STATE_LOCK:
            old = [i for i in ITEMS.values() if i["parent"] == parent and i["name"] == name]
        if old:
            old[0]["data"] = body
            self.send_json(200, public(old[0]))
            return
        item = {"id": new_id(), "name": name, "parent": parent, "data": body}
        with STATE_LOCK:
            ITEMS[item["id"]] = item
        self.send_json(201, public(item))

    def token(self):
        form = urllib.parse.parse_qs(self.body.decode(), keep_blank_values=True)
        wanted = cloud_server.table().get("refresh_token", "rt-0")
        if form.get("grant_type") != ["refresh_token"] or form.get("refresh_token") != [wanted] \
                or not form.get("client_id", [""])[0]:
            self.send_json(400, {"error": "invalid_grant",
                                 "error_description": "The provided value for the refresh token is not valid."})
            return
        with STATE_LOCK:
            STATE["tokens"] += 1
            STATE["token"] = "at-%d" % STATE["tokens"]
            token = STATE["token"]
        self.send_json(200, {"token_type": "bearer", "expires_in": 3600, "scope": "onedrive.readwrite",
                             "access_token": token, "refresh_token": wanted})

    own = drive


if __name__ == "__main__":
    sys.exit(cloud_server.serve(Handler))
