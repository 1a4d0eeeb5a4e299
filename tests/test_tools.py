"""Every program the build makes for users explains itself and says when its work failed: --help
prints a usage line and exits 0; a wrong argument prints the usage and exits non-zero; a run whose
work fails exits non-zero; a tool with a root makes the folders it needs under it. The cloud tools
store a file on the stand-in cloud that docs/tools.md starts (tests/cloud_standin.py).

ctest runs this in a private network namespace (scripts/netns.sh): the engine's failing start
must not meet another program's port 3480.
"""
import glob
import json
import os
import re
import subprocess

import pytest

import cloud_standin
import hxengine

BUILD = hxengine.BUILD


def tool(name):
    path = os.path.join(BUILD, name)
    if not os.path.exists(path):
        pytest.skip("%s not built" % name)
    return path


def run(name, args, cwd, timeout=120):
    return subprocess.run([tool(name)] + args, capture_output=True, text=True, timeout=timeout,
                          stdin=subprocess.DEVNULL, cwd=cwd)


@pytest.fixture
def root(tmp_path):
    """A root with nothing in it: no tmp/, no identity, no servers."""
    r = tmp_path / "root"
    r.mkdir()
    return str(r)


def clip(tmp_path, size=40000):
    path = str(tmp_path / "clip.mp4")
    with open(path, "wb") as f:
        f.write(bytes(i & 0xFF for i in range(size)))
    return path


# (program, a wrong argument list, the arguments of a run that fails (root, tmp_path) -> list,
#  folders under the root the failing run makes)
TOOLS = [
    ("Hubrix", ["--bogus"], lambda root, tmp: ["--root", root], []),
    ("Vidkeep", ["-d"], lambda root, tmp: ["--root", root, "-R", "1", "-N", "12", "-d", "2", "-F", "/tmp/rec.mp4",
                                           "rtsp://127.0.0.1:1/live"], ["tmp"]),
    ("vk_upload", ["--bogus", "a", "b"], lambda root, tmp: ["--root", root, "/tmp/clip.mp4"], ["tmp"]),
    ("vk_rtsp", [], lambda root, tmp: ["--root", root, "-d", "2", "-F", "/tmp/rec/rec.mp4", "rtsp://127.0.0.1:1/live"],
     ["tmp/rec"]),
    ("hx_store", ["--type", "9"], lambda root, tmp: ["--root", root, "--type", "4", "--format", "mp4", "--file",
                                                     clip(tmp)], ["tmp"]),
    ("cv_store", ["--method"], lambda root, tmp: ["--root", root, "--method", "5", "--type", "4", "--file", clip(tmp),
                                                  "--account", "7", "--device", "1", "--user", "12"], ["tmp"]),
    ("cv_thumb", ["only-one"], lambda root, tmp: [clip(tmp), os.path.join(root, "thumb.jpg")], []),
    ("rb_probe", ["http://127.0.0.1:1/cam.mjpg", "1", "--bogus"], lambda root, tmp: ["http://127.0.0.1:1/cam.mjpg", "1"],
     []),
]


@pytest.mark.parametrize("name, wrong, failing, folders", TOOLS, ids=[t[0] for t in TOOLS])
def test_usage_on_help_and_on_a_wrong_argument_and_a_failure_exits_non_zero(name, wrong, failing, folders, root,
                                                                           tmp_path):
    helped = run(name, ["--help"], tmp_path)
    assert helped.returncode == 0, helped.stderr
    first = helped.stdout.splitlines()[0] if helped.stdout else ""
    assert first.lower().startswith("usage: "), helped.stdout
    # A tool run under a root names it on its usage's first line, as every example needs it.
    if "--root" in failing(root, tmp_path):
        assert "[--root DIR]" in first, first

    refused = run(name, wrong, tmp_path)
    assert refused.returncode != 0
    # The usage shows where the tool writes its messages (the recorder: on standard output), and
    # names the same options as --help's (the root among them).
    assert "usage: " in (refused.stderr + refused.stdout).lower(), refused
    assert first in refused.stderr + refused.stdout, (first, refused)

    # Run from an empty folder: nothing may appear there (a tool writes only under its root).
    cwd = tmp_path / "cwd"
    cwd.mkdir()
    failed = run(name, failing(root, tmp_path), cwd)
    assert failed.returncode != 0, (failed.stdout, failed.stderr)
    assert os.listdir(cwd) == []
    for folder in folders:
        assert os.path.isdir(os.path.join(root, folder)), folder
    if name in WHY:
        # One line on standard error says why.
        lines = failed.stderr.splitlines()
        assert len(lines) == 1 and re.match(WHY[name], lines[0]), failed.stderr
        log = re.search(r"\(log: (/tmp/rb_probe_\w+\.log)\)$", lines[0])
        if log:
            os.unlink(log.group(1))


