#include "util/timers.h"

#include <chrono>
#include <cstdint>
#include <iostream>
#include <sstream>

#include "util/globalenv.h"

namespace {

std::int64_t NowNanoseconds()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

void StartTimer(const std::string& sLabel)
{
    vgrenv.vlTimerStarts.push_back(NowNanoseconds());
    vgrenv.vsTimerLabels.push_back(sLabel);
}

void PrintTimer()
{
    if (!vgrenv.bDebugFlag) return;
    // The two stacks always have the same length; checking both keeps a
    // caller that broke that rule from reading past the end of either.
    if (vgrenv.vlTimerStarts.empty() || vgrenv.vsTimerLabels.empty()) {
        std::cout << "{ unpaird StartTimer/PrintTimer }\n";
        return;
    }
    std::int64_t lStart = vgrenv.vlTimerStarts.back();
    std::string sLabel = vgrenv.vsTimerLabels.back();
    vgrenv.vlTimerStarts.pop_back();
    vgrenv.vsTimerLabels.pop_back();
    double dElapsed = static_cast<double>(NowNanoseconds() - lStart) / 1000000000.0;
    std::ostringstream line;
    line << "{ Elapsed Time During " << sLabel << ": " << dElapsed << " sec }\n";
    std::cout << line.str();
}
