// Built-in parameter tables: residue lists, normalisation factors by residue
// or molecule code, and molecule names with their formulas.
//
// The rows come from data/aminoacid_rows.tsv and data/nfdb_rows.tsv, checked
// and turned into source at build time; the tables are filled by a static
// initialiser before main runs. No file is read at run time.
#pragma once

#include <map>
#include <string>
#include <vector>

// "ALA", "ARG", ... "VAL": the 20 amino-acid residue names, in this order.
extern std::vector<std::string> vsAminoAcids;
// "A", "C", "G", "U", "DA", "DC", "DG", "DT".
extern std::vector<std::string> vsNucleotides;
// Normalisation factor by code: the amino acids and every molecule code, as
// built in; read only. GetNormFactors returns the run's own table, a copy of
// it with the run's changes.
extern const std::map<std::string, float> mNormFactDB;
// Name value ("WATER(H2 O)") by molecule code; read only.
extern std::map<std::string, std::string> mLigNames;

// Fills the residue lists and the names from the built-in rows; run once by
// the static initialiser of param_tables.cpp.
void InitParamTables();

// The parameter-database tag shown in the version line, e.g.
// "NFDB20220517, 31 entries": the release named by the rows file and the
// number of molecule-code rows actually built in.
std::string ParamDbTag();
