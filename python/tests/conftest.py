# What the Python package's tests share: the two programs, to compare
# against; the corpus, where the checkout has one beside it; sample data.
import os
import random
import shutil
import subprocess
from pathlib import Path

import pytest

CHECKOUT = Path(__file__).resolve().parents[2]


def _program(variable, name):
    """The program named by the environment (ctest sets it), else one in a
    build folder of the checkout, else one on the PATH."""
    if os.environ.get(variable):
        return os.environ[variable]
    for build in ("build", "build-clang"):
        candidate = CHECKOUT / build / "bin" / name
        if candidate.is_file():
            return str(candidate)
    return shutil.which(name)


def _required_program(variable, name):
    path = _program(variable, name)
    if path is None:
        pytest.skip("no %s program to compare with (set %s)" % (name, variable))
    return path


@pytest.fixture(scope="session")
def ferrow():
    return _required_program("FERROW", "ferrow")


@pytest.fixture(scope="session")
def deferrow():
    return _required_program("DEFERROW", "deferrow")


def corpus_files():
    """Every file of the Canterbury and Calgary corpora, where the checkout
    has them beside it (RAVELIN_CORPUS names another place)."""
    root = Path(os.environ.get("RAVELIN_CORPUS", CHECKOUT.parent / "shared" / "corpus"))
    if not root.is_dir():
        return []
    return sorted(p for p in root.rglob("*") if p.is_file())


def sample(size, seed=1):
    """size bytes that compress somewhat: words with repeats and noise."""
    rng = random.Random(seed)
    words = [bytes(rng.choice(b"abcdefghij klmnop") for _ in range(rng.randint(2, 9)))
             for _ in range(300)]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words)
        if rng.random() < 0.05:
            out += rng.randbytes(rng.randint(1, 40))
    return bytes(out[:size])


def run(program, *arguments, cwd=None, input=None):
    return subprocess.run([program, *map(str, arguments)], cwd=cwd, input=input,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def tree(directory):
    """Every file below directory, as {relative path: bytes}."""
    directory = Path(directory)
    return {str(p.relative_to(directory)): p.read_bytes()
            for p in sorted(directory.rglob("*")) if p.is_file()}
