// The packed correlations in both file forms: the archive holds exactly the
// bytes cereal writes for a std::map<std::string, float> of the same pairs,
// reading an archive keeps what std::map's emplace_hint would keep, and the
// shipped networks save back to their own correlation rows and bytes.
#include <gtest/gtest.h>

#include <cereal/archives/portable_binary.hpp>
#include <cereal/types/map.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/utility.hpp>
#include <cereal/types/vector.hpp>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "netfile/binnet.h"
#include "netfile/netio.h"
#include "netfile/textnet.h"
#include "netfile/zlibtext.h"
#include "support/guard.h"
#include "support/run_binary.h"
#include "util/globalenv.h"
#include "util/linkkey.h"

namespace {

using RefMap = std::map<std::string, float>;

template <class T>
std::string CerealBytes(const T& value)
{
    std::ostringstream out;
    {
        cereal::PortableBinaryOutputArchive ar(out);
        ar(value);
    }
    return out.str().substr(1);  // without the archive's byte-order flag
}

// The std::map form of a map archive, entries as given (any order, repeats).
std::string MapItemsBytes(const std::vector<std::pair<std::string, float>>& items)
{
    std::ostringstream out;
    {
        cereal::PortableBinaryOutputArchive ar(out);
        ar(cereal::make_size_tag(static_cast<cereal::size_type>(items.size())));
        for (const auto& [k, v] : items) ar(k, v);
    }
    return out.str().substr(1);
}

std::string RandomName(std::mt19937& rng)
{
    static const std::vector<std::string> pool = {"A:ALA:1", "A:ALA:10", "A:ALA:100", "B:GLY:2", "W:WAT:HOH_7",
                                                  "", "x", std::string("x\x01", 2), "x\xe9", "LIG:XK2:263"};
    return pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)];
}

std::string RandomKey(std::mt19937& rng)
{
    switch (std::uniform_int_distribution<int>(0, 7)(rng)) {
        case 0: return RandomName(rng);
        case 1: return RandomName(rng) + '\x07' + RandomName(rng) + '\x07';
        default: return MakeLinkKey(RandomName(rng), RandomName(rng)) + (rng() % 3 == 0 ? std::to_string(rng() % 50) : "");
    }
}

// The archive of an otherwise empty network around the given correlation
// bytes: the archive of the empty network split where its empty map lies.
struct EmptyNetAround {
    std::string before, after;
};

EmptyNetAround SplitAtCorr()
{
    VGRClass net;
    net.sDate.clear();
    const std::string empty = NetworkToArchive(net);
    net.mLinkCorr["m"] = 1.0f;
    const std::string one = NetworkToArchive(net);
    std::size_t p = 0;
    while (p < empty.size() && empty[p] == one[p]) ++p;
    return {empty.substr(0, p), empty.substr(p + 8)};
}

}  // namespace

TEST(CorrStorage, ArchiveHoldsTheStdMapBytes)
{
    const EmptyNetAround around = SplitAtCorr();
    for (unsigned seed = 1; seed <= 30; ++seed) {
        std::mt19937 rng(seed);
        RefMap ref;
        VGRClass bulk, single;
        bulk.sDate.clear();
        single.sDate.clear();
        CorrPairsMap::Builder builder(CorrPairsMap::Builder::Combine::Last);
        const int n = seed == 30 ? 100000 : 500;
        for (int i = 0; i < n; ++i) {
            const std::string key = RandomKey(rng);
            const float v = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
            ref[key] = v;
            single.mLinkCorr[key] = v;
            builder.AddKey(key, v);
        }
        bulk.mLinkCorr = builder.Finish();
        const std::string want = around.before + CerealBytes(ref) + around.after;
        EXPECT_EQ(NetworkToArchive(bulk), want) << "seed " << seed;
        EXPECT_EQ(NetworkToArchive(single), want) << "seed " << seed;

        // And back: the same pairs, in the same order.
        VGRClass back;
        ArchiveToNetwork(back, want);
        EXPECT_EQ(RefMap(back.mLinkCorr.begin(), back.mLinkCorr.end()), ref) << "seed " << seed;
        EXPECT_EQ(NetworkToArchive(back), want) << "seed " << seed;
    }
}

