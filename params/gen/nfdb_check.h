// Checks of the parameter-database rows, shared by the build-time generator
// (nfdb_gen.cpp) and its unit tests. Header-only: the generator is built
// before tv_params and cannot link it.
//
// Rows files (tab-separated, one row a line, "\n" or "\r\n" line ends):
//   amino-acid rows:    CODE <tab> FACTOR
//   molecule-code rows: first line the release name ("NFDB20220517"), then
//                       CODE <tab> FACTOR <tab> NAME VALUE
#pragma once

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace nfdbgen {

struct Row {
    std::string code;
    std::string factor;  // the decimal text exactly as written
    std::string name;    // empty for amino-acid rows
};

struct RowsFile {
    std::string release;
    std::vector<Row> rows;
};

// The amino-acid rows must name exactly these, in this order.
inline const std::vector<std::string>& StandardAminoAcids()
{
    static const std::vector<std::string> names = {"ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU",
                                                   "GLY", "HIS", "ILE", "LEU", "LYS", "MET", "PHE",
                                                   "PRO", "SER", "THR", "TRP", "TYR", "VAL"};
    return names;
}

// Every nucleotide must be among the molecule codes.
inline const std::vector<std::string>& StandardNucleotides()
{
    static const std::vector<std::string> names = {"A", "C", "G", "U", "DA", "DC", "DG", "DT"};
    return names;
}

// Code of 1 to 3 characters, each a digit or an upper-case ASCII letter.
inline bool CheckCode(const std::string& code, std::string& why)
{
    if (code.empty() || code.size() > 3) {
        why = "code must have 1 to 3 characters";
        return false;
    }
    for (char c : code)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) {
            why = "code may hold only digits and capital letters";
            return false;
        }
    return true;
}

// The text a float of this decimal prints as with the default stream format.
inline std::string CanonicalDecimal(const std::string& text)
{
    std::string intPart = text, frac;
    std::size_t dot = text.find('.');
    if (dot != std::string::npos) {
        intPart = text.substr(0, dot);
        frac = text.substr(dot + 1);
    }
    while (intPart.size() > 1 && intPart[0] == '0') intPart.erase(0, 1);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    return frac.empty() ? intPart : intPart + "." + frac;
}

// Factor: a plain decimal (digits, optionally "." and digits) above 0 with at
// most six significant digits, which the default stream format prints back as
// the same decimal (so never in exponent notation).
inline bool CheckFactor(const std::string& text, std::string& why)
{
    why = "factor must be a decimal above 0 with at most 6 significant digits";
    if (text.empty()) return false;
    std::size_t dot = text.find('.');
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (i == dot) continue;
        if (c < '0' || c > '9') return false;
        digits.push_back(c);
    }
    if (dot == 0 || dot + 1 == text.size()) return false;  // ".5" or "5."
    std::string canon = CanonicalDecimal(text);
    // significant digits of the canonical text
    std::string sig;
    for (char c : canon)
        if (c != '.') sig.push_back(c);
    while (!sig.empty() && sig[0] == '0') sig.erase(0, 1);
    if (sig.empty()) return false;  // zero
    if (sig.size() > 6) return false;
    float value = std::strtof(text.c_str(), nullptr);
    if (!(value > 0.0f)) return false;
    std::ostringstream os;
    os << static_cast<double>(value);
    if (os.str() != canon) {
        why = "factor would print as " + os.str() + ", not as " + canon;
        return false;
    }
    return true;
}

// Name value: printable ASCII without double quote or at sign, ending in a
// parenthesised formula (the text after the last "(" up to the final ")").
inline bool CheckName(const std::string& name, std::string& why)
{
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7e || c == '"' || c == '@') {
            why = "name value must be printable ASCII without '\"' or '@'";
            return false;
        }
    }
    if (name.size() < 2 || name.back() != ')' || name.rfind('(') == std::string::npos) {
        why = "name value must end in a parenthesised formula";
        return false;
    }
    return true;
}

inline bool CheckRelease(const std::string& release, std::string& why)
{
    bool ok = !release.empty();
    for (char c : release)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) ok = false;
    if (!ok) why = "the first line must name the release (letters and digits, e.g. NFDB20220517)";
    return ok;
}

