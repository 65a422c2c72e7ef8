// Residue selection: evaluates a selection string ("/*/*", "/A/1-10;del/*/5",
// "/@(A|B)/!(3|7)" ...) over the residues of one PDB file.
#pragma once

#include <string>
#include <vector>

class PdbStructure;

// The node ids of the selected residues, each once, in the order of the
// additions. Malformed selections, an unreadable file and a selection that
// selects nothing end the process with a message on standard error, status 1.
std::vector<std::string> SelectResidues(std::string pdbFile, std::string selection);

// The same over a structure read once, naming its file in the messages.
std::vector<std::string> SelectResidues(const PdbStructure& structure, std::string selection);
