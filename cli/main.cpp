#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/globalopts.h"
#include "util/error.h"
#include "util/globalenv.h"
#include "util/interrupt.h"

int main(int argc, char** argv)
{
    try {
        StartInterruptWatcher();
        StartupHook();
        SetDefaultEnv();
        std::vector<std::string> words = ParseGlobalOptions(argc, argv);
        return RunCommand(words);
    } catch (const FatalError& e) {
        return ReportFatalError(e);
    } catch (const std::bad_alloc&) {
        return ReportOutOfMemory();
    } catch (const std::exception& e) {
        return ReportFatalError(FatalError(std::string("error: ") + e.what()));
    }
}
