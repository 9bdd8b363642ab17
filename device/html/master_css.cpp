// The view's own default style sheet: how elements look before a page styles them, in the handheld's
// look (black text on white, blue underlined links, compact margins for a small screen).
#include "html/view.h"

namespace lx::html {

// Supplies the CSS text that the View constructor loads into its litehtml context, so it is in
// force before EnsureLayout builds a document from that context. Page rendering leans on several
// rules: display: none keeps script and title text out of the page, and white-space: pre keeps the
// line breaks of plain text, which EnsureLayout wraps in a pre element. The a[href] selector marks
// the same elements LinkAt accepts as links, so change both together or the underline and the
// tappable area will disagree. Lengths in em follow the element's own font size: h1's 0.4em margin
// at 1.6em comes to 0.64 of the surrounding text size.
const char kMasterCss[] = R"css(
html { display: block; background-color: #ffffff; color: #000000; }
head, title, meta, link, style, script, noscript, base { display: none; }
body { display: block; margin: 4px; }
address, blockquote, center, dd, dir, div, dl, dt, form, h1, h2, h3, h4, h5, h6, hr, menu, ol, p, pre,
ul { display: block; }
p, dl, blockquote, pre, ul, ol, menu, dir, figure { margin-top: 0.5em; margin-bottom: 0.5em; }
h1 { font-size: 1.6em; font-weight: bold; margin-top: 0.4em; margin-bottom: 0.4em; }
h2 { font-size: 1.35em; font-weight: bold; margin-top: 0.5em; margin-bottom: 0.4em; }
h3 { font-size: 1.15em; font-weight: bold; margin-top: 0.5em; margin-bottom: 0.3em; }
h4 { font-size: 1em; font-weight: bold; margin-top: 0.5em; margin-bottom: 0.3em; }
h5 { font-size: 0.9em; font-weight: bold; margin-top: 0.4em; margin-bottom: 0.2em; }
h6 { font-size: 0.8em; font-weight: bold; margin-top: 0.4em; margin-bottom: 0.2em; }
b, strong, th { font-weight: bold; }
i, em, cite, var, dfn, address { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
big { font-size: 1.2em; }
small, sub, sup { font-size: 0.8em; }
sub { vertical-align: sub; }
sup { vertical-align: super; }
tt, code, kbd, samp, pre { font-family: monospace; }
pre { white-space: pre; }
center { text-align: center; }
blockquote { margin-left: 1.5em; margin-right: 1.5em; }
a[href] { color: #0000ff; text-decoration: underline; }
img { display: inline-block; }
br { display: block; }
hr { border-style: inset; border-width: 1px; border-color: #a0a0a0; margin-top: 0.4em; margin-bottom: 0.4em; }
ul, ol, menu, dir { margin-left: 0; padding-left: 1.5em; }
ul { list-style-type: disc; }
ul ul { list-style-type: circle; }
ol { list-style-type: decimal; }
li { display: list-item; }
dd { margin-left: 1.5em; }
dt { font-weight: bold; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
thead { display: table-header-group; }
tbody { display: table-row-group; }
tfoot { display: table-footer-group; }
tr { display: table-row; }
td, th { display: table-cell; padding: 1px; vertical-align: inherit; }
th { text-align: center; }
caption { display: table-caption; text-align: center; }
table[border] { border-style: solid; border-width: 1px; border-color: #808080; }
table[border] td, table[border] th { border-style: solid; border-width: 1px; border-color: #808080; }
font { display: inline; }
)css";

}  // namespace lx::html
