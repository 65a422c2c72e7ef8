#include "netfile/textnet.h"

#include <new>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <span>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "netfile/binnet.h"
#include "netfile/fdstream.h"
#include "netfile/loadsteps.h"
#include "structure/pdbfile.h"
#include "util/error.h"
#include "netfile/zlibtext.h"
#include "network/rebuild.h"
#include "lifecycle/atomicfile.h"
#include "util/format.h"
#include "util/globalenv.h"
#include "util/linkkey.h"
#include "util/strings.h"
#include "util/timers.h"

namespace {

constexpr std::size_t kCol = 15;
constexpr std::size_t kStatCol = 25;

// ---- Writing ----

// A left-justified column: the value padded with blanks to the width; a value
// as long as the column or longer is followed by one blank so that the row can
// still be read back.
void Col(std::string& out, std::string_view value, std::size_t width)
{
    out.append(value);
    out.append(value.size() < width ? width - value.size() : 1, ' ');
}

// A heading column, never read back: a heading as long as its column is
// written unpadded.
void HeadCol(std::string& out, std::string_view value, std::size_t width)
{
    out.append(value);
    if (value.size() < width) out.append(width - value.size(), ' ');
}

void NumCol(std::string& out, float value, std::size_t width = kCol)
{
    Col(out, FloatToString(value), width);
}

// The value of a map entry, or the empty value when the map has none.
template <class M>
typename M::mapped_type Entry(const M& map, const typename M::key_type& key)
{
    const auto it = map.find(key);
    return it == map.end() ? typename M::mapped_type{} : it->second;
}

// ---- Reading ----

// Words of a line separated by white space (no empty words).
void Words(std::string_view line, std::vector<std::string_view>& words)
{
    words.clear();
    std::size_t i = 0;
    const std::size_t n = line.size();
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (i < n) {
        while (i < n && space(line[i])) ++i;
        const std::size_t start = i;
        while (i < n && !space(line[i])) ++i;
        if (i > start) words.emplace_back(line.substr(start, i - start));
    }
}

std::string Word(const std::vector<std::string_view>& words, std::size_t i)
{
    return i < words.size() ? std::string(words[i]) : std::string();
}

// A number field read from its leading characters; 0 when it does not begin with a number.
float ToFloat(std::string_view field)
{
    const std::string s(field);
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    return end == s.c_str() ? 0.0f : v;
}

int ToInt(std::string_view field)
{
    const std::string s(field);
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (end == s.c_str()) return 0;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// The fields of a MAP row read by their column widths. A field whose last
// column holds a blank is the text of its columns without the padding; a field
// that fills its columns runs on to the next blank. Returns false when the row
// does not follow that layout (a file aligned by hand), in which case the
// caller takes the white-space separated words. `present` receives the
// number of fields whose columns the line reaches (the writers pad every
// field but the last, so a row that stops short of a column was cut).
bool FixedFields(std::string_view line, const std::vector<std::size_t>& widths, std::vector<std::string>& fields,
                 const std::vector<std::string_view>& words, std::size_t& present)
{
    fields.clear();
    present = 0;
    std::size_t p = 0;
    for (std::size_t w : widths) {
        if (p >= line.size()) {
            fields.emplace_back();
            continue;
        }
        ++present;
        if (p + w > line.size() || line[p + w - 1] == ' ') {
            std::string_view f = line.substr(p, std::min(w, line.size() - p));
            const auto last = f.find_last_not_of(' ');
            f = last == std::string_view::npos ? std::string_view() : f.substr(0, last + 1);
            fields.emplace_back(f);
            p += w;
        } else {
            std::size_t q = line.find(' ', p + w);
            if (q == std::string_view::npos) q = line.size();
            fields.emplace_back(line.substr(p, q - p));
            p = q + 1;
        }
    }
    // Nothing may follow the last field but blanks, and the non-empty fields
    // must be exactly the words of the line.
    if (p < line.size() && line.find_first_not_of(' ', p) != std::string_view::npos) return false;
    std::size_t k = 0;
    for (const auto& f : fields) {
        if (f.empty()) continue;
        if (k >= words.size() || words[k] != f) return false;
        ++k;
    }
    return k == words.size();
}

bool Contains(std::string_view line, std::string_view part)
{
    return line.find(part) != std::string_view::npos;
}

// A count as the writers write it: decimal digits only, within the int range.
bool IsDecimalCount(const std::string& word)
{
    return !word.empty() && word.size() <= 10 && word.find_first_not_of("0123456789") == std::string::npos &&
           std::stoll(word) <= INT_MAX;
}

// The names joined by ", ", each as a message shows it.
std::string JoinShown(const std::vector<std::string>& names)
{
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) out += (i > 0 ? ", " : "") + Shown(names[i]);
    return out;
}

// The lines that open and close the header and the blocks, and the first line.
bool IsMarkerLine(std::string_view line)
{
    static const char* const kMarkers[] = {"VGR 3.0",   "BEG HEADER", "END HEADER",   "BEG MAP",      "END MAP",
                                           "BEG LINKS", "END LINKS",  "BEG HUBS",     "END HUBS",     "BEG CORR",
                                           "END CORR",  "BEG TRJSTATS", "END TRJSTATS"};
    for (const char* m : kMarkers)
        if (line == m) return true;
    return false;
}

// What keeps a line from being the marker line its words make ("END MAP"
// with a tab or a trailing blank); empty when the words make no marker or
// the line is the marker itself.
std::string MarkerLineFault(std::string_view line, const std::vector<std::string_view>& words)
{
    if (words.size() != 2) return "";
    const std::string marker = std::string(words[0]) + " " + std::string(words[1]);
    if (line == marker || !IsMarkerLine(marker)) return "";
    const char* fault = line.find('\t') != std::string_view::npos
                            ? "holds a tab where its words are separated by one blank"
                        : line.back() == ' '  ? "ends in a blank"
                        : line.front() == ' ' ? "begins with a blank"
                                              : "holds more than one blank between its words";
    return "the line " + marker + " " + fault;
}

constexpr const char* kMapFieldNames[] = {"Node", "PDB", "Mol3", "Mol1", "Param", "Chn", "Seg", "Pos", "Atm"};

// Why a MAP row that is not in the columns of its heading cannot be read by
// its words either (it has other than nine): where the row leaves the
// columns, when that place is found.
std::string MapLayoutFault(std::string_view line, const std::vector<std::size_t>& widths, std::size_t words)
{
    const std::string count = "it has " + std::to_string(words) + (words == 1 ? " field" : " fields") +
                              ", not the 9 of Node, PDB, Mol3, Mol1, Param, Chn, Seg, Pos and Atm";
    if (line.find('\t') != std::string_view::npos)
        return "the MAP row separates its fields by tabs, and " + count +
               " (a row with an empty field is read by the blank-padded columns of the heading)";
    std::size_t p = 0;
    std::size_t last = widths.size();  // the last field seen with a text
    std::string_view lastText;
    for (std::size_t i = 0; i < widths.size() && p < line.size(); ++i) {
        const std::size_t w = widths[i];
        std::size_t q = p;
        while (q < line.size() && line[q] != ' ') ++q;
        if (q > p) {
            last = i;
            lastText = line.substr(p, q - p);
            if (q - p >= w) {
                p = q + 1;
                continue;
            }
        }
        // The rest of the column is blank in a row of the heading's columns.
        const std::size_t r = line.find_first_not_of(' ', q);
        if (r != std::string_view::npos && r < p + w && last < widths.size()) {
            return "the MAP row leaves the columns of its heading after " + std::string(kMapFieldNames[last]) + " " +
                   Shown(lastText) + " (the next field begins at column " + std::to_string(r + 1) + ", not " +
                   std::to_string(p + w + 1) + "), and read by its words " + count;
        }
        p += w;
    }
    return "the MAP row is not in the columns of its heading, and read by its words " + count;
}

// The rows of the TRJSTATS section in the order the writers write them: the
// SAMPLING line, then the LIGSTAT, RANGE, SINGLE and PAIR rows, each kind in
// ascending order of its key (a ligand's statistics as its list has them).
struct TrjRowForm {
    const char* type;
    std::size_t fields;  // with the type
    // The key of a row: the names after the type, then the values that
    // follow them.
    std::size_t names, values;
    const char* holds;
};
constexpr TrjRowForm kTrjRowForms[] = {
    {"SAMPLING", 2, 0, 0, "SAMPLING line holds the sampling of the frames"},
    {"LIGSTAT", 3, 2, 0, "LIGSTAT row holds its type, Lig and Stat"},
    {"RANGE", 5, 1, 0, "RANGE row holds its type, Stat, Min, Max and Step"},
    {"SINGLE", 4, 1, 1, "SINGLE row holds its type, Stat, Value and Pcn"},
    {"PAIR", 6, 2, 2, "PAIR row holds its type, Stat1, Stat2, Value1, Value2 and Pcn"},
};
constexpr std::size_t kTrjLigStat = 1, kTrjRange = 2, kTrjSingle = 3, kTrjPair = 4;

// A SAMPLING value as the writers write it: a whole number in the int range.
bool IsSamplingWord(std::string_view word)
{
    const bool negative = !word.empty() && word[0] == '-';
    const std::string digits(word.substr(negative ? 1 : 0));
    return IsDecimalCount(digits) || (negative && digits == "2147483648");
}

// Thrown by a reader that hands its CORR rows on when they are out of order.
struct CorrRowsOutOfOrder {};

// Thrown by a reader that leaves its PAIR rows in the file when they are not
// one run of rows whose keys, and the cells of each key, rise strictly.
struct PairRowsOutOfOrder {};

// The PAIR rows of a text file, one run of lines in ascending order, read
// again from the file whenever the tables are walked: the rows of one key
// make its table.
class TextPairRows : public TrjStatPairs::Source {
public:
    TextPairRows(std::shared_ptr<const SharedFd> fd, std::uint64_t begin, std::uint64_t end, std::size_t tables)
        : fd_(std::move(fd)), begin_(begin), end_(end), tables_(tables)
    {
    }
    std::size_t Tables() const override { return tables_; }
    std::unique_ptr<TrjStatPairs::Cursor> Open() const override
    {
        fd_->CheckUnchanged();
        return std::make_unique<Cursor>(fd_, begin_, end_ - begin_);
    }

private:
    class Cursor : public TrjStatPairs::Cursor {
    public:
        Cursor(std::shared_ptr<const SharedFd> fd, std::uint64_t begin, std::uint64_t bytes)
            : fd_(fd), in_(std::move(fd), begin), left_(bytes)
        {
            haveRow_ = ReadRow();
        }
        bool Next(std::string_view& first, std::string_view& second, std::span<const TrjStatPairs::Cell>& cells) override
        {
            if (!haveRow_) return false;
            first_ = rowA_;
            second_ = rowB_;
            cells_.clear();
            do {
                cells_.push_back(rowCell_);
                haveRow_ = ReadRow();
            } while (haveRow_ && rowA_ == first_ && rowB_ == second_);
            first = first_;
            second = second_;
            cells = cells_;
            return true;
        }

