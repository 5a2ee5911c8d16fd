#!/usr/bin/env python3
"""The style checks of scripts/ each catch every kind of fault they claim to.

Each check runs with `--root` on a small tree laid out as the repository is: the tree passes as it
is, and fails with one fault of each kind planted in a fresh copy of it.
"""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

REPO = pathlib.Path(__file__).resolve().parents[2]
SCRIPTS = REPO / "scripts"
sys.path.insert(0, str(SCRIPTS))
import source_files  # noqa: E402  (the list of files the scripts read)


def run(script, root):
    return subprocess.run([str(SCRIPTS / script), "--root", str(root)], capture_output=True, text=True)


class PlantedTree(unittest.TestCase):
    """A clean tree written anew for each test; `plant` changes or adds files in it."""

    CLEAN = {}

    def setUp(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="check-scripts-"))
        self.addCleanup(shutil.rmtree, self.root)
        self.plant(self.CLEAN)

    def plant(self, files):
        for name, text in files.items():
            path = self.root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(textwrap.dedent(text), encoding="utf-8")

    def assert_passes(self, script):
        result = run(script, self.root)
        self.assertEqual(result.returncode, 0, result.stderr)

    def assert_fails(self, script, said):
        result = run(script, self.root)
        self.assertNotEqual(result.returncode, 0, f"{script} passed a tree with the fault")
        self.assertIn(said, result.stderr)


LAYERED_TREE = {
    "ARCHITECTURE.md": """\
        ## Layers

        | layer | folders | what they hold |
        |---|---|---|
        | format | `format/` | the format |
        | base | `src/base` | the platform |
        | middle | `src/mid` | between |
        | top | `src/top` | the program |

        ## Namespaces and folders

        | namespace | folder |
        |---|---|
        | `folvane_format` | `format/` |
        | `base` | `src/base/` |
        | `mid` | `src/mid/` |
        | `top` | `src/top/` |
        """,
    "format/CMakeLists.txt": "add_library(folvane_format STATIC)\n",
    "format/f.hpp": "namespace folvane_format {}\n",
    "src/base/CMakeLists.txt": "folvane_module(base DEPS folvane_format)\n",
    "src/base/a.hpp": '#include "format/f.hpp"\nnamespace folvane::base {}\n',
    "src/mid/CMakeLists.txt": "folvane_module(mid DEPS folvane_base)\n",
    "src/mid/m.hpp": "#include <vector>\nnamespace folvane::mid {  // between\n}\n",
    # the include path every library has, and a folder of the build's (a generated header)
    "CMakeLists.txt": 'set(FOLVANE_GENERATED "${PROJECT_BINARY_DIR}/generated")\n',
    "src/top/CMakeLists.txt": ("folvane_module(top DEPS folvane_base)\n"
                               'target_include_directories(folvane_top PRIVATE "${FOLVANE_GENERATED}" '
                               '"${PROJECT_SOURCE_DIR}/src")\n'),
    "src/top/b.cpp": '#include "base/a.hpp"\n#include "../base/a.hpp"\n#include <string>\nnamespace folvane::top {}\n',
}


