// Networks with many ligands are the same bytes as the build before the
// trajectory statistics were packed wrote them (tests/data/ligstats): a
// network trajectory of 40 ligands over 3 frames and one structure of 12
// selenomethionines, calculated and carried through -chname in both forms.
// The text forms are pinned by their digest (without the DATE line): they
// hold tens of thousands of PAIR rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/digest.h"
#include "support/files.h"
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

class LigandNetworks : public tvtest::OwnTmpDirTest {};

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
        ASSERT_EQ(tvtest::Tarvelix({"-chname", "bin.vgr", "renamed"}, work.str()).status, 0) << c.stem;
        EXPECT_TRUE(tvtest::ReadAll(work.file("bin.vgr")) ==
                    tvtest::ReadAll(kLigstats + "/" + c.stem + "_renamed_base.bin"))
            << c.stem;
        ASSERT_EQ(tvtest::Tarvelix({"-fmt", "txt", "-chname", "txt.vgr", "renamed"}, work.str()).status, 0) << c.stem;
        EXPECT_EQ(tvtest::DigestWithoutDate(tvtest::ReadAll(work.file("txt.vgr"))), c.renamedTextDigest) << c.stem;
    }
}

}  // namespace