    private:
        // The walk that reads the last row asks whether the file is still
        // the one first read.
        bool ReadRow()
        {
            if (left_ == 0) {
                if (!checked_) {
                    checked_ = true;
                    fd_->CheckUnchanged();
                }
                return false;
            }
            line_.clear();
            for (;;) {
                const int c = in_.get();
                if (c == std::char_traits<char>::eof()) {
                    if (line_.empty()) throw FileChangedWhileRead();
                    left_ = 0;
                    break;
                }
                if (--left_ == 0 || c == '\n') {
                    if (c != '\n') line_.push_back(static_cast<char>(c));
                    break;
                }
                line_.push_back(static_cast<char>(c));
            }
            Words(line_, words_);
            if (words_.size() < 6) throw FileChangedWhileRead();
            rowA_.assign(words_[1]);
            rowB_.assign(words_[2]);
            rowCell_ = {ToFloat(words_[3]), ToFloat(words_[4]), ToFloat(words_[5])};
            return true;
        }

        std::shared_ptr<const SharedFd> fd_;
        FdInStream in_;
        std::uint64_t left_;
        bool checked_ = false;
        std::string line_;
        std::vector<std::string_view> words_;
        bool haveRow_ = false;
        std::string rowA_, rowB_, first_, second_;
        TrjStatPairs::Cell rowCell_;
        std::vector<TrjStatPairs::Cell> cells_;
    };

    std::shared_ptr<const SharedFd> fd_;
    std::uint64_t begin_, end_;
    std::size_t tables_;
};

class TextReader {
public:
    // Labels are used when the load names a labels file; the PAIR rows are
    // kept when it keeps the joint tables of the statistics.
    TextReader(VGRClass& net, const std::map<std::string, std::string>& labels, const LoadParams& params,
               const std::string& fileName)
        : net_(net), labels_(labels), useLabels_(!params.sLabFile.empty()), labFile_(params.sLabFile),
          mapPdb_(params.sMapPdb), fileName_(fileName), keepStatPairs_(params.bTrjStatsPair)
    {
    }

    // One line of the file, `number` counted from 1.
    void Line(std::string_view line, long long number);
    // CORR rows are checked and counted, not kept: CorrRows() is their
    // number, CorrRowsAscending() whether their keys rose strictly.
    void CountCorrRowsOnly() { countCorr_ = true; }
    // CORR rows are handed to `sink` (key, value) as they are read, not kept;
    // rows out of key order end the reading with CorrRowsOutOfOrder. Only
    // for a load without labels.
    void HandCorrRowsTo(const std::function<void(std::string_view, float)>& sink) { pairSink_ = &sink; }
    // The PAIR rows are left in the file `fd` holds (whose lines the reader
    // is given with their offsets, LineAt): the joint tables read them again
    // from there. Rows that are not one run in strictly ascending order end
    // the reading with PairRowsOutOfOrder. Only for a load without labels.
    void LeavePairRowsIn(std::shared_ptr<const SharedFd> fd) { pairFile_ = std::move(fd); }
    // The offset in the file of the line handed to Line next.
    void LineAt(std::uint64_t offset) { lineOffset_ = offset; }
    // The CORR rows kept (those naming nodes of the MAP section).
    std::uint64_t CorrRows() const { return corrRows_; }
    // The CORR rows left out for naming residues that are not nodes.
    std::uint64_t CorrRowsDropped() const { return corrDropped_; }
    // Whether the CORR rows as written rose strictly in key order, as the
    // writers write them; a pair listed twice is then refused on its line.
    bool CorrRowsAscending() const { return corrAscending_; }
    // The checks after the last line; throws FatalError naming the file.
    void Finish();

private:
    std::string Label(const std::string& id) const
    {
        if (!useLabels_) return id;
        const auto it = labels_.find(id);
        return it == labels_.end() ? id : it->second;
    }
    std::string StatLabel(const std::string& name) const
    {
        if (!useLabels_) return name;
        const auto it = statLabels_.find(name);
        return it == statLabels_.end() ? name : it->second;
    }
    void Header(std::string_view line);
    void MapRow(std::string_view line);
    void LinkRow();
    void HubRow();
    void CorrRow();
    void TrjRow();
    // Ends the load: the row being read (or line `line`) is damaged.
    [[noreturn]] void BadRow(const std::string& reason) const;
    [[noreturn]] void BadLine(long long line, const std::string& reason) const;
    // A number field of a row: the whole word is a finite decimal number.
    float RowNumber(std::string_view word, const std::string& what) const;
    // A frequency or consensus field: a percentage, from 0 to 100.
    float RowPercentage(std::string_view word, const std::string& what) const;
    // A number of a TRJSTATS row, a percentage with `percentage`, as
    // RowNumber and RowPercentage take it; rows come by the million, and a
    // sound number is read without a copy.
    float TrjNumber(std::string_view word, const char* what, bool percentage = false) const;
    // The line of a header key that must be given once: `first` holds the
    // line of the key seen before, if any.
    void OnceOnly(long long& first, const char* key);
    // The name of the NAME line: the text after the key.
    std::string CheckedName(std::string_view line);
    // A node named by a LINKS, HUBS or CORR row (`row`, as the message
    // names it) has a MAP row under a structure of the PDBs line.
    void CheckListedNode(std::string_view id, const char* row) const;
    // False for a node that the MAP section does not list; refuses one whose
    // MAP rows name no structure of the PDBs line.
    bool ListedNode(std::string_view id, const char* row) const;
    // A row of fewer than `least` fields is cut (with `exact`, one of more
    // has a field too many); `holds` names its fields.
    void NeedFields(std::size_t least, const char* holds, bool exact = false) const;
    void CheckLinkRow();
    // The kind of a TRJSTATS row (an index of kTrjRowForms) after checking
    // the row as the writers write it: its fields, its numbers, and its place
    // after the row before.
    std::size_t CheckTrjRow();
    void CheckTrjRowOrder(std::size_t kind);

