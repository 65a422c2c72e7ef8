// Progress lines of the steps that can run for a while.
#pragma once

#include <string>

// Writes the progress line "please wait, <what> ..." with its line end on
// standard output and flushes it, so that whatever a run started next prints
// begins on a line of its own.
void ProgressLine(const std::string& what);
