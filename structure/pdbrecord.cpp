#include "structure/pdbrecord.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "util/numeric.h"

bool IsPdbAtomRecordLine(std::string_view line)
{
    const std::string_view head = line.substr(0, 6);
    return line.size() > 6 && (head == "ATOM  " || head == "HETATM");
}

bool IsPdbResidueNumber(std::string_view pos)
{
    if (pos.empty()) return true;
    auto all = [](std::string_view s, auto&& test) {
        for (char c : s)
            if (!test(static_cast<unsigned char>(c))) return false;
        return true;
    };
    auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    const std::string_view digits = pos[0] == '-' ? pos.substr(1) : pos;
    if (!digits.empty() && digits.size() <= 9 && all(digits, digit)) return true;
    if (pos.size() != 4) return false;
    auto upper = [&](unsigned char c) { return digit(c) || (c >= 'A' && c <= 'Z'); };
    auto lower = [&](unsigned char c) { return digit(c) || (c >= 'a' && c <= 'z'); };
    const unsigned char first = static_cast<unsigned char>(pos[0]);
    if (first >= 'A' && first <= 'Z') return all(pos.substr(1), upper);
    if (first >= 'a' && first <= 'z') return all(pos.substr(1), lower);
    return false;
}

std::string_view PdbRawField(std::string_view line, std::size_t start, std::size_t len)
{
    if (start >= line.size()) return {};
    return line.substr(start, len);
}

namespace {

// `out` set to the field with every blank removed, in the room it has.
void AssignTextField(std::string& out, std::string_view line, std::size_t start, std::size_t len)
{
    out.clear();
    for (char c : PdbRawField(line, start, len))
        if (c != ' ') out.push_back(c);
}

}  // namespace

std::string PdbTextField(std::string_view line, std::size_t start, std::size_t len)
{
    std::string out;
    out.reserve(len);
    AssignTextField(out, line, start, len);
    return out;
}

