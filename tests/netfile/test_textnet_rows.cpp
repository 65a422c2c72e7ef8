// Rows of a text network that no writer of this program makes are refused by
// the loader with the line and the reason, through both doors the commands
// load by: the file loader of the file commands and the analysis loader of
// the analyses (also as a command that leaves out the joint tables of the
// statistics loads it). Nothing is printed beside the refusal, and nothing is written.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "netfile/analysis_loader.h"
#include "netfile/netio.h"
#include "network/vgrclass.h"
#include "support/damaged_rows.h"
#include "support/files.h"
#include "support/outputs.h"
#include "support/run_binary.h"
#include "util/error.h"

namespace {

// What a load of net.vgr in `dir` threw, and what it printed.
struct Refusal {
    bool thrown = false;
    std::string message, out, err;
};

template <class Load>
Refusal LoadIn(const tvtest::TempDir& dir, Load&& load)
{
    Refusal r;
    tvtest::InDirectory in(dir.str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        VGRClass net;
        load(net);
    } catch (const FatalError& e) {
        r.thrown = true;
        r.message = e.what();
    }
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

// Both loaders refuse the file with the case's message and print nothing,
// and nothing is written beside it.
void ExpectBothLoadersRefuse(const tvtest::DamagedNetwork& c)
{
    tvtest::TempDir dir;
    tvtest::WriteAll(dir.file("net.vgr"), c.content);
    const Refusal byFile = LoadIn(dir, [](VGRClass& net) { LoadNetwork(net, "net.vgr", LoadParams{}); });
    const Refusal byAnalysis = LoadIn(dir, [](VGRClass& net) { LoadAnalysisNetwork(net, "net.vgr"); });
    // As a command that leaves out the joint tables of the statistics loads it.
    const Refusal withoutPairs = LoadIn(dir, [](VGRClass& net) {
        LoadRequest request;
        request.bTrjStatsPair = false;
        LoadAnalysisNetwork(net, "net.vgr", request);
    });
    for (const Refusal* r : {&byFile, &byAnalysis, &withoutPairs}) {
        const char* door = r == &byFile ? "file loader" : r == &byAnalysis ? "analysis loader" : "without the pairs";
        EXPECT_TRUE(r->thrown) << c.name << ", " << door;
        EXPECT_EQ(r->message, c.message) << c.name << ", " << door;
        EXPECT_EQ(r->out, "") << c.name << ", " << door;
        EXPECT_EQ(r->err, "") << c.name << ", " << door;
    }
    EXPECT_EQ(tvtest::FilesIn(dir.str()), std::set<std::string>{"net.vgr"}) << c.name;
}

}  // namespace

TEST(TextNetworkRows, EveryDamagedRowIsRefusedWithItsLine)
{
    std::vector<tvtest::DamagedNetwork> cases;
    ASSERT_NO_FATAL_FAILURE(tvtest::MakeDamagedRows(cases));
    for (const tvtest::DamagedNetwork& c : cases) ExpectBothLoadersRefuse(c);
}

// Damage whose refusal once named another cause, in either form.
TEST(TextNetworkRows, RefusalsNameTheTrueCause)
{
    VGRClass net;
    LoadNetwork(net, std::string(TV_TEST_DATA) + "/netfile/small_text.vgr", LoadParams{});
    std::vector<tvtest::DamagedNetwork> cases;
    ASSERT_NO_FATAL_FAILURE(tvtest::MakeMisreadNetworks(cases, EncodeNetwork(net, "bin")));
    for (const tvtest::DamagedNetwork& c : cases) ExpectBothLoadersRefuse(c);
}
