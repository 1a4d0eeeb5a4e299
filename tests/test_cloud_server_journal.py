"""The recording mode of tests/cloud_server.py, which the cloud-storage library's tests stand on:
every request is kept whole (method, path with query, header lines in order, raw body, a chunked
body de-chunked), a script answers by method and path, and a drop cuts the connection after N body
bytes without an answer. The requests are made with Python's own HTTPS client, trusting the
server's test CA."""
import http.client
import os
import ssl
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cloud_server import CloudServer  # noqa: E402


def connect(server):
    ctx = ssl.create_default_context(cafile=server.dir + "/ca.pem")
    return http.client.HTTPSConnection("127.0.0.1", server.port, context=ctx, timeout=10)


def test_journal_and_script():
    server = CloudServer({"script": {
        "PUT /dav/a.jpg": [{"status": 201, "headers": [["ETag", "ab12"]], "body": "stored"}],
        "/dav/b": [{"drop_after": 5}, {"status": 204}],
    }}, journal=True)
    try:
        c = connect(server)
        c.request("PUT", "/dav/a.jpg?x=1", body=b"\x00\x01jpeg", headers={"X-First": "1", "X-Second": "2"})
        r = c.getresponse()
        assert (r.status, r.getheader("ETag"), r.read()) == (201, "ab12", b"stored")
        # A chunked body arrives de-chunked.
        c.request("POST", "/unscripted", body=iter([b"abc", b"defg"]), encode_chunked=True,
                  headers={"Transfer-Encoding": "chunked"})
        r = c.getresponse()
        r.read()
        # The first DELETE with a body is cut after 5 bytes; the second is answered.
        c = connect(server)
        c.request("DELETE", "/dav/b", body=b"0123456789")
        try:
            c.getresponse()
            assert False, "the connection should have been dropped"
        except (http.client.HTTPException, OSError):
            pass
        c = connect(server)
        c.request("DELETE", "/dav/b")
        assert c.getresponse().status == 204
        j = server.journal()
        assert [(e["method"], e["path"]) for e in j] == [
            ("PUT", "/dav/a.jpg?x=1"), ("POST", "/unscripted"), ("DELETE", "/dav/b"), ("DELETE", "/dav/b")]
        assert j[0]["body"] == b"\x00\x01jpeg"
        names = [h.split(":")[0] for h in j[0]["headers"]]
        assert names.index("X-First") < names.index("X-Second")
        assert j[1]["body"] == b"abcdefg"
        assert (j[2]["body"], j[2]["dropped"]) == (b"01234", True)
        assert (j[3]["body"], j[3]["dropped"]) == (b"", False)
        # The existing record keeps its form for the POST.
        assert any(r["method"] == "POST" and r["path"] == "/unscripted" for r in server.records())
    finally:
        server.close()