namespace {

// strtod of a field of at most 8 characters, with `end` set to the number of
// characters it read (0 for none); copied so that strtod cannot read past it.
double FieldStrtod(std::string_view field, std::size_t& end)
{
    char text[9];
    field.copy(text, field.size());
    text[field.size()] = '\0';
    char* stop = nullptr;
    const double value = std::strtod(text, &stop);
    end = static_cast<std::size_t>(stop - text);
    return value;
}

// The decimal at the start of a field of at most 8 characters, as strtod
// reads it, with `end` set to the characters it read: the fast reader where
// it can, strtod itself otherwise.
double FieldDecimal(std::string_view field, std::size_t& end)
{
    double value = 0.0;
    return PlainDecimal(field, value, end) ? value : FieldStrtod(field, end);
}

bool IsCSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

float PdbCoordField(std::string_view line, std::size_t start)
{
    std::string_view field = PdbRawField(line, start, 8);
    while (!field.empty() && IsCSpace(field.front())) field.remove_prefix(1);
    std::size_t end = 0;
    return static_cast<float>(FieldDecimal(field, end));
}

namespace {

// How a coordinate field reads.
enum class CoordReading { Ok, Empty, NotANumber, TooWide };

// A coordinate field, blanks around it removed (`text`), read as a decimal
// number (digits, sign, point, exponent; no nan, inf or hexadecimal form)
// whose float value is finite and fits the 8 columns once read (`value`).
CoordReading ReadCoordinate(std::string_view line, std::size_t start, std::string_view& text, float& value)
{
    std::string_view raw = PdbRawField(line, start, 8);
    while (!raw.empty() && std::isspace(static_cast<unsigned char>(raw.front()))) raw.remove_prefix(1);
    while (!raw.empty() && std::isspace(static_cast<unsigned char>(raw.back()))) raw.remove_suffix(1);
    text = raw;
    if (raw.empty()) return CoordReading::Empty;
    if (raw.find_first_not_of("0123456789+-.eE") != std::string_view::npos) return CoordReading::NotANumber;
    std::size_t end = 0;
    value = static_cast<float>(FieldDecimal(raw, end));
    if (end != raw.size() || !std::isfinite(value)) return CoordReading::NotANumber;
    return PdbCoordFits(value) ? CoordReading::Ok : CoordReading::TooWide;
}

std::string FieldFault(CoordReading reading, const char* axis, std::string_view text, float value)
{
    const std::string field = std::string("the ") + axis + " field";
    switch (reading) {
        case CoordReading::Ok:
            return "";
        case CoordReading::Empty:
            return field + " is empty";
        case CoordReading::NotANumber:
            return field + " ``" + std::string(text) + "'' is not a finite number";
        case CoordReading::TooWide:
            break;
    }
    char shown[64];
    std::snprintf(shown, sizeof shown, "%.0f", static_cast<double>(value));
    return field + " ``" + std::string(text) + "'' does not fit the 8 columns of a coordinate once read (as a float it is " +
           shown + ")";
}

}  // namespace

std::string PdbCoordFault(std::string_view line, float (&xyz)[3])
{
    if (!IsPdbAtomRecordLine(line)) return "";
    float read[3] = {};
    const char* const axes[3] = {"x", "y", "z"};
    for (std::size_t k = 0; k < 3; ++k) {
        std::string_view text;
        const CoordReading reading = ReadCoordinate(line, 30 + 8 * k, text, read[k]);
        if (reading != CoordReading::Ok) return FieldFault(reading, axes[k], text, read[k]);
    }
    // The residue number becomes the position of a node, which a network
    // file holds only as a number; a record without one would make a node
    // without a position.
    const std::string_view rawNumber = PdbRawField(line, 22, 4);
    char number[4];
    std::size_t size = 0;
    for (char c : rawNumber)
        if (c != ' ') number[size++] = c;
    if (size == 0 || !IsPdbResidueNumber({number, size}))
        return "the residue number field ``" + std::string(rawNumber) + "'' is not a residue number";
    for (std::size_t k = 0; k < 3; ++k) xyz[k] = read[k];
    return "";
}

std::string PdbCoordFault(std::string_view line)
{
    float xyz[3];
    return PdbCoordFault(line, xyz);
}

bool PdbCoordFits(float value)
{
    // "%.0f" writes at most 8 characters from -9999999 to 99999999; no float
    // lies halfway between those and the next integer out. The text of a
    // value that is no number ("nan", "-inf") is short too.
    const double v = value;
    return !std::isfinite(v) || (v > -9999999.5 && v < 99999999.5);
}

std::string PdbCoordError(std::string_view line, std::size_t lineNo, const std::string& fileName)
{
    const std::string fault = PdbCoordFault(line);
    if (fault.empty()) return "";
    return "invalid atom record in " + fileName + ": line " + std::to_string(lineNo) + ": " + fault;
}

namespace {

void ReadTextFields(std::string_view line, PdbAtomRecord& rec)
{
    rec.sRecord.assign(line.substr(0, 6));
    AssignTextField(rec.sSerial, line, 6, 5);
    AssignTextField(rec.sAtomName, line, 12, 4);
    rec.sAltLoc.assign(PdbRawField(line, 16, 1));
    AssignTextField(rec.sResName, line, 17, 3);
    AssignTextField(rec.sChain, line, 21, 1);
    AssignTextField(rec.sResNum, line, 22, 4);
    rec.sInsertion.assign(PdbRawField(line, 26, 1));
    AssignTextField(rec.sSegment, line, 72, 4);
}

}  // namespace

bool ReadPdbAtomRecord(std::string_view line, PdbAtomRecord& rec)
{
    if (!IsPdbAtomRecordLine(line)) return false;
    return ReadPdbAtomRecord(line, rec, {PdbCoordField(line, 30), PdbCoordField(line, 38), PdbCoordField(line, 46)});
}

bool ReadPdbAtomRecord(std::string_view line, PdbAtomRecord& rec, const float (&xyz)[3])
{
    if (!IsPdbAtomRecordLine(line)) return false;
    ReadTextFields(line, rec);
    rec.fX = xyz[0];
    rec.fY = xyz[1];
    rec.fZ = xyz[2];
    return true;
}

bool PassesAltLocTest(std::string_view altLocField)
{
    return altLocField == " " || altLocField == "A";
}

bool PassesAltLocTest(const PdbAtomRecord& rec)
{
    return PassesAltLocTest(std::string_view(rec.sAltLoc));
}

