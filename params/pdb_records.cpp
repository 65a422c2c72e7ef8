/*
 * Cuts the fixed columns of PDB atom lines into fields, checks them and builds the identifiers of
 * nodes and molecules. Reading is lenient: a short line gives empty fields and an unreadable
 * coordinate gives 0. The strict checks are separate functions that return a message, or an empty
 * text when nothing is wrong. SurveyPdbFile joins the two, checking each line of a file before
 * reading it and stopping at the first fault.
 */
#include "params/pdb_records.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "util/error.h"
#include "util/pdbfile.h"
#include "util/strings.h"

std::string_view PdbRawField(std::string_view line, std::size_t start, std::size_t len)
{
    // substr throws when the start lies beyond the end, so short lines are caught here; a field
    // that is only partly present comes back shortened.
    if (start >= line.size()) return {};
    return line.substr(start, len);
}

std::string PdbTextField(std::string_view line, std::size_t start, std::size_t len)
{
    std::string_view raw = PdbRawField(line, start, len);
    std::string out;
    out.reserve(raw.size());
    // Blanks inside the field go too, not just those around it: "1 2" becomes "12".
    for (char c : raw)
        if (c != ' ') out.push_back(c);
    return out;
}

float PdbCoordField(std::string_view line, std::size_t start)
{
    // Copy the field so that strtod cannot read past its end.
    std::string field(PdbRawField(line, start, 8));
    return static_cast<float>(std::strtod(field.c_str(), nullptr));
}

namespace {

// The fault of one coordinate field: "" when its text, blanks around it
// removed, is a decimal number (digits, sign, point, exponent; no nan, inf or
// hexadecimal form) whose float value is finite.
std::string FieldFault(std::string_view line, std::size_t start, const char* axis)
{
    std::string_view raw = PdbRawField(line, start, 8);
    while (!raw.empty() && std::isspace(static_cast<unsigned char>(raw.front()))) raw.remove_prefix(1);
    while (!raw.empty() && std::isspace(static_cast<unsigned char>(raw.back()))) raw.remove_suffix(1);
    const std::string field = std::string("the ") + axis + " field";
    if (raw.empty()) return field + " is empty";
    const std::string text(raw);
    // This keeps out forms that strtod would accept, such as "nan", "inf" and "0x10".
    const bool decimal = text.find_first_not_of("0123456789+-.eE") == std::string::npos;
    char* end = nullptr;
    const float value = decimal ? static_cast<float>(std::strtod(text.c_str(), &end)) : 0.0f;
    // The characters alone do not make a number: "1.2.3" passes the test above, but strtod stops
    // at the second point and the text is refused.
    if (!decimal || end != text.c_str() + text.size() || !std::isfinite(value))
        return field + " ``" + text + "'' is not a finite number";
    if (!PdbCoordFits(value)) {
        char shown[64];
        std::snprintf(shown, sizeof shown, "%.0f", static_cast<double>(value));
        return field + " ``" + text + "'' does not fit the 8 columns of a coordinate once read (as a float it is " +
               shown + ")";
    }
    return "";
}

}  // namespace

std::string PdbCoordFault(std::string_view line)
{
    if (!IsPdbAtomRecordLine(line)) return "";
    for (const auto& [start, axis] : {std::pair<std::size_t, const char*>{30, "x"}, {38, "y"}, {46, "z"}}) {
        std::string fault = FieldFault(line, start, axis);
        if (!fault.empty()) return fault;
    }
    // The residue number becomes the position of a node, which a network
    // file holds only as a number.
    const std::string resNum = PdbTextField(line, 22, 4);
    // Checked with blanks removed, but the message shows the raw columns so that the user can find
    // them in the file.
    if (!IsPdbResidueNumber(resNum))
        return "the residue number field ``" + std::string(PdbRawField(line, 22, 4)) + "'' is not a residue number";
    return "";
}

bool PdbCoordFits(float value)
{
    char text[64];
    // Measures the value after rounding to float, which may be longer than the text it came from:
    // "99999999" has 8 characters but becomes 100000000, which has 9 and does not fit. A minus
    // sign takes a column as well.
    const int n = std::snprintf(text, sizeof text, "%.0f", static_cast<double>(value));
    return n > 0 && n <= 8;
}

std::string PdbCoordError(std::string_view line, std::size_t lineNo, const std::string& fileName)
{
    const std::string fault = PdbCoordFault(line);
    if (fault.empty()) return "";
    return "invalid atom record in " + fileName + ": line " + std::to_string(lineNo) + ": " + fault;
}