class CheckLayers(PlantedTree):
    CLEAN = LAYERED_TREE

    def test_the_clean_tree_passes(self):
        self.assert_passes("check-layers")

    def test_each_kind_of_fault_fails(self):
        table = LAYERED_TREE["ARCHITECTURE.md"]
        cases = (
            ("a library linking one above it",
             {"src/base/CMakeLists.txt": "folvane_module(base DEPS folvane_top)\n"}, "links folvane_top"),
            ("an include going up", {"src/base/a.hpp": '#include "top/t.hpp"\n', "src/top/t.hpp": "\n"},
             'includes "top/t.hpp"'),
            ("an include in angle brackets going up",
             {"src/base/a.hpp": "#include <top/t.hpp>\n", "src/top/t.hpp": "\n"}, 'includes "top/t.hpp"'),
            ("an include of a library not linked", {"src/top/b.cpp": '#include "mid/m.hpp"\n'},
             "does not link the library of src/mid"),
            ("an include going up from the including file's folder",
             {"src/base/a.hpp": '#include "../top/t.hpp"\n', "src/top/t.hpp": "\n"}, 'includes "../top/t.hpp"'),
            ("an include going up through a folder of its own",
             {"src/base/a.hpp": '#include "base/../top/t.hpp"\n', "src/top/t.hpp": "\n"},
             'includes "base/../top/t.hpp"'),
            ("an include split by a line continuation",
             {"src/base/a.hpp": '#include \\\n    "top/t.hpp"\n', "src/top/t.hpp": "\n"}, 'includes "top/t.hpp"'),
            ("a directive split after its #",
             {"src/base/a.hpp": '#\\\ninclude <top/t.hpp>\n', "src/top/t.hpp": "\n"}, 'includes "top/t.hpp"'),
            ("an include through a macro of the file",
             {"src/base/a.hpp": '#define UP "top/t.hpp"\n#include UP\n', "src/top/t.hpp": "\n"},
             'includes "top/t.hpp"'),
            ("an include through a macro of another header",
             {"src/base/names.hpp": "#define UP <top/t.hpp>\n",
              "src/base/a.hpp": '#include "base/names.hpp"\n#include UP\n', "src/top/t.hpp": "\n"},
             'includes "top/t.hpp"'),
            ("an include through a macro no header name is given to",
             {"src/base/a.hpp": "#define NAME(x) #x\n#include NAME(top/t.hpp)\n", "src/top/t.hpp": "\n"},
             "includes NAME(top/t.hpp), which is not a header's name"),
            ("an include through a macro the sources do not define",
             {"src/base/a.hpp": "#include FROM_THE_COMMAND_LINE\n"}, "includes through the macro FROM_THE_COMMAND_LINE"),
            ("a library folder outside the table", {"src/stray/CMakeLists.txt": "folvane_module(stray)\n"},
             "src/stray: a library folder that no row"),
            ("an include folder in a library above",
             {"src/base/CMakeLists.txt": "folvane_module(base DEPS folvane_format)\n"
                                         'target_include_directories(folvane_base PRIVATE "${PROJECT_SOURCE_DIR}/src/top")\n'},
             'folvane_base takes "${PROJECT_SOURCE_DIR}/src/top" as an include folder, and src/top (top) is not '
             "below src/base"),
            ("an include by a short name through an include folder going up",
             {"src/base/CMakeLists.txt": "folvane_module(base DEPS folvane_format)\n"
                                         "target_include_directories(folvane_base PUBLIC ../top)\n",
              "src/base/a.hpp": '#include "t.hpp"\n', "src/top/t.hpp": "\n"},
             'src/base/a.hpp: includes "t.hpp", and src/top (top) is not below src/base'),
            ("an include folder of every library of a folder, of a library not linked",
             {"src/top/CMakeLists.txt": "folvane_module(top DEPS folvane_base)\n"
                                        "include_directories(${CMAKE_CURRENT_SOURCE_DIR}/../mid)\n"},
             "folvane_top takes ${CMAKE_CURRENT_SOURCE_DIR}/../mid as an include folder, and folvane_top does not "
             "link the library of src/mid"),
            ("an include folder through a variable the check cannot read",
             {"src/top/CMakeLists.txt": "folvane_module(top DEPS folvane_base)\n"
                                        'target_include_directories(folvane_top PRIVATE "${ELSEWHERE}/mid")\n'},
             'src/top/CMakeLists.txt: takes "${ELSEWHERE}/mid" as an include folder, which this check cannot read'),
            ("an include spelled with the digraph %:",
             {"src/base/a.hpp": "%:include <top/t.hpp>\n", "src/top/t.hpp": "\n"}, 'includes "top/t.hpp"'),
            ("an include spelled with the digraph %: and a blank",
             {"src/base/a.hpp": '%:  include "top/t.hpp"\n', "src/top/t.hpp": "\n"}, 'includes "top/t.hpp"'),
            ("an #include_next going up",
             {"src/base/a.hpp": "#include_next <top/t.hpp>\n", "src/top/t.hpp": "\n"}, 'includes "top/t.hpp"'),
            ("an #import going up", {"src/base/a.hpp": '#import "top/t.hpp"\n', "src/top/t.hpp": "\n"},
             'includes "top/t.hpp"'),
            ("an include going up inside a .h header",
             {"src/base/old.h": '#include "top/t.hpp"\n', "src/top/t.hpp": "\n"},
             'src/base/old.h: includes "top/t.hpp"'),
            ("an include going up inside a .def data list",
             {"src/base/rows.def": '#include "top/t.hpp"\nROW(a)\n', "src/top/t.hpp": "\n"},
             'src/base/rows.def: includes "top/t.hpp"'),
            ("an include through a macro a .h header defines",
             {"src/base/names.h": "%:define UP <top/t.hpp>\n", "src/base/a.hpp": "#include UP\n",
              "src/top/t.hpp": "\n"}, 'includes "top/t.hpp"'),
            ("a namespace of a .h header outside its folders", {"src/base/old.h": "namespace folvane::top {}\n"},
             "src/base/old.h: declares top"),
            # an .inl file is no suffix the checks read: refused, rather than passed unread
            ("an include going up inside an .inl file",
             {"src/base/a.inl": '#include "top/t.hpp"\n', "src/top/t.hpp": "\n"},
             "src/base/a.inl: a file of the libraries whose suffix no check reads"),
            ("a file of format/ of a suffix no check reads", {"format/f.ipp.in": "int f();\n"},
             "format/f.ipp.in: a file of the libraries whose suffix no check reads"),
            ("a namespace outside its folders", {"src/base/a.hpp": "namespace folvane::top {}\n"},
             "declares top, which the namespace table puts in src/top/"),
            ("an inline namespace outside its folders", {"src/base/a.hpp": "namespace folvane::inline top {}\n"},
             "declares top, which the namespace table puts in src/top/"),
            ("a namespace inside an inline one outside its folders",
             {"src/base/a.hpp": "namespace folvane::top::inline v1 {}\n"},
             "declares top::v1, which the namespace table puts in src/top/"),
            ("a namespace line the check cannot read",
             {"src/base/a.hpp": "namespace [[deprecated]] folvane::top {}\n"},
             "src/base/a.hpp:1: a namespace this check cannot read"),
            ("a namespace no row names", {"src/top/b.cpp": "namespace folvane::nowhere {}\n"},
             "declares nowhere, which no row"),
            ("a namespace line with a block comment",
             {"src/base/a.hpp": "namespace folvane::top /* the program */ {}\n"},
             "declares top, which the namespace table puts in src/top/"),
            ("a namespace line with a comment before its name",
             {"src/base/a.hpp": "namespace /* the program */ folvane::top {}\n"},
             "declares top, which the namespace table puts in src/top/"),
            ("a namespace line with a line comment before its brace",
             {"src/base/a.hpp": "namespace folvane::top  // the program\n{\n}\n"},
             "declares top, which the namespace table puts in src/top/"),
            # src/base/high sits above src/mid in the table, as its row says, but src/base and
            # src/mid include one another: a folder of two layers
            ("two folders that include one another",
             {"ARCHITECTURE.md": table.replace("| top | `src/top` | the program |",
                                               "| high | `src/base/high` | above the middle |\n"
                                               "        | top | `src/top` | the program |"),
              "src/base/high/CMakeLists.txt": "folvane_module(base_high DEPS folvane_mid)\n",
              "src/base/high/h.hpp": '#include "mid/m.hpp"\n',
              "src/mid/m.hpp": '#include "base/a.hpp"\nnamespace folvane::mid {}\n'},
             "the folders src/base, src/mid include one another: src/base/high/CMakeLists.txt links folvane_mid"),
            ("a folder of the table that does not exist",
             {"ARCHITECTURE.md": table + "| `ghost` | `src/ghost/` |\n"}, "names src/ghost/, which does not exist"),
            ("a namespace of the table that nothing declares",
             {"ARCHITECTURE.md": table + "| `top::inner` | `src/top/` |\n"}, "where no source declares it"),
        )
        for what, files, said in cases:
            with self.subTest(what):
                self.setUp()
                self.plant(files)
                self.assert_fails("check-layers", said)

    def build_with_records(self, read):
        """A ninja build folder under build/ whose records say that the object of src/base/a.cpp read
        the files `read` (relative to the root), however its lines spell them."""
        build = self.root / "build" / "fake"
        build.mkdir(parents=True)
        obj = "src/base/CMakeFiles/folvane_base.dir/a.cpp.o"
        (build / "a.d").write_text(f"{obj}: " + " ".join(f"../../{f}" for f in read) + "\n", encoding="utf-8")
        (build / "build.ninja").write_text(textwrap.dedent(f"""\
            rule cc
              command = cp a.d $out.d && touch $out
              depfile = $out.d
              deps = gcc
            build {obj}: cc a.d
            """), encoding="utf-8")
        made = subprocess.run(["ninja", "-C", str(build)], capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)

    def test_without_a_build_it_says_it_reads_the_lines_alone(self):
        result = run("check-layers", self.root)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("only the #include lines were read", result.stderr)

    def test_the_build_records_hold_the_layers(self):
        # the lines of a.cpp show nothing: the compiler's own record of what it read does
        self.plant({"src/base/a.cpp": "int a();\n", "src/top/t.hpp": "\n"})
        self.build_with_records(["src/base/a.cpp", "src/base/a.hpp", "format/f.hpp"])
        result = run("check-layers", self.root)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("only the #include lines were read", result.stderr)

        self.setUp()
        self.plant({"src/base/a.cpp": "int a();\n", "src/top/t.hpp": "\n"})
        self.build_with_records(["src/base/a.cpp", "src/top/t.hpp"])
        self.assert_fails("check-layers", 'folvane_base.dir/a.cpp.o: the build read "src/top/t.hpp", and src/top (top) '
                                          "is not below src/base")

        self.setUp()
        self.plant({"src/base/a.cpp": "int a();\n"})
        self.build_with_records(["src/base/a.cpp", "src/mid/m.hpp"])
        self.assert_fails("check-layers", 'the build read "src/mid/m.hpp", and src/mid (middle) is not below src/base')


