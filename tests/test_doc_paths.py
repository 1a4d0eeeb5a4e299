"""Every path of the tree that README.md and docs/ name exists: a reader sent to a file or folder
finds it. A path is a word whose first part is a top-level folder or file of the repository
(Hubrix/Web/JobHandler_Hubrix_Requests.cpp, tests/zbsim, scripts/demo.sh); words with a pattern
("<what>", "*", NAME) stand for many files and are left out, and so is build/, which the build makes.
"""
import glob
import os
import re
import subprocess

import pytest

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOCS = ["README.md"] + sorted("docs/" + f for f in os.listdir(os.path.join(REPO, "docs")) if f.endswith(".md"))


def top_level():
    tracked = subprocess.run(["git", "-C", REPO, "ls-files"], capture_output=True, text=True, check=True).stdout
    return {line.split("/", 1)[0] for line in tracked.splitlines() if "/" in line}


def named_paths(text, tops):
    """The words of text that start with a top-level folder: "Folder/..."."""
    found = set()
    for word in re.findall(r"(?<![\w/.:~$-])([A-Za-z_.][\w.-]*/[\w./<>*-]*)", text):
        first = word.split("/", 1)[0]
        if first not in tops or first == "build":
            continue
        if any(c in word for c in "<>*") or re.search(r"(^|[/_])(NAME|DIR|ROOT|FILE)([._/]|$)", word):
            continue
        found.add(word.rstrip(".,;:)"))
    return found


@pytest.mark.parametrize("doc", DOCS)
def test_every_path_the_page_names_is_in_the_tree(doc):
    tops = top_level()
    paths = named_paths(open(os.path.join(REPO, doc)).read(), tops)
    assert paths, doc  # the check reads the page
    missing = sorted(p for p in paths if not os.path.exists(os.path.join(REPO, p)))
    assert not missing, "%s names paths the tree does not have: %s" % (doc, missing)


def test_the_check_finds_a_wrong_path():
    tops = top_level()
    found = named_paths("see ZWave/Node/NoSuchFile.cpp and build/demo, `scripts/demo.sh`, bench/NAME.cpp.", tops)
    assert found == {"ZWave/Node/NoSuchFile.cpp", "scripts/demo.sh"}


def test_the_development_notes_list_every_benchmark():
    notes = open(os.path.join(REPO, "docs", "development.md")).read()
    names = ["bench_" + os.path.basename(p)[:-4] for p in glob.glob(os.path.join(REPO, "bench", "*.cpp"))]
    assert names
    missing = sorted(n for n in names if not re.search(r"\b%s\b" % n, notes))
    assert not missing, "docs/development.md does not list " + ", ".join(missing)
