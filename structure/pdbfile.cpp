#include "structure/pdbfile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <unordered_map>
#include <utility>

#include "util/error.h"

namespace {

std::string_view WithoutCarriageReturn(std::string_view line)
{
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool IsModelLine(std::string_view line)
{
    line = WithoutCarriageReturn(line);
    return line == "MODEL" || line.substr(0, 6) == "MODEL ";
}

bool IsEndModelLine(std::string_view line) { return line.substr(0, 6) == "ENDMDL"; }

}  // namespace

std::string PdbNoAtomsError(const std::string& fileName, std::int64_t models)
{
    return std::string("no atom records in ") + (models > 0 ? "the first model of " : "") + "PDB file: " + fileName;
}

namespace {

// Where a line stands in the model rule.
enum class ModelPlace { Later, FirstOrNone, Outside };

// The model rule, line by line.
class ModelRule {
public:
    ModelPlace Place(std::string_view line)
    {
        if (IsModelLine(line)) {
            ++models_;
            inLater_ = models_ >= 2;
            inFirst_ = !inLater_;
            return inLater_ ? ModelPlace::Later : ModelPlace::FirstOrNone;
        }
        if (inLater_) {
            if (IsEndModelLine(line)) inLater_ = false;
            return ModelPlace::Later;
        }
        const bool outside = !inFirst_;
        if (IsEndModelLine(line)) inFirst_ = false;
        return outside ? ModelPlace::Outside : ModelPlace::FirstOrNone;
    }
    std::int64_t Models() const { return models_; }

private:
    std::int64_t models_ = 0;
    bool inFirst_ = false;
    bool inLater_ = false;
};

// Calls `line(number, line, rest)` for every line of the text with its
// number (from 1), the text of the line with its line end, and the text
// after it.
template <class Line>
void ForEachLine(std::string_view text, Line&& line)
{
    std::int64_t number = 0;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        end = end == std::string_view::npos ? text.size() : end + 1;
        line(++number, text.substr(from, end - from), text.substr(end));
        from = end;
    }
}

std::string_view WithoutLineEnd(std::string_view line)
{
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return WithoutCarriageReturn(line);
}

// A text field of at most 8 columns with every blank removed, held in place
// so that the rules below allocate nothing per record.
class ShortField {
public:
    ShortField() = default;
    ShortField(std::string_view line, std::size_t start, std::size_t len)
    {
        for (char c : PdbRawField(line, start, len))
            if (c != ' ') text_[size_++] = c;
    }
    std::string_view View() const { return {text_, size_}; }
    bool operator==(const ShortField& other) const { return View() == other.View(); }

private:
    char text_[8] = {};
    unsigned char size_ = 0;
};

// What the numbering rules read of a record: its residue columns (name,
// chain, number and insertion code, columns 18-27, as written), its chain
// (chain and segment) and its number as written.
struct ResiduePlace {
    std::string_view sColumns;
    ShortField chain, segment, number;

