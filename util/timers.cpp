/*
 * Times nested steps on one process-wide stack: StartTimer pushes a start time and label, and
 * PrintTimer pops the latest pair and prints the time between. Calls must therefore nest, the last
 * step opened being the first closed.
 */
#include "util/timers.h"

#include <chrono>
#include <iostream>
#include <sstream>

#include "util/globalenv.h"

namespace {

std::int64_t NowNanoseconds()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

// Parallel stacks: the same index in both is one step, so they must grow and shrink together.
struct OpenSteps {
    std::vector<std::int64_t> starts;
    std::vector<std::string> labels;
};

OpenSteps& Steps()
{
    static OpenSteps steps;
    return steps;
}

}  // namespace

void StartTimer(const std::string& sLabel)
{
    OpenSteps& s = Steps();
    s.starts.push_back(NowNanoseconds());
    s.labels.push_back(sLabel);
}

void PrintTimer()
{
    // Returning before the pop leaves the step open until ClearTimers.
    if (!vgrenv.bDebugFlag) return;
    OpenSteps& s = Steps();
    if (s.starts.empty()) {
        std::cout << "{ unpaird StartTimer/PrintTimer }\n";
        return;
    }
    const std::int64_t lStart = s.starts.back();
    // A copy, because pop_back destroys the stored label before it is printed.
    const std::string sLabel = s.labels.back();
    s.starts.pop_back();
    s.labels.pop_back();
    std::cout << ElapsedLine(sLabel, NowNanoseconds() - lStart);
}

// 1500000000 ns prints as 1.5 sec.
std::string ElapsedLine(const std::string& sLabel, std::int64_t elapsedNs)
{
    const double dElapsed = static_cast<double>(elapsedNs) / 1000000000.0;
    std::ostringstream line;
    line << "{ Elapsed Time During " << sLabel << ": " << dElapsed << " sec }\n";
    return line.str();
}

std::vector<std::string> OpenTimerLabels()
{
    OpenSteps& s = Steps();
    return s.labels;
}

void ClearTimers()
{
    OpenSteps& s = Steps();
    s.starts.clear();
    s.labels.clear();
}