    VGRClass& net_;
    const std::map<std::string, std::string>& labels_;
    bool useLabels_;
    const std::string& labFile_;
    const std::string& mapPdb_;
    const std::string& fileName_;
    bool keepStatPairs_;
    long long lineNo_ = 0;

    bool inMap_ = false, inLinks_ = false, inHubs_ = false, inCorr_ = false, inTrj_ = false, inCoord_ = false;
    // Sections seen opened and closed, in file order: HEADER, then the five blocks.
    bool opened_[6] = {false, false, false, false, false, false};
    bool closed_[6] = {false, false, false, false, false, false};
    // The line that first closed each section, the line of the magic, the
    // last line that is neither empty nor a comment, and the BEG HUBS line.
    long long closedLine_[6] = {0, 0, 0, 0, 0, 0};
    long long magicLine_ = 0, lastContentLine_ = 0, hubsLine_ = 0;
    bool sawNodes_ = false;
    // The lines of the header keys given once, 0 before they are seen.
    long long nameLine_ = 0, iminLine_ = 0, nodesLine_ = 0, typeLine_ = 0, nfrLine_ = 0, endHeaderLine_ = 0;
    std::string nodesWord_;  // the NODES value as written
    std::string labWord_;    // the LAB value as written
    long long hubRows_ = 0;  // the HUBS section has one row per node
    std::string coordName_;
    std::string coordText_;
    bool coordFirst_ = true;
    std::map<std::string, std::string> statLabels_;
    // The PAIR rows, packed as they come; a value given twice keeps the last.
    TrjStatPairs::Builder pairs_{TrjStatPairs::Builder::Repeat::Last};
    std::unordered_set<std::string> nodeSet_;
    // The node ids of the MAP rows as written (those under a structure of the
    // PDBs line apart), with the line of each row under its PDB, and the line
    // of each link as written: a node or link listed twice is damage,
    // whatever labels later make of the ids.
    NodeNameTable mapIds_, unlistedMapIds_;
    // The first node of the last CORR row and whether it is listed: the rows
    // come in key order, so it is mostly that of the row before.
    std::string corrFirst_;
    bool corrFirstListed_ = false;
    bool corrFirstKnown_ = false;
    std::unordered_map<std::string, long long> mapRowLines_;
    std::unordered_map<std::string, long long> linkLines_;
    // The TRJSTATS row before (its kind, key as written and line), and the
    // statistics listed so far for the ligand of the LIGSTAT rows, with their
    // lines.
    std::size_t trjKind_ = 0;
    long long trjLine_ = 0;
    std::string trjFirst_, trjSecond_, trjXText_, trjYText_;
    float trjX_ = 0.0f, trjY_ = 0.0f;
    float trjNumbers_[3] = {0.0f, 0.0f, 0.0f};  // the numbers of the row being read
    std::unordered_map<std::string, long long> ligandStats_;
    std::vector<std::string_view> words_;
    std::vector<std::string> fields_;
    std::vector<std::size_t> mapWidths_;
    // The line of a MAP or TRJSTATS row cut short and why, refused by any
    // line after it.
    std::pair<long long, std::string> cutRow_{0, ""};
    bool countCorr_ = false;
    const std::function<void(std::string_view, float)>* pairSink_ = nullptr;
    // PAIR rows left in the file: the run of their lines, the tables and the
    // last row's key and cell.
    void NotePairRow();
    std::shared_ptr<const SharedFd> pairFile_;
    std::uint64_t lineOffset_ = 0, lineEnd_ = 0, pairBegin_ = 0, pairEnd_ = 0;
    long long lastPairLine_ = 0;
    std::size_t pairTables_ = 0;
    std::string lastPairA_, lastPairB_;
    float lastPairX_ = 0.0f, lastPairY_ = 0.0f;
    std::uint64_t corrRows_ = 0;
    std::uint64_t corrDropped_ = 0;  // rows naming no node of the MAP section
    bool corrAscending_ = true;
    std::uint64_t corrRowsSeen_ = 0;
    std::string corrKey_;      // the key of this CORR row as written
    std::string lastCorrKey_;  // the key of the last CORR row as written, and its line
    long long lastCorrLine_ = 0;
    // CORR rows: a later row of one key replaces an earlier one.
    CorrPairsMap::Builder corr_{CorrPairsMap::Builder::Combine::Last};
};

void TextReader::BadRow(const std::string& reason) const { BadLine(lineNo_, reason); }

void TextReader::BadLine(long long line, const std::string& reason) const
{
    Fail("error: invalid or corrupted file: " + fileName_ + ": line " + std::to_string(line) + ": " + reason);
}

float TextReader::RowNumber(std::string_view word, const std::string& what) const
{
    // The writers write decimal numbers: no hexadecimal form, no "nan" or "inf".
    const std::string s(word);
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    if (s.empty()) BadRow(what + " is missing");
    if (s.find_first_not_of("0123456789+-.eE") != std::string::npos || end != s.c_str() + s.size() || !std::isfinite(v))
        BadRow(what + " " + Shown(s) + " is not a number");
    return v;
}

float TextReader::RowPercentage(std::string_view word, const std::string& what) const
{
    const float v = RowNumber(word, what);
    if (const std::string fault = PercentageFault(what, word, v); !fault.empty()) BadRow(fault);
    return v;
}

float TextReader::TrjNumber(std::string_view word, const char* what, bool percentage) const
{
    float v = 0.0f;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), v);
    // What from_chars reads whole (digits, a point, a sign, an exponent) is
    // what RowNumber takes, with the same value; anything else is worded there.
    if (error == std::errc() && end == word.data() + word.size() && std::isfinite(v) &&
        (!percentage || (v >= 0.0f && v <= 100.0f)))
        return v;
    return percentage ? RowPercentage(word, what) : RowNumber(word, what);
}

void TextReader::OnceOnly(long long& first, const char* key)
{
    if (first != 0)
        BadRow(std::string("a second ") + key + " line (the first is line " + std::to_string(first) + ")");
    first = lineNo_;
}

// The name written on the NAME line: a network name, never empty and without
// blanks (the outputs of a run are named after it).
std::string TextReader::CheckedName(std::string_view line)
{
    OnceOnly(nameLine_, "NAME");
    const std::string_view value = line.substr(line.find("NAME ") + 5);
    constexpr const char* kBlanks = " \t\r\v\f";
    const std::size_t last = value.find_last_not_of(kBlanks);
    if (last == std::string_view::npos) BadRow("the NAME line gives no network name");
    const std::string_view name = value.substr(0, last + 1);
    if (name.find_first_of(kBlanks) != std::string_view::npos)
        BadRow("the NAME " + Shown(name) + " holds a blank; a network name holds none");
    if (name.size() < value.size()) BadRow("the NAME line ends in a blank after " + Shown(name));
    if (const std::string fault = StoredNameFault(name); !fault.empty()) BadRow(fault);
    return std::string(name);
}

bool TextReader::ListedNode(std::string_view id, const char* row) const
{
    // Without a structure on the PDBs line the MAP section holds no row.
    if (net_.vsPdbs.empty() || mapIds_.Contains(id)) return true;
    if (unlistedMapIds_.Contains(id))
        BadRow(std::string(row) + " names node " + Shown(id) + ", whose MAP rows name no structure of the PDBs line");
    return false;
}

void TextReader::CheckListedNode(std::string_view id, const char* row) const
{
    if (!ListedNode(id, row))
        BadRow(std::string(row) + " names node " + Shown(id) + ", which the MAP section does not list");
}

void TextReader::NeedFields(std::size_t least, const char* holds, bool exact) const
{
    if (words_.size() < least || (exact && words_.size() > least))
        BadRow(std::string("a ") + holds + "; this one has " + std::to_string(words_.size()) +
               (words_.size() == 1 ? " field" : " fields"));
}

