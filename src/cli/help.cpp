/*
 * Holds the program's fixed texts: the main help, the version, and the help of `init` and of
 * `dir`. Two of the help texts are single raw literals, while the one for `init` is put together
 * at compile time because it quotes numbers that are constants of the program. kDecimal turns such
 * a number into digits, kJoined copies the pieces into one array, and kJoinedText gives a view of
 * it. The pieces are printed in the order of the template arguments, with nothing added between
 * them. The result is a constant, ready before any code runs and never freed.
 */
#include "cli/help.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "build_id.hpp"
#include "format/pdb.hpp"

namespace folvane::cli {

// The usage text as users and scripts have come to read it; kept byte for byte.
const std::string_view kMainHelp = R"HELP(Folvane Builder - convert HTML into an dIzev document (.pdb)

USAGE:
    folvane-builder <page.html> [more.html ...] [options]
    folvane-builder <start.html> --follow [--depth N] [options]
    folvane-builder <list.ixl> [options]
    folvane-builder crawl <start.html | list.ixl> [-o pages.ixl] [--depth N] [options]
    folvane-builder check <page.html | list.ixl> [-o folder] [options]
    folvane-builder info <document.pdb>
    folvane-builder init <index.htm> [-o project.ixl] [--name N] [--title T] [--author A]
                         [--version V] [--year Y] [--copyright C] [--toc F | --no-toc]
                         [--max-records N] [--force] [--diagnostics text|json]
    folvane-builder dir <folder> [-o file.pdb] [-t title] [--no-toc] [--exclude names]
                        [--include-build] [--force] [-q]
    folvane-builder capabilities [index|html|css|ixl|diagnostics|cli|all]
                         [--format text|json]

OPTIONS:
    -o, --output <file.pdb>   Output file (default: input name with .pdb); with an .ixl
                              of several documents, the folder that receives them
    -t, --title <title>       Document title shown on the handheld
                              (default: the file name without its extension; a
                              document of an .ixl keeps its Destination/Title)
    -f, --format <dizev|doc>  dizev: dIzev document (default)
                              doc:   plain Palm Doc text, also opened by dIzev
    -c, --charset <set>       auto (default): a page is read in the charset of its
                              byte-order mark; as UTF-8 when its bytes are valid UTF-8;
                              in the charset its <meta> declares (http-equiv or
                              charset=) when the program decodes it; else as
                              Windows-1252; the document is written in Latin-1,
                              Windows-1252 or UTF-8, the first that holds its text; or
                              latin1, cp1252, utf8 to force one
        --show-urls           Write the address after links to other sites
                              (dIzev documents only link inside the document)
        --follow              Start from the given page(s) and include every local page
                              reached by following links (breadth first, like zAdozA)
        --depth <N>           Links followed from a start page (default 99 with --follow;
                              for an .ixl, overrides its MaximumDepth)
        --exclude <pattern>   Do not follow links whose address matches. Under the css
                              engine (default, like zAdozA) a pattern with * and ? is
                              looked for anywhere in the link's whole address, not
                              anchored at either end (b.htm also excludes sub.htm), case
                              ignored, WC:C: to keep the case; --engine legacy compares
                              the whole link as written. RE::<regex> takes the subset of
                              zAdozA's PCRE the converter ports (literals, '.', greedy
                              '?' and '*'); options only as RE:O:/pattern/flags, where
                              the field before reads only O and C and the flags are
                              i, m, s, A, E, X (8 fails compilation: the ported PCRE
                              has no UTF-8 support); a pattern outside it is refused
                              (with --engine css; without --engine the document is
                              converted again by legacy with a warning); repeatable
        --external <prefix=doc>  Pages whose path (from the start page's folder) begins
                              with prefix belong to another document: not included;
                              repeatable (like ExternalDocuments in zAdozA)
        --export              Publish the names of every page and anchor, so other
                              dIzev documents can link here (zAdozA Targets: Export all)
        --force               Replace output files that already exist (without it,
                              existing files are never overwritten)
        --engine <css|legacy> css (default): the converter ported from zAdozA, whose
                              documents are identical to zAdozA's; legacy: the older
                              converter, kept as a fallback. Without --engine, --format doc,
                              --charset and --show-urls (not ported to css) select legacy
                              with a warning, and a document css refuses is converted
                              again by legacy with a warning; with --engine css, both
                              are errors
    -q, --quiet               Print nothing on success
        --diagnostics <text|json>  text (default): errors and warnings on stderr; json: one
                              JSON line per diagnostic and a summary line per document on
                              stdout, nothing else printed (see docs/DIAGNOSTICS.md)
        --no-group            Write every occurrence of a defect repeated from page to
                              page; by default, past its 2nd page one P0009 note stands
                              for it (a template or the common generator writes it) and
                              its later occurrences are only counted
        --report json         After each document, one {"type":"report",...} JSON line
                              on stdout: what the .pdb holds, read back from its bytes,
                              and the engine, fall back, pages and characters replaced
                              of the conversion
        --screenshot <png>    Convert a built-in sample and save a picture of the result
    -h, --help                Show this help
    -V, --version             Show the version

Several input files are joined into one document, in the given order; links from one
page to another become links inside the document.

An zAdozA list (.ixl) converts each of its documents with its own sources, title,
destination, MaximumDepth, Exclude patterns and ExternalDocuments prefixes.
`crawl` follows the links and writes an .ixl that lists every page found (in
reading order) with MaximumDepth 0; from an .ixl, every other option is kept.
`check` converts like --engine css, in memory, and writes no file: only its
diagnostics (and --report json). The title is the file name without extension
(-t to change it); a document css refuses is error P0001, never converted by legacy;
-o names the folder where the other documents of ExternalDocuments are looked for
(else the list's destination). Exit code: 0 without warning nor error, 1 with at
least one warning (notes do not count), 2 with at least one error.
`init` writes a new .ixl for the pages of the folder of index.htm and its subfolders,
with a start page (sommaire.htm) and bookmarks (bookmarks.htm) unless a table of
contents exists; see `folvane-builder init --help`.
`dir` converts every text and HTML file of a folder and its subfolders (.txt, .log, .py,
.htm…) into one document, behind a generated index; see `folvane-builder dir --help`.

For a language model or a script: run `folvane-builder capabilities` first (text, or one JSON
line per topic with --format json): it names the HTML and CSS this build reads, the fields of
an .ixl, the diagnostic codes and the usage of each command.

Folvane Builder is written and maintained by the Folvane Builder developers.)HELP";

// The project's version and the commit the program was built from, when it was built from git.
const std::string_view kVersion = "Folvane Builder " FOLVANE_VERSION FOLVANE_BUILD
                                  "\nWritten and maintained by the Folvane Builder developers.";

namespace {

// The parts laid end to end at compile time, so that a help text states the program's constants
// through their names and is still one constant text.
template <const std::string_view&... Parts>
constexpr auto kJoined = [] {
    // The parts are constants, so the sum of their sizes can be the size of the array: parts of 3,
    // 5 and 2 chars make an array of 10. There is no room for a closing zero, so the text must be
    // read with its length. At least one part is needed, since a fold over + has no value for an
    // empty list and would not compile. Sizes count bytes, not characters, so a character of
    // several bytes is copied whole.
    std::array<char, (Parts.size() + ...)> out{};
    // Carries the write position from one part to the next. std::copy returns the place just after
    // the last char it wrote, and the fold over the comma runs the parts from left to right, so
    // each starts where the one before it ended. Parts of 3, 5 and 2 chars start at 0, 3 and 8,
    // and the position finishes at 10, the end of the array.
    auto at = out.begin();
    ((at = std::copy(Parts.begin(), Parts.end(), at)), ...);
    // Returned by value to become the kJoined variable itself. A view of the local array would
    // point at storage that is gone once the lambda returns.
    return out;
}();
// The view text for a list of parts. It points into the kJoined variable of the same list, which
// lives as long as the program, and takes its length from there because no zero ends the text. The
// parts are passed by reference because a std::string_view cannot be a template argument by value.
// Each piece therefore has to be a named constant with static storage: a literal written straight
// into the argument list does not compile.
template <const std::string_view&... Parts>
constexpr std::string_view kJoinedText{kJoined<Parts...>.data(), kJoined<Parts...>.size()};

// A number's decimal digits at compile time.
template <uint64_t N>
constexpr auto kDigits = [] {
    // Starts at 1, not 0, so that the number 0 still gets its one digit.
    size_t count = 1;
    // Adds a digit for each division by 10 that is still possible. 65535 goes through 6553, 655,
    // 65 and 6, four divisions, which makes 5 digits; 9 makes none and keeps 1.
    for (uint64_t rest = N; rest >= 10; rest /= 10) ++count;
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so each N fits. A shorter
    // number leaves zero chars at the end, which must not reach the text.
    std::array<char, 20> out{};
    // A fresh copy of N, as the counter of the loop above was used up and went out of scope with
    // it.
    uint64_t rest = N;
    // The remainder gives the last digit first, so the array is filled from the right. For 307,
    // with a count of 3, '7' goes to place 2, '0' to place 1 and '3' to place 0. The test `i-- >
    // 0` compares before it subtracts, so the body sees count - 1 down to 0 and never an index
    // that has wrapped below zero.
    for (size_t i = count; i-- > 0; rest /= 10) out[i] = static_cast<char>('0' + rest % 10);
    // The count travels with the array because the array's own size is 20 whatever N is, and says
    // nothing about how many digits were written.
    return std::pair{out, count};
}();
// The digits alone, cut at the count: 4096 gives "4096", with no sign, no separator between
// thousands and none of the zero chars left in the array. As a named constant with static storage,
// it can stand among the parts of kJoinedText like a piece of written text. Two uses of the same N
// refer to the same object, so a limit quoted twice in a help text cannot differ between the two
// places.
template <uint64_t N>
constexpr std::string_view kDecimal{kDigits<N>.first.data(), kDigits<N>.second};

// First piece of the help of `init`. It stops in the middle of a line, after "(default: " and its
// space, because the default threshold is joined on right there. A line break or a full stop added
// at its end would land before the number.
constexpr std::string_view kInitHelpUsage =
    "Folvane Builder init - write an zAdozA list (.ixl) for a site, from its start page\n"
    "\n"
    "USAGE:\n"
    "    folvane-builder init <index.htm> [-o project.ixl] [options]\n"
    "\n"
    "OPTIONS:\n"
    "    -o, --output <file.ixl>   The list to write (default: <name>.ixl beside index.htm)\n"
    "        --name <name>         Name of the document, and of its .pdb\n"
    "                              (default: the name of the folder of index.htm)\n"
    "        --title <title>       Title shown in the document's messages\n"
    "                              (default: the <title> of index.htm, else the name)\n"
    "        --author <author>     Author (default: none)\n"
    "        --version <version>   Version (default: 1.0)\n"
    "        --year <year>         Year of the copyright (default: this year)\n"
    "        --copyright <text>    Copyright text (default: \"(c) <year> <author>\")\n"
    "        --toc <page.htm>      An existing table of contents: nothing is generated\n"
    "        --no-toc              Generate no table of contents\n"
    "        --max-records <N>     Split the site when its estimate is over N records\n"
    "                              (default: ";
constexpr std::string_view kUnderThe = ", under the ";
// Opens with the space after the limit and closes the parenthesis that kInitHelpUsage left open,
// so the two pieces have to be changed together. It ends in the middle of a sentence too, after
// "at most ", where the same limit is joined on a second time.
constexpr std::string_view kInitHelpValues =
    " a .pdb can hold)\n"
    "        --force               Replace files that already exist\n"
    "        --diagnostics <text|json>  text (default): notes, warnings and errors on stderr, the\n"
    "                              report on stdout; json: one JSON line per note, warning or\n"
    "                              error on stdout, the report on stderr\n"
    "\n"
    "Every .htm/.html page of the folder of index.htm and its subfolders is listed, but for the\n"
    "pages init leaves out, each named where it is left out: a page whose name holds a '\\',\n"
    "which no link can name (E0021), and a page that neither engine converts even alone (the\n"
    "css engine refuses it and the legacy engine cannot lay out its table), excluded in the list\n"
    "by every path to it, a line each. Unless a table of\n"
    "contents exists (bookmarks.htm, toc.htm, sommaire.htm or contents.htm beside index.htm, or\n"
    "--toc), init writes sommaire.htm (the start page: one section per folder with its pages)\n"
    "and bookmarks.htm (one dIzev bookmark per folder); with one, or with --no-toc, the pages no\n"
    "link from the start page reaches are left out of the document, and the report counts them.\n"
    "A value not given is asked on the keyboard when one is there (Enter keeps the default shown\n"
    "in brackets); otherwise its default is used and named in a note (P0023), which\n"
    "--diagnostics json writes as a JSON line on stdout.\n"
    "\n"
    "The texts of the list's messages (title, author, version, copyright) are written as they\n"
    "are given, accents and other scripts (Hebrew, Greek...) included: the list is UTF-8.\n"
    "\n"
    "A .pdb holds at most ";
// Completes the sentence begun before the limit, hence the space in front of "records". Only the
// two record counts of this help come from constants: the 65536 table instances are plain text,
// the number of values that 16 bits can tell apart, and do not follow a change in the code. The
// text ends without a line break, as the main help and the help of `dir` do.
constexpr std::string_view kInitHelpSplit =
    " records. init estimates the records of the site (on the high\n"
    "side); over the threshold, it splits the site into several documents of the same list:\n"
    "<name> (the pages of the root folder, then whole folders), <name>_part_2, <name>_part_3\u2026\n"
    "(whole folders each, a folder too big alone split by its subfolders, the root folder by its\n"
    "pages, each part with its start page sommaire_part_<k>.htm). Its trial of the command cuts\n"
    "a part the legacy engine cannot write by folders or by pages, and sets apart a page the css\n"
    "engine converts alone. The parts link to one another through ExternalDocuments\n"
    "and Export all: links between them keep working, nothing to do but copy all the .pdb files\n"
    "together to the device.\n"
    "\n"
    "dIzev.exe reads the index of a table instance on 16 bits: past 65536 table instances in one\n"
    "document, it draws the next ones with the layout of another. init counts the <table> tags of\n"
    "each page (an estimate, by excess) and cuts a part before that count too, the same way.";

}  // namespace

// The help of `init` and of `dir`, as each prints it for --help.
const std::string_view kInitHelp = kJoinedText<kInitHelpUsage, kDecimal<kInitDefaultMaxRecords>, kUnderThe,
                                               kDecimal<folvane_format::pdb::MAX_RECORDS>, kInitHelpValues,
                                               kDecimal<folvane_format::pdb::MAX_RECORDS>, kInitHelpSplit>;

// One raw literal, since it quotes no constant of the program: the folder names, the file types
// and the 8 KiB are plain text, to be edited by hand when they change. Line breaks and leading
// spaces are printed as typed, so indenting the block like code would shift the help. The text
// starts on the line of the opening mark to avoid an empty first line. Parentheses and quotes need
// no escape, as only a closing parenthesis followed by HELP and a quote ends it.
const std::string_view kDirHelp =
    R"HELP(Folvane Builder dir - convert the text and HTML files of a folder into one dIzev document

USAGE:
    folvane-builder dir <folder> [-o file.pdb] [options]

OPTIONS:
    -o, --output <file.pdb>   The document to write (default: <folder name>.pdb in the
                              current folder, or beside the source folder when the
                              current folder is inside it); never inside the source folder
    -t, --title <title>       Document title (default: the name of the folder)
        --no-toc              No generated index: the first file is the start page
        --exclude <names>     Also leave out the folders of these names, comma-separated
                              (repeatable); folder names, not patterns
        --include-build       Read the build folders too (bin, obj, node_modules, target…)
        --force               Replace the output file if it exists
    -q, --quiet               Print nothing on success
    -h, --help                Show this help

Every file of the folder and its subfolders is read, folder by folder (the folder itself
first), then by name without regard to case; hidden files and folders (a name starting
with a dot, .vs among them) and symbolic links are left out. The folders named bin, obj,
node_modules, target, packages or TestResults (compared without regard to case) are left
out as build output, with a line on stderr naming them unless -q; --exclude adds other
folder names, --include-build reads the build folders back (a hidden folder is never
read). HTML pages are converted as HTML,
text files (.txt, .log, .cs, .py…: any file without a NUL in its first 8 KiB) as text; a
binary file or a file of a type not converted (an image, a .pdb…) is skipped with a
warning. The start page is an index of every file, one section per folder, held in
memory: nothing is written in the source folder.)HELP";

}  // namespace folvane::cli
