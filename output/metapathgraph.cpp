/*
 * Draws links between nodes as undirected graphviz graphs, one for the meta-path links of a single
 * network and one comparing the links of two. Each builder first numbers the link ends, then
 * writes nodes and edges as dot text, with the numbers as node names and the real ids as labels.
 * The numbering has to come first because the edges look their numbers up. The builders return the
 * text; the Write functions pass it to DrawGraph, which saves it and has the dot program make the
 * PNG.
 */
#include "output/metapathgraph.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "output/colors.h"
#include "output/draw_runner.h"
#include "output/script_quote.h"
#include "lifecycle/atomicfile.h"
#include "util/error.h"
#include "util/format.h"
#include "util/linkkey.h"

namespace {

// The body of a double-quoted graphviz string: backslashes doubled (so that
// no label escape such as \N takes effect), quotes escaped, control
// characters blanked.
std::string DotString(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // As a signed char, a byte of 0x80 or more would be negative and pass for a control
        // character; the cast keeps UTF-8 text whole.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            out += ' ';
            continue;
        }
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// Used by both graphs. With fixedsize the width and height given in NodeLine hold however long the
// label is.
const char* const kGraphHead =
    "  graph [ranksep=0.7, nodesep=0.7, color=black, splines=true, pack=true, packmode=clust, overlap=false, "
    "outputorder=edgesfirst];\n"
    "  node  [style=filled, fixedsize=true, fontname=\"Arial Black\"];\n";

// Distinct link ends numbered from 1 in order of first appearance.
class NodeNumbering {
public:
    // Numbers both ends of a link; false for an entry that is not two ids.
    bool AddLink(const std::string& key, std::vector<std::string>& ends)
    {
        // The caller's ends are overwritten even when the key is refused. The size is tested
        // before any numbering, so a refused key leaves no node behind.
        ends = SplitLink(key);
        if (ends.size() != 2) return false;
        for (const std::string& node : ends) {
            // emplace leaves a known node alone, so it keeps its first number. Links A-B and B-C
            // give A 1, B 2 and C 3, and the node numbered n stands at index n - 1 of nodes_.
            if (numbers_.emplace(node, static_cast<long long>(nodes_.size()) + 1).second) nodes_.push_back(node);
        }
        return true;
    }
    // Throws std::out_of_range for a node that no accepted link has brought in.
    long long Number(const std::string& node) const { return numbers_.at(node); }
    const std::vector<std::string>& Nodes() const { return nodes_; }

private:
    std::unordered_map<std::string, long long> numbers_;
    std::vector<std::string> nodes_;
};

std::string Colour(const std::string& cls, bool bConsurf, bool bLink)
{
    static const std::unordered_map<std::string, std::string> kRec = {
        {"color_value_from_0_to_10", "#000000"},  {"color_value_from_10_to_20", "#191919"},
        {"color_value_from_20_to_30", "#4C4C4C"}, {"color_value_from_30_to_40", "#999999"},
        {"color_value_from_40_to_50", "#0000FF"}, {"color_value_from_50_to_60", "#007FFF"},
        {"color_value_from_60_to_70", "#00FF00"}, {"color_value_from_70_to_80", "#FFFF00"},
        {"color_value_from_80_to_90", "#FF9900"}, {"color_value_from_90_to_100", "#FF0000"},
    };
    static const std::unordered_map<std::string, std::string> kConsurf = {
        {"color_consurf_0", "#000000"}, {"color_consurf_1", "#10c8d2"}, {"color_consurf_2", "#8cffff"},
        {"color_consurf_3", "#d6ffff"}, {"color_consurf_4", "#ebffff"}, {"color_consurf_5", "#ffffff"},
        {"color_consurf_6", "#fcedf4"}, {"color_consurf_7", "#fac9de"}, {"color_consurf_8", "#f07dab"},
        {"color_consurf_9", "#a02560"},
    };
    // The table has white for this class, which as an edge would not show on a white page; edges
    // get a light grey while nodes stay white.
    if (bConsurf && bLink && cls == "color_consurf_5") return "#e7e7e7";
    const auto& table = bConsurf ? kConsurf : kRec;
    auto it = table.find(cls);
    // A class without an entry is returned as it is and ends up in the graph as the colour.
    return it == table.end() ? cls : it->second;
}

bool IsDarkFill(const std::string& fill)
{
    // Compared as text, so the spelling must match the tables in Colour, letter case included. A
    // dark colour added there needs an entry here too, or its label is drawn black on dark.
    return fill == "#000000" || fill == "#191919" || fill == "#4C4C4C" || fill == "#0000FF" || fill == "#a02560";
}

// The label and colours pass through DotString, but shape goes in as it is, so callers must give a
// plain word such as "circle".
std::string NodeLine(long long n, const std::string& node, const std::string& font, const std::string& fill,
                     const char* shape)
{
    return "  " + std::to_string(n) + " [label=\"" + DotString(node) + "\", fontcolor=\"" + DotString(font) +
           "\", fillcolor=\"" + DotString(fill) + "\", shape=\"" + shape + "\", width=1, height=1, fontsize=12];\n";
}

// Ends without a newline so that the difference graph can add a comment on the same line.
std::string EdgeLine(long long a, long long b, const std::string& colour)
{
    return "  " + std::to_string(a) + " -- " + std::to_string(b) + "[color=\"" + DotString(colour) +
           "\", style=\"setlinewidth(6)\"]";
}

// Keeps the graph text as the .dot file beside the picture and has dot draw
// it from its standard input.
void DrawGraph(const std::string& dotFile, const std::string& graph, const std::string& png)
{
    std::string why;
    // Saved before the drawing starts, so the graph text is already on disk if the dot program
    // then fails.
    if (WriteFileAtomically(dotFile, graph, why) != AtomicWrite::Ok) Fail("unable to write temporary file");
    // The picture is drawn into the path the runner hands to the callback, which need not be png
    // itself.
    RunDrawingProgram("dot", png, [&](const std::string& drawInto) {
        return DrawingCall{{"-q", "-Tpng", "-o", drawInto}, graph};
    });
}

}  // namespace

