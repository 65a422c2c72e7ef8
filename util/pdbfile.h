// Rules that every reader of a PDB structure shares, whatever fields of the
// atom records it takes: which lines of a file of several models it reads,
// and how it tells the user about residues that become one node.
//
// This header lives in util/ because the labels commands of netfile/ read
// structures too, and netfile/ may not use params/.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// True when the line holds more than 6 characters and begins with exactly
// "ATOM  " or "HETATM" (case-sensitive): an atom record.
bool IsPdbAtomRecordLine(std::string_view line);

// Models. A file of several models (MODEL ... ENDMDL blocks: an NMR ensemble,
// a file of conformers) is read as its first model. Every line of the file,
// in order, passes through Take(), which tells whether the reader takes it:
//   - a MODEL line counts one model; the second and every later one opens a
//     later model, whose lines up to and including its ENDMDL are not taken;
//   - an atom record ("ATOM  " or "HETATM") after the end of the first model
//     (its ENDMDL, or the MODEL line of the second) is not taken;
//   - every other line is taken.
// A file without MODEL records is taken whole. A MODEL line is one that
// begins with "MODEL " or is "MODEL"; an ENDMDL line begins with "ENDMDL"
// (a carriage return at the end of either is ignored).
class PdbModels {
public:
    bool Take(std::string_view line);
    // MODEL lines seen so far.
    std::int64_t Count() const { return models_; }

private:
    std::int64_t models_ = 0;
    bool firstEnded_ = false;
    bool inLater_ = false;
};

// The note of a file of several models, the same from every reader:
// "note: <file> holds N models; the first is used"; "" for one model or none.
std::string PdbModelsNote(const std::string& file, std::int64_t models);

// Residues that become one node. A node id holds the chain, the segment, the
// one-letter code and the residue number: residues that differ only in their
// insertion code (52 and 52A), or in names of one code (a ligand and a water,
// both "?"), share it and are read as one node. Add() takes every atom record
// a reader keeps; Warnings() gives one line per node id that several residues
// share, in the order of their first records:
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
    std::vector<std::string> Warnings() const;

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

// The lines of a PDB text that PdbModels takes, each with its own line end:
// the text itself when it holds fewer than two MODEL records.
std::string PdbFirstModelText(std::string_view text);