void TextReader::Line(std::string_view line, long long number)
{
    if (cutRow_.first != 0) BadLine(cutRow_.first, cutRow_.second);
    lineNo_ = number;
    lineEnd_ = lineOffset_ + line.size();
    if (!line.empty() && line[0] != '#') lastContentLine_ = number;
    // Stored structure text: every line up to the closing marker, verbatim.
    if (inCoord_) {
        if (Contains(line, "END COORD ")) {
            net_.mStoredPdbs[coordName_] = CompressString(coordText_);
            inCoord_ = false;
            coordText_.clear();
        } else {
            if (!coordFirst_) coordText_.push_back('\n');
            coordText_.append(line);
            coordFirst_ = false;
        }
        return;
    }
    // Zero bytes are no part of any line this program writes (a file that was
    // cut by a crash may be padded with them).
    if (line.find('\0') != std::string_view::npos) BadRow("the line holds a NUL byte");
    if (line.empty() || line[0] == '#') return;
    Words(line, words_);
    if (const std::string fault = MarkerLineFault(line, words_); !fault.empty()) BadRow(fault);
    if (line == "VGR 3.0" && magicLine_ == 0) magicLine_ = lineNo_;
    if (line == "BEG HEADER") opened_[0] = true;
    if (line == "END HEADER") {
        closed_[0] = true;
        if (endHeaderLine_ == 0) endHeaderLine_ = closedLine_[0] = lineNo_;
    }

    if (!(inMap_ || inLinks_ || inHubs_ || inCorr_ || inTrj_)) Header(line);

    struct Block {
        const char* beg;
        const char* end;
        bool& open;
        int kind;
    };
    Block blocks[] = {{"BEG MAP", "END MAP", inMap_, 0},
                      {"BEG LINKS", "END LINKS", inLinks_, 1},
                      {"BEG HUBS", "END HUBS", inHubs_, 2},
                      {"BEG CORR", "END CORR", inCorr_, 3},
                      {"BEG TRJSTATS", "END TRJSTATS", inTrj_, 4}};
    for (auto& b : blocks) {
        if (line == b.beg) {
            b.open = true;
            opened_[b.kind + 1] = true;
            if (b.kind == 2 && hubsLine_ == 0) hubsLine_ = lineNo_;
            corrFirstKnown_ = false;
            if (b.kind == 0) {
                std::size_t pdbWidth = 0;
                for (const auto& p : net_.vsPdbs) pdbWidth = std::max(pdbWidth, p.size());
                mapWidths_.assign(9, kCol);
                mapWidths_[1] = pdbWidth + 3;
            }
            return;
        }
        if (line == b.end) {
            b.open = false;
            closed_[b.kind + 1] = true;
            if (closedLine_[b.kind + 1] == 0) closedLine_[b.kind + 1] = lineNo_;
            if (b.kind == 2) {
                net_.vsSavedHubs = net_.vsHubs;
                net_.iNumOfSavedHubs = static_cast<int>(net_.vsSavedHubs.size());
                net_.iNumOfHubs = net_.iNumOfSavedHubs;
            }
            return;
        }
        if (!b.open) continue;
        switch (b.kind) {
        case 0: MapRow(line); break;
        case 1: LinkRow(); break;
        case 2:
            ++hubRows_;
            HubRow();
            break;
        case 3: CorrRow(); break;
        default: TrjRow(); break;
        }
    }
    if (Contains(line, "BEG COORD ")) {
        inCoord_ = true;
        coordName_ = Word(words_, 2);
        coordText_.clear();
        coordFirst_ = true;
    }
}

void TextReader::Header(std::string_view line)
{
    static const char* const kKeys[] = {"DATE", "NAME", "TYPE", "MOL", "NFR", "TRJ", "LAB", "Imin", "SELE",
                                        "NETs", "PDBs", "NODES"};
    if (line.find('\t') != std::string_view::npos) {
        for (const char* key : kKeys) {
            const std::string k(key);
            if (Contains(line, k + "\t") && !Contains(line, k + " "))
                BadRow("the " + k +
                       " line separates its value by a tab; a header line is its key, one blank and the value");
        }
    }
    if (Contains(line, "DATE ")) {
        net_.sDate = Word(words_, 1);
        if (words_.size() > 2) net_.sDate += " " + Word(words_, 2);
    }
    if (Contains(line, "NAME ")) net_.sName = CheckedName(line);
    if (Contains(line, "TYPE ")) {
        OnceOnly(typeLine_, "TYPE");
        net_.sType = Word(words_, 1);
        // A network of one structure or trajectory, or a consensus.
        if (net_.sType.empty()) BadRow("the TYPE line gives no network type");
        if (net_.sType != "VGR" && net_.sType != "CNS")
            BadRow("the TYPE " + Shown(net_.sType) + " is not a network type (VGR, or CNS for a consensus)");
    }
    if (Contains(line, "MOL ")) net_.sMol = Word(words_, 1);
    if (Contains(line, "NFR ")) {
        OnceOnly(nfrLine_, "NFR");
        const std::string word = Word(words_, 1);
        net_.iNumOfFrames = ToInt(word);
        if (word.empty()) BadRow("the NFR line gives no number of frames");
        // Every network is computed from one frame or more.
        if (!IsDecimalCount(word) || net_.iNumOfFrames < 1)
            BadRow("the NFR " + Shown(word) + " is not a number of frames (1 or more)");
    }
    if (Contains(line, "TRJ ")) net_.sTrj = Word(words_, 1);
    if (Contains(line, "LAB ")) {
        labWord_ = Word(words_, 1);
        if (!useLabels_) net_.sLab = labWord_;
    }
    if (Contains(line, "Imin ")) {
        OnceOnly(iminLine_, "Imin");
        net_.fImin = RowNumber(Word(words_, 1), "the Imin");
    }
    if (Contains(line, "SELE ")) net_.sSele = Word(words_, 1);
    if (Contains(line, "NETs ")) {
        net_.vsNets = Split(ReplaceAll(std::string(line), "NETs ", ""), "");
        net_.iNumOfNets = static_cast<int>(net_.vsNets.size());
    }
    if (Contains(line, "PDBs ")) {
        net_.vsPdbs = Split(ReplaceAll(std::string(line), "PDBs ", ""), "");
        for (const auto& p : net_.vsPdbs) net_.mNodeAttribs[p].clear();
        const std::string first = net_.vsPdbs.empty() ? std::string() : net_.vsPdbs.front();
        if (mapPdb_.empty()) {
            net_.sMol = net_.sMapPdb = first;
        } else if (!VecContains(net_.vsPdbs, mapPdb_)) {
            std::cerr << "mapping file " << mapPdb_ << " is not present in passed network, using " << Shown(first)
                      << " instead" << '\n';
            net_.sMol = net_.sMapPdb = first;
        }
    }
    if (Contains(line, "NODES ")) {
        OnceOnly(nodesLine_, "NODES");
        nodesWord_ = Word(words_, 1);
        net_.iNumOfNodes = ToInt(nodesWord_);
        sawNodes_ = true;
    }
}

void TextReader::MapRow(std::string_view line)
{
    std::vector<std::string>& f = fields_;
    std::size_t present = 0;
    if (!FixedFields(line, mapWidths_, f, words_, present)) {
        // A row aligned by hand is read by its words: all nine of them.
        if (words_.size() != 9) BadRow(MapLayoutFault(line, mapWidths_, words_.size()));
        f.assign(words_.begin(), words_.begin() + 9);
        present = 9;
    }
    if (f[0].empty()) return;
    if (present < 9) {
        // A row that stops before the columns of its last fields: the file
        // was cut inside it when nothing follows (Finish says so), and the
        // row is refused by the next line otherwise.
        std::string missing;
        for (std::size_t i = present; i < 9; ++i)
            missing += std::string(i == present ? "" : i + 1 == 9 ? " and " : ", ") + kMapFieldNames[i];
        cutRow_ = {lineNo_, "the MAP row of node " + Shown(f[0]) + " ends after its " +
                                   kMapFieldNames[present - 1] + ", without its " + missing};
        return;
    }
    if (!IsPdbResidueNumber(f[7]))
        BadRow("the residue position " + Shown(f[7]) + " of node " + Shown(f[0]) + " is not a residue number");
    if (const std::string fault = NodeAttributeFault(f[0], f[4], f[5], NodeIdsAreResidueIds(net_.sType, labWord_));
        !fault.empty())
        BadRow(fault);
    const auto [row, fresh] = mapRowLines_.try_emplace(f[0] + '\n' + f[1], lineNo_);
    if (!fresh)
        BadRow("node " + Shown(f[0]) + " of " + Shown(f[1]) + " is listed twice in the MAP section (first on line " +
               std::to_string(row->second) + ")");
    // Only rows under a structure of the PDBs line are written back.
    if (VecContains(net_.vsPdbs, f[1])) {
        mapIds_.Insert(f[0]);
    } else {
        unlistedMapIds_.Insert(f[0]);
    }
    corrFirstKnown_ = false;
    std::string node = f[0];
    if (useLabels_) {
        const auto it = labels_.find(node);
        if (it == labels_.end()) {
            std::cerr << "warning: node " << Shown(node) << " has not a label defined in passed labels file "
                      << labFile_
                      << '\n';
        } else {
            node = it->second;
        }
    }
    if (nodeSet_.insert(node).second) {
        net_.vsNodes.push_back(node);
        net_.mNodeDegree[node] = 0;
        net_.mNodeFreq[node] = 0.0f;
        net_.mNodeCluster[node] = 0;
        net_.mNodeComm[node] = 0;
        net_.mNodeIsCharged[node] = 0;
        net_.mNodeIsHydrophobic[node] = 0;
        net_.mNodeIsPolar[node] = 0;
        net_.mNodeIsOther[node] = 0;
    }
    const std::string& mol1 = f[3];
    if (IsCharged(mol1)) {
        net_.mNodeIsCharged[node] = 1;
    } else if (IsHydrophobic(mol1)) {
        net_.mNodeIsHydrophobic[node] = 1;
    } else if (IsPolar(mol1)) {
        net_.mNodeIsPolar[node] = 1;
    } else {
        net_.mNodeIsOther[node] = 1;
    }
    auto& rec = net_.mNodeAttribs[f[1]][node];
    rec.clear();
    rec["mol3"] = f[2];
    rec["mol1"] = f[3];
    rec["par"] = f[4];
    rec["chn"] = f[5];
    rec["seg"] = f[6];
    rec["pos"] = f[7];
    rec["atm"] = f[8];
}

