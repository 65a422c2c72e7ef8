// The network of one protein structure (the single-structure road of -calc).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "calc/contacts.h"
#include "params/pdb_records.h"

class VGRClass;

// The atom-to-node rules of the structure readers. A hydrogen record is an
// atom whose name starts with "H", except in the residues HE, HF, HG, HO, HS.
// A backbone record is the N, CA, C or O of a residue with a one-letter code
// (`code` != "?", amino acids and nucleotides), except the CA of GLY.
bool IsHydrogenRecord(const std::string& atomName, const std::string& resName);
bool IsBackboneRecord(const std::string& atomName, const std::string& code, const std::string& resName);

// Whether a record that passed the alternate-location test gives an atom of
// its node (MakeNodeId): neither a hydrogen nor a backbone record.
bool IsNodeAtomRecord(const PdbAtomRecord& rec);

// Where the structure text is read from, when it is not the file named by
// the user: the converted copy of -calc lives in a private scratch directory,
// and the calculation reads that copy while naming the user's file in its
// messages and its ligand info file.
struct PdbInput {
    std::string sReadFile;    // file actually read (the converted copy)
    std::string sScratchDir;  // directory for the scratch files of the run
};

// Computes the network of `pdbFile`, reading the structure from
// input.sReadFile, and saves "<name>.vgr": nodes, contacts, strengths, Imin,
// links, hubs, correlations (from `corrFile`, or a zendok elastic-network
// run), the stored PDB text. Returns 0; a failure throws FatalError with its
// message.
int CalcPdbNetwork(const PdbInput& input, std::string name, std::string pdbFile, std::string sele,
                   std::string labFile, std::string corrFile, std::string paramDbFile,
                   std::map<std::string, float> overrides);

// The steps of CalcPdbNetwork, for the calculation's own tests and
// benchmarks.
// Header members of a new single-structure network (after Clear).
void SetupPdbNetwork(VGRClass& net, const std::string& name, const std::string& labFile, const std::string& sele);
// The atom pass: kept atoms grouped into node ids, node names, attributes and
// representative atoms set on `net`; returns the node ids in order.
std::vector<ContactNode> ReadPdbNodes(const std::string& readFile, const std::string& pdbFile,
                                      const std::vector<std::string>& selected,
                                      const std::map<std::string, std::string>& labels,
                                      const std::map<std::string, float>& factors, VGRClass& net);
// Moves links, Imin, degrees and hubs into the network.
void ApplyContactNetwork(ContactNetwork cn, VGRClass& net);
