// The save of a binary network compressed as its archive is produced, on
// threads, into the network file: the archive of the save that held it whole
// in one buffer and compressed it whole into another, in one zlib stream that
// the earlier loaders take; a save that fails part way leaves neither a file
// nor scratch behind.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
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
#include "netfile/parallelzlib.h"
#include "netfile/zlibtext.h"
#include "network/vgrclass.h"
#include "support/files.h"
#include "support/guard.h"
#include "support/inflate.h"
#include "support/outputs.h"
#include "support/own_tmpdir.h"
#include "support/run_binary.h"
#include "util/globalenv.h"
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

// Random networks (archives of 13 to 31 KB: several blocks of 5000 bytes,
// hundreds of 61) and the real ones of the test data, each as loaded.
std::vector<Named> Networks()
{
    std::vector<Named> out;
    std::mt19937 rng(48);
    for (int i = 0; i < 6; ++i) out.push_back({"random " + std::to_string(i), RandomNetwork(rng, 60, 800)});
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

// zlib's own inflate of what follows the magic, as every earlier build's
// loader inflates it.
std::string EarlierInflate(const std::string& file, bool& whole)
{
    const std::string archive = tvtest::InflatedArchive(file, whole);
    EXPECT_TRUE(whole);
    return archive;
}

// The archive a whole-buffer save holds.
std::string ArchiveOf(const std::string& wholeSave) { return DecompressString(wholeSave.substr(5)); }

// The file a save wrote holds `archive` (that of the whole-buffer save), and
// is one zlib stream to its last byte; gives what it holds.
std::string ExpectArchiveOfWholeSave(const std::string& file, const std::string& archive)
{
    bool complete = false;
    std::string inflated = EarlierInflate(file, complete);
    EXPECT_TRUE(complete);
    EXPECT_TRUE(inflated == archive) << inflated.size() << " archive bytes";
    return inflated;
}

// The thread counts and block sizes of the saves: the default block, small
// ones, and blocks of a few bytes that cut every member.
const unsigned kThreads[] = {1, 2, 3, 8};
const std::size_t kBlocks[] = {kZlibBlockBytes, 5000, 61};

class SaveStream : public tvtest::OwnTmpDirTest {
protected:
    tvtest::TempDir out;
};

TEST_F(SaveStream, EveryThreadCountAndBlockGivesTheArchiveOfTheWholeBufferSave)
{
    for (const Named& n : Networks()) {
        // What every save must hold, made once for the network.
        const std::string archive = ArchiveOf(WholeBufferSave(n.net));
        ASSERT_TRUE(archive == NetworkToArchive(n.net)) << n.name;
        for (const std::size_t block : kBlocks) {
            std::string first;
            for (const unsigned threads : kThreads) {
                SCOPED_TRACE(n.name + ", block " + std::to_string(block) + ", threads " + std::to_string(threads));
                const std::string file = out.file("n.vgr");
                // The members are all in the stream when `archived` is
                // called, with nothing of them in TMPDIR: what it frees is in
                // the file all the same.
                VGRClass freed = n.net;
                bool called = false;
                WriteBinaryNetworkFile(
                    freed, file, threads,
                    [&] {
                        EXPECT_TRUE(tvtest::FilesIn(tmp.str()).empty());
                        CorrPairsMap().swap(freed.mLinkCorr);
                        freed.mStoredPdbs.clear();
                        called = true;
                    },
                    block);
                EXPECT_TRUE(called);
                const std::string bytes = tvtest::ReadAll(file);
                // The same bytes on every thread count, and in memory.
                if (threads == kThreads[0]) first = bytes;
                EXPECT_TRUE(bytes == first);
                EXPECT_TRUE(EncodeBinaryNetwork(n.net, threads, block) == first);
                EXPECT_EQ(tvtest::FilesIn(out.str()), std::set<std::string>{"n.vgr"});
                // What follows depends on the bytes alone: once for the bytes
                // of the first thread count, and again for any others.
                if (threads != kThreads[0] && bytes == first) continue;
                const std::string inflated = ExpectArchiveOfWholeSave(bytes, archive);
                // The loader takes it back, as the earlier loaders did: the
                // whole stream inflated, then the archive read.
                VGRClass back;
                EXPECT_NO_THROW(LoadNetworkFromMemory(back, bytes, "n.vgr", kPlain));
                EXPECT_EQ(back.mLinkCorr.size(), n.net.mLinkCorr.size());
                VGRClass earlier;
                EXPECT_NO_THROW(ArchiveToNetwork(earlier, inflated));
                EXPECT_TRUE(NetworkToArchive(earlier) == archive);
            }
        }
    }
}

// The stream the previous build wrote: zlib's deflate at level 7 on blocks
// primed with the 32 KiB before them, each ended by a sync flush, the last
// by the final block, behind zlib's header of that level.
std::string PrimedZlibBlocks(const std::string& archive, std::size_t block)
{
    std::string out("\x78\xda", 2);
    for (std::size_t at = 0;; at += block) {
        z_stream zs{};
        EXPECT_EQ(deflateInit2(&zs, 7, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
        const std::size_t from = at > 32768 ? at - 32768 : 0;
        if (at > 0) deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(archive.data() + from), static_cast<uInt>(at - from));
        const std::size_t n = std::min(block, archive.size() - at);
        const bool last = at + n == archive.size();
        std::string piece(deflateBound(&zs, n) + 16, '\0');
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(archive.data() + at));
        zs.avail_in = static_cast<uInt>(n);
        zs.next_out = reinterpret_cast<Bytef*>(piece.data());
        zs.avail_out = static_cast<uInt>(piece.size());
        EXPECT_EQ(deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH), last ? Z_STREAM_END : Z_OK);
        out.append(piece.data(), piece.size() - zs.avail_out);
        deflateEnd(&zs);
        if (last) break;
    }
    const auto adler = static_cast<std::uint32_t>(adler32(1, reinterpret_cast<const Bytef*>(archive.data()), static_cast<uInt>(archive.size())));
    for (const int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>((adler >> shift) & 0xff));
    return out;
}