FORMATTED_TREE = {
    "src/top/b.cpp": "int f() {\n    return 1;\n}\n",
    "src/top/rows.def": "ROW(a, b)\n",
    # code taken as it is, laid out by its authors
    "third_party/lib/lib.h": "int  f( );\n",
    # what the tests, fuzz targets and benchmarks hold besides C++: data of any name, the build's
    # files, scripts and a fuzzer's dictionary
    "tests/data/page.htm": "<p>a\n",
    "tests/golden/cases/a/expected.stdout": "Wrote a.pdb\n",
    "fuzz/corpus/html_reader/seed": "<p>\n",
    "tests/CMakeLists.txt": "folvane_tests(top)\n",
    "fuzz/targets.cmake": "set(targets a)\n",
    "fuzz/html.dict": '"<p>"\n',
    "tests/scripts/t_test.py": "import unittest\n",
    "bench/compare/run-it": "#!/bin/sh\necho\n",
    "bench/compare/palmdoc.sh": "echo\n",
    "README.md": """\
        # Title

        Text.

        ```
        #include <vector>
        #define x
        ```
        """,
}


class CheckFormat(PlantedTree):
    CLEAN = FORMATTED_TREE

    def setUp(self):
        super().setUp()
        shutil.copy(REPO / ".clang-format", self.root / ".clang-format")

    def test_the_clean_tree_passes(self):
        self.assert_passes("check-format")

    def test_each_kind_of_fault_fails(self):
        cases = (
            ("C++ not laid out by clang-format", {"src/top/b.cpp": "int  f( ){return 1;}\n"}, "not formatted"),
            ("a data list not laid out by clang-format", {"src/top/rows.def": "ROW( a,b )\n"}, "not formatted"),
            ("a .h header not laid out by clang-format", {"src/top/old.h": "int  f( );\n"}, "not formatted"),
            ("a test's .inc file not laid out by clang-format", {"tests/top/cases.inc": "CASE( a,b )\n"},
             "not formatted"),
            ("an .inl file of the libraries, which clang-format is never given",
             {"src/top/inline.inl": "int  f( ){return 1;}\n"},
             "src/top/inline.inl: a file of the libraries whose suffix no check reads"),
            # a file of the tests, fuzz targets or benchmarks outside their data of no suffix the checks
            # read is refused too
            ("an .inl file of the tests", {"tests/top/cases.inl": "CASE( a,b )\n"},
             "tests/top/cases.inl: a file of the tests, fuzz targets or benchmarks whose suffix no check reads"),
            ("a module file of a fuzz target", {"fuzz/target.cppm": "export module t;\n"},
             "fuzz/target.cppm: a file of the tests, fuzz targets or benchmarks whose suffix no check reads"),
            ("a file of a benchmark with no suffix that is no script", {"bench/driver": "int  main( ){}\n"},
             "bench/driver: a file of the tests, fuzz targets or benchmarks whose suffix no check reads"),
            ("a heading glued to a capital", {"docs/a.md": "#Title\n"}, "docs/a.md:1"),
            ("a heading glued to a lower-case word", {"docs/a.md": "# Title\n\n##where it goes\n"}, "docs/a.md:3"),
            # clang-format reads `###` as `#` and `##`, and keeps a space between them
            ("a heading of three marks", {"docs/a.md": "# Title\n\n## #Heading\n"}, "docs/a.md:3"),
            ("a heading of five marks", {"docs/a.md": "# Title\n\n#### #Five\n"}, "docs/a.md:3"),
        )
        for what, files, said in cases:
            with self.subTest(what):
                self.setUp()
                self.plant(files)
                self.assert_fails("check-format", said)


