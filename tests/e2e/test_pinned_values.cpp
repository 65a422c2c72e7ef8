// Networks of shipped structures against reference values worked out apart
// from this program (tests/data/pinned/make_pinned.py, see the README there):
// node ids, computed ligand factors, Imin, hubs and chosen link strengths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/run_binary.h"

namespace {

// Calculates the network of a shipped structure and compares the written text network with
// reference values from a pinned file. SetUp of the fixture reads the reference, runs -calc and
// parses the resulting .vgr file; the tests then only compare the two parsed results. Both readers
// split their lines at blanks with Words and keep most fields as text, so the printed digits
// themselves can be compared, with conversion to numbers only where a tolerance is wanted.
// Googletest builds a new fixture for each test, so the calculation is repeated every time.
std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

struct PinnedLink {
    std::string a, b;
    std::string force;  // two decimals, as the reference wrote it
    // Serves as the expected value of both the frequency and the consensus column.
    std::string freq;   // "100" when at or above Imin, else "0"
};

// The two link counts cover the whole network, while chosen holds only the links whose strengths
// are compared one by one. The order of nodes, hubs and mergeHubs matters, since they are compared
// as vectors.
struct Pinned {
    std::map<std::string, std::string> factors;  // residue code -> factor text
    std::vector<std::string> nodes;
    std::size_t links = 0;
    std::size_t linksKept = 0;
    std::string iminFloat;  // nine significant digits
    std::string iminText;   // as the network file prints it
    std::vector<std::string> hubs;
    std::vector<std::string> mergeHubs;
    std::vector<PinnedLink> chosen;
};

// The first word of a line decides where the rest goes; lines with an unknown key are ignored.
// Repeated keys append to their list, but a second factor row for the same code replaces the
// first. A missing field makes at() throw, so a truncated reference cannot pass as an empty value.
Pinned ReadPinned(const std::string& path)
{
    Pinned p;
    std::istringstream in(tvtest::ReadAll(path));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> w = Words(line);
        const std::string& key = w[0];
        if (key == "factor") p.factors[w.at(1)] = w.at(2);
        else if (key == "node") p.nodes.push_back(w.at(1));
        else if (key == "links") p.links = std::stoul(w.at(1));
        else if (key == "links_at_or_above_imin") p.linksKept = std::stoul(w.at(1));
        else if (key == "imin") {
            // The same Imin in two forms: the precise value for the numeric check and the rounded
            // text for the exact one.
            p.iminFloat = w.at(1);
            p.iminText = w.at(2);
        }
        else if (key == "hub") p.hubs.push_back(w.at(1));
        else if (key == "merge_hub") p.mergeHubs.push_back(w.at(1));
        else if (key == "link") p.chosen.push_back({w.at(1), w.at(2), w.at(3), w.at(4)});
    }
    return p;
}

// The parts of a text network file that the comparison reads.
struct TextNetwork {
    std::string imin;
    std::string nodeCount;
    std::vector<std::string> nodes;
    std::map<std::string, std::string> mol3, param;
    // Gets one entry per row, so a link printed twice raises the count, whereas the map below
    // would merge the two rows.
    std::vector<std::pair<std::string, std::string>> linkOrder;
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> links;  // force, freq, cons
    std::map<std::string, std::pair<std::string, std::string>> hubs;                 // freq, cons
};

// Keeps the name of the current block while reading: "BEG LINKS" sets it to LINKS and any END line
// clears it. Rows outside the four known blocks, or with fewer fields than their block needs, are
// skipped without an error, so a malformed row shows up only as a missing node, link or hub.
TextNetwork ReadTextNetwork(const std::string& text)
{
    TextNetwork net;
    std::istringstream in(text);
    std::string block;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("BEG ", 0) == 0) {
            block = line.substr(4);
            continue;
        }
        if (line.rfind("END ", 0) == 0) {
            block.clear();
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> w = Words(line);
        if (block == "HEADER") {
            if (w[0] == "Imin" && w.size() > 1) net.imin = w[1];
            if (w[0] == "NODES" && w.size() > 1) net.nodeCount = w[1];
        } else if (block == "MAP" && w.size() >= 5) {
            net.nodes.push_back(w[0]);
            net.mol3[w[0]] = w[2];
            net.param[w[0]] = w[4];
        } else if (block == "LINKS" && w.size() >= 5) {
            net.linkOrder.emplace_back(w[0], w[1]);
            // The key keeps the order in which the row prints the two nodes, so a lookup with the
            // ends swapped finds nothing.
            net.links[{w[0], w[1]}] = {w[2], w[3], w[4]};
        } else if (block == "HUBS" && w.size() >= 3) {
            net.hubs[w[0]] = {w[1], w[2]};
        }
    }
    return net;
}

