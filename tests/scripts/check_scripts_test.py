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
    "src/top/CMakeLists.txt": "folvane_module(top DEPS folvane_base)\n",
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
            ("a namespace outside its folders", {"src/base/a.hpp": "namespace folvane::top {}\n"},
             "declares top, which the namespace table puts in src/top/"),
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


FORMATTED_TREE = {
    "src/top/b.cpp": "int f() {\n    return 1;\n}\n",
    "src/top/rows.def": "ROW(a, b)\n",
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


class CheckCopies(PlantedTree):
    CLEAN = {
        "format/ascii.hpp": "constexpr char lower(char c) { return c - 'A' + 'a'; }\n",
        "src/top/b.cpp": "// a comment may say c - 'A' + 'a'\nint f() { return 1; }\n",
        # Lines near the shapes of a copy that are other rules: a lower-case byte as a table's index,
        # the digits 1 to 9 of a device name, CSS's line breaks, the blanks of preformatted text, a
        # content type cut at a blank or ';', a Windows-1252 byte range, a C escape's digit label, our
        # own digit test passed by name, a UTF-8 lead byte beside line breaks, a JPEG's markers, a
        # byte order mark written, or starting a page, and a decoder's rows that hold U+201A.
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
            """,
    }

    def test_the_clean_tree_passes(self):
        self.assert_passes("check-copies")

    def test_each_copy_fails(self):
        for rule, lines in COPIES:
            for line in lines:
                with self.subTest(rule=rule, line=line):
                    self.setUp()
                    self.plant({"src/top/b.cpp": line + "\n"})
                    self.assert_fails("check-copies", f"src/top/b.cpp:1: {rule} written again")


if __name__ == "__main__":
    sys.exit(unittest.main())
