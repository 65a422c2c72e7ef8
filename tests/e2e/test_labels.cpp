// Every command that takes a labels file reads it the same way: the same
// lines give the same outcome (status and message) from each of them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/outputs.h"
#include "support/run_binary.h"
#include "zendok/dcd_bytes.h"

namespace fs = std::filesystem;

namespace {

const std::string kNetData = std::string(TV_TEST_DATA) + "/netcmd/";
const std::string kTrjDir = std::string(TV_TEST_DATA) + "/trajectory";

struct LabCase {
    const char* name;
    std::string text;     // the labels file
    int status;           // expected exit status
    std::string message;  // expected on standard error ("" : no "error" at all); "<lab>" is the file
};

std::string Expected(const std::string& message, const std::string& lab)
{
    std::string m = message;
    const std::string mark = "<lab>";
    if (auto at = m.find(mark); at != std::string::npos) m.replace(at, mark.size(), lab);
    return m;
}

const std::vector<LabCase>& Cases()
{
    static const std::vector<LabCase> cases = {
        {"one word", "A:A:K1\n", 1, "error: missing label in lab file: <lab> at line: 1\n"},
        {"one word after data", "A:A:K1 Lys1\nA:A:E2\n", 1, "error: missing label in lab file: <lab> at line: 2\n"},
        {"blank line", "A:A:K1 Lys1\n\n   \nA:A:E2 Glu2\n", 0, ""},
        {"comment line", "# labels\nA:A:K1 Lys1\n", 0, ""},
        {"duplicate id", "A:A:K1 Lys1\nA:A:K1 Lys9\n", 0, ""},
        {"label with a blank", "A:A:K1 Lys 1\n", 0, ""},
        {"CRLF lines", "A:A:K1 Lys1\r\nA:A:E2 Glu2\r\n", 0, ""},
        {"label with 0x07", std::string("A:A:K1 Ly\x07s\n"), 1,
         std::string("invalid label defined in file: <lab> at line: 1; ``\x07'' character is not allowed\n")},
    };
    return cases;
}

class LabelsFile : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("TMPDIR", tmp.str().c_str(), 1); }
    void TearDown() override { ::unsetenv("TMPDIR"); }

    // Runs the command words (the labels file is "in.lab") on every case,
    // the cases side by side, each in a directory of its own, and checks the
    // outcome; the command's inputs are made by prepare.
    // `warnings`: what the run says of its structure before the message.
    template <typename Prepare>
    void CheckEveryCase(const std::string& command, const std::vector<std::string>& words, Prepare prepare,
                        const std::string& warnings = "")
    {
        const std::vector<LabCase>& cases = Cases();
        std::vector<std::unique_ptr<tvtest::TempDir>> works;
        std::vector<pid_t> pids;
        std::vector<std::string> argv = {tvtest::ProgramToRun(TV_TARVELIX_BIN)};
        argv.insert(argv.end(), words.begin(), words.end());
        for (const LabCase& c : cases) {
            const tvtest::TempDir& work = *works.emplace_back(std::make_unique<tvtest::TempDir>());
            prepare(work);
            tvtest::WriteAll(work.file("in.lab"), c.text);
            pids.push_back(tvtest::Start(argv, work.str(), io.file(std::to_string(pids.size()) + ".out"),
                                         io.file(std::to_string(pids.size()) + ".err")));
        }
        for (std::size_t k = 0; k < cases.size(); ++k) {
            const LabCase& c = cases[k];
            tvtest::RunResult r;
            if (pids[k] >= 0) r.status = tvtest::WaitFor(pids[k]);
            r.err = tvtest::ReadAll(io.file(std::to_string(k) + ".err"));
            EXPECT_EQ(r.status, c.status) << command << ": " << c.name << "\n" << r.err;
            if (c.message.empty()) {
                EXPECT_EQ(r.err.find("error"), std::string::npos) << command << ": " << c.name << "\n" << r.err;
            } else {
                EXPECT_EQ(r.err, warnings + Expected(c.message, "in.lab")) << command << ": " << c.name;
            }
        }
    }

    tvtest::TempDir tmp;
    tvtest::TempDir io;  // what the runs print
};

TEST_F(LabelsFile, CalcOfAStructure)
{
    CheckEveryCase("-calc", {"-calc", "-pdb", "x.pdb", "-labfile", "in.lab"}, [](const tvtest::TempDir& w) {
        fs::copy_file(std::string(TV_TEST_DATA) + "/1a8o.pdb", w.file("x.pdb"));
    });
}

TEST_F(LabelsFile, CalcOfATrajectoryWithItsStatistics)
{
    ASSERT_TRUE(fs::exists(kTrjDir + "/adk_open.pdb")) << kTrjDir;
    // The first three frames of the real trajectory: the labels file is read
    // as on all of them, in a fraction of the time.
    std::vector<std::vector<float>> frames;
    const int32_t atoms = dcdtest::ReadSimpleDcd(kTrjDir + "/adk_dims.dcd", frames);
    ASSERT_GE(frames.size(), 3u);
    frames.resize(3);
    const std::vector<unsigned char> dcd = dcdtest::MakeDcd({}, atoms, frames);
    CheckEveryCase("-calc -trj",
                   {"-calc", "-pdb", "adk_open.pdb", "-trj", "adk_dims.dcd", "-labfile", "in.lab", "-calctrjstat",
                    "yes"},
                   [&dcd](const tvtest::TempDir& w) {
                       fs::copy_file(kTrjDir + "/adk_open.pdb", w.file("adk_open.pdb"));
                       dcdtest::WriteBytes(w.file("adk_dims.dcd"), dcd);
                   },
                   tvtest::ForceFieldNamesWarning("HSD (HIS)"));
}

TEST_F(LabelsFile, VgrInfoOfTextAndBinaryNetworks)
{
    CheckEveryCase("-vgrinfo text", {"-vgrinfo", "net.vgr", "in.lab"}, [](const tvtest::TempDir& w) {
        fs::copy_file(kNetData + "net.vgr", w.file("net.vgr"));
    });
    CheckEveryCase("-vgrinfo binary", {"-vgrinfo", "net.vgr", "in.lab"}, [](const tvtest::TempDir& w) {
        fs::copy_file(kNetData + "net_bin.vgr", w.file("net.vgr"));
    });
}

}  // namespace
