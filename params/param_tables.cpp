/*
 * Fills the built-in tables from the row arrays of the included file. The factor map is built once
 * by its own initialiser and stays constant, while InitParamTables fills the other three
 * containers. The object at the end calls it during static initialisation, so it must stay below
 * the containers it fills.
 */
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

namespace {

std::map<std::string, float> BuiltInNormFactors()
{
    std::map<std::string, float> table;
    // emplace keeps the first row of a repeated key
    for (const ParamAminoRow& r : kAminoAcidRows) table.emplace(r.code, r.factor);
    for (std::size_t i = 0; i < kNumMoleculeRows; ++i) table.emplace(kMoleculeRows[i].code, kMoleculeRows[i].factor);
    return table;
}

}  // namespace

// Defined before the initialiser object below, so they are constructed first.
std::vector<std::string> vsAminoAcids;
std::vector<std::string> vsNucleotides;
const std::map<std::string, float> mNormFactDB = BuiltInNormFactors();
std::map<std::string, std::string> mLigNames;

void InitParamTables()
{
    // Cleared first, so that a repeated call does not double the list.
    vsAminoAcids.clear();
    for (const ParamAminoRow& r : kAminoAcidRows) vsAminoAcids.emplace_back(r.code);
    vsNucleotides = {"A", "C", "G", "U", "DA", "DC", "DG", "DT"};
    mLigNames.clear();
    // The first row of a repeated code wins, as in the factor map, so name and factor come from
    // the same row.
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
