#include "cli/help.hpp"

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
                         [--max-records N] [--force]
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
    -c, --charset <set>       auto (default): like zAdozA, UTF-8 when the first page has a
                              UTF-8 byte-order mark or an http-equiv utf-8 meta, else
                              Latin-1; or latin1, cp1252, utf8 to force one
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
                              and the engine, fall back and pages of the conversion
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
`init` writes a new .ixl for every page of the folder of index.htm and its subfolders,
with a start page (sommaire.htm) and bookmarks (bookmarks.htm) unless a table of
contents exists; see `folvane-builder init --help`.
`dir` converts every text and HTML file of a folder and its subfolders (.txt, .log, .py,
.htm…) into one document, behind a generated index; see `folvane-builder dir --help`.

For a language model or a script: run `folvane-builder capabilities` first (text, or one JSON
line per topic with --format json): it names the HTML and CSS this build reads, the fields of
an .ixl, the diagnostic codes and the usage of each command.

Folvane Builder is written and maintained by the Folvane Builder developers.)HELP";

const std::string_view kVersion = "Folvane Builder 0.1.29\nWritten and maintained by the Folvane Builder developers.";

}  // namespace folvane::cli
