// Representative atoms of the nodes of a PDB file and its residue-name list,
// for the atom selection lists handed to zendok.
#pragma once

#include <string>
#include <vector>

class PdbStructure;

// One entry per node of the file that `nodeIds` names (empty: every node), in
// file order: the CA of an amino acid, the N1 of a nucleotide (else the node's
// first atom), the atom nearest to the centroid of any other molecule. Mode
// "atm" gives atom names, any other mode atom serial numbers. Records failing
// the alternate-location test are ignored. An unreadable file ends the
// process ("unable to read file: <name>", status 1).
std::vector<std::string> GetRepresentativeAtoms(std::string pdbFile, std::vector<std::string> nodeIds,
                                                std::string mode);

// The same over a structure read once.
std::vector<std::string> GetRepresentativeAtoms(const PdbStructure& structure, const std::vector<std::string>& nodeIds,
                                                const std::string& mode);

// The residue name of every node of the file, in order of first appearance
// (all alternate locations counted).
std::vector<std::string> LoadPdbResidueNames(std::string pdbFile);
// The same over a structure read once.
std::vector<std::string> LoadPdbResidueNames(const PdbStructure& structure);
