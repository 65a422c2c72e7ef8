/*
 * Merges three sources of factors, then fills the gaps from contacts in the structure. A molecule
 * is sorted against the already merged table, so its code is computed only when neither the
 * built-in rows, the parameter file nor the overrides gave it. One function gathers the atoms for
 * both ways of reading a structure and keeps the lists of NormFactStructure parallel. The contact
 * counter then yields one sum a molecule, and the largest sum of a code becomes its factor.
 * Computing prints and writes nothing; ReportNormFactors does that afterwards from the finished
 * table and structure.
 */
#include "params/norm_factors.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "params/param_tables.h"
#include "lifecycle/atomicfile.h"
#include "util/error.h"
#include "structure/pdbfile.h"
#include "util/smallfiles.h"
#include "util/strings.h"
#include "lifecycle/writefailure.h"

namespace {

// Compared with the whole line, so even a trailing blank makes the first line invalid.
constexpr const char* kParamDbHeader = "Lig@Name@Formula@NFAvg";

// A residue code as the structure pass builds it: the residue-name field
// (three columns) with its blanks removed, so 1 to 3 visible characters.
bool IsResidueCode(const std::string& code)
{
    if (code.empty() || code.size() > 3) return false;
    return std::all_of(code.begin(), code.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// The factor field: one number (blanks around it allowed) that is above 0
// and finite in single precision; anything else is no factor.
bool ReadFactorField(const std::string& field, float& factor)
{
    const std::size_t first = field.find_first_not_of(" \t");
    if (first == std::string::npos) return false;
    const std::size_t last = field.find_last_not_of(" \t");
    const std::string text = field.substr(first, last - first + 1);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod must have used up the whole trimmed text, so "1.5x" or "1 2" is refused rather than
    // read as its leading number.
    if (end != text.c_str() + text.size()) return false;
    factor = static_cast<float>(value);
    // Tested after narrowing to float, because that is the value stored: "1e-60" is above 0 as a
    // double but becomes 0 here and is refused. A NaN fails the first comparison.
    return factor > 0.0f && std::isfinite(factor);
}

}  // namespace

std::vector<ParamDbRow> ReadParamDbFile(const std::string& paramDbFile)
{
    // A directory opens like a file but reads as nothing.
    FailIfUnreadable(paramDbFile, "unable to read file: " + paramDbFile);
    std::ifstream in(paramDbFile);
    if (!in) Fail("unable to read file: " + paramDbFile);
    std::vector<ParamDbRow> rows;
    std::string line;
    std::size_t number = 0;
    // Captures the line counter by reference, so the message names the line being read at the time
    // of the call.
    auto refuse = [&](const std::string& why) {
        Fail("error: invalid parameter database file: " + paramDbFile + ": line " + std::to_string(number) + ": " +
             why);
    };
    while (std::getline(in, line)) {
        ++number;
        // getline removes only the "\n"; a "\r" left in place would break the header comparison
        // and make an empty line look like a row.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (number == 1) {
            if (line != kParamDbHeader) refuse(std::string("the first line must be the header ") + kParamDbHeader);
            continue;
        }
        if (line.empty() || line == kParamDbHeader) continue;
        const std::vector<std::string> fields = Split(line, "@");
        if (fields.size() < 4)
            refuse("a row needs the four fields Lig@Name@Formula@NFAvg, " + std::to_string(fields.size()) + " found");
        if (!IsResidueCode(fields[0])) refuse("`" + fields[0] + "' is no residue code (1 to 3 characters, no blanks)");
        ParamDbRow row{fields[0], 0.0f};
        // Only the first and fourth fields are used; name and formula pass unchecked.
        if (!ReadFactorField(fields[3], row.fFactor)) refuse("the factor `" + fields[3] + "' is not a number above 0");
        rows.push_back(std::move(row));
    }
    // The loop never ran, so the counter is moved to 1 to make the message point at the line where
    // the header belongs.
    if (number == 0) {
        number = 1;
        refuse(std::string("the file is empty; its first line must be the header ") + kParamDbHeader);
    }
    return rows;
}

void ApplyParamDbFile(const std::string& paramDbFile, std::map<std::string, float>& table)
{
    // Assignment adds new codes and replaces built-in ones alike. A code added here counts as
    // present in the later structure pass, so it is no longer computed from contacts.
    for (const ParamDbRow& row : ReadParamDbFile(paramDbFile)) table[row.sCode] = row.fFactor;
}

void ApplyOverrides(const std::map<std::string, float>& overrides, std::map<std::string, float>& table)
{
    // An override of 0 is still an entry: the code counts as known and no factor is computed for
    // it.
    for (const auto& [code, factor] : overrides) table[code] = factor;
}

bool IsNormFactHydrogen(const std::string& atomName)
{
    // Only the first character and five exact names decide: "HG" is kept as an atom, "HG1" is
    // dropped, and "1HB" is kept because it begins with a digit.
    if (atomName.empty() || atomName[0] != 'H') return false;
    return !(atomName == "HE" || atomName == "HF" || atomName == "HG" || atomName == "HO" || atomName == "HS");
}

namespace {

// One atom record of the structure pass.
void AddNormFactAtom(const PdbAtom& atom, const std::map<std::string, float>& table, NormFactStructure& st)
{
    const PdbAtomRecord& rec = atom.rec;
    // This test comes before the molecule is registered, so a molecule with nothing but skipped
    // atoms appears in no list, and every registered molecule has at least one atom.
    if (!atom.bAltLocPasses || IsNormFactHydrogen(rec.sAtomName)) return;
    std::string key = MakeMoleculeKey(rec);
    auto it = st.mMolIndex.find(key);
    std::size_t idx;
    if (it == st.mMolIndex.end()) {
        // The index is the size before the push. The molecule, atom and serial lists must grow
        // together here, since one index addresses all three.
        idx = st.vsMolecules.size();
        st.mMolIndex.emplace(key, idx);
        st.vsMolecules.push_back(key);
        st.vAtoms.emplace_back();
        st.vSerials.emplace_back();
        const std::string& code = rec.sResName;
        // Decided once, at the first kept atom of a molecule; the key contains the residue name,
        // so its later atoms have the same code. Amino acids and nucleotides found in the table go
        // in neither list, while one missing from it is computed like any other code.
        if (table.find(code) == table.end())
            st.vComputed.emplace_back(key, code);
        else if (!VecContains(vsAminoAcids, code) && !VecContains(vsNucleotides, code))
            st.vKnown.emplace_back(key, code);
    } else {
        idx = it->second;
    }
    st.vAtoms[idx].push_back(NormFactAtom{rec.fX, rec.fY, rec.fZ});
    st.vSerials[idx].push_back(rec.sSerial);
}

}  // namespace

NormFactStructure ReadNormFactStructure(std::istream& in, const std::map<std::string, float>& table,
                                         const std::string& fileName)
{
    NormFactStructure st;
    const std::string text = PdbStreamText(in);
    // The commands refuse a structure with damaged records before any work
    // (CheckStructureRecords); a record read here as it is reads a missing
    // field as blank.
    ReadPdbAtoms(text, fileName, PdbRecordCheck::None,
                 [&](const PdbAtom& atom) { AddNormFactAtom(atom, table, st); });
    return st;
}

NormFactStructure NormFactStructureOf(const PdbStructure& structure, const std::map<std::string, float>& table)
{
    NormFactStructure st;
    // Uses the same step as the text reader, so both sources sort and group atoms by the same
    // rules.
    for (const PdbAtom& atom : structure.Atoms()) AddNormFactAtom(atom, table, st);
    return st;
}

// ---------------------------------------------------------------------------
// Contact counting. The count of atom pairs within 4.5 between molecule K and
// each other molecule J is found through a grid of 5 A cells (wider than the
// cut-off, so that a pair that passes the single-precision test always lies in
// neighbouring cells). The counts are then added up in molecule-list order,
// exactly as a loop over every J would add them, so the result equals the
// plain double loop bit for bit.

namespace {
constexpr float kContactCutoff = 4.5f;
constexpr double kCellSize = 5.0;
constexpr float kGridLimit = 1.0e6f;  // coordinates beyond this are checked against everything
// Makes cell indices positive. Coordinates under 1e6 in size give cells -200000 to 199999, which
// become 848576 to 1248575; these and their neighbours stay below 2^21, the width CellKey gives
// each axis.
constexpr long long kCellOffset = 1LL << 20;
constexpr unsigned long long kFloatCountLimit = 16777216ULL;  // a float counter stops growing at 2^24
}  // namespace

bool NormFactContactCounter::OnGrid(const NormFactAtom& a)
{
    // Comparisons with NaN are false, so an atom with a NaN coordinate is off the grid too;
    // callers must tell it apart from a merely distant one.
    return std::fabs(a.fX) < kGridLimit && std::fabs(a.fY) < kGridLimit && std::fabs(a.fZ) < kGridLimit;
}

long long NormFactContactCounter::CellOf(float v)
{
    // floor rather than plain truncation: -0.5 belongs to cell -1 and 0.5 to cell 0, where
    // truncation would put both in a cell 0 of double width. For example, -7.5 gives -2 and so
    // 1048574.
    return static_cast<long long>(std::floor(static_cast<double>(v) / kCellSize)) + kCellOffset;
}

long long NormFactContactCounter::CellKey(long long ix, long long iy, long long iz)
{
    // Each index takes 21 bits: z in bits 0 to 20, y in 21 to 41, x in 42 to 62. The sign bit
    // stays clear and different cells cannot share a key, provided the indices carry the offset
    // from CellOf.
    return (ix << 42) | (iy << 21) | iz;
}

// Keeps a reference to the structure, which must outlive the counter and keep its atoms and
// molecules unchanged.
NormFactContactCounter::NormFactContactCounter(const NormFactStructure& st) : st_(st)
{
    std::vector<std::pair<long long, GridAtom>> keyed;
    for (std::size_t m = 0; m < st.vAtoms.size(); ++m) {
        for (const NormFactAtom& a : st.vAtoms[m]) {
            GridAtom g{a.fX, a.fY, a.fZ, m};
            if (OnGrid(a))
                keyed.emplace_back(CellKey(CellOf(a.fX), CellOf(a.fY), CellOf(a.fZ)), g);
            else if (!std::isnan(a.fX) && !std::isnan(a.fY) && !std::isnan(a.fZ))
                far_.push_back(g);  // NaN coordinates never lie within the cut-off
        }
    }
    // Sorting by cell key puts the atoms of a cell side by side, so each cell can be stored as one
    // range of atoms_.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& l, const auto& r) { return l.first < r.first; });
    atoms_.reserve(keyed.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        // Ranges are half open. Sorted keys 7, 7, 9 give cell 7 the range 0 to 2 and cell 9 the
        // range 2 to 3.
        if (i == 0 || keyed[i].first != keyed[i - 1].first) cells_[keyed[i].first] = {i, i};
        cells_[keyed[i].first].second = i + 1;
        atoms_.push_back(keyed[i].second);
    }
    counts_.assign(st.vsMolecules.size(), 0);
}

void NormFactContactCounter::CountPair(const NormFactAtom& a, const GridAtom& b, std::size_t k)
{
    if (b.mol == k) return;
    // A pair at exactly 4.5 counts. Two infinite coordinates of the same sign differ by NaN, which
    // fails this test.
    if (NormFactDistance(a, b.x, b.y, b.z) <= kContactCutoff) {
        // The molecule is noted at its first contact only, so touched_ holds it once however many
        // pairs follow.
        if (counts_[b.mol]++ == 0) touched_.push_back(b.mol);
    }
}

// Counts atom pairs, not atoms: 3 pairs with one molecule and 5 with another give 8. Relies on
// counts_ being all zero and touched_ empty on entry, and restores both before returning.
float NormFactContactCounter::ContactSum(std::size_t k)
{
    for (const NormFactAtom& a : st_.vAtoms[k]) {
        if (OnGrid(a)) {
            // The cut-off is shorter than a cell, so a partner is at most one cell away on each
            // axis and 27 cells are enough: an atom at x = 4.9 in cell 0 reaches to 9.4, still in
            // cell 1.
            long long cx = CellOf(a.fX), cy = CellOf(a.fY), cz = CellOf(a.fZ);
            for (long long ix = cx - 1; ix <= cx + 1; ++ix)
                for (long long iy = cy - 1; iy <= cy + 1; ++iy)
                    for (long long iz = cz - 1; iz <= cz + 1; ++iz) {
                        // find, unlike operator[], adds no entries for the empty cells it meets.
                        auto it = cells_.find(CellKey(ix, iy, iz));
                        if (it == cells_.end()) continue;
                        for (std::size_t i = it->second.first; i < it->second.second; ++i) CountPair(a, atoms_[i], k);
                    }
        } else if (!std::isnan(a.fX) && !std::isnan(a.fY) && !std::isnan(a.fZ)) {
            // An atom off the grid has no cell to start from, so it is measured against every grid
            // atom.
            for (const GridAtom& b : atoms_) CountPair(a, b, k);
        }
        // Needed for grid atoms as well: atoms at 999999 and 1000001 lie on different sides of the
        // grid limit yet are only 2 apart.
        for (const GridAtom& b : far_) CountPair(a, b, k);
    }
    // Contacts are found in cell order, but a float sum can depend on the order of its terms:
    // 16777216 + 1 + 1 stays at 16777216, while 1 + 1 + 16777216 gives 16777218. Sorting restores
    // molecule order.
    std::sort(touched_.begin(), touched_.end());
    float sum = 0.0f;
    for (std::size_t j : touched_) {
        sum = sum + static_cast<float>(std::min(counts_[j], kFloatCountLimit));
        // Only touched counters are cleared, which spares a pass over all molecules for every sum.
        counts_[j] = 0;
    }
    touched_.clear();
    return sum;
}

void ComputeMissingFactors(const NormFactStructure& st, std::map<std::string, float>& table)
{
    // Spares building the grid when the table already covers every code.
    if (st.vComputed.empty()) return;
    NormFactContactCounter counter(st);
    for (const auto& [key, code] : st.vComputed) {
        // Inserts 0 for the first molecule of a code and finds the running value for later ones,
        // so the factor ends as the maximum: sums of 12, 30 and 7 give 30. A code without contacts
        // stays in the table at 0.
        auto entry = table.try_emplace(code, 0.0f).first;
        float s = counter.ContactSum(st.mMolIndex.at(key));
        if (s > entry->second) entry->second = s;
    }
}

// ---------------------------------------------------------------------------
// Report and ligand info file.

namespace {

void Cell(std::ostream& out, const std::string& text)
{
    // Text of 15 characters or more is neither cut nor followed by a blank.
    out << text;
    for (std::size_t i = text.size(); i < 15; ++i) out << ' ';
}

std::string FactorText(float f)
{
    // A fresh stream has the default format of six significant digits, whatever is set on the
    // output stream: 1234567 prints as 1.23457e+06.
    std::ostringstream os;
    os << static_cast<double>(f);
    return os.str();
}

std::string LigName(const std::string& code)
{
    // A code known only through a parameter file or an override may have no name here; it gets an
    // empty text, and find leaves the shared map unchanged.
    auto it = mLigNames.find(code);
    return it == mLigNames.end() ? std::string() : it->second;
}

float FactorOf(const std::map<std::string, float>& table, const std::string& code)
{
    auto it = table.find(code);
    return it == table.end() ? 0.0f : it->second;
}

const std::string& MiddleSerial(const NormFactStructure& st, const std::string& key)
{
    const std::vector<std::string>& serials = st.vSerials[st.mMolIndex.at(key)];
    // The list is never empty, as a molecule is registered together with its first atom. With 5
    // serials this is the third, with 4 also the third. The reference points into the structure.
    return serials[serials.size() / 2];
}

}  // namespace

void PrintNormFactReport(std::ostream& out, const NormFactStructure& st, const std::map<std::string, float>& table,
                         const std::string& pdbFile)
{
    if (!st.vKnown.empty()) {
        out << "\n\nnormalization factor(s) for non aminoacid molecule(s) present in passed pdb file: " << pdbFile
            << "\n";
        for (const char* head : {"#", "Res", "Code", "NormFact", "Name & Formula"}) Cell(out, head);
        out << "\n" << std::string(74, '-') << "\n";
        int n = 0;
        // One line a molecule, not a code, so several molecules of one code repeat its factor.
        for (const auto& [key, code] : st.vKnown) {
            Cell(out, std::to_string(++n));
            Cell(out, key);
            Cell(out, code);
            Cell(out, FactorText(FactorOf(table, code)));
            Cell(out, LigName(code));
            out << "\n";
        }
        out << "\n\n\n";
    }
    if (!st.vComputed.empty()) {
        out << "\nthe normalization factor(s) of the following molecule(s) was/were not present in the param "
               "database and was/were calculated using passed pdb file: "
            << pdbFile << "\n";
        for (const char* head : {"#", "Res", "Code", "NormFact"}) Cell(out, head);
        out << "\n" << std::string(53, '-') << "\n";
        int n = 0;
        for (const auto& [key, code] : st.vComputed) {
            Cell(out, std::to_string(++n));
            Cell(out, key);
            Cell(out, code);
            Cell(out, FactorText(FactorOf(table, code)));
            out << "\n";
        }
        out << "\n\n\n";
    }
}

std::string LigInfoText(const NormFactStructure& st)
{
    std::string text;
    // Known molecules end with the name from the built-in names, computed ones with their bare
    // code.
    for (const auto& [key, code] : st.vKnown) text += key + ";" + MiddleSerial(st, key) + ";" + LigName(code) + "\n";
    for (const auto& [key, code] : st.vComputed) text += key + ";" + MiddleSerial(st, key) + ";" + code + "\n";
    return text;
}

void WriteLigInfoFile(const NormFactStructure& st, const std::string& pdbFile)
{
    const std::string fileName = pdbFile + ".lig_info";
    // Written under a temporary name beside the final file, then renamed over
    // it, so a failed write never leaves a partial file.
    std::string reason;
    if (const AtomicWrite status = WriteFileAtomically(fileName, LigInfoText(st), reason); status != AtomicWrite::Ok)
        Fail(WriteFailureLine(status, "unable to open file: " + fileName + " in writing mode", fileName, reason));
}

namespace {

// The table of a run: the built-in one, the parameter file's rows, the overrides.
std::map<std::string, float> NormFactTable(const std::string& paramDbFile, const std::map<std::string, float>& overrides)
{
    // Works on a copy, as the built-in table is constant. Overrides go last and so win over the
    // parameter file.
    std::map<std::string, float> table = mNormFactDB;
    if (!paramDbFile.empty()) ApplyParamDbFile(paramDbFile, table);
    ApplyOverrides(overrides, table);
    return table;
}

}  // namespace

ComputedNormFactors ComputeNormFactorsFrom(const std::string& paramDbFile, const std::map<std::string, float>& overrides,
                                           const std::string& readFile, const std::string& pdbFile)
{
    ComputedNormFactors f;
    f.mTable = NormFactTable(paramDbFile, overrides);
    {
        std::ifstream in(readFile);
        // Messages name pdbFile even when the text comes from another path in readFile.
        if (!in) Fail(WithReadFault("unable to read file: " + pdbFile, readFile));
        f.st = ReadNormFactStructure(in, f.mTable, pdbFile);
    }
    // Must follow the structure pass: it adds the computed codes to the table, and sorting
    // molecules against that table would then take them for known.
    ComputeMissingFactors(f.st, f.mTable);
    return f;
}

ComputedNormFactors ComputeNormFactorsFrom(const std::string& paramDbFile, const std::map<std::string, float>& overrides,
                                           const PdbStructure& structure)
{
    ComputedNormFactors f;
    f.mTable = NormFactTable(paramDbFile, overrides);
    f.st = NormFactStructureOf(structure, f.mTable);
    ComputeMissingFactors(f.st, f.mTable);
    return f;
}

std::vector<std::string> ZeroFactorWarnings(const NormFactStructure& st, const std::map<std::string, float>& table,
                                            const std::string& pdbFile)
{
    constexpr std::size_t kShown = 3;
    // The codes in the order of their first molecule, each with its molecules.
    std::vector<std::pair<std::string, std::vector<std::string>>> codes;
    for (const auto& [key, code] : st.vComputed) {
        if (FactorOf(table, code) > 0.0f) continue;
        // A linear search in a vector keeps the codes in order of first mention, which a map would
        // lose. The capture renames the structured binding, since lambdas could not capture one
        // directly before C++20.
        auto it = std::find_if(codes.begin(), codes.end(), [&code = code](const auto& c) { return c.first == code; });
        if (it == codes.end()) it = codes.insert(codes.end(), {code, {}});
        it->second.push_back(key);
    }
    std::vector<std::string> lines;
    for (const auto& [code, keys] : codes) {
        std::string shown;
        for (std::size_t i = 0; i < keys.size() && i < kShown; ++i) shown += (i == 0 ? "" : ", ") + keys[i];
        // With five molecules the text lists three and ends in " and 2 more".
        if (keys.size() > kShown) shown += " and " + std::to_string(keys.size() - kShown) + " more";
        lines.push_back("warning: ligand " + code + " (" + shown + ") has no atom within 4.5 A of another molecule in " +
                        pdbFile + ", so its computed normalisation factor is 0 and it forms no links; give it a factor "
                        "with -param " + code + ":factor");
    }
    return lines;
}

void ReportNormFactors(const ComputedNormFactors& factors, const std::string& pdbFile)
{
    PrintNormFactReport(std::cout, factors.st, factors.mTable, pdbFile);
    // Flushed before the warnings, so that the report comes first when both streams share a
    // terminal.
    std::cout.flush();
    const std::vector<std::string> warnings = ZeroFactorWarnings(factors.st, factors.mTable, pdbFile);
    for (const std::string& warning : warnings) std::cerr << warning << '\n';
    if (!warnings.empty()) std::cerr.flush();
    // Comes last because a failed write ends the process; by then the report and warnings are out.
    WriteLigInfoFile(factors.st, pdbFile);
}

std::map<std::string, float> GetNormFactorsFrom(const std::string& paramDbFile,
                                                const std::map<std::string, float>& overrides,
                                                const std::string& readFile, const std::string& pdbFile)
{
    ComputedNormFactors f = ComputeNormFactorsFrom(paramDbFile, overrides, readFile, pdbFile);
    ReportNormFactors(f, pdbFile);
    // A member of a local object is not moved automatically on return, so the move avoids copying
    // the map.
    return std::move(f.mTable);
}

std::map<std::string, float> GetNormFactorsFrom(const std::string& paramDbFile,
                                                const std::map<std::string, float>& overrides,
                                                const PdbStructure& structure, const std::string& pdbFile)
{
    ComputedNormFactors f = ComputeNormFactorsFrom(paramDbFile, overrides, structure);
    ReportNormFactors(f, pdbFile);
    return std::move(f.mTable);
}

std::map<std::string, float> GetNormFactors(std::string paramDbFile, std::map<std::string, float> overrides,
                                            std::string pdbFile)
{
    return GetNormFactorsFrom(paramDbFile, overrides, pdbFile, pdbFile);
}
