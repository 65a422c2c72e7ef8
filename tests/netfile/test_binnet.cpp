#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "netfile/binnet.h"
#include "netfile/netinfo.h"
#include "netfile/netio.h"
#include "util/error.h"
#include "util/linkkey.h"
#include "support/guard.h"
#include "netfile/zlibtext.h"
#include "netfixtures.h"
#include "support/run_binary.h"

namespace {

std::string Hex(const std::string& bytes)
{
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out;
}

std::string LE64(std::uint64_t v)
{
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

std::string ArchiveError(const std::string& archive)
{
    VGRClass net;
    try {
        ArchiveToNetwork(net, archive);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

TEST(BinaryArchive, EmptyNetworkIs257Bytes)
{
    VGRClass net;
    net.sDate.clear();
    const std::string archive = NetworkToArchive(net);
    ASSERT_EQ(archive.size(), 257u);
    EXPECT_EQ(archive, std::string(1, '\x01') + std::string(256, '\0'));
}

TEST(BinaryArchive, NamedNetworkBeginsWithItsName)
{
    VGRClass net;
    net.sName = "3lnx";
    net.sDate.clear();
    net.fImin = 1.5f;
    const std::string archive = NetworkToArchive(net);
    EXPECT_EQ(Hex(archive.substr(0, 13)), "01 04 00 00 00 00 00 00 00 33 6C 6E 78");
    // sDate (an empty string: its count), then fImin.
    EXPECT_EQ(Hex(archive.substr(13, 8)), "00 00 00 00 00 00 00 00");
    EXPECT_EQ(Hex(archive.substr(21, 4)), "00 00 C0 3F");
}

TEST(BinaryArchive, BigEndianArchiveReads)
{
    // Byte-order byte 0: every number that follows is big-endian.
    VGRClass src;
    src.sDate.clear();
    std::string archive = NetworkToArchive(src);
    archive[0] = '\0';
    archive.replace(17, 4, std::string("\x3F\xC0\x00\x00", 4));  // fImin after two empty strings
    VGRClass net;
    ArchiveToNetwork(net, archive);
    EXPECT_EQ(net.fImin, 1.5f);
}

TEST(BinaryArchive, RoundTripKeepsEveryStoredMemberBitForBit)
{
    VGRClass src = nftest::SmallNetwork();
    src.mLinkForce[src.vsLinks[0]] = 0.1f + 0.2f;  // not representable in two decimals
    src.mStoredPdbs["bin.pdb"] = CompressString(std::string("\0\x07\xff", 3));
    src.mLinkOwner[src.vsLinks[1]] = std::string("own\x07" "er", 6);
    const std::string archive = NetworkToArchive(src);
    VGRClass back;
    ArchiveToNetwork(back, archive);
    nftest::ExpectSameStored(src, back);
    EXPECT_EQ(NetworkToArchive(back), archive);
}

TEST(BinaryArchive, MapEntriesOutOfOrderAndRepeatedKeys)
{
    // An archive whose vsNets is empty and whose mLinkFreq holds "b", "a", "b".
    VGRClass src;
    src.sDate.clear();
    std::string archive = NetworkToArchive(src);
    // Offset of mLinkFreq: byte-order byte, then members 1..22 of the empty net.
    // 1,2: strings(8+8) 3: float 4 4-8: 5 strings 40 9,10: ints 8 11: list 8
    // 12: string 8 13: list 8 14: int 4 15: list 8 16-20: maps 40 21: int 4 22: list 8
    const std::size_t off = 1 + 16 + 4 + 40 + 8 + 8 + 8 + 8 + 4 + 8 + 40 + 4 + 8;
    auto entry = [](const std::string& k, float v) {
        std::string e = LE64(k.size()) + k;
        e.append(reinterpret_cast<const char*>(&v), 4);
        return e;
    };
    const std::string freq = LE64(3) + entry("b", 2.0f) + entry("a", 1.0f) + entry("b", 9.0f);
    archive.replace(off, 8, freq);
    VGRClass net;
    ArchiveToNetwork(net, archive);
    ASSERT_EQ(net.mLinkFreq.size(), 2u);
    EXPECT_EQ(net.mLinkFreq["a"], 1.0f);
    EXPECT_EQ(net.mLinkFreq["b"], 2.0f);
}

TEST(BinaryArchive, DamagedArchivesRaiseInsteadOfAllocating)
{
    VGRClass src = nftest::SmallNetwork();
    const std::string good = NetworkToArchive(src);
    // A count of 2^40 bytes for sName: refused before any allocation.
    std::string hugeString = good;
    hugeString.replace(1, 8, LE64(std::uint64_t{1} << 40));
    EXPECT_NE(ArchiveError(hugeString).find("stored count 1099511627776"), std::string::npos);
    // A count of 2^40 elements for vsNets (after name, date, Imin, 5 strings, 2 ints).
    VGRClass empty;
    empty.sDate.clear();
    std::string hugeList = NetworkToArchive(empty);
    hugeList.replace(1 + 16 + 4 + 40 + 8, 8, LE64(std::uint64_t{1} << 40));
    EXPECT_NE(ArchiveError(hugeList).find("stored count"), std::string::npos);
    // Cut in the middle of a member, and every shorter prefix: always an error.
    EXPECT_NE(ArchiveError(good.substr(0, good.size() / 2)).find("the stored network is cut short"), std::string::npos);
    for (std::size_t n = 0; n + 1 < good.size(); n += 7) {
        EXPECT_NE(ArchiveError(good.substr(0, n)), "no error") << n;
    }
    // Bytes after member 35 are not read.
    EXPECT_EQ(ArchiveError(good + "tail"), "no error");
}

TEST(BinaryFileName, CompletedLikeTheTextWriter)
{
    struct Case {
        std::string fileName, name, expected;
    } cases[] = {
        {"", "3lnx", "3lnx.vgr"}, {"out", "x", "out.vgr"},           {"out.vgr", "x", "out.vgr"},
        {"a", "x", "a.vgr"},      {"net.VGR", "x", "net.VGR.vgr"},   {"", "", ".vgr"},
        {"", "3lnx_bin", "3lnx_bin.vgr"},
    };
    for (const auto& c : cases) {
        VGRClass net;
        net.sFileName = c.fileName;
        net.sName = c.name;
        EXPECT_EQ(CompleteNetworkFileName(net), c.expected);
        EXPECT_EQ(net.sFileName, c.fileName);  // the writers take the network as it is
    }
}

TEST(BinaryFile, MagicThenZlibStream)
{
    tvtest::TempDir dir;
    VGRClass net;
    net.sName = "3lnx";
    net.sFileName = dir.file("3lnx");
    SaveBinaryNetwork(net, 1);
    const std::string bytes = tvtest::ReadAll(dir.file("3lnx.vgr"));
    ASSERT_GT(bytes.size(), 7u);
    // The magic, then a zlib header: deflate with a 32 KiB window, its check bits right.
    EXPECT_EQ(bytes.substr(0, 6), std::string("VGR3X\x78"));
    EXPECT_EQ((0x78 * 256 + static_cast<unsigned char>(bytes[6])) % 31, 0);
    EXPECT_EQ(DecompressString(bytes.substr(5)), NetworkToArchive(net));
    // Saving again replaces the file whole and leaves nothing beside it.
    net.sName = "x";
    SaveBinaryNetwork(net, 1);
    EXPECT_EQ(DecompressString(tvtest::ReadAll(dir.file("3lnx.vgr")).substr(5)), NetworkToArchive(net));
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++entries;
    EXPECT_EQ(entries, 1);
}

// The size the archive is reserved at is the archive's, for a network of
// about a megabyte of correlations.
TEST(BinaryFile, ArchiveBytesCountsTheArchive)
{
    VGRClass net = nftest::SmallNetwork();
    CorrPairsMap::Builder builder(CorrPairsMap::Builder::Combine::Last);
    for (int i = 0; i < 300; ++i)
        for (int j = i + 1; j < 300; ++j)
            builder.Add("A:ALA:" + std::to_string(i), "B:GLY:" + std::to_string(j), 0.001f * static_cast<float>((i * j) % 997));
    net.mLinkCorr = builder.Finish();
    EXPECT_EQ(ArchiveBytes(net), NetworkToArchive(net).size());
}

TEST(BinaryFileDeath, UnwritableFileIsReported)
{
    tvtest::TempDir dir;
    VGRClass net;
    net.sFileName = dir.file("missing/dir/x.vgr");
    EXPECT_EXIT(tvtest::Guard([&] { SaveBinaryNetwork(net, 1); }), ::testing::ExitedWithCode(1), "^error: unable to write file: .*missing/dir/x.vgr: No such file or directory\n$");
}

namespace {

// What the loader says of the binary form of `net`, and whether the one-pass
// information reader of -vgrinfo vouches for it ("loads" when it loads).
struct BinaryLoad {
    std::string error = "loads";
    bool infoPass = false;
    std::size_t corrs = 0, infoCorrs = 0;
    std::string loadErr, infoErr;  // what each says on standard error
    std::string errorWithoutPairs;  // the error of a load without the joint tables
};

BinaryLoad LoadBinaryForm(const VGRClass& net)
{
    tvtest::TempDir dir;
    const std::string bytes = EncodeBinaryNetwork(net);
    tvtest::WriteAll(dir.file("bad.vgr"), bytes);
    BinaryLoad result;
    NetworkInfo info;
    testing::internal::CaptureStderr();
    result.infoPass = ReadNetworkInfo(dir.file("bad.vgr"), info);
    result.infoErr = testing::internal::GetCapturedStderr();
    result.infoCorrs = info.iNumOfCorrs;
    VGRClass back;
    testing::internal::CaptureStderr();
    try {
        LoadNetworkFromMemory(back, bytes, "bad.vgr", LoadParams{});
        result.corrs = back.mLinkCorr.size();
    } catch (const FatalError& e) {
        result.error = e.what();
    }
    result.loadErr = testing::internal::GetCapturedStderr();
    // A load that leaves out the joint tables of the statistics says the same.
    LoadParams withoutPairs;
    withoutPairs.bTrjStatsPair = false;
    testing::internal::CaptureStderr();
    try {
        LoadNetworkFromMemory(back, bytes, "bad.vgr", withoutPairs);
        result.errorWithoutPairs = "loads";
    } catch (const FatalError& e) {
        result.errorWithoutPairs = e.what();
    }
    testing::internal::GetCapturedStderr();
    return result;
}

}  // namespace

// The stored values that the text form refuses on their line are refused in
// the binary form too (converting it would write them out), and the one-pass
// reader of -vgrinfo leaves them to the whole load, which says so. The numbers
// of the joint tables of the statistics are refused by a load that reads
// those tables; one that leaves them out passes over them unread.
TEST(BinaryFile, StoredValuesTheTextFormRefusesAreRefused)
{
    const std::string head = "error: invalid or corrupted file: bad.vgr\n";
    const std::string notFactor =
        " is not a normalisation factor (a finite number not below 0, or ******* for a node shared by residues) "
        "(structure small.pdb)";
    const std::string nameRule =
        " is not a network name: the outputs are named after its part after the last '/', a file name without "
        "blanks, other than . and .., of at most 200 bytes";
    // A load that leaves out the joint tables of the statistics neither reads
    // nor checks their numbers.
    const std::string pairsLeftOut = "loads";
    struct Case {
        const char* name;
        std::function<void(VGRClass&)> damage;
        std::string error;  // "loads" for values the writers write
        std::string errorWithoutPairs = "";  // when it differs from `error`
    } cases[] = {
        {"Param nan", [](VGRClass& n) { n.mNodeAttribs["small.pdb"]["A::K11"]["par"] = "nan"; },
         head + "the Param nan of node A::K11" + notFactor},
        {"Param inf", [](VGRClass& n) { n.mNodeAttribs["small.pdb"]["A::K11"]["par"] = "inf"; },
         head + "the Param inf of node A::K11" + notFactor},
        {"Param -5", [](VGRClass& n) { n.mNodeAttribs["small.pdb"]["A::K11"]["par"] = "-5"; },
         head + "the Param -5 of node A::K11" + notFactor},
        {"Param text", [](VGRClass& n) { n.mNodeAttribs["small.pdb"]["A::K11"]["par"] = "6.25x"; },
         head + "the Param 6.25x of node A::K11" + notFactor},
        {"NAME ..", [](VGRClass& n) { n.sName = ".."; }, head + "the NAME .." + nameRule},
        {"NAME .", [](VGRClass& n) { n.sName = "."; }, head + "the NAME ." + nameRule},
        {"NAME of a directory", [](VGRClass& n) { n.sName = "x/.."; }, head + "the NAME x/.." + nameRule},
        {"empty NAME", [](VGRClass& n) { n.sName = ""; }, head + "the NAME " + nameRule},
        {"NAME with a blank", [](VGRClass& n) { n.sName = "a b"; }, head + "the NAME a b" + nameRule},
        {"Chn against the id", [](VGRClass& n) { n.mNodeAttribs["small.pdb"]["A::K11"]["chn"] = "B"; },
         head + "the Chn B of node A::K11 is not the chain A that its id names (structure small.pdb)"},
        {"blank Chn against the id", [](VGRClass& n) { n.mNodeAttribs["small.pdb"]["A::K11"]["chn"] = ""; },
         head + "the blank Chn of node A::K11 is not the chain A that its id names (structure small.pdb)"},
        {"no Chn against the id", [](VGRClass& n) { n.mNodeAttribs["small.pdb"]["A::K11"].erase("chn"); },
         head + "the blank Chn of node A::K11 is not the chain A that its id names (structure small.pdb)"},
        // What the writers write.
        {"Param 0 of a molecule without contacts", [](VGRClass& n) { n.mNodeAttribs["small.pdb"]["A::K11"]["par"] = "0"; },
         "loads"},
        {"Param of a shared node", [](VGRClass& n) { n.mNodeAttribs["small.pdb"]["A::K11"]["par"] = "*******"; },
         "loads"},
        {"Param in exponent form", [](VGRClass& n) { n.mNodeAttribs["small.pdb"]["A::K11"]["par"] = "1e+06"; },
         "loads"},
        {"Chn of a labelled network",
         [](VGRClass& n) {
             n.sLab = "small.lab";
             n.mNodeAttribs["small.pdb"]["A::K11"]["chn"] = "B";
         },
         "loads"},
        {"blank Chn of a residue without a chain",
         [](VGRClass& n) {
             nftest::AddNode(n, "small.pdb", "::K20", "LYS", "K");
             n.mHubFreq["::K20"] = n.mHubCons["::K20"] = 0.0f;
         },
         "loads"},
        {"blank Chn of a labelled network",
         [](VGRClass& n) {
             n.sLab = "small.lab";
             n.mNodeAttribs["small.pdb"]["A::K11"]["chn"] = "";
         },
         "loads"},
        {"Chn of a consensus",
         [](VGRClass& n) {
             n.sType = "CNS";
             n.mNodeAttribs["small.pdb"]["A::K11"]["chn"] = "B";
         },
         "loads"},
        // The trajectory statistics: numbers the text form refuses on their
        // rows, and a range without its Step.
        {"RANGE without its Step", [](VGRClass& n) { n.mTrjStatsRange["Links"] = {0.0f, 12.0f}; },
         head + "the RANGE of statistic Links holds 2 values, not the 3 of Min, Max and Step"},
        {"RANGE Max inf", [](VGRClass& n) { n.mTrjStatsRange["Links"][1] = INFINITY; },
         head + "the RANGE Max inf is not a number (statistic Links)"},
        {"RANGE Min above Max", [](VGRClass& n) { n.mTrjStatsRange["Links"] = {13.0f, 12.0f, 1.0f}; },
         head + "the RANGE Min 13 is above its Max 12 (statistic Links)"},
        {"RANGE Step 0", [](VGRClass& n) { n.mTrjStatsRange["Links"] = {0.0f, 12.0f, 0.0f}; },
         head + "the RANGE Step 0 is not above 0 (statistic Links)"},
        {"RANGE Step below 0", [](VGRClass& n) { n.mTrjStatsRange["Links"] = {0.0f, 12.0f, -0.5f}; },
         head + "the RANGE Step -0.5 is not above 0 (statistic Links)"},
        {"RANGE of a constant statistic", [](VGRClass& n) { n.mTrjStatsRange["Links"] = {5.0f, 5.0f, 1.0f}; },
         "loads"},
        {"SINGLE Value nan", [](VGRClass& n) { n.mTrjStatsSingle["Links"] = {{NAN, 10.0f}}; },
         head + "the SINGLE Value nan is not a number (statistic Links)"},
        {"SINGLE Pcn above 100", [](VGRClass& n) { n.mTrjStatsSingle["Links"][6.0f] = 160.0f; },
         head + "the SINGLE Pcn 160 is above 100 (statistic Links)"},
        {"PAIR Pcn nan",
         [](VGRClass& n) {
             n.mTrjStatsPair = TrjStatPairs::FromMap({{{"Links", "A:P:?501Links"}, {{{5.0f, 2.0f}, NAN}}}});
         },
         head + "the PAIR Pcn nan is not a number (statistics Links and A:P:?501Links)",
         pairsLeftOut},
        {"PAIR Value1 -inf",
         [](VGRClass& n) {
             n.mTrjStatsPair = TrjStatPairs::FromMap({{{"Links", "A:P:?501Links"}, {{{-INFINITY, 2.0f}, 40.0f}}}});
         },
         head + "the PAIR Value1 -inf is not a number (statistics Links and A:P:?501Links)",
         pairsLeftOut},
        {"PAIR Pcn below 0",
         [](VGRClass& n) {
             n.mTrjStatsPair = TrjStatPairs::FromMap({{{"Links", "A:P:?501Links"}, {{{5.0f, 2.0f}, -1.0f}}}});
         },
         head + "the PAIR Pcn -1 is below 0 (statistics Links and A:P:?501Links)",
         pairsLeftOut},
        {"negative Imin of a network without links", [](VGRClass& n) { n.fImin = -1.0f; }, "loads"},
        {"NAME with a directory, whose outputs take its base name", [](VGRClass& n) { n.sName = "../out/x"; },
         "loads"},
    };
    for (const Case& c : cases) {
        VGRClass net = nftest::SmallNetwork();
        c.damage(net);
        const BinaryLoad r = LoadBinaryForm(net);
        const std::string withoutPairs = c.errorWithoutPairs.empty() ? c.error : c.errorWithoutPairs;
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_EQ(r.errorWithoutPairs, withoutPairs) << c.name;
        // -vgrinfo reads no joint table either.
        EXPECT_EQ(r.infoPass, withoutPairs == "loads") << c.name;
    }
}

// Earlier builds stored the correlations of every residue of the elastic
// network, also of those that are no nodes: the load leaves those pairs out
// with one warning, and -vgrinfo counts what the load keeps.
TEST(BinaryFile, CorrelationsOfResiduesThatAreNoNodesAreLeftOut)
{
    VGRClass net = nftest::SmallNetwork();
    net.mLinkCorr[MakeLinkKey("A::K11", "A::?27")] = 0.5f;
    net.mLinkCorr[MakeLinkKey("A::?27", "A::?28")] = 0.25f;
    const BinaryLoad r = LoadBinaryForm(net);
    EXPECT_EQ(r.error, "loads");
    EXPECT_EQ(r.corrs, 2u);
    EXPECT_TRUE(r.infoPass);
    EXPECT_EQ(r.infoCorrs, 2u);
    const std::string warning =
        " name residues that are not nodes of the network; they are left out\n";
    EXPECT_EQ(r.loadErr, "warning: 2 correlation pairs of bad.vgr" + warning);
    ASSERT_GE(r.infoErr.size(), warning.size());
    EXPECT_EQ(r.infoErr.substr(0, 32), "warning: 2 correlation pairs of ");
    EXPECT_EQ(r.infoErr.substr(r.infoErr.size() - warning.size() - 7), "bad.vgr" + warning);
}
