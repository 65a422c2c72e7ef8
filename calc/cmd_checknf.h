// The -checknf command: prints the normalisation factors a network calculation
// would give the non-standard residues and molecules of a PDB file, and writes
// "<pdbFile>.lig_info".
#pragma once

#include <string>
#include <vector>

// Options -pdb (required), -paramdb, -param CODE:FACTOR. Returns the exit
// status; option errors throw FatalError (status 1).
int CmdCheckNF(std::vector<std::string> words);
