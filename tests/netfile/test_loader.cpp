/*
 * Checks that a network loads alike from its binary and its text form, and that damaged, missing
 * or oversized input is refused with a clear message. The round trip tests turn a small fixture
 * network into bytes with BinaryBytes or FormatTextNetwork, write them to a temporary directory
 * and read them back through Load, which clears the target first. They then look at what loading
 * derives: the link lists, the hubs and the mapping PDB. Refusals are seen either as the exit code
 * and message of a child process or as a caught FatalError.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "netfile/binnet.h"
#include "support/guard.h"
#include "netfile/netio.h"
#include "netfile/textnet.h"
#include "netfile/zlibtext.h"
#include "netfixtures.h"
#include "support/run_binary.h"
#include "util/globalenv.h"
#include "util/strings.h"

namespace {

// Writes the lowest byte first, whatever the byte order of the machine: 1 << 40 becomes eight
// bytes of which only the one at index 5 is 1.
std::string LE64(std::uint64_t v)
{
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// The magic stands uncompressed in front of the zlib stream, so the form of a file can be told
// without inflating anything.
std::string BinaryBytes(const VGRClass& net)
{
    return "VGR3X" + CompressString(NetworkToArchive(net));
}

void Load(VGRClass& net, const std::string& file, const std::string& mapPdb = "", const std::string& lab = "",
          bool gly = true, const std::string& merge = "no")
{
    // Several tests load into the same object again and again; clearing it keeps links or names of
    // the load before out of the checks.
    net.Clear();
    LoadNetwork(net, file, {merge, gly, mapPdb, lab, 0.0f, 0.0f});
}

// Counts the direct entries of a directory, subdirectories included but not their contents. The
// cast to void only quiets the warning about an unused variable.
std::size_t CountEntries(const std::string& dir)
{
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++n;
    return n;
}

}  // namespace

TEST(LoadNetworkDeath, DamagedFilesEndWithOneMessage)
{
    tvtest::TempDir dir;
    VGRClass small = nftest::SmallNetwork();
    const std::string packed = CompressString(NetworkToArchive(small));
    VGRClass empty;
    empty.sDate.clear();
    std::string hugeCount = NetworkToArchive(empty);
    // Overwrites the eight bytes from offset 1 with 2^40, the 1099511627776 that the count.vgr
    // case expects in its message. The archive keeps its length, so the count promises far more
    // than follows.
    hugeCount.replace(1, 8, LE64(std::uint64_t{1} << 40));
    const std::string archive = NetworkToArchive(small);

    // The reason is part of a regular expression, hence the escaped parentheses. The cases fail at
    // different depths: cut.vgr breaks off the compressed stream, while member.vgr is a complete
    // stream whose content is half an archive, so inflating it succeeds and only reading the
    // network fails.
    struct Case {
        std::string name, bytes, reason;
    } cases[] = {
        {"empty.vgr", "", "the file is empty"},
        {"four.vgr", "VGR3", "begins neither with VGR3X \\(binary form\\) nor with a VGR 3.0 line"},
        {"magic.vgr", "VGR4X" + packed, "begins neither with VGR3X"},
        {"crlf.vgr", "VGR 3.0\r\nBEG HEADER\r\n", "the file has Windows line ends \\(CR LF\\)"},
        {"blank.vgr", " VGR 3.0\n", "begins neither with VGR3X"},
        {"comments.vgr", "\n#only\n\n# comments\n", "the file holds only empty and comment lines"},
        {"cut.vgr", "VGR3X" + packed.substr(0, packed.size() / 2), "the compressed data is cut short"},
        {"pdb.vgr", "VGR3XATOM      1  N   MET A   1\n", "the compressed data is damaged"},
        {"member.vgr", "VGR3X" + CompressString(archive.substr(0, archive.size() / 2)), "the stored network is cut short"},
        {"count.vgr", "VGR3X" + CompressString(hugeCount), "stored count 1099511627776"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        tvtest::WriteAll(path, c.bytes);
        VGRClass net;
        // The load runs in a child process, since it is expected to end the program; the net of
        // the parent stays as it was.
        EXPECT_EXIT(tvtest::Guard([&] {
                        LoadNetwork(net, path, {"no", false, "", "", 0.0f, 0.0f});
                    }),
                    ::testing::ExitedWithCode(1), "error: invalid or corrupted file: " + path + "\n.*" + c.reason)
            << c.name;
    }
    // A directory is tested apart from a missing file because on Linux it can be opened for
    // reading and fails only at the read.
    std::filesystem::create_directory(dir.file("adir"));
    VGRClass net;
    EXPECT_EXIT(tvtest::Guard([&] {
                    LoadNetwork(net, dir.file("adir"), {"no", false, "", "", 0.0f, 0.0f});
                }),
                ::testing::ExitedWithCode(1), "unable to open vgr file: " + dir.file("adir") + ": Is a directory");
    EXPECT_EXIT(tvtest::Guard([&] { LoadNetwork(net, dir.file("none.vgr"), {"no", false, "", "", 0.0f, 0.0f}); }),
                ::testing::ExitedWithCode(1), "unable to open vgr file: " + dir.file("none.vgr"));
    EXPECT_EXIT(tvtest::Guard([&] { LoadBinaryNetwork(net, dir.file("none.vgr"), {"no", false, "", "", 0.0f, 0.0f}); }),
                ::testing::ExitedWithCode(1), "error: unable to open file: " + dir.file("none.vgr"));
    // A text network handed to the binary loader directly.
    tvtest::WriteAll(dir.file("t.vgr"), "VGR 3.0\n");
    EXPECT_EXIT(tvtest::Guard([&] { LoadBinaryNetwork(net, dir.file("t.vgr"), {"no", false, "", "", 0.0f, 0.0f}); }),
                ::testing::ExitedWithCode(1), "error: invalid or corrupted file: " + dir.file("t.vgr"));
    // Nothing was written beside the inputs.
    EXPECT_EQ(CountEntries(dir.str()), std::size(cases) + 2);
}

// The zlib stream of `mebibytes` MiB of zero bytes: zlib's deflate of one
// MiB, ended by a sync flush (it refers to nothing before it), once a MiB,
// then the empty final block and the Adler-32 of them all.
std::string ZerosStream(std::size_t mebibytes)
{
    const std::string mib(std::size_t{1} << 20, '\0');
    z_stream zs{};
    // Negative window bits give raw deflate without header or checksum, so that the piece can be
    // repeated; both are added by hand below.
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound does not count the marker that a sync flush appends, hence the spare 16 bytes.
    std::string piece(deflateBound(&zs, mib.size()) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(mib.data()));
    zs.avail_in = static_cast<uInt>(mib.size());
    zs.next_out = reinterpret_cast<Bytef*>(piece.data());
    zs.avail_out = static_cast<uInt>(piece.size());
    EXPECT_EQ(deflate(&zs, Z_SYNC_FLUSH), Z_OK);
    piece.resize(piece.size() - zs.avail_out);
    deflateEnd(&zs);
    std::string out("\x78\xda", 2);
    uLong adler = adler32(0, nullptr, 0);
    for (std::size_t k = 0; k < mebibytes; ++k) {
        out += piece;
        // The checksum covers the uncompressed bytes, so it runs over the zeros once for each copy
        // and not over the compressed piece.
        adler = adler32(adler, reinterpret_cast<const Bytef*>(mib.data()), static_cast<uInt>(mib.size()));
    }
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    // The checksum after it goes highest byte first, as the zlib format demands.
    out.append("\x03\x00", 2);
    for (const int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>((adler >> shift) & 0xff));
    return out;
}

TEST(LoadNetwork, InflationBombIsRefused)
{
    // A mebibyte of zeros more than the bound of a small file, in a file of a
    // few kilobytes: refused past the bound.
    const std::size_t mebibytes = static_cast<std::size_t>(InflationLimit(1) >> 20) + 1;
    const std::string bytes = "VGR3X" + ZerosStream(mebibytes);
    // The limit depends on the size of the file, and the finished file is larger than the 1 byte
    // assumed above. If its limit had grown past the zeros, the test would prove nothing.
    ASSERT_GT(mebibytes << 20, InflationLimit(bytes.size()));
    VGRClass net;
    try {
        LoadNetworkFromMemory(net, bytes, "bomb.vgr", {"no", false, "", "", 0.0f, 0.0f});
        FAIL() << "loaded";
    } catch (const FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("exceeds"), std::string::npos) << e.what();
    }
}

// The bound follows the file: the 5.9 GB archive of a connected network of
// 19,000 nodes (a file of about 950 MB) is within it.
TEST(LoadNetwork, TheInflationBoundGrowsWithTheFile)
{
    // The values fit a floor of 16 MiB and a factor of 64: 64 times 1000 bytes is far below the
    // floor, while 1 GiB gives 64 GiB. By that factor 950 MB would allow 60.8 GB.
    EXPECT_EQ(InflationLimit(1000), std::uint64_t{16} << 20);
    EXPECT_EQ(InflationLimit(std::uint64_t{1} << 30), std::uint64_t{64} << 30);
    EXPECT_GT(InflationLimit(950'000'000), std::uint64_t{5'900'000'000});
}

TEST(LoadNetwork, FormIsToldByContent)
{
    tvtest::TempDir dir;
    VGRClass small = nftest::SmallNetwork();
    const std::string text = FormatTextNetwork(small);
    // Text form under any name, with empty and "#" lines before the magic.
    tvtest::WriteAll(dir.file("net.bin"), "\n# a comment\n\n" + text);
    VGRClass net;
    Load(net, dir.file("net.bin"));
    EXPECT_EQ(net.sName, "small");
    // A text network takes the path it was loaded from as its source, whereas the binary form
    // below brings back the stored small.pdb.
    EXPECT_EQ(net.sSourceFile, dir.file("net.bin"));
    // Binary form under a text-like name.
    tvtest::WriteAll(dir.file("net.txt"), BinaryBytes(small));
    Load(net, dir.file("net.txt"));
    EXPECT_EQ(net.sName, "small");
    EXPECT_EQ(net.sSourceFile, "small.pdb");
    // Only the magic, without a line end: the text reader takes it and finds
    // no header.
    tvtest::WriteAll(dir.file("bare"), "VGR 3.0");
    try {
        Load(net, dir.file("bare"));
        ADD_FAILURE() << "loaded";
    } catch (const FatalError& e) {
        EXPECT_EQ(std::string(e.what()), "error: invalid or corrupted file: " + dir.file("bare") +
                                             ": line 1: the file ends after VGR 3.0, without the HEADER section (no "
                                             "BEG HEADER line): the file is cut short");
    }
}

TEST(LoadNetwork, GlycineRuleShortensTheLinkList)
{
    tvtest::TempDir dir;
    VGRClass small = nftest::SmallNetwork();
    tvtest::WriteAll(dir.file("b.vgr"), BinaryBytes(small));
    tvtest::WriteAll(dir.file("t.vgr"), FormatTextNetwork(small));
    // The only link that the glycine rule takes away here: 7 links with glycine, 6 without. Length
    // and stored count are both checked, as they must stay in step.
    const std::string glyLink = MakeLinkKey("A:P:S13", "A:P:G14");
    for (const std::string f : {"b.vgr", "t.vgr"}) {
        VGRClass net;
        Load(net, dir.file(f), "", "", /*gly=*/false);
        EXPECT_EQ(net.vsLinks.size(), 6u) << f;
        EXPECT_EQ(net.iNumOfLinks, 6) << f;
        EXPECT_FALSE(VecContains(net.vsSeleLinks, glyLink)) << f;
        Load(net, dir.file(f), "", "", /*gly=*/true);
        EXPECT_EQ(net.vsLinks.size(), 7u) << f;
        EXPECT_EQ(net.iNumOfLinks, 7) << f;
        EXPECT_TRUE(VecContains(net.vsSeleLinks, glyLink)) << f;
    }
    // With two source networks glycine counts like any residue.
    small.iNumOfNets = 2;
    // The same load with gly=false now keeps all 7 links, so the number of source networks
    // overrides the option.
    small.vsNets = {"a", "b"};
    tvtest::WriteAll(dir.file("b2.vgr"), BinaryBytes(small));
    tvtest::WriteAll(dir.file("t2.vgr"), FormatTextNetwork(small));
    for (const std::string f : {"b2.vgr", "t2.vgr"}) {
        VGRClass net;
        Load(net, dir.file(f), "", "", false);
        EXPECT_EQ(net.vsLinks.size(), 7u) << f;
    }
}

