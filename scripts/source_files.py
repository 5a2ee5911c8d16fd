#!/usr/bin/env python3
"""The files the check scripts read: one list for check-format, check-layers and check-copies, so that
a file one of them reads is read by the three (a header spelled `.h`, a data list `.def`).

The C++ files of ours are the files git knows of, new ones included, that are still on disk (every
file below the root when the root is not a git work tree's top), whose suffix is one a compiler
reads as C++ or that our sources include (a `.def` data list), outside the code we take as it is
(third_party/) and the build folders. A file of the libraries (src/, format/) whose suffix is none of
these, nor a file of the build's (CMakeLists.txt), is refused: the checks would pass it unread (an
`.inl` included by a header, never formatted nor judged for its includes), so the list is not given.
So is a file of the tests, fuzz targets and benchmarks (tests/, fuzz/, bench/) that is none of these,
nor a file of the build's (CMakeLists.txt, `.cmake`), a script (`.py`, `.sh`, or no suffix and a
first line `#!`), a Markdown file or a fuzzer's dictionary (`.dict`), outside the folders that hold
their data (pages, lists, documents, expected outputs, seeds: DATA_FOLDERS), where any name goes.
Run as a script, it prints them NUL-separated: `source_files.py [--root DIR] [--markdown]` (the
Markdown files instead), or says which files it refuses and exits with status 1.
"""
import os
import pathlib
import subprocess
import sys

# Every suffix under which a file can be compiled or included: a fault in a `.h` or `.def` file is
# one in the files that include it.
CXX_SUFFIXES = (".cpp", ".hpp", ".h", ".def", ".cc", ".cxx", ".c", ".hh", ".hxx", ".inc", ".ipp", ".tcc")
# The folders of the libraries, whose files the layer and copy checks judge.
LIBRARY_ROOTS = ("format", "src")
# The files of the libraries' folders that are not C++: what the build reads.
LIBRARY_OTHER_NAMES = ("CMakeLists.txt",)
# The folders of the tests, the fuzz targets and the benchmarks, whose C++ files check-format reads.
CODE_ROOTS = ("tests", "fuzz", "bench")
# Their folders of data, which the tests and targets read as files and never compile.
DATA_FOLDERS = ("tests/data", "tests/golden/cases", "tests/golden/site", "fuzz/corpus")
# The files of those folders that are not C++, besides CMakeLists.txt and scripts without a suffix:
# the build's, scripts, Markdown and libFuzzer's dictionaries.
CODE_OTHER_SUFFIXES = (".cmake", ".py", ".sh", ".md", ".dict")


def _refused_text(name):
    if name.parts[0] in LIBRARY_ROOTS:
        return (f"{name}: a file of the libraries whose suffix no check reads (formatting, layers, copies); give "
                f"it one of {', '.join(CXX_SUFFIXES)}, or add its suffix to scripts/source_files.py")
    return (f"{name}: a file of the tests, fuzz targets or benchmarks whose suffix no check reads (formatting); "
            f"give C++ one of {', '.join(CXX_SUFFIXES)}, put data below one of {', '.join(DATA_FOLDERS)}, "
            "or add its suffix to scripts/source_files.py")


class UnknownSuffix(Exception):
    """Files of the libraries, tests, fuzz targets or benchmarks whose suffix no check reads."""

    def __init__(self, names):
        self.names = names
        super().__init__("\n".join(_refused_text(n) for n in names))
# Folders that hold no file of ours: code taken as it is, and what a build makes.
NOT_OURS = ("third_party", "build", ".git")


def _listed(root):
    """The files below `root`, relative to it: git's list when `root` is a work tree's top, else
    every file but those of NOT_OURS."""
    top = subprocess.run(["git", "-C", str(root), "rev-parse", "--show-toplevel"], capture_output=True,
                         text=True)
    if top.returncode == 0 and pathlib.Path(top.stdout.strip()).resolve() == root.resolve():
        out = subprocess.run(["git", "-C", str(root), "ls-files", "-z", "--cached", "--others",
                              "--exclude-standard"], capture_output=True, check=True).stdout
        names = [pathlib.PurePosixPath(n) for n in out.decode("utf-8", "surrogateescape").split("\0") if n]
    else:
        names = []
        for folder, subfolders, files in os.walk(root):
            here = pathlib.PurePosixPath(pathlib.Path(folder).relative_to(root).as_posix())
            if here == pathlib.PurePosixPath("."):
                subfolders[:] = [s for s in subfolders if s not in NOT_OURS]
            names.extend(here / f for f in files)
    return sorted({n for n in names if n.parts and n.parts[0] not in NOT_OURS and (root / n).is_file()})


def _code_root_other(root, name):
    """Whether a file of the tests, fuzz targets or benchmarks that is not C++ is one they may hold:
    data, a file of the build's, a script, Markdown or a fuzzer's dictionary."""
    if any(name.is_relative_to(folder) for folder in DATA_FOLDERS) or name.suffix in CODE_OTHER_SUFFIXES:
        return True
    if name.suffix:
        return False
    with open(root / name, "rb") as script:
        return script.read(2) == b"#!"


def cxx_files(root):
    """Every C++ file of ours, relative to the root. Raises UnknownSuffix when a file of the libraries
    has a suffix no check reads."""
    listed = _listed(root)
    unknown = [n for n in listed if n.suffix not in CXX_SUFFIXES and n.name not in LIBRARY_OTHER_NAMES
               and (n.parts[0] in LIBRARY_ROOTS or (n.parts[0] in CODE_ROOTS and not _code_root_other(root, n)))]
    if unknown:
        raise UnknownSuffix(unknown)
    return [n for n in listed if n.suffix in CXX_SUFFIXES]


def library_files(root):
    """The C++ files of the libraries (below LIBRARY_ROOTS), relative to the root."""
    return [n for n in cxx_files(root) if n.parts[0] in LIBRARY_ROOTS]


def markdown_files(root):
    """Every Markdown file of ours, relative to the root."""
    return [n for n in _listed(root) if n.suffix == ".md"]


def main():
    args = sys.argv[1:]
    root = pathlib.Path(__file__).resolve().parent.parent
    markdown = False
    while args:
        if args[0] == "--root" and len(args) >= 2:
            root = pathlib.Path(args[1])
            args = args[2:]
        elif args[0] == "--markdown":
            markdown = True
            args = args[1:]
        else:
            sys.exit("usage: source_files.py [--root DIR] [--markdown]")
    try:
        names = markdown_files(root) if markdown else cxx_files(root)
    except UnknownSuffix as refused:
        sys.exit(f"source_files.py: {refused}")
    for name in names:
        sys.stdout.buffer.write(str(name).encode("utf-8", "surrogateescape") + b"\0")


if __name__ == "__main__":
    main()
