/*
 * Grows layers of nodes outward from a set of roots along the links of a network, and writes them
 * as a graphviz drawing and a CSV table. BuildShellLayers turns link keys into integer ids, walks
 * outward breadth first and then picks the links to draw. Its ShellLayers result feeds both the
 * drawing text and the table, so the two describe the same nodes and links. The drawing text takes
 * styling callbacks, which lets another caller reuse the layout with other colours and shapes.
 * RenderShells runs the output order: check the targets, draw, then commit the table.
 */
#include "psg/shell2d.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "output/draw_runner.h"
#include "output/tabletext.h"
#include "psg/nettables.h"
#include "lifecycle/atomicfile.h"
#include "util/error.h"
#include "lifecycle/fdaccess.h"
#include "util/format.h"
#include "util/linkkey.h"
#include "util/strings.h"

using psgtext::PutInt;
using psgtext::PutReal;
using psgtext::ValueOr0;

namespace {

// Integer ids of the link ends (names viewed in the link keys), and the links
// at each node.
struct ShellGraph {
    // The keys are views, not copies, so the link list given to IndexShellLinks must outlive the
    // graph and stay unchanged meanwhile.
    std::unordered_map<std::string_view, int> id;
    // Indexed by id; ids run from 0 in the order in which names first appear in the links.
    std::vector<std::string_view> names;
    // Parallel to the link list: ends[i] belongs to links[i].
    std::vector<std::pair<int, int>> ends;
    // Indexed by node id; holds link indices in ascending order.
    std::vector<std::vector<std::size_t>> incident;
};

// Numbers the nodes in one pass. For links A-B and B-C the ids are A=0, B=1, C=2, and the incident
// list of B is {0, 1}.
ShellGraph IndexShellLinks(const std::vector<std::string>& links)
{
    ShellGraph g;
    g.ends.resize(links.size());
    auto idOf = [&](std::string_view s) {
        // The size of names is the next free id; emplace ignores it when the name already has one.
        // names and incident must therefore grow together, one entry per new id.
        auto [it, fresh] = g.id.emplace(s, static_cast<int>(g.names.size()));
        if (fresh) {
            g.names.push_back(s);
            g.incident.emplace_back();
        }
        return it->second;
    };
    for (std::size_t i = 0; i < links.size(); ++i) {
        auto [a, b] = LinkEnds(links[i]);
        g.ends[i] = {idOf(a), idOf(b)};
        g.incident[static_cast<std::size_t>(g.ends[i].first)].push_back(i);
        // A link from a node to itself is entered once, not twice, in that node's incident list.
        if (g.ends[i].second != g.ends[i].first) g.incident[static_cast<std::size_t>(g.ends[i].second)].push_back(i);
    }
    return g;
}

// Appends the layers 1..radius grown from the roots to `layers`; returns the
// layer of every node (-1: in none).
std::vector<int> GrowShellLayers(const ShellGraph& g, const std::vector<std::string>& roots, long long radius,
                                 std::vector<std::vector<std::string>>& layers)
{
    // Doubles as the visited mark: a node keeps the first layer it gets, which is its shortest
    // distance in links from the roots.
    std::vector<int> layerOf(g.names.size(), -1);
    std::vector<int> last;  // ids of the last layer
    for (const std::string& r : roots) {
        // A root that ends no link has no id. It stays in layer 0 for now and CollectDrawnLinks
        // removes it later.
        auto it = g.id.find(r);
        if (it != g.id.end()) {
            layerOf[static_cast<std::size_t>(it->second)] = 0;
            last.push_back(it->second);
        }
    }
    // Breadth-first walk, one layer per turn. A radius of 0 or less adds no layer, and neither
    // does a root list without a known node.
    for (long long k = 1; k <= radius && !last.empty(); ++k) {
        // The links touching the last layer, in stored order.
        std::vector<std::size_t> touching;
        for (int n : last)
            for (std::size_t l : g.incident[static_cast<std::size_t>(n)]) touching.push_back(l);
        // Sorting restores the stored link order and brings duplicates together, since a link
        // between two nodes of the last layer is collected from both. The order matters because it
        // fixes the order of nodes in the new layer, and with it their places on the ring.
        std::sort(touching.begin(), touching.end());
        touching.erase(std::unique(touching.begin(), touching.end()), touching.end());
        std::vector<int> next;
        for (std::size_t l : touching)
            for (int e : {g.ends[l].first, g.ends[l].second}) {
                int& layer = layerOf[static_cast<std::size_t>(e)];
                if (layer == -1) {
                    layer = static_cast<int>(k);
                    next.push_back(e);
                }
            }
        // Stopping here keeps empty layers out of the result.
        if (next.empty()) break;
        std::vector<std::string> layer;
        layer.reserve(next.size());
        for (int n : next) layer.emplace_back(g.names[static_cast<std::size_t>(n)]);
        layers.push_back(std::move(layer));
        last = std::move(next);
    }
    return layerOf;
}

// Drawn links: both ends in the layers, not both roots. Roots without a
// drawn link leave the first layer.
void CollectDrawnLinks(const std::vector<std::string>& links, const ShellGraph& g, const std::vector<int>& layerOf,
                       const std::unordered_set<std::string>& rootSet, ShellLayers& out)
{
    // Only the presence of a key is used below, not the count: a root with an entry has at least
    // one drawn link.
    std::unordered_map<std::string, long long> rootLinks;
    for (std::size_t i = 0; i < links.size(); ++i) {
        const int a = g.ends[i].first, b = g.ends[i].second;
        // Links inside one layer pass this test as well as links between neighbouring layers, so
        // the outermost nodes are also joined to each other.
        if (layerOf[static_cast<std::size_t>(a)] < 0 || layerOf[static_cast<std::size_t>(b)] < 0) continue;
        const std::string na(g.names[static_cast<std::size_t>(a)]), nb(g.names[static_cast<std::size_t>(b)]);
        const bool ra = rootSet.count(na) > 0, rb = rootSet.count(nb) > 0;
        if (ra && rb) continue;
        out.vsDrawnLinks.push_back(links[i]);
        if (ra) ++rootLinks[na];
        if (rb) ++rootLinks[nb];
    }
    std::vector<std::string>& layer0 = out.vvsLayers.front();
    // Only layer 0 needs pruning. A node in a later layer was reached over a link from the layer
    // before it, and that link is drawn.
    layer0.erase(std::remove_if(layer0.begin(), layer0.end(),
                                [&](const std::string& r) { return rootLinks.count(r) == 0; }),
                 layer0.end());
}

}  // namespace

