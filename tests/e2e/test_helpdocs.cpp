// The documentation commands of the binary: -help, -getguide, -checkupdate,
// the logo picture, and the exit statuses of the label commands.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shipped_network.h"
#include "stand_in_drawing.h"
#include "support/run_binary.h"
#include "update_address.h"
#include "lifecycle/process.h"

namespace fs = std::filesystem;

namespace {

using Words = std::vector<std::string>;

// Closes the output of -help after the last topic. Topic() cuts it off by its length, so it must
// match the program to the last line break.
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
    // The hint is removed by length, not by content. The check above does not stop the test: with
    // output shorter than the hint the unsigned difference wraps round, and substr then returns
    // the whole output.
    return r.out.substr(0, r.out.size() - kHint.size());
}

// Topics may be given with or without the leading dash, and the hint is printed once, after the
// last of them.
TEST(HelpCommand, TopicsInOrderThenTheHint)
{
    tvtest::TempDir dir;
    const auto r = tvtest::Tarvelix({"-help", "calc", "-paths"}, dir.str());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string calc = Topic("calc"), paths = Topic("paths");
    // Sixteen characters are the fifteen of the heading and its line break.
    EXPECT_EQ(calc.substr(0, 16), "VGR CALCULATION\n");
    // Each text is followed by exactly two line breaks.
    EXPECT_EQ(calc.substr(calc.size() - 2), "\n\n");
    // With the last two characters known to be line breaks, a third one here would mean an extra
    // blank line between topics.
    EXPECT_NE(calc[calc.size() - 3], '\n');
    EXPECT_EQ(r.out, calc + paths + kHint);

    const auto three = tvtest::Tarvelix({"-help", "psg", "-psg", "vgrinfo"}, dir.str());
    EXPECT_EQ(three.status, 0);
    // A topic asked for twice is printed twice. The words are handled one after another, with no
    // check for duplicates.
    EXPECT_EQ(three.out, Topic("psg") + Topic("psg") + Topic("vgrinfo") + kHint);

    // A command documented inside another topic prints that topic.
    const auto shell = tvtest::Tarvelix({"-help", "shell2d", "-writepdb", "lcsprof"}, dir.str());
    EXPECT_EQ(shell.status, 0);
    EXPECT_EQ(shell.err, "");
    // The three words lead to three different topics: shell2d to psg, writepdb to vgrinfo and
    // lcsprof to calc. The order of the words is kept.
    EXPECT_EQ(shell.out, Topic("psg") + Topic("vgrinfo") + Topic("calc") + kHint);

    // zendok, the program -calc runs (the -zendok option), is told of there too.
    const auto zendok = tvtest::Tarvelix({"-help", "zendok"}, dir.str());
    EXPECT_EQ(zendok.status, 0);
    EXPECT_EQ(zendok.err, "");
    EXPECT_EQ(zendok.out, Topic("calc") + kHint);
    EXPECT_NE(Topic("calc").find("zendok --help"), std::string::npos);
}

// Without a topic the command ends with status 1, yet the usage goes to standard output and the
// error stream stays empty. The list is compared byte for byte, so a new topic or a changed
// summary must be entered here as well.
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

