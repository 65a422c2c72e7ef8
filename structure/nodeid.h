// Node ids: how the residues of a structure become the nodes of a network.
// A node id holds the chain, the segment, the one-letter code and the
// residue number of a residue, so residues that differ only in what it does
// not hold share one node. These are rules of the network, kept beside the
// link keys in util/ because the structure reader, which tells the user
// about residues that share a node, and every folder above it name nodes so.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct PdbAtomRecord;

// One-letter residue code used inside node ids (ResName3to1 of util/strings.h):
// the 20 amino acids give their upper-case letter, A C G U and DA DC DG DT
// give a c g u / a c g t, anything else "?". Exact, case-sensitive match.
std::string PdbResidueCode1(std::string_view resName);

// NodeId: chain ":" segment ":" one-letter code (ResName3to1 of
// util/strings.h) followed by the residue number, from cleaned fields.
// MakeNodeId("A", "PROA", "LEU", "29") == "A:PROA:L29".
std::string MakeNodeId(const std::string& chain, const std::string& segment, const std::string& resName,
                       const std::string& resNum);
std::string MakeNodeId(const PdbAtomRecord& rec);

// MoleculeKey of the normalisation factors: chain ":" segment ":" residue
// name "_" residue number ("A::RET_301").
std::string MakeMoleculeKey(const PdbAtomRecord& rec);

// Residues that differ only in their insertion code (52 and 52A), or in names
// of one code (a ligand and a water, both "?"), share a node id and are read
// as one node. Add() takes every atom record a reader keeps; Warnings() gives
// one line per node id that several residues share, in the order of their
// first records, of the nodes `isNode` keeps (every node without it):
//   "warning: residues 52 and 52A of chain H form one node H::S52: a node id
//    holds no insertion code; renumber the structure to keep them apart"
// (residues of different names are shown with their names, "HOH 201 and GOL
// 201", and the reason then says that the node id holds the one-letter code).
class PdbNodeFolds {
public:
    // `resNum` is the cleaned residue number, `insertion` the insertion-code
    // column (27) as read: a blank or the empty field is no code.
    void Add(const std::string& nodeId, std::string_view chain, std::string_view segment, std::string_view resName,
             std::string_view resNum, std::string_view insertion);
    std::vector<std::string> Warnings(const std::function<bool(const std::string&)>& isNode = {}) const;

private:
    struct Residue {
        std::string sName, sNumber, sInsertion;
    };
    struct Node {
        std::string sId, sChain, sSegment;
        std::vector<Residue> vResidues;  // distinct, in order of first record
    };
    std::vector<Node> nodes_;
    std::unordered_map<std::string, std::size_t> index_;
};

// Whether a residue name is one of water's: HOH, and the names the PDB and
// the force fields give it, WAT, H2O, DOD, TIP, TIP3, TIP4, SOL, SPC, T3P.
bool IsWaterResName(const std::string& resName);

// The standard name a force field spells otherwise, from a residue name as
// written (columns 18-21, blanks removed): "HIS" for AMBER's HID, HIE, HIP
// and CHARMM's HSD, HSE, HSP, "CYS" for CYX and CYM, "ASP" for ASH, "GLU"
// for GLH, "LYS" for LYN; the amino acid of a terminal residue written with
// "N" or "C" before its name (GROMACS -rtpres, AMBER: NMET, CGLY, CHIE);
// "HOH" for the other names of water (IsWaterResName) but DOD. "" for every
// other name.
std::string ForceFieldStandardName(std::string_view name);

// " of chain A and segment S", "" for neither: where a residue is, in the
// messages about residues.
std::string PdbResiduePlaceText(const std::string& chain, const std::string& segment);

// "a", "a and b", "a, b and c".
std::string PdbListText(const std::vector<std::string>& items);