// A LINKS row as written: five fields, two nodes of the MAP section, a pair
// not listed before, and numbers (a frequency is a percentage). A node linked
// to itself is a label shared by two residues in contact, and stays.
void TextReader::CheckLinkRow()
{
    NeedFields(5, "LINKS row holds Node1, Node2, Force, Freq and Cons", true);
    const std::string a(words_[0]), b(words_[1]);
    CheckListedNode(a, "the link");
    CheckListedNode(b, "the link");
    const auto [first, fresh] = linkLines_.try_emplace(MakeLinkKey(a, b), lineNo_);
    if (!fresh)
        BadRow("the link " + Shown(a) + " " + Shown(b) + " is listed twice (first on line " +
               std::to_string(first->second) + ")");
    // Strengths count atom contacts: none is below 0.
    if (RowNumber(words_[2], "the force") < 0.0f) BadRow("the force " + Shown(words_[2]) + " is below 0");
    RowPercentage(words_[3], "the frequency");
    RowPercentage(words_[4], "the consensus");
}

void TextReader::LinkRow()
{
    CheckLinkRow();
    const std::string a = Label(Word(words_, 0));
    const std::string b = Label(Word(words_, 1));
    if (IsGlyExcluded(net_, a) || IsGlyExcluded(net_, b)) return;
    const std::string key = MakeLinkKey(a, b);
    ++net_.iNumOfLinks;
    net_.vsLinks.push_back(key);
    net_.mLinkForce[key] = RoundFloat(2, ToFloat(words_[2]));
    net_.mLinkFreq[key] = RoundFloat(2, ToFloat(words_[3]));
    net_.mLinkCons[key] = RoundFloat(2, ToFloat(words_[4]));
    net_.mLinkOwner[key] = net_.sName;
    net_.mLinkCluster[key] = 0;
    net_.mLinkComm[key] = 0;
}

void TextReader::HubRow()
{
    NeedFields(3, "HUBS row holds Hub, Freq and Cons");
    CheckListedNode(Word(words_, 0), "the hub row");
    const std::string node = Label(Word(words_, 0));
    const float freq = RowPercentage(words_[1], "the frequency");
    const float cons = RowPercentage(words_[2], "the consensus");
    net_.mHubFreq[node] = freq;
    net_.mHubCons[node] = cons;
    if (freq > 0.0f && freq >= net_.fMinFreq && cons >= net_.fMinCons && !IsGlyExcluded(net_, node)) {
        net_.vsHubs.push_back(node);
        net_.mHubOwner[node] = net_.sName;
    }
}

void TextReader::CorrRow()
{
    NeedFields(3, "CORR row holds Node1, Node2 and Corr");
    const float corr = RowNumber(words_[2], "the correlation");
    {
        // The writers write the pairs in ascending key order, each once.
        std::string_view x = words_[0], y = words_[1];
        if (y < x) std::swap(x, y);  // the order of MakeLinkKey
        std::string& key = corrKey_;
        key.assign(x).append(1, kLinkKeySep).append(y);
        if (corrRowsSeen_ > 0 && key == lastCorrKey_)
            BadRow("the correlation " + Shown(words_[0]) + " " + Shown(words_[1]) + " is listed twice (first on line " +
                   std::to_string(lastCorrLine_) + ")");
        if (corrRowsSeen_ > 0 && key < lastCorrKey_) corrAscending_ = false;
        lastCorrKey_.swap(key);
        lastCorrLine_ = lineNo_;
        ++corrRowsSeen_;
    }
    // Earlier builds wrote the correlations of every residue of the elastic
    // network, also of those that are no nodes (a residue of its N atom
    // alone): such a pair is left out, with one warning for the file.
    const std::string_view first = words_[0], second = words_[1];
    if (!corrFirstKnown_ || first != corrFirst_) {
        corrFirstListed_ = ListedNode(first, "the correlation");
        corrFirst_.assign(first);
        corrFirstKnown_ = true;
    }
    if (!ListedNode(second, "the correlation") || !corrFirstListed_) {
        ++corrDropped_;
        return;
    }
    ++corrRows_;
    if (countCorr_) return;
    if (pairSink_ != nullptr) {
        if (!corrAscending_) throw CorrRowsOutOfOrder();
        (*pairSink_)(lastCorrKey_, corr);  // the key as written is the key: no labels
        return;
    }
    std::string a = Label(std::string(first)), b = Label(std::string(second));
    if (b < a) a.swap(b);  // the order of MakeLinkKey
    corr_.Add(a, b, corr);
}

std::size_t TextReader::CheckTrjRow()
{
    std::size_t kind = 0;
    while (kind < std::size(kTrjRowForms) && words_[0] != kTrjRowForms[kind].type) ++kind;
    if (kind == std::size(kTrjRowForms))
        BadRow("the TRJSTATS row of type " + Shown(words_[0]) +
               " is none of SAMPLING, LIGSTAT, RANGE, SINGLE and PAIR");
    const TrjRowForm& form = kTrjRowForms[kind];
    if (words_.size() < form.fields) {
        // Cut short: refused by the next line, or by the end of the file
        // that cut it (Finish says so).
        cutRow_ = {lineNo_, std::string("a ") + form.holds + "; this one has " + std::to_string(words_.size()) +
                                (words_.size() == 1 ? " field" : " fields")};
        return kind;
    }
    NeedFields(form.fields, form.holds, true);
    switch (kind) {
    case 0:
        if (!IsSamplingWord(words_[1])) BadRow("the SAMPLING " + Shown(words_[1]) + " is not a whole number");
        break;
    case kTrjRange:
        trjNumbers_[0] = TrjNumber(words_[2], "the RANGE Min");
        trjNumbers_[1] = TrjNumber(words_[3], "the RANGE Max");
        trjNumbers_[2] = TrjNumber(words_[4], "the RANGE Step");
        if (const std::string fault =
                StatRangeBoundsFault(words_[2], words_[3], words_[4], trjNumbers_[0], trjNumbers_[1], trjNumbers_[2]);
            !fault.empty())
            BadRow(fault);
        break;
    case kTrjSingle:
        trjNumbers_[0] = TrjNumber(words_[2], "the SINGLE Value");
        trjNumbers_[1] = TrjNumber(words_[3], "the SINGLE Pcn", true);
        break;
    case kTrjPair:
        trjNumbers_[0] = TrjNumber(words_[3], "the PAIR Value1");
        trjNumbers_[1] = TrjNumber(words_[4], "the PAIR Value2");
        trjNumbers_[2] = TrjNumber(words_[5], "the PAIR Pcn", true);
        break;
    default: break;
    }
    CheckTrjRowOrder(kind);
    return kind;
}

