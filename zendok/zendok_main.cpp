#include <string>
#include <vector>

#include "util/zendok_env.h"
#include "zendok/libthreads.h"
#include "zendok/zendok_cli.h"

int main(int argc, char** argv)
{
    EndWithStartingTarvelix();
    RestartWithSerialBlas(argv);
    return ZendokProgramMain(std::vector<std::string>(argv + 1, argv + argc));
}
