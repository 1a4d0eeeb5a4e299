"""A local HTTPS stand-in for the Google Drive REST API v2 and its OAuth token endpoint, for the
cloud-storage library's tests. It is also the media service (it serves everything
tests/cloud_server.py serves, with the same table, record, journal and "script"), so one journal
shows the order of all requests of an upload.

Usage: gdrive_server.py --cert PEM --key PEM --table FILE --record FILE [--journal FILE]

Routes (the public documents' forms; errors are {"error": {"errors": [{"domain", "reason",
"message"}], "code", "message"}}):
  GET    /drive/v2/files/generateIds?maxResults=N        {"ids": [...]} of N fresh ids
  POST   /upload/drive/v2/files?uploadType=resumable     opens a session (metadata in the body,
                                                         X-Upload-Content-Type/-Length); 200 with
                                                         Location: the session's URL
  PUT    <session URL>                                   content: "Content-Range: bytes a-b/T" or
                                                         "a-b/*" (none: the whole file); a status
                                                         query is an empty PUT "bytes */T" or
                                                         "bytes */*". Incomplete: 308 with
                                                         "Range: bytes=0-N" (none before the first
                                                         byte); complete: 200 with the file
  POST   /drive/v2/files                                 files insert (metadata only: a folder)
  GET    /drive/v2/files?q=...                           "'P' in parents" [and mimeType='T']
  GET    /drive/v2/files/<id>                            the file resource (alt=media: the content)
  DELETE /drive/v2/files/<id>                            204
  POST   /drive/v2/files/<id>/permissions                the permission ("anyone" as its id)
  DELETE /drive/v2/files/<id>/permissions/<permId>       204
  GET    /uc?id=<id>&export=download                     the webContentLink: the content, when the
                                                         file is readable by anyone (else 403)
  POST   /oauth2/v3/token                                the refresh_token grant
Every /drive and /upload request needs "Authorization: Bearer <token>" with the current access
token (the table's "token", "at-0" when absent, until a refresh replaces it); any other gets 401.
The table's "script" answers a request ahead of these routes (a content PUT excepted), as in
tests/cloud_server.py.

Table members of its own:
  "refresh_token"  the refresh token the endpoint accepts ("rt-0" when absent)
  "put_plan"       what the content PUTs (those with a body) meet in turn: "ok"; {"drop_after": N}
                   or {"drop_fraction": F} (N bytes, or that share of the body, are taken into the
                   session, then the connection is dropped without an answer); {"keep": N} (only
                   the first N bytes are taken, answered as usual); "gone" (404, the session is
                   forgotten); a status number (answered with an error body; 403 with
                   "reason"/"message" when given as {"status": 403, "reason": .., "message": ..}).
                   After the plan every PUT is taken.
"""
import json
import os
import re
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import cloud_server  # noqa: E402

STATE_LOCK = threading.Lock()
FILES = {}  # id -> {"id", "title", "mimeType", "parents", "data" (bytes), "public"}
SESSIONS = {}  # upload_id -> {"meta", "type", "total" (None while unknown), "data" (bytearray)}
STATE = {"token": None, "tokens": 0, "puts": 0, "next_id": 0, "next_session": 0}

FOLDER_TYPE = "application/vnd.google-apps.folder"


def current_token():
    with STATE_LOCK:
        if STATE["token"] is None:
            STATE["token"] = cloud_server.table().get("token", "at-0")
        return STATE["token"]


def new_id():
    with STATE_LOCK:
        STATE["next_id"] += 1
        return "GD%04d" % STATE["next_id"]


