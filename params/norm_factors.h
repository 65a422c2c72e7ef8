// Normalisation factors of the node types of one structure.
//
// GetNormFactors merges an optional parameter file and the -param overrides
// into a copy of the built-in table mNormFactDB, reads the structure, computes
// a factor from the atom contacts for every molecule code the table lacks,
// prints the factor report, writes "<pdbFile>.lig_info" and returns the table.
//
// The steps are also available one by one (for the calculations and tests).
#pragma once

#include <cmath>
#include <cstddef>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class PdbStructure;

std::map<std::string, float> GetNormFactors(std::string paramDbFile, std::map<std::string, float> overrides,
                                            std::string pdbFile);

// The same, reading the structure from `readFile` (for instance a converted
// private copy) while the report, the messages and the ligand info file name
// `pdbFile` ("<pdbFile>.lig_info").
std::map<std::string, float> GetNormFactorsFrom(const std::string& paramDbFile,
                                                const std::map<std::string, float>& overrides,
                                                const std::string& readFile, const std::string& pdbFile);

// The same over a structure read once.
std::map<std::string, float> GetNormFactorsFrom(const std::string& paramDbFile,
                                                const std::map<std::string, float>& overrides,
                                                const PdbStructure& structure, const std::string& pdbFile);

// One kept atom of the structure pass.
struct NormFactAtom {
    float fX = 0.0f, fY = 0.0f, fZ = 0.0f;
};

// State of one structure pass.
struct NormFactStructure {
    std::vector<std::string> vsMolecules;                   // MoleculeKeys, in order of first mention
    std::unordered_map<std::string, std::size_t> mMolIndex; // key -> position in vsMolecules
    std::vector<std::vector<NormFactAtom>> vAtoms;          // per molecule, file order, first model only
    std::vector<std::vector<std::string>> vSerials;         // parallel to vAtoms
    std::vector<std::pair<std::string, std::string>> vKnown;    // (key, code): code in the table, not amino acid/nucleotide
    std::vector<std::pair<std::string, std::string>> vComputed; // (key, code): code absent from the table
};

// The two stages of GetNormFactorsFrom, for a caller that shows the report
// later than it computes the table: the table and the structure pass, with
// nothing printed or written...
struct ComputedNormFactors {
    std::map<std::string, float> mTable;
    NormFactStructure st;
};
ComputedNormFactors ComputeNormFactorsFrom(const std::string& paramDbFile, const std::map<std::string, float>& overrides,
                                           const std::string& readFile, const std::string& pdbFile);
ComputedNormFactors ComputeNormFactorsFrom(const std::string& paramDbFile, const std::map<std::string, float>& overrides,
                                           const PdbStructure& structure);

// ...and the factor report on standard output (flushed), the warnings of
// ZeroFactorWarnings on standard error and the ligand info file
// "<pdbFile>.lig_info".
void ReportNormFactors(const ComputedNormFactors& factors, const std::string& pdbFile);

// The codes of the computed list whose factor is 0: none of their molecules
// has an atom within 4.5 of another molecule's in the structure (a ligand or
// an ion that binds only later in a trajectory, its solvent stripped), and a
// node of factor 0 forms no links. One line a code, in the order of the
// computed list, naming up to three of its molecules:
//   "warning: ligand QQQ (B::QQQ_900) has no atom within 4.5 A of another
//    molecule in q.pdb, so its computed normalisation factor is 0 and it
//    forms no links; give it a factor with -param QQQ:factor"
std::vector<std::string> ZeroFactorWarnings(const NormFactStructure& st, const std::map<std::string, float>& table,
                                            const std::string& pdbFile);

// One row of a parameter file: a residue code and its factor.
struct ParamDbRow {
    std::string sCode;
    float fFactor = 0.0f;
};

