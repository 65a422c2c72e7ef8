// The joint tables of the trajectory statistics serialised in pieces, the
// counted ones on threads: the bytes of the member as the archive writer
// wrote it table by table, in the same pieces on any number of threads.
#include <gtest/gtest.h>

#include <cereal/archives/portable_binary.hpp>

#include <chrono>
#include <future>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "netfile/binnet.h"
#include "netfile/statpairs_archive.h"
#include "netfile/zlibtext.h"
#include "netfixtures.h"
#include "support/run_binary.h"
#include "util/error.h"

namespace {

// The member as the archive wrote it before: a count, then each table's two
// names, its count of cells and every cell, through cereal.
std::string LiteralMember(const TrjStatPairs& pairs)
{
    std::ostringstream out;
    {
        cereal::PortableBinaryOutputArchive ar(out);
        ar(cereal::make_size_tag(static_cast<cereal::size_type>(pairs.size())));
        pairs.ForEachTable([&](const std::string& a, const std::string& b, std::span<const TrjStatPairs::Cell> cells) {
            for (const std::string* s : {&a, &b}) {
                ar(cereal::make_size_tag(static_cast<cereal::size_type>(s->size())));
                ar(cereal::binary_data(s->data(), s->size()));
            }
            ar(cereal::make_size_tag(static_cast<cereal::size_type>(cells.size())));
            for (const TrjStatPairs::Cell& c : cells) ar(c.x, c.y, c.value);
        });
    }
    return out.str().substr(1);  // without the archive's byte-order flag
}

std::vector<std::string> Pieces(const TrjStatPairs& pairs, unsigned threads)
{
    std::vector<std::string> pieces;
    PutStatPairsArchive(pairs, threads, [&](std::string&& p) { pieces.push_back(std::move(p)); });
    return pieces;
}

std::string Joined(const std::vector<std::string>& pieces)
{
    std::string all;
    for (const std::string& p : pieces) all += p;
    return all;
}

// Frame rows of `width` statistics over `frames` frames, of a few values
// each, under names whose name order is not their list order.
FrameStatRows RandomRows(std::mt19937& rng, std::size_t width, std::size_t frames)
{
    FrameStatRows rows;
    for (std::size_t i = 0; i < width; ++i)
        rows.names.push_back((i % 3 == 0 ? "Z" : "A:L:") + std::to_string(rng() % 100000) + "x" + std::to_string(i));
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t i = 0; i < width; ++i) rows.values.push_back(int(rng() % (1 + i % 6)));
    return rows;
}

// The small network with the tables of `width` random statistics over
// `frames` frames, counted and scaled as a run counts them.
VGRClass CountedNetwork(std::mt19937& rng, std::size_t width, std::size_t frames)
{
    VGRClass net = nftest::SmallNetwork();
    net.mTrjStatsPair.clear();
    net.mTrjStatsPair.AddFrameRows(RandomRows(rng, width, frames));
    net.mTrjStatsPair.ScaleToPercent(static_cast<float>(frames));
    return net;
}

}  // namespace

TEST(StatPairsArchive, CountedTablesGiveTheWrittenBytesInTheSamePiecesOnAnyThreads)
{
    std::mt19937 rng(12);
    struct Shape {
        std::size_t width, frames;
    } shapes[] = {{0, 0}, {1, 4}, {2, 1}, {9, 7}, {70, 30}, {420, 12}};
    for (const Shape& s : shapes) {
        SCOPED_TRACE(std::to_string(s.width) + " statistics");
        TrjStatPairs counted;
        counted.AddFrameRows(RandomRows(rng, s.width, s.frames));
        if (s.frames > 0) counted.ScaleToPercent(float(s.frames));
        const std::string literal = LiteralMember(counted);
        const std::vector<std::string> one = Pieces(counted, 1);
        EXPECT_TRUE(Joined(one) == literal);
        for (const unsigned threads : {2u, 3u, 8u}) EXPECT_TRUE(Pieces(counted, threads) == one) << threads;
        // The same tables held as rows, as a file gives them.
        const TrjStatPairs rows = TrjStatPairs::FromMap(counted.ToMap());
        EXPECT_TRUE(Joined(Pieces(rows, 4)) == literal);
        for (const std::string& p : one) EXPECT_LT(p.size(), std::size_t{8} << 20);
    }
}

