// The meta-path graphs number and fill their nodes through hash indexes; the
// literal form below walks the node list linearly, as the drawing is
// described. Both must give the same graph text on random inputs.
#include <gtest/gtest.h>

#include <random>

#include "output/colors.h"
#include "output/metapathgraph.h"
#include "script_fixture.h"
#include "util/format.h"
#include "util/strings.h"

namespace {

using scriptfix::EnvScope;

// These lines are the same in both graphs and hold no run data, so both literal builders share
// them.
const char* kHeadLines =
    "  graph [ranksep=0.7, nodesep=0.7, color=black, splines=true, pack=true, packmode=clust, overlap=false, "
    "outputorder=edgesfirst];\n"
    "  node  [style=filled, fixedsize=true, fontname=\"Arial Black\"];\n";

// Numbers nodes from 1 in order of first appearance across l1, ls and l2, then writes one node
// line each and one edge line per list entry. The linear searches are slow but leave no doubt
// about the order.
std::string LiteralDiffGraph(std::string dotFile, std::vector<std::string> l1, std::vector<std::string> ls,
                             std::vector<std::string> l2)
{
    std::vector<std::string> nodes;
    std::map<std::string, int> number;
    for (auto* list : {&l1, &ls, &l2})
        for (const auto& key : *list)
            for (const auto& n : SplitLink(key))
                if (!VecContains(nodes, n)) {
                    nodes.push_back(n);
                    // The size is taken after the push, so the first node gets number 1.
                    number[n] = static_cast<int>(nodes.size());
                }
    // These sets record which lists a node occurs in; the fill colour depends on that alone, not
    // on the node's number.
    std::vector<std::string> s1, ss, s2;
    auto collect = [](const std::vector<std::string>& list, std::vector<std::string>& set) {
        for (const auto& key : list)
            for (const auto& n : SplitLink(key))
                if (!VecContains(set, n)) set.push_back(n);
    };
    collect(l1, s1);
    collect(ls, ss);
    collect(l2, s2);
    // MakeFileName gets copies, so dotFile still holds the name that ends both command lines.
    std::string png = dotFile, pdf = dotFile, e1 = "png", e2 = "pdf";
    std::string out = "graph mpdiff2d\n{\n";
    out += "  // use this command: dot -Tpdf -o " + MakeFileName(pdf, e2) + " " + dotFile + "\n";
    out += "  // use this command: dot -Tpng -o " + MakeFileName(png, e1) + " " + dotFile + "\n\n";
    out += kHeadLines;
    out += "\n\n  // nodes\n";
    for (const auto& n : nodes) {
        // A node on any shared link is green. One found in only one network takes that network's
        // colour. One found in both networks is green too, even when no shared link touches it.
        std::string fill;
        if (VecContains(ss, n)) fill = "#7FFF00";
        else if (VecContains(s1, n) && !VecContains(s2, n)) fill = "#FF7F00";
        else if (VecContains(s2, n) && !VecContains(s1, n)) fill = "#CC7FFF";
        else fill = "#7FFF00";
        out += "  " + IntToString(number[n]) + " [label=\"" + n + "\", fontcolor=\"#000000\", fillcolor=\"" + fill +
               "\", shape=\"circle\", width=1, height=1, fontsize=12];\n";
    }
    const char* titles[3] = {"net1 spec edges", "shared edges", "net2 spec edges"};
    // Titles, colours and lists are matched by index, so the three arrays must keep the same
    // order.
    const char* colours[3] = {"#FF7F00", "#7FFF00", "#CC7FFF"};
    const std::vector<std::string>* lists[3] = {&l1, &ls, &l2};
    for (int i = 0; i < 3; ++i) {
        out += std::string("\n\n  // ") + titles[i] + "\n";
        // Repeated keys are not merged: a link listed twice is drawn twice, while its nodes appear
        // once.
        for (const auto& key : *lists[i]) {
            const auto ends = SplitLink(key);
            out += "  " + IntToString(number[ends[0]]) + " -- " + IntToString(number[ends[1]]) + "[color=\"" +
                   colours[i] + "\", style=\"setlinewidth(6)\"] // link " + key + "\n";
        }
    }
    return out + "\n\n}\n";
}

// The network is taken by value because operator[] on its maps needs a non-const object; the
// caller's network stays unchanged.
std::string LiteralMetaPathGraph(VGRClass net)
{
    std::vector<std::string> links, nodes;
    std::map<std::string, int> number;
    for (const auto& key : net.vsPathsLinks) {
        // A link without an entry counts as recurrence 0, so it is kept only when fMinRec is 0 or
        // less.
        const float rec = net.mLinkRec.count(key) ? net.mLinkRec[key] : 0.0f;
        // Written as a negated >= so that a NaN recurrence is dropped too; rec < fMinRec would be
        // false for NaN and let the link through.
        if (!(rec >= net.fMinRec)) continue;
        links.push_back(key);
        for (const auto& n : SplitLink(key))
            if (!VecContains(nodes, n)) {
                nodes.push_back(n);
                number[n] = static_cast<int>(nodes.size());
            }
    }
    // Classes are requested only for the links that passed the threshold and the nodes on them.
    auto nodeClasses = GetColorClasses(nodes, net, "node", "rec");
    auto linkClasses = GetColorClasses(links, net, "link", "rec");
    // The lookups use at(), so a class name outside these ten throws and fails the test instead of
    // yielding an empty colour.
    const std::map<std::string, std::string> colours = {
        {"color_value_from_0_to_10", "#000000"},  {"color_value_from_10_to_20", "#191919"},
        {"color_value_from_20_to_30", "#4C4C4C"}, {"color_value_from_30_to_40", "#999999"},
        {"color_value_from_40_to_50", "#0000FF"}, {"color_value_from_50_to_60", "#007FFF"},
        {"color_value_from_60_to_70", "#00FF00"}, {"color_value_from_70_to_80", "#FFFF00"},
        {"color_value_from_80_to_90", "#FF9900"}, {"color_value_from_90_to_100", "#FF0000"},
    };
    const std::string b = net.sBaseName + "_mpaths2d";
    std::string out = "graph tarvelix\n{\n";
    out += "  // use this command: dot -Tpdf -o " + b + ".pdf " + b + ".dot\n";
    out += "  // use this command: dot -Tpng -o " + b + ".png " + b + ".dot\n\n";
    out += kHeadLines;
    out += "\n\n  // nodes\n";
    for (const auto& n : nodes) {
        const std::string fill = colours.at(nodeClasses[n]);
        // The four darkest fills get white text and the others black.
        const bool dark = fill == "#000000" || fill == "#191919" || fill == "#4C4C4C" || fill == "#0000FF";
        const bool hub = VecContains(net.vsHubs, n);
        out += "  " + IntToString(number[n]) + " [label=\"" + n + "\", fontcolor=\"" + (dark ? "#FFFFFF" : "#000000") +
               "\", fillcolor=\"" + fill + "\", shape=\"" + (hub ? "pentagon" : "circle") +
               "\", width=1, height=1, fontsize=12];\n";
    }
    out += "\n\n  // edges\n";
    for (const auto& key : links) {
        const auto ends = SplitLink(key);
        out += "  " + IntToString(number[ends[0]]) + " -- " + IntToString(number[ends[1]]) + "[color=\"" +
               colours.at(linkClasses[key]) + "\", style=\"setlinewidth(6)\"]\n";
    }
    return out + "\n\n}\n";
}

// Draws links between nodes 1 to nodes, repeats allowed. It needs at least two nodes, as with one
// the replacement for a self link would be the same node again.
std::vector<std::string> RandomLinks(std::mt19937& rng, int nodes, int count)
{
    std::uniform_int_distribution<int> pick(1, nodes);
    std::vector<std::string> links;
    for (int i = 0; i < count; ++i) {
        const int a = pick(rng);
        int b = pick(rng);
        // Turns a self link into a link to the next node, wrapping at the end: with 5 nodes, 3
        // becomes 3 to 4 and 5 becomes 5 to 1.
        if (b == a) b = a % nodes + 1;
        links.push_back(MakeLinkKey("A:P:R" + std::to_string(a), "A:P:R" + std::to_string(b)));
    }
    return links;
}

TEST(MetaPathGraphsLiteral, DiffGraphEqualsLinearForm)
{
    std::mt19937 rng(20261215);
    for (int round = 0; round < 200; ++round) {
        // Node counts run from 2 to 41. The small ones force repeated links and nodes shared
        // between the lists, where numbering and colouring could differ.
        const int nodes = 2 + round % 40;
        std::uniform_int_distribution<int> size(0, 30);
        // The three lists are initialised from left to right, so each seed always yields the same
        // sequence of inputs.
        const auto l1 = RandomLinks(rng, nodes, size(rng)), ls = RandomLinks(rng, nodes, size(rng)),
                   l2 = RandomLinks(rng, nodes, size(rng));
        const std::string name = "r" + std::to_string(round) + "_mpdiff2d.dot";
        ASSERT_EQ(BuildMetaPathsDiff2DGraph(name, l1, ls, l2), LiteralDiffGraph(name, l1, ls, l2)) << round;
    }
}

TEST(MetaPathGraphsLiteral, MetaPathGraphEqualsLinearForm)
{
    std::string colourMode = "auto";
    EnvScope env;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> rec(0.0f, 100.0f);
    for (int round = 0; round < 200; ++round) {
        VGRClass net;
        net.sBaseName = "b" + std::to_string(round);
        const int nodes = 2 + round % 40;
        net.vsPathsLinks = RandomLinks(rng, nodes, round % 50);
        // About a quarter of the draws leave the link without a recurrence, which exercises the
        // rule that a missing value counts as 0.
        for (const auto& key : net.vsPathsLinks)
            if (rng() % 4) net.mLinkRec[key] = rec(rng);
        for (int n = 1; n <= nodes; ++n) {
            const std::string id = "A:P:R" + std::to_string(n);
            // About a third of the nodes get no recurrence, so colouring nodes without a value is
            // compared as well.
            if (rng() % 3) net.mNodeRec[id] = rec(rng);
            if (rng() % 5 == 0) net.vsHubs.push_back(id);
        }
        // The threshold is a whole number from 0 to 59; at 0 even links without a recurrence are
        // drawn.
        net.fMinRec = static_cast<float>(rng() % 60);
        ASSERT_EQ(BuildMetaPaths2DGraph(net, colourMode), LiteralMetaPathGraph(net)) << round;
    }
}

}  // namespace
