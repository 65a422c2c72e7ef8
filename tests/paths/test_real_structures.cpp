// Shipped structures: the shortest paths of every pair in the paths table
// against a plain enumerator, and the files of a default run.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "e2e/shipped_network.h"
#include "e2e/stand_in_drawing.h"
#include "netfile/analysis_loader.h"
#include "paths/cmd_paths.h"
#include "paths_fixtures.h"
#include "support/run_binary.h"
#include "util/globalenv.h"
#include "util/linkkey.h"
#include "util/strings.h"

namespace {

using pathtest::InDir;

// Every shortest path between every two nodes of the selected links that
// are not linked themselves, from the smaller id to the larger, as texts
// (in no particular order). The nodes are numbered in id order.
std::vector<std::string> PlainAllShortestPaths(const std::vector<std::string>& links)
{
    std::map<std::string, std::set<std::string>> byName;
    for (const std::string& l : links) {
        std::vector<std::string> e = SplitLink(l);
        byName[e[0]].insert(e[1]);
        byName[e[1]].insert(e[0]);
    }
    std::vector<std::string> ids;
    std::map<std::string, int> number;
    for (const auto& [id, unused] : byName) {
        number[id] = static_cast<int>(ids.size());
        ids.push_back(id);
    }
    const int n = static_cast<int>(ids.size());
    std::vector<std::vector<int>> nb(static_cast<std::size_t>(n));
    for (const auto& [id, others] : byName)
        for (const std::string& o : others) nb[static_cast<std::size_t>(number[id])].push_back(number[o]);
    std::vector<std::string> out;
    for (int s = 0; s < n; ++s) {
        std::vector<int> dist(static_cast<std::size_t>(n), -1);
        dist[static_cast<std::size_t>(s)] = 0;
        std::vector<int> queue{s};
        for (std::size_t h = 0; h < queue.size(); ++h)
            for (int v : nb[static_cast<std::size_t>(queue[h])])
                if (dist[static_cast<std::size_t>(v)] < 0) {
                    dist[static_cast<std::size_t>(v)] = dist[static_cast<std::size_t>(queue[h])] + 1;
                    queue.push_back(v);
                }
        for (int t = s + 1; t < n; ++t) {
            if (dist[static_cast<std::size_t>(t)] < 2) continue;
            // Walk back from t through neighbours one step closer to s.
            std::vector<std::vector<int>> stack{{t}};
            while (!stack.empty()) {
                std::vector<int> p = stack.back();
                stack.pop_back();
                if (p.back() == s) {
                    std::vector<std::string> names;
                    for (auto it = p.rbegin(); it != p.rend(); ++it) names.push_back(ids[static_cast<std::size_t>(*it)]);
                    out.push_back(JoinStrings(names, "-"));
                    continue;
                }
                for (int u : nb[static_cast<std::size_t>(p.back())])
                    if (dist[static_cast<std::size_t>(u)] == dist[static_cast<std::size_t>(p.back())] - 1) {
                        std::vector<int> q = p;
                        q.push_back(u);
                        stack.push_back(q);
                    }
            }
        }
    }
    return out;
}

class RealStructure : public ::testing::TestWithParam<std::string> {};

TEST_P(RealStructure, TableHoldsEveryShortestPathOfEveryPair)
{
    SetDefaultEnv();
    const std::string id = GetParam();
    InDir dir;
    std::string why;
    ASSERT_TRUE(tvtest::CopyNetworkFiles(id, dir.Path(), &why)) << why;  // what -calc -pdb <id>.pdb writes
    const tvtest::StandInGnuplot gnuplot;  // the charts are looked at as files alone
    // A correlation minimum of 0 with mode a1t accepts every path.
    ASSERT_EQ(CmdPaths({id + ".vgr", "-corr", "0", "-corrmode", "a1t", "-writeptable", "true"}), 0);
    VGRClass net;
    LoadAnalysisNetwork(net, id + ".vgr");
    const std::vector<std::string> expected = PlainAllShortestPaths(net.vsSeleLinks);
    EXPECT_GT(expected.size(), 100u);
    // The paths of the rows, as many times each as the enumerator gives it.
    std::unordered_map<std::string_view, std::int64_t> count;
    for (const std::string& path : expected) ++count[path];
    const std::string table = dir.Read(id + "_pathstable.csv");
    std::vector<std::string> unexpected;
    std::int64_t rows = 0;
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        ++rows;
        // The second field: the path.
        const std::size_t from = std::min(line.find(','), line.size() - 1) + 1;
        const std::string_view path = std::string_view(line).substr(from, line.find(',', from) - from);
        if (auto it = count.find(path); it != count.end() && it->second > 0)
            --it->second;
        else
            unexpected.emplace_back(path);
    }
    std::vector<std::string> missing;
    for (const auto& [path, left] : count)
        if (left > 0) missing.emplace_back(path);
    std::sort(missing.begin(), missing.end());
    EXPECT_EQ(unexpected, std::vector<std::string>{}) << "rows no enumerated path is";
    EXPECT_EQ(missing, std::vector<std::string>{}) << "enumerated paths of no row";
    EXPECT_EQ(rows, static_cast<std::int64_t>(expected.size()));

    // The default run writes its scripts, tables, charts and log.
    ASSERT_EQ(CmdPaths({id + ".vgr", "-name", "def"}), 0);
    for (const char* f : {"def_metapath.vmd", "def_metapath.pml", "def_metapath.csv", "def_metapath_alllinks.csv",
                          "def_paths_len_dist.png", "def_paths_force_dist.png", "def_paths_corr_dist.png",
                          "def_paths_corrfract_dist.png", "def_paths_hubs_dist.png", "def_paths.log",
                          "def_pathstable_info.csv"})
        EXPECT_FALSE(dir.Read(f).empty()) << f;
    const std::string head = "VGR File    : " + id + ".vgr\nBase Name   : def\n";
    EXPECT_EQ(dir.Read("def_paths.log").substr(0, head.size()), head);
}

INSTANTIATE_TEST_SUITE_P(Shipped, RealStructure, ::testing::Values("1hvr", "1a8o"));

}  // namespace