std::string PdbNoAtomsError(const std::string& fileName, std::int64_t models)
{
    return std::string("no atom records in ") + (models > 0 ? "the first model of " : "") + "PDB file: " + fileName;
}

PdbFileSurvey SurveyPdbFile(const std::string& fileName)
{
    PdbFileSurvey survey;
    std::ifstream in(fileName, std::ios::binary);
    // A file that cannot be opened is no error here; the caller gets an empty survey.
    if (!in) return survey;
    PdbModels models;
    PdbNodeFolds folds;
    bool atoms = false;
    std::string line;
    PdbAtomRecord rec;
    for (std::size_t lineNo = 1; std::getline(in, line); ++lineNo) {
        // Runs before the model filter, so a damaged atom line in a later model also ends the
        // process.
        const std::string error = PdbCoordError(line, lineNo, fileName);
        if (!error.empty()) Fail("error: " + error);
        // Take comes first because it has to see every line, not only atom records, to follow the
        // models.
        if (!models.Take(line) || !ReadPdbAtomRecord(line, rec)) continue;
        // Set before the alternate-location test, so a file whose atoms all fail that test still
        // counts as having atoms.
        atoms = true;
        if (PassesAltLocTest(rec))
            folds.Add(MakeNodeId(rec), rec.sChain, rec.sSegment, rec.sResName, rec.sResNum, rec.sInsertion);
    }
    // getline also stops on a read error; testing for it first keeps a broken read from being
    // reported as a file without atoms.
    if (in.bad()) Fail("error: unable to read file: " + fileName);
    survey.iModels = models.Count();
    if (!atoms) Fail("error: " + PdbNoAtomsError(fileName, survey.iModels));
    survey.vsFoldWarnings = folds.Warnings();
    return survey;
}


bool ReadPdbAtomRecord(std::string_view line, PdbAtomRecord& rec)
{
    if (!IsPdbAtomRecordLine(line)) return false;
    rec.sRecord = std::string(line.substr(0, 6));
    rec.sSerial = PdbTextField(line, 6, 5);
    rec.sAtomName = PdbTextField(line, 12, 4);
    // Kept raw because PassesAltLocTest looks for a single blank, which PdbTextField would remove.
    rec.sAltLoc = std::string(PdbRawField(line, 16, 1));
    rec.sResName = PdbTextField(line, 17, 3);
    rec.sChain = PdbTextField(line, 21, 1);
    rec.sResNum = PdbTextField(line, 22, 4);
    rec.sInsertion = std::string(PdbRawField(line, 26, 1));
    rec.fX = PdbCoordField(line, 30);
    rec.fY = PdbCoordField(line, 38);
    rec.fZ = PdbCoordField(line, 46);
    rec.sSegment = PdbTextField(line, 72, 4);
    return true;
}

bool PassesAltLocTest(std::string_view altLocField)
{
    // An empty field, from a line that ends before this column, does not pass.
    return altLocField == " " || altLocField == "A";
}

bool PassesAltLocTest(const PdbAtomRecord& rec)
{
    return PassesAltLocTest(std::string_view(rec.sAltLoc));
}

std::string PdbResidueCode1(std::string_view resName)
{
    return ResName3to1(std::string(resName));
}

std::string MakeNodeId(const std::string& chain, const std::string& segment,
                       const std::string& resName, const std::string& resNum)
{
    std::string id;
    id.reserve(chain.size() + segment.size() + resNum.size() + 3);
    id += chain;
    id += ':';
    id += segment;
    id += ':';
    // The residue name goes in as its short code with the number directly after it, so ids are
    // more compact than molecule keys.
    id += ResName3to1(resName);
    id += resNum;
    return id;
}

std::string MakeNodeId(const PdbAtomRecord& rec)
{
    return MakeNodeId(rec.sChain, rec.sSegment, rec.sResName, rec.sResNum);
}

std::string MakeMoleculeKey(const PdbAtomRecord& rec)
{
    // Uses the residue name as read: chain A, no segment, residue HEM 201 gives "A::HEM_201". An
    // empty segment still leaves both colons in place.
    std::string key;
    key.reserve(rec.sChain.size() + rec.sSegment.size() + rec.sResName.size() + rec.sResNum.size() + 3);
    key += rec.sChain;
    key += ':';
    key += rec.sSegment;
    key += ':';
    key += rec.sResName;
    key += '_';
    key += rec.sResNum;
    return key;
}
