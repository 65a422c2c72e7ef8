// The commands that write labels files: -genlabs from a labels definition
// file, -msa2labs from a multiple sequence alignment.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "structure/pdbfile.h"

// One residue of an ATOM or HETATM record: its node id and one-letter code.
struct PdbResidue {
    std::string sNodeId;
    std::string sCode;
};

// What a reading of a PDB text tells the user: its notes and the residues
// folded into one node.
struct PdbReadNotes {
    PdbReadReport report;
};

// The distinct residues of a PDB text in order of first appearance, as the
// structure reader reads them (ReadPdbAtoms: the first model, the records
// outside every MODEL block, numbers continued past a wrap), of records
// taken as they are (no coordinate is used). With altLocFilter only records
// whose alternate location is blank or "A" count. Columns a short record
// lacks read as blank. `notes`, when given, gets the reading's report;
// `pdbFile` is the name the report gives.
std::vector<PdbResidue> ReadPdbResidues(const std::string& pdbText, bool altLocFilter, PdbReadNotes* notes = nullptr,
                                        const std::string& pdbFile = "");

// The notes of a structure's reading and, with `withFolds`, the warnings of
// its residues that share a node, on standard error.
void PrintPdbReadNotes(const std::string& pdbFile, const PdbReadNotes& notes, bool withFolds);

// Whole-file reading and line splitting of the label commands: lines end at
// "\n", a final line without it included. A file that cannot be read gives
// false, and the system's reason in `reason` when one is passed.
bool ReadLabelInput(const std::string& name, std::string& text, std::string* reason = nullptr);
std::vector<std::string> SplitTextLines(const std::string& text);
// The two names are the same file (or would be, once created).
bool NamesSameFile(const std::string& a, const std::string& b);
// Ends the command with "error: output file <out> would replace input file
// <in>" when the two names are the same file.
void FailIfOutputReplacesInput(const std::string& out, const std::string& in);

// -genlabs definition_file
int CmdGenLabs(std::vector<std::string> words);

// -msa2labs -msa file [-seq2pdb seq_id:pdb_file]...
int CmdMsa2Labs(std::vector<std::string> words);

// Writes one labels file per aligned structure and "msa_to_labs_summary.csv".
void MsaToLabels(std::string msaFile, std::map<std::string, std::string> mSeq2Pdb);

// The label of every alignment column of the aligned texts (the first text
// sets the number of columns): consensus letter and column number.
std::vector<std::string> MsaColumnLabels(const std::vector<std::string>& alignedTexts);
