// The one-pass reading of what -vgrinfo shows agrees with the whole load,
// and leaves every file it cannot vouch for to the whole load.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "netfile/binnet.h"
#include "netfile/netinfo.h"
#include "netfile/netio.h"
#include "netfile/zlibtext.h"
#include "support/run_binary.h"
#include "util/error.h"

namespace fs = std::filesystem;

namespace {

// Checks ReadNetworkInfo, which fills a NetworkInfo in one pass over a file, against the reference
// made here by LoadNetwork and NetworkInfoOf. Intact networks must give equal fields by both
// routes, in text and in binary form. For input the quick route cannot settle it returns false,
// while broken text makes it throw the same FatalError as the whole load. The last test runs the
// program itself on cut files and checks its status and both output streams.
NetworkInfo WholeLoad(const std::string& file)
{
    VGRClass net;
    net.Clear();
    LoadNetwork(net, file, {"no", false, "", "", 0.0f, 0.0f});
    return NetworkInfoOf(net);
}

// Goes on after a difference, so one run shows all fields that disagree. A field added to
// NetworkInfo has to be added here too, or the two routes could differ in it unnoticed.
void ExpectSame(const NetworkInfo& a, const NetworkInfo& b, const std::string& what)
{
    EXPECT_EQ(a.sDate, b.sDate) << what;
    EXPECT_EQ(a.sName, b.sName) << what;
    EXPECT_EQ(a.sType, b.sType) << what;
    EXPECT_EQ(a.sMol, b.sMol) << what;
    EXPECT_EQ(a.sTrj, b.sTrj) << what;
    EXPECT_EQ(a.sSele, b.sSele) << what;
    EXPECT_EQ(a.sLab, b.sLab) << what;
    EXPECT_EQ(a.iNumOfFrames, b.iNumOfFrames) << what;
    // Compared exactly, without a tolerance: both routes have to arrive at the same number.
    EXPECT_EQ(a.fImin, b.fImin) << what;
    EXPECT_EQ(a.iNumOfNodes, b.iNumOfNodes) << what;
    EXPECT_EQ(a.vsNets, b.vsNets) << what;
    EXPECT_EQ(a.vsPdbs, b.vsPdbs) << what;
    EXPECT_EQ(a.iNumOfCorrs, b.iNumOfCorrs) << what;
    EXPECT_EQ(a.vsStoredPdbs, b.vsStoredPdbs) << what;
    EXPECT_EQ(a.iTrjStatsSampling, b.iTrjStatsSampling) << what;
    EXPECT_EQ(a.vsTrjStats, b.vsTrjStats) << what;
}

// The small text network of the tests, loaded as the converting commands load it.
VGRClass SmallNetwork(const std::string& text)
{
    VGRClass net;
    net.Clear();
    LoadNetworkFromMemory(net, text, "small", {"no", true, "", "", -1.0f, -1.0f});
    return net;
}

}  // namespace

TEST(NetworkInfo, OnePassAgreesWithTheWholeLoadInBothForms)
{
    tvtest::TempDir dir;
    int seen = 0;
    for (const auto& e : fs::recursive_directory_iterator(TV_TEST_DATA)) {
        if (e.path().extension() != ".vgr") continue;
        const std::string file = e.path().string();
        NetworkInfo fast;
        ASSERT_TRUE(ReadNetworkInfo(file, fast)) << file;
        const NetworkInfo whole = WholeLoad(file);
        ExpectSame(fast, whole, file);
        // The same network in the other form.
        VGRClass net;
        net.Clear();
        LoadNetwork(net, file, {"no", true, "", "", -1.0f, -1.0f});
        // The counter keeps the names apart, since files from different directories may share one.
        const std::string other = dir.file("other_" + std::to_string(seen) + ".vgr");
        // Text is written back as binary and binary as text, so each network is read in both
        // forms.
        tvtest::WriteAll(other, IsTextNetworkContent(tvtest::ReadAll(file)) ? EncodeNetwork(net, "bin")
                                                                             : EncodeNetwork(net, "txt"));
        NetworkInfo fastOther;
        ASSERT_TRUE(ReadNetworkInfo(other, fastOther)) << other;
        // The reference is the whole load of the rewritten file, not of the original, so only the
        // two ways of reading are compared and not the effect of the rewriting.
        ExpectSame(fastOther, WholeLoad(other), other);
        ++seen;
    }
    // Without this floor, a data directory with no networks in it would pass with nothing checked.
    EXPECT_GE(seen, 6);
}