# Benchmarks, tools and scripts given a wrong command line: (program, arguments). Each is refused before
# it does any work, with status 2 and, on standard error, what was wrong and the usage that --help
# prints. The benchmarks are built in the optimised build only (HX_BENCH); elsewhere they are skipped.
SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts")
WRONG_COMMAND_LINES = [
    ("bench_lzo", ["--bogus"]),
    ("bench_lzo", ["3x"]),
    ("bench_lzo", ["0"]),
    ("bench_lzo", ["5", "999"]),
    ("bench_lzo", ["5", "6000", "7"]),
    ("bench_zwave_house", ["two"]),
    ("bench_zwave_house", ["1", "10"]),
    ("bench_status", ["3", "3", "32", "-1"]),
    ("bench_lua_calls", ["--calls"]),
    ("bench_lua_calls", ["--calls", "many"]),
    ("bench_soak", ["1000", "1", "actions,bogus"]),
    ("bench_uirt_noise", ["1", "1", "noisy"]),
    ("bench_busy_requests", ["--reference"]),
    ("cv_store", ["--method"]),
    ("cv_store", ["--method", "5", "--type", "4", "--file", "f", "--account", "7", "--device", "1", "--user", "1",
                  "--stream", "10000"]),
    ("cv_thumb", ["in.jpg"]),
    ("netns.sh", []),
]


def command(name):
    if name.endswith(".sh"):
        return ["bash", os.path.join(SCRIPTS, name)]
    return [tool(name)]


@pytest.mark.parametrize("name, args", WRONG_COMMAND_LINES,
                         ids=["%s %s" % (n, " ".join(a)) for n, a in WRONG_COMMAND_LINES])
def test_a_wrong_command_line_gives_the_usage_and_status_2(name, args, tmp_path):
    helped = subprocess.run(command(name) + ["--help"], capture_output=True, text=True, timeout=60,
                            stdin=subprocess.DEVNULL, cwd=tmp_path)
    assert helped.returncode == 0, helped
    first = helped.stdout.splitlines()[0]
    assert first.startswith("usage: "), helped.stdout
    refused = subprocess.run(command(name) + args, capture_output=True, text=True, timeout=60,
                             stdin=subprocess.DEVNULL, cwd=tmp_path)
    assert refused.returncode == 2, refused
    assert first in refused.stderr.splitlines(), refused.stderr
    assert refused.stdout == "", refused.stdout
    assert os.listdir(tmp_path) == []


def test_every_benchmark_refuses_an_unknown_option():
    benches = sorted(glob.glob(os.path.join(BUILD, "bench_*")))
    if not benches:
        pytest.skip("no benchmarks in %s (built with HX_BENCH only)" % BUILD)
    for path in benches:
        helped = subprocess.run([path, "--help"], capture_output=True, text=True, timeout=60,
                                stdin=subprocess.DEVNULL)
        refused = subprocess.run([path, "--bogus"], capture_output=True, text=True, timeout=60,
                                 stdin=subprocess.DEVNULL)
        assert helped.returncode == 0 and helped.stdout.startswith("usage: "), (path, helped)
        assert refused.returncode == 2, (path, refused)
        assert helped.stdout.splitlines()[0] in refused.stderr, (path, refused.stderr)


