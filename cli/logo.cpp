/*
 * Builds the banner's logo as SVG text from two small tables, nodes on a character grid and links
 * between them, and writes it to a file in one step. X and Y turn grid positions into pixels. SVG
 * paints in document order, so the links are emitted before the circles, which then cover the line
 * ends, and the name comes last.
 */
#include <sstream>
#include <utility>

#include "cli/frontdocs.h"
#include "lifecycle/atomicfile.h"
#include "util/error.h"

namespace {

// The banner's logo on its character grid: nodes at (column, row) and the
// links the slashes and dashes draw between them.
struct GridPoint {
    int col;
    int row;
};

constexpr GridPoint kNodes[] = {{2, 0}, {4, 0}, {6, 0},  {10, 0}, {12, 0}, {0, 2},  {8, 2},
                                {16, 2}, {4, 4}, {6, 4}, {10, 4}, {12, 4}, {14, 4}};
// Each pair holds two indices into kNodes, so inserting or reordering nodes means renumbering the
// links. {2, 6} joins the node at (6, 0) to the central one at (8, 2).
constexpr std::pair<int, int> kLinks[] = {{0, 1}, {1, 2}, {3, 4}, {0, 5}, {2, 6},  {3, 6},  {6, 9},
                                          {6, 10}, {7, 12}, {8, 9}, {10, 11}, {11, 12}};

// A column is 18 pixels wide, a row 22 high, and 24 pixels of margin lie before the first of each:
// X(16) is 312 and Y(4) is 112.
int X(double col) { return static_cast<int>(24 + col * 18); }
int Y(double row) { return static_cast<int>(24 + row * 22); }

}  // namespace

std::string LogoSvg()
{
    std::ostringstream svg;
    // 16 and 4 are the largest column and row in kNodes; with the same margin added on the far
    // side the picture measures 336 by 136. A node beyond them needs these numbers raised.
    const int width = X(16) + 24, height = Y(4) + 24;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << ' ' << height << "\">\n"
        << "  <title>tarvelix</title>\n"
        << "  <rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
        << "  <g stroke=\"#0082c8\" stroke-width=\"3\" stroke-linecap=\"round\">\n";
    for (const auto& [a, b] : kLinks)
        svg << "    <line x1=\"" << X(kNodes[a].col) << "\" y1=\"" << Y(kNodes[a].row) << "\" x2=\""
            << X(kNodes[b].col) << "\" y2=\"" << Y(kNodes[b].row) << "\"/>\n";
    // The dashes that tie the two halves of the name to the central node.
    svg << "    <line x1=\"" << X(7) << "\" y1=\"" << Y(2) << "\" x2=\"" << X(8) << "\" y2=\"" << Y(2) << "\"/>\n"
        << "    <line x1=\"" << X(8) << "\" y1=\"" << Y(2) << "\" x2=\"" << X(9) << "\" y2=\"" << Y(2) << "\"/>\n"
        << "  </g>\n"
        << "  <g fill=\"#e6194b\" stroke=\"#800000\" stroke-width=\"1.5\">\n";
    for (const GridPoint& n : kNodes)
        svg << "    <circle cx=\"" << X(n.col) << "\" cy=\"" << Y(n.row) << "\" r=\"7\"/>\n";
    // "tar" ends at X(7) = 150 and "velix" starts at X(9) = 186, which leaves the central node at
    // X(8) = 168 free between them.
    svg << "  </g>\n"
        << "  <g font-family=\"monospace\" font-size=\"22\" font-weight=\"bold\" fill=\"#000080\" "
           "dominant-baseline=\"middle\">\n"
        << "    <text x=\"" << X(7) << "\" y=\"" << Y(2) << "\" text-anchor=\"end\">tar</text>\n"
        << "    <text x=\"" << X(9) << "\" y=\"" << Y(2) << "\" text-anchor=\"start\">velix</text>\n"
        << "  </g>\n"
        << "</svg>\n";
    return svg.str();
}

int CmdLogo(std::vector<std::string>)
{
    std::string errorText;
    if (WriteFileAtomically("tarvelix_logo.svg", LogoSvg(), errorText) != AtomicWrite::Ok)
        Fail("error: unable to write tarvelix_logo.svg file" + (errorText.empty() ? "" : ": " + errorText));
    return 0;
}
