// The loader reads a binary archive as it is inflated and, for a command that
// neither reads nor saves them, leaves out the joint tables of the trajectory
// statistics: what it loads is what the read of the whole inflated archive
// (and the text reader keeping every row) loads, the tables apart, and a
// damaged file is refused with the words of the whole read.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "netfile/analysis_loader.h"
#include "netfile/binnet.h"
#include "netfile/netio.h"
#include "netfile/textnet.h"
#include "netfile/zlibtext.h"
#include "netfixtures.h"
#include "support/files.h"
#include "support/inflate.h"
#include "support/run_binary.h"
#include "util/error.h"
#include "util/linkkey.h"

namespace {

const std::string kLigstats = std::string(TV_TEST_DATA) + "/ligstats";

LoadParams Params(bool pairs)
{
    LoadParams p;
    p.bTrjStatsPair = pairs;
    return p;
}

// The literal whole load: the file's stream inflated whole, then the archive
// read from memory (the binary form), or the text parsed keeping every row.
VGRClass WholeLoad(const std::string& content, const LoadParams& params)
{
    VGRClass net;
    net.Clear();
    if (content.compare(0, 5, "VGR3X") == 0) {
        LoadBinaryArchive(net, DecompressString(std::string_view(content).substr(5)), "net.vgr", params);
    } else {
        ParseTextNetwork(net, content, "net.vgr", params);
    }
    return net;
}

// The loaded network against the whole load: every stored member bit for bit
// (`wholeArchive`, the archive of the whole load) and the derived structure.
void ExpectLoadedAsWhole(const VGRClass& loaded, const VGRClass& whole, const std::string& wholeArchive,
                         const std::string& what)
{
    SCOPED_TRACE(what);
    EXPECT_TRUE(NetworkToArchive(loaded) == wholeArchive);
    nftest::ExpectSameDerived(loaded, whole);
}

// The read of a sound archive as it is inflated takes it itself (the
// loader does not fall back on the whole read), and reads what the whole read
// of the inflated archive reads.
void ExpectReadAsInflated(const std::string& binary, const std::string& what)
{
    const std::string archive = DecompressString(std::string_view(binary).substr(5));
    for (const bool pairs : {true, false}) {
        SCOPED_TRACE(what + (pairs ? ", with the tables" : ", without the tables"));
        VGRClass streamed, whole;
        ASSERT_TRUE(ReadArchiveAsInflated(streamed, std::string_view(binary).substr(5), binary.size(), pairs));
        ArchiveToNetwork(whole, archive, pairs);
        EXPECT_TRUE(NetworkToArchive(streamed) == NetworkToArchive(whole));
        EXPECT_EQ(streamed.mTrjStatsPair.empty(), !pairs);
    }
}

// Both doors (the file loader and the analysis loader), with and without
// the joint tables, against the whole load of the same.
void ExpectEveryDoorLoadsAsWhole(const std::string& content, const std::string& what)
{
    if (content.compare(0, 5, "VGR3X") == 0) ExpectReadAsInflated(content, what);
    const VGRClass whole = WholeLoad(content, Params(true));
    ASSERT_FALSE(whole.mTrjStatsPair.empty()) << what;
    VGRClass wholeWithout = whole;
    wholeWithout.mTrjStatsPair.clear();
    ASSERT_TRUE(WholeLoad(content, Params(false)).mTrjStatsPair.empty()) << what;

    for (const bool pairs : {true, false}) {
        const std::string how = what + (pairs ? ", with the tables" : ", without the tables");
        const VGRClass& want = pairs ? whole : wholeWithout;
        const std::string wantArchive = NetworkToArchive(want);
        VGRClass byMemory;
        LoadNetworkFromMemory(byMemory, content, "net.vgr", Params(pairs));
        EXPECT_EQ(byMemory.mTrjStatsPair.empty(), !pairs) << how;
        ExpectLoadedAsWhole(byMemory, want, wantArchive, how + ", from memory");

        tvtest::TempDir dir;
        tvtest::WriteAll(dir.file("net.vgr"), content);
        tvtest::InDirectory in(dir.str());
        LoadRequest request;
        request.bTrjStatsPair = pairs;
        // The file commands' overrides: those of the whole load above.
        request.applyOverrides = [](AnalysisOptions& opts) {
            const LoadParams p;
            opts.sMergeClust = p.sMergeClust;
            opts.bGlyFlag = p.bGlyFlag;
            opts.fMinFreq = p.fMinFreq;
            opts.fMinCons = p.fMinCons;
        };
        VGRClass byAnalysis;
        LoadAnalysisNetwork(byAnalysis, "net.vgr", request);
        ExpectLoadedAsWhole(byAnalysis, want, wantArchive, how + ", analysis loader");
    }
}

// A network with `stats` statistics of random values, their joint tables,
// and random correlations: its archive runs over many pieces of the
// inflation, and its tables are met at every offset of a piece.
VGRClass RandomStatsNetwork(std::mt19937& rng, int stats)
{
    VGRClass net = nftest::SmallNetwork();
    std::uniform_int_distribution<int> value(0, 6), cells(1, 5), nameLength(1, 40);
    std::vector<std::string> names;
    for (int i = 0; i < stats; ++i) {
        const std::string name = "A:P:?" + std::to_string(500 + i) + std::string(nameLength(rng), 'x');
        names.push_back(name);
        net.mTrjStatsRange[name] = {0.0f, static_cast<float>(value(rng)), 1.0f};
        net.mTrjStatsSingle[name] = {{static_cast<float>(value(rng)), 100.0f}};
        net.mTrjStatsLigStat["A:P:?501"].push_back(name);
    }
    TrjStatPairs::MapForm tables;
    for (std::size_t a = 0; a < names.size(); ++a) {
        for (std::size_t b = a + 1; b < names.size(); ++b) {
            auto& table = tables[{names[a], names[b]}];
            for (int c = cells(rng); c > 0; --c)
                table[{static_cast<float>(value(rng)), static_cast<float>(value(rng))}] = 12.5f * value(rng);
        }
    }
    net.mTrjStatsPair = TrjStatPairs::FromMap(tables);
    std::uniform_real_distribution<float> corr(-1.0f, 1.0f);
    for (std::size_t i = 0; i < net.vsNodes.size(); ++i)
        for (std::size_t j = i + 1; j < net.vsNodes.size(); ++j)
            net.mLinkCorr[MakeLinkKey(net.vsNodes[i], net.vsNodes[j])] = corr(rng);
    return net;
}

// The message of a FatalError thrown by `load`, or "" when none is.
template <class Load>
std::string Refusal(Load&& load)
{
    try {
        load();
    } catch (const FatalError& e) {
        return e.what();
    }
    return "";
}

void PutLE64(std::string& bytes, std::size_t at, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint64_t LE64At(const std::string& bytes, std::size_t at)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

}  // namespace

TEST(StatPairsLoad, EveryDoorLoadsWhatTheWholeLoadLoads)
{
    // A network trajectory of 40 ligands as the build before wrote it, in
    // both forms, and the small network of the tests.
    const std::string binary = tvtest::ReadAll(kLigstats + "/lig24_base.bin");
    VGRClass lig24;
    LoadNetworkFromMemory(lig24, binary, "lig24.vgr", LoadParams{});
    ExpectEveryDoorLoadsAsWhole(binary, "lig24, binary");
    ExpectEveryDoorLoadsAsWhole(FormatTextNetwork(lig24), "lig24, text");
    const VGRClass small = nftest::SmallNetwork();
    ExpectEveryDoorLoadsAsWhole(EncodeNetwork(small, "bin"), "small, binary");
    ExpectEveryDoorLoadsAsWhole(FormatTextNetwork(small), "small, text");
}

TEST(StatPairsLoad, RandomStatisticsLoadAsTheWholeReadLoadsThem)
{
    std::mt19937 rng(4817);
    for (const int stats : {2, 9, 60, 170}) {
        const VGRClass net = RandomStatsNetwork(rng, stats);
        const std::string binary = EncodeNetwork(net, "bin");
        ExpectReadAsInflated(binary, std::to_string(stats) + " statistics");
        for (const bool pairs : {true, false}) {
            SCOPED_TRACE(std::to_string(stats) + (pairs ? " statistics, with the tables" : " statistics, without"));
            VGRClass loaded;
            LoadNetworkFromMemory(loaded, binary, "net.vgr", Params(pairs));
            const VGRClass whole = WholeLoad(binary, Params(pairs));
            nftest::ExpectSameStored(loaded, whole);
            nftest::ExpectSameDerived(loaded, whole);
            EXPECT_EQ(loaded.mTrjStatsPair.empty(), !pairs);
            if (pairs) {
                EXPECT_EQ(loaded.mTrjStatsPair, net.mTrjStatsPair);
            }
        }
    }
}

// The archive damaged in and around the joint tables (counts larger than
// the archive, a cut inside them), and the stream damaged: with the tables or
// without, the loader's refusal is the whole read's, word for word.
TEST(StatPairsLoad, DamagedTablesAreRefusedWithTheWordsOfTheWholeRead)
{
    const std::string file = tvtest::ReadAll(kLigstats + "/lig24_base.bin");
    const std::string archive = DecompressString(std::string_view(file).substr(5));
    VGRClass net;
    ArchiveToNetwork(net, archive);
    ASSERT_GT(net.mTrjStatsPair.size(), 1000u);
    // The tables' count stands where the archive of the network without the
    // tables and the two members after them has its three empty counts.
    VGRClass before = net;
    before.mTrjStatsPair.clear();
    before.mTrjStatsLigStat.clear();
    before.mStoredPdbs.clear();
    const std::size_t tablesAt = NetworkToArchive(before).size() - 24;
    ASSERT_EQ(LE64At(archive, tablesAt), net.mTrjStatsPair.size());
    const std::size_t firstNameLength = static_cast<std::size_t>(LE64At(archive, tablesAt + 8));
    const std::size_t secondAt = tablesAt + 16 + firstNameLength;
    const std::size_t cellsAt = secondAt + 8 + static_cast<std::size_t>(LE64At(archive, secondAt));

    auto withCount = [&archive](std::size_t at, std::uint64_t v) {
        std::string a = archive;
        PutLE64(a, at, v);
        return a;
    };
    const std::string huge = "larger than the";
    struct Case {
        const char* what;
        std::string archive;
        std::string mustSay;  // a part of the refusal, that it is the right one
    } cases[] = {
        {"a count of tables too large", withCount(tablesAt, std::uint64_t{1} << 40), huge},
        {"a count of tables one too many", withCount(tablesAt, net.mTrjStatsPair.size() + 1), ""},
        {"a count of tables one too few", withCount(tablesAt, net.mTrjStatsPair.size() - 1), ""},
        {"a name longer than the archive", withCount(tablesAt + 8, std::uint64_t{1} << 40), huge},
        {"a second name longer than the archive", withCount(secondAt, std::uint64_t{3} << 33), huge},
        {"a count of cells too large", withCount(cellsAt, std::uint64_t{1} << 36), huge},
        // The whole read finds a count before the cut too large for what is left.
        {"cut inside the first table", archive.substr(0, cellsAt + 20), huge},
        {"cut inside a value of the first table", archive.substr(0, cellsAt + 8 + 6), huge},
        {"cut inside the tables", archive.substr(0, tablesAt + (archive.size() - tablesAt) / 2), huge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // zlib's fastest level: the damage is in the archive, whatever
        // deflate made the stream of it.
        const std::string damaged = "VGR3X" + tvtest::Deflated(c.archive, 1);
        const std::string expected = Refusal([&] { WholeLoad(damaged, Params(true)); });
        ASSERT_NE(expected, "");
        EXPECT_EQ(expected.rfind("error: invalid or corrupted file: net.vgr\n", 0), 0u) << expected;
        EXPECT_NE(expected.find(c.mustSay), std::string::npos) << expected;
        for (const bool pairs : {true, false}) {
            VGRClass loaded;
            EXPECT_EQ(Refusal([&] { LoadNetworkFromMemory(loaded, damaged, "net.vgr", Params(pairs)); }), expected)
                << (pairs ? "with the tables" : "without the tables");
        }
    }

    // The stream itself: cut, a byte of it changed, or bytes after its end.
    std::string flipped = file;
    flipped[flipped.size() - 3] = static_cast<char>(flipped[flipped.size() - 3] ^ 0x40);
    const std::string head = "error: invalid or corrupted file: net.vgr\n";
    const struct {
        const char* what;
        std::string file;
        std::string message;
    } streams[] = {
        {"stream cut at two thirds", file.substr(0, file.size() * 2 / 3), head + "the compressed data is cut short"},
        {"stream without its last byte", file.substr(0, file.size() - 1), head + "the compressed data is cut short"},
        {"checksum changed", flipped, head + "the compressed data is damaged"},
        {"bytes after the stream", file + "trailing bytes",
         head + "the compressed data is followed by bytes that are no part of it"},
    };
    for (const auto& s : streams) {
        for (const bool pairs : {true, false}) {
            VGRClass loaded;
            EXPECT_EQ(Refusal([&] { LoadNetworkFromMemory(loaded, s.file, "net.vgr", Params(pairs)); }), s.message)
                << s.what << (pairs ? ", with the tables" : ", without the tables");
        }
    }
}

// Bytes inside the stream after the last member of the archive are no part
// of the network: the whole read takes the file, and so does the load as it
// inflates. (Bytes after the stream are refused: above.)
TEST(StatPairsLoad, BytesPastTheArchiveAreTakenAsTheWholeReadTakesThem)
{
    const VGRClass small = nftest::SmallNetwork();
    const std::string archive = NetworkToArchive(small);
    const std::string cases[] = {
        "VGR3X" + CompressString(archive + std::string(1000, '\x05')),
    };
    for (const std::string& content : cases) {
        ExpectReadAsInflated(content, "bytes past the end");
        for (const bool pairs : {true, false}) {
            VGRClass loaded;
            LoadNetworkFromMemory(loaded, content, "net.vgr", Params(pairs));
            const VGRClass whole = WholeLoad(content, Params(pairs));
            nftest::ExpectSameStored(loaded, whole);
        }
    }
}

// A labels file renames the statistics of the ligands it labels: without
// the joint tables, the other statistics are renamed as with them.
TEST(StatPairsLoad, LabelledStatisticsAreTheSameWithoutTheTables)
{
    tvtest::TempDir dir;
    const VGRClass small = nftest::SmallNetwork();
    tvtest::WriteAll(dir.file("b.vgr"), EncodeNetwork(small, "bin"));
    tvtest::WriteAll(dir.file("t.vgr"), FormatTextNetwork(small));
    tvtest::WriteAll(dir.file("l.lab"), "A:P:?501 HEM1\nA:P:D10 D10\n");
    for (const char* file : {"b.vgr", "t.vgr"}) {
        SCOPED_TRACE(file);
        LoadParams with = Params(true), without = Params(false);
        with.sLabFile = without.sLabFile = dir.file("l.lab");
        VGRClass kept, left;
        testing::internal::CaptureStderr();
        LoadNetwork(kept, dir.file(file), with);
        const std::string keptErr = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        LoadNetwork(left, dir.file(file), without);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), keptErr);
        ASSERT_EQ(kept.mTrjStatsLigStat.count("HEM1"), 1u);
        ASSERT_FALSE(kept.mTrjStatsPair.empty());
        EXPECT_TRUE(left.mTrjStatsPair.empty());
        kept.mTrjStatsPair.clear();
        nftest::ExpectSameStored(left, kept);
        nftest::ExpectSameDerived(left, kept);
    }
}

