// Structure texts kept compressed inside a network.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <utility>
#include <vector>
#include <stdexcept>
#include <new>
#include <string>

#include "netfile/storedpdb.h"
#include "netfile/zlibtext.h"
#include "network/vgrclass.h"
#include "lifecycle/atomicfile.h"
#include "util/error.h"
#include "structure/pdbfile.h"
#include "util/smallfiles.h"
#include "lifecycle/writefailure.h"

namespace {

// A column field of a record, blanks around it removed ("" past the end).
std::string_view RecordField(std::string_view line, std::size_t start, std::size_t len)
{
    if (start >= line.size()) return {};
    std::string_view f = line.substr(start, len);
    const std::size_t b = f.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return f.substr(b, f.find_last_not_of(' ') - b + 1);
}

// A coordinate at the precision a structure is written with (three
// decimals, of the single-precision value read); a field that is no number
// stays as written.
std::string CoordAtWrittenPrecision(std::string_view field)
{
    const std::string text(field);
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v)) return text;
    char out[64];
    std::snprintf(out, sizeof out, "%.3f", static_cast<double>(v));
    return out;
}

// The atom records of a structure text as stored networks keep them: for
// every atom record the structure reader reads (ReadPdbAtoms: the first
// model of a file of several), in file order, its record name, atom number,
// atom name, alternate location, residue name, chain, residue number,
// insertion code and coordinates as written, one text each. The stored copy
// of a structure is a rewrite of its first model with the columns padded and
// the coordinates written anew; this is what the rewrite keeps.
std::vector<std::string> AtomRecordsOf(std::string_view text)
{
    std::vector<std::string> records;
    ReadPdbAtoms(text, "", PdbRecordCheck::None, [&records](const PdbAtom& atom) {
        std::string r;
        for (const auto& [start, len] : {std::pair<std::size_t, std::size_t>{0, 6}, {6, 5}, {12, 4}, {16, 1},
                                         {17, 3}, {21, 1}, {22, 4}, {26, 1}})
            (r += RecordField(atom.sLine, start, len)) += '|';
        for (const std::size_t start : {30, 38, 46})
            (r += CoordAtWrittenPrecision(RecordField(atom.sLine, start, 8))) += '|';
        records.push_back(std::move(r));
    });
    return records;
}

// Whether the file holds the stored structure: the same bytes, or the same
// atom records (some at least).
bool HoldsStoredStructure(const std::string& fileName, const std::string& stored)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec)) return false;
    const std::string text = ReadFileToString(fileName);
    if (text == stored) return true;
    const std::vector<std::string> records = AtomRecordsOf(text);
    return !records.empty() && records == AtomRecordsOf(stored);
}

}  // namespace

void VGRClass::StorePdbFile(const std::string& sPdbFile)
{
    const std::string text = ReadFileToString(sPdbFile);
    mStoredPdbs[sName + ".pdb"] = CompressString(text);
}

void WriteStoredStructure(const VGRClass& net, const std::string& sPdbName, const std::string& sOutName,
                          const std::string& sNetworkFile)
{
    if (sPdbName.empty()) return;
    auto it = net.mStoredPdbs.find(sPdbName);
    if (it == net.mStoredPdbs.end()) {
        std::cerr << "missing coordinate data for file: " << sPdbName << '\n';
        if (net.vsPdbs.empty() || (it = net.mStoredPdbs.find(net.vsPdbs.front())) == net.mStoredPdbs.end()) {
            // Nothing stored to fall back on: nothing is written.
            return;
        }
    }
    if (sOutName.empty() || sOutName == "." || sOutName == ".." || sOutName.find('/') != std::string::npos)
        Fail("error: unable to open file: " + sPdbName);
    if (it->first != sPdbName) std::cerr << "using " << it->first << " as " << sOutName << '\n';
    const std::string text = FailOnInputError(
        [&] { return DecompressStringBounded(it->second, kMaxInflatedBytes); },
        [&](const char* why) { return "error: invalid coordinate data stored for " + it->first + ": " + why; });
    // The user's own file of that name is never replaced.
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(sOutName, ec))) {
        if (!HoldsStoredStructure(sOutName, text))
            std::cerr << "warning: " << sOutName << " exists and differs from the structure stored in "
                      << (sNetworkFile.empty() ? std::string("the network") : sNetworkFile) << "; left unchanged\n";
        return;
    }
    WriteTextOrFail(sOutName, text, [&sOutName](AtomicWrite status, const std::string& why) {
        return WriteFailureLine(status, "error: unable to open file: " + sOutName, sOutName, why);
    });
}

void VGRClass::WriteStoredPdb(const std::string& sPdbName, const std::string& sNetworkFile) const
{
    // The name may come from a network file: only its base name is used, so
    // the file is always written into the working directory.
    WriteStoredStructure(*this, sPdbName, BaseName(sPdbName), sNetworkFile);
}