// Topics are printed as they are met, and the first unknown word ends the run. What came before it
// stays on standard output, what comes after is not reached, and the hint is missing because the
// end was never reached.
TEST(HelpCommand, UnknownTopicAfterTheKnownOnes)
{
    tvtest::TempDir dir;
    struct Case {
        Words words;
        std::string out;      // the topics printed before the error
        std::string unknown;  // the word the error names
    };
    // In the second case tsdiffplots is the command word and tsplotsdiff the topic that documents
    // it, while devcall has no topic although the program accepts it as a command. In the third,
    // calc is not printed since foo precedes it.
    for (const Case& c : std::vector<Case>{{{"-help", "psgdiff", "foo"}, Topic("psgdiff"), "foo"},
                                           {{"-help", "tsdiffplots", "devcall"}, Topic("tsplotsdiff"), "devcall"},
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
    // The final dash makes pdftotext write to standard output, which is captured, so no text file
    // appears beside the PDF.
    spec.argv = {"pdftotext", "-layout", pdf, "-"};
    spec.bCaptureOut = true;
    const ProcessResult r = RunProcess(spec);
    EXPECT_TRUE(r.bStarted && r.iStatus == 0) << "pdftotext (poppler-utils) is needed: " << r.sStartError;
    std::string text;
    for (char c : r.sOut) {
        // The guide wraps lines and starts new pages where the help does not, so a run of blanks,
        // line breaks and form feeds becomes one blank. For example, "a", a line break, two blanks
        // and "b" become "a b". Blanks at the very start are dropped.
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
    // The file is replaced by more than 200000 bytes of other text before the second run. Were the
    // guide written over it without truncation, any remaining tail would break the comparison with
    // the first copy.
    tvtest::WriteAll(dir.file("tarvelix_ug.pdf"), "old and longer content " + std::string(200000, 'x'));
    // A further word after -getguide does not change the result.
    const auto second = tvtest::Tarvelix({"-getguide", "ignored"}, dir.str());
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(tvtest::ReadAll(dir.file("tarvelix_ug.pdf")), pdf);

    // The guide holds every help topic.
    const std::string text = PdfText(dir.file("tarvelix_ug.pdf"));
    for (const char* word : {"calc", "checknf", "checkupdate", "chname", "cons", "genlabs", "getguide", "mpdet",
                             "msa2labs", "pathsdiff", "paths", "psgdiff", "psg", "vgrinfo", "tsplotsdiff", "tsplots",
                             "version"}) {
        // The first line of a topic is its heading. Its indentation is removed because PdfText has
        // collapsed blanks, so the search does not depend on how far the guide indents it.
        std::string line = Topic(word);
        line = line.substr(0, line.find('\n'));
        line.erase(0, line.find_first_not_of(' '));
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // These are options that the guide must mention besides the headings of its topics. Finding
    // the word anywhere in the text is enough.
    for (const char* option : {"-fmt", "-tnum", "-corrfloor", "-sharedlabslinks", "-trjstatsampling", "-seq2pdb"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
}

// The version line is taken from the binary itself and then looked for in two help topics and in
// the guide, so the test needs no change when the version or the database does.
TEST(HelpCommand, VersionLineAsTheVersionCommandPrintsIt)
{
    tvtest::TempDir dir;
    const auto v = tvtest::Tarvelix({"-version"}, dir.str());
    ASSERT_EQ(v.status, 0);
    ASSERT_FALSE(v.out.empty());
    const std::string line = v.out.substr(0, v.out.find('\n'));
    const std::size_t tag = line.find("(param db: ");
    ASSERT_NE(tag, std::string::npos) << line;
    // "(param db: " has 11 characters, so the text starts at tag + 11, and 12 are subtracted from
    // the length to drop the closing bracket too. With tag 1 and a line of 15 characters, two
    // characters are taken from position 12.
    const std::string db = line.substr(tag + 11, line.size() - tag - 12);  // "NFDB..., N entries"
    EXPECT_NE(Topic("version").find("example: " + line + "."), std::string::npos) << line;
    EXPECT_NE(Topic("checknf").find("(" + db + ")"), std::string::npos) << db;
    ASSERT_EQ(tvtest::Tarvelix({"-getguide"}, dir.str()).status, 0);
    EXPECT_NE(PdfText(dir.file("tarvelix_ug.pdf")).find(line), std::string::npos) << line;
}

TEST(GetGuide, TableOfContentsGivesThePageOfEveryChapter)
{
    tvtest::TempDir dir;
    ASSERT_EQ(tvtest::Tarvelix({"-getguide"}, dir.str()).status, 0);
    ProcessSpec spec;
    spec.argv = {"pdftotext", "-layout", dir.file("tarvelix_ug.pdf"), "-"};
    spec.bCaptureOut = true;
    const ProcessResult r = RunProcess(spec);
    ASSERT_TRUE(r.bStarted && r.iStatus == 0) << "pdftotext (poppler-utils) is needed: " << r.sStartError;
    // Pages are split by form feeds; a chapter heading reads "<n>. <title>".
    std::map<std::string, int> pageOf;
    // The lines are gathered first and compared after the loop, since the contents stand before
    // the chapters whose pages they name.
    std::vector<std::string> toc;
    std::istringstream pages(r.sOut);
    std::string page;
    // The captured title has neither the chapter number nor the blanks around it, which is the
    // form the entries of the contents have.
    const std::regex heading(R"(^\s*\d+\.\s+(.*\S)\s*$)");
    // An entry begins in the first column and has a row of dots, each after a blank, then the page
    // number. The dots tell it from ordinary lines that end in a number.
    const std::regex entry(R"(^\S.*( \.)+\s+\d+\s*$)");
    // Page numbers are counted from 1 by the form feeds, so the listed numbers must be those of
    // the PDF sheets, with the title page counted if there is one.
    for (int number = 1; std::getline(pages, page, '\f'); ++number) {
        std::istringstream lines(page);
        // Set anew for each page. From the line with the title of the contents to the end of that
        // page, lines are read as entries and not as headings.
        bool contents = false;
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (line.find("Table of Contents") != std::string::npos) contents = true;
            if (contents) {
                if (std::regex_match(line, entry)) toc.push_back(line);
            } else if (std::regex_match(line, m, heading) && !pageOf.count(m[1])) {
                // Just the first match of a title is kept, so a numbered line with the same words
                // on a later page cannot move the chapter.
                pageOf[m[1]] = number;
            }
        }
    }
    ASSERT_EQ(toc.size(), 19u);  // the introduction, running tarvelix and the 17 topics
    for (const std::string& line : toc) {
        // The title ends at the first blank followed by a dot. For example, "Intro . . . 3" gives
        // the title "Intro" and, after the last blank, page 3.
        std::string title = line.substr(0, line.find(" ."));
        title.erase(title.find_last_not_of(' ') + 1);
        const int listed = std::stoi(line.substr(line.find_last_of(' ') + 1));
        // The check must come before pageOf[title] below, because operator[] would add a missing
        // title with page 0 and hide which chapter was not found.
        ASSERT_TRUE(pageOf.count(title)) << title;
        EXPECT_EQ(listed, pageOf[title]) << title;
    }
}

TEST(GetGuide, UnwritableFileIsAnErrorAndLeavesNothing)
{
    // The command's words, then the system's reason.
    const std::string message = "error: unable to write tarvelix_ug.pdf file: ";
    {
        // The name is taken by a directory.
        tvtest::TempDir dir;
        // Opening a directory for writing fails with EISDIR, whose text ends the message. The
        // count below is 1 for the directory itself, so no temporary file is left beside it.
        fs::create_directory(dir.path() / "tarvelix_ug.pdf");
        const auto r = tvtest::Tarvelix({"-getguide"}, dir.str());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, message + "Is a directory\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
    {
        // A write that fails (no space left) is reported the same way.
        tvtest::TempDir dir;
        // /dev/full can be opened, but writing to it fails with ENOSPC, so the error shows up in
        // the write or the close and not in the open. The message therefore depends on the command
        // checking those steps, and on it writing through the link.
        fs::create_symlink("/dev/full", dir.path() / "tarvelix_ug.pdf");
        const auto r = tvtest::Tarvelix({"-getguide"}, dir.str());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, message + "No space left on device\n");
    }
    if (geteuid() != 0) {
        // A read-only directory (the superuser may write anywhere).
        tvtest::TempDir dir;
        chmod(dir.str().c_str(), 0555);
        const auto r = tvtest::Tarvelix({"-getguide"}, dir.str());
        // The rights are given back before the checks, so that the directory can be removed again
        // whatever they find.
        chmod(dir.str().c_str(), 0755);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, message + "Permission denied\n");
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
    // The directory of the stub goes in front of the old path, so its wget is found before an
    // installed one. The environment is inherited by the binary, and the old path is put back
    // right after the run to keep later tests unaffected.
    setenv("PATH", (bin.str() + ":" + oldPath).c_str(), 1);
    const auto r = tvtest::Tarvelix({"-checkupdate"}, dir.str());
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "\nerror: unable to check for update\n");
    // The marker is the real proof: the error message alone could also come from a download that
    // was tried and failed.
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
    // rfind with position 0 can match at the start alone, so this tests how the file begins.
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    // Seven characters are the six of the closing tag and the final line break, so a picture cut
    // short is noticed.
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    // One circle for every node of the banner's logo.
    const auto banner = tvtest::Tarvelix({}, dir.str()).out;
    // The text from "tarvelix - " on is cut off because its words contain the letter o too. In the
    // drawing that letter stands for nodes alone: the words tar and velix have none. The banner
    // that the frontend tests expect has 5 + 3 + 5 = 13 of them.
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

// The label commands report wrong words, missing files and missing structures with one exact line
// on the error stream and status 1.
TEST(LabelCommands, ErrorsEndWithStatusOne)
{
    tvtest::TempDir dir;
    // The identifier x.pdb has no -seq2pdb, so it is itself tried as the name of the structure. As
    // no such file is written here, the last case below gets the message that suggests the option.
    tvtest::WriteAll(dir.file("aln"), ">x.pdb\nM\n");
    for (const auto& [words, err] : std::vector<std::pair<Words, std::string>>{
             {{"-genlabs"}, "error: -genlabs needs a single labels definition file as parameter\n"},
             {{"-msa2labs", "-seq2pdb", "1GZM:a:b"},
              "error: -seq2pdb option needs a value formatted as seq_id:pdb_file (i.e. 1GZM:1gzm.pdb)\n"},
             {{"-msa2labs", "-msa", "none"}, "error: unable to open msa file none: No such file or directory\n"},
             {{"-msa2labs", "-msa", "aln"},
              "error: unable to open pdb file: x.pdb; did you forget to use -seq2pdb option ?\n"}}) {
        const auto r = tvtest::Tarvelix(words, dir.str());
        EXPECT_EQ(r.status, 1) << words[0];
        EXPECT_EQ(r.err, err);
    }
}

}  // namespace

namespace {

// The help of -msa2labs says what an error leaves, as the command does it: a
// structure that does not match the alignment, after one that does, changes
// no file.
TEST(LabelCommands, Msa2LabsErrorChangesNoFileAsItsHelpSays)
{
    // The promise in the help and the behaviour are tested together, so neither can be changed
    // alone. The word "stay" must be absent because it would speak of files left behind by a
    // failed run.
    const std::string text = Topic("msa2labs");
    EXPECT_NE(text.find("change no file"), std::string::npos);
    EXPECT_EQ(text.find("stay"), std::string::npos);
    tvtest::TempDir dir;
    const std::string atom = "ATOM      1  CA  MET A   1       1.000   2.000   3.000  1.00  0.00      PROA\n";
    tvtest::WriteAll(dir.file("p.pdb"), atom);
    tvtest::WriteAll(dir.file("q.pdb"), atom);
    tvtest::WriteAll(dir.file("p.lab"), "earlier labels\n");
    // Both structures hold a single methionine. Sequence p (M) fits its structure and q (K) does
    // not, so the error comes after p has been matched and its labels could already have been
    // written.
    tvtest::WriteAll(dir.file("aln"), ">p\nM\n>q\nK\n");
    const auto r = tvtest::Tarvelix({"-msa2labs", "-msa", "aln", "-seq2pdb", "p:p.pdb", "-seq2pdb", "q:q.pdb"},
                                    dir.str());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("sequence missmatch"), std::string::npos) << r.err;
    // An earlier p.lab must keep its content, which a command that writes its files one by one
    // would have replaced before it came to q.
    EXPECT_EQ(tvtest::ReadAll(dir.file("p.lab")), "earlier labels\n");
    EXPECT_FALSE(fs::exists(dir.file("q.lab")));
    EXPECT_FALSE(fs::exists(dir.file("msa_to_labs_summary.csv")));
}

TEST(LabelCommands, SuccessIsStatusZeroAndQuiet)
{
    tvtest::TempDir dir;
    const std::string atom = "ATOM      1  CA  MET A   1       1.000   2.000   3.000  1.00  0.00      PROA\n";
    tvtest::WriteAll(dir.file("p.pdb"), atom);
    // One line of the definition names the structure, the residue twice as both ends of a range of
    // one, the label text Met and the number 1. Together they give the label Met1.
    tvtest::WriteAll(dir.file("defs"), "p.pdb A:PROA:M1 A:PROA:M1 Met 1\n");
    auto r = tvtest::Tarvelix({"-genlabs", "defs"}, dir.str());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(tvtest::ReadAll(dir.file("p.lab")), "A:PROA:M1       Met1\n");

    tvtest::WriteAll(dir.file("aln"), ">s\nM\n");
    r = tvtest::Tarvelix({"-msa2labs", "-msa", "aln", "-seq2pdb", "s:p.pdb"}, dir.str());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    // The same p.lab is written again, now from the alignment: the label is the residue letter and
    // the position, M1. The content of the -genlabs run is gone, so a successful run replaces the
    // file.
    EXPECT_EQ(tvtest::ReadAll(dir.file("p.lab")), "A:PROA:M1                 M1\n");
    // The label M1 occurs in one structure of one, which is the 100 in the PresentIn column.
    EXPECT_EQ(tvtest::ReadAll(dir.file("msa_to_labs_summary.csv")), "N,Lab,PresentIn,p.pdb\n1,M1,100,A:PROA:M1\n");
}

}  // namespace

namespace {

// The output-file lists of the topics against the files the commands write.

// One file name of a topic's output section, with the conditions of its entry
// ("info", "mp2d", "simrank", "deltrj", "trj": the options that make it).
struct ListedFile {
    std::string sName;
    // These names must match those in DocumentedRun::conditions, because an entry is expected from
    // a run just when the run has all of them. An empty set means the file is written in any run.
    std::set<std::string> conditions;
};

// The lines from the one starting with "OUTPUT" to the next heading.
std::vector<std::string> OutputSection(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        // A heading is a line that does not begin with a blank. The heading itself is not
        // returned, and empty lines inside the section are kept, since ListedFiles uses them to
        // tell where a list of names stops.
        if (!line.empty() && line[0] != ' ') {
            if (inside) break;
            inside = line.rfind("OUTPUT", 0) == 0;
            continue;
        }
        if (inside) lines.push_back(line);
    }
    return lines;
}

std::set<std::string> ConditionsOf(const std::string& entry)
{
    // The phrases are searched as plain text in the whole entry. An entry that mentions -simrank
    // anywhere is therefore bound to that option, so help texts should name an option here just
    // where it decides about the file.
    std::set<std::string> c;
    for (const auto& [phrase, name] : std::vector<std::pair<std::string, std::string>>{
             {"-info yes", "info"}, {"-mp2d yes", "mp2d"}, {"-simrank", "simrank"}, {"-deltrj no", "deltrj"},
             {"(trajectory calculation)", "trj"}})
        if (entry.find(phrase) != std::string::npos) c.insert(name);
    return c;
}

// The file names of the section. An entry starts on a line indented by three
// blanks (unless the line before, also indented by three, ends with a comma);
// a name counts when it starts with a placeholder of `stems` or begins its
// line; a name after the word "no" is one the command does not write.
std::vector<ListedFile> ListedFiles(const std::string& text, const std::set<std::string>& stems)
{
    // Matches a word or a placeholder in angle brackets, with any extensions after it. Ordinary
    // words of the prose match too and are sorted out further down.
    static const std::regex name(R"((?:<[a-z0-9_]+>[A-Za-z0-9_\-]*|[A-Za-z0-9][A-Za-z0-9_\-]*)(?:\.[A-Za-z0-9_]+)*)");
    // A dotted word counts as a file name if its last extension is in this set. F stands for the
    // viewer format and is replaced later in Expand. A command that writes a new kind of file
    // needs its extension added here.
    static const std::set<std::string> extensions = {"csv", "png", "txt", "dat", "info", "dot", "F", "vgr",
                                                     "trj", "log", "lig_info", "lab", "pml", "vmd", "pv"};
    std::vector<std::vector<std::string>> entries;
    std::string previous;
    for (const std::string& line : OutputSection(text)) {
        const bool three = line.rfind("   ", 0) == 0 && line.size() > 3 && line[3] != ' ';
        const bool previousThree = previous.rfind("   ", 0) == 0 && previous.size() > 3 && previous[3] != ' ';
        // A comma at the end joins two lines: "   a.csv," followed by "   b.csv  with -info yes"
        // is one entry, so the condition holds for both files. An empty line between them breaks
        // the link, because previous is then empty.
        if (three && !(previousThree && previous.back() == ',')) entries.emplace_back();
        // Lines before the first entry are introduction and are dropped. Deeper indented lines
        // belong to the entry above them.
        if (!entries.empty() && !line.empty()) entries.back().push_back(line);
        previous = line;
    }
    std::vector<ListedFile> out;
    std::string lastWord;
    for (const std::vector<std::string>& entry : entries) {
        std::string joined;
        for (const std::string& l : entry) joined += l + "\n";
        // Conditions are taken from the whole entry before its names are read, because the option
        // is often named after the file. A line break is kept between lines, so a phrase split
        // over two lines is not recognised.
        const std::set<std::string> conditions = ConditionsOf(joined);
        for (const std::string& line : entry) {
            for (std::sregex_iterator it(line.begin(), line.end(), name), end; it != end; ++it) {
                const std::string word = it->str();
                const std::size_t at = static_cast<std::size_t>(it->position());
                const std::string before = lastWord;
                // Updated before any of the skips below, so that the word before is the true
                // neighbour in the text. It is also kept from one line to the next, and a "no" at
                // the end of a line still rules out the name that follows.
                lastWord = word;
                // A word right after a slash is the rest of a path or of an alternative, not a
                // name of its own.
                if (at > 0 && line[at - 1] == '/') continue;
                const std::size_t dot = word.find('.');
                // The head is the part before the first underscore or dot: "B_hubs.csv" gives "B".
                // For a placeholder in brackets the search starts at the closing bracket, so
                // "<pdb_file>.info" gives "<pdb_file>" and is not cut at the underscore inside.
                const std::string head = word.substr(0, word.find_first_of("_.", word[0] == '<' ? word.find('>') : 0));
                const bool placeholder = stems.count(head) > 0;
                const bool listed = dot != std::string::npos && extensions.count(word.substr(word.rfind('.') + 1));
                // Two kinds of words pass: one with a known placeholder that also has a known
                // extension or begins with a bracket, and one with a known extension in the column
                // where entries start. A lone "B" in a sentence and a file mentioned in passing
                // are thus left out.
                if (!(placeholder && (listed || word[0] == '<')) && !(listed && at == 3)) continue;
                if (before == "no") continue;
                out.push_back({word, conditions});
            }
        }
    }
    return out;
}

// The name with its placeholders replaced, once per value (F: every viewer format).
std::vector<std::string> Expand(const std::string& listed, const std::map<std::string, std::vector<std::string>>& stems)
{
    // Splits a name into bracketed placeholders, runs without underscore or dot, and the
    // separators. Since a placeholder has to be a whole piece, the S in "B_S.csv" is replaced but
    // not the one in a longer word.
    static const std::regex piece(R"(<[^>]+>|[^_.]+|[_.])");
    std::vector<std::string> names = {""};
    for (std::sregex_iterator it(listed.begin(), listed.end(), piece), end; it != end; ++it) {
        auto found = stems.find(it->str());
        const std::vector<std::string> values = found == stems.end() ? std::vector<std::string>{it->str()} : found->second;
        // Each piece is appended to all names built so far, once per value. "B_S.F" with B 1a8o, S
        // Links and three formats for F goes from one name to three: 1a8o_Links.pml,
        // 1a8o_Links.vmd and 1a8o_Links.pv.
        std::vector<std::string> next;
        for (const std::string& n : names)
            for (const std::string& v : values) next.push_back(n + v);
        names = next;
    }
    return names;
}

std::string Joined(const std::set<std::string>& names)
{
    // One name on each line in sorted order, so that two sets compared as strings show their
    // differing files line by line in a failure.
    std::string s;
    for (const std::string& n : names) s += "  " + n + "\n";
    return s;
}

// The networks the runs read: 1a8o and a copy of it named "other", made on
// first use and removed at the end of the program.
struct CalculatedNetworks {
    CalculatedNetworks()
    {
        // A part of 1a8o: its paths and their removals are quick to search.
        tvtest::WriteAll(dir.file("1a8o.pdb"), tvtest::PartOfStructure("1a8o", 175, 1004));
        EXPECT_EQ(tvtest::Tarvelix({"-calc", "-pdb", "1a8o.pdb"}, dir.str()).status, 0);
        // The copy is renamed inside the file as well, because copying changes the file name alone
        // and the commands on two networks build names from the name of the network.
        fs::copy_file(dir.file("1a8o.vgr"), dir.file("other.vgr"));
        tvtest::Tarvelix({"-vgrmod", "other.vgr", "name", "other"}, dir.str());
    }
    tvtest::TempDir dir;
};

const tvtest::TempDir& Networks()
{
    // The calculation is slow, so the result is shared. It is reached through InputPath from a
    // running test, not when the parameters are listed. Tests copy from this directory and must
    // not write into it.
    static const CalculatedNetworks nets;
    return nets.dir;
}

// One command line and what the help should list for it. The conditions name the options that are
// switched on in the words, and the stems give the values of the placeholders in the topic. Both
// must be kept in step with the words by hand.
struct DocumentedRun {
    std::string topic;
    Words inputs;  // files copied into the working directory first
    Words words;
    std::set<std::string> conditions;
    std::map<std::string, std::vector<std::string>> stems;
};

// The files the runs of these two tests write are looked at, not what their
// pictures show (see the fixture of EveryTopic below).
TEST(HelpOutputFiles, NumbersAreWrittenAsTheOptionScannerTakesThem)
{
    const tvtest::StandInDrawing drawing({"gnuplot", "dot", "neato"});
    // A number that begins with "-" is refused as negative; any other value that
    // begins with "-" is read as a missing value.
    for (const char* topic : {"psg", "psgdiff", "paths"}) {
        const std::string text = Topic(topic);
        EXPECT_EQ(text.find("optional sign"), std::string::npos) << topic;
        EXPECT_NE(text.find("cannot be negative (the run ends with \"must not be negative\")"), std::string::npos) << topic;
    }
    tvtest::TempDir dir;
    fs::copy_file(Networks().file("1a8o.vgr"), dir.file("1a8o.vgr"));
    const auto minus = tvtest::Tarvelix({"-psg", "1a8o.vgr", "-freq", "-5"}, dir.str());
    EXPECT_EQ(minus.status, 1);
    // The value -5 is recognised as a number and refused for its sign, while -name below is taken
    // for the next option and reported as a missing value.
    EXPECT_EQ(minus.err, "error: value for option #1 ``-freq'' must not be negative: ``-5'' passed\n");
    const auto word = tvtest::Tarvelix({"-psg", "1a8o.vgr", "-freq", "-name"}, dir.str());
    EXPECT_EQ(word.status, 1);
    EXPECT_EQ(word.err, "error: missing value for option #1 ``-freq''\n");
    EXPECT_EQ(tvtest::Tarvelix({"-psg", "1a8o.vgr", "-freq", "+5", "-name", "plus"}, dir.str()).status, 0);
    // The plus sign is accepted but not kept: the summary shows the cutoff as 5.
    EXPECT_NE(tvtest::ReadAll(dir.file("plus_info.csv")).find("\nMinFreq,5\n"), std::string::npos);
}

TEST(HelpOutputFiles, ShellDrawingsLeaveTheirPictureAndTableOnly)
{
    const tvtest::StandInDrawing drawing({"gnuplot", "dot", "neato"});
    const std::string psg = Topic("psg");
    for (const char* said : {"S.png", "S.csv", "graph text that is not", "network name followed by _shell2d",
                             "default shell2ddiff", "-pert is accepted and checked to be a number"})
        EXPECT_NE(psg.find(said), std::string::npos) << said;
    tvtest::TempDir dir;
    fs::copy_file(Networks().file("1a8o.vgr"), dir.file("1a8o.vgr"));
    ASSERT_EQ(tvtest::Tarvelix({"-psg", "1a8o.vgr", "-name", "p"}, dir.str()).status, 0);
    const std::string hubs = tvtest::ReadAll(dir.file("p_hubs.csv"));
    const std::string row = hubs.substr(hubs.find('\n') + 1);
    // Takes the second field of the first data row as the root, so the test does not depend on
    // which residues are hubs. In a row "1,A::L18,3" the commas are at 1 and 8, and the 8 - 1 - 1
    // = 6 characters between them are A::L18.
    const std::string hub = row.substr(row.find(',') + 1, row.find(',', row.find(',') + 1) - row.find(',') - 1);
    for (const auto& [words, stem] : std::vector<std::pair<Words, std::string>>{
             {{"-shell2d", "1a8o.vgr", "-root", hub}, "1a8o_shell2d"},
             {{"-shell2ddiff", "-vgr1", "1a8o.vgr", "-vgr2", "1a8o.vgr", "-root", hub, "-pert", "5"}, "shell2ddiff"}}) {
        tvtest::TempDir work;
        // Every command gets a fresh directory, since the files of the -psg run above would
        // otherwise be counted as its output.
        fs::copy_file(Networks().file("1a8o.vgr"), work.file("1a8o.vgr"));
        const auto r = tvtest::Tarvelix(words, work.str());
        ASSERT_EQ(r.status, 0) << r.err;
        std::set<std::string> written;
        for (const auto& e : fs::directory_iterator(work.path())) written.insert(e.path().filename().string());
        // The exact set is compared, so a graph text left behind fails the test just as a missing
        // picture does. The names show the two defaults: one made from the network, one fixed.
        EXPECT_EQ(written, (std::set<std::string>{"1a8o.vgr", stem + ".csv", stem + ".png"})) << words[0];
    }
}

// GoogleTest finds this function by the namespace of its argument and uses it to print a
// parameter. It must stay in the same namespace as DocumentedRun, or the raw bytes of the struct
// would be shown.
void PrintTo(const DocumentedRun& run, std::ostream* os) { *os << run.topic << ": " << run.words[0]; }

// An input of a run: a network of Networks(), or a file of the test data.
std::string InputPath(const std::string& input)
{
    // The calculated networks are asked for by name here. Other inputs are paths below the test
    // data, such as trjplots/wt.vgr, and lose their directory when they are copied.
    if (input == "1a8o.vgr" || input == "other.vgr") return Networks().file(input);
    return std::string(TV_TEST_DATA) + "/" + input;
}

// The runs of the table, with at least one for each topic that is checked. Where options add
// files, a plain run stands beside one with the options on, so a file listed without its condition
// fails the first and one not listed fails the second. This function just builds strings and
// starts no command.
std::vector<DocumentedRun> DocumentedRuns()
{
    const Words formats = {"-out3d", "pml,vmd,pv"};
    auto with = [](Words a, const Words& b) {
        // The first list is passed by value, so the words of a run can be extended without
        // touching the shared list of formats.
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::map<std::string, std::vector<std::string>> one = {{"B", {"1a8o"}}, {"<pdb>", {"1a8o.pdb"}}};
    // Both structure placeholders have the value 1a8o.pdb, since the second network is a copy with
    // nothing but its name changed.
    const std::map<std::string, std::vector<std::string>> two = {
        {"N1", {"1a8o", "other"}}, {"<pdb1>", {"1a8o.pdb"}}, {"<pdb2>", {"1a8o.pdb"}}};
    auto diff = [&](const std::string& d) {
        auto m = two;
        // D is the stem of the files that compare two networks. It is the default name of the
        // command, or the value of -name where a run sets one, as with pd below.
        m["D"] = {d};
        return m;
    };
    const Words net = {"1a8o.vgr"}, nets = {"1a8o.vgr", "other.vgr"}, pdb = {"1a8o.pdb"};
    return {
        {"psg", net, with({"-psg", "1a8o.vgr"}, formats), {}, one},
        {"psg", net, with({"-psg", "1a8o.vgr", "-info", "yes"}, formats), {"info"}, one},
        {"psgdiff", nets, with({"-psgdiff", "-vgr1", "1a8o.vgr", "-vgr2", "other.vgr"}, formats), {}, diff("vgrdiff")},
        {"psgdiff", nets, with({"-vgrdiff", "-vgr1", "1a8o.vgr", "-vgr2", "other.vgr", "-info", "yes"}, formats),
         {"info"}, diff("vgrdiff")},
        {"paths", net, with({"-paths", "1a8o.vgr"}, formats), {}, one},
        {"paths", net, with({"-paths", "1a8o.vgr", "-info", "yes", "-simrank", "50", "-mp2d", "yes"}, formats),
         {"info", "simrank", "mp2d"}, one},
        {"mpdet", net, with({"-mpdet", "1a8o.vgr", "-linkcmb", "2"}, formats), {}, one},
        {"mpdet", net,
         with({"-mpdet", "1a8o.vgr", "-linkcmb", "2", "-info", "yes", "-mp2d", "yes", "-simrank", "50"}, formats),
         {"info", "mp2d", "simrank"}, one},
        {"pathsdiff", nets, with({"-pathsdiff", "-vgr1", "1a8o.vgr", "-vgr2", "other.vgr"}, formats), {},
         diff("pathsdiff")},
        {"pathsdiff", nets,
         with({"-pathsdiff", "-vgr1", "1a8o.vgr", "-vgr2", "other.vgr", "-info", "yes", "-simrank", "50", "-mp2d", "yes",
               "-name", "pd"},
              formats),
         {"info", "simrank", "mp2d"}, diff("pd")},
        {"cons", nets, {"-cons", "-vgr", "1a8o.vgr", "-vgr", "other.vgr"}, {}, {{"<name>", {"consensus"}}}},
        {"cons", nets, {"-cons", "-vgr", "1a8o.vgr", "-vgr", "other.vgr", "-info", "yes", "-name", "c"}, {"info"},
         {{"<name>", {"c"}}}},
        {"calc", pdb, {"-calc", "-pdb", "1a8o.pdb"}, {}, {{"<name>", {"1a8o"}}, {"<pdb_file>", {"1a8o.pdb"}}}},
        {"checknf", pdb, {"-checknf", "-pdb", "1a8o.pdb"}, {}, {{"<pdb_file>", {"1a8o.pdb"}}}},
        {"tsplots", {"trjplots/wt.vgr"}, {"-tsplots", "wt.vgr", "-dist", "Links", "-surf", "Links,Hubs", "-name", "t"},
         {}, {{"B", {"t"}}, {"S", {"Links"}}, {"S1", {"Links"}}, {"S2", {"Hubs"}}}},
        {"tsplotsdiff", {"trjplots/wt.vgr", "trjplots/mut.vgr"},
         {"-tsdiffplots", "-vgr1", "wt.vgr", "-vgr2", "mut.vgr", "-dist", "Links", "-surf", "Links,Hubs", "-name", "t"},
         {}, {{"B", {"t_tsdiffplot"}}, {"S", {"Links"}}, {"P", {"t_tsdiffplot_Links_vs_Hubs"}}}},
    };
}

// The names of the files the runs write are looked at, not what the
// pictures show: the charts and graphs are drawn by the real programs in the
// tests of their writers.
class HelpOutputFiles : public ::testing::TestWithParam<DocumentedRun> {
protected:
    const tvtest::StandInDrawing drawing_{"gnuplot", "dot", "neato"};
};

TEST_P(HelpOutputFiles, EveryTopicListsTheFilesItsCommandWrites)
{
    const DocumentedRun& run = GetParam();
    SCOPED_TRACE(run.topic + ": " + run.words[0] + (run.conditions.empty() ? "" : " with " + Joined(run.conditions)));
    tvtest::TempDir dir;
    for (const std::string& input : run.inputs)
        fs::copy_file(InputPath(input), dir.path() / fs::path(input).filename());
    const auto r = tvtest::Tarvelix(run.words, dir.str());
    ASSERT_EQ(r.status, 0) << r.err;

    std::set<std::string> written;
    for (const auto& e : fs::directory_iterator(dir.path())) written.insert(e.path().filename().string());
    // The inputs were put there by the test and are no output. They are removed by their bare
    // names, which are the names they were copied under.
    for (const std::string& input : run.inputs) written.erase(fs::path(input).filename().string());

    auto stems = run.stems;
    // F is the same for all topics, matching the three formats the runs ask for with -out3d, and
    // so is not repeated in the table.
    stems["F"] = {"pml", "vmd", "pv"};
    std::set<std::string> heads;
    for (const auto& [placeholder, values] : stems) heads.insert(placeholder);
    std::set<std::string> listed;
    for (const ListedFile& f : ListedFiles(Topic(run.topic), heads)) {
        // std::includes needs sorted ranges, which std::set provides. A run without options skips
        // an entry marked info, and a run with info and mp2d on accepts it. Entries bound to
        // deltrj or trj are skipped throughout, as no run in the table has these conditions.
        if (!std::includes(run.conditions.begin(), run.conditions.end(), f.conditions.begin(), f.conditions.end()))
            continue;
        for (const std::string& n : Expand(f.sName, stems)) listed.insert(n);
    }
    // With -info yes every pv script has its table beside it (the guide says so once).
    if (run.conditions.count("info"))
        for (const std::string& n : std::set<std::string>(listed))
            if (n.size() > 3 && n.compare(n.size() - 3, 3, ".pv") == 0) listed.insert(n + ".info");
    // Equality works in both directions: a file that is written but not in the help fails, and so
    // does one that the help promises but the command does not write.
    EXPECT_EQ(Joined(written), Joined(listed));
}

// The prefix makes this suite EveryTopic/HelpOutputFiles, apart from the plain tests above that
// use the same suite name.
INSTANTIATE_TEST_SUITE_P(EveryTopic, HelpOutputFiles, ::testing::ValuesIn(DocumentedRuns()),
                         [](const ::testing::TestParamInfo<DocumentedRun>& info) {
                             // GoogleTest needs unique names of letters, digits and underscores.
                             // The topic and its sorted conditions give names such as
                             // paths_info_mp2d_simrank, so two runs of one topic must differ in
                             // their conditions.
                             std::string name = info.param.topic;
                             for (const std::string& c : info.param.conditions) name += "_" + c;
                             return name;
                         });

}  // namespace