inline std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == '\t')
            out.emplace_back();
        else
            out.back().push_back(c);
    }
    return out;
}

// Parses and checks a rows file given as text. withNames selects the
// molecule-code form (release line, three fields) over the amino-acid form
// (two fields). On the first fault returns false with `error` naming the
// line number, the fault and the line itself.
inline bool ParseRows(const std::string& text, bool withNames, RowsFile& out, std::string& error)
{
    out = RowsFile{};
    std::set<std::string> seen;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    bool haveRelease = !withNames;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(lineNo) + ": " + why + ": " + line;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string why;
        if (!haveRelease) {
            if (!CheckRelease(line, why)) return fail(why);
            out.release = line;
            haveRelease = true;
            continue;
        }
        if (line.empty()) continue;
        std::vector<std::string> f = SplitTabs(line);
        std::size_t want = withNames ? 3 : 2;
        if (f.size() != want)
            return fail(withNames ? "a row needs 3 tab-separated fields: code, factor, name value"
                                  : "a row needs 2 tab-separated fields: code, factor");
        if (!CheckCode(f[0], why)) return fail(why);
        if (!CheckFactor(f[1], why)) return fail(why);
        if (withNames && !CheckName(f[2], why)) return fail(why);
        if (!seen.insert(f[0]).second) return fail("duplicate code " + f[0]);
        out.rows.push_back(Row{f[0], f[1], withNames ? f[2] : std::string()});
    }
    if (!haveRelease) {
        error = "empty rows file: the first line must name the release";
        return false;
    }
    return true;
}

// Checks that hold between the two files.
inline bool CheckTables(const RowsFile& amino, const RowsFile& molecules, std::string& error)
{
    const auto& names = StandardAminoAcids();
    if (amino.rows.size() != names.size()) {
        error = "amino-acid rows: expected the 20 standard amino acids";
        return false;
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        if (amino.rows[i].code != names[i]) {
            error = "amino-acid rows: row " + std::to_string(i + 1) + " must be " + names[i];
            return false;
        }
    std::set<std::string> molCodes;
    for (const Row& r : molecules.rows) molCodes.insert(r.code);
    for (const std::string& aa : names)
        if (molCodes.count(aa)) {
            error = "molecule rows: amino-acid name " + aa + " is not a molecule code";
            return false;
        }
    for (const std::string& nt : StandardNucleotides())
        if (!molCodes.count(nt)) {
            error = "molecule rows: nucleotide " + nt + " is missing";
            return false;
        }
    return true;
}

// C++ string literal of a checked name value.
inline std::string QuoteLiteral(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"' || c == '?') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

inline std::string FloatLiteral(const std::string& decimal)
{
    return decimal.find('.') == std::string::npos ? decimal + ".0f" : decimal + "f";
}

// The generated source: the tag and the two row arrays.
inline std::string GenerateSource(const RowsFile& amino, const RowsFile& molecules)
{
    std::ostringstream os;
    os << "// Generated at build time from data/aminoacid_rows.tsv and data/nfdb_rows.tsv.\n"
       << "// Do not edit: change the rows files and rebuild.\n";
    os << "static const char kParamDbTagText[] = "
       << QuoteLiteral(molecules.release + ", " + std::to_string(molecules.rows.size()) + " entries")
       << ";\n";
    os << "static const ParamAminoRow kAminoAcidRows[] = {\n";
    for (const Row& r : amino.rows) os << "    {" << QuoteLiteral(r.code) << ", " << FloatLiteral(r.factor) << "},\n";
    os << "};\n";
    os << "static const ParamMoleculeRow kMoleculeRows[] = {\n";
    for (const Row& r : molecules.rows)
        os << "    {" << QuoteLiteral(r.code) << ", " << FloatLiteral(r.factor) << ", " << QuoteLiteral(r.name) << "},\n";
    if (molecules.rows.empty()) os << "    {nullptr, 0.0f, nullptr},\n";
    os << "};\n";
    os << "static const std::size_t kNumMoleculeRows = " << molecules.rows.size() << ";\n";
    return os.str();
}

}  // namespace nfdbgen