TEST(LoadNetwork, BothFormsGiveTheSameDerivedStructure)
{
    tvtest::TempDir dir;
    VGRClass small = nftest::SmallNetwork();
    tvtest::WriteAll(dir.file("b.vgr"), BinaryBytes(small));
    tvtest::WriteAll(dir.file("t.vgr"), FormatTextNetwork(small));
    for (bool gly : {false, true}) {
        VGRClass b, t;
        Load(b, dir.file("b.vgr"), "", "", gly);
        Load(t, dir.file("t.vgr"), "", "", gly);
        nftest::ExpectSameDerived(b, t);
        // One of the 7 links is too weak to be selected, which leaves 6; without glycine the link
        // S13 to G14 goes as well, which leaves 5.
        EXPECT_EQ(b.vsSeleLinks.size(), gly ? 6u : 5u);  // the 2.0 link is below Imin 3
        EXPECT_EQ(b.vsHubs, std::vector<std::string>{"A:P:L12"});
    }
}

TEST(LoadNetwork, MappingPdbChoice)
{
    tvtest::TempDir dir;
    VGRClass small = nftest::SmallNetwork();
    small.vsPdbs = {"small.pdb", "other.pdb"};
    small.sMol = "other.pdb";
    // Gives the second PDB node attributes of its own, so that the network can be mapped on
    // either.
    small.mNodeAttribs["other.pdb"] = small.mNodeAttribs["small.pdb"];
    tvtest::WriteAll(dir.file("b.vgr"), BinaryBytes(small));
    VGRClass net;
    Load(net, dir.file("b.vgr"));
    // Without a request the first PDB of the list is used, although the stored sMol names the
    // other one.
    EXPECT_EQ(net.sMapPdb, "small.pdb");
    Load(net, dir.file("b.vgr"), "other.pdb");
    EXPECT_EQ(net.sMapPdb, "other.pdb");
    EXPECT_EQ(net.sMol, "other.pdb");
    testing::internal::CaptureStderr();
    // An unknown name is no error: the load goes on with the first PDB, sMol follows that choice,
    // and a single line on stderr tells of it.
    Load(net, dir.file("b.vgr"), "nope.pdb");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "mapping file nope.pdb is not present in passed network, using small.pdb instead\n");
    EXPECT_EQ(net.sMapPdb, "small.pdb");
    EXPECT_EQ(net.sMol, "small.pdb");
}

TEST(LoadNetwork, EmptyPdbListNeedsNoFirstName)
{
    tvtest::TempDir dir;
    VGRClass small = nftest::SmallNetwork();
    // With no PDB in the list there is no first entry to fall back on; the mapping name must then
    // stay empty in both forms.
    small.vsPdbs.clear();
    tvtest::WriteAll(dir.file("b.vgr"), BinaryBytes(small));
    tvtest::WriteAll(dir.file("t.vgr"), FormatTextNetwork(small));
    for (const std::string f : {"b.vgr", "t.vgr"}) {
        VGRClass net;
        Load(net, dir.file(f), "", "", false);
        EXPECT_EQ(net.sMapPdb, "") << f;
    }
}
