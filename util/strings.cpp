/*
 * Splits, tests, joins and replaces text, shortens long fields for messages, and translates
 * residue names and signal numbers through fixed tables. Apart from the clock reading, results
 * depend only on the arguments and constant tables, so calls need no order. IsInteger builds on
 * IsNumber, ShownFileName on Shown, and the residue-class tests on StrContains. A lookup that
 * finds nothing returns a marker or the empty string instead of failing.
 */
#include "util/strings.h"

#include <csignal>
#include <ctime>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

// Older clang releases cannot constant-initialise std::string; there the
// strings are initialised dynamically, which only the fuzz build uses.
#if defined(__clang__) && __clang_major__ < 15
#define TV_CONSTINIT
#else
// With constinit, a literal too long for the string's inline buffer needs the heap and stops
// compiling here.
#define TV_CONSTINIT constinit
#endif

// The three classes share out the twenty codes of kAminoAcids without overlap: 4 + 9 + 7 letters.
TV_CONSTINIT const std::string sChargedResidues = "DEKR";
TV_CONSTINIT const std::string sHydrophobicResidues = "AGVILPFMW";
TV_CONSTINIT const std::string sPolarResidues = "CHNQSTY";

// Split("a,,b", ",") gives "a", "", "b", and an empty text gives one empty piece. With no
// delimiters " a  b " gives "a", "b", and an empty text gives an empty list.
std::vector<std::string> Split(std::string text, std::string delims)
{
    std::vector<std::string> out;
    if (delims.empty()) {
        // Words as formatted extraction from a stream reads them: maximal
        // runs of characters outside the C locale's space class.
        auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        const std::size_t n = text.size();
        std::size_t i = 0;
        while (i < n) {
            while (i < n && isSpace(text[i]))
                ++i;
            const std::size_t begin = i;
            while (i < n && !isSpace(text[i]))
                ++i;
            // After trailing white space begin equals i at the end of the text; the test keeps
            // that empty word out.
            if (i > begin)
                out.emplace_back(text, begin, i - begin);
        }
        return out;
    }
    boost::split(out, text, boost::is_any_of(delims), boost::token_compress_off);
    return out;
}

// Passing does not prove that there is a digit: "-." passes, while "1-2" and "1e5" fail.
bool IsNumber(const std::string& text)
{
    bool seenPoint = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            continue;
        if (c == '+' || c == '-') {
            if (i != 0)
                return false;
        } else if (c == '.') {
            if (seenPoint)
                return false;
            seenPoint = true;
        } else {
            return false;
        }
    }
    return true;
}

bool IsInteger(const std::string& text)
{
    return IsNumber(text) && text.find('.') == std::string::npos;
}

std::string GetDateTimeString()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};  // a record of our own: safe on worker threads
    localtime_r(&now, &local);
    char buf[80];
    // strftime returns the length without the closing null, 19 for a four-digit year, which fits
    // the buffer.
    std::size_t n = std::strftime(buf, sizeof buf, "%d-%m-%Y %I:%M:%S", &local);
    return std::string(buf, n);
}

// An empty part is found in every text, so the result is then true.
bool StrContains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

bool VecContains(const std::vector<std::string>& list, const std::string& text)
{
    for (const auto& s : list)
        if (s == text)
            return true;
    return false;
}

bool IntVecContains(const std::vector<int>& list, int value)
{
    for (int v : list)
        if (v == value)
            return true;
    return false;
}

std::string BoolToYesNo(bool value)
{
    return value ? "Yes" : "No";
}

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to)
{
    std::string out = text;
    if (from.empty())  // nothing to find; avoids an endless loop
        return out;
    std::size_t pos = 0;
    while ((pos = out.find(from, pos)) != std::string::npos) {
        out.replace(pos, from.size(), to);
        // Stepping over the inserted text makes the loop end even when `to` contains `from`: "aa"
        // with "a" -> "ab" becomes "abab".
        pos += to.size();
    }
    return out;
}

// In IEEE arithmetic a zero whole gives an infinity, or NaN when part is zero too.
float Percent(float part, float whole)
{
    float ratio = part / whole;
    return ratio * 100.0f;
}

std::string Shown(std::string_view field)
{
    constexpr std::size_t kShown = 32;
    // Fields of 33 to 40 bytes stay whole, since the suffix would take more room than the cut
    // saves. At 41 bytes the result is 32 bytes and "... (41 bytes)".
    if (field.size() <= kShown + 8) return std::string(field);
    return std::string(field.substr(0, kShown)) + "... (" + std::to_string(field.size()) + " bytes)";
}