void TextReader::CheckTrjRowOrder(std::size_t kind)
{
    const TrjRowForm& form = kTrjRowForms[kind];
    auto shownKey = [&form](std::string_view a, std::string_view b, std::string_view x, std::string_view y) {
        const std::string_view names[] = {a, b}, values[] = {x, y};
        std::string key;
        for (std::size_t i = 0; i < form.names; ++i) key += (i > 0 ? " " : "") + Shown(names[i]);
        for (std::size_t i = 0; i < form.values; ++i) key += " " + Shown(values[i]);
        return key;
    };
    auto word = [this](bool present, std::size_t i) { return present ? words_[i] : std::string_view(); };
    const std::string_view first = word(form.names > 0, 1), second = word(form.names > 1, 2);
    const std::string_view xText = word(form.values > 0, 1 + form.names), yText = word(form.values > 1, 2 + form.names);
    const float x = form.values > 0 ? trjNumbers_[0] : 0.0f, y = form.values > 1 ? trjNumbers_[1] : 0.0f;
    // The words of a refusal, made for a refusal only.
    auto row = [&] { return std::string("the ") + form.type + " row " + shownKey(first, second, xText, yText); };
    if (trjLine_ != 0 && kind < trjKind_)
        BadRow(row() + " is out of order: it follows the " + kTrjRowForms[trjKind_].type + " row of line " +
               std::to_string(trjLine_) + ", and the rows of the statistics come as SAMPLING, LIGSTAT, RANGE, "
               "SINGLE, then PAIR");
    if (trjLine_ != 0 && kind == trjKind_) {
        if (kind == 0) BadRow("a second SAMPLING line (the first is line " + std::to_string(trjLine_) + ")");
        // A key as the writers order it: the names in byte order, then the
        // values ascending. A ligand lists its statistics in its own order.
        int order = first.compare(trjFirst_);
        if (order == 0 && kind == kTrjLigStat) {
            const auto [at, fresh] = ligandStats_.try_emplace(std::string(second), lineNo_);
            if (!fresh) BadRow(row() + " is listed twice (first on line " + std::to_string(at->second) + ")");
        } else if (order == 0) {
            order = second.compare(trjSecond_);
            if (order == 0) order = x < trjX_ ? -1 : x > trjX_ ? 1 : 0;
            if (order == 0) order = y < trjY_ ? -1 : y > trjY_ ? 1 : 0;
            if (order == 0) BadRow(row() + " is listed twice (first on line " + std::to_string(trjLine_) + ")");
        }
        if (order < 0)
            BadRow(row() + " is out of order: it follows the row " + shownKey(trjFirst_, trjSecond_, trjXText_, trjYText_) +
                   " of line " + std::to_string(trjLine_) + ", and the " + form.type + " rows come in ascending order");
    }
    if (kind == kTrjLigStat && (trjLine_ == 0 || kind != trjKind_ || first != trjFirst_)) {
        ligandStats_.clear();
        ligandStats_.emplace(std::string(second), lineNo_);
    }
    trjKind_ = kind;
    trjLine_ = lineNo_;
    trjFirst_.assign(first);
    trjSecond_.assign(second);
    trjXText_.assign(xText);
    trjYText_.assign(yText);
    trjX_ = x;
    trjY_ = y;
}

void TextReader::TrjRow()
{
    if (words_.empty()) return;
    const std::size_t kind = CheckTrjRow();
    if (cutRow_.first != 0) return;
    switch (kind) {
    case 0: net_.iTrjStatsSampling = ToInt(words_[1]); break;
    case kTrjLigStat: {
        std::string ligand = Word(words_, 1);
        std::string stat = Word(words_, 2);
        if (useLabels_) {
            const auto it = labels_.find(ligand);
            if (it != labels_.end()) {
                const std::string labelled = ReplaceAll(stat, ligand, it->second);
                statLabels_[stat] = labelled;
                stat = labelled;
                ligand = it->second;
            }
        }
        net_.mTrjStatsLigStat[ligand].push_back(stat);
        break;
    }
    case kTrjRange: {
        auto& range = net_.mTrjStatsRange[StatLabel(Word(words_, 1))];
        range.assign(trjNumbers_, trjNumbers_ + 3);
        break;
    }
    case kTrjSingle:
        net_.mTrjStatsSingle[StatLabel(Word(words_, 1))][trjNumbers_[0]] = trjNumbers_[1];
        break;
    default:
        if (!keepStatPairs_) return;
        if (pairFile_ != nullptr) {
            NotePairRow();
            return;
        }
        pairs_.Add(StatLabel(Word(words_, 1)), StatLabel(Word(words_, 2)), trjNumbers_[0], trjNumbers_[1],
                   trjNumbers_[2]);
        break;
    }
}

void TextReader::NotePairRow()
{
    const std::string_view a = words_[1], b = words_[2];
    const float x = trjNumbers_[0], y = trjNumbers_[1];
    const bool first = lastPairLine_ == 0;
    const int rose = first ? 1 : a.compare(lastPairA_);
    const bool newKey = rose > 0 || (rose == 0 && b > lastPairB_);
    const bool sameKey = !first && a == lastPairA_ && b == lastPairB_;
    const bool cellRose = lastPairX_ < x || (!(x < lastPairX_) && lastPairY_ < y);
    if (!first && (lineNo_ != lastPairLine_ + 1 || !(newKey || (sameKey && cellRose)))) throw PairRowsOutOfOrder();
    if (first) pairBegin_ = lineOffset_;
    pairEnd_ = lineEnd_;
    lastPairLine_ = lineNo_;
    if (newKey) {
        ++pairTables_;
        lastPairA_.assign(a);
        lastPairB_.assign(b);
    }
    lastPairX_ = x;
    lastPairY_ = y;
}

void TextReader::Finish()
{
    if (pairFile_ == nullptr) {
        net_.mTrjStatsPair = pairs_.Finish();
    } else if (pairTables_ == 0) {
        net_.mTrjStatsPair.clear();
    } else {
        net_.mTrjStatsPair =
            TrjStatPairs::FromSource(std::make_shared<TextPairRows>(pairFile_, pairBegin_, pairEnd_, pairTables_));
    }
    if (net_.mLinkCorr.empty()) {
        net_.mLinkCorr = corr_.Finish();
    } else {
        corr_.Finish().ForEachEntry([this](const std::string& key, float v) { net_.mLinkCorr[key] = v; });
    }
    std::cerr.flush();
    // A file cut short loses its closing lines; one whose HUBS section (a row
    // for every node) holds fewer rows than the header's NODES lost rows.
    // Each is refused on the line where what is missing was expected.
    static const char* const kSections[] = {"HEADER", "MAP", "LINKS", "HUBS", "CORR", "TRJSTATS"};
    for (int k = 0; k < 6; ++k) {
        const std::string name = kSections[k];
        if (!opened_[k] && !closed_[k]) {
            // The section follows the magic or the end of the section before.
            const long long after = std::max(1LL, k == 0 ? magicLine_ : closedLine_[k - 1]);
            const std::string afterText = k == 0 ? "VGR 3.0" : std::string("END ") + kSections[k - 1];
            if (lastContentLine_ <= after)
                BadLine(after, "the file ends after " + afterText + ", without the " + name + " section (no BEG " +
                                   name + " line): the file is cut short");
            BadLine(after, "the " + name + " section is missing (no BEG " + name + " line after " + afterText + ")");
        }
        if (!closed_[k])
            BadLine(lineNo_, "the file ends before the END " + name + " line that closes the " + name +
                                 " section: the file is cut short");
    }
    if (inCoord_)
        BadLine(lineNo_, "the file ends before the END COORD line that closes the COORD section of " +
                             Shown(coordName_) + ": the file is cut short");
    // The header lines every network is written with.
    for (const auto& [line, key] : {std::pair{nameLine_, "NAME"}, std::pair{nfrLine_, "NFR"},
                                    std::pair{iminLine_, "Imin"}, std::pair{nodesLine_, "NODES"}})
        if (line == 0) BadLine(endHeaderLine_, std::string("the header has no ") + key + " line");
    // NODES counts the HUBS rows; a consensus network may state 0.
    if (sawNodes_) {
        if (!IsDecimalCount(nodesWord_))
            BadLine(nodesLine_, "the header states NODES " + Shown(nodesWord_) + ", which is not a number of nodes");
        if (net_.iNumOfNodes != 0 && hubRows_ != net_.iNumOfNodes)
            BadLine(nodesLine_, "the header states NODES " + std::to_string(net_.iNumOfNodes) +
                                    ", the HUBS section of line " +
                                    std::to_string(hubsLine_ != 0 ? hubsLine_ : closedLine_[3]) + " holds " +
                                    std::to_string(hubRows_) + (hubRows_ == 1 ? " node" : " nodes") +
                                    " (a row for each node)");
    }
    if (!net_.sMapPdb.empty() && !VecContains(net_.vsPdbs, net_.sMapPdb)) {
        Fail("invalid mapping pdb: " + net_.sMapPdb +
                           "; valid pdb files are: " + JoinShown(net_.vsPdbs));
    }
}