// The roots must be pushed as layer 0 before growing, because GrowShellLayers appends behind them
// and CollectDrawnLinks prunes the front layer. The result holds its own strings, so the link list
// may go away afterwards.
ShellLayers BuildShellLayers(const std::vector<std::string>& links, const std::vector<std::string>& vsRoots,
                             long long radius)
{
    const ShellGraph graph = IndexShellLinks(links);

    ShellLayers out;
    std::vector<std::string> roots;
    std::unordered_set<std::string> rootSet;
    for (const std::string& r : vsRoots)
        if (rootSet.insert(r).second) roots.push_back(r);
    out.vvsLayers.push_back(roots);

    const std::vector<int> layerOf = GrowShellLayers(graph, roots, radius, out.vvsLayers);
    CollectDrawnLinks(links, graph, layerOf, rootSet, out);
    return out;
}

// The value is added to the radius of each ring. It does not grow steadily: 9 nodes give 5.0, 10
// give 3.0, then it climbs by 0.5 per ten nodes back to 5.0 at 50.
float ShellBaseStep(std::size_t drawnNodes)
{
    if (drawnNodes <= 9) return 5.0f;
    if (drawnNodes <= 19) return 3.0f;
    if (drawnNodes <= 29) return 3.5f;
    if (drawnNodes <= 39) return 4.0f;
    if (drawnNodes <= 49) return 4.5f;
    return 5.0f;
}

// Spreads the m nodes evenly over a circle, starting at the top and going clockwise, since x uses
// the sine and y the cosine. With k=1, n=0, m=4, b=5 the angle is 0, R is 7 and the scale 2/3,
// which gives "0,4.66667". m must not be 0.
std::string ShellNodePos(int k, std::size_t n, std::size_t m, float b)
{
    std::string out;
    // A single root sits in the centre; several roots share a ring of their own.
    if (k == 0 && m == 1) return "0,0";
    const float degrees = static_cast<float>(360.0 / static_cast<double>(m) * static_cast<double>(n));
    const float radians = static_cast<float>(static_cast<double>(degrees) * 0.017453292519943295);
    const float R = static_cast<float>(k + 1) + b;
    // The scale grows with depth on top of R, so outer rings lie further apart than inner ones.
    const double scale = static_cast<double>(k + 1) / 3.0;
    const float x = static_cast<float>(static_cast<double>(std::sin(radians) * R) * scale);
    const float y = static_cast<float>(static_cast<double>(std::cos(radians) * R) * scale);
    PutReal(out, x);
    out += ',';
    PutReal(out, y);
    return out;
}

