// The PDB structure reader that every reader of a structure in both programs
// goes through, with the rules they share: which lines of a file of several
// models are read, how the fields of an atom record are cut and cleaned,
// which records are refused, how residue numbers that wrap after 9999 are
// read, and how the user is told about residues that become one node.
//
// This header lives in util/ because the labels commands of netfile/ and the
// structure loading of zendok read structures too, and netfile/ may not use
// params/.
//
// Field layout of an atom record (0-based start, length):
//   record name 0,6   serial 6,5   atom name 12,4   alt. location 16,1
//   residue name 17,3   chain 21,1   residue number 22,4   insertion code 26,1
//   x 30,8   y 38,8   z 46,8   segment 72,4
// A line that ends inside a field gives the characters up to its end; a line
// that ends at or before a field's start gives the empty field (so a record
// too short for the segment simply has an empty segment: reading never fails).
// Text fields have every blank (code 32) removed; tabs and everything else stay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// True when the line holds more than 6 characters and begins with exactly
// "ATOM  " or "HETATM" (case-sensitive): an atom record.
bool IsPdbAtomRecordLine(std::string_view line);

// A residue position as the structure readers give it (the residue-number
// field, columns 23-26, with every blank removed): an optional minus and
// digits, or a four-character hybrid-36 number of large structures, or
// nothing for a record without one.
bool IsPdbResidueNumber(std::string_view pos);

struct PdbAtomRecord {
    std::string sRecord;   // "ATOM  " or "HETATM", unchanged
    std::string sSerial;   // blanks removed; never converted to a number
    std::string sAtomName; // blanks removed
    std::string sAltLoc;   // one character unchanged (a blank stays a blank); empty when the line ends at 16
    std::string sResName;  // blanks removed
    std::string sChain;    // blanks removed (blank chain -> "")
    std::string sResNum;   // blanks removed; never converted ("-1", "1000" stay text). The structure reader
                           // continues numbers that wrap after 9999 (ReadPdbAtoms)
    std::string sInsertion; // one character unchanged; empty when the line ends at 26. No node id holds it
    float fX = 0.0f;       // strtod of the whole 8-character field, narrowed to float
    float fY = 0.0f;
    float fZ = 0.0f;
    std::string sSegment;  // blanks removed
};

// Raw field of a line: at most len characters from start; empty when the line
// ends at or before start.
std::string_view PdbRawField(std::string_view line, std::size_t start, std::size_t len);

// Field with every blank removed.
std::string PdbTextField(std::string_view line, std::size_t start, std::size_t len);

// Coordinate field (8 characters from start) converted with strtod and
// narrowed to float; a field without a number gives 0 (the structure reader
// refuses such a record first: PdbCoordFault).
float PdbCoordField(std::string_view line, std::size_t start);

// Fills rec from line when the line is an atom record and returns true;
// returns false (rec untouched) for any other line. The residue number is
// the one written in the line.
bool ReadPdbAtomRecord(std::string_view line, PdbAtomRecord& rec);

// Alternate-location test: passes when the alternate-location character is a
// blank or "A"; any other character, or the empty field, fails.
bool PassesAltLocTest(const PdbAtomRecord& rec);
bool PassesAltLocTest(std::string_view altLocField);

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

// One atom record as the structure reader hands it out.
struct PdbAtom {
    std::int64_t iLine = 0;   // its line number in the file, from 1
    std::string_view sLine;   // the line as written, without its line end ("\n", "\r\n"); valid during the call
    PdbAtomRecord rec;        // its fields, the residue number continued past a wrap
    bool bAltLocPasses = false;  // PassesAltLocTest(rec)
};

// What a reading of a structure tells: its models, the records it read
// outside them, the residues it numbered on past a wrap, and the residues
// that share a node.
class PdbReadReport {
public:
    std::int64_t iModels = 0;       // MODEL lines
    std::int64_t iAtoms = 0;        // atom records read
    std::int64_t iOutside = 0;      // of them, those outside every MODEL block (of a file with MODEL lines)
    std::int64_t iContinued = 0;    // residues read with a number continued past 9999

    // The notes of the reading, one line each, in this order:
    //   "note: <file> holds N models; the first is used"
    //   "note: <file> holds N atom records outside its MODEL blocks; they are read with the first model"
    //   "note: <file> numbers its residues from 0 or 1 again after 9999; N residues are read with the numbers
    //    continued (10000, 10001, ...)"
    std::vector<std::string> Notes(const std::string& file) const;

    // The warnings of residues folded into one node, of the nodes `isNode`
    // keeps (every node without it): first those of PdbNodeFolds, then one
    // per residue that occurs again after other residues (its records are
    // read into the node of its first ones):
    //   "warning: residue ALA 1 of chain A occurs again after other residues,
    //    at lines 30-38 and 60-68, and is read as one node A::A1; give each
    //    copy a chain or a number of its own to keep them apart"
    // past 10 of these, one line with the count of the others.
    std::vector<std::string> FoldWarnings(const std::function<bool(const std::string&)>& isNode = {}) const;

    // What the reader gathers for FoldWarnings.
    struct Again {
        std::string sNodeId, sName, sNumber, sInsertion, sChain, sSegment;
        std::vector<std::pair<std::int64_t, std::int64_t>> vLines;  // first and last line of each re-occurrence
    };
    PdbNodeFolds folds;
    std::vector<Again> vAgain;  // in the order of their first re-occurrence
};

// How the reader treats the records it reads.
enum class PdbRecordCheck {
    Refuse,  // an atom record of the file (in any model) with a PdbCoordFault ends the reading
    None,    // records are read as they are (for readers that take no coordinate)
};

// The one reading of a structure text. Every line passes the model rule: a
// file of several models (MODEL ... ENDMDL blocks: an NMR ensemble, a file of
// conformers) is read as its first model, together with the atom records
// outside every MODEL block (before the first, or after an ENDMDL); a later
// model, from its MODEL line up to and including its ENDMDL, is not read. A
// file without MODEL records is read whole. A MODEL line is one that begins
// with "MODEL " or is "MODEL"; an ENDMDL line begins with "ENDMDL" (a carriage
// return at the end of either is ignored).
//
// Residue numbers that wrap inside a chain (chain and segment), counting up
// to 9999 and going on from 0 or 1, are read as continuing numbers (10000,
// 10001, ...): each record of a chain after its wrap has 10000 added to its
// number (20000 after a second wrap).
//
// `take` gets every atom record read, in file order. With
// PdbRecordCheck::Refuse the first atom record with a PdbCoordFault throws
// FatalError(faultPrefix + PdbCoordError(...)).
PdbReadReport ReadPdbAtoms(std::string_view text, const std::string& fileName, PdbRecordCheck check,
                           const std::function<void(const PdbAtom&)>& take, const std::string& faultPrefix = "error: ");

// ReadPdbAtoms of the file `path` (messages name `fileName`); a file that
// cannot be read throws FatalError(readFailure).
PdbReadReport ReadPdbAtomsOfFile(const std::string& path, const std::string& fileName, PdbRecordCheck check,
                                 const std::function<void(const PdbAtom&)>& take, const std::string& readFailure,
                                 const std::string& faultPrefix = "error: ");

// The rest of a stream, read in blocks (check the stream's bad() after).
std::string PdbStreamText(std::istream& in);

// The lines of a PDB text that ReadPdbAtoms reads (every line but those of
// the later models), each with its own line end: the text itself when it
// holds fewer than two MODEL records.
std::string PdbFirstModelText(std::string_view text);
