// Step timers for the diagnostic output: a stack of open steps kept in vgrenv.
#pragma once

#include <string>

// Opens a step: pushes the current wall-clock time and the label, whatever the
// debug flag says.
void StartTimer(const std::string& sLabel);

// With the debug flag set, closes the innermost open step and prints
// "{ Elapsed Time During <label>: <seconds> sec }" on standard output; with
// the flag clear it does nothing at all.
void PrintTimer();
