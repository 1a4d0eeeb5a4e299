"""scripts/deps.sh on a machine that lacks a package: it must install what is missing and go on.

dpkg-query exits 1 when it has never heard of one of the packages asked about (a fresh machine).
Stand-ins for dpkg-query, apt-get and sudo, first on PATH, play such a machine: every package is
installed except one that dpkg-query does not know; apt-get only records its arguments.
"""
import os
import re
import subprocess
import tempfile

import pytest

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEPS = os.path.join(REPO, "scripts", "deps.sh")

DPKG_QUERY = r"""#!/bin/bash
# Like dpkg-query -W -f='${Package} ${Status}\n' PKG...: installed lines for the known packages,
# a complaint and exit status 1 for the unknown one.
status=0
for p in "$@"; do
  case $p in -*) continue ;; esac
  if [ "$p" = "$HX_UNKNOWN" ]; then
    echo "dpkg-query: no packages found matching $p" >&2
    status=1
  else
    echo "$p install ok installed"
  fi
done
exit $status
"""

RECORDER = """#!/bin/bash
echo "$(basename "$0") $*" >> "$HX_RECORD"
"""

SUDO = """#!/bin/bash
exec "$@"
"""


def packages():
    text = open(DEPS).read()
    block = re.search(r"PACKAGES=\((.*?)\n\)", text, re.S).group(1)
    return [w for line in block.splitlines() for w in line.split("#")[0].split()]


# Node.js 20 for the Z-Wave peer's modules; npm records its arguments and makes the folder.
NODE = """#!/bin/bash
echo 20
"""

NPM = """#!/bin/bash
echo "npm $*" >> "$HX_RECORD"
mkdir -p node_modules
"""


def run_deps(unknown, *args, deps=DEPS):
    stubs = tempfile.mkdtemp(prefix="hx_deps_")
    record = os.path.join(stubs, "record")
    for name, body in (("dpkg-query", DPKG_QUERY), ("apt-get", RECORDER), ("sudo", SUDO), ("node", NODE),
                       ("npm", NPM)):
        path = os.path.join(stubs, name)
        with open(path, "w") as f:
            f.write(body)
        os.chmod(path, 0o755)
    env = dict(os.environ, PATH=stubs + ":" + os.environ["PATH"], HX_UNKNOWN=unknown, HX_RECORD=record)
    proc = subprocess.run(["bash", deps, *args], env=env, capture_output=True, text=True, timeout=60)
    calls = open(record).read().splitlines() if os.path.exists(record) else []
    subprocess.run(["rm", "-rf", stubs])
    return proc, calls


def test_a_package_dpkg_has_never_seen_is_installed():
    missing = packages()[len(packages()) // 2]
    proc, calls = run_deps(missing)
    assert proc.returncode == 0, proc.stderr
    assert len(calls) == 2, calls
    assert calls[0].split()[:2] == ["apt-get", "update"]
    install = calls[1].split()
    assert install[0] == "apt-get" and "install" in install and install[-1] == missing
    assert "deps: installing " + missing in proc.stdout


def test_nothing_is_installed_when_everything_is_there():
    proc, calls = run_deps("no-such-package-at-all")
    assert proc.returncode == 0, proc.stderr
    assert calls == []


@pytest.mark.parametrize("args, npm", [([], True), (["--no-zwave"], False), (["--no-zwave", "--bench"], False)])
def test_the_peer_modules_are_installed_unless_the_plain_demo_asks_for_none(tmp_path, args, npm):
    """The plain demo (deps.sh --no-zwave) installs no npm modules; the tests' call does, where the
    peer's modules are missing."""
    (tmp_path / "scripts").mkdir()
    (tmp_path / "tests" / "zwave").mkdir(parents=True)
    deps = str(tmp_path / "scripts" / "deps.sh")
    with open(DEPS) as f, open(deps, "w") as g:
        g.write(f.read())
    (tmp_path / "tests" / "zwave" / "package-lock.json").write_text("{}\n")
    proc, calls = run_deps("no-such-package-at-all", *args, deps=deps)
    assert proc.returncode == 0, proc.stderr
    assert [c for c in calls if c.startswith("npm ")] == (["npm ci --ignore-scripts --no-audit --no-fund --loglevel=error"]
                                                         if npm else [])
    if npm:
        # A step of minutes says what it fetches and how long it takes, then how long it took.
        assert "npm modules (npm ci in tests/zwave: about 100 MB, 1 to 4 minutes)" in proc.stdout, proc.stdout
        assert re.search(r"the npm modules are installed \(\d+ s\)", proc.stdout), proc.stdout


def test_a_wrong_option_is_refused():
    proc, _ = run_deps("no-such-package-at-all", "--bogus")
    assert proc.returncode == 2 and "usage: bash scripts/deps.sh" in proc.stderr
