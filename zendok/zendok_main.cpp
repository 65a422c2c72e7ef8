#include <string>
#include <vector>

#include "zendok/zendok_cli.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return ZendokMain(args);
}
