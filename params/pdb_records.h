// PDB atom records and node identifiers.
//
// Every reader of a PDB structure (the single-structure network calculation,
// the residue selection, the representative atoms, the trajectory readers and
// the normalisation factors) takes atom records through these functions, so
// that they all cut the same columns, clean the text fields the same way and
// name residues with the same node id.
//
// This header lives in params/ because the normalisation-factor code needs it
// and params/ may use util/ only.
//
// Field layout (0-based start, length):
//   record name 0,6   serial 6,5   atom name 12,4   alt. location 16,1
//   residue name 17,3   chain 21,1   residue number 22,4   insertion code 26,1
//   x 30,8   y 38,8   z 46,8   segment 72,4
// A line that ends inside a field gives the characters up to its end; a line
// that ends at or before a field's start gives the empty field (so a record
// too short for the segment simply has an empty segment: reading never fails).
// Text fields have every blank (code 32) removed; tabs, carriage returns and
// everything else stay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct PdbAtomRecord {
    std::string sRecord;   // "ATOM  " or "HETATM", unchanged
    std::string sSerial;   // blanks removed; never converted to a number
    std::string sAtomName; // blanks removed
    std::string sAltLoc;   // one character unchanged (a blank stays a blank); empty when the line ends at 16
    std::string sResName;  // blanks removed
    std::string sChain;    // blanks removed (blank chain -> "")
    std::string sResNum;   // blanks removed; never converted ("-1", "1000" stay text)
    std::string sInsertion; // one character unchanged; empty when the line ends at 26. No node id holds it
    float fX = 0.0f;       // strtod of the whole 8-character field, narrowed to float
    float fY = 0.0f;
    float fZ = 0.0f;
    std::string sSegment;  // blanks removed
};

// An atom record is a line for which IsPdbAtomRecordLine (util/pdbfile.h)
// holds.

// Raw field of a line: at most len characters from start; empty when the line
// ends at or before start.
std::string_view PdbRawField(std::string_view line, std::size_t start, std::size_t len);

// Field with every blank removed.
std::string PdbTextField(std::string_view line, std::size_t start, std::size_t len);

// Coordinate field (8 characters from start) converted with strtod and
// narrowed to float; a field without a number gives 0 (the structure readers
// refuse such a record first: PdbCoordFault).
float PdbCoordField(std::string_view line, std::size_t start);

// What is wrong with the coordinates of an atom record, for the readers that
// refuse a structure with a damaged coordinate instead of taking it for 0:
// "" when the line is no atom record or its x, y and z fields each hold a
// finite number (blanks around it allowed) that can be written back in the 8
// columns (PdbCoordFits); else the first bad field, as "the x field
// ``abc.def'' is not a finite number", "the y field is empty" or "the z field
// ``99999999'' does not fit the 8 columns of a coordinate once read (as a
// float it is 100000000)"; then the residue number (columns 23-26, blanks
// removed), which must be a number (IsPdbResidueNumber): "the residue number
// field ``  1x'' is not a residue number".
std::string PdbCoordFault(std::string_view line);

// True when the value written with no decimals takes at most 8 characters,
// so that the structure can be rewritten in fixed columns.
bool PdbCoordFits(float value);

// The message for a file whose line `lineNo` (counted from 1) has a
// PdbCoordFault: "invalid atom record in <fileName>: line N: <fault>"; ""
// when the line has none.
std::string PdbCoordError(std::string_view line, std::size_t lineNo, const std::string& fileName);

// The refusal of a structure whose read lines hold no atom record: "no atom
// records in PDB file: <file>", or "... in the first model of PDB file:
// <file>" for a file of MODEL records.
std::string PdbNoAtomsError(const std::string& fileName, std::int64_t models);

// What a structure reader learns of a whole file before any work.
struct PdbFileSurvey {
    std::int64_t iModels = 0;                  // MODEL lines (PdbModels)
    std::vector<std::string> vsFoldWarnings;   // PdbNodeFolds of the records that pass the alt. location test
};

// Reads the whole file, of which the first model only (PdbModels), and throws
// FatalError "error: <PdbCoordError>" for the first atom record of the file
// with a bad coordinate (in any model) and "error: <PdbNoAtomsError>" when
// the lines read hold no atom record. A file that cannot be opened gives the
// empty survey: it is reported by the reader that follows.
PdbFileSurvey SurveyPdbFile(const std::string& fileName);

// Fills rec from line when the line is an atom record and returns true;
// returns false (rec untouched) for any other line.
bool ReadPdbAtomRecord(std::string_view line, PdbAtomRecord& rec);

// Alternate-location test: passes when the alternate-location character is a
// blank or "A"; any other character, or the empty field, fails.
bool PassesAltLocTest(const PdbAtomRecord& rec);
bool PassesAltLocTest(std::string_view altLocField);

// One-letter residue code used inside node ids (ResName3to1 of util/strings.h):
// the 20 amino acids give their upper-case letter, A C G U and DA DC DG DT
// give a c g u / a c g t, anything else "?". Exact, case-sensitive match.
std::string PdbResidueCode1(std::string_view resName);

// NodeId: chain ":" segment ":" one-letter code (ResName3to1 of
// util/strings.h) followed by the residue number, from cleaned fields. MakeNodeId("A", "PROA", "LEU", "29") == "A:PROA:L29".
std::string MakeNodeId(const std::string& chain, const std::string& segment,
                       const std::string& resName, const std::string& resNum);
std::string MakeNodeId(const PdbAtomRecord& rec);

// MoleculeKey of the normalisation factors: chain ":" segment ":" residue
// name "_" residue number ("A::RET_301").
std::string MakeMoleculeKey(const PdbAtomRecord& rec);
