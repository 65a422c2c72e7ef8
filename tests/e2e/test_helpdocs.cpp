// The documentation commands of the binary: -help, -getguide, -checkupdate,
// the logo picture, and the exit statuses of the label commands.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "update_address.h"
#include "util/process.h"

namespace fs = std::filesystem;

namespace {

using Words = std::vector<std::string>;

const std::string kHint =
    "You can get more details reading the corresponding section in the user guide\n"
    "To get a copy of the user guide, run this command:\n"
    "tarvelix -getguide\n\n";

// The text of one topic as -help prints it alone (without the hint).
std::string Topic(const std::string& word)
{
    tvtest::TempDir dir;
    const auto r = tvtest::Tarvelix({"-help", word}, dir.str());
    EXPECT_EQ(r.status, 0);
    EXPECT_GT(r.out.size(), kHint.size());
    return r.out.substr(0, r.out.size() - kHint.size());
}

TEST(HelpCommand, TopicsInOrderThenTheHint)
{
    tvtest::TempDir dir;
    const auto r = tvtest::Tarvelix({"-help", "calc", "-paths"}, dir.str());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string calc = Topic("calc"), paths = Topic("paths");
    EXPECT_EQ(calc.substr(0, 16), "VGR CALCULATION\n");
    // Each text is followed by exactly two line breaks.
    EXPECT_EQ(calc.substr(calc.size() - 2), "\n\n");
    EXPECT_NE(calc[calc.size() - 3], '\n');
    EXPECT_EQ(r.out, calc + paths + kHint);

    const auto three = tvtest::Tarvelix({"-help", "psg", "-psg", "vgrinfo"}, dir.str());
    EXPECT_EQ(three.status, 0);
    EXPECT_EQ(three.out, Topic("psg") + Topic("psg") + Topic("vgrinfo") + kHint);
}

TEST(HelpCommand, UsageWithoutTopic)
{
    tvtest::TempDir dir;
    const auto r = tvtest::Tarvelix({"-help"}, dir.str());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "please, pass the command you want to know about\n"
              "example:\n"
              "  tarvelix -help psgdiff\n"
              "\n"
              "This is the list of aveilable help topics:\n"
              "calc: calculates a new network froma a pdb file or a trajectory file\n"
              "checknf: checks for non standard aminoacids/nucleotides in passed pdb file\n"
              "checkupdate: checks if a new version of tarvelix is available\n"
              "chname: changes the network name of passed vgr file\n"
              "cons: calculates a consensus networks from 2 or more vgr files\n"
              "genlabs: generates a labels file from a labels definition file\n"
              "getguide: writes a copy of tarvelix user guide\n"
              "mpdet: calculates shortest paths determinants\n"
              "msa2labs: converts a multiple sequence alignment to two or more labels files\n"
              "pathsdiff: calculates the differences in the shortest communication paths between two networks\n"
              "paths: calculates the shortest communication paths of passed network\n"
              "psgdiff: calculates the differences in the PSGs of two passed networks\n"
              "psg: calculates the PSG of passed vgr file\n"
              "vgrinfo: prints out some information about passed vgr file\n"
              "tsplotsdiff: plots of difference in trajectory network statistics\n"
              "tsplots: plots of trajectory network statistics\n"
              "version: show tarvelix version and exit\n");
}

TEST(HelpCommand, UnknownTopicAfterTheKnownOnes)
{
    tvtest::TempDir dir;
    struct Case {
        Words words;
        std::string out;      // the topics printed before the error
        std::string unknown;  // the word the error names
    };
    for (const Case& c : std::vector<Case>{{{"-help", "psgdiff", "foo"}, Topic("psgdiff"), "foo"},
                                           {{"-help", "tsdiffplots"}, "", "tsdiffplots"},
                                           {{"-help", "foo", "calc"}, "", "foo"}}) {
        const auto r = tvtest::Tarvelix(c.words, dir.str());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "error: '" + c.unknown + "' command not found\n");
    }
}

// The words of the text of a PDF as pdftotext reads them, blanks collapsed.
std::string PdfText(const std::string& pdf)
{
    ProcessSpec spec;
    spec.argv = {"pdftotext", "-layout", pdf, "-"};
    spec.bCaptureOut = true;
    const ProcessResult r = RunProcess(spec);
    EXPECT_TRUE(r.bStarted && r.iStatus == 0) << "pdftotext (poppler-utils) is needed: " << r.sStartError;
    std::string text;
    for (char c : r.sOut) {
        if (c == ' ' || c == '\n' || c == '\f') {
            if (!text.empty() && text.back() != ' ') text += ' ';
        } else {
            text += c;
        }
    }
    return text;
}

