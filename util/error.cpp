#include "util/error.h"

#include <iostream>

void Fail(const std::string& lines, int status)
{
    throw FatalError(lines, status);
}

int ReportFatalError(const FatalError& error)
{
    std::cout.flush();
    std::cerr << error.what() << '\n' << std::flush;
    return error.Status();
}

int ReportOutOfMemory()
{
    std::cout.flush();
    std::cerr << "error: " << kOutOfMemory << '\n' << std::flush;
    return 1;
}
