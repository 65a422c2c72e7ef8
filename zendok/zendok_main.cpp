/*
 * Makes two process-wide setup calls, then hands over to ZendokMain.
 */
#include <string>
#include <vector>

#include "lifecycle/zendok_env.h"
#include "zendok/libthreads.h"
#include "zendok/zendok_cli.h"

int main(int argc, char** argv)
{
    UseLibraryEnv();
    EndWithStartingTarvelix();
    // Skips argv[0], since option scanning expects no program name.
    return ZendokMain(std::vector<std::string>(argv + 1, argv + argc));
}