namespace {

// Tables in the order given, each key and cell as given: what a file
// written by another program may hold.
class ListedTables : public TrjStatPairs::Source {
public:
    struct Table {
        std::string a, b;
        std::vector<TrjStatPairs::Cell> cells;
    };
    explicit ListedTables(std::vector<Table> tables) : tables_(std::move(tables)) {}
    std::size_t Tables() const override { return tables_.size(); }
    std::unique_ptr<TrjStatPairs::Cursor> Open() const override
    {
        struct Walker : TrjStatPairs::Cursor {
            explicit Walker(const std::vector<Table>& t) : tables(t) {}
            bool Next(std::string_view& a, std::string_view& b, std::span<const TrjStatPairs::Cell>& cells) override
            {
                if (i == tables.size()) return false;
                a = tables[i].a;
                b = tables[i].b;
                cells = tables[i].cells;
                ++i;
                return true;
            }
            const std::vector<Table>& tables;
            std::size_t i = 0;
        };
        return std::make_unique<Walker>(tables_);
    }

private:
    std::vector<Table> tables_;
};

// The load that may keep the file's bytes, against the whole read: the same
// archive, the same walk, whether it holds no tables (and reads them again
// from the bytes) or holds those within the default bound. A load that holds
// them lets the bytes go, so that nothing is inflated again.
void ExpectSourcedLoadAsWhole(const std::string& binary, const std::string& what)
{
    const VGRClass whole = WholeLoad(binary, Params(true));
    const std::string wholeArchive = NetworkToArchive(whole);
    const auto wholeTables = whole.mTrjStatsPair.ToMap();
    for (const std::uint64_t held : {std::uint64_t{0}, kHeldTableBytes}) {
        SCOPED_TRACE(what + (held == 0 ? ", read again" : ", held"));
        VGRClass sourced;
        auto bytes = std::make_shared<const std::string>(binary);
        const std::weak_ptr<const std::string> kept = bytes;
        LoadBinaryNetworkBytes(sourced, std::move(bytes), "net.vgr", Params(true), held);
        if (held != 0) {
            EXPECT_TRUE(kept.expired());
            EXPECT_FALSE(sourced.mTrjStatsPair.Sourced());
        }
        EXPECT_TRUE(NetworkToArchive(sourced) == wholeArchive);
        EXPECT_EQ(sourced.mTrjStatsPair.size(), whole.mTrjStatsPair.size());
        EXPECT_TRUE(sourced.mTrjStatsPair.ToMap() == wholeTables);
        nftest::ExpectSameDerived(sourced, whole);
    }
}

// The archive bytes of the stored joint tables, their count included.
std::uint64_t StoredTableBytes(const TrjStatPairs& pairs)
{
    std::uint64_t n = 8;
    pairs.ForEachTable([&n](const std::string& a, const std::string& b, std::span<const TrjStatPairs::Cell> cells) {
        n += 8 + a.size() + 8 + b.size() + 8 + 12 * cells.size();
    });
    return n;
}

}  // namespace