// What the earlier builds wrote still loads: the one-shot libdeflate stream
// of the build before the threaded save (the network files of the test data
// and the whole-buffer save), and the previous build's primed zlib blocks;
// each gives back the network the save now writes the same archive of.
TEST_F(SaveStream, FilesOfTheEarlierBuildsLoad)
{
    for (const Named& n : Networks()) {
        const std::string archive = NetworkToArchive(n.net);
        // The network as the loader gives back the file the save writes now.
        VGRClass now;
        LoadNetworkFromMemory(now, EncodeBinaryNetwork(n.net, 3, 5000), "n.vgr", kPlain);
        std::vector<std::pair<std::string, std::string>> files = {{"one-shot libdeflate", WholeBufferSave(n.net)}};
        for (const std::size_t block : {std::size_t{61}, std::size_t{5000}, kZlibBlockBytes})
            files.emplace_back("primed zlib blocks of " + std::to_string(block), "VGR3X" + PrimedZlibBlocks(archive, block));
        for (const auto& [how, bytes] : files) {
            SCOPED_TRACE(n.name + ", " + how);
            bool whole = false;
            EXPECT_TRUE(tvtest::InflatedArchive(bytes, whole) == archive);
            EXPECT_TRUE(whole);
            VGRClass back;
            ASSERT_NO_THROW(LoadNetworkFromMemory(back, bytes, "n.vgr", kPlain));
            EXPECT_TRUE(NetworkToArchive(back) == NetworkToArchive(now));
        }
    }
    for (const char* file : {"earlier/cut54_bin.vgr", "netfile/txt2bin_small.vgr", "netfile/txt2bin_cut54.vgr"}) {
        SCOPED_TRACE(file);
        const std::string bytes = tvtest::ReadAll(Data(file));
        VGRClass back;
        testing::internal::CaptureStderr();
        EXPECT_NO_THROW(LoadNetworkFromMemory(back, bytes, file, kPlain));
        testing::internal::GetCapturedStderr();
        bool whole = false;
        EXPECT_TRUE(tvtest::InflatedArchive(EncodeBinaryNetwork(back, 1), whole) == NetworkToArchive(back));
        EXPECT_TRUE(whole);
    }
}