class Handler(cloud_server.Handler):
    def error(self, status, reason, message, domain="global"):
        self.send_json(status, {"error": {"errors": [{"domain": domain, "reason": reason, "message": message}],
                                          "code": status, "message": message}})

    def resource(self, f):
        host = self.headers.get("Host", "127.0.0.1")
        out = {"kind": "drive#file", "id": f["id"], "title": f["title"], "mimeType": f["mimeType"],
               "parents": [{"kind": "drive#parentReference", "id": p} for p in f["parents"]]}
        if f["mimeType"] != FOLDER_TYPE:
            out["fileSize"] = str(len(f["data"]))
            out["webContentLink"] = "https://%s/uc?id=%s&export=download" % (host, f["id"])
            if f["mimeType"].startswith("image/"):
                out["thumbnailLink"] = "https://%s/thumb/%s=s220" % (host, f["id"])
        return out

    def authorised(self):
        if self.headers.get("Authorization", "") != "Bearer " + current_token():
            self.error(401, "authError", "Invalid Credentials")
            return False
        return True

    def drive(self):
        """Handles a Drive, link or token request; False for any other path."""
        self.body = None
        url = urllib.parse.urlsplit(self.path)
        path, query = url.path, urllib.parse.parse_qs(url.query, keep_blank_values=True)
        if self.command == "PUT" and path == "/upload/drive/v2/files" and "upload_id" in query:
            self.content_put(query["upload_id"][0])
            return True
        if not (path.startswith("/drive/v2/") or path.startswith("/upload/drive/v2/")
                or path in ("/oauth2/v3/token", "/uc")):
            return False
        if self.whole():  # scripted, or dropped: answered there
            return True
        if path == "/oauth2/v3/token" and self.command == "POST":
            self.token()
            return True
        if path == "/uc" and self.command == "GET":
            with STATE_LOCK:
                f = FILES.get(query.get("id", [""])[0])
            if f is None or not f.get("public"):
                self.error(403, "forbidden", "The file is not shared by link.")
            else:
                self.send_bytes(f["data"])
            return True
        if not self.authorised():
            return True
        parts = [urllib.parse.unquote(p) for p in path.split("/")[1:]]
        if parts[0] == "upload":
            if self.command == "POST" and query.get("uploadType") == ["resumable"]:
                self.open_session()
            else:
                self.error(400, "badRequest", "Unknown upload route.")
            return True
        parts = parts[2:]  # after "drive", "v2"
        if parts == ["files", "generateIds"] and self.command == "GET":
            n = int(query.get("maxResults", ["10"])[0])
            self.send_json(200, {"kind": "drive#generatedIds", "space": "drive",
                                 "ids": [new_id() for _ in range(n)]})
        elif parts == ["files"] and self.command == "POST":
            self.insert_metadata()
        elif parts == ["files"] and self.command == "GET":
            self.list_files(query.get("q", [""])[0])
        elif len(parts) >= 2 and parts[0] == "files":
            self.file_route(parts[1], parts[2:], query)
        else:
            self.error(400, "badRequest", "Unknown route.")
        return True

    def send_bytes(self, data):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def file_route(self, file_id, rest, query):
        with STATE_LOCK:
            f = FILES.get(file_id)
        if f is None:
            self.error(404, "notFound", "File not found: %s" % file_id)
        elif not rest and self.command == "GET":
            if query.get("alt") == ["media"]:
                self.send_bytes(f["data"])
            else:
                self.send_json(200, self.resource(f))
        elif not rest and self.command == "DELETE":
            with STATE_LOCK:
                FILES.pop(file_id, None)
            self.send_json(204, None)
        elif rest == ["permissions"] and self.command == "POST":
            try:
                perm = json.loads(self.body.decode())
                role, kind = perm["role"], perm["type"]
            except (ValueError, KeyError, TypeError):
                self.error(400, "badRequest", "Invalid permission.")
                return
            if kind == "anyone" and role == "reader":
                f["public"] = True
            self.send_json(200, {"kind": "drive#permission", "id": "anyone" if kind == "anyone" else "p1",
                                 "role": role, "type": kind})
        elif len(rest) == 2 and rest[0] == "permissions" and self.command == "DELETE":
            if rest[1] == "anyone" and f.get("public"):
                f["public"] = False
                self.send_json(204, None)
            else:
                self.error(404, "notFound", "Permission not found: %s" % rest[1])
        else:
            self.error(400, "badRequest", "Unknown route.")

    def insert_metadata(self):
        try:
            meta = json.loads(self.body.decode())
            title = meta["title"]
        except (ValueError, KeyError, TypeError):
            self.error(400, "badRequest", "Invalid metadata.")
            return
        f = {"id": meta.get("id") or new_id(), "title": title, "mimeType": meta.get("mimeType", "text/plain"),
             "parents": [p["id"] for p in meta.get("parents", [])] or ["root"], "data": b""}
        with STATE_LOCK:
            FILES[f["id"]] = f
        self.send_json(200, self.resource(f))

    def list_files(self, q):
        parent = re.search(r"'([^']*)' in parents", q)
        mime = re.search(r"mimeType\s*=\s*'([^']*)'", q)
        if not parent:
            self.error(400, "invalid", "Invalid Value", "global")
            return
        with STATE_LOCK:
            items = [self.resource(f) for f in FILES.values()
                     if parent.group(1) in f["parents"] and (not mime or f["mimeType"] == mime.group(1))]
        self.send_json(200, {"kind": "drive#fileList", "items": items})

    def open_session(self):
        try:
            meta = json.loads(self.body.decode()) if self.body.strip() else {}
            if not isinstance(meta, dict):
                raise ValueError
        except ValueError:
            self.error(400, "parseError", "Parse Error")
            return
        total = self.headers.get("X-Upload-Content-Length")
        with STATE_LOCK:
            STATE["next_session"] += 1
            upload_id = "UP%04d" % STATE["next_session"]
            SESSIONS[upload_id] = {"meta": meta, "type": self.headers.get("X-Upload-Content-Type", ""),
                                   "total": int(total) if total is not None else None, "data": bytearray()}
        location = "https://%s/upload/drive/v2/files?uploadType=resumable&upload_id=%s" % (
            self.headers.get("Host", "127.0.0.1"), upload_id)
        self.send_json(200, None, [("Location", location)])

    def content_put(self, upload_id):
        """A PUT into a resumable session: content, or a status query."""
        self.body = None
        with STATE_LOCK:
            session = SESSIONS.get(upload_id)
        length = int(self.headers.get("Content-Length", "0") or "0")
        content_range = self.headers.get("Content-Range")
        step = "ok"
        if length:
            plan = cloud_server.table().get("put_plan", [])
            with STATE_LOCK:
                n = STATE["puts"]
                STATE["puts"] += 1
            step = plan[n] if n < len(plan) else "ok"
        drop = None
        if isinstance(step, dict) and "drop_after" in step:
            drop = step["drop_after"]
        elif isinstance(step, dict) and "drop_fraction" in step:
            drop = int(length * step["drop_fraction"])
        body = self.read_body(drop)
        self.journal(body, drop is not None or self.truncated)
        if not self.authorised_quietly(drop is not None or self.truncated):
            return
        if session is None or step == "gone":
            with STATE_LOCK:
                SESSIONS.pop(upload_id, None)
            if drop is None and not self.truncated:
                self.error(404, "notFound", "Upload session not found.")
            return
        if isinstance(step, int) or (isinstance(step, dict) and "status" in step):
            status = step if isinstance(step, int) else step["status"]
            message = step.get("message", "Scripted failure %d." % status) if isinstance(step, dict) \
                else "Scripted failure %d." % status
            self.error(status, step.get("reason", "backendError") if isinstance(step, dict) else "backendError",
                       message, "usageLimits" if status == 403 else "global")
            return
        # Where the body belongs, and the total when announced.
        start, total = 0, session["total"]
        query = False
        if content_range:
            m = re.fullmatch(r"bytes (\*|(\d+)-(\d+))/(\*|\d+)", content_range.strip())
            if not m:
                self.error(400, "badContentRange", "Invalid Content-Range.")
                return
            if m.group(4) != "*":
                total = int(m.group(4))
            if m.group(1) == "*":
                query = True
            else:
                start = int(m.group(2))
                if start > len(session["data"]) or int(m.group(3)) - start + 1 != length:
                    self.error(400, "badContentRange", "The range does not follow the taken bytes.")
                    return
        elif length or total is None:
            total = length  # no range: the whole file in this one request
        if isinstance(step, dict) and "keep" in step:
            body = body[:step["keep"]]
        if not query:
            # Bytes the connection delivered before it broke are kept, as the session keeps them.
            del session["data"][start:]
            session["data"] += body
        if drop is not None or self.truncated:
            self.drop_connection()
            return
        session["total"] = total
        if total is not None and len(session["data"]) == total:
            self.complete(upload_id, session)
        elif total is not None and len(session["data"]) > total:
            self.error(400, "badContentRange", "More bytes than announced.")
        else:
            headers = [("Range", "bytes=0-%d" % (len(session["data"]) - 1))] if session["data"] else []
            self.send_json(308, None, headers)

    def authorised_quietly(self, dropped):
        if self.headers.get("Authorization", "") == "Bearer " + current_token():
            return True
        if not dropped:
            self.error(401, "authError", "Invalid Credentials")
        return False

    def complete(self, upload_id, session):
        meta = session["meta"]
        f = {"id": meta.get("id") or new_id(), "title": meta.get("title", "Untitled"),
             "mimeType": session["type"] or meta.get("mimeType", "application/octet-stream"),
             "parents": [p["id"] for p in meta.get("parents", [])] or ["root"], "data": bytes(session["data"])}
        with STATE_LOCK:
            FILES[f["id"]] = f
            SESSIONS.pop(upload_id, None)
        self.send_json(200, self.resource(f))

    def token(self):
        form = urllib.parse.parse_qs(self.body.decode(), keep_blank_values=True)
        wanted = cloud_server.table().get("refresh_token", "rt-0")
        if form.get("grant_type") != ["refresh_token"] or form.get("refresh_token") != [wanted] \
                or not form.get("client_id", [""])[0] or not form.get("client_secret", [""])[0]:
            self.send_json(400, {"error": "invalid_grant", "error_description": "Bad Request"})
            return
        with STATE_LOCK:
            STATE["tokens"] += 1
            STATE["token"] = "at-%d" % STATE["tokens"]
            token = STATE["token"]
        self.send_json(200, {"access_token": token, "expires_in": 3599, "token_type": "Bearer"})

    own = drive


if __name__ == "__main__":
    sys.exit(cloud_server.serve(Handler))