std::string BuildMetaPaths2DGraph(const VGRClass& network, const std::string& colourMode)
{
    const std::string& base = network.sBaseName;
    NodeNumbering numbering;
    std::vector<std::string> links, ends;
    for (const std::string& key : network.vsPathsLinks) {
        auto it = network.mLinkRec.find(key);
        // A link without a recurrence counts as 0 and is kept only if fMinRec is 0 or less. The
        // negated test below also drops a value that is not a number.
        const float rec = it == network.mLinkRec.end() ? 0.0f : it->second;
        if (!(rec >= network.fMinRec)) continue;
        // links takes just the keys whose ends were numbered, so the lookups in the edge loop
        // succeed.
        if (numbering.AddLink(key, ends)) links.push_back(key);
    }
    const bool bConsurf = colourMode == "consurf";
    // Any mode other than "consurf" is treated as "rec". The classes asked for here must fit the
    // table that Colour picks by bConsurf.
    const std::string mode = bConsurf ? "consurf" : "rec";
    const auto nodeClasses = GetColorClasses(numbering.Nodes(), network, "node", mode);
    const auto linkClasses = GetColorClasses(links, network, "link", mode);

    // This form of the name goes into // comments, where a line break would end the comment and
    // spill the rest into the graph.
    const std::string stem = CommentText(base) + "_mpaths2d";
    std::string out = "graph tarvelix\n{\n";
    out += "  // use this command: dot -Tpdf -o " + stem + ".pdf " + stem + ".dot\n";
    out += "  // use this command: dot -Tpng -o " + stem + ".png " + stem + ".dot\n\n";
    out += kGraphHead;
    out += "\n\n  // nodes\n";
    for (const std::string& node : numbering.Nodes()) {
        const std::string fill = Colour(nodeClasses.at(node), bConsurf, false);
        out += NodeLine(numbering.Number(node), node, IsDarkFill(fill) ? "#FFFFFF" : "#000000", fill,
                        network.IsHub(node) ? "pentagon" : "circle");
    }
    out += "\n\n  // edges\n";
    for (const std::string& key : links) {
        const auto e = LinkEnds(key);
        out += EdgeLine(numbering.Number(std::string(e.first)), numbering.Number(std::string(e.second)),
                        Colour(linkClasses.at(key), bConsurf, true)) +
               "\n";
    }
    out += "\n\n}\n";
    return out;
}

