// The fields of one PDB atom record: which lines are atom records, how their
// fields are cut and cleaned, and what makes a record damaged.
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
#include <string>
#include <string_view>

// True when the line holds more than 6 characters and begins with exactly
// "ATOM  " or "HETATM" (case-sensitive): an atom record.
bool IsPdbAtomRecordLine(std::string_view line);

// A residue position as the structure readers give it (the residue-number
// field, columns 23-26, with every blank removed): an optional minus and
// digits, or a four-character hybrid-36 number of large structures, or
// nothing (a network file may hold a node without a position; an atom record
// must have one: PdbCoordFault).
bool IsPdbResidueNumber(std::string_view pos);

struct PdbAtomRecord {
    std::string sRecord;   // "ATOM  " or "HETATM", unchanged
    std::string sSerial;   // blanks removed; never converted to a number
    std::string sAtomName; // blanks removed
    std::string sAltLoc;   // one character unchanged (a blank stays a blank); empty when the line ends at 16
    std::string sResName;  // blanks removed
    std::string sChain;    // blanks removed (blank chain -> "")
    std::string sResNum;   // blanks removed; never converted ("-1", "1000" stay text). The structure reader
                           // continues numbers that fold after 9999 (ReadPdbAtoms)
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

// ReadPdbAtomRecord with the coordinates `xyz` that the caller has read from
// the line already (PdbCoordField, or PdbCoordFault of a clean record).
bool ReadPdbAtomRecord(std::string_view line, PdbAtomRecord& rec, const float (&xyz)[3]);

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
// removed), which must be a number (IsPdbResidueNumber) and may not be
// missing: "the residue number field ``  1x'' is not a residue number" (a
// blank field shows its blanks).
std::string PdbCoordFault(std::string_view line);

// PdbCoordFault of an atom record that also hands out the coordinates read
// (as PdbCoordField reads them) when it finds no fault; `xyz` is untouched
// otherwise.
std::string PdbCoordFault(std::string_view line, float (&xyz)[3]);

// True when the value written with no decimals takes at most 8 characters,
// so that the structure can be rewritten in fixed columns.
bool PdbCoordFits(float value);

// The message for a file whose line `lineNo` (counted from 1) has a
// PdbCoordFault: "invalid atom record in <fileName>: line N: <fault>"; ""
// when the line has none.
std::string PdbCoordError(std::string_view line, std::size_t lineNo, const std::string& fileName);
