#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/globalopts.h"
#include "util/atomicfile.h"
#include "util/error.h"
#include "util/globalenv.h"
#include "util/interrupt.h"

int main(int argc, char** argv)
{
    return RunAtErrorBoundary([argc, argv] {
        StartInterruptWatcher();
        StartRunJournal();
        SetDefaultEnv();
        std::vector<std::string> words = ParseGlobalOptions(argc, argv);
        return RunCommand(words);
    });
}
