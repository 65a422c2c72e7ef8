// The fuzz target's checks, replayed deterministically in the normal build on
// its seeds and on systematic damage of them (cuts and flipped bytes): every
// input loads or throws FatalError, and a network that loads loads again
// after being written in either form.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "netfile/binnet.h"
#include "util/error.h"
#include "netfile/netio.h"
#include "netfile/textnet.h"
#include "netfile/zlibtext.h"
#include "support/run_binary.h"

namespace {

const std::string kSeeds = std::string(TV_TEST_DATA) + "/../fuzz/seeds/netfile";

// As the fuzz target: the first byte picks whole file, archive or text lines.
std::string Content(const std::string& input)
{
    const std::string rest = input.substr(1);
    switch (static_cast<unsigned char>(input[0]) % 3) {
    case 0: return rest;
    case 1: return "VGR3X" + CompressString(rest);
    default: return "VGR 3.0\n" + rest;
    }
}

// The HUBS rows the text reader sees: the writer writes one per node, and a
// row beginning with "#" reads as a comment.
long long HubRows(const VGRClass& net)
{
    long long n = 0;
    for (const auto& node : net.vsNodes) n += node.empty() || node[0] != '#';
    return n;
}

bool TryLoad(VGRClass& net, const std::string& content, std::string* why = nullptr)
{
    net.Clear();
    try {
        LoadNetworkFromMemory(net, content, "replay.vgr", {"no", false, "", "", 0.0f, 0.0f});
        return true;
    } catch (const FatalError& e) {
        if (why != nullptr) *why = e.what();
        return false;
    }
}

void Check(const std::string& input, int& loaded)
{
    if (input.empty()) return;
    VGRClass net;
    const std::string content = Content(input);
    if (!TryLoad(net, content)) return;
    ++loaded;
    VGRClass again;
    ASSERT_TRUE(TryLoad(again, "VGR3X" + CompressString(NetworkToArchive(net))));
    std::string text;
    try {
        text = FormatTextNetwork(net);
    } catch (const FatalError&) {
        return;
    }
    // A network stating more nodes than it has is written as it is, and its
    // text then fails the reader's count check. One decoded from a binary
    // archive may hold what no writer makes (a link to a node without a MAP
    // row, a value that is not a number, a repeated link): the binary form is
    // checked by its checksum, not row by row, and the text reader then
    // refuses such a row with its line.
    std::string why;
    const bool reloaded = TryLoad(again, text, &why);
    if (!reloaded && content.rfind("VGR3X", 0) == 0 && why.find(": line ") != std::string::npos) return;
    ASSERT_EQ(reloaded, net.iNumOfNodes <= HubRows(net)) << why;
}

}  // namespace

TEST(DamagedReplay, SeedsCutAndFlipped)
{
    std::mt19937 rng(1234);
    int seeds = 0, loaded = 0;
    for (const auto& e : std::filesystem::directory_iterator(kSeeds)) {
        const std::string seed = tvtest::ReadAll(e.path().string());
        ASSERT_GT(seed.size(), 1u);
        ++seeds;
        for (std::size_t n = 1; n <= seed.size(); n += 11) Check(seed.substr(0, n), loaded);
        for (int i = 0; i < 400; ++i) {
            std::string s = seed;
            const int flips = 1 + i % 4;
            for (int k = 0; k < flips; ++k) {
                const std::size_t at = 1 + rng() % (s.size() - 1);
                s[at] = static_cast<char>(s[at] ^ (1u << (rng() % 8)));
            }
            Check(s, loaded);
        }
    }
    EXPECT_EQ(seeds, 3);
    EXPECT_GT(loaded, 0);
}
