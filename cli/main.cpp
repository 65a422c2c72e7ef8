#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/globalopts.h"
#include "util/globalenv.h"

int main(int argc, char** argv)
{
    StartupHook();
    SetDefaultEnv();
    std::vector<std::string> words = ParseGlobalOptions(argc, argv);
    return RunCommand(words);
}
