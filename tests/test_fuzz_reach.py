"""The fuzz entries fail when a target's seeds no longer reach the functions it names: the request
target run by scripts/fuzz.sh from a copy of the source tree, once as it stands, once with its
seed corpus emptied (the fault of a target whose inputs stop at the door) and once naming a
function it never reaches. Needs the sanitized build's fuzz targets; skipped elsewhere."""
import os
import shutil
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hxengine  # noqa: E402

SRC = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TARGET = os.path.join(hxengine.BUILD, "fuzz", "fuzz_request")

pytestmark = pytest.mark.skipif(not os.path.exists(TARGET), reason="the fuzz targets are not built here")


def run(tree):
    env = dict(os.environ, HX_FUZZ_BUILD_DIR=hxengine.BUILD)
    return subprocess.run(["bash", os.path.join(tree, "scripts", "fuzz.sh"), "--no-build", "--time", "1", "request"],
                          env=env, capture_output=True, text=True, timeout=600)


@pytest.fixture
def tree(tmp_path):
    """The script, the target's source and its seeds, as fuzz.sh finds them."""
    root = tmp_path / "src"
    (root / "scripts").mkdir(parents=True)
    shutil.copy(os.path.join(SRC, "scripts", "fuzz.sh"), root / "scripts")
    shutil.copytree(os.path.join(SRC, "fuzz", "corpus", "request"), root / "fuzz" / "corpus" / "request")
    shutil.copy(os.path.join(SRC, "fuzz", "fuzz_request.cpp"), root / "fuzz")
    return root


def test_a_target_must_reach_what_it_names(tree):
    done = run(str(tree))
    assert done.returncode == 0, done.stderr[-2000:]

    # Seeds that stop before the parser: the entry fails and says which function was missed.
    seeds = tree / "fuzz" / "corpus" / "request"
    shutil.rmtree(seeds)
    seeds.mkdir()
    (seeds / "no_head").write_bytes(b"GET / HTTP/1.1\r\n")
    done = run(str(tree))
    assert done.returncode == 1
    assert "fuzz.sh: request FAILED: its seed corpus never reaches parse_http_request" in done.stderr

    # A target that names nothing cannot pass either.
    source = tree / "fuzz" / "fuzz_request.cpp"
    source.write_text("".join(ln for ln in source.read_text().splitlines(True) if not ln.startswith("// Reaches:")))
    done = run(str(tree))
    assert done.returncode == 1
    assert "names no function it reaches" in done.stderr