TEST(NetworkInfo, LeavesWhatItCannotVouchForToTheWholeLoad)
{
    tvtest::TempDir dir;
    const std::string text = tvtest::ReadAll(std::string(TV_TEST_DATA) + "/netfile/small_text.vgr");
    const VGRClass net = SmallNetwork(text);
    const std::string binary = EncodeNetwork(net, "bin");
    // One case below puts this mark in front of a stream by hand, so the encoder has to be using
    // the same one.
    ASSERT_EQ(binary.substr(0, 5), "VGR3X");
    const std::size_t corr = text.find("BEG CORR\n");
    ASSERT_NE(corr, std::string::npos);
    const std::size_t end = text.find("END CORR\n");
    const std::string corrRows = text.substr(corr, end - corr);
    // Rows in descending order: the count of rows is not known to be the
    // count of pairs.
    std::string swapped = text;
    {
        const std::string a = "A::K11         A:P:D10        0.8125         \n";
        const std::string b = "A:P:?501       A:P:L12        -0.333333      \n";
        // Both rows must match the data file down to the spaces. If that file changes, the test
        // stops here instead of failing in the replace below, where find would return npos.
        ASSERT_NE(corrRows.find(a + b), std::string::npos);
        swapped.replace(swapped.find(a + b), (a + b).size(), b + a);
    }
    std::string repeated = text;
    // The pair A::K11 and A:P:D10 is already in the section. It is added again with its ends
    // exchanged, just before the END line, so there is one row more than there are pairs.
    repeated.insert(end, "A:P:D10 A::K11 0.5\n");
    // The binary rows break at different depths. The first loses its last 8 bytes, the second has
    // one bit of its final checksum byte flipped, and the third is a complete stream with a
    // correct checksum whose archive stops after 300 bytes, so only reading the contents can
    // reveal it.
    struct Case {
        const char* name;
        std::string bytes;
        bool textError = false;  // the text reader's own error, as the whole load gives it
    } cases[] = {
        {"binary cut after the header", binary.substr(0, binary.size() - 8)},
        {"binary with a damaged checksum", binary.substr(0, binary.size() - 1) + std::string(1, static_cast<char>(binary.back() ^ 1))},
        {"binary archive cut short inside its stream", "VGR3X" + CompressString(NetworkToArchive(net).substr(0, 300))},
        {"text cut after the header", text.substr(0, text.find("END MAP")), true},
        {"text with a damaged row", text.substr(0, corr) + "BEG CORR\nA::K11 A:P:D10 x\n" + text.substr(end), true},
        {"text with correlations out of order", swapped},
        {"text with a repeated pair", repeated},
        {"neither form", "hello\n"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        const std::string file = dir.file("c.vgr");
        tvtest::WriteAll(file, c.bytes);
        NetworkInfo info;
        if (!c.textError) {
            EXPECT_FALSE(ReadNetworkInfo(file, info)) << c.name;
            continue;
        }
        std::string fast, whole;
        try {
            // The answer is ignored because the thrown message is what counts; if nothing is
            // thrown, fast stays empty and the comparison below fails.
            ReadNetworkInfo(file, info);
        } catch (const FatalError& e) {
            fast = e.what();
        }
        try {
            WholeLoad(file);
        } catch (const FatalError& e) {
            whole = e.what();
        }
        // Keeps two empty strings from passing as equal messages.
        EXPECT_FALSE(whole.empty()) << c.name;
        EXPECT_EQ(fast, whole) << c.name;
    }
    NetworkInfo info;
    // A path that is missing or is a directory gives false as well, not an exception.
    EXPECT_FALSE(ReadNetworkInfo(dir.file("missing.vgr"), info));
    EXPECT_FALSE(ReadNetworkInfo(dir.str(), info));
}

// -vgrinfo still refuses a file damaged after its header, with the message of
// the whole load, and prints nothing.
TEST(NetworkInfo, VgrinfoRefusesAFileDamagedAfterItsHeader)
{
    tvtest::TempDir dir;
    const std::string text = tvtest::ReadAll(std::string(TV_TEST_DATA) + "/netfile/small_text.vgr");
    const VGRClass net = SmallNetwork(text);
    const std::string binary = EncodeNetwork(net, "bin");
    tvtest::WriteAll(dir.file("cut.vgr"), binary.substr(0, binary.size() - 8));
    tvtest::WriteAll(dir.file("cut_txt.vgr"), text.substr(0, text.find("END LINKS")));
    // The binary reason on a line of its own; the text one on the line where
    // the file ends.
    for (const auto& [file, expected] :
         {std::pair<std::string, std::string>{"cut.vgr", "error: invalid or corrupted file: cut.vgr\n"},
          {"cut_txt.vgr", "error: invalid or corrupted file: cut_txt.vgr: line 34: the file ends before the END LINKS "
                          "line that closes the LINKS section: the file is cut short\n"}}) {
        // The program runs inside the directory, so its messages carry the bare file name that the
        // expected texts contain.
        const auto r = tvtest::Tarvelix({"-vgrinfo", file}, dir.str());
        EXPECT_EQ(r.status, 1) << file;
        // Nothing may be printed before the damage is found, even though the header could be read.
        EXPECT_EQ(r.out, "") << file;
        // For the binary file only the start is compared, since the reason follows on the next
        // line; the text message has to match as a whole.
        if (file == "cut.vgr")
            EXPECT_EQ(r.err.rfind(expected, 0), 0u) << r.err;
        else
            EXPECT_EQ(r.err, expected);
    }
}
