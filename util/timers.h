// Step timers for the diagnostic output: the run's stack of open steps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Opens a step: pushes the current wall-clock time and the label, whatever the
// debug flag says.
void StartTimer(const std::string& sLabel);

// With the debug flag set, closes the innermost open step and prints its
// ElapsedLine on standard output; with the flag clear it does nothing at all.
void PrintTimer();

// "{ Elapsed Time During <label>: <seconds> sec }\n", the seconds in the
// default format of a double.
std::string ElapsedLine(const std::string& sLabel, std::int64_t elapsedNs);

// The labels of the open steps, outermost first.
std::vector<std::string> OpenTimerLabels();

// Closes every open step without a word.
void ClearTimers();
