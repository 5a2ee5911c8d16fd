// The built-in sheet "html40.css": the default presentation of HTML 4.0 elements, read for every
// page before the page's own sheets. Only the media all, handheld and screen apply, so the print
// and speech blocks at its end are parsed and have no effect.
#include "css_engine/page.hpp"

namespace folvane::css_engine::engine {

// Supplies the engine's default style sheet as one string literal, so a call returns a view of
// static text and the caller owns nothing. The order of the rules matters: where two selectors
// weigh the same, the later one wins. The left margins of BLOCKQUOTE, OL, UL, DIR and MENU
// therefore stand after the margin shorthands, which set left and right to 0. A descendant
// selector such as OL UL outweighs UL alone, which lets a nested list drop its 1.33em top and
// bottom margins and still keep its 18pt indent.
std::string_view html40_css() {
    // The literal is raw, so \A reaches the CSS parser as a backslash and a letter, the CSS escape
    // for a line feed. A closing parenthesis directly followed by a double quote would end the
    // literal, so no rule may hold that pair. The colour of A[href], rgb(32,64,160), is 20 40 A0
    // in hexadecimal, the one colour besides the greys that colour_class in kinds.cpp leaves out
    // of the colour class. A change here without one there would make ordinary links count as
    // other colours.
    return R"(ADDRESS, BLOCKQUOTE, BODY, DD, DIV, DL, DT, FIELDSET, FORM, FRAME, FRAMESET,
H1, H2, H3, H4, H5, H6, IFRAME, NOFRAMES, OBJECT, OL, P, UL, APPLET, CENTER, DIR, HR, MENU, PRE { display: block }
LI { display: list-item }
HEAD { display: none }
TABLE { display: table }
TR { display: table-row }
THEAD { display: table-header-group }
TBODY { display: table-row-group }
TFOOT { display: table-footer-group }
COL { display: table-column }
COLGROUP { display: table-column-group }
TD, TH { display: table-cell }
CAPTION { display: table-caption }
TH { font-weight: bolder; text-align: center }
CAPTION { text-align: center }
BODY { line-height: 1.0 }
H1 { font-size: 2em; margin: .67em 0 }
H2 { font-size: 1.5em; margin: .83em 0 }
H3 { font-size: 1.17em; margin: 1em 0 }
PRE { margin: 1em 0 }
H4, P, BLOCKQUOTE, UL, FIELDSET, FORM, OL, DL, DIR, MENU { margin: 1.33em 0 }
H5 { font-size: .83em; line-height: 1.17em; margin: 1.67em 0 }
H6 { font-size: .67em; margin: 2.33em 0 }
H1, H2, H3, H4, H5, H6, B, STRONG { font-weight: bolder }
BLOCKQUOTE { margin-left: 40px; margin-right: 40px }
I, CITE, EM, VAR, ADDRESS { font-style: italic }
PRE, TT, CODE, KBD, SAMP, LISTING, XMP { font-family: monospace }
PRE, XMP, LISTING { white-space: pre }
BIG { font-size: 1.17em }
SMALL, SUB, SUP { font-size: .83em }
SUB { vertical-align: sub }
SUP { vertical-align: super }
S, STRIKE, DEL { text-decoration: line-through }
HR { text-align: center }
OL, UL, DIR, MENU, DD { margin-left: 18pt }
DL DL { margin: 0 0 0 18pt }
OL { list-style-type: decimal }
UL, DIR, MENU { list-style-type: disc }
OL UL, UL OL, UL UL, OL OL { margin-top: 0; margin-bottom: 0 }
U, INS { text-decoration: underline }
CENTER { text-align: center }
BR:before { content: "\A" }
ABBR, ACRONYM { font-variant: small-caps; letter-spacing: 0.1em }
A[href] { text-decoration: underline; color: rgb(32,64,160) }
:focus { outline: thin dotted invert }
BDO[DIR="ltr"] { direction: ltr; unicode-bidi: bidi-override }
BDO[DIR="rtl"] { direction: rtl; unicode-bidi: bidi-override }
*[DIR="ltr"] { direction: ltr; unicode-bidi: embed }
*[DIR="rtl"] { direction: rtl; unicode-bidi: embed }
ADDRESS, BLOCKQUOTE, BODY, DD, DIV, DL, DT, FIELDSET, FORM, FRAME, FRAMESET,
H1, H2, H3, H4, H5, H6, IFRAME, NOSCRIPT, NOFRAMES, OBJECT, OL, P, UL, APPLET, CENTER, DIR, HR, MENU, PRE,
LI, TABLE, TR, THEAD, TBODY, TFOOT, COL, COLGROUP, TD, TH, CAPTION { unicode-bidi: embed }
@media print {
  @page { margin: 10% }
  H1, H2, H3, H4, H5, H6 { page-break-after: avoid; page-break-inside: avoid }
  BLOCKQUOTE, PRE { page-break-inside: avoid }
  UL, OL, DL { page-break-before: avoid }
}
@media speech {
  H1, H2, H3, H4, H5, H6 { voice-family: paul, male; stress: 20; richness: 90 }
  H1 { pitch: x-low; pitch-range: 90 }
  H2 { pitch: x-low; pitch-range: 80 }
  H3 { pitch: low; pitch-range: 70 }
  H4 { pitch: medium; pitch-range: 60 }
  H5 { pitch: medium; pitch-range: 50 }
  H6 { pitch: medium; pitch-range: 40 }
  LI, DT, DD { pitch: medium; richness: 60 }
  DT { stress: 80 }
  PRE, CODE, TT { pitch: medium; pitch-range: 0; stress: 0; richness: 80 }
  EM { pitch: medium; pitch-range: 60; stress: 60; richness: 50 }
  STRONG { pitch: medium; pitch-range: 60; stress: 90; richness: 90 }
  DFN { pitch: high; pitch-range: 60; stress: 60 }
  S, STRIKE { richness: 0 }
  I { pitch: medium; pitch-range: 60; stress: 60; richness: 50 }
  B { pitch: medium; pitch-range: 60; stress: 90; richness: 90 }
  U { richness: 0 }
  A:link { voice-family: harry, male }
  A:visited { voice-family: betty, female }
  A:active { voice-family: betty, female; pitch-range: 80; pitch: x-high }
}
)";
}

}  // namespace folvane::css_engine::engine
