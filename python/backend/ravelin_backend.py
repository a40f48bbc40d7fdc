"""The build backend of the ravelin Python package (PEP 517).

It builds the extension module with CMake (python/CMakeLists.txt, which
brings the static libravelin from the checkout around this folder) and
writes the wheel itself, so that building needs nothing beyond CMake, a
C/C++ compiler and the interpreter's headers: no package from an index.
Built once, the wheel (`pip wheel ./python`) installs on machines of the
same kind without any compiler.

Only wheels are built: the package's C sources are the checkout's, so an
sdist of this folder alone could not be built again. `pip install -e
./python` (PEP 660) builds the module into build-python-editable/ of the
checkout and installs a finder that imports the package from python/ravelin
and the module from there: an edit of a .py file shows at once, an edit of
the C sources after another `pip install -e`.

Both wheels carry entry_points.txt (the codec numcodecs finds by its id).
"""
import base64
import hashlib
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import zipfile

_HERE = os.path.dirname(os.path.abspath(__file__))
_PACKAGE_ROOT = os.path.dirname(_HERE)          # python/
_CHECKOUT = os.path.dirname(_PACKAGE_ROOT)      # the repository
_NAME = "ravelin"
_SUMMARY = "Fast lossless compression: Ravelin blocks and ferrow archives"


def _version():
    header = os.path.join(_CHECKOUT, "include", "ravelin", "version.h")
    if not os.path.exists(header):
        raise RuntimeError("the ravelin package builds inside a checkout of "
                           "its repository (python/ beside include/ and "
                           "lib/), not from a copy of python/ alone")
    with open(header, encoding="ascii") as text:
        found = dict(re.findall(r"#define RAVELIN_VERSION_(MAJOR|MINOR|PATCH) (\d+)",
                                text.read()))
    return "%s.%s.%s" % (found["MAJOR"], found["MINOR"], found["PATCH"])


def _tag():
    """The wheel's tag: this interpreter's ABI and platform."""
    if sys.implementation.name != "cpython":
        raise RuntimeError("the ravelin package is a CPython extension")
    version = "cp%d%d" % sys.version_info[:2]
    platform = re.sub(r"[^A-Za-z0-9_]", "_", sysconfig.get_platform())
    return "%s-%s%s-%s" % (version, version, sys.abiflags, platform)


def _metadata():
    readme = (
        "The Python package of libravelin: ferrow archives as file objects\n"
        "(open, RavelinFile) and in one call (compress, decompress), with\n"
        "the command line's rules (pack, unpack, read_archive); one-shot\n"
        "Ravelin blocks (compress_block, decompress_block); and a codec for\n"
        "numcodecs, Zarr and Dask (ravelin.numcodecs.Ravelin).\n")
    return ("Metadata-Version: 2.1\n"
            "Name: %s\n"
            "Version: %s\n"
            "Summary: %s\n"
            "License: MIT\n"
            "Requires-Python: >=3.9\n"
            "Description-Content-Type: text/plain\n"
            "\n%s" % (_NAME, _version(), _SUMMARY, readme))


def _wheel_file(tag):
    return ("Wheel-Version: 1.0\n"
            "Generator: ravelin_backend\n"
            "Root-Is-Purelib: false\n"
            "Tag: %s\n" % tag)


def _dist_info():
    return "%s-%s.dist-info" % (_NAME, _version())


def _build_module(build_directory):
    """Configures python/ with CMake for this interpreter and builds the
    module; returns its path."""
    cmake = shutil.which("cmake")
    if cmake is None:
        raise RuntimeError("building the ravelin package needs CMake 3.25 "
                           "or later (and a C/C++ compiler) on the PATH")
    configure = [cmake, "-S", _PACKAGE_ROOT, "-B", build_directory,
                 "-DCMAKE_BUILD_TYPE=Release",
                 "-DPython3_EXECUTABLE=" + sys.executable,
                 "-DPython3_FIND_STRATEGY=LOCATION"]
    try:
        subprocess.run(configure, check=True, stdout=sys.stderr)
    except subprocess.CalledProcessError:
        raise RuntimeError(
            "CMake could not configure the ravelin package (its output is "
            "above): it needs a C/C++ compiler and this interpreter's headers "
            "(on Debian: g++ and python3-dev)") from None
    subprocess.run([cmake, "--build", build_directory, "--target",
                    "ravelin_python_module", "--parallel",
                    str(os.cpu_count() or 1)], check=True, stdout=sys.stderr)
    package = os.path.join(build_directory, _NAME)
    for name in sorted(os.listdir(package)):
        if name.startswith("_ravelin") and name.endswith(
                sysconfig.get_config_var("EXT_SUFFIX") or ".so"):
            return os.path.join(package, name)
    raise RuntimeError("the build made no extension module in " + package)


def _record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest())
    return "%s,sha256=%s,%d" % (path, digest.rstrip(b"=").decode(), len(data))