# Lines each of which copies one small rule outside its home: the shapes check-copies must know.
COPIES = (
    ("ASCII case folding", (
        "char l = c - 'A' + 'a';",
        "char l = c + ('a' - 'A');",
        "char l = 'a' + (c - 'A');",
        "char l = (c >= 'A' && c <= 'Z') ? c + 32 : c;",
        "if (c >= 'A' && c <= 'Z') c += 32;",
        "if (c >= 'a' && c <= 'z') c -= 0x20;",
        "if (c <= 0x5A && c >= 0x41) c += 0x20;",
        "return (c | 0x20) == 'x';",
        "const char l = c | 0x20; if (l == 'h') return;",
        "return (c & 0xDF) == 'X';",
        "return (c ^ 0x20) == 'x';",
        "return std::tolower(c);",
        "return towupper(c);",
        "return static_cast<char>(c & ~0x20);",
        "c &= ~32;",
    )),
    ("the value of a hexadecimal digit", (
        "if (c >= 'a' && c <= 'f') return c - 'a' + 10;",
        "return c - 'A' + 0xA;",
        "return 10 + (c - 'a');",
        "if (std::isxdigit(c)) return;",
        "if (c >= 'a' && c < 'g') return;",
    )),
    ("the ASCII-letter test", (
        "return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');",
        "return ('A' <= c && c <= 'Z') || ('a' <= c && c <= 'z');",
        "if (c < 'A' || c > 'z' || (c > 'Z' && c < 'a')) return false;",
        "return (c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A);",
        "return (c >= 65 && c <= 90) || (c >= 97 && c <= 122);",
        "return std::isalpha(c);",
        "return std::islower(c) || std::isupper(c);",
        "return (unsigned char)(c - 'a') < 26u;",
        "return isalnum(c) || c == '-';",
        "return iswalpha(c);",
    )),
    ("the ASCII-digit test", (
        "return c >= '0' && c <= '9';",
        "if (c < '0' || c > '9') return false;",
        "return '0' <= c && c <= '9';",
        "return c <= U'9' && c >= U'0';",
        "return static_cast<unsigned>(c - '0') < 10u;",
        "return unsigned(c - '0') <= 9;",
        "return c >= 0x30 && c <= 0x39;",
        "return c >= 48 && c <= 57;",
        "const size_t end = t.find_first_not_of(\"0123456789\");",
        "return std::isdigit(c);",
        "return std::all_of(s.begin(), s.end(), ::isdigit);",
        "case '0':\ncase '1':\ncase '2':\ncase '3':\ncase '4':\ncase '5':\ncase '6':\ncase '7':\ncase '8':\n"
        "case '9':\n    return true;",
        "switch (c) { case '0' ... '9': return true; }",
    )),
    ("HTML's white space", (
        "return c == ' ' || c == '\\t' || c == '\\n' || c == '\\f' || c == '\\r';",
        "if (u != '\\f') return;",
        "case '\\f':",
        "return c == '\\x0C';",
        "return c == 9 || c == 10 || c == 12 || c == 13 || c == 32;",
        "return c == 0x20 || c == 0x0c || c == 0x9;",
        "return s.find_first_not_of(\" \\t\\n\\f\\r\");",
        "return s.find_first_of(\"\\r\\n\\t\\f \");",
        "return s.find_first_not_of(\" \\t\\n\\x0C\\r\");",
        "return s.find_first_not_of(\" \\011\\012\\014\\015\");",
    )),
    ("the ASCII bytes of White_Space", (
        "return c == ' ' || (c >= 9 && c <= 13);",
        "return (c >= 0x09 && c <= 0x0D) || c == 0x20;",
        "return c >= '\\t' && c <= '\\r';",
        "return c == ' ' || c == '\\v';",
        "return std::isspace(c);",
        "std::erase_if(s, ::isspace);",
    )),
    ("Unicode White_Space", (
        "return c == 0x1680;",
        "return c >= 0x2000 && c <= 0x205F;",
        "return c == U'\\u1680';",
        "return c == 0x180E;",
        "return std::iswspace(c);",
    )),
    ("the control characters", (
        "return c < 0x20 || (c >= 0x7F && c <= 0x9F);",
        "if (u <= 159 && (u < 32 || u >= 127)) out += escaped(u);",
        "return c <= 0x1F || c == 0x7F || (c >= 0x80 && c < 0xA0);",
        "return c < ' ' || (c >= '\\x7f' && c < 0xA0);",
        "if (c >= 0x7f && c <= 0x9f) return true;",
        "return u >= 127 && u < 160;",
        "return std::iscntrl(c);",
        "return std::all_of(s.begin(), s.end(), ::iswcntrl);",
        "return u_iscntrl(c);",
        # C0 alone on a character made a byte, and C0 with DEL: a second rule beside is_control
        "return static_cast<unsigned char>(c) < 0x20;",
        "return static_cast<uint8_t>(c) <= 0x1F;",
        "if (static_cast<unsigned char>(c) < 32) return true;",
        "return (unsigned char)c < ' ';",
        "return 0x20 > static_cast<char32_t>(u);",
        "return c < 0x20 || c == 0x7F;",
        "if (c == 127 || c <= 31) return true;",
        # C0 alone on a bare character, its bound written as a character's, or by its bits
        "if (c <= U'\\037') return true;",
        "return 0x20 > c;",
        "return !(b & ~0x1F);",
        "return 0 == (c & 0xE0);",
    )),
    ("printable ASCII", (
        "} else if (b < 0x20 || b >= 0x7F) {",
        "return c >= ' ' && c <= '~';",
        "if (c > 0x1F && c < 0x7F) out += ch;",
        "return 0x7E >= c && 0x20 <= c;",
        "return c >= 32 && c < 127;",
        "return std::isprint(c);",
        "return std::all_of(s.begin(), s.end(), ::isgraph);",
    )),
    ("writing \\xNN", (
        "out += fmt::format(\"\\\\x{:02X}\", b);",
        "fmt::format_to(std::back_inserter(out), \"\\\\x{:02x}\", static_cast<uint8_t>(c));",
        "std::snprintf(buffer, sizeof buffer, \"\\\\x%02X\", c);",
        "out += \"\\\\x\";",
    )),
    ("writing a numeric character reference", (
        "out += fmt::format(\"&#{};\", static_cast<uint32_t>(c));",
        "fmt::format_to(std::back_inserter(out), \"&#x{:X};\", c);",
        "std::snprintf(buffer, sizeof buffer, \"&#%u;\", c);",
        "out += \"&#\";",
        "return \"&#\" + std::to_string(c) + \";\";",
        "line.append(\"&#x\");",
        "out += '&'; out += '#';",
    )),
    ("the bidirectional controls", (
        "return c >= 0x202A && c <= 0x202E;",
        "return (c >= 0x2066 && c <= 0x2069) || c == 0x61C;",
        "return c == 0x200E || c == 0x200F;",
        "return c == 0x061C;",
        "return text.find(\"\\u202E\") != npos;",
        "const char16_t isolates[] = u\"\\u2066\\u2067\\u2068\\u2069\";",
        "return u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL);",
    )),
    ("a word quoted for a shell", (
        "if (c == '\\'') out += \"'\\\\''\";",
        "std::string out = \"$'\";",
    )),
    ("the code page of a document's text", (
        "b.code_page = supported_code_page(mib) ? mib : builder::mib::windows1252;",
        "const uint32_t page = known ? declared : mib::windows1252;",
    )),
    ("the path a file url names", (
        "if (url.starts_with(\"file:///\")) return url.substr(8);",
        "rest = url.substr(std::string_view(\"file://localhost\").size());",
    )),
    ("a name from a folder's listing joined to its folder", (
        "if (name.find('\\\\') == std::string_view::npos) return paths::join(folder, name);",
    )),
    ("writing %XX", (
        "out.push_back('%');",
        "url += '%';",
        "out += \"%\";",
        "out += fmt::format(\"%{:02X}\", c);",
        "std::snprintf(buffer, sizeof buffer, \"%%%02X\", c);",
        "key.push_back(static_cast<uint8_t>('%'));",
    )),
    ("the css engine's bound on a file path", (
        "if (path.size() > 259) return std::unexpected(UrlError::TooLong);",
        "constexpr size_t kLongest = 259;",
        "return path.size() < 260;",
    )),
    ("a text quoted as an exclude pattern", (
        "std::string pattern = \"RE::\" + RE2::QuoteMeta(text);",
        "out = keep_case ? \"RE:C:\" : \"RE::\";",
        "patterns.push_back(\"re::\" + quoted);",
    )),
    ("a path as a message shows it", (
        "return paths::is_verbatim(path) ? paths::native(path) : std::string(path);",
        "shown.remove_prefix(base::paths::kVerbatim.size());",
    )),
    ("the part of a path its kind is read from", (
        "const auto ext = paths::extension(base::utf8::trim_white_space(path));",
        "const std::string_view t = base::utf8::trim_white_space(name); if (extension_of(t) == \"htm\") {}",
    )),
    ("a page key compared with the ExternalDocuments prefixes", (
        "while (key.starts_with(\"../\")) key.remove_prefix(3);",
        "prefixes.push_back(base::paths::lower_case(e.prefix));",
    )),
    ("a title that cannot name a file", (
        "if (upper == \"CON\" || upper == \"NUL\") return \"a device\";",
        "if (name.starts_with(\"LPT\")) return true;",
        "if (title.find_first_of(\"/\\\\:<>|?*\\\"\") != npos) return \"a character\";",
    )),
    ("the Windows-1252 characters of 0x80 to 0x9F", (
        "    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,",
        "    0x2039, 0x0152, 141,    0x017D, 143,    144,    0x2018, 0x2019, 0x201C, 0x201D, 0x2022,",
        "const char16_t* high = u\"\\u20AC\\u0081\\u201A\\u0192\";",
    )),
    ("the byte order mark test", (
        "if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) p = 3;",
        "return s.size() >= 2 && s[0] == 0xFF && s[1] == 0xFE;",
        "if (bytes[0] == 0xFE && bytes[1] == 0xFF) return Order::Big;",
        "if (text.starts_with(\"\\xEF\\xBB\\xBF\")) text.remove_prefix(3);",
        "if (text.substr(0, 3) == \"\\xEF\\xBB\\xBF\") text.remove_prefix(3);",
        "const bool marked = \"\\xEF\\xBB\\xBF\" == head;",
    )),
    ("the eight-byte ASCII test", (
        "return (w & 0x8080808080808080ULL) == 0;",
        "return (w & 0x80808080'80808080) == 0;",
    )),
    ("the first differing byte of eight", (
        "return std::countr_zero(d) / 8;",
        "return std::countl_zero(d) >> 3;",
        "return __builtin_ctzll(d) / 8;",
    )),
)


