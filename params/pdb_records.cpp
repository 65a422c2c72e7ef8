#include "params/pdb_records.h"

#include <cstdlib>

#include "util/strings.h"

std::string_view PdbRawField(std::string_view line, std::size_t start, std::size_t len)
{
    if (start >= line.size()) return {};
    return line.substr(start, len);
}

std::string PdbTextField(std::string_view line, std::size_t start, std::size_t len)
{
    std::string_view raw = PdbRawField(line, start, len);
    std::string out;
    out.reserve(raw.size());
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

bool IsPdbAtomLine(std::string_view line)
{
    if (line.size() <= 6) return false;
    std::string_view head = line.substr(0, 6);
    return head == "ATOM  " || head == "HETATM";
}

bool ReadPdbAtomRecord(std::string_view line, PdbAtomRecord& rec)
{
    if (!IsPdbAtomLine(line)) return false;
    rec.sRecord = std::string(line.substr(0, 6));
    rec.sSerial = PdbTextField(line, 6, 5);
    rec.sAtomName = PdbTextField(line, 12, 4);
    rec.sAltLoc = std::string(PdbRawField(line, 16, 1));
    rec.sResName = PdbTextField(line, 17, 3);
    rec.sChain = PdbTextField(line, 21, 1);
    rec.sResNum = PdbTextField(line, 22, 4);
    rec.fX = PdbCoordField(line, 30);
    rec.fY = PdbCoordField(line, 38);
    rec.fZ = PdbCoordField(line, 46);
    rec.sSegment = PdbTextField(line, 72, 4);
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