def _entry_points():
    with open(os.path.join(_PACKAGE_ROOT, "entry_points.txt"), "rb") as text:
        return text.read()


def _write_metadata(directory, tag):
    """The dist-info files that pip reads before the build."""
    info = os.path.join(directory, _dist_info())
    os.makedirs(info, exist_ok=True)
    for name, data in ((info + "/METADATA", _metadata().encode()),
                       (info + "/WHEEL", _wheel_file(tag).encode()),
                       (info + "/entry_points.txt", _entry_points())):
        with open(name, "wb") as text:
            text.write(data)
    return _dist_info()


def _write_wheel(wheel_path, files, tag):
    """files: (path in the wheel, bytes) pairs; the dist-info comes last,
    RECORD at its end, as installers expect."""
    info = _dist_info()
    files = list(files) + [
        (info + "/METADATA", _metadata().encode()),
        (info + "/WHEEL", _wheel_file(tag).encode()),
        (info + "/entry_points.txt", _entry_points()),
        (info + "/top_level.txt", (_NAME + "\n").encode()),
    ]
    license_path = os.path.join(_CHECKOUT, "LICENSE")
    if os.path.exists(license_path):
        with open(license_path, "rb") as text:
            files.append((info + "/LICENSE", text.read()))
    record = [_record_line(path, data) for path, data in files]
    record.append(info + "/RECORD,,")
    files.append((info + "/RECORD", ("\n".join(record) + "\n").encode()))
    with zipfile.ZipFile(wheel_path, "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, data in files:
            entry = zipfile.ZipInfo(path, date_time=(2026, 1, 1, 0, 0, 0))
            entry.external_attr = 0o644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(entry, data)


def _package_files(module_path):
    source = os.path.join(_PACKAGE_ROOT, _NAME)
    for name in sorted(os.listdir(source)):
        if name.endswith((".py", ".pyi")) or name == "py.typed":
            with open(os.path.join(source, name), "rb") as text:
                yield _NAME + "/" + name, text.read()
    with open(module_path, "rb") as module:
        yield _NAME + "/" + os.path.basename(module_path), module.read()


# ---------------------------------------------------------------------------
# The hooks pip calls.

def get_requires_for_build_wheel(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    return _write_metadata(metadata_directory, _tag())


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    tag = _tag()
    name = "%s-%s-%s.whl" % (_NAME, _version(), tag)
    build_directory = tempfile.mkdtemp(prefix="ravelin-wheel-")
    try:
        module_path = _build_module(build_directory)
        _write_wheel(os.path.join(wheel_directory, name),
                     _package_files(module_path), tag)
    finally:
        shutil.rmtree(build_directory, ignore_errors=True)
    return name


# ---------------------------------------------------------------------------
# Editable installs (PEP 660).

# The finder an editable install puts in site-packages: "ravelin" comes
# from the checkout's python/ravelin, with the module built beside the
# checkout, and no other name is taken from there (adding python/ to
# sys.path would make its tests/ and backend/ importable as well).
_FINDER = '''"""The editable install of ravelin: imports it from its checkout."""
import importlib.machinery
import importlib.util
import sys

SOURCES = %r
MODULE_DIRECTORY = %r


class RavelinFinder:
    @classmethod
    def find_spec(cls, fullname, path=None, target=None):
        if fullname != "ravelin":
            return None
        return importlib.util.spec_from_file_location(
            "ravelin", SOURCES + "/__init__.py",
            submodule_search_locations=[SOURCES, MODULE_DIRECTORY])


def install():
    if RavelinFinder not in sys.meta_path:
        sys.meta_path.insert(0, RavelinFinder)
'''

_FINDER_MODULE = "__editable___ravelin_finder"


def get_requires_for_build_editable(config_settings=None):
    return []


def prepare_metadata_for_build_editable(metadata_directory,
                                        config_settings=None):
    return _write_metadata(metadata_directory, _tag())


def build_editable(wheel_directory, config_settings=None,
                   metadata_directory=None):
    tag = _tag()
    name = "%s-%s-%s.whl" % (_NAME, _version(), tag)
    module_directory = os.path.join(_CHECKOUT, "build-python-editable")
    module_path = _build_module(os.path.join(module_directory, "cmake"))
    # The module alone, where the finder looks for it; an older one of
    # another interpreter stays beside it, found by its own tag.
    shutil.copy2(module_path, module_directory)
    finder = _FINDER % (os.path.join(_PACKAGE_ROOT, _NAME), module_directory)
    _write_wheel(os.path.join(wheel_directory, name), [
        (_FINDER_MODULE + ".py", finder.encode()),
        ("__editable__.%s.pth" % _NAME,
         ("import %s; %s.install()\n" % (_FINDER_MODULE,
                                          _FINDER_MODULE)).encode()),
    ], tag)
    return name
