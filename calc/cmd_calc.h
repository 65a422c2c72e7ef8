// The -calc command (also -calcvgr): option checks, network name, structure
// conversion through zendok, then the single-structure or trajectory road.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "structure/pdbfile.h"

class ScratchDir;

// Handler of -calc / -calcvgr; returns 0, throws FatalError on every error.
int CmdCalc(std::vector<std::string> words);

// Converts the structure with "zendok -conv" without touching the user's
// file: the file is copied into the scratch directory (its first model only,
// when it holds `models` >= 2) and the copy is converted there. Returns the
// converted copy. A file that cannot be opened throws "error: cannot open
// <file>: <reason>", one that is no regular file "error: unable to read
// file: <file>"; a conversion that zendok refuses throws "Error while
// processing input molecule <file>: zendok failed with exit status N"
// (FailZendokRun) with zendok's line, one that zendok could not run at all
// says so (FailZendokRun).
std::string ConvertMolecule(const std::string& pdbFile, const ScratchDir& scratch, std::int64_t models);

// Reads the whole structure before any work (ReadPdbAtoms): throws "error:
// invalid atom record in <file>: line N: ..." for its first ATOM/HETATM record
// whose x, y or z field is not a finite number that fits its columns
// (PdbCoordError), so that no coordinate is taken for 0 or refused later, and
// "error: no atom records in PDB file: <file>" when the structure read holds
// none. Prints the notes of the reading on standard error; the warnings of
// residues folded into one node are left to the builders of the nodes, which
// know the nodes they keep. A file that cannot be opened is left to the
// reader that follows (the empty report).
PdbReadReport CheckStructureRecords(const std::string& pdbFile);

// The frame step of a -trjstatsampling value: Invalid when the value is not a
// number or not above 0, OutOfRange when its step lies beyond the 32-bit range.
enum class SamplingStep { Ok, Invalid, OutOfRange };
SamplingStep TrjStatsSamplingStep(const std::string& value, int& step);

// The factor of one -param override (the text after the ":"): NotANumber when
// the text holds no number, OutOfRange when the number is not finite or not
// above 0.
enum class ParamFactor { Ok, NotANumber, OutOfRange };
ParamFactor ReadParamFactor(const std::string& text, float& factor);

// The code and factor of one "CODE:factor" override: a piece without ":" or
// without a number fails with formatMessage, a factor out of range with the
// message that names the piece.
std::pair<std::string, float> ReadParamOverride(const std::string& piece, const std::string& formatMessage);
