#include "params/param_tables.h"

#include <cstddef>

namespace {

struct ParamAminoRow {
    const char* code;
    float factor;
};

struct ParamMoleculeRow {
    const char* code;
    float factor;
    const char* name;
};

#include "param_db_rows.inc"

}  // namespace

// Defined before the initialiser object below, so they are constructed first.
std::vector<std::string> vsAminoAcids;
std::vector<std::string> vsNucleotides;
std::map<std::string, float> mNormFactDB;
std::map<std::string, std::string> mLigNames;

void InitParamTables()
{
    vsAminoAcids.clear();
    for (const ParamAminoRow& r : kAminoAcidRows) vsAminoAcids.emplace_back(r.code);
    vsNucleotides = {"A", "C", "G", "U", "DA", "DC", "DG", "DT"};
    mNormFactDB.clear();
    // emplace keeps the first row of a repeated key
    for (const ParamAminoRow& r : kAminoAcidRows) mNormFactDB.emplace(r.code, r.factor);
    for (std::size_t i = 0; i < kNumMoleculeRows; ++i) mNormFactDB.emplace(kMoleculeRows[i].code, kMoleculeRows[i].factor);
    mLigNames.clear();
    for (std::size_t i = 0; i < kNumMoleculeRows; ++i) mLigNames.emplace(kMoleculeRows[i].code, kMoleculeRows[i].name);
}

std::string ParamDbTag()
{
    return kParamDbTagText;
}

namespace {
struct ParamTablesInit {
    ParamTablesInit() { InitParamTables(); }
};
const ParamTablesInit paramTablesInit;
}  // namespace