std::string ShownFileName(std::string_view fileName)
{
    constexpr std::size_t kLongestName = 255;
    const std::size_t slash = fileName.rfind('/');
    const std::size_t base = slash == std::string_view::npos ? 0 : slash + 1;
    // base never exceeds the size, so the unsigned subtraction can not wrap; after a trailing
    // slash it gives 0 and the name stays whole.
    if (fileName.size() - base <= kLongestName) return std::string(fileName);
    return std::string(fileName.substr(0, base)) + Shown(fileName.substr(base));
}

// Empty items still get their separators, so joining with "," restores what Split cut at ",".
std::string JoinStrings(const std::vector<std::string>& list, const std::string& sep)
{
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += sep;
        out += list[i];
    }
    return out;
}

// Case matters: the lower-case nucleotide codes belong to none of the three classes. An empty code
// passes all three tests.
bool IsCharged(const std::string& code)
{
    return StrContains(sChargedResidues, code);
}

bool IsHydrophobic(const std::string& code)
{
    return StrContains(sHydrophobicResidues, code);
}

bool IsPolar(const std::string& code)
{
    return StrContains(sPolarResidues, code);
}

namespace {

struct ResPair {
    const char* name;
    const char* code;
};

// Amino acids have upper-case codes and nucleotides lower-case ones, so "A" is alanine and "a"
// adenine; a new entry must keep the codes distinct.
constexpr ResPair kAminoAcids[] = {
    {"ALA", "A"}, {"ARG", "R"}, {"ASN", "N"}, {"ASP", "D"}, {"CYS", "C"},
    {"GLU", "E"}, {"GLY", "G"}, {"HIS", "H"}, {"ILE", "I"}, {"GLN", "Q"},
    {"LEU", "L"}, {"LYS", "K"}, {"MET", "M"}, {"PHE", "F"}, {"PRO", "P"},
    {"SER", "S"}, {"THR", "T"}, {"TRP", "W"}, {"TYR", "Y"}, {"VAL", "V"},
};

// Nucleotide names as read (both ribo- and deoxyribo- spellings).
constexpr ResPair kNucleotidesIn[] = {
    {"A", "a"}, {"DA", "a"}, {"C", "c"}, {"DC", "c"}, {"G", "g"},
    {"DG", "g"}, {"U", "u"}, {"DT", "t"},
};

// Nucleotide names as written back from a code.
constexpr ResPair kNucleotidesOut[] = {
    {"A", "a"}, {"C", "c"}, {"G", "g"}, {"U", "u"}, {"DT", "t"},
};

}  // namespace

std::string ResName1to3(const std::string& code)
{
    for (const auto& p : kAminoAcids)
        if (code == p.code)
            return p.name;
    for (const auto& p : kNucleotidesOut)
        if (code == p.code)
            return p.name;
    return "???";
}

// "DA" gives "a", which ResName1to3 writes back as "A"; "DT" gives "t" and comes back as "DT".
std::string ResName3to1(const std::string& name)
{
    for (const auto& p : kAminoAcids)
        if (name == p.name)
            return p.code;
    for (const auto& p : kNucleotidesIn)
        if (name == p.name)
            return p.code;
    return "?";
}

// SIGIO and SIGPOLL share one number on Linux, hence the entry "POLL". SIGSTKFLT is not defined on
// every architecture, so its entry is conditional.
std::string SignalAbbreviation(int signal)
{
    static const struct {
        int number;
        const char* name;
    } kNames[] = {
        {SIGHUP, "HUP"},   {SIGINT, "INT"},   {SIGQUIT, "QUIT"},     {SIGILL, "ILL"},   {SIGTRAP, "TRAP"},
        {SIGABRT, "ABRT"}, {SIGBUS, "BUS"},   {SIGFPE, "FPE"},       {SIGKILL, "KILL"}, {SIGUSR1, "USR1"},
        {SIGSEGV, "SEGV"}, {SIGUSR2, "USR2"}, {SIGPIPE, "PIPE"},     {SIGALRM, "ALRM"}, {SIGTERM, "TERM"},
#ifdef SIGSTKFLT
        {SIGSTKFLT, "STKFLT"},
#endif
        {SIGCHLD, "CHLD"}, {SIGCONT, "CONT"}, {SIGSTOP, "STOP"},     {SIGTSTP, "TSTP"}, {SIGTTIN, "TTIN"},
        {SIGTTOU, "TTOU"}, {SIGURG, "URG"},   {SIGXCPU, "XCPU"},     {SIGXFSZ, "XFSZ"}, {SIGVTALRM, "VTALRM"},
        {SIGPROF, "PROF"}, {SIGWINCH, "WINCH"}, {SIGIO, "POLL"},      {SIGPWR, "PWR"},   {SIGSYS, "SYS"},
    };
    for (const auto& known : kNames)
        if (known.number == signal) return known.name;
    return "";
}
