#include <cstdio>

int main(int, char**)
{
    std::fputs("zendok: no run given\n", stderr);
    return 1;
}