def repo_homes():
    """The files of the repository that mark a rule's home, each as its marks alone, and the
    repository's CONTRIBUTING.md, whose table of homes names them: the homes of a planted tree."""
    files = {"CONTRIBUTING.md": (REPO / "CONTRIBUTING.md").read_text(encoding="utf-8")}
    for rel in source_files.library_files(REPO):
        marks = [line.strip() for line in (REPO / rel).read_text(encoding="utf-8").splitlines()
                 if line.strip().startswith("// home:")]
        if marks:
            files[rel.as_posix()] = "\n".join(marks) + "\n"
    return files


HOMES = repo_homes()


class CheckCopies(PlantedTree):
    CLEAN = {
        **HOMES,
        # a copy in its home is the rule itself
        "format/ascii.hpp": HOMES["format/ascii.hpp"] + "constexpr char lower(char c) { return c - 'A' + 'a'; }\n",
        "src/top/b.cpp": "// a comment may say c - 'A' + 'a'\nint f() { return 1; }\n",
        # Lines near the shapes of a copy that are other rules: a lower-case byte as a table's index,
        # the digits 1 to 9 of a device name, CSS's line breaks, the blanks of preformatted text, a
        # content type cut at a blank or ';', a Windows-1252 byte range, a C escape's digit label, our
        # own digit test passed by name, a UTF-8 lead byte beside line breaks, a JPEG's markers, a
        # byte order mark written, or starting a page, and a decoder's rows that hold U+201A; an
        # entity's character, a deflate table and a charset table of 259 rows, a pattern given whole
        # and a wildcard's prefix, the characters a folder's name is cut at, and the hexadecimal
        # digits of a name that no '%' precedes; a URL's bytes to escape and a url segment's (the
        # space among them), shifts and a shift's bound of 32, a count below 32 times another, a
        # table's number from 0x20 on, and a reference by number named in words or read; the escape
        # of a code point in a pattern, whose digits are no byte's.
        "src/top/near.cpp": """\
            if (name.empty() || name[0] < 'a' || name[0] > 'z') return {};
            return upper[3] >= '1' && upper[3] <= '9';
            if (d == 10 || d == 12) continue;
            return u == 0x09 || u == 0x0A || u == 0x20;
            name = name.substr(0, name.find_first_of(" \\t\\r\\n;"));
            return value >= 128 && value <= 159 ? C1[value - 128] : value;
            case '0': return '\\0';
            case '7': return '\\a';
            return std::all_of(s.begin(), s.end(), base::ascii::is_digit<char>);
            return text.find_first_of("\\t\\n\\r\\xC2");
            return b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF && (b[3] == 0xFE || (b[3] & 0xF0) == 0xE0);
            if (charset == kUtf8) out += "\\xEF\\xBB\\xBF";
            {"mark", "\\xEF\\xBB\\xBF<html><head><title>t</title></head></html>"},
            {7925, 0x201A},  {7927, 0x201E},
            {"lrm", 0x200E}, {"rlm", 0x200F},
            std::array<uint8_t, 259> code{};
            constexpr uint8_t kSingle11[259] = {
            0x0000, 0x00E2, 0x0103, 0x01CE,
            constexpr std::string_view kWebPattern = "RE::https?://.*";
            for (const std::string& value : values) out.push_back(prefixed ? value : "WC::" + value);
            if (piece.find_first_of("/\\\\*?") != std::string_view::npos) {
            for (int i = 0; i < 8; ++i) hex[i] = digits[(id >> (28 - 4 * i)) & 0xF];
            if (c >= 0x80 || c <= 0x20 || c == 0x7F) return true;
            for (int s = 0; s < 32; s += 8) key.push_back(static_cast<char>(v >> s));
            return static_cast<uint32_t>(h ^ (h >> 32));
            if (static_cast<unsigned>(shift) < 32) return value >> shift;
            if (c <= 0x20 || c >= 0x7F || c == '%' || c == '#' || c == '?' || c == '/' || c == '\\\\') {
            if (t > 0x1F) return false;
            bool overran() const { return m_held < 32 * m_zero_words; }
            out += fmt::format("\\\\x{{{:X}}}", static_cast<uint32_t>(d.code_point));
            constexpr std::string_view kFix = "write the character itself, or its numeric reference &#N;";
            return d.error("&# is not followed by digits: the lexer keeps it as text");
            if (text.starts_with("&#")) return numeric(text);
            """,
    }

    def test_the_clean_tree_passes(self):
        # the repository's marks and CONTRIBUTING.md's table of homes, which must agree
        self.assert_passes("check-copies")

    def test_each_copy_fails(self):
        # each copy alone in a file of its own, all in one tree: one run judges them all
        planted = [(f"src/top/copy{n}.cpp", rule, line)
                   for n, (rule, line) in enumerate((rule, line) for rule, lines in COPIES for line in lines)]
        self.plant({name: line + "\n" for name, _, line in planted})
        result = run("check-copies", self.root)
        self.assertNotEqual(result.returncode, 0)
        for name, rule, line in planted:
            with self.subTest(rule=rule, line=line):
                self.assertIn(f"{name}:1: {rule} written again", result.stderr)

    def test_each_control_test_beside_is_control_fails(self):
        # in a header beside the home of base::utf8::is_control, each bare test of the characters
        # below the space is that rule written again, on a code point or an unsigned, and a test of
        # printable ASCII is the rule of its own home
        tests = (
            ("the control characters", "src/base/utf8.hpp", (
                "constexpr bool below_space(char32_t c) { return c < 0x20; }",
                "constexpr bool below_space(unsigned c) { return c < 0x20; }",
                "constexpr bool below_space(unsigned char c) { return (c & 0xE0) == 0; }",
                "constexpr bool below_space(char c) { return c <= '\\x1f'; }",
                "constexpr bool below_space(int c) { return c >= 0 && c < 32; }",
            )),
            ("printable ASCII", "format/ascii.hpp", (
                "constexpr bool shown_as_itself(char32_t c) { return c >= 0x20 && c <= 0x7E; }",
            )),
        )
        planted = [(f"src/base/text{n}.hpp", rule, home, line)
                   for n, (rule, home, line) in enumerate((rule, home, line) for rule, home, lines in tests
                                                          for line in lines)]
        self.plant({name: '#include "base/utf8.hpp"\n' + line + "\n" for name, _, _, line in planted})
        result = run("check-copies", self.root)
        self.assertNotEqual(result.returncode, 0)
        for name, rule, home, line in planted:
            with self.subTest(line):
                self.assertIn(f"{name}:2: {rule} written again; its home is {home}", result.stderr)

    def test_a_copy_in_a_header_or_data_list_of_any_suffix_fails(self):
        for name in ("src/top/old.h", "src/top/rows.def", "format/inline.inc", "src/top/b.cc"):
            with self.subTest(name):
                self.setUp()
                self.plant({name: "return c >= '0' && c <= '9';\n"})
                self.assert_fails("check-copies", f"{name}:1: the ASCII-digit test written again")
        # a suffix the checks do not read is refused, not passed unread
        self.setUp()
        self.plant({"src/top/digits.inl": "return c >= '0' && c <= '9';\n"})
        self.assert_fails("check-copies", "src/top/digits.inl: a file of the libraries whose suffix no check reads")

    def test_the_marks_and_the_table_of_homes_agree(self):
        contributing = HOMES["CONTRIBUTING.md"]
        utf8_marks = HOMES["src/base/utf8.hpp"]
        cases = (
            ("a mark of a rule the script does not know", {"src/top/b.cpp": "// home: the vowels\n"},
             "src/top/b.cpp:1: marks the home of 'the vowels', a rule this script has no shapes for"),
            ("a home whose mark is gone", {"src/base/utf8.hpp": utf8_marks.replace(
                "// home: the bidirectional controls\n", "")},
             "'the bidirectional controls': no file marks its home"),
            ("a second home the table does not name",
             {"src/top/b.cpp": "// home: the bidirectional controls\n"},
             "the table gives 'the bidirectional controls' the home src/base/utf8.hpp, where the marks are "
             "in src/base/utf8.hpp, src/top/b.cpp"),
            ("a row that names another file",
             {"CONTRIBUTING.md": contributing.replace("| the bidirectional controls | `src/base/utf8.hpp` |",
                                                      "| the bidirectional controls | `src/base/bidi.hpp` |")},
             "the table gives 'the bidirectional controls' the home src/base/bidi.hpp"),
            ("a rule with no row",
             {"CONTRIBUTING.md": "\n".join(line for line in contributing.splitlines()
                                           if not line.startswith("| the bidirectional controls |"))},
             "the table of homes has no row for 'the bidirectional controls'"),
            ("a row of a rule the script does not know",
             {"CONTRIBUTING.md": contributing.replace("| writing %XX |", "| the vowels | `src/top/b.cpp` | x |\n"
                                                      "| writing %XX |")},
             "the table of homes names 'the vowels'"),
            ("no table of homes", {"CONTRIBUTING.md": "# Contributing\n"}, "no '## One home for each small rule'"),
        )
        for what, files, said in cases:
            with self.subTest(what):
                self.setUp()
                self.plant(files)
                self.assert_fails("check-copies", said)


if __name__ == "__main__":
    sys.exit(unittest.main())
