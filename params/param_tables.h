// Built-in parameter tables.
#pragma once

#include <string>

// The parameter-database tag shown in the version line, e.g. "NFDB20220517, 31 entries".
std::string ParamDbTag();