// A load from bytes it may keep holds joint tables of up to the bound's
// archive bytes as the whole read holds them and lets the bytes go: walking
// or saving the tables inflates nothing a second time. One byte more and the
// tables stay in the bytes, read again whenever they are walked, so that
// a long trajectory's tables are never held. Either way a save writes the
// archive of the whole read.
TEST(StatPairsLoad, TablesWithinTheBoundAreHeldAndTheFileLetGo)
{
    std::mt19937 rng(11);
    VGRClass net = RandomStatsNetwork(rng, 60);
    const std::string binary = EncodeNetwork(net, "bin");
    const std::uint64_t tables = StoredTableBytes(net.mTrjStatsPair);
    const VGRClass whole = WholeLoad(binary, Params(true));
    const std::string archive = NetworkToArchive(whole), saved = EncodeNetwork(whole, "bin");
    const struct {
        std::uint64_t bound;
        bool held;
    } cases[] = {{kHeldTableBytes, true}, {tables, true}, {tables - 1, false}, {1, false}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("a bound of " + std::to_string(c.bound) + " bytes, tables of " + std::to_string(tables));
        VGRClass loaded;
        auto bytes = std::make_shared<const std::string>(binary);
        const std::weak_ptr<const std::string> kept = bytes;
        LoadBinaryNetworkBytes(loaded, std::move(bytes), "net.vgr", Params(true), c.bound);
        EXPECT_EQ(kept.expired(), c.held);
        EXPECT_EQ(loaded.mTrjStatsPair.Sourced(), !c.held);
        EXPECT_TRUE(NetworkToArchive(loaded) == archive);
        EXPECT_TRUE(EncodeNetwork(loaded, "bin") == saved);
    }
}

