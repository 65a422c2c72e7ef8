// The atom-to-node rules of the structure readers: which atom records of a
// PDB file give the atoms of a node, shared by the single-structure
// calculation and zendok's per-frame networks.
#pragma once

#include <string>

#include "structure/pdbrecord.h"

// A hydrogen record is an atom whose name starts with "H", except in the
// residues HE, HF, HG, HO, HS. A backbone record is the N, CA, C or O of a
// residue with a one-letter code (`code` != "?", amino acids and
// nucleotides), except the CA of GLY.
bool IsHydrogenRecord(const std::string& atomName, const std::string& resName);
bool IsBackboneRecord(const std::string& atomName, const std::string& code, const std::string& resName);

// Whether a record that passed the alternate-location test gives an atom of
// its node (MakeNodeId): neither a hydrogen nor a backbone record.
bool IsNodeAtomRecord(const PdbAtomRecord& rec);