namespace {

// A label inside double quotes.
std::string DotQuoted(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // Backslashes are escaped as well as quotes, because graphviz reads a backslash in a label
        // as the start of an escape sequence.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

// Forces are multiplied by 10 to use the percent scale, so 4.2 is coloured as 42; frequencies are
// passed as they are.
std::string ShellNodeFill(const VGRClass& net, const std::string& node, const std::string& colourMode)
{
    if (colourMode == "consurf") return GradeToHexColor(ValueOr0(net.mNodeOutVal, node));
    if (colourMode == "force") return PercentToHexColor(ValueOr0(net.mNodeForce, node) * 10.0f);
    if (colourMode == "freq") return PercentToHexColor(ValueOr0(net.mNodeFreq, node));
    return "#000000";
}

std::string ShellEdgeColour(const VGRClass& net, const std::string& link, const std::string& colourMode)
{
    if (colourMode == "consurf") {
        const std::string c = GradeToHexColor(ValueOr0(net.mLinkOutVal, link));
        // A white line would vanish on a white page, so edges take a light grey where nodes keep
        // white.
        return c == "#FFFFFF" ? "#E7E7E7" : c;
    }
    if (colourMode == "force") return PercentToHexColor(ValueOr0(net.mLinkForce, link) * 10.0f);
    if (colourMode == "freq") return PercentToHexColor(ValueOr0(net.mLinkFreq, link));
    return "#000000";
}

// The fill is compared as text, capitals included, so a dark colour added to the palettes must
// also be added here in the same spelling or its label turns black.
std::string ShellFontColour(const std::string& fill)
{
    for (const char* dark : {"#A02560", "#000000", "#191919", "#4C4C4C", "#999999", "#0000FF"})
        if (fill == dark) return "#FFFFFF";
    return "#000000";
}

// neato keeps the pinned ring positions, while dot ranks the nodes itself and ignores them.
std::string ShellDrawingTool(std::size_t drawnLinks) { return drawnLinks > 100 ? "dot" : "neato"; }

// An empty name becomes '' so that it still counts as one argument. The name it's becomes
// 'it'\''s': the quoting is closed, an escaped quote added and the quoting opened again.
std::string ShellWord(const std::string& name)
{
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '/' || c == '+' || c == ':';
    });
    if (plain) return name;
    return "'" + ReplaceAll(name, "'", "'\\''") + "'";
}

std::string ShellCommandText(const std::string& tool, const std::string& png, const std::string& dot)
{
    return tool + " -Tpng -o " + ShellWord(png) + " " + ShellWord(dot);
}

// graphName, the colours and the shapes are written without escaping, so they must already be
// valid DOT text. Nodes are identified by running numbers and their names appear only as escaped
// labels.
std::string ShellDrawingText(const std::string& graphName, const ShellLayers& layers, const std::string& commandText,
                             const std::function<ShellNodeStyle(const std::string&)>& style,
                             const std::function<std::string(const std::string&)>& edgeColour)
{
    std::string out = "graph " + graphName + "\n{\n    // use this command: " + commandText + "\n";
    out += "    graph [ranksep=0.7, nodesep=0.7, color=black, splines=true, pack=true, packmode=clust, "
           "overlap=false, outputorder=edgesfirst];\n";
    out += "    node  [style=filled, fixedsize=true, fontname=\"Arial Black\"];\n\n    // nodes\n";
    // Counted after roots without a link were dropped, so the spacing follows what is really
    // drawn.
    std::size_t drawn = 0;
    for (const auto& layer : layers.vvsLayers) drawn += layer.size();
    const float b = ShellBaseStep(drawn);
    std::unordered_map<std::string, long long> index;
    long long next = 0;
    for (std::size_t k = 0; k < layers.vvsLayers.size(); ++k) {
        const auto& layer = layers.vvsLayers[k];
        for (std::size_t n = 0; n < layer.size(); ++n) {
            const std::string& node = layer[n];
            // The number stored here must equal the one written for the node below, since the edge
            // lines refer to it.
            index.emplace(node, next);
            const ShellNodeStyle st = style(node);
            out += "    ";
            PutInt(out, next++);
            // The "!" after the position pins the node, so neato does not move it.
            out += " [label=\"" + DotQuoted(node) + "\", pos=\"" +
                   ShellNodePos(static_cast<int>(k), n, layer.size(), b) + "!\", fontcolor=\"" + st.sFont +
                   "\", fillcolor=\"" + st.sFill + "\", shape=\"" + st.sShape +
                   "\", width=2, height=2, fontsize=20];\n";
        }
    }
    out += "\n    // edges\n";
    for (const std::string& link : layers.vsDrawnLinks) {
        auto [a, c] = LinkEnds(link);
        out += "    ";
        // Both ends have a number, because a drawn link has its ends in the layers and its root,
        // if any, is kept in layer 0.
        PutInt(out, ValueOr0(index, std::string(a)));
        out += " -- ";
        PutInt(out, ValueOr0(index, std::string(c)));
        out += " [color=\"" + edgeColour(link) + "\", style=\"setlinewidth(5)\"];\n";
    }
    out += "\n}\n";
    return out;
}

