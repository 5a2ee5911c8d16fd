# The fuzz targets and the libraries each links: fuzz/CMakeLists.txt builds them with libFuzzer,
# tests/fuzz replays their corpora through the same entry points. Each folvane_fuzz(<name> LIBS
# <libraries...>) stands for fuzz/<name>.cpp.

folvane_fuzz(diag_excerpt LIBS folvane_lint)
# A page through the page checks of `check` and of every run.
folvane_fuzz(lint_page LIBS folvane_lint)
folvane_fuzz(cli_cmdline LIBS folvane_cli)
folvane_fuzz(cli_options LIBS folvane_cli)

folvane_fuzz(format_compress LIBS folvane_format ZLIB::ZLIB)
folvane_fuzz(read_open LIBS folvane_format)
folvane_fuzz(read_pages LIBS folvane_format)
folvane_fuzz(pdb_parse LIBS folvane_format)
folvane_fuzz(sdoc_layout LIBS folvane_legacy folvane_sdoc)

folvane_fuzz(html_reader LIBS folvane_dom)
folvane_fuzz(html_scan LIBS folvane_html)
# Style sheets: the CSS parser with the rule compiler, and the link-pattern subset.
folvane_fuzz(css_parser LIBS folvane_css folvane_lint)
folvane_fuzz(css_pattern LIBS folvane_css)
# A page through the css engine as the page loop converts it.
folvane_fuzz(css_engine LIBS folvane_document folvane_css_engine)

# Images: one target per reader, the kind test and the image-record writer.
foreach(target image_bmp image_gif image_png image_jpeg image_kind image_records)
  folvane_fuzz(${target} LIBS folvane_image)
endforeach()

folvane_fuzz(crawl_links LIBS folvane_crawl)
# Link values: cleaning, splitting, resolution, hrefs, keys and file paths.
folvane_fuzz(link_urls LIBS folvane_link)
folvane_fuzz(legacy_page LIBS folvane_legacy)
folvane_fuzz(ixl_list LIBS folvane_ixl)
