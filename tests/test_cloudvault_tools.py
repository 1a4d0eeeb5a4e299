"""The cloud-storage library as a program sees it: the built libCloudvault.so carries its soname,
and cv_thumb turns a JPEG into a thumbnail that libjpeg's own djpeg reads, and refuses anything
else with exit status 1. JPEG files are made with cjpeg."""
import os
import subprocess
import tempfile

import pytest

BUILD = os.environ.get("HX_BUILD_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "test"))


@pytest.fixture
def tmp():
    with tempfile.TemporaryDirectory(prefix="hx_cvtools_") as d:
        yield d


def make_jpeg(path, width, height):
    ppm = path + ".ppm"
    with open(ppm, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(bytes((x * 255 // width) for y in range(height) for x in range(width) for _ in range(3)))
    with open(path, "wb") as out:
        subprocess.run(["cjpeg", "-quality", "90", ppm], stdout=out, check=True)


def jpeg_size(path):
    """(width, height) as djpeg decodes the file."""
    pnm = subprocess.run(["djpeg", "-pnm", path], stdout=subprocess.PIPE, check=True).stdout
    fields = pnm.split(None, 3)
    return int(fields[1]), int(fields[2])


def test_library_soname():
    out = subprocess.run(["readelf", "-d", os.path.join(BUILD, "libCloudvault.so")], stdout=subprocess.PIPE,
                         text=True, check=True).stdout
    assert "Library soname: [libCloudvault.so]" in out


@pytest.mark.parametrize("size, thumb", [((1000, 999), (256, 255)), ((480, 640), (192, 256))])
def test_cv_thumb_makes_a_thumbnail(tmp, size, thumb):
    src, dst = os.path.join(tmp, "in.jpg"), os.path.join(tmp, "out.jpg")
    make_jpeg(src, *size)
    run = subprocess.run([os.path.join(BUILD, "cv_thumb"), src, dst], stderr=subprocess.PIPE, text=True)
    assert run.returncode == 0, run.stderr
    assert jpeg_size(dst) == thumb


def test_cv_thumb_refuses_a_text_file(tmp):
    src, dst = os.path.join(tmp, "notes.txt"), os.path.join(tmp, "out.jpg")
    with open(src, "w") as f:
        f.write("not a picture\n")
    run = subprocess.run([os.path.join(BUILD, "cv_thumb"), src, dst], stderr=subprocess.PIPE, text=True)
    assert run.returncode == 1
    assert "not a JPEG" in run.stderr
    assert not os.path.exists(dst)
    missing = subprocess.run([os.path.join(BUILD, "cv_thumb"), os.path.join(tmp, "none.jpg"), dst],
                             stderr=subprocess.PIPE, text=True)
    assert missing.returncode == 1
