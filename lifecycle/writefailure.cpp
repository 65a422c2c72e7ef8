/*
 * Builds a failed output's message; any status but CannotWrite keeps the caller's wording.
 */
#include "lifecycle/writefailure.h"

std::string WriteFailureLine(AtomicWrite status, const std::string& openFailure, const std::string& fileName,
                             const std::string& reason)
{
    std::string line = openFailure;
    // Searching backwards from position 0 matches only a leading "error: ".
    if (status == AtomicWrite::CannotWrite)
        line = std::string(openFailure.rfind("error: ", 0) == 0 ? "error: " : "") + "unable to write file: " + fileName;
    if (!reason.empty()) line += ": " + reason;
    return line;
}
