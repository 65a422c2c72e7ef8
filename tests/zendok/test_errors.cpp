#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zendok/zendok_cli.h"

namespace {

// Every error of a run ends at ZendokMain as one "zendok: error: " line on
// standard error and status 1, whether raised while scanning the options or
// inside the run.
TEST(ZendokBoundary, ErrorsEndAsOneLineAndStatusOne)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{}, "zendok: error: no run given (see zendok --help)\n"},
        {{"-frobnicate"}, "zendok: error: unknown option or run `-frobnicate'\n"},
        {{"-conv", "-head", "x"}, "zendok: error: more than one run given: -conv and -head\n"},
        {{"-ia", "nonsense"}, "zendok: error: unknown run -ia nonsense\n"},
        {{"-conv", "-imol", "/nonexistent/x.pdb", "-omol", "o.pdb"},
         "zendok: error: unable to read file: /nonexistent/x.pdb\n"},
        {{"-F", "x"}, "zendok: error: -F needs an integer, `x' given\n"},
        {{"-ia", "enm", "--CORREL", "3-1"}, "zendok: error: --CORREL needs a mode range like 1-10, `3-1' given\n"},
        {{"-ia", "enm", "--ABSCORR", "maybe"}, "zendok: error: --ABSCORR needs yes or no, `maybe' given\n"},
        {{"-ia", "enm", "--ENMCUTOFF", "-2"}, "zendok: error: --ENMCUTOFF needs a positive distance\n"},
        {{"-ia", "enm", "--THREADS", "0"}, "zendok: error: --THREADS needs a count from 1 to 1024\n"},
        // The count rule of tarvelix's -tnum: digits alone.
        {{"-ia", "enm", "--THREADS", "+4"}, "zendok: error: --THREADS needs a count from 1 to 1024\n"},
        {{"-ia", "enm", "--THREADS", " 4"}, "zendok: error: --THREADS needs a count from 1 to 1024\n"},
        {{"-ia", "enm", "--THREADS", "1.5"}, "zendok: error: --THREADS needs a count from 1 to 1024\n"},
        {{"-ia", "enm"}, "zendok: error: this run needs the option -imol\n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = ZendokMain(c.args);
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string what = c.args.empty() ? "(none)" : c.args[0] + " ...";
        EXPECT_EQ(status, 1) << what;
        EXPECT_EQ(err, c.err) << what;
        EXPECT_EQ(out, "") << what;
    }
}

}  // namespace