// The text being formatted; with a drain, it is handed to the drain and
// emptied whenever it passes a megabyte at the end of a row.
struct TextOut {
    std::string& out;
    const std::function<void(std::string&)>& drain;

    void Line(std::string_view text)
    {
        out.append(text);
        out.push_back('\n');
    }
    void RowDone()
    {
        if (drain && out.size() >= (std::size_t{1} << 20)) {
            drain(out);
            out.clear();
        }
    }
};

void FormatHeader(const VGRClass& net, TextOut& t)
{
    t.Line("VGR 3.0");
    t.Line("BEG HEADER");
    t.Line(std::string("AGENT TARVELIX ") + kTextNetworkAgentVersion);
    t.Line("DATE " + net.sDate);
    t.Line("NAME " + net.sName);
    t.Line("TYPE " + net.sType);
    t.Line("MOL " + net.sMol);
    t.Line("TRJ " + net.sTrj);
    t.Line("NFR " + std::to_string(net.iNumOfFrames));
    t.Line("SELE " + net.sSele);
    t.Line("LAB " + (net.sLab.empty() ? std::string("-") : net.sLab));
    t.Line("Imin " + FloatToString(net.fImin));
    t.Line("NODES " + std::to_string(net.iNumOfNodes));
    t.Line("NETs " + JoinStrings(net.vsNets, " "));
    t.Line("PDBs " + JoinStrings(net.vsPdbs, " "));
    t.Line("END HEADER");
}

// Node attributes per PDB.
void FormatMap(const VGRClass& net, TextOut& t)
{
    std::string& out = t.out;
    std::size_t pdbWidth = 0;
    for (const auto& p : net.vsPdbs) pdbWidth = std::max(pdbWidth, p.size());
    pdbWidth += 3;
    t.Line("BEG MAP");
    HeadCol(out, "#Node", kCol);
    HeadCol(out, "PDB", pdbWidth);
    for (const char* h : {"Mol3", "Mol1", "Param", "Chn", "Seg", "Pos", "Atm"}) HeadCol(out, h, kCol);
    out.push_back('\n');
    static const char* const kAttribs[] = {"mol3", "mol1", "par", "chn", "seg", "pos", "atm"};
    for (const auto& node : net.vsNodes) {
        for (const auto& pdb : net.vsPdbs) {
            const auto nodes = net.mNodeAttribs.find(pdb);
            if (nodes == net.mNodeAttribs.end()) continue;
            const auto rec = nodes->second.find(node);
            if (rec == nodes->second.end()) continue;
            Col(out, node, kCol);
            Col(out, pdb, pdbWidth);
            for (const char* a : kAttribs) {
                const auto v = rec->second.find(a);
                Col(out, v == rec->second.end() ? std::string_view() : std::string_view(v->second), kCol);
            }
            out.push_back('\n');
            t.RowDone();
        }
    }
    t.Line("END MAP");
}

void FormatLinksAndHubs(const VGRClass& net, TextOut& t)
{
    std::string& out = t.out;
    t.Line("BEG LINKS");
    for (const char* h : {"#Node1", "Node2", "Force", "Freq", "Cons"}) HeadCol(out, h, kCol);
    out.push_back('\n');
    for (const auto& link : net.vsLinks) {
        const auto ends = SplitLink(link);
        Col(out, ends.size() > 0 ? ends[0] : std::string(), kCol);
        Col(out, ends.size() > 1 ? ends[1] : std::string(), kCol);
        NumCol(out, Entry(net.mLinkForce, link));
        NumCol(out, Entry(net.mLinkFreq, link));
        NumCol(out, Entry(net.mLinkCons, link));
        out.push_back('\n');
        t.RowDone();
    }
    t.Line("END LINKS");

    t.Line("BEG HUBS");
    for (const char* h : {"#Hub", "Freq", "Cons"}) HeadCol(out, h, kCol);
    out.push_back('\n');
    for (const auto& node : net.vsNodes) {
        Col(out, node, kCol);
        NumCol(out, Entry(net.mHubFreq, node));
        NumCol(out, Entry(net.mHubCons, node));
        out.push_back('\n');
        t.RowDone();
    }
    t.Line("END HUBS");
}

void OpenCorrelations(TextOut& t)
{
    t.Line("BEG CORR");
    for (const char* h : {"#Node1", "Node2", "Corr"}) HeadCol(t.out, h, kCol);
    t.out.push_back('\n');
}

void FormatCorrRow(TextOut& t, std::string_view key, float corr)
{
    const auto [first, second] = LinkEnds(key);
    Col(t.out, first, kCol);
    Col(t.out, second, kCol);
    NumCol(t.out, corr);
    t.out.push_back('\n');
    t.RowDone();
}

void FormatTrjStats(const VGRClass& net, TextOut& t)
{
    std::string& out = t.out;
    t.Line("BEG TRJSTATS");
    t.Line("SAMPLING " + std::to_string(net.iTrjStatsSampling));
    t.Line("#Type          Lig                      Stat");
    for (const auto& [ligand, stats] : net.mTrjStatsLigStat) {
        for (const auto& s : stats) {
            Col(out, "LIGSTAT", kCol);
            Col(out, ligand, kStatCol);
            Col(out, s, kStatCol);
            out.push_back('\n');
        }
    }
    t.Line("#Type          Stat                     Min            Max            Step");
    for (const auto& [stat, range] : net.mTrjStatsRange) {
        Col(out, "RANGE", kCol);
        Col(out, stat, kStatCol);
        for (std::size_t i = 0; i < 3; ++i) NumCol(out, i < range.size() ? range[i] : 0.0f);
        out.push_back('\n');
    }
    t.Line("#Type          Stat                     Value          Pcn");
    for (const auto& [stat, table] : net.mTrjStatsSingle) {
        for (const auto& [value, pcn] : table) {
            Col(out, "SINGLE", kCol);
            Col(out, stat, kStatCol);
            NumCol(out, value);
            NumCol(out, pcn);
            out.push_back('\n');
        }
    }
    t.Line("#Type          Stat1                    Stat2                    Value1         Value2         Pcn");
    net.mTrjStatsPair.ForEachTable(
        [&out, &t](const std::string& first, const std::string& second, std::span<const TrjStatPairs::Cell> cells) {
            for (const TrjStatPairs::Cell& c : cells) {
                Col(out, "PAIR", kCol);
                Col(out, first, kStatCol);
                Col(out, second, kStatCol);
                NumCol(out, c.x);
                NumCol(out, c.y);
                NumCol(out, c.value);
                out.push_back('\n');
            }
            t.RowDone();
        });
    t.Line("END TRJSTATS");
}

void FormatStoredStructures(const VGRClass& net, TextOut& t)
{
    for (const auto& [name, packed] : net.mStoredPdbs) {
        t.Line("BEG COORD " + name);
        t.out.append(FailOnInputError(
            [&] { return DecompressStringBounded(packed, kMaxInflatedBytes); },
            [&](const char* why) { return "error: invalid coordinate data stored for " + name + ": " + why; }));
        t.out.push_back('\n');
        t.Line("END COORD " + name);
        t.RowDone();
    }
}

// The text up to the correlation rows, and the text after them.
void FormatBeforeCorrelations(const VGRClass& net, TextOut& t)
{
    FormatHeader(net, t);
    FormatMap(net, t);
    FormatLinksAndHubs(net, t);
    OpenCorrelations(t);
}

void FormatAfterCorrelations(const VGRClass& net, TextOut& t)
{
    t.Line("END CORR");
    FormatTrjStats(net, t);
    FormatStoredStructures(net, t);
    t.out.push_back('\n');
}

}  // namespace

std::string FormatTextNetwork(const VGRClass& net)
{
    std::string out;
    const std::function<void(std::string&)> none;
    TextOut t{out, none};
    FormatBeforeCorrelations(net, t);
    net.mLinkCorr.ForEachEntry([&t](const std::string& key, float corr) { FormatCorrRow(t, key, corr); });
    FormatAfterCorrelations(net, t);
    return out;
}