void WriteMetaPaths2D(const VGRClass& network, const std::string& colourMode)
{
    // The files are named from the base name as it stands, not from the CommentText form used
    // inside the graph.
    const std::string stem = network.sBaseName + "_mpaths2d";
    DrawGraph(stem + ".dot", BuildMetaPaths2DGraph(network, colourMode), stem + ".png");
}

namespace {

std::string DiffPngName(const std::string& dotFile, const char* ext)
{
    // MakeFileName gets local copies, so dotFile stays as it was whatever happens to the
    // arguments.
    std::string base = dotFile;
    std::string e = ext;
    return MakeFileName(base, e);
}

}  // namespace

std::string BuildMetaPathsDiff2DGraph(const std::string& dotFile, const std::vector<std::string>& net1Links,
                                      const std::vector<std::string>& sharedLinks,
                                      const std::vector<std::string>& net2Links)
{
    const std::vector<std::string>* lists[3] = {&net1Links, &sharedLinks, &net2Links};
    NodeNumbering numbering;
    std::unordered_set<std::string> ends1, endsShared, ends2;
    std::unordered_set<std::string>* sets[3] = {&ends1, &endsShared, &ends2};
    std::vector<std::string> ends;
    // Fixes the numbers in the order net1, shared, net2 and notes which lists each node occurs in.
    // The sets must be complete before a node can be coloured.
    for (int l = 0; l < 3; ++l) {
        for (const std::string& key : *lists[l]) {
            if (!numbering.AddLink(key, ends)) continue;
            sets[l]->insert(ends[0]);
            sets[l]->insert(ends[1]);
        }
    }

    const std::string dotName = CommentText(dotFile);
    std::string out = "graph mpdiff2d\n{\n";
    out += "  // use this command: dot -Tpdf -o " + CommentText(DiffPngName(dotFile, "pdf")) + " " + dotName + "\n";
    out += "  // use this command: dot -Tpng -o " + CommentText(DiffPngName(dotFile, "png")) + " " + dotName + "\n\n";
    out += kGraphHead;
    out += "\n\n  // nodes\n";
    for (const std::string& node : numbering.Nodes()) {
        const bool in1 = ends1.count(node) != 0, inShared = endsShared.count(node) != 0, in2 = ends2.count(node) != 0;
        // An end of a shared link is green, and a node with links in just one network takes that
        // network's colour. The last case is a node with own links in both, such as A in A-B of
        // net1 and A-C of net2: it is green though no link is shared.
        const char* fill = inShared ? "#7FFF00" : (in1 && !in2) ? "#FF7F00" : (in2 && !in1) ? "#CC7FFF" : "#7FFF00";
        out += NodeLine(numbering.Number(node), node, "#000000", fill, "circle");
    }
    const char* titles[3] = {"  // net1 spec edges\n", "  // shared edges\n", "  // net2 spec edges\n"};
    // Indexed like titles and lists, and in step with the node fills above: a change of colour has
    // to be made in both places.
    const char* colours[3] = {"#FF7F00", "#7FFF00", "#CC7FFF"};
    for (int l = 0; l < 3; ++l) {
        out += "\n\n";
        out += titles[l];
        for (const std::string& key : *lists[l]) {
            // Keys refused by AddLink must be skipped again here, or Number could throw for an end
            // that was never numbered.
            if (SplitLink(key).size() != 2) continue;
            const auto e = LinkEnds(key);
            out += EdgeLine(numbering.Number(std::string(e.first)), numbering.Number(std::string(e.second)),
                            colours[l]) +
                   " // link " + CommentText(key) + "\n";
        }
    }
    out += "\n\n}\n";
    return out;
}

void WriteMetaPathsDiff2D(const std::string& dotFile, const std::vector<std::string>& net1Links,
                          const std::vector<std::string>& sharedLinks, const std::vector<std::string>& net2Links)
{
    // The graph is saved under dotFile as given, and the picture's name is derived from it.
    DrawGraph(dotFile, BuildMetaPathsDiff2DGraph(dotFile, net1Links, sharedLinks, net2Links),
              DiffPngName(dotFile, "png"));
}
