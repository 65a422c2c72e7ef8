// Networks with many ligands are the same bytes as the build before the
// trajectory statistics were packed wrote them (tests/data/ligstats): a
// network trajectory of 40 ligands over 3 frames and one structure of 12
// selenomethionines, calculated and carried through -chname in both forms
// (a binary network: the same inflated archive).
// The text forms are pinned by their digest (without the DATE line): they
// hold tens of thousands of PAIR rows. The commands that analyse such a
// network write what the build before wrote.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "stand_in_drawing.h"
#include "support/digest.h"
#include "support/files.h"
#include "support/inflate.h"
#include "support/made_once.h"
#include "support/own_tmpdir.h"
#include "support/run_binary.h"

namespace fs = std::filesystem;

namespace {

const std::string kLigstats = std::string(TV_TEST_DATA) + "/ligstats";

struct Case {
    std::string stem;
    std::vector<std::string> inputs;  // the structure, then the trajectory if any
    const char* calcTextDigest;       // of the build before's -fmt txt -calc output
    const char* renamedTextDigest;    // of its -fmt txt -chname output, name "renamed"
};

const std::vector<Case> kCases = {
    {"lig24", {"lig24.pdb", "lig24.dcd"}, "124242bee64ef3fc", "8183420aff44903c"},
    {"semet3", {"semet3.pdb"}, "7e6dace47e6ef0c6", "ee71653419ed765b"},
};

class LigandNetworks : public tvtest::OwnTmpDirTest {
protected:
    // Before any test's TMPDIR of its own: a directory made here stays.
    static void SetUpTestSuite() { textDir_ = MakeTextDir(); }
    // The directory of the text form of the build before's network of 40
    // ligands, as -bin2txt writes it (lig24_txt.vgr), made once in a run of
    // the suite; "" when the command failed.
    static const std::string& Lig24TextDir() { return textDir_; }

private:
    static std::string MakeTextDir()
    {
        return tvtest::MadeOnce("lig24_txt", [](const std::string& dir) {
            fs::copy_file(kLigstats + "/lig24_base.bin", dir + "/lig24.vgr");
            const bool done = tvtest::Tarvelix({"-bin2txt", "lig24.vgr"}, dir).status == 0;
            fs::remove(dir + "/lig24.vgr");
            return done && fs::exists(dir + "/lig24_txt.vgr");
        });
    }
    static std::string textDir_;
};

std::string LigandNetworks::textDir_;

// A 64-bit FNV-1a digest of bytes.
std::string Fnv(const std::string& bytes)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

// A 64-bit FNV-1a digest of the tables and scripts a run wrote into `dir`
// (the .csv, .txt, .dat, .pml and .vmd files, each its name, a line end and
// its bytes, in name order), and their number.
std::string OutputsDigest(const std::string& dir, std::size_t& files)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".csv" || ext == ".txt" || ext == ".dat" || ext == ".pml" || ext == ".vmd")
            names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const std::string& name : names) {
        for (unsigned char c : name + "\n" + tvtest::ReadAll(dir + "/" + name)) {
            h ^= c;
            h *= 0x100000001b3ull;
        }
    }
    files = names.size();
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

TEST_F(LigandNetworks, TheBytesOfTheBuildBefore)
{
    for (const Case& c : kCases) {
        tvtest::TempDir work;
        for (const std::string& f : c.inputs) fs::copy_file(kLigstats + "/" + f, work.file(f));
        std::vector<std::string> calc = {"-calc", "-pdb", c.inputs[0]};
        if (c.inputs.size() > 1) calc.insert(calc.end(), {"-trj", c.inputs[1]});
        const std::string stored = c.stem + ".vgr";

        // Calculated as text, and as binary then carried into text.
        std::vector<std::string> words = {"-fmt", "txt"};
        words.insert(words.end(), calc.begin(), calc.end());
        tvtest::RunResult run = tvtest::Tarvelix(words, work.str());
        ASSERT_EQ(run.status, 0) << c.stem << ": " << run.err;
        EXPECT_EQ(tvtest::DigestWithoutDate(tvtest::ReadAll(work.file(stored))), c.calcTextDigest) << c.stem;
        fs::remove(work.file(stored));
        run = tvtest::Tarvelix(calc, work.str());
        ASSERT_EQ(run.status, 0) << c.stem << ": " << run.err;
        ASSERT_EQ(tvtest::Tarvelix({"-fmt", "txt", "-chname", stored, "renamed"}, work.str()).status, 0) << c.stem;
        EXPECT_EQ(tvtest::DigestWithoutDate(tvtest::ReadAll(work.file(stored))), c.renamedTextDigest) << c.stem;

        // The build before's binary network, loaded and written again in
        // both forms (the date is carried: every byte is compared).
        const std::string before = kLigstats + "/" + c.stem + "_base.bin";
        fs::copy_file(before, work.file("bin.vgr"));
        fs::copy_file(before, work.file("txt.vgr"));
        // The binary one holds the build before's archive (its compressed
        // bytes may differ).
        ASSERT_EQ(tvtest::Tarvelix({"-chname", "bin.vgr", "renamed"}, work.str()).status, 0) << c.stem;
        bool whole = false, pinnedWhole = false;
        EXPECT_TRUE(tvtest::InflatedArchive(tvtest::ReadAll(work.file("bin.vgr")), whole) ==
                    tvtest::InflatedArchive(tvtest::ReadAll(kLigstats + "/" + c.stem + "_renamed_base.bin"), pinnedWhole))
            << c.stem;
        EXPECT_TRUE(whole && pinnedWhole) << c.stem;
        ASSERT_EQ(tvtest::Tarvelix({"-fmt", "txt", "-chname", "txt.vgr", "renamed"}, work.str()).status, 0) << c.stem;
        EXPECT_EQ(tvtest::DigestWithoutDate(tvtest::ReadAll(work.file("txt.vgr"))), c.renamedTextDigest) << c.stem;
    }
}

}  // namespace