TextNetworkFileWriter::TextNetworkFileWriter(const VGRClass& net)
    : fileName_(CompleteNetworkFileName(net)), writer_(fileName_), background_(std::make_unique<BackgroundWriter>(writer_))
{
    drain_ = [this](std::string& text) {
        if (!background_->Write(text)) Failed();
    };
    out_.reserve(std::size_t{1} << 21);
    TextOut t{out_, drain_};
    FormatBeforeCorrelations(net, t);
    format_ = std::make_unique<BackgroundJobs>();
}

void TextNetworkFileWriter::CorrRow(std::string_view key, float corr)
{
    gathered_.keys.append(key);
    gathered_.ends.emplace_back(gathered_.keys.size(), corr);
    if (gathered_.ends.size() >= 16384) FormatGathered();
}

void TextNetworkFileWriter::FormatGathered()
{
    format_->Wait();
    std::swap(gathered_, formatting_);
    gathered_.keys.clear();
    gathered_.ends.clear();
    format_->Run([this] {
        TextOut t{out_, drain_};
        const std::string_view keys(formatting_.keys);
        std::size_t start = 0;
        for (const auto& [end, corr] : formatting_.ends) {
            FormatCorrRow(t, keys.substr(start, end - start), corr);
            start = end;
        }
    });
}

void TextNetworkFileWriter::Finish(const VGRClass& net)
{
    if (!gathered_.ends.empty()) FormatGathered();
    format_->Wait();
    TextOut t{out_, drain_};
    FormatAfterCorrelations(net, t);
    drain_(out_);
    out_.clear();
    if (!background_->Wait() || !writer_.Commit()) Failed();
}

void TextNetworkFileWriter::Failed() const
{
    Fail("unable to write file: " + fileName_ + ": " + writer_.ErrorText());
}

void WriteTextNetwork(const VGRClass& net)
{
    // Streamed into the file: the text of a network with millions of
    // correlation rows is never held whole.
    TextNetworkFileWriter writer(net);
    net.mLinkCorr.ForEachEntry([&writer](const std::string& key, float corr) { writer.CorrRow(key, corr); });
    writer.Finish(net);
}

namespace {

// Refuses the first CORR row of `content` that repeats the pair of an earlier
// row. Only for rows out of key order, which no writer writes: in order, a
// repeated pair follows its first row and the reader refuses it there.
void RefuseRepeatedCorrRows(const std::string& content, const std::string& fileName)
{
    std::unordered_map<std::string, long long> lines;
    std::vector<std::string_view> words;
    bool inCorr = false, inCoord = false;
    std::string_view rest(content);
    for (long long number = 1; !rest.empty(); ++number) {
        const std::size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
        if (inCoord) {
            inCoord = !Contains(line, "END COORD ");
            continue;
        }
        if (line == "BEG CORR" || line == "END CORR") {
            inCorr = line == "BEG CORR";
            continue;
        }
        if (inCorr && !line.empty() && line[0] != '#') {
            Words(line, words);
            if (words.size() < 2) continue;  // refused by the reader before
            std::string_view x = words[0], y = words[1];
            if (y < x) std::swap(x, y);
            const auto [first, fresh] =
                lines.try_emplace(std::string(x) + kLinkKeySep + std::string(y), number);
            if (!fresh)
                Fail("error: invalid or corrupted file: " + fileName + ": line " + std::to_string(number) +
                     ": the correlation " + Shown(words[0]) + " " + Shown(words[1]) + " is listed twice (first on line " +
                     std::to_string(first->second) + ")");
        }
        inCoord = Contains(line, "BEG COORD ");
    }
}

// The lines of the stream handed to the reader, read in blocks; a line cut
// by the end of a block is carried over.
void ReadLinesOfStream(std::istream& in, TextReader& reader)
{
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::string buffer;
    std::size_t carried = 0;
    long long number = 0;
    // The offset in the file of the buffer's first byte.
    const std::streamoff at = in.tellg();
    std::uint64_t base = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    for (;;) {
        buffer.resize(carried + kBlock);
        in.read(buffer.data() + carried, static_cast<std::streamsize>(kBlock));
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        const std::size_t filled = carried + static_cast<std::size_t>(got);
        std::size_t start = 0;
        while (const void* nl = std::memchr(buffer.data() + start, '\n', filled - start)) {
            const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nl) - buffer.data());
            reader.LineAt(base + start);
            reader.Line(std::string_view(buffer.data() + start, end - start), ++number);
            start = end + 1;
        }
        carried = filled - start;
        std::memmove(buffer.data(), buffer.data() + start, carried);
        base += start;
    }
    if (in.bad()) throw std::runtime_error("read error");
    reader.LineAt(base);
    if (carried > 0) reader.Line(std::string_view(buffer.data(), carried), ++number);
}

// The steps of both whole text loads after the checks of the last line.
void FinishTextLoad(VGRClass& net, const TextReader& reader, const std::string& fileName)
{
    WarnCorrelationsLeftOut(reader.CorrRowsDropped(), fileName);
    PrintTimer();
    StartTimer("Net Calc Time");
    RebuildDerivedStructure(net, true, vgrenv.bDebugFlag);
    net.iNumOfLinks = static_cast<int>(net.vsLinks.size());
}

// The steps of both text readers before the first line: the load options
// stored in the network and the labels read.
std::map<std::string, std::string> StartTextLoad(VGRClass& net, const std::string& fileName, const LoadParams& params)
{
    StartTimer("Function");
    net.sSourceFile = fileName;
    net.sType = "VGR";
    net.bGlyFlag = params.bGlyFlag;
    net.fMinFreq = params.fMinFreq;
    net.fMinCons = params.fMinCons;
    net.sMergeClust = params.sMergeClust;
    net.fMinCorr = 0.0f;
    net.fMinRec = 0.0f;
    net.iNumOfNets = -1;
    net.sMol = net.sMapPdb = params.sMapPdb;
    std::map<std::string, std::string> labels;
    if (!params.sLabFile.empty()) {
        net.sLab = params.sLabFile;
        labels = net.LoadLabFile(params.sLabFile);
    }
    StartTimer("Reading File");
    return labels;
}

}  // namespace

void ParseTextNetwork(VGRClass& net, const std::string& content, const std::string& fileName,
                      const LoadParams& params)
{
    const std::map<std::string, std::string> labels = StartTextLoad(net, fileName, params);
    TextReader reader(net, labels, params, fileName);
    std::string_view rest(content);
    long long number = 0;
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        if (nl == std::string_view::npos) {
            reader.Line(rest, ++number);
            break;
        }
        reader.Line(rest.substr(0, nl), ++number);
        rest.remove_prefix(nl + 1);
    }
    reader.Finish();
    if (!reader.CorrRowsAscending()) RefuseRepeatedCorrRows(content, fileName);
    FinishTextLoad(net, reader, fileName);
}

bool ScanTextNetwork(VGRClass& net, std::istream& in, const std::string& fileName, const LoadParams& params,
                     std::uint64_t& corrPairs)
{
    const std::map<std::string, std::string> labels = StartTextLoad(net, fileName, params);
    TextReader reader(net, labels, params, fileName);
    reader.CountCorrRowsOnly();
    ReadLinesOfStream(in, reader);
    reader.Finish();
    PrintTimer();
    corrPairs = reader.CorrRows();
    // Rows out of order may repeat a pair: the whole load looks for one.
    if (!reader.CorrRowsAscending()) return false;
    WarnCorrelationsLeftOut(reader.CorrRowsDropped(), fileName);
    return true;
}

bool StreamTextNetwork(VGRClass& net, std::istream& in, const std::string& fileName, const LoadParams& params,
                       const std::function<void(std::string_view, float)>& pair, std::shared_ptr<const SharedFd> file)
{
    if (!params.sLabFile.empty()) throw std::logic_error("a streamed load takes no labels");
    const std::map<std::string, std::string> labels = StartTextLoad(net, fileName, params);
    TextReader reader(net, labels, params, fileName);
    reader.HandCorrRowsTo(pair);
    if (file != nullptr) reader.LeavePairRowsIn(std::move(file));
    try {
        ReadLinesOfStream(in, reader);
    } catch (const CorrRowsOutOfOrder&) {
        return false;
    } catch (const PairRowsOutOfOrder&) {
        return false;
    }
    reader.Finish();
    if (!reader.CorrRowsAscending()) return false;
    FinishTextLoad(net, reader, fileName);
    return true;
}