    explicit ResiduePlace(std::string_view line)
        : sColumns(PdbRawField(line, 17, 10)), chain(line, 21, 1), segment(line, 72, 4), number(line, 22, 4)
    {
    }
    // One key per chain and segment (a chain is at most 1 character, a
    // segment at most 4).
    std::uint64_t ChainKey() const
    {
        std::uint64_t key = chain.View().size() | static_cast<std::uint64_t>(segment.View().size()) << 4;
        int shift = 8;
        for (char c : chain.View()) key |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (shift += 8);
        shift = 16;
        for (char c : segment.View()) key |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (shift += 8);
        return key;
    }
    // A record begins a residue when its residue columns or its segment
    // differ from those of the record before.
    bool SameResidue(const ResiduePlace& other) const
    {
        return sColumns == other.sColumns && segment == other.segment;
    }
};

// The value of a number of digits only (at most 4 of them), or -1.
int DigitsValue(std::string_view number)
{
    if (number.empty()) return -1;
    int value = 0;
    for (char c : number) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool IsRestartNumber(std::string_view number) { return number == "0" || number == "1"; }

// Residue numbers that fold within a chain (chain and segment): a chain that
// counts up to 9999 and starts again from 0 or 1, where the numbers from the
// restart on meet a number already read in the chain, goes on counting
// (10000 is added per fold).
class FoldRule {
public:
    // What is added to the number of a record as written (0 for none), with
    // `fresh` telling that the record begins a residue; `models` is the model
    // rule once the record is read, and `rest` the text after its line, for
    // a look ahead at a restart.
    std::int64_t Offset(const ResiduePlace& place, bool fresh, std::string_view rest, const ModelRule& models)
    {
        const std::uint64_t key = place.ChainKey();
        if (current_ == nullptr || key != currentKey_) {
            current_ = &chains_[key];
            currentKey_ = key;
        }
        Chain& c = *current_;
        const std::string_view written = place.number.View();
        if (fresh && c.bLast9999 && IsRestartNumber(written) && RestartMeets(c, key, place, rest, models)) {
            c.iOffset += 10000;
            c.seen.clear();
        }
        c.bLast9999 = written == "9999";
        Mark(c, DigitsValue(written));
        return c.iOffset;
    }

private:
    struct Chain {
        bool bLast9999 = false;
        std::int64_t iOffset = 0;
        // The numbers (as written, of digits only) read since the last fold,
        // one bit each, up to the largest.
        std::vector<std::uint64_t> seen;
    };

    static void Mark(Chain& c, int number)
    {
        if (number < 0) return;
        const std::size_t word = static_cast<std::size_t>(number) / 64;
        if (word >= c.seen.size()) c.seen.resize(word + 1, 0);
        c.seen[word] |= std::uint64_t{1} << (number % 64);
    }
    static bool Seen(const Chain& c, int number)
    {
        const std::size_t word = static_cast<std::size_t>(number) / 64;
        return number >= 0 && word < c.seen.size() && (c.seen[word] >> (number % 64) & 1) != 0;
    }

    // Whether the records of the chain from the restart `place` up to the
    // chain's next restart meet a number read before. The records are those
    // the model rule reads, as the reading itself goes on.
    static bool RestartMeets(const Chain& c, std::uint64_t key, const ResiduePlace& place, std::string_view rest,
                             ModelRule models)
    {
        if (Seen(c, DigitsValue(place.number.View()))) return true;
        ResiduePlace before = place;
        bool last9999 = false;
        std::size_t from = 0;
        while (from < rest.size()) {
            std::size_t end = rest.find('\n', from);
            end = end == std::string_view::npos ? rest.size() : end + 1;
            const std::string_view line = WithoutLineEnd(rest.substr(from, end - from));
            from = end;
            if (models.Place(line) == ModelPlace::Later || !IsPdbAtomRecordLine(line)) continue;
            const ResiduePlace next(line);
            const bool fresh = !next.SameResidue(before);
            before = next;
            if (next.ChainKey() != key) continue;
            const std::string_view written = next.number.View();
            if (fresh && last9999 && IsRestartNumber(written)) return false;
            if (Seen(c, DigitsValue(written))) return true;
            last9999 = written == "9999";
        }
        return false;
    }

    std::unordered_map<std::uint64_t, Chain> chains_;
    Chain* current_ = nullptr;
    std::uint64_t currentKey_ = 0;
};

// Residues that occur again after other residues: a record belongs to the
// residue of the record before it when chain, segment, name, number and
// insertion code are equal; a later record of a residue seen before, but not
// just before, begins a re-occurrence. It tells whether the record begins a
// residue.
class AgainRule {
public:
    bool Add(const PdbAtomRecord& rec, std::int64_t line, std::vector<PdbReadReport::Again>& again)
    {
        const std::string_view code = rec.sInsertion == " " ? std::string_view() : std::string_view(rec.sInsertion);
        if (any_ && rec.sChain == chain_ && rec.sSegment == segment_ && rec.sResName == name_ &&
            rec.sResNum == number_ && code == code_) {
            if (current_ != kNone) again[current_].vLines.back().second = line;
            return false;
        }
        any_ = true;
        chain_ = rec.sChain;
        segment_ = rec.sSegment;
        name_ = rec.sResName;
        number_ = rec.sResNum;
        code_ = code;
        std::string key = rec.sChain + '\x1f' + rec.sSegment + '\x1f' + rec.sResName + '\x1f' + rec.sResNum + '\x1f' +
                          code_;
        auto [it, fresh] = seen_.try_emplace(std::move(key), kNone);
        current_ = kNone;
        if (fresh) return true;
        if (it->second == kNone) {
            it->second = again.size();
            again.push_back({MakeNodeId(rec), rec.sResName, rec.sResNum, code_, rec.sChain, rec.sSegment, {}});
        }
        current_ = it->second;
        again[current_].vLines.emplace_back(line, line);
        return true;
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::unordered_map<std::string, std::size_t> seen_;  // residue -> its entry of `again`, kNone for none yet
    bool any_ = false;
    std::string chain_, segment_, name_, number_, code_;  // the residue of the last record
    std::size_t current_ = kNone;
};

// A residue whose name runs into column 21, added to the long names of the
// report; `nodeId` is the node of the residue.
void AddLongName(std::string_view line, const PdbAtomRecord& rec, const std::string& nodeId,
                 std::vector<PdbReadReport::LongName>& names)
{
    if (line.size() <= 20 || line[20] == ' ') return;
    std::string name;
    for (char c : PdbRawField(line, 17, 4))
        if (c != ' ') name.push_back(c);
    auto it = std::find_if(names.begin(), names.end(),
                           [&](const PdbReadReport::LongName& n) { return n.sName == name && n.sCode == rec.sResName; });
    if (it == names.end()) it = names.insert(names.end(), {name, rec.sResName, {}});
    it->vNodeIds.push_back(nodeId);
}

// A residue read as no standard one whose name as written is a force
// field's spelling of one, or of water, added to the force-field names of
// the report; `nodeId` is the node of the residue.
void AddForceFieldName(std::string_view line, const PdbAtomRecord& rec, const std::string& nodeId,
                       std::vector<PdbReadReport::ForceFieldName>& names)
{
    if (PdbResidueCode1(rec.sResName) != "?") return;
    std::string name;
    if (line.size() > 20 && line[20] != ' ') {
        for (char c : PdbRawField(line, 17, 4))
            if (c != ' ') name.push_back(c);
    } else {
        name = rec.sResName;
    }
    auto it = std::find_if(names.begin(), names.end(),
                           [&](const PdbReadReport::ForceFieldName& n) { return n.sName == name && n.sCode == rec.sResName; });
    if (it == names.end()) {
        std::string standard = ForceFieldStandardName(name);
        if (standard.empty()) return;
        it = names.insert(names.end(), {name, rec.sResName, std::move(standard), {}});
    }
    it->vNodeIds.push_back(nodeId);
}

// What the one reading hands to its caller for each line it reads.
enum class LineKind { Other, Atom };

// The one reading: the model rule, the refusal of damaged records and the
// fold rule over every line. `line(number, line, kind, offset, xyz)`
// gets every line the model rule reads; `offset` is what the fold rule adds
// to the number of an atom record, `xyz` its coordinates.
template <class Line>
void ReadLines(std::string_view text, const std::string& fileName, PdbRecordCheck check, const std::string& faultPrefix,
               PdbReadReport& report, Line&& line)
{
    ModelRule models;
    FoldRule folds;
    std::int64_t outside = 0;
    ResiduePlace before{std::string_view()};
    ForEachLine(text, [&](std::int64_t number, std::string_view raw, std::string_view rest) {
        const std::string_view row = WithoutLineEnd(raw);
        if (!IsPdbAtomRecordLine(row)) {
            if (models.Place(row) != ModelPlace::Later) line(number, row, LineKind::Other, 0, nullptr);
            return;
        }
        float xyz[3];
        if (check == PdbRecordCheck::Refuse) {
            if (!PdbCoordFault(row, xyz).empty())
                Fail(faultPrefix + PdbCoordError(row, static_cast<std::size_t>(number), fileName));
        } else {
            xyz[0] = PdbCoordField(row, 30);
            xyz[1] = PdbCoordField(row, 38);
            xyz[2] = PdbCoordField(row, 46);
        }
        const ModelPlace place = models.Place(row);
        if (place == ModelPlace::Later) return;
        const ResiduePlace residue(row);
        const bool fresh = !residue.SameResidue(before);
        before = residue;
        const std::int64_t offset = folds.Offset(residue, fresh, rest, models);
        if (offset != 0 && fresh && DigitsValue(residue.number.View()) >= 0) ++report.iContinued;
        ++report.iAtoms;
        if (place == ModelPlace::Outside) ++outside;
        line(number, row, LineKind::Atom, offset, xyz);
    });
    report.iModels = models.Models();
    report.iOutside = report.iModels > 0 ? outside : 0;
}

std::string LinesText(const std::vector<std::pair<std::int64_t, std::int64_t>>& lines)
{
    std::vector<std::string> shown;
    for (const auto& [first, last] : lines)
        shown.push_back(std::to_string(first) + (last == first ? std::string() : "-" + std::to_string(last)));
    return (lines.size() == 1 && lines[0].first == lines[0].second ? "line " : "lines ") + PdbListText(shown);
}

}  // namespace

std::vector<std::string> PdbReadReport::Notes(const std::string& file) const
{
    std::vector<std::string> notes;
    if (iModels >= 2) notes.push_back("note: " + file + " holds " + std::to_string(iModels) + " models; the first is used");
    if (iOutside > 0)
        notes.push_back("note: " + file + " holds " + std::to_string(iOutside) +
                        " atom records outside its MODEL blocks; they are read with the first model");
    if (iContinued > 0)
        notes.push_back("note: " + file + " numbers its residues from 0 or 1 again after 9999; " +
                        std::to_string(iContinued) + " residues are read with the numbers continued (10000, 10001, ...)");
    return notes;
}

std::vector<std::string> PdbReadReport::FoldWarnings(const std::function<bool(const std::string&)>& isNode) const
{
    constexpr std::size_t kShown = 10;
    std::vector<std::string> lines = folds.Warnings(isNode);
    std::size_t again = 0;
    for (const Again& a : vAgain) {
        if (isNode && !isNode(a.sNodeId)) continue;
        if (++again > kShown) continue;
        lines.push_back("warning: residue " + a.sName + " " + a.sNumber + a.sInsertion + PdbResiduePlaceText(a.sChain, a.sSegment) +
                        " occurs again after other residues (" + LinesText(a.vLines) + ") and is read into the one node " +
                        a.sNodeId + "; give each copy a chain or a number of its own to keep them apart");
    }
    if (again > kShown)
        lines.push_back("warning: " + std::to_string(again - kShown) +
                        " more residues occur again after other residues and are read into the node of their first "
                        "records");
    return lines;
}

std::vector<std::string> PdbReadReport::NameFoldWarnings(const std::function<bool(const std::string&)>& isNode) const
{
    // The codes in the order of their first long name, each with the names
    // read as it that name a node.
    std::vector<std::pair<std::string, std::vector<std::string>>> codes;
    for (const LongName& n : vLongNames) {
        if (isNode && std::none_of(n.vNodeIds.begin(), n.vNodeIds.end(), isNode)) continue;
        auto it = std::find_if(codes.begin(), codes.end(), [&n](const auto& c) { return c.first == n.sCode; });
        if (it == codes.end()) it = codes.insert(codes.end(), {n.sCode, {}});
        it->second.push_back(n.sName);
    }
    std::vector<std::string> lines;
    for (auto& [code, names] : codes) {
        if (names.size() < 2) continue;
        std::sort(names.begin(), names.end());
        lines.push_back("warning: residue names " + PdbListText(names) + " are read as the one code " + code +
                        " (columns 18-20), which takes one normalisation factor; give them 3-letter names of their "
                        "own, and their factors with -param code:factor, to keep them apart");
    }
    return lines;
}

std::vector<std::string> PdbReadReport::ForceFieldNameWarnings(const std::function<bool(const std::string&)>& isNode) const
{
    // Each name once, with the code it is read as and the name it spells.
    std::vector<std::string> names;
    for (const ForceFieldName& n : vForceFieldNames) {
        if (isNode && std::none_of(n.vNodeIds.begin(), n.vNodeIds.end(), isNode)) continue;
        names.push_back(n.sName + " (" + n.sStandard +
                        (n.sCode == n.sName ? std::string() : ", read as the code " + n.sCode) + ")");
    }
    if (names.empty()) return {};
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return {"warning: force-field spellings of standard residues and of water are read as other molecules (\"?\" "
            "nodes, as ligands are), with normalisation factors of their own: " +
            PdbListText(names) +
            "; give them their standard 3-letter names to read them as residues and water, or their factors with "
            "-param code:factor"};
}

std::vector<std::string> PdbReadReport::NetworkWarnings(const std::function<bool(const std::string&)>& isNode) const
{
    std::vector<std::string> lines = FoldWarnings(isNode);
    for (std::string& line : NameFoldWarnings(isNode)) lines.push_back(std::move(line));
    for (std::string& line : ForceFieldNameWarnings(isNode)) lines.push_back(std::move(line));
    return lines;
}

std::string PdbContinuedNumber(const std::string& written, std::int64_t offset)
{
    const int value = offset != 0 ? DigitsValue(written) : -1;
    return value >= 0 ? std::to_string(value + offset) : written;
}

PdbReadReport ReadPdbAtoms(std::string_view text, const std::string& fileName, PdbRecordCheck check,
                           const std::function<void(const PdbAtom&)>& take, const std::string& faultPrefix)
{
    PdbReadReport report;
    AgainRule again;
    PdbAtom atom;
    ReadLines(text, fileName, check, faultPrefix, report,
              [&](std::int64_t number, std::string_view line, LineKind kind, std::int64_t offset, const float* xyz) {
                  if (kind != LineKind::Atom) return;
                  atom.iLine = number;
                  atom.sLine = line;
                  PdbAtomRecord& rec = atom.rec;
                  ReadPdbAtomRecord(line, rec, {xyz[0], xyz[1], xyz[2]});
                  if (offset != 0) rec.sResNum = PdbContinuedNumber(rec.sResNum, offset);
                  atom.iNumberOffset = offset;
                  atom.bAltLocPasses = PassesAltLocTest(rec);
                  if (atom.bAltLocPasses && again.Add(rec, number, report.vAgain)) {
                      const std::string nodeId = MakeNodeId(rec);
                      report.folds.Add(nodeId, rec.sChain, rec.sSegment, rec.sResName, rec.sResNum, rec.sInsertion);
                      AddLongName(line, rec, nodeId, report.vLongNames);
                      AddForceFieldName(line, rec, nodeId, report.vForceFieldNames);
                  }
                  if (take) take(atom);
              });
    return report;
}

PdbReadReport ReadPdbLines(std::string_view text, const std::string& fileName, PdbRecordCheck check,
                           const std::function<void(const PdbLine&)>& take, const std::string& faultPrefix)
{
    PdbReadReport report;
    PdbLine out;
    ReadLines(text, fileName, check, faultPrefix, report,
              [&](std::int64_t number, std::string_view line, LineKind kind, std::int64_t, const float* xyz) {
                  out.iLine = number;
                  out.sLine = line;
                  out.bAtom = kind == LineKind::Atom;
                  out.bAltLocPasses = out.bAtom && PassesAltLocTest(PdbRawField(line, 16, 1));
                  out.fX = out.bAtom ? xyz[0] : 0.0f;
                  out.fY = out.bAtom ? xyz[1] : 0.0f;
                  out.fZ = out.bAtom ? xyz[2] : 0.0f;
                  if (take) take(out);
              });
    return report;
}

std::size_t PdbAtomLineCount(std::string_view text)
{
    std::size_t count = 0;
    ForEachLine(text, [&count](std::int64_t, std::string_view line, std::string_view) {
        if (IsPdbAtomRecordLine(WithoutLineEnd(line))) ++count;
    });
    return count;
}

std::string PdbFileText(const std::string& path, const std::string& readFailure)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(readFailure);
    std::string text = PdbStreamText(in);
    if (in.bad()) Fail(readFailure);
    return text;
}

PdbStructure PdbStructure::ReadFile(const std::string& path, const std::string& fileName, PdbRecordCheck check,
                                    const std::string& readFailure, const std::string& faultPrefix)
{
    PdbStructure s;
    s.fileName_ = fileName;
    s.text_ = std::make_unique<std::string>(PdbFileText(path, readFailure));
    s.atoms_.reserve(PdbAtomLineCount(*s.text_));
    s.report_ = ReadPdbAtoms(*s.text_, fileName, check, [&s](const PdbAtom& atom) { s.atoms_.push_back(atom); },
                             faultPrefix);
    return s;
}

PdbReadReport ReadPdbAtomsOfFile(const std::string& path, const std::string& fileName, PdbRecordCheck check,
                                 const std::function<void(const PdbAtom&)>& take, const std::string& readFailure,
                                 const std::string& faultPrefix)
{
    return ReadPdbAtoms(PdbFileText(path, readFailure), fileName, check, take, faultPrefix);
}

std::string PdbStreamText(std::istream& in)
{
    std::string text;
    // A file is read into its place at once; what a stream that cannot tell
    // its size holds, or what a file grew by, follows in blocks.
    std::streambuf* buf = in.rdbuf();
    const std::streamoff here = buf ? static_cast<std::streamoff>(buf->pubseekoff(0, std::ios::cur, std::ios::in)) : -1;
    const std::streamoff end = here >= 0 ? static_cast<std::streamoff>(buf->pubseekoff(0, std::ios::end, std::ios::in)) : -1;
    if (here >= 0 && end > here && buf->pubseekpos(here, std::ios::in) == here) {
        text.resize(static_cast<std::size_t>(end - here));
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<std::size_t>(in.gcount()));
        if (!in) return text;
    }
    char block[1 << 16];
    while (in.read(block, sizeof block) || in.gcount() > 0) text.append(block, static_cast<std::size_t>(in.gcount()));
    return text;
}

std::string PdbFirstModelText(std::string_view text)
{
    ModelRule models;
    std::string out;
    out.reserve(text.size());
    ForEachLine(text, [&](std::int64_t, std::string_view line, std::string_view) {
        if (models.Place(WithoutLineEnd(line)) != ModelPlace::Later) out += line;
    });
    return out;
}