// The commands that load a network without the joint tables of its
// statistics (-psg, and -tsplots without a surface) write what the build
// before wrote, from either form; -tsplots with a surface reads them.
TEST_F(LigandNetworks, CommandsWriteWhatTheBuildBeforeWrote)
{
    const tvtest::StandInGnuplot gnuplot;  // the charts are not looked at
    struct Run {
        bool text;  // the network in its text form, made by -bin2txt
        std::vector<std::string> words;
        const char* digest;  // of the build before's outputs
        std::size_t files;
    } runs[] = {
        {false, {"-psg", "lig24.vgr"}, "8a82130a9beab1a3", 14},
        {true, {"-psg", "lig24.vgr"}, "f64f72004edc235c", 14},
        {false, {"-tsplots", "lig24.vgr", "-dist", "Links"}, "a4bbb01f16014244", 2},
        {true, {"-tsplots", "lig24.vgr", "-dist", "Links"}, "0ea419c5b1427e1e", 2},
        {false, {"-tsplots", "lig24.vgr", "-dist", "A::?101Links", "-surf", "Links,A::?101Links"}, "b01f5072e674fd45",
         4},
    };
    for (const Run& r : runs) {
        const std::string what = (r.text ? "text, " : "binary, ") + r.words[0] + " " + r.words.back();
        tvtest::TempDir work;
        if (r.text) {
            const std::string text = Lig24TextDir();
            ASSERT_NE(text, "") << what << ": -bin2txt failed";
            fs::copy_file(text + "/lig24_txt.vgr", work.file("lig24.vgr"));
        } else {
            fs::copy_file(kLigstats + "/lig24_base.bin", work.file("lig24.vgr"));
        }
        const tvtest::RunResult run = tvtest::Tarvelix(r.words, work.str());
        ASSERT_EQ(run.status, 0) << what << ": " << run.err;
        EXPECT_EQ(run.out, "") << what;
        std::size_t files = 0;
        EXPECT_EQ(OutputsDigest(work.str(), files), r.digest) << what;
        EXPECT_EQ(files, r.files) << what;
    }
}

// The file commands that carry the joint tables of the statistics through
// (converting, merging) write the bytes the build before wrote: the text of
// -bin2txt, the inflated archive of -txt2bin of that text, and the consensus
// of networks of other statistics (the tables of every key summed in input
// order) in the text form.
TEST_F(LigandNetworks, FileCommandsCarryTheTablesAsTheBuildBefore)
{
    tvtest::TempDir work;
    fs::copy_file(kLigstats + "/lig24_base.bin", work.file("lig24.vgr"));
    fs::copy_file(kLigstats + "/semet3_base.bin", work.file("semet3.vgr"));
    const std::string text = Lig24TextDir();
    ASSERT_NE(text, "") << "-bin2txt failed";
    fs::copy_file(text + "/lig24_txt.vgr", work.file("lig24_txt.vgr"));
    EXPECT_EQ(tvtest::DigestWithoutDate(tvtest::ReadAll(work.file("lig24_txt.vgr"))), "90b93c62739bc7ff");
    tvtest::RunResult run = tvtest::Tarvelix({"-txt2bin", "lig24_txt.vgr"}, work.str());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string binary = tvtest::ReadAll(work.file("lig24_txt_bin.vgr"));
    bool whole = false;
    const std::string archive = tvtest::InflatedArchive(binary, whole);
    ASSERT_TRUE(whole);
    EXPECT_EQ(Fnv(archive), "c974bca86cf204cd");
    run = tvtest::Tarvelix({"-fmt", "txt", "-cons", "-vgr", "lig24.vgr", "-vgr", "semet3.vgr", "-vgr", "lig24_txt.vgr",
                            "-name", "cns"},
                           work.str());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(tvtest::DigestWithoutDate(tvtest::ReadAll(work.file("cns.vgr"))), "9fc296fac0f7c842");
}
