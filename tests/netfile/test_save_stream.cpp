// The save of a binary network written as its archive is produced: the
// bytes of the save that held the archive whole in one buffer and compressed
// it whole into another, wherever the archive is put together; a save that
// fails part way leaves neither a file nor scratch behind.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "netfile/binnet.h"
#include "netfile/cmd_netfile.h"
#include "netfile/netio.h"
#include "netfile/zlibtext.h"
#include "network/vgrclass.h"
#include "support/files.h"
#include "support/guard.h"
#include "support/outputs.h"
#include "support/own_tmpdir.h"
#include "support/run_binary.h"
#include "util/linkkey.h"

namespace {

const LoadParams kPlain{"no", true, "", "", -1.0f, -1.0f};

std::string Data(const std::string& name) { return std::string(TV_TEST_DATA) + "/" + name; }

// The save as it was made before: the whole archive in one buffer,
// compressed whole into a second one, behind the magic.
std::string WholeBufferSave(const VGRClass& net) { return "VGR3X" + CompressString(NetworkToArchive(net)); }

std::string RandomText(std::mt19937& rng, std::size_t maxLength)
{
    std::uniform_int_distribution<std::size_t> length(0, maxLength);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string s(length(rng), '\0');
    for (char& c : s) c = static_cast<char>(byte(rng));
    return s;
}

// A network with random members, up to `maxPairs` correlation pairs, a few
// stored structure texts; the values are random floats, so the archive
// compresses little and its stream spans many blocks.
VGRClass RandomNetwork(std::mt19937& rng, int maxNodes, int maxPairs)
{
    VGRClass net;
    net.Clear();
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    net.sName = "rand" + std::to_string(rng() % 1000);
    net.sDate = "Wed Dec 16 21:00:00 2026";
    net.fImin = value(rng);
    net.sSourceFile = RandomText(rng, 40);
    net.iNumOfNets = 1;
    net.vsNets = {net.sName};
    net.sType = "pdb";
    const int nodes = static_cast<int>(rng() % static_cast<unsigned>(maxNodes + 1));
    for (int i = 0; i < nodes; ++i) net.vsNodes.push_back("A:" + std::to_string(i) + ":ALA");
    net.iNumOfNodes = nodes;
    for (int i = 0; i + 1 < nodes; ++i) {
        if (rng() % 3 != 0) continue;
        const std::string key = MakeLinkKey(net.vsNodes[i], net.vsNodes[i + 1]);
        net.vsLinks.push_back(key);
        net.mLinkFreq[key] = value(rng);
        net.mLinkForce[key] = value(rng);
        net.mLinkCons[key] = value(rng);
        net.mLinkOwner[key] = net.sName;
    }
    net.iNumOfLinks = static_cast<int>(net.vsLinks.size());
    CorrPairsMap::Builder builder(CorrPairsMap::Builder::Combine::Last);
    const int pairs = static_cast<int>(rng() % static_cast<unsigned>(maxPairs + 1));
    for (int i = 0; i < pairs; ++i)
        builder.Add("B:" + std::to_string(rng() % 5000) + ":GLY", "C:" + std::to_string(rng() % 5000) + ":SER",
                    value(rng));
    net.mLinkCorr = builder.Finish();
    for (int i = 0, n = static_cast<int>(rng() % 3); i < n; ++i)
        net.mStoredPdbs["s" + std::to_string(i) + ".pdb"] = CompressString(RandomText(rng, 5000));
    return net;
}

struct Named {
    std::string name;
    VGRClass net;
};

// Random networks and the real ones of the test data, each as loaded.
std::vector<Named> Networks()
{
    std::vector<Named> out;
    std::mt19937 rng(48);
    for (int i = 0; i < 6; ++i) out.push_back({"random " + std::to_string(i), RandomNetwork(rng, 60, 4000)});
    Named empty{"empty", VGRClass()};
    empty.net.sName = "empty";
    out.push_back(std::move(empty));
    for (const char* file : {"netfile/small_text.vgr", "earlier/cut54_txt.vgr", "earlier/cut54_bin.vgr"}) {
        Named n{file, VGRClass()};
        testing::internal::CaptureStderr();  // the earlier build's correlations of no node
        LoadNetwork(n.net, Data(file), kPlain);
        testing::internal::GetCapturedStderr();
        out.push_back(std::move(n));
    }
    return out;
}

// Where a save puts its archive together: from which archive size on it
// goes into a scratch file.
struct Place {
    const char* name;
    std::uint64_t inFileFrom;  // 0: every archive in a scratch file
};
const Place kPlaces[] = {{"in memory", kArchiveInFileBytes}, {"in a scratch file", 0}};

class SaveStream : public tvtest::OwnTmpDirTest {
protected:
    tvtest::TempDir out;
};

TEST_F(SaveStream, EveryPlaceOfTheArchiveGivesTheBytesOfTheWholeBufferSave)
{
    for (const Named& n : Networks()) {
        const std::string whole = WholeBufferSave(n.net);
        EXPECT_TRUE(EncodeBinaryNetwork(n.net) == whole) << n.name;
        for (const Place& place : kPlaces) {
            SCOPED_TRACE(n.name + ", " + place.name);
            const std::string file = out.file("n.vgr");
            WriteBinaryNetworkFile(n.net, file, {}, place.inFileFrom);
            const std::string bytes = tvtest::ReadAll(file);
            EXPECT_TRUE(bytes == whole) << bytes.size() << " bytes against " << whole.size();
            // The archive is whole when `archived` is called: what it frees
            // is in the file all the same.
            VGRClass freed = n.net;
            bool called = false;
            WriteBinaryNetworkFile(
                freed, file,
                [&] {
                    CorrPairsMap().swap(freed.mLinkCorr);
                    freed.mStoredPdbs.clear();
                    called = true;
                },
                place.inFileFrom);
            EXPECT_TRUE(called);
            EXPECT_TRUE(tvtest::ReadAll(file) == whole);
            VGRClass back;
            EXPECT_NO_THROW(LoadNetworkFromMemory(back, bytes, "n.vgr", kPlain));
            EXPECT_EQ(back.mLinkCorr.size(), n.net.mLinkCorr.size());
            EXPECT_EQ(tvtest::FilesIn(out.str()), std::set<std::string>{"n.vgr"});
        }
    }
}

// The pairs of a streamed conversion, held in memory or going on into a
// scratch file from some size on (at once, after the first pair, inside the
// first piece, past a piece, never), give the bytes of the network holding
// them.
TEST_F(SaveStream, PairsGoingOnIntoAScratchFileGiveTheBytesOfTheNetworkHoldingThem)
{
    std::mt19937 rng(7);
    VGRClass net = RandomNetwork(rng, 30, 0);
    CorrPairsMap::Builder builder(CorrPairsMap::Builder::Combine::Last);
    for (int i = 0; i < 70000; ++i)
        builder.Add("P:" + std::to_string(i) + ":LYS", "Q:" + std::to_string(rng() % 90000) + ":ASP",
                    static_cast<float>(rng() % 100000) / 7.0f);
    net.mLinkCorr = builder.Finish();
    const std::string whole = WholeBufferSave(net);
    VGRClass without = net;
    without.mLinkCorr.clear();
    for (std::uint64_t from : {std::uint64_t{0}, std::uint64_t{30}, std::uint64_t{5000}, std::uint64_t{1500000},
                               kArchiveInFileBytes}) {
        SCOPED_TRACE(from);
        for (bool toFile : {false, true}) {
            CorrPairsArchive pairs(from);
            net.mLinkCorr.ForEachEntry([&pairs](const std::string& key, float v) { pairs.Add(key, v); });
            ASSERT_EQ(pairs.Count(), net.mLinkCorr.size());
            if (!toFile) {
                EXPECT_TRUE(EncodeBinaryNetwork(without, std::move(pairs)) == whole);
                continue;
            }
            without.sFileName = out.file("p.vgr");
            SaveBinaryNetwork(without, std::move(pairs));
            EXPECT_TRUE(tvtest::ReadAll(out.file("p.vgr")) == whole);
        }
    }
}

// -txt2bin of fixed text networks gives the very bytes the build before the
// streamed save wrote for them.
TEST_F(SaveStream, TextToBinaryGivesThePinnedBytes)
{
    struct Case {
        const char* text;
        const char* written;
        const char* pinned;
    } cases[] = {{"netfile/small_text.vgr", "small_bin.vgr", "netfile/txt2bin_small.vgr"},
                 {"earlier/cut54_txt.vgr", "cut54_txt_bin.vgr", "netfile/txt2bin_cut54.vgr"}};
    tvtest::InDirectory cwd(out.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The network keeps the name of the file it came from: the copy is
        // read by its base name, as the pinned bytes were made.
        const std::string base = std::filesystem::path(c.text).filename().string();
        std::filesystem::copy_file(Data(c.text), base, std::filesystem::copy_options::overwrite_existing);
        testing::internal::CaptureStderr();
        EXPECT_EQ(CmdTxt2Bin({base}), 0);
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(tvtest::ReadAll(c.written) == tvtest::ReadAll(Data(c.pinned)));
    }
}

// A save whose writes fail part way (the file size limit of the process is
// reached) ends with the writer's reason and leaves the earlier file as it
// was, no temporary file beside it and no scratch: in memory the network
// file's own writes fail, in a scratch file the archive's.
TEST_F(SaveStream, AWriteFailingPartWayLeavesNoFile)
{
    std::mt19937 rng(11);
    VGRClass net = RandomNetwork(rng, 20, 0);
    CorrPairsMap::Builder builder(CorrPairsMap::Builder::Combine::Last);
    for (int i = 0; i < 60000; ++i)
        builder.Add("P:" + std::to_string(i) + ":LYS", "Q:" + std::to_string(rng()) + ":ASP",
                    std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng));
    net.mLinkCorr = builder.Finish();
    const std::string file = out.file("big.vgr");
    const std::uint64_t stream = WholeBufferSave(net).size();
    ASSERT_GT(stream, std::uint64_t{1} << 19);  // more than the writer buffers
    // The saves: of the network held in memory, its archive put together in
    // memory or in a scratch file, and of its pairs taken in one by one and
    // gone on into a scratch file before the limit is set.
    VGRClass without = net;
    without.mLinkCorr.clear();
    without.sFileName = file;
    struct Case {
        const char* name;
        std::function<void()> save;
        const char* message;
    } cases[] = {
        {"in memory", [&] { WriteBinaryNetworkFile(net, file, {}, kArchiveInFileBytes); },
         "unable to write file: .*big.vgr: File too large"},
        {"in a scratch file", [&] { WriteBinaryNetworkFile(net, file, {}, 0); },
         "unable to write file: .*big.vgr: .*/archive: File too large"},
        {"pairs in a scratch file", nullptr, "unable to write file: .*big.vgr: .*File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tvtest::WriteAll(file, "earlier");
        const auto limitedSave = [&] {
            tvtest::Guard([&] {
                // Unwound before the error is reported, as every owner is
                // on the way to the command boundary.
                std::optional<CorrPairsArchive> pairs;
                if (!c.save) {
                    pairs.emplace(0);
                    net.mLinkCorr.ForEachEntry([&pairs](const std::string& key, float v) { pairs->Add(key, v); });
                }
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{stream / 2, RLIM_INFINITY};
                setrlimit(RLIMIT_FSIZE, &limit);
                if (c.save)
                    c.save();
                else
                    SaveBinaryNetwork(without, std::move(*pairs));
            });
            std::exit(0);
        };
        EXPECT_EXIT(limitedSave(), ::testing::ExitedWithCode(1), c.message);
        EXPECT_EQ(tvtest::ReadAll(file), "earlier");
        EXPECT_EQ(tvtest::FilesIn(out.str()), std::set<std::string>{"big.vgr"});
        EXPECT_TRUE(tvtest::FilesIn(tmp.str()).empty());
    }
}

}  // namespace
