// The one reader of PDB structures that every reader of a structure in both
// programs goes through, with the rules they share: which lines of a file of
// several models are read, which records are refused, how residue numbers
// that fold after 9999 are read, and how the user is told about residues
// that become one node. The fields of a record are cut as structure/pdbrecord.h
// says, and residues are named as nodes as structure/nodeid.h says.
//
// This reader lives in util/ because the labels commands of netfile/ and the
// structure loading of zendok read structures too, and netfile/ may not use
// params/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "structure/nodeid.h"
#include "structure/pdbrecord.h"

// The refusal of a structure whose read lines hold no atom record: "no atom
// records in PDB file: <file>", or "... in the first model of PDB file:
// <file>" for a file of MODEL records.
std::string PdbNoAtomsError(const std::string& fileName, std::int64_t models);

// One atom record as the structure reader hands it out.
struct PdbAtom {
    std::int64_t iLine = 0;   // its line number in the file, from 1
    std::string_view sLine;   // the line as written, without its line end ("\n", "\r\n"); valid during the call
    PdbAtomRecord rec;        // its fields, the residue number continued past a fold
    bool bAltLocPasses = false;  // PassesAltLocTest(rec)
    std::int64_t iNumberOffset = 0;  // what the fold rule adds to the number written in the line (0 for none)
};

// The residue number of a record whose number is written as `written`, with
// `offset` added by the fold rule: the number ReadPdbAtoms hands out (a
// number that is not of digits alone stays as written).
std::string PdbContinuedNumber(const std::string& written, std::int64_t offset);

// What a reading of a structure tells: its models, the records it read
// outside them, the residues it numbered on past a wrap, and the residues
// that share a node.
class PdbReadReport {
public:
    std::int64_t iModels = 0;       // MODEL lines
    std::int64_t iAtoms = 0;        // atom records read
    std::int64_t iOutside = 0;      // of them, those outside every MODEL block (of a file with MODEL lines)
    std::int64_t iContinued = 0;    // residues read with a number continued past a fold after 9999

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

    // The warnings of residue names written in four columns (18-21, as
    // CHARMM, GROMACS and MDAnalysis write POPE, TIP3 or CHL1), of the nodes
    // `isNode` keeps (every node without it): a residue name is read from
    // columns 18-20, so distinct names that differ in column 21 alone are read
    // as one code, with one normalisation factor; one line per code:
    //   "warning: residue names POPE and POPG are read as the one code POP
    //    (columns 18-20), which takes one normalisation factor; give them
    //    3-letter names of their own, and their factors with -param
    //    code:factor, to keep them apart"
    // A name read alone as its code (TIP3 as TIP) gives none.
    std::vector<std::string> NameFoldWarnings(const std::function<bool(const std::string&)>& isNode = {}) const;

    // The warning of residue names that force fields give standard residues
    // and water (ForceFieldStandardName of structure/nodeid.h: HIE, CYX, NMET,
    // CGLY, HSD, WAT, SOL, TIP3, ...), of the nodes `isNode` keeps (every
    // node without it): only the 20 standard names are read as amino acids,
    // so these residues are read as other molecules, each name (or the code
    // it is read as) with a normalisation factor of its own. One line for
    // all the names, sorted, none without them:
    //   "warning: force-field spellings of standard residues and of water
    //    are read as other molecules ("?" nodes, as ligands are), with
    //    normalisation factors of their own: CGLY (GLY, read as the code
    //    CGL), HIE (HIS) and SOL (HOH); give them their standard 3-letter
    //    names to read them as residues and water, or their factors with
    //    -param code:factor"
    std::vector<std::string> ForceFieldNameWarnings(const std::function<bool(const std::string&)>& isNode = {}) const;

    // The warnings of a structure read into a network: FoldWarnings, then
    // NameFoldWarnings, then ForceFieldNameWarnings.
    std::vector<std::string> NetworkWarnings(const std::function<bool(const std::string&)>& isNode = {}) const;

