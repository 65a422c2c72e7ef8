#include <string>
#include <vector>

#include "lifecycle/zendok_env.h"
#include "zendok/libthreads.h"
#include "zendok/zendok_cli.h"

namespace {

// Runs before the constructor of any library.
[[gnu::used, gnu::section(".preinit_array")]] void (*gBeforeLibraries)(int, char**, char**) = RestartBeforeLibrariesStart;

}  // namespace

int main(int argc, char** argv)
{
    // The lifeline passes through the new start; it is watched once the
    // program runs as it will.
    RestartWithSerialBlas(argv);
    EndWithStartingTarvelix();
    return ZendokMain(std::vector<std::string>(argv + 1, argv + argc));
}
