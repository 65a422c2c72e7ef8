// Build-time generator of the built-in parameter tables.
//   tv_nfdb_gen <aminoacid_rows.tsv> <nfdb_rows.tsv> <output.inc>
// Checks every row and writes the C++ row arrays and the database tag; on the
// first bad row prints the file, line and fault and exits with status 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "params/gen/nfdb_check.h"

static bool ReadFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return true;
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: tv_nfdb_gen <aminoacid_rows.tsv> <nfdb_rows.tsv> <output.inc>\n";
        return 1;
    }
    nfdbgen::RowsFile amino, molecules;
    std::string text, error;
    for (int i = 1; i <= 2; ++i) {
        if (!ReadFile(argv[i], text)) {
            std::cerr << "error: unable to read rows file " << argv[i] << "\n";
            return 1;
        }
        if (!nfdbgen::ParseRows(text, i == 2, i == 1 ? amino : molecules, error)) {
            std::cerr << "error: " << argv[i] << ": " << error << "\n";
            return 1;
        }
    }
    if (!nfdbgen::CheckTables(amino, molecules, error)) {
        std::cerr << "error: " << error << "\n";
        return 1;
    }
    std::string out = argv[3];
    std::string tmp = out + ".tmp";
    {
        std::ofstream os(tmp, std::ios::binary | std::ios::trunc);
        os << nfdbgen::GenerateSource(amino, molecules);
        os.close();
        if (!os) {
            std::cerr << "error: unable to write " << tmp << "\n";
            std::remove(tmp.c_str());
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), out.c_str()) != 0) {
        std::cerr << "error: unable to write " << out << "\n";
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