# The one failure line of each failing run above (in its empty root).
WHY = {
    "Hubrix": r"Hubrix: the root .* is not laid out \(it has no tmp/log/vesk for the log\)",
    "Vidkeep": r"Vidkeep: HW_Key_File not found\. \(log: .*/var/log/vesk/Vidkeep_.*\.log\)$",
    "vk_upload": r"vk_upload: .*/tmp/clip\.mp4 is no file",
    "hx_store": r"hx_store: .*/etc/vesk/PK_AccessPoint is missing",
    "cv_store": r"cv_store: .*/etc/vesk/HW_Key is missing",
    "rb_probe": r"rb_probe: no frame came from the camera in 1 s \(log: /tmp/rb_probe_\w+\.log\)$",
}


def test_the_engine_writes_nothing_outside_its_root(tmp_path):
    # A whole start-up (zwave_id: start, then stop) on a laid-out root, from an empty folder.
    root, cwd = str(tmp_path / "root"), tmp_path / "cwd"
    cwd.mkdir()
    hxengine.lay_out(root)
    done = run("Hubrix", ["--root", root, "zwave_id"], cwd, timeout=300)
    assert "HubriX: ending" in hxengine.read_log(root), (done.returncode, done.stderr[-2000:])
    assert os.listdir(cwd) == []


# Roots a start cannot run on, each made by its folders under ROOT, and the one line on standard
# error that says why (ROOT stands for the root's path).
UNUSABLE_ROOTS = [
    ("missing", None, "Hubrix: the root ROOT is not a folder"),
    ("bare", [], "Hubrix: the root ROOT is not laid out (it has no tmp/log/vesk for the log); "
                 "bash scripts/demo.sh --layout ROOT lays one out"),
    # What docs/tools.md's examples leave behind: the log folder, but no user data.
    ("log folder only", ["tmp/log/vesk"], "Hubrix: no user data: ROOT/etc/vesk/user_data.json.lzo is missing and "
                                          "no backup of it loads (log: ROOT/tmp/log/vesk/Hubrix.log)"),
]


@pytest.mark.parametrize("folders, line", [r[1:] for r in UNUSABLE_ROOTS], ids=[r[0] for r in UNUSABLE_ROOTS])
def test_the_engine_refuses_an_unusable_root_in_one_line(tmp_path, folders, line):
    root = tmp_path / "root"
    for folder in folders if folders is not None else []:
        os.makedirs(root / folder)
    if folders is not None:
        root.mkdir(exist_ok=True)
    cwd = tmp_path / "cwd"
    cwd.mkdir()
    failed = run("Hubrix", ["--root", str(root)], cwd, timeout=120)
    assert (failed.returncode, failed.stderr) == (1, line.replace("ROOT", str(root)) + "\n")
    assert os.listdir(cwd) == []


@pytest.fixture
def cloud(tmp_path):
    """A root made a controller of the stand-in cloud, as docs/tools.md's command makes it."""
    root = str(tmp_path / "cloud")
    server = cloud_standin.start(root)
    yield root, server
    server.close()


@pytest.mark.parametrize("name", ["vk_upload", "hx_store", "cv_store"])
def test_the_cloud_tools_store_a_file_on_the_stand_in(cloud, tmp_path, name):
    root, server = cloud
    path = clip(tmp_path, 120000)
    host = "127.0.0.1:%d" % server.port
    if name == "vk_upload":
        os.makedirs(root + "/tmp", exist_ok=True)
        os.replace(path, root + "/tmp/clip.mp4")
        out = run(name, ["--root", root, "/tmp/clip.mp4"], tmp_path)
        assert out.returncode == 0, out.stderr
        assert json.loads(out.stdout) == {"PK_Store": "4711", "Key": "k3y"}
    elif name == "hx_store":
        out = run(name, ["--root", root, "--type", "4", "--format", "mp4", "--file", path], tmp_path)
        assert out.returncode == 0, out.stderr
        assert out.stdout == "PK_Store: 4711\nKey: k3y\nServer: %s\n" % host
    else:
        out = run(name, ["--root", root, "--method", "5", "--type", "4", "--file", path, "--account", "7",
                         "--device", "35007001", "--user", "12"], tmp_path)
        assert out.returncode == 0, out.stderr
        assert json.loads(out.stdout) == {"PK_Store": "901", "Key": "key-901", "server": host}
