/*
 * Reads small line-based text files into maps and vectors, and words the reason when a file cannot
 * be opened or read. The loaders open a stream and pass it to ForEachLine, which trims and numbers
 * the lines; a lambda in each loader then checks a line and stores what it holds. Bad input ends
 * in Fail with the file name and mostly the line number, and the code after such a check relies on
 * Fail not returning. The last functions serve callers that want the system's reason for an
 * unreadable file, either as text or as a failure.
 */
#include "util/smallfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>

#include "util/error.h"
#include "util/globalenv.h"
#include "util/lists.h"
#include "util/strings.h"

namespace {

// Stored as a float, so a test for it must compare with the float value: the double -999.999 is a
// slightly different number.
constexpr float kNoValue = -999.999f;

// Removes trailing white space of the C locale's space class.
void TrimRight(std::string& line)
{
    // For "ab \r" the last kept character is at 1, so the erase starts at 2 and leaves "ab"; a
    // line of white space alone gives npos and becomes empty. This also drops the carriage return
    // of CRLF files.
    const std::size_t end = line.find_last_not_of(" \t\r\n\v\f");
    line.erase(end == std::string::npos ? 0 : end + 1);
}

// Calls visit(line, lineNumber) for every line of the stream, trailing white
// space removed, numbered from 1. A last line without a final line break is
// delivered; a final line break does not make an extra empty line. A read
// error other than the end of the file throws.
template <typename Visit>
void ForEachLine(std::ifstream& in, const std::string& fileName, Visit visit)
{
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        TrimRight(line);
        visit(line, lineNumber);
    }
    // getline stops the loop both at the end and on an error, and only the end sets eof. A
    // directory opened as a stream is caught here too, since its first read fails.
    if (!in.eof())
        Fail("error: unable to read file: " + fileName);
}

// Data lines only: empty lines and lines whose first character is "#" are
// skipped (they still count for the line numbers).
bool IsDataLine(const std::string& line)
{
    // Only trailing space has been trimmed, so a "#" after leading blanks does not make a comment
    // line.
    return !line.empty() && line[0] != '#';
}

std::string NotAllowedTail()
{
    return std::string("; ``") + '\x07' + "'' character is not allowed";
}

}  // namespace

// True for "a-b" or "a#1", false for "a_b"; an empty label passes.
bool LabelBreaksCharsRule(const std::string& label)
{
    return label.find_first_of("-#") != std::string::npos;
}

// Pairs are handed to take as they are read, in file order and with duplicates, so those before a
// faulty line have already been delivered when Fail is called. An empty file name delivers nothing
// and is no error.
void ReadLabFile(const std::string& fileName,
                 const std::function<void(const std::string& id, const std::string& label)>& take)
{
    if (fileName.empty())
        return;
    std::ifstream in;
    if (const std::string why = OpenToRead(in, fileName); !why.empty())
        Fail("unable to open lab file: " + fileName + ": " + why);
    ForEachLine(in, fileName, [&](const std::string& line, int n) {
        if (!IsDataLine(line))
            return;
        std::vector<std::string> words = Split(line, "");
        // Words after the second are ignored.
        if (words.size() < 2)
            Fail("error: missing label in lab file: " + fileName + " at line: " + std::to_string(n));
        const std::string& id = words[0];
        const std::string& label = words[1];
        if (label.find('\x07') != std::string::npos)
            Fail("invalid label defined in file: " + fileName + " at line: " + std::to_string(n) +
                 NotAllowedTail());
        if (LabelBreaksCharsRule(label))
            Fail("error: invalid label " + label + " in lab file: " + fileName + " at line: " + std::to_string(n) +
                 ": " + kLabelCharsRule);
        if (vgrenv.bDebugFlag)
            std::cerr << "[i] {LoadLabFile} from file " << fileName << " adding pair " << id << " "
                      << label << "\n";
        take(id, label);
    });
}

std::map<std::string, std::string> LoadLabFile(const std::string& fileName)
{
    std::map<std::string, std::string> labels;
    // An id that occurs twice keeps its last label.
    ReadLabFile(fileName, [&](const std::string& id, const std::string& label) { labels[id] = label; });
    return labels;
}