    // What the reader gathers for NameFoldWarnings: each name written into
    // column 21 (blanks left out), the code it is read as, and the nodes of
    // its residues in file order.
    struct LongName {
        std::string sName, sCode;
        std::vector<std::string> vNodeIds;
    };
    std::vector<LongName> vLongNames;  // in the order of their first residue

    // What the reader gathers for ForceFieldNameWarnings: each force-field
    // name as written (columns 18-21, blanks removed) of a residue read as
    // no standard one, the code it is read as, the standard name it spells
    // and the nodes of its residues in file order.
    struct ForceFieldName {
        std::string sName, sCode, sStandard;
        std::vector<std::string> vNodeIds;
    };
    std::vector<ForceFieldName> vForceFieldNames;  // in the order of their first residue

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
// Residue numbers that fold inside a chain (chain and segment) are read as
// continuing numbers: where a chain counts up to 9999 and goes on from 0 or
// 1, and the numbers from there on (up to the chain's next such restart)
// meet a residue number already read in that chain, each record of the chain
// from the restart on has 10000 added to its number (10000, 10001, ...;
// 20000 after a second fold). A restart that meets no number read before
// (waters numbered from 1 after a chain of residues 9990-9999) keeps its
// numbers as written. Negative and hybrid-36 numbers always stay as written.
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

// One line that the quick reading hands out.
struct PdbLine {
    std::int64_t iLine = 0;      // its line number in the file, from 1
    std::string_view sLine;      // the line as written, without its line end; valid during the call
    bool bAtom = false;          // an atom record (IsPdbAtomRecordLine)
    bool bAltLocPasses = false;  // of an atom record: PassesAltLocTest
    float fX = 0.0f, fY = 0.0f, fZ = 0.0f;  // of an atom record: its coordinates (PdbCoordField)
};

// The quick reading of a structure text, for the readers that need no field
// of a record but its coordinates and give no fold warnings (zendok's
// conversion): the same rules as ReadPdbAtoms, the same report without its
// folds (PdbReadReport::FoldWarnings gives none), and no allocation per
// record. `take` gets every line that the model rule reads (the lines of
// PdbFirstModelText), atom records and other lines, in file order.
PdbReadReport ReadPdbLines(std::string_view text, const std::string& fileName, PdbRecordCheck check,
                           const std::function<void(const PdbLine&)>& take, const std::string& faultPrefix = "error: ");

// A structure read once, for the several consumers of one run: every atom
// record the reader hands out, in file order, and the report. The lines of
// the atoms stay valid as long as the structure.
class PdbStructure {
public:
    const std::vector<PdbAtom>& Atoms() const { return atoms_; }
    const PdbReadReport& Report() const { return report_; }
    const std::string& FileName() const { return fileName_; }  // the name its messages give
    const std::string& Text() const { return *text_; }

    // ReadPdbAtomsOfFile of the file `path`, kept.
    static PdbStructure ReadFile(const std::string& path, const std::string& fileName, PdbRecordCheck check,
                                 const std::string& readFailure, const std::string& faultPrefix = "error: ");

private:
    std::unique_ptr<std::string> text_;
    std::vector<PdbAtom> atoms_;
    PdbReadReport report_;
    std::string fileName_;
};

// The atom record lines of a text, of every model: the room to reserve for
// the atoms a reading hands out.
std::size_t PdbAtomLineCount(std::string_view text);

// The rest of a stream, read in blocks (check the stream's bad() after).
std::string PdbStreamText(std::istream& in);

// The whole text of the file `path` (PdbStreamText); a file that cannot be
// opened or read ends the run with `readFailure`.
std::string PdbFileText(const std::string& path, const std::string& readFailure);

// The lines of a PDB text that ReadPdbAtoms reads (every line but those of
// the later models), each with its own line end: the text itself when it
// holds fewer than two MODEL records.
std::string PdbFirstModelText(std::string_view text);