TEST(CorrStorage, ArchiveOutOfOrderOrRepeatedKeepsTheFirstEntry)
{
    const EmptyNetAround around = SplitAtCorr();
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::pair<std::string, float>> items;
        RefMap ref;
        for (int i = 0; i < 300; ++i) {
            items.emplace_back(RandomKey(rng), static_cast<float>(i));
            ref.emplace_hint(ref.end(), items.back().first, items.back().second);
        }
        VGRClass net;
        ArchiveToNetwork(net, around.before + MapItemsBytes(items) + around.after);
        EXPECT_EQ(RefMap(net.mLinkCorr.begin(), net.mLinkCorr.end()), ref) << "round " << round;
    }
}

// Each shipped network, loaded and saved in both forms, gives the bytes a
// second load and save gives, with its correlations unchanged; a binary one
// gives back the archive of its file.
TEST(CorrStorage, ShippedNetworksKeepTheirCorrelationsThroughBothForms)
{
    const std::string data = TV_TEST_DATA;
    for (const char* name : {"/netcmd/net.vgr", "/netcmd/net_bin.vgr", "/netcmd/golden_pdz3_txt.vgr",
                             "/netfile/small_text.vgr", "/trjplots/wt.vgr", "/trjplots/mut.vgr"}) {
        const std::string file = data + name;
        VGRClass net;
        LoadNetwork(net, file, {"no", false, "", "", 0.0f, 0.0f});
        const std::string content = ReadFileToString(file);
        if (!IsTextNetworkContent(content)) {
            // The archive of the loaded network is the file's archive.
            EXPECT_EQ(NetworkToArchive(net), DecompressString(content.substr(5))) << name;
        }
        // Either form, reloaded and saved again, gives the same bytes.
        for (const char* form : {"txt", "bin"}) {
            vgrenv.sOutFormat = form;
            const std::string once = EncodeNetwork(net, vgrenv.sOutFormat);
            VGRClass again;
            LoadNetworkFromMemory(again, once, file, {"no", false, "", "", 0.0f, 0.0f});
            EXPECT_EQ(EncodeNetwork(again, vgrenv.sOutFormat), once) << name << " " << form;
            EXPECT_TRUE(again.mLinkCorr == net.mLinkCorr) << name << " " << form;
        }
        vgrenv.sOutFormat = "bin";
    }
}

// A text save of several megabytes is written in pieces as it is formatted;
// the file holds exactly the formatted text.
TEST(CorrStorage, StreamedTextSaveIsTheFormattedText)
{
    VGRClass net;
    net.sName = "big";
    CorrPairsMap::Builder builder(CorrPairsMap::Builder::Combine::Last);
    for (int i = 0; i < 400; ++i)
        for (int j = i + 1; j < 400; ++j) builder.Add("A:ALA:" + std::to_string(i), "B:GLY:" + std::to_string(j), 0.25f);
    net.mLinkCorr = builder.Finish();
    tvtest::TempDir dir;
    net.sFileName = dir.file("big.vgr");
    WriteTextNetwork(net);
    const std::string text = FormatTextNetwork(net);
    ASSERT_GT(text.size(), std::size_t{2} << 20);  // several pieces
    EXPECT_TRUE(ReadFileToString(net.sFileName) == text);

    // A write that fails half-way, on the thread that formats the rows or
    // the one that writes them: the run's error, and nothing left.
    const std::string failing = dir.file("failing.vgr");
    net.sFileName = failing;
    EXPECT_EXIT(tvtest::Guard([&] {
                    std::signal(SIGXFSZ, SIG_IGN);
                    const rlimit small{std::size_t{1} << 20, std::size_t{1} << 20};
                    setrlimit(RLIMIT_FSIZE, &small);
                    WriteTextNetwork(net);
                }),
                ::testing::ExitedWithCode(1), "unable to write file: .*failing.vgr: File too large");
    EXPECT_FALSE(std::filesystem::exists(failing));
}