// Gives each label the mean of its values: lines "a 1", "a 2" and "a 6" make sum 9 and count 3, so
// a is 3. An empty file name gives an empty map.
std::map<std::string, float> LoadOutValFile(const std::string& fileName, bool rescale)
{
    std::map<std::string, float> sums;
    std::map<std::string, float> counts;
    std::set<std::string> noValue;  // labels named on a line without a value
    if (!fileName.empty()) {
        std::ifstream in;
        if (const std::string why = OpenToRead(in, fileName); !why.empty())
            Fail("unable to open outval file: " + fileName + ": " + why);
        ForEachLine(in, fileName, [&](const std::string& line, int n) {
            if (!IsDataLine(line))
                return;
            std::vector<std::string> words = Split(line, "");
            // One line without a value is enough to mark the label: numbers given for it on other
            // lines, before or after, are left out of the result.
            if (words.size() == 1) {
                noValue.insert(words[0]);
                return;
            }
            const std::string& label = words[0];
            const std::string& text = words[1];
            if (label.find('\x07') != std::string::npos)
                Fail("invalid label defined in outval file: " + fileName + " at line: " +
                     std::to_string(n) + NotAllowedTail());
            if (!IsNumber(text))
                Fail("invalid numerical value associated to label ``" + label + "'' in outval file: " +
                     fileName + " at line: " + std::to_string(n) + "; ``" + text + "''");
            float& sum = sums[label];  // a new label starts at 0
            float& count = counts[label];
            // The addition is done in double, but the running sum is rounded to float after each
            // line, so the order of the lines can affect the last digits.
            sum = static_cast<float>(static_cast<double>(sum) + std::strtod(text.c_str(), nullptr));
            count += 1.0f;
            if (vgrenv.bDebugFlag)
                std::cerr << "[i] {LoadOutValFile} from file " << fileName << " adding pair " << label
                          << " " << static_cast<double>(sum) << "\n";
        });
    }

    std::map<std::string, float> values;
    // sums is walked in key order, so the end is the right hint for each insertion. A label in
    // sums has a count of at least 1, which rules out a division by zero.
    for (const auto& [label, sum] : sums)
        if (!noValue.count(label))
            values.emplace_hint(values.end(), label, sum / counts[label]);
    if (rescale)
        values = RescaleMapToPercent(values);
    // "No value" stays exactly the marker, never mixed with numbers.
    for (const auto& label : noValue)
        values[label] = kNoValue;
    return values;
}

std::vector<std::vector<std::string>> LoadTwoColsFile(const std::string& fileName)
{
    std::vector<std::vector<std::string>> pairs;
    std::ifstream in(fileName);
    // Unlike the lab and outval loaders, an empty name is an error here.
    if (fileName.empty() || !in)
        Fail("unable to open file: " + fileName);
    ForEachLine(in, fileName, [&](const std::string& line, int n) {
        if (!IsDataLine(line))
            return;
        std::vector<std::string> words = Split(line, "");
        if (words.size() != 2)
            Fail("error in line " + std::to_string(n) + " of file " + fileName +
                 "; only two words for line is allowed");
        pairs.push_back(std::move(words));
    });
    if (vgrenv.bDebugFlag)
        for (std::size_t i = 0; i < pairs.size(); ++i)
            std::cerr << "{LoadTwoColsFile} " << (i + 1) << " " << pairs[i][0] << " " << pairs[i][1]
                      << "\n";
    return pairs;
}

// Empty lines and "#" lines are kept, so the index of an entry plus 1 is its line number in the
// file.
std::vector<std::string> ReadTextFile(const std::string& fileName, bool firstWord)
{
    std::vector<std::string> lines;
    std::ifstream in(fileName);
    if (fileName.empty() || !in)
        Fail("error: unable to open file: " + fileName);
    ForEachLine(in, fileName, [&](const std::string& line, int) {
        // Lines without a blank or tab skip the split and are stored whole.
        if (firstWord && line.find_first_of(" \t") != std::string::npos) {
            std::vector<std::string> words = Split(line, "");
            lines.push_back(words.empty() ? std::string() : words[0]);
        } else {
            lines.push_back(line);
        }
    });
    return lines;
}

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // "a/b.txt" gives "b.txt", a name without a slash comes back unchanged, and "a/" gives an
    // empty string.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Returns an empty string on success, otherwise the reason as text, which callers append to their
// own message.
std::string OpenToRead(std::ifstream& in, const std::string& fileName, std::ios::openmode mode)
{
    // Cleared first, so that a value left by an earlier call is not reported as the reason; if the
    // open sets none, ENOENT stands in.
    errno = 0;
    in.open(fileName, mode | std::ios::in);
    if (!in) return std::strerror(errno != 0 ? errno : ENOENT);
    // A directory opens as a stream; its first read fails.
    errno = 0;
    in.peek();
    if (in.bad()) return std::strerror(errno != 0 ? errno : EIO);
    // Peeking into an empty file sets eofbit, which is no fault. The peek consumes nothing, so the
    // caller starts at the first character.
    in.clear();
    return std::string();
}

std::string ReadOpenFault(const std::string& fileName)
{
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    struct stat st {};
    // Opening a directory read-only succeeds, so it has to be recognised by its type.
    const bool directory = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    return directory ? std::strerror(EISDIR) : std::string();
}

std::string WithReadFault(const std::string& line, const std::string& fileName)
{
    const std::string fault = ReadOpenFault(fileName);
    // A file that opens leaves the message as it was.
    return fault.empty() ? line : line + ": " + fault;
}

void FailIfUnreadable(const std::string& fileName, const std::string& line)
{
    const std::string fault = ReadOpenFault(fileName);
    if (!fault.empty()) Fail(line + ": " + fault);
}
