#include <string>
#include <vector>

#include "zendok/libthreads.h"
#include "zendok/zendok_cli.h"

int main(int argc, char** argv)
{
    RestartWithSerialBlas(argv);
    return ZendokMain(std::vector<std::string>(argv + 1, argv + argc));
}
