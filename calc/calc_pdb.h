// The network of one protein structure (the single-structure road of -calc).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "contacts/contacts.h"

class PdbReadReport;
class PdbStructure;
class VGRClass;

// Where the structure text is read from, when it is not the file named by
// the user: the converted copy of -calc lives in a private scratch directory,
// and the calculation reads that copy while naming the user's file in its
// messages and its ligand info file.
struct PdbInput {
    std::string sReadFile;    // file actually read (the converted copy)
    std::string sScratchDir;  // directory for the scratch files of the run
    // The reading of the user's file (CheckStructureRecords), whose warnings
    // of folded residues the node pass gives for the nodes it keeps; none
    // without it.
    const PdbReadReport* pStructure = nullptr;
};

// The global settings the calculations of both roads depend on, read by the
// command handler.
struct PdbCalcSettings {
    bool bDebug = false;                   // report skipped records and the Imin
    std::string sSharedLabsForce = "sum";  // combination of the strengths (and correlations) on one link key
    float fCorrFloor = 0.0f;               // correlations at or below it are dropped
    std::string sOutFormat = "bin";        // the network file: "bin" or "txt"
    int iThreads = 1;                      // threads of the run and of zendok's runs (--THREADS)
};

// Computes the network of `pdbFile`, reading the structure from
// input.sReadFile, and saves "<name>.vgr": nodes, contacts, strengths, Imin,
// links, hubs, correlations (from `corrFile`, or a zendok elastic-network
// run), the stored PDB text. Returns 0; a failure throws FatalError with its
// message.
int CalcPdbNetwork(const PdbInput& input, std::string name, std::string pdbFile, std::string sele,
                   std::string labFile, std::string corrFile, std::string paramDbFile,
                   std::map<std::string, float> overrides, const PdbCalcSettings& settings);

// The steps of CalcPdbNetwork, for the calculation's own tests and
// benchmarks.
// Header members of a new single-structure network (after Clear).
void SetupPdbNetwork(VGRClass& net, const std::string& name, const std::string& labFile, const std::string& sele);
// The atom pass: kept atoms grouped into node ids, node names, attributes and
// representative atoms set on `net`; returns the node ids in order. With
// `debug`, every skipped hydrogen and backbone record is reported. With
// `structure`, the residues folded into the nodes kept are named on standard
// error, and residue names read as one code (PdbReadReport::NetworkWarnings).
std::vector<ContactNode> ReadPdbNodes(const std::string& readFile, const std::string& pdbFile,
                                      const std::vector<std::string>& selected,
                                      const std::map<std::string, std::string>& labels,
                                      const std::map<std::string, float>& factors, VGRClass& net, bool debug,
                                      const PdbReadReport* structure = nullptr);
// The same over a structure read once (ReadCalcStructure).
std::vector<ContactNode> ReadPdbNodes(const PdbStructure& structure, const std::vector<std::string>& selected,
                                      const std::map<std::string, std::string>& labels,
                                      const std::map<std::string, float>& factors, VGRClass& net, bool debug,
                                      const PdbReadReport* structureReport = nullptr);
// The structure as the steps of a calculation read it: every atom record of
// `readFile`, a damaged one refused, the messages naming `pdbFile`.
PdbStructure ReadCalcStructure(const std::string& readFile, const std::string& pdbFile);
// Moves links, Imin, degrees and hubs into the network.
void ApplyContactNetwork(ContactNetwork cn, VGRClass& net);