class PinnedValues : public ::testing::TestWithParam<std::string> {
protected:
    // The reference is read before the run, so a structure without one fails before any
    // calculation. Googletest skips the test body after a fatal failure here, so the tests can
    // rely on both pinned and net being filled.
    void SetUp() override
    {
        ::setenv("TMPDIR", tmp.str().c_str(), 1);
        const std::string name = GetParam();
        pinned = ReadPinned(std::string(TV_TEST_DATA) + "/pinned/" + name + ".txt");
        ASSERT_FALSE(pinned.nodes.empty()) << "no reference values for " << name;
        // The program runs inside work and writes its .vgr there, so the structure is copied in
        // and the shipped data directory stays untouched.
        tvtest::WriteAll(work.file(name + ".pdb"), tvtest::ReadAll(std::string(TV_TEST_DATA) + "/" + name + ".pdb"));
        // An empty correlation file: the network needs no elastic-network run.
        tvtest::WriteAll(work.file("none.corr"), "");
        tvtest::RunResult r =
            tvtest::Tarvelix({"-fmt", "txt", "-calc", "-pdb", name + ".pdb", "-corrfile", "none.corr"}, work.str());
        ASSERT_EQ(r.status, 0) << r.err;
        net = ReadTextNetwork(tvtest::ReadAll(work.file(name + ".vgr")));
    }
    // The environment belongs to the whole process; without this, later tests would inherit the
    // path of a directory that is removed with this fixture.
    void TearDown() override { ::unsetenv("TMPDIR"); }

    tvtest::TempDir tmp;
    tvtest::TempDir work;
    Pinned pinned;
    TextNetwork net;
};

TEST_P(PinnedValues, NodeIdsInOrderOfFirstKeptAtom)
{
    EXPECT_EQ(net.nodes, pinned.nodes);
    EXPECT_EQ(net.nodeCount, std::to_string(pinned.nodes.size()));
}

TEST_P(PinnedValues, FactorsComputedFromTheStructure)
{
    for (const auto& [code, factor] : pinned.factors) {
        // Without this count, a residue code absent from the network would pass with nothing
        // compared.
        int seen = 0;
        for (const auto& node : net.nodes) {
            // Indexing with [] adds no entry here, because the MAP row that lists a node also
            // fills mol3 and param for it.
            if (net.mol3[node] != code) continue;
            ++seen;
            EXPECT_EQ(net.param[node], factor) << code << " at " << node;
        }
        EXPECT_GT(seen, 0) << "no node of " << code;
    }
}

TEST_P(PinnedValues, CriticalImin)
{
    EXPECT_EQ(net.imin, pinned.iminText);
    // Checks the rounding as well: 5e-6 is half a unit of the fifth decimal.
    EXPECT_NEAR(std::strtod(net.imin.c_str(), nullptr), std::strtod(pinned.iminFloat.c_str(), nullptr), 5e-6);
}

TEST_P(PinnedValues, LinkCountsAndChosenStrengths)
{
    EXPECT_EQ(net.linkOrder.size(), pinned.links);
    std::size_t kept = 0;
    // Counts over the map, where field 1 is the frequency; 100 marks a link at or above Imin.
    for (const auto& [key, values] : net.links)
        if (values[1] == "100") ++kept;
    EXPECT_EQ(kept, pinned.linksKept);
    for (const auto& link : pinned.chosen) {
        auto it = net.links.find({link.a, link.b});
        // Has to be fatal, since the iterator is dereferenced right after it.
        ASSERT_NE(it, net.links.end()) << "missing link " << link.a << " " << link.b;
        const std::vector<std::string>& v = it->second;
        // The tolerance is far below the 0.01 step of the reference, so a force of 3.15 fails
        // against 3.14.
        EXPECT_NEAR(std::strtod(v[0].c_str(), nullptr), std::strtod(link.force.c_str(), nullptr), 1e-4)
            << link.a << " " << link.b;
        EXPECT_EQ(v[1], link.freq) << "frequency of " << link.a << " " << link.b;
        EXPECT_EQ(v[2], link.freq) << "consensus of " << link.a << " " << link.b;
    }
}

// The calculation marks its hubs with frequency and consensus 100; the reload
// of the written file adds the hubs of the Imin cluster merge with frequency
// 100 and consensus 0. Every other node has 0 and 0.
TEST_P(PinnedValues, Hubs)
{
    std::vector<std::string> hubs, mergeHubs;
    // Walks the nodes rather than the hub map, which is sorted by id: the reference lists are
    // compared in node order. It also catches a node that has no hub row at all.
    for (const auto& node : net.nodes) {
        auto it = net.hubs.find(node);
        ASSERT_NE(it, net.hubs.end()) << "no hub row for " << node;
        const auto& [freq, cons] = it->second;
        if (freq == "100" && cons == "100") hubs.push_back(node);
        else if (freq == "100" && cons == "0") mergeHubs.push_back(node);
        else EXPECT_EQ(it->second, (std::pair<std::string, std::string>{"0", "0"})) << node;
    }
    EXPECT_EQ(hubs, pinned.hubs);
    EXPECT_EQ(mergeHubs, pinned.mergeHubs);
}

// Five tests on three structures give 15 calculations. The function supplies the suffix of the
// test name, such as s1hvr for 1hvr.
INSTANTIATE_TEST_SUITE_P(Structures, PinnedValues, ::testing::Values("1hvr", "1a8o", "4e43"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return "s" + info.param; });

}  // namespace
