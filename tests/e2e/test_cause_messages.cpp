// The message table: command lines that fail, each with the one message that
// names what failed and why (the option value's true fault, the program that
// failed and how it ended, the system's reason for a file that cannot be
// read), exit status 1 and the directory left as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "shipped_network.h"
#include "support/outputs.h"
#include "support/run_binary.h"

namespace {

namespace fs = std::filesystem;
using tvtest::FilesIn;
using tvtest::RunResult;
using tvtest::Tarvelix;
using tvtest::TempDir;
using Words = std::vector<std::string>;

class CauseMessages : public ::testing::Test {
protected:
    // A network and its structure, a dangling link, directories of input
    // names, and two stand-ins for zendok: one that ends with status 3 and
    // says nothing, one that a signal ends after its error line.
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        tvtest::CalcNetwork(*dir_, "1a8o");
        fs::create_symlink("nowhere.vgr", dir_->file("dangling.vgr"));
        fs::create_directory(dir_->file("adir.vgr"));
        fs::create_directory(dir_->file("adir.pdb"));
        for (const auto& [name, body] : {std::pair<std::string, std::string>{"zendok3", "exit 3"},
                                         {"zendokterm", "echo 'zendok: error: out of frames' >&2\nkill -TERM $$"}}) {
            tvtest::WriteAll(dir_->file(name), "#!/bin/sh\n" + body + "\n");
            ::chmod(dir_->file(name).c_str(), 0755);
        }
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static const TempDir& Dir() { return *dir_; }

private:
    static TempDir* dir_;
};

TempDir* CauseMessages::dir_ = nullptr;

TEST_F(CauseMessages, EachFailureNamesItsCause)
{
    const std::string tnum = "error: invalid value passed to global option ``-tnum''; valid values are: integer "
                             "numbers from 1 to 1024; ``";
    const std::string exponent = " passed: write the number in plain digits, without an exponent";
    const std::string m2 = "-lcsprof needs a float number >= 0 as second parameter; ";
    const std::string m3 = "as third parameter, -lcsprof needs a float number > than the second parameter; ";
    const std::string m4 = "-lcsprof needs a float number > 0 as fourth parameter; ";
    const std::string huge = "1" + std::string(300, '0');
    const std::string tiny = "0." + std::string(50, '0') + "1";
    const std::string tooLarge = " passed, which is too large to use: the largest is 3.40282e+38";
    const std::string missing = ": No such file or directory";
    const std::string vgr = "unable to open vgr file: ";
    const std::string zendok3 = Dir().file("zendok3"), zendokTerm = Dir().file("zendokterm");
    struct Case {
        Words words;
        std::string err;
    };
    const std::vector<Case> cases = {
        // Thread counts: whole numbers in digits, zendok's --THREADS rule.
        {{"-tnum", "1.5", "-version"}, tnum + "1.5'' passed"},
        {{"-tnum", "+4", "-version"}, tnum + "+4'' passed"},
        {{"-tnum", "4.0", "-mpdet", "1a8o.vgr"}, tnum + "4.0'' passed"},
        // A stride that is a whole number but too large.
        {{"-paths", "1a8o.vgr", "-pairstep", "99999999999"},
         "error: -pairstep needs an integer number >= 0: ``99999999999`` passed, which is too large: the largest "
         "stride is 2147483647"},
        {{"-pathsdiff", "-vgr1", "1a8o.vgr", "-vgr2", "1a8o.vgr", "-pairstep1", "2147483648"},
         "error: -pairstep1 needs an integer number >= 0: ``2147483648`` passed, which is too large: the largest "
         "stride is 2147483647"},
        // -lcsprof: the exponent form, and values single precision cannot hold.
        {{"-lcsprof", "1a8o.vgr", "0", "1", "1e300"}, m4 + "1e300" + exponent},
        {{"-lcsprof", "1a8o.vgr", "0", "1e9", "1e-9"}, m3 + "1e9" + exponent},
        {{"-lcsprof", "1a8o.vgr", "1e308", "1e308", "1e300"}, m2 + "1e308" + exponent},
        {{"-lcsprof", "1a8o.vgr", "0", "1", huge}, m4 + huge + tooLarge},
        {{"-lcsprof", "1a8o.vgr", "0", huge, "1"}, m3 + huge + tooLarge},
        {{"-lcsprof", "1a8o.vgr", huge, huge, "1"}, m2 + huge + tooLarge},
        {{"-lcsprof", "1a8o.vgr", "0", "1", tiny},
         m4 + tiny + " passed, which is too small to use: the smallest is 1.4013e-45"},
        {{"-lcsprof", "1a8o.vgr", "0", "1", "1e"}, m4 + "1e passed"},
        // zendok's failures name zendok and how it ended.
        {{"-zendok", zendok3, "-calc", "-pdb", "1a8o.pdb", "-name", "z"},
         "Error while processing input molecule 1a8o.pdb: zendok failed with exit status 3"},
        {{"-zendok", zendokTerm, "-calc", "-pdb", "1a8o.pdb", "-name", "z"},
         "Error while processing input molecule 1a8o.pdb: zendok failed, ended by signal 15 (Terminated)\n"
         "zendok: error: out of frames"},
        // Inputs that cannot be read, with the system's reason.
        {{"-checknf", "-pdb", "missing.pdb"}, "unable to read file: missing.pdb" + missing},
        {{"-checknf", "-pdb", "adir.pdb"}, "error: unable to read file: adir.pdb: Is a directory"},
        {{"-psg", "missing.vgr"}, vgr + "missing.vgr" + missing},
        {{"-psg", "dangling.vgr"}, vgr + "dangling.vgr" + missing},
        {{"-psg", "adir.vgr"}, vgr + "adir.vgr: Is a directory"},
        {{"-paths", "missing.vgr"}, vgr + "missing.vgr" + missing},
        {{"-paths", "dangling.vgr"}, vgr + "dangling.vgr" + missing},
        {{"-mpdet", "missing.vgr"}, vgr + "missing.vgr" + missing},
        {{"-pathsdiff", "-vgr1", "1a8o.vgr", "-vgr2", "dangling.vgr"}, vgr + "dangling.vgr" + missing},
        {{"-cons", "-vgr", "1a8o.vgr", "-vgr", "missing.vgr"}, vgr + "missing.vgr" + missing},
        {{"-vgrdiff", "-vgr1", "missing.vgr", "-vgr2", "1a8o.vgr"}, vgr + "missing.vgr" + missing},
        {{"-netsimil", "-vgr1", "1a8o.vgr", "-vgr2", "adir.vgr"}, vgr + "adir.vgr: Is a directory"},
        {{"-tsplots", "missing.vgr", "-dist", "Links"}, vgr + "missing.vgr" + missing},
        {{"-tsdiffplots", "-vgr1", "1a8o.vgr", "-vgr2", "missing.vgr", "-dist", "Links"},
         vgr + "missing.vgr" + missing},
        {{"-shell2d", "missing.vgr", "-root", "A:A:M1"}, vgr + "missing.vgr" + missing},
        {{"-vgrinfo", "dangling.vgr"}, vgr + "dangling.vgr" + missing},
        {{"-lcsprof", "missing.vgr", "0", "1", "0.5"}, vgr + "missing.vgr" + missing},
        {{"-bin2txt", "missing.vgr"}, vgr + "missing.vgr" + missing},
        {{"-netsimil", "-vgr1", "1a8o.vgr", "-vgr2", "missing.trj"},
         "error: unable to open trj file: missing.trj" + missing},
    };
    for (const Case& c : cases) {
        const std::string what = ::testing::PrintToString(c.words);
        const std::set<std::string> before = FilesIn(Dir().str());
        const RunResult r = Tarvelix(c.words, Dir().str());
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.err, c.err + "\n") << what;
        EXPECT_EQ(FilesIn(Dir().str()), before) << what;
    }
}

}  // namespace
