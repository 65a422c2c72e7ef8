// The opening texts of the PyMOL, VMD and pv scripts: they load the structure
// and define every colour and size class name as an editable colour or size.
#pragma once

#include <string>

// PyMOL preamble; `molecule` is cut to its base name (the part after the last
// `pathSep`; an empty separator keeps it whole), `title` is printed by the
// script. Both are written as Python string literals.
std::string GetPmlHeader(const std::string& molecule, const std::string& title, const std::string& pathSep);
// VMD preamble; `molecule` is loaded as given (one Tcl word).
std::string GetVmdHeader(const std::string& molecule);
// pv preamble (JavaScript).
std::string GetPvHeader();
