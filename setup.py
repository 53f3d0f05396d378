"""The wheel's one extension, built by the project's CMake build rather than by setuptools.

The module is the CMake target calverin_python, compiled with the same flags and code as
the one the tests load; setuptools only copies it and its stub, which the same target
writes, into the wheel. The CMake build folder is build/ (or $CALVERIN_BUILD_DIR), the one
scripts/build.sh uses, so a checkout that is built already packs its module without
compiling again.
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def project_version() -> str:
    """The version of project() in CMakeLists.txt, the project's one version."""
    match = re.search(r"^project\(Calverin VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text(), re.MULTILINE)
    if match is None:
        raise RuntimeError("no version in project() of CMakeLists.txt")
    return match.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        build = pathlib.Path(os.environ.get("CALVERIN_BUILD_DIR", ROOT / "build"))
        module_name = self.get_ext_filename(ext.name)  # e.g. calverin.cpython-311-x86_64-linux-gnu.so

        if not (build / "CMakeCache.txt").exists():
            # A new build folder is configured for the interpreter that runs this build.
            subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                            f"-DPython_EXECUTABLE={sys.executable}", "-DCALVERIN_BUILD_PYTHON=ON"], check=True)
        subprocess.run(["cmake", "--build", str(build), "--parallel", str(os.cpu_count() or 2),
                        "--target", "calverin_python"], check=True)

        module = build / "python" / module_name
        if not module.is_file():
            raise RuntimeError(f"{build} holds no {module_name}: it was configured for another Python; "
                               "set CALVERIN_BUILD_DIR to a new folder")
        destination = pathlib.Path(self.get_ext_fullpath(ext.name))
        destination.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(module, destination)
        shutil.copyfile(build / "python" / "calverin.pyi", destination.parent / "calverin.pyi")


setup(
    version=project_version(),
    ext_modules=[Extension("calverin", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