// A load from bytes it may keep leaves the joint tables in them: walked,
// saved or looked up they are those of the whole read, also when the file
// stores them out of order, a key or a cell twice (then they are held as the
// whole read holds them).
TEST(StatPairsLoad, TablesLeftInTheFileAreThoseOfTheWholeRead)
{
    ExpectSourcedLoadAsWhole(tvtest::ReadAll(kLigstats + "/lig24_base.bin"), "lig24");
    std::mt19937 rng(99);
    for (const int stats : {2, 60}) ExpectSourcedLoadAsWhole(EncodeNetwork(RandomStatsNetwork(rng, stats), "bin"),
                                                             std::to_string(stats) + " statistics");
    using T = ListedTables::Table;
    const std::vector<TrjStatPairs::Cell> up = {{0, 1, 50}, {1, 0, 25}, {2, 2, 25}};
    const std::vector<TrjStatPairs::Cell> down = {{2, 2, 25}, {0, 1, 50}};
    const std::vector<TrjStatPairs::Cell> twice = {{0, 1, 50}, {0, 1, 30}, {-0.0f, 4, 1}, {0, 4, 2}};
    const struct {
        const char* what;
        std::vector<T> tables;
    } cases[] = {
        {"in order", {{"A", "B", up}, {"A", "C", up}, {"B", "C", {}}}},
        {"keys out of order", {{"A", "C", up}, {"A", "B", up}, {"B", "C", up}}},
        {"a key twice", {{"A", "B", up}, {"A", "C", down}, {"A", "B", twice}}},
        {"a key twice in a row", {{"A", "B", up}, {"A", "B", down}}},
        {"cells out of order", {{"A", "B", up}, {"A", "C", down}}},
        {"a cell twice", {{"A", "B", twice}, {"B", "C", up}}},
    };
    for (const auto& c : cases) {
        VGRClass net = nftest::SmallNetwork();
        net.mTrjStatsPair = TrjStatPairs::FromSource(std::make_shared<ListedTables>(c.tables));
        ExpectSourcedLoadAsWhole(EncodeNetwork(net, "bin"), c.what);
    }
}