// A failure on the way (the output refusing a piece) comes out on the
// calling thread, once the threads have stopped; it never hangs.
TEST(StatPairsArchive, AFailingOutputStopsTheThreads)
{
    std::mt19937 rng(3);
    TrjStatPairs counted;
    counted.AddFrameRows(RandomRows(rng, 500, 20));
    for (const int failAt : {0, 1, 3}) {
        auto run = std::async(std::launch::async, [&] {
            int n = 0;
            try {
                PutStatPairsArchive(counted, 6, [&](std::string&&) {
                    if (n++ == failAt) throw std::runtime_error("no space left");
                });
            } catch (const std::runtime_error& e) {
                return std::string(e.what());
            }
            return std::string("no failure");
        });
        ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "hangs";
        EXPECT_EQ(run.get(), "no space left");
    }
}

// The save of a network whose tables are counted from its frames: the same
// file on any number of threads, and its archive the archive of the network
// read back. The tables are three pieces of a megabyte and more, each a
// block of the stream and a short one: more blocks than one or two threads
// hold in flight.
TEST(StatPairsArchive, ASaveOfCountedTablesIsTheSameFileOnAnyThreads)
{
    std::mt19937 rng(21);
    const VGRClass net = CountedNetwork(rng, 200, 16);
    ASSERT_GE(Pieces(net.mTrjStatsPair, 1).size(), 3u);
    const std::string one = EncodeBinaryNetwork(net, 1);
    for (const unsigned threads : {2u, 8u}) EXPECT_TRUE(EncodeBinaryNetwork(net, threads) == one) << threads;
    const std::string archive = DecompressString(std::string_view(one).substr(5));
    VGRClass back;
    ArchiveToNetwork(back, archive);
    EXPECT_TRUE(back.mTrjStatsPair == net.mTrjStatsPair);
    EXPECT_TRUE(NetworkToArchive(back) == archive);
}

// A network whose tables are made ahead of its save saves the same bytes,
// whether the save reaches them at once, once they are all made or while the
// work waits for it at its bound, for
// tables of several pieces and of one short piece, in whole and in tiny
// blocks.
TEST(StatPairsHeadStart, TheSaveIsTheSameBytesWheneverItReachesTheTables)
{
    std::mt19937 rng(5);
    for (const auto& [width, frames] : {std::pair{200u, 16u}, std::pair{12u, 4u}}) {
        const VGRClass net = CountedNetwork(rng, width, frames);
        for (const std::size_t block : {kZlibBlockBytes, std::size_t{4096}}) {
            // The save without a head start, the same bytes on any threads.
            const std::string plain = EncodeBinaryNetwork(net, 2, block);
            for (const unsigned threads : {2u, 8u}) {
                SCOPED_TRACE(testing::Message() << width << " statistics, blocks of " << block << ", " << threads
                                                << " threads");
                // At once; once the work ahead has gone as far as it may;
                // with the work stopped at its first compressed bytes.
                for (const auto& [wait, held] : {std::pair{false, StatPairsHeadStart::kHeldBytes},
                                                std::pair{true, StatPairsHeadStart::kHeldBytes},
                                                std::pair{true, std::size_t{1}}}) {
                    StatPairsHeadStart ahead(net.mTrjStatsPair, threads, block, held);
                    if (wait) std::this_thread::sleep_for(std::chrono::milliseconds(60));
                    EXPECT_TRUE(EncodeBinaryNetwork(net, ahead, threads, block) == plain) << wait << " " << held;
                }
            }
        }
    }
}

// A head start whose save fails before it reaches the tables, or that is
// dropped unused, stops its work at once; a save that cannot be written
// says so.
TEST(StatPairsHeadStart, ADroppedHeadStartStopsAndAFailedSaveSaysSo)
{
    std::mt19937 rng(8);
    VGRClass net = CountedNetwork(rng, 1500, 30);
    tvtest::TempDir dir;
    net.sName = dir.file("missing/net");
    net.sFileName.clear();
    auto run = std::async(std::launch::async, [&] {
        {
            StatPairsHeadStart unused(net.mTrjStatsPair, 4);
        }
        StatPairsHeadStart ahead(net.mTrjStatsPair, 4);
        try {
            SaveBinaryNetwork(net, ahead, 4);
        } catch (const FatalError& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    });
    ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "hangs";
    EXPECT_NE(run.get().find("unable to write file"), std::string::npos);
}
