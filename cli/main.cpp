/*
 * Runs the program inside RunProgram: global options are taken off the command line first, then
 * RunCommand gets the remaining words.
 */
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/globalopts.h"
#include "lifecycle/boundary.h"
#include "util/error.h"
#include "util/globalenv.h"

int main(int argc, char** argv)
{
    return RunProgram(
        [argc, argv] {
            // The defaults must come before the parsing, which writes its values over them.
            SetDefaultEnv();
            std::vector<std::string> words = ParseGlobalOptions(argc, argv);
            return RunCommand(words);
        },
        ReportError);
}