TEST(GetGuide, WritesTheSamePdfEveryTime)
{
    tvtest::TempDir dir;
    const auto first = tvtest::Tarvelix({"-getguide"}, dir.str());
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out + first.err, "");
    const std::string pdf = tvtest::ReadAll(dir.file("tarvelix_ug.pdf"));
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
    tvtest::WriteAll(dir.file("tarvelix_ug.pdf"), "old and longer content " + std::string(200000, 'x'));
    const auto second = tvtest::Tarvelix({"-getguide", "ignored"}, dir.str());
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(tvtest::ReadAll(dir.file("tarvelix_ug.pdf")), pdf);

    // The guide holds every help topic.
    const std::string text = PdfText(dir.file("tarvelix_ug.pdf"));
    for (const char* word : {"calc", "checknf", "checkupdate", "chname", "cons", "genlabs", "getguide", "mpdet",
                             "msa2labs", "pathsdiff", "paths", "psgdiff", "psg", "vgrinfo", "tsplotsdiff", "tsplots",
                             "version"}) {
        std::string line = Topic(word);
        line = line.substr(0, line.find('\n'));
        line.erase(0, line.find_first_not_of(' '));
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    for (const char* option : {"-fmt", "-tnum", "-corrfloor", "-sharedlabslinks", "-trjstatsampling", "-seq2pdb"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
}

TEST(GetGuide, UnwritableFileIsAnErrorAndLeavesNothing)
{
    const std::string message = "error: unable to write tarvelix_ug.pdf file\n";
    {
        // The name is taken by a directory.
        tvtest::TempDir dir;
        fs::create_directory(dir.path() / "tarvelix_ug.pdf");
        const auto r = tvtest::Tarvelix({"-getguide"}, dir.str());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, message);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
    {
        // A write that fails (no space left) is reported the same way.
        tvtest::TempDir dir;
        fs::create_symlink("/dev/full", dir.path() / "tarvelix_ug.pdf");
        const auto r = tvtest::Tarvelix({"-getguide"}, dir.str());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, message);
    }
    if (geteuid() != 0) {
        // A read-only directory (the superuser may write anywhere).
        tvtest::TempDir dir;
        chmod(dir.str().c_str(), 0555);
        const auto r = tvtest::Tarvelix({"-getguide"}, dir.str());
        chmod(dir.str().c_str(), 0755);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, message);
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

TEST(CheckUpdateCommand, WithoutAnAddressItRunsNothing)
{
    if (std::string(kUpdateAddress) != "") GTEST_SKIP() << "built with an update address";
    tvtest::TempDir dir, bin;
    const std::string stub = bin.file("wget");
    tvtest::WriteAll(stub, "#!/bin/sh\ntouch '" + bin.file("ran") + "'\necho tarvelix 1.0.9999\n");
    chmod(stub.c_str(), 0755);
    const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin.str() + ":" + oldPath).c_str(), 1);
    const auto r = tvtest::Tarvelix({"-checkupdate"}, dir.str());
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "\nerror: unable to check for update\n");
    EXPECT_FALSE(fs::exists(bin.file("ran")));
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(LogoCommand, DrawsTheBannerNetwork)
{
    tvtest::TempDir dir;
    const auto r = tvtest::Tarvelix({"-logo"}, dir.str());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    const std::string svg = tvtest::ReadAll(dir.file("tarvelix_logo.svg"));
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    // One circle for every node of the banner's logo.
    const auto banner = tvtest::Tarvelix({}, dir.str()).out;
    const std::string logo = banner.substr(0, banner.find("tarvelix - "));
    std::size_t nodes = std::count(logo.begin(), logo.end(), 'o');
    std::size_t circles = 0;
    for (std::size_t at = svg.find("<circle"); at != std::string::npos; at = svg.find("<circle", at + 1)) ++circles;
    EXPECT_EQ(circles, nodes);
    EXPECT_NE(svg.find(">tar</text>"), std::string::npos);
    EXPECT_NE(svg.find(">velix</text>"), std::string::npos);
    // The help does not list it.
    EXPECT_EQ(tvtest::Tarvelix({"-help"}, dir.str()).out.find("logo"), std::string::npos);
}

TEST(LabelCommands, ErrorsEndWithStatusOne)
{
    tvtest::TempDir dir;
    tvtest::WriteAll(dir.file("aln"), ">x.pdb\nM\n");
    for (const auto& [words, err] : std::vector<std::pair<Words, std::string>>{
             {{"-genlabs"}, "error: -genlabs needs a single labels definition file as parameter\n"},
             {{"-msa2labs", "-seq2pdb", "1GZM:a:b"},
              "error: -seq2pdb option needs a value formatted as seq_id:pdb_file (i.e. 1GZM:1gzm.pdb)\n"},
             {{"-msa2labs", "-msa", "none"}, "error: unable to open msa file none\n"},
             {{"-msa2labs", "-msa", "aln"},
              "error: unable to open pdb file: x.pdb; did you forget to use -seq2pdb option ?\n"}}) {
        const auto r = tvtest::Tarvelix(words, dir.str());
        EXPECT_EQ(r.status, 1) << words[0];
        EXPECT_EQ(r.err, err);
    }
}

}  // namespace

namespace {

TEST(LabelCommands, SuccessIsStatusZeroAndQuiet)
{
    tvtest::TempDir dir;
    const std::string atom = "ATOM      1  CA  MET A   1       1.000   2.000   3.000  1.00  0.00      PROA\n";
    tvtest::WriteAll(dir.file("p.pdb"), atom);
    tvtest::WriteAll(dir.file("defs"), "p.pdb A:PROA:M1 A:PROA:M1 Met 1\n");
    auto r = tvtest::Tarvelix({"-genlabs", "defs"}, dir.str());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(tvtest::ReadAll(dir.file("p.lab")), "A:PROA:M1       Met1\n");

    tvtest::WriteAll(dir.file("aln"), ">s\nM\n");
    r = tvtest::Tarvelix({"-msa2labs", "-msa", "aln", "-seq2pdb", "s:p.pdb"}, dir.str());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(tvtest::ReadAll(dir.file("p.lab")), "A:PROA:M1                 M1\n");
    EXPECT_EQ(tvtest::ReadAll(dir.file("msa_to_labs_summary.csv")), "N,Lab,PresentIn,p.pdb\n1,M1,100,A:PROA:M1\n");
}

}  // namespace