// The pairs of a streamed conversion, compressed as they come and spliced
// into the save, give the archive of the network holding them. The pairs
// fill several of the 64 KiB pieces the compressor is handed, and span
// hundreds of the small blocks.
TEST_F(SaveStream, PairsTakenOneByOneGiveTheArchiveOfTheNetworkHoldingThem)
{
    std::mt19937 rng(7);
    VGRClass net = RandomNetwork(rng, 30, 0);
    CorrPairsMap::Builder builder(CorrPairsMap::Builder::Combine::Last);
    for (int i = 0; i < 7000; ++i)
        builder.Add("P:" + std::to_string(i) + ":LYS", "Q:" + std::to_string(rng() % 90000) + ":ASP",
                    static_cast<float>(rng() % 100000) / 7.0f);
    net.mLinkCorr = builder.Finish();
    VGRClass none = net;
    CorrPairsMap().swap(none.mLinkCorr);
    VGRClass without = net;
    without.mLinkCorr.clear();
    for (const VGRClass* holding : {&net, &none}) {
        const std::string whole = ArchiveOf(WholeBufferSave(*holding));
        if (holding == &net) {
            ASSERT_GT(whole.size(), std::size_t{3} << 16);
        }
        for (const std::size_t block : {kZlibBlockBytes, std::size_t{4999}, std::size_t{301}}) {
            for (const unsigned threads : {1u, 3u, 8u}) {
                SCOPED_TRACE("block " + std::to_string(block) + ", threads " + std::to_string(threads));
                const auto take = [&] {
                    CorrPairsArchive pairs(threads, block);
                    holding->mLinkCorr.ForEachEntry([&pairs](const std::string& key, float v) { pairs.Add(key, v); });
                    EXPECT_EQ(pairs.Count(), holding->mLinkCorr.size());
                    return pairs;
                };
                ExpectArchiveOfWholeSave(EncodeBinaryNetwork(without, take(), threads), whole);
                without.sFileName = out.file("p.vgr");
                SaveBinaryNetwork(without, take(), threads);
                ExpectArchiveOfWholeSave(tvtest::ReadAll(out.file("p.vgr")), whole);
            }
        }
    }
}

// -txt2bin of fixed text networks gives the archive the build before wrote
// for them, on one thread and on several.
TEST_F(SaveStream, TextToBinaryGivesThePinnedArchive)
{
    struct Case {
        const char* text;
        const char* written;
        const char* pinned;
    } cases[] = {{"netfile/small_text.vgr", "small_bin.vgr", "netfile/txt2bin_small.vgr"},
                 {"earlier/cut54_txt.vgr", "cut54_txt_bin.vgr", "netfile/txt2bin_cut54.vgr"}};
    tvtest::InDirectory cwd(out.path());
    const GlobalEnv saved = vgrenv;
    for (const int tnum : {1, 8}) {
        vgrenv.iNumOfThreads = tnum;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.text) + ", -tnum " + std::to_string(tnum));
            // The network keeps the name of the file it came from: the copy is
            // read by its base name, as the pinned bytes were made.
            const std::string base = std::filesystem::path(c.text).filename().string();
            std::filesystem::copy_file(Data(c.text), base, std::filesystem::copy_options::overwrite_existing);
            testing::internal::CaptureStderr();
            EXPECT_EQ(CmdTxt2Bin({base}), 0);
            testing::internal::GetCapturedStderr();
            ExpectArchiveOfWholeSave(tvtest::ReadAll(c.written), ArchiveOf(tvtest::ReadAll(Data(c.pinned))));
        }
    }
    vgrenv = saved;
}

// A save whose writes fail part way (the file size limit of the process is
// reached) ends with "error: " and the network file's name and reason, and
// leaves the earlier file as it was, no temporary file beside it and nothing
// in TMPDIR, on one thread and on several.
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
    VGRClass without = net;
    without.mLinkCorr.clear();
    without.sFileName = file;
    for (const unsigned threads : {1u, 8u}) {
        for (const bool streamedPairs : {false, true}) {
            SCOPED_TRACE(std::to_string(threads) + (streamedPairs ? " threads, pairs taken one by one" : " threads"));
            tvtest::WriteAll(file, "earlier");
            const auto limitedSave = [&] {
                tvtest::Guard([&] {
                    // Unwound before the error is reported, as every owner is
                    // on the way to the command boundary.
                    std::optional<CorrPairsArchive> pairs;
                    if (streamedPairs) {
                        pairs.emplace(threads, 20000);
                        net.mLinkCorr.ForEachEntry([&pairs](const std::string& key, float v) { pairs->Add(key, v); });
                    }
                    std::signal(SIGXFSZ, SIG_IGN);
                    const rlimit limit{stream / 2, RLIM_INFINITY};
                    setrlimit(RLIMIT_FSIZE, &limit);
                    if (streamedPairs)
                        SaveBinaryNetwork(without, std::move(*pairs), threads);
                    else
                        WriteBinaryNetworkFile(net, file, threads, {}, 20000);
                });
                std::exit(0);
            };
            EXPECT_EXIT(limitedSave(), ::testing::ExitedWithCode(1),
                        "^error: unable to write file: .*/big.vgr: File too large\n$");
            EXPECT_EQ(tvtest::ReadAll(file), "earlier");
            EXPECT_EQ(tvtest::FilesIn(out.str()), std::set<std::string>{"big.vgr"});
            EXPECT_TRUE(tvtest::FilesIn(tmp.str()).empty());
        }
    }
}

}  // namespace
