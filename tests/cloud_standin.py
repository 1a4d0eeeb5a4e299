"""The stand-in cloud for trying the tools by hand (and for their check in test_tools.py): starts
the tests' local HTTPS stand-in (tests/peers/onedrive_server.py, which also serves everything
tests/cloud_server.py serves: device login, sessions, the media store, events, the account's
storage data) with a test CA of its own, and makes ROOT a controller that uses it: servers.conf,
the identity files, HW_Key and the CA in vesk.conf (CA_FILE). A store answers
{"PK_Store": 4711, "Key": "k3y"}.

Usage: python3 tests/cloud_standin.py ROOT
Prints "cloud stand-in on 127.0.0.1:PORT" once it serves; Ctrl-C (or SIGTERM) stops it.
"""
import json
import os
import signal
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import plugin_server  # noqa: E402

DATA = "/storage/external-storage/store/data"
ADDITEM = "/storage/external-storage/store/additem"
STORE = "POST /storage/storage/store"


def table(host=None):
    t = {"answers": {DATA: [[200, json.dumps({"AccessToken": "at-0", "RefreshToken": "rt-0", "FolderId": "CAMS",
                                               "PK_StorageMethod": 0})]],
                     ADDITEM: [[200, json.dumps({"PK_Store": "901", "Key": "key-901"})]]},
         "script": {STORE: [{"status": 200, "body": json.dumps({"PK_Store": 4711, "Key": "k3y"})}]}}
    if host:
        t["identity"] = {"Server_Event": host, "Server_Event_Alt": host}
    return t


def configure(root, server):
    host = "127.0.0.1:%d" % server.port
    os.makedirs(root + "/etc/vesk", exist_ok=True)
    server.trust(root, host)
    with open(root + "/etc/vesk/servers.conf", "w") as f:
        f.write("Server_AuthD=%s\nServer_Storage=%s\nServer_Storage_Alt=%s\n" % (host, host, host))
        f.write("onedrive_api_server=%s\nonedrive_token_server=%s\n" % (host, host))
    for name, value in (("PK_AccessPoint", "35007001"), ("PK_Account", "7"), ("HW_Key", "hw-key")):
        with open(root + "/etc/vesk/" + name, "w") as f:
            f.write(value + "\n")
    server.set_table(table(host))
    return host


def start(root):
    """The running stand-in (a plugin_server.PluginServer; close() stops it), ROOT configured."""
    server = plugin_server.PluginServer(table(), script=os.path.join(HERE, "peers", "onedrive_server.py"))
    configure(os.path.abspath(root), server)
    return server


def main():
    if len(sys.argv) != 2 or sys.argv[1].startswith("-"):
        print(__doc__.split("\n\n")[1] if len(sys.argv) > 1 and sys.argv[1] == "--help" else
              "usage: python3 tests/cloud_standin.py ROOT", file=sys.stdout if "--help" in sys.argv else sys.stderr)
        return 0 if "--help" in sys.argv else 2
    server = start(sys.argv[1])
    print("cloud stand-in on 127.0.0.1:%d; %s uses it. Ctrl-C stops it." % (server.port, sys.argv[1]), flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        signal.pause()
    except (KeyboardInterrupt, SystemExit):
        pass
    finally:
        server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
