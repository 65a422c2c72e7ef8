// What a command says when one of its outputs cannot be written, told by how
// the atomic writer failed: a file that could not be created is one the
// command could not open, a file created and then not written, closed or
// renamed is one it could not write.
#pragma once

#include <string>

#include "lifecycle/atomicfile.h"

// `openFailure` (the command's own words for a file it could not open) when
// the writer could not create the file, "unable to write file: <fileName>"
// when writing, closing or renaming it failed, with "error: " in front when
// the command's words have it; either followed by ": " and the system's
// reason when there is one.
std::string WriteFailureLine(AtomicWrite status, const std::string& openFailure, const std::string& fileName,
                             const std::string& reason);