// Reads and checks a parameter file: the first line is the header
// "Lig@Name@Formula@NFAvg", then one row a line, "CODE@NAME@FORMULA@FACTOR"
// (fields after the fourth are ignored), CODE a residue code of 1 to 3
// characters without blanks and FACTOR a number above 0. Empty lines and
// repeated header lines are skipped; "\r\n" line ends are read as "\n". The
// rows come in file order (a later row for a code wins when applied). Ends
// the process with "unable to read file: <name>" when the file cannot be
// read, and with "error: invalid parameter database file: <name>: line N:
// <reason>" at the first line that breaks the format.
std::vector<ParamDbRow> ReadParamDbFile(const std::string& paramDbFile);

// Applies the rows of ReadParamDbFile to `table`.
void ApplyParamDbFile(const std::string& paramDbFile, std::map<std::string, float>& table);

// Writes every override into the table, whatever its value.
void ApplyOverrides(const std::map<std::string, float>& overrides, std::map<std::string, float>& table);

// True for atom names that count as hydrogens: they begin with "H" and are not
// exactly "HE", "HF", "HG", "HO" or "HS".
bool IsNormFactHydrogen(const std::string& atomName);

// The structure pass over PDB text (ReadPdbAtoms, records read as they are;
// `fileName` is named in its notes); codes are sorted against `table`.
NormFactStructure ReadNormFactStructure(std::istream& in, const std::map<std::string, float>& table,
                                         const std::string& fileName = "the structure");
// The same over a structure read once.
NormFactStructure NormFactStructureOf(const PdbStructure& structure, const std::map<std::string, float>& table);

// Contact sum S of molecule k against every other molecule: the pairs within
// 4.5, counted through a cell grid.
class NormFactContactCounter {
public:
    explicit NormFactContactCounter(const NormFactStructure& st);
    float ContactSum(std::size_t k);

private:
    const NormFactStructure& st_;
    struct GridAtom {
        float x, y, z;
        std::size_t mol;
    };
    std::vector<GridAtom> atoms_;         // grid atoms sorted by cell
    std::unordered_map<long long, std::pair<std::size_t, std::size_t>> cells_;  // cell -> range in atoms_
    std::vector<GridAtom> far_;           // atoms with non-grid coordinates (very large)
    std::vector<unsigned long long> counts_;  // per molecule, reset after each sum
    std::vector<std::size_t> touched_;
    static bool OnGrid(const NormFactAtom& a);
    static long long CellKey(long long ix, long long iy, long long iz);
    static long long CellOf(float v);
    void CountPair(const NormFactAtom& a, const GridAtom& b, std::size_t k);
};

// Computes the factor of every code of the computed list into `table`.
void ComputeMissingFactors(const NormFactStructure& st, std::map<std::string, float>& table);

// The report tables (standard output in GetNormFactors).
void PrintNormFactReport(std::ostream& out, const NormFactStructure& st, const std::map<std::string, float>& table,
                         const std::string& pdbFile);

// The ligand info lines, known molecules first.
std::string LigInfoText(const NormFactStructure& st);

// Writes "<pdbFile>.lig_info"; ends the process with status 1 when the file
// cannot be written.
void WriteLigInfoFile(const NormFactStructure& st, const std::string& pdbFile);

// Distance as the contact count measures it: single-precision differences,
// squares in double added to a float sum narrowed after each step, square
// root as the power 0.5 in double, narrowed to float.
inline float NormFactDistance(const NormFactAtom& a, float bx, float by, float bz)
{
    float dx = a.fX - bx, dy = a.fY - by, dz = a.fZ - bz;
    float sum = 0.0f;
    sum = static_cast<float>(sum + static_cast<double>(dx) * static_cast<double>(dx));
    sum = static_cast<float>(sum + static_cast<double>(dy) * static_cast<double>(dy));
    sum = static_cast<float>(sum + static_cast<double>(dz) * static_cast<double>(dz));
    return static_cast<float>(std::pow(static_cast<double>(sum), 0.5));
}
