"""A private Apache on a loopback port, for tests that need a real HTTP server's own behaviour
(Digest authentication, WebDAV). Everything it writes stays under the folder it is given."""
import os

MODULES = "/usr/lib/apache2/modules"


def config(d, port, modules, body):
    """httpd.conf text: the server on 127.0.0.1:port rooted at d, with the authentication modules
    every use needs, the extra modules named (e.g. "auth_digest") and body (the folder rules)."""
    names = ["mpm_event", "mime", "authn_core", "authn_file", "authz_core", "authz_user"] + list(modules)
    loads = "".join(f"LoadModule {n}_module {MODULES}/mod_{n}.so\n" for n in names)
    # Apache's workers run as nobody when the tests run as root.
    user = "User nobody\nGroup nogroup\n" if os.getuid() == 0 else ""
    return (f"ServerName 127.0.0.1\nListen 127.0.0.1:{port}\nServerRoot {d}\nDefaultRuntimeDir {d}\n"
            f"PidFile {d}/httpd.pid\nErrorLog {d}/error.log\n{user}{loads}TypesConfig /etc/mime.types\n"
            + body.format(d=d))
