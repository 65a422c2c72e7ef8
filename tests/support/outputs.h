// Reading what the binaries wrote in tests: the files of a directory, the
// lines of a text, the words of a line and the rows of one block of a text network file.
#pragma once

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tvtest {

// The names of the entries of a directory.
inline std::set<std::string> FilesIn(const std::string& dir)
{
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

// The line that a calculation gives for the force-field names of its
// structure, `items` as "HSD (HIS)" (the structures of adenylate kinase
// under tests/data/trajectory hold CHARMM's HSD, the membrane TIP3).
inline std::string ForceFieldNamesWarning(const std::string& items)
{
    return "warning: force-field spellings of standard residues and of water are read as other molecules (\"?\" "
           "nodes, as ligands are), with normalisation factors of their own: " +
           items +
           "; give them their standard 3-letter names to read them as residues and water, or their factors with "
           "-param code:factor\n";
}

// The lines of a text, without their line breaks.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines of a text (as Lines splits it) that do not begin with `head`,
// each ending with a line break: networks of many megabytes, read in one
// pass without a copy of every line.
inline std::string WithoutLinesBeginning(const std::string& text, const std::string& head)
{
    std::string out;
    out.reserve(text.size() + 1);
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // A line break inside the compared bytes makes them differ from head
        // (which holds none).
        if (text.compare(start, head.size(), head) != 0) {
            out.append(text, start, end - start);
            out += '\n';
        }
        start = end + 1;
    }
    return out;
}

// A text network without the DATE line of its header, which differs from run to run.
inline std::string WithoutDate(const std::string& text)
{
    return WithoutLinesBeginning(text, "DATE");
}

// The words of a line: its runs of characters other than white space, as a
// stream reads them one by one.
inline std::vector<std::string> Words(std::string_view line)
{
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    std::vector<std::string> w;
    for (std::size_t at = 0; at < line.size();) {
        while (at < line.size() && space(line[at])) ++at;
        std::size_t end = at;
        while (end < line.size() && !space(line[end])) ++end;
        if (end > at) w.emplace_back(line.substr(at, end - at));
        at = end;
    }
    return w;
}

// The rows of one block of a text network file ("BEG <name>" .. "END <name>"),
// comment lines left out; the lines as Lines splits them, read in one pass
// without a copy of every line.
inline std::vector<std::vector<std::string>> BlockRows(const std::string& text, const std::string& name)
{
    const std::string begin = "BEG " + name, end = "END " + name;
    std::vector<std::vector<std::string>> rows;
    bool open = false;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t stop = text.find('\n', start);
        if (stop == std::string::npos) stop = text.size();
        const std::string_view line = std::string_view(text).substr(start, stop - start);
        if (line == begin) {
            open = true;
        } else if (line == end) {
            open = false;
        } else if (open && !line.empty() && line[0] != '#') {
            rows.push_back(Words(line));
        }
        start = stop + 1;
    }
    return rows;
}

}  // namespace tvtest
