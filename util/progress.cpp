/*
 * Announces a slow step through std::cout.
 */
#include "util/progress.h"

#include <iostream>

// Flushing also pushes out earlier buffered std::cout text, in order.
void ProgressLine(const std::string& what) { std::cout << "please wait, " << what << " ...\n" << std::flush; }