// The label colour is derived from the fill, so the black fill of an unknown mode gets white text.
// Hubs are pentagons.
std::string Shell2DText(const VGRClass& net, const ShellLayers& layers, const std::string& colourMode,
                        const std::string& commandText)
{
    return ShellDrawingText(
        "ligshell2d", layers, commandText,
        [&](const std::string& node) {
            const std::string fill = ShellNodeFill(net, node, colourMode);
            return ShellNodeStyle{fill, ShellFontColour(fill), net.IsHub(node) ? "pentagon" : "circle"};
        },
        [&](const std::string& link) { return ShellEdgeColour(net, link, colourMode); });
}

std::unordered_map<std::string, long long> ShellLayerOf(const ShellLayers& layers)
{
    std::unordered_map<std::string, long long> layerOf;
    for (std::size_t k = 0; k < layers.vvsLayers.size(); ++k)
        for (const std::string& node : layers.vvsLayers[k]) layerOf.emplace(node, static_cast<long long>(k));
    return layerOf;
}

// One row per drawn link, in the order of vsDrawnLinks. The cells must follow the order of the
// header line; Comm is taken from the first end only.
std::string Shell2DTable(const VGRClass& net, const ShellLayers& layers)
{
    const auto layerOf = ShellLayerOf(layers);
    std::string out =
        "Node1,Node2,LinkForce,LinkFreq,Comm,IsNode1Hub?,IsNode2Hub?,Node1Value,Node2Value,Node1Layer,Node2Layer\n";
    for (const std::string& link : layers.vsDrawnLinks) {
        auto [va, vb] = LinkEnds(link);
        const std::string a(va), b(vb);
        out += CsvField(a) + "," + CsvField(b) + ",";
        PutReal(out, ValueOr0(net.mLinkForce, link));
        out += ',';
        PutReal(out, ValueOr0(net.mLinkFreq, link));
        out += ',';
        PutInt(out, ValueOr0(net.mNodeComm, a));
        out += std::string(",") + BoolToYesNo(net.IsHub(a)) + "," + BoolToYesNo(net.IsHub(b)) + ",";
        PutReal(out, ValueOr0(net.mNodeOutVal, a));
        out += ',';
        PutReal(out, ValueOr0(net.mNodeOutVal, b));
        out += ',';
        PutInt(out, ValueOr0(layerOf, a));
        out += ',';
        PutInt(out, ValueOr0(layerOf, b));
        out += '\n';
    }
    return out;
}

// The drawing text comes through a callback because it quotes the command, and the tool in that
// command is chosen here from the number of drawn links.
void RenderShells(const ShellLayers& layers, const std::string& baseName,
                  const std::function<std::string(const std::string& commandText)>& drawingText,
                  const std::string& tableText, const std::string& failMessage)
{
    const std::string png = baseName + ".png";
    const std::string tool = ShellDrawingTool(layers.vsDrawnLinks.size());
    // The drawing's files are made in the directory of the picture, and the
    // table must be replaceable: both are known before graphviz runs.
    {
        std::string dir = std::filesystem::path(png).parent_path().string();
        // A base name without a directory gives an empty parent path, which stands for the current
        // directory.
        if (dir.empty()) dir = ".";
        if (const int err = CreateAccessAt(dir.c_str()); err != 0)
            Fail(failMessage + ": " + png + ": " + std::strerror(err));
        const std::string table = baseName + ".csv";
        if (const std::string refusal = ReplaceRefusal(table); !refusal.empty())
            Fail(failMessage + ": " + table + ": " + refusal);
    }
    const std::string text = drawingText(ShellCommandText(tool, png, baseName + ".dot"));
    // The callback receives the path to draw into and passes it on, so the program need not write
    // to the png name directly.
    RunDrawingProgram(tool, png, [&](const std::string& drawInto) {
        return DrawingCall{{"-Tpng", "-o", drawInto}, text};
    });
    // Written last, after the drawing call has returned. The two text pieces form a message such
    // as "unable to create x.csv file: reason".
    psgtext::CommitText(baseName + ".csv", tableText, "unable to create ", " file");
}

// The layers are built once and shared by both outputs. The table text is already complete when
// RenderShells starts; the drawing text is made inside it.
void WriteShell2D(const VGRClass& net, const std::vector<std::string>& vsRoots, long long radius,
                  const std::string& colourMode)
{
    const ShellLayers layers = BuildShellLayers(net.vsSeleLinks, vsRoots, radius);
    RenderShells(
        layers, net.sBaseName,
        [&](const std::string& command) { return Shell2DText(net, layers, colourMode, command); },
        Shell2DTable(net, layers), "unable to create a shell2D representation");
}
