/*
 * Raises fatal errors and turns a caught exception into text on standard error plus an exit
 * status, which the caller must return.
 */
#include "util/error.h"

#include <iostream>
#include <new>


void Fail(const std::string& lines, int status)
{
    throw FatalError(lines, status);
}

int ReportFatalError(const FatalError& error)
{
    // Pending standard output goes out first, so it precedes the error where both share a
    // terminal.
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

int ReportError(const std::exception& error)
{
    if (const auto* fatal = dynamic_cast<const FatalError*>(&error)) return ReportFatalError(*fatal);
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return ReportOutOfMemory();
    return ReportFatalError(FatalError(std::string("error: ") + error.what()));
}
