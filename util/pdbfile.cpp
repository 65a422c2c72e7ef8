/*
 * Reads the atom records of PDB text by fixed columns and collects what the user should be told
 * about the file. ReadPdbAtoms splits the text into lines, lets ModelRule drop the records of
 * later models, fills a PdbAtom, lets WrapRule continue restarted residue numbers and hands the
 * atom to the caller's callback. On the way PdbNodeFolds and AgainRule gather residues that share
 * a node or occur again, and the returned PdbReadReport words them as notes and warnings.
 * ModelRule must see the lines in file order, since MODEL and ENDMDL lines set its state.
 */
#include "util/pdbfile.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <utility>

#include "util/error.h"
#include "util/strings.h"

namespace {

std::string_view WithoutCarriageReturn(std::string_view line)
{
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool IsModelLine(std::string_view line)
{
    line = WithoutCarriageReturn(line);
    // The blank after the word is required, so a longer word that merely begins with MODEL does
    // not open a model.
    return line == "MODEL" || line.substr(0, 6) == "MODEL ";
}

bool IsEndModelLine(std::string_view line) { return line.substr(0, 6) == "ENDMDL"; }

// "a", "a and b", "a, b and c".
std::string ListText(const std::vector<std::string>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

// " of chain A and segment S", "" for neither.
std::string PlaceText(const std::string& chain, const std::string& segment)
{
    std::vector<std::string> place;
    if (!chain.empty()) place.push_back("chain " + chain);
    if (!segment.empty()) place.push_back("segment " + segment);
    return place.empty() ? std::string() : " of " + ListText(place);
}

}  // namespace

bool IsPdbAtomRecordLine(std::string_view line)
{
    const std::string_view head = line.substr(0, 6);
    // A line that holds just the six-column record name is not a record.
    return line.size() > 6 && (head == "ATOM  " || head == "HETATM");
}

bool IsPdbResidueNumber(std::string_view pos)
{
    // A blank number field is accepted, as PdbTextField turns it into an empty string.
    if (pos.empty()) return true;
    auto all = [](std::string_view s, auto&& test) {
        for (char c : s)
            if (!test(static_cast<unsigned char>(c))) return false;
        return true;
    };
    auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    const std::string_view digits = pos[0] == '-' ? pos.substr(1) : pos;
    // A leading minus is allowed but needs a digit after it. Nine digits at most keep the value
    // within a 32-bit integer.
    if (!digits.empty() && digits.size() <= 9 && all(digits, digit)) return true;
    if (pos.size() != 4) return false;
    auto upper = [&](unsigned char c) { return digit(c) || (c >= 'A' && c <= 'Z'); };
    auto lower = [&](unsigned char c) { return digit(c) || (c >= 'a' && c <= 'z'); };
    const unsigned char first = static_cast<unsigned char>(pos[0]);
    // A number that begins with a letter must be four characters long and keep to one case: "A000"
    // and "a00f" pass, "A00f" does not.
    if (first >= 'A' && first <= 'Z') return all(pos.substr(1), upper);
    if (first >= 'a' && first <= 'z') return all(pos.substr(1), lower);
    return false;
}

std::string_view PdbRawField(std::string_view line, std::size_t start, std::size_t len)
{
    // substr throws when the start lies beyond the end, so a short line is answered with an empty
    // field here. A field that is only partly there comes back shortened.
    if (start >= line.size()) return {};
    return line.substr(start, len);
}

std::string PdbTextField(std::string_view line, std::size_t start, std::size_t len)
{
    std::string_view raw = PdbRawField(line, start, len);
    std::string out;
    out.reserve(raw.size());
    // Blanks inside the field go as well as those around it: " C A" becomes "CA".
    for (char c : raw)
        if (c != ' ') out.push_back(c);
    return out;
}

// A field without a readable number gives 0 and no message. ReadPdbAtoms catches such fields
// beforehand through PdbCoordError when its check is Refuse.
float PdbCoordField(std::string_view line, std::size_t start)
{
    // Copy the field so that strtod cannot read past its end.
    std::string field(PdbRawField(line, start, 8));
    return static_cast<float>(std::strtod(field.c_str(), nullptr));
}

namespace {

// The fault of one coordinate field: "" when its text, blanks around it
// removed, is a decimal number (digits, sign, point, exponent; no nan, inf or
// hexadecimal form) whose float value is finite.
std::string FieldFault(std::string_view line, std::size_t start, const char* axis)
{
    std::string_view raw = PdbRawField(line, start, 8);
    while (!raw.empty() && std::isspace(static_cast<unsigned char>(raw.front()))) raw.remove_prefix(1);
    while (!raw.empty() && std::isspace(static_cast<unsigned char>(raw.back()))) raw.remove_suffix(1);
    const std::string field = std::string("the ") + axis + " field";
    if (raw.empty()) return field + " is empty";
    const std::string text(raw);
    // strtod would also take nan, inf and hexadecimal forms, so the characters are tested first.
    // The end test below then refuses text such as "1.2.3" or "1-2", where strtod stops early.
    const bool decimal = text.find_first_not_of("0123456789+-.eE") == std::string::npos;
    char* end = nullptr;
    // The value is judged after narrowing to float: 1e39 is finite as a double but becomes
    // infinite as an IEEE float and is refused.
    const float value = decimal ? static_cast<float>(std::strtod(text.c_str(), &end)) : 0.0f;
    if (!decimal || end != text.c_str() + text.size() || !std::isfinite(value))
        return field + " ``" + text + "'' is not a finite number";
    if (!PdbCoordFits(value)) {
        char shown[64];
        std::snprintf(shown, sizeof shown, "%.0f", static_cast<double>(value));
        return field + " ``" + text + "'' does not fit the 8 columns of a coordinate once read (as a float it is " +
               shown + ")";
    }
    return "";
}

}  // namespace

std::string PdbCoordFault(std::string_view line)
{
    // Other lines have no fault by definition, so a caller may pass lines of any kind.
    if (!IsPdbAtomRecordLine(line)) return "";
    // The pairs are zero-based column offsets. Checking stops at the first faulty axis, so one
    // message is given per record.
    for (const auto& [start, axis] : {std::pair<std::size_t, const char*>{30, "x"}, {38, "y"}, {46, "z"}}) {
        std::string fault = FieldFault(line, start, axis);
        if (!fault.empty()) return fault;
    }
    // The residue number becomes the position of a node, which a network
    // file holds only as a number.
    const std::string resNum = PdbTextField(line, 22, 4);
    if (!IsPdbResidueNumber(resNum))
        return "the residue number field ``" + std::string(PdbRawField(line, 22, 4)) + "'' is not a residue number";
    return "";
}

// Measures the whole-number part with its sign, since decimals can be dropped to fit but these
// characters cannot. The text 99999999 has eight characters, yet as a float it becomes 100000000,
// which has nine and does not fit.
bool PdbCoordFits(float value)
{
    // The largest float prints as 39 digits, so 64 bytes hold any finite value with its sign.
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%.0f", static_cast<double>(value));
    return n > 0 && n <= 8;
}

std::string PdbCoordError(std::string_view line, std::size_t lineNo, const std::string& fileName)
{
    const std::string fault = PdbCoordFault(line);
    if (fault.empty()) return "";
    return "invalid atom record in " + fileName + ": line " + std::to_string(lineNo) + ": " + fault;
}

std::string PdbNoAtomsError(const std::string& fileName, std::int64_t models)
{
    return std::string("no atom records in ") + (models > 0 ? "the first model of " : "") + "PDB file: " + fileName;
}


// On false rec is left as it was. The residue number is stored as written; continuing it after a
// wrap is done later in ReadPdbAtoms.
bool ReadPdbAtomRecord(std::string_view line, PdbAtomRecord& rec)
{
    if (!IsPdbAtomRecordLine(line)) return false;
    rec.sRecord = std::string(line.substr(0, 6));
    rec.sSerial = PdbTextField(line, 6, 5);
    rec.sAtomName = PdbTextField(line, 12, 4);
    // Kept raw because PassesAltLocTest takes a blank but not an empty string: a line that ends
    // before this column fails the test.
    rec.sAltLoc = std::string(PdbRawField(line, 16, 1));
    rec.sResName = PdbTextField(line, 17, 3);
    rec.sChain = PdbTextField(line, 21, 1);
    rec.sResNum = PdbTextField(line, 22, 4);
    // Also raw, so no insertion code may show as a blank or as an empty string; code that compares
    // insertion codes must treat both alike.
    rec.sInsertion = std::string(PdbRawField(line, 26, 1));
    rec.fX = PdbCoordField(line, 30);
    rec.fY = PdbCoordField(line, 38);
    rec.fZ = PdbCoordField(line, 46);
    rec.sSegment = PdbTextField(line, 72, 4);
    return true;
}

bool PassesAltLocTest(std::string_view altLocField)
{
    return altLocField == " " || altLocField == "A";
}

bool PassesAltLocTest(const PdbAtomRecord& rec)
{
    return PassesAltLocTest(std::string_view(rec.sAltLoc));
}

std::string PdbResidueCode1(std::string_view resName)
{
    return ResName3to1(std::string(resName));
}

// Chain "A", an empty segment and number "12" give "A::", the residue's code and "12". The
// insertion code and the full residue name are not part of the id, so different residues can share
// one; PdbNodeFolds gathers those cases.
std::string MakeNodeId(const std::string& chain, const std::string& segment,
                       const std::string& resName, const std::string& resNum)
{
    std::string id;
    id.reserve(chain.size() + segment.size() + resNum.size() + 3);
    id += chain;
    id += ':';
    id += segment;
    id += ':';
    id += ResName3to1(resName);
    id += resNum;
    return id;
}

std::string MakeNodeId(const PdbAtomRecord& rec)
{
    return MakeNodeId(rec.sChain, rec.sSegment, rec.sResName, rec.sResNum);
}

// Unlike a node id this key keeps the full residue name: chain "A", an empty segment, "HEM" and
// "301" give "A::HEM_301".
std::string MakeMoleculeKey(const PdbAtomRecord& rec)
{
    std::string key;
    key.reserve(rec.sChain.size() + rec.sSegment.size() + rec.sResName.size() + rec.sResNum.size() + 3);
    key += rec.sChain;
    key += ':';
    key += rec.sSegment;
    key += ':';
    key += rec.sResName;
    key += '_';
    key += rec.sResNum;
    return key;
}

void PdbNodeFolds::Add(const std::string& nodeId, std::string_view chain, std::string_view segment,
                       std::string_view resName, std::string_view resNum, std::string_view insertion)
{
    // Blank and empty codes are made equal, otherwise one residue could be listed twice under its
    // node.
    const std::string code = insertion.empty() || insertion == " " ? std::string() : std::string(insertion);
    // index_ holds positions in nodes_, which stay valid as nodes_ grows and keep the warnings in
    // order of first appearance. For a known id try_emplace changes nothing and returns the stored
    // position.
    auto [it, fresh] = index_.try_emplace(nodeId, nodes_.size());
    if (fresh) nodes_.push_back({nodeId, std::string(chain), std::string(segment), {}});
    Node& node = nodes_[it->second];
    for (const Residue& r : node.vResidues)
        if (r.sName == resName && r.sNumber == resNum && r.sInsertion == code) return;
    node.vResidues.push_back({std::string(resName), std::string(resNum), code});
}

std::vector<std::string> PdbNodeFolds::Warnings(const std::function<bool(const std::string&)>& isNode) const
{
    std::vector<std::string> lines;
    for (const Node& node : nodes_) {
        // A node with a single residue has nothing folded into it. An empty isNode lets all nodes
        // through.
        if (node.vResidues.size() < 2 || (isNode && !isNode(node.sId))) continue;
        // These two flags choose both the listing and the reason. Residues 52 and 52A of one name
        // are shown as "52 and 52A" and blamed on the insertion code; once names differ, each
        // number is shown with its name in front.
        bool oneName = true, oneInsertion = true;
        for (const Residue& r : node.vResidues) {
            oneName = oneName && r.sName == node.vResidues.front().sName;
            oneInsertion = oneInsertion && r.sInsertion == node.vResidues.front().sInsertion;
        }
        std::vector<std::string> shown;
        for (const Residue& r : node.vResidues)
            shown.push_back((oneName ? std::string() : r.sName + " ") + r.sNumber + r.sInsertion);
        const std::string reason =
            oneName        ? "a node id holds no insertion code"
            : oneInsertion ? "a node id holds the one-letter code of a residue, not its name"
                           : "a node id holds neither the insertion code nor the name of a residue, only its "
                             "one-letter code";
        lines.push_back("warning: residues " + ListText(shown) + PlaceText(node.sChain, node.sSegment) + " form one node " + node.sId + ": " + reason +
                        "; renumber the structure to keep them apart");
    }
    return lines;
}


namespace {

// Where a line stands in the model rule.
enum class ModelPlace { Later, FirstOrNone, Outside };

// The model rule, line by line.
class ModelRule {
public:
    // Classifies a line and updates the state, so it must be called once per line, in order. The
    // lines MODEL, atom, ENDMDL, atom, MODEL, atom give FirstOrNone three times, then Outside,
    // Later, Later. The number written on a MODEL line is not read; the count of such lines
    // decides.
    ModelPlace Place(std::string_view line)
    {
        if (IsModelLine(line)) {
            ++models_;
            inLater_ = models_ >= 2;
            inFirst_ = !inLater_;
            return inLater_ ? ModelPlace::Later : ModelPlace::FirstOrNone;
        }
        if (inLater_) {
            // The closing line still belongs to the later model, so PdbFirstModelText drops it
            // together with the block.
            if (IsEndModelLine(line)) inLater_ = false;
            return ModelPlace::Later;
        }
        // Taken before ENDMDL clears the flag, so the closing line of the first model counts as
        // part of it.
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

// Calls `line` for every line of the text with its number (from 1) and the
// text of the line with its line end.
template <class Line>
void ForEachLine(std::string_view text, Line&& line)
{
    std::int64_t number = 0;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        // The line end belongs to the line, and a last line without one is still delivered. Text
        // that ends in a newline yields no extra empty line.
        end = end == std::string_view::npos ? text.size() : end + 1;
        line(++number, text.substr(from, end - from));
        from = end;
    }
}

std::string_view WithoutLineEnd(std::string_view line)
{
    // The newline has to go first, since the carriage return of a CRLF line end stands before it.
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return WithoutCarriageReturn(line);
}

// Residue numbers that start again from 0 or 1 after 9999 within a chain
// (chain and segment) go on counting: 10000 is added per wrap.
class WrapRule {
public:
    // The number of a record as read; `fresh` tells that the record begins
    // a residue.
    std::string Number(const std::string& chain, const std::string& segment, const std::string& written, bool fresh,
                       std::int64_t& continuedResidues)
    {
        // State is kept per chain and segment, so records of another chain in between do not
        // disturb the count.
        Chain& c = chains_[chain + ":" + segment];
        // Only a step from exactly 9999 to 0 or 1 counts as a wrap: 9999, 0, 1 becomes 9999,
        // 10000, 10001, and a restart at 1 gives 10001 directly. sLast keeps the number as
        // written, so a second 9999 is recognised and raises the offset to 20000.
        if (fresh && c.sLast == "9999" && (written == "0" || written == "1")) c.iOffset += 10000;
        c.sLast = written;
        // Negative numbers and numbers with letters are returned unchanged even after a wrap. The
        // tests also make sure that stoll below gets nothing but digits.
        if (c.iOffset == 0 || written.empty() || written[0] == '-' || !IsDigits(written)) return written;
        if (fresh) ++continuedResidues;
        return std::to_string(std::stoll(written) + c.iOffset);
    }

private:
    static bool IsDigits(const std::string& s)
    {
        // An empty string passes this loop, which is why Number tests for it separately.
        for (char ch : s)
            if (ch < '0' || ch > '9') return false;
        return true;
    }
    struct Chain {
        std::string sLast;
        std::int64_t iOffset = 0;
    };
    std::unordered_map<std::string, Chain> chains_;
};

// Residues that occur again after other residues: a record belongs to the
// residue of the record before it when chain, segment, name, number and
// insertion code are equal; a later record of a residue seen before, but not
// just before, begins a re-occurrence.
class AgainRule {
public:
    void Add(const PdbAtomRecord& rec, std::int64_t line, std::vector<PdbReadReport::Again>& again)
    {
        // The separator byte keeps neighbouring fields apart: chain "A" with segment "BC" must not
        // equal chain "AB" with segment "C".
        std::string key = rec.sChain + '\x1f' + rec.sSegment + '\x1f' + rec.sResName + '\x1f' + rec.sResNum + '\x1f' +
                          (rec.sInsertion == " " ? std::string() : rec.sInsertion);
        if (key == last_) {
            // Extends the range that is open. During a first occurrence current_ is kNone and
            // there is no range to extend.
            if (current_ != kNone) again[current_].vLines.back().second = line;
            return;
        }
        auto [it, fresh] = seen_.try_emplace(key, kNone);
        // try_emplace has made its own copy of the key, so the string can be moved from here.
        last_ = std::move(key);
        current_ = kNone;
        if (fresh) return;
        // The first re-occurrence creates the entry, and later ones add their range to it, so a
        // residue gets one warning however often it returns.
        if (it->second == kNone) {
            it->second = again.size();
            again.push_back({MakeNodeId(rec), rec.sResName, rec.sResNum,
                             rec.sInsertion == " " ? std::string() : rec.sInsertion, rec.sChain, rec.sSegment, {}});
        }
        current_ = it->second;
        again[current_].vLines.emplace_back(line, line);
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::unordered_map<std::string, std::size_t> seen_;  // residue -> its entry of `again`, kNone for none yet
    std::string last_;
    std::size_t current_ = kNone;
};

std::string LinesText(const std::vector<std::pair<std::int64_t, std::int64_t>>& lines)
{
    std::vector<std::string> shown;
    for (const auto& [first, last] : lines)
        shown.push_back(std::to_string(first) + (last == first ? std::string() : "-" + std::to_string(last)));
    return (lines.size() == 1 && lines[0].first == lines[0].second ? "line " : "lines ") + ListText(shown);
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
        // Entries filtered out here do not count towards the limit of shown warnings.
        if (isNode && !isNode(a.sNodeId)) continue;
        // Counting goes on past the limit so that the closing line can state the rest: 13 repeated
        // residues give ten warnings and "3 more". The warnings from folds are not limited.
        if (++again > kShown) continue;
        lines.push_back("warning: residue " + a.sName + " " + a.sNumber + a.sInsertion + PlaceText(a.sChain, a.sSegment) +
                        " occurs again after other residues (" + LinesText(a.vLines) + ") and is read into the one node " +
                        a.sNodeId + "; give each copy a chain or a number of its own to keep them apart");
    }
    if (again > kShown)
        lines.push_back("warning: " + std::to_string(again - kShown) +
                        " more residues occur again after other residues and are read into the node of their first "
                        "records");
    return lines;
}

PdbReadReport ReadPdbAtoms(std::string_view text, const std::string& fileName, PdbRecordCheck check,
                           const std::function<void(const PdbAtom&)>& take, const std::string& faultPrefix)
{
    PdbReadReport report;
    ModelRule models;
    WrapRule wraps;
    AgainRule again;
    std::int64_t outside = 0;
    std::string lastResidue;  // the residue of the record before, as written
    // One object is refilled for each record, so a callback that wants to keep an atom must copy
    // it.
    PdbAtom atom;
    ForEachLine(text, [&](std::int64_t number, std::string_view withEnd) {
        const std::string_view line = WithoutLineEnd(withEnd);
        if (!IsPdbAtomRecordLine(line)) {
            models.Place(line);
            return;
        }
        // This check comes before the model rule, so a faulty record in a later model refuses the
        // file too, although its atoms would not be used.
        if (check == PdbRecordCheck::Refuse) {
            const std::string error = PdbCoordError(line, static_cast<std::size_t>(number), fileName);
            if (!error.empty()) Fail(faultPrefix + error);
        }
        const ModelPlace place = models.Place(line);
        if (place == ModelPlace::Later) return;
        atom.iLine = number;
        atom.sLine = line;
        ReadPdbAtomRecord(line, atom.rec);
        PdbAtomRecord& rec = atom.rec;
        // Ten columns from offset 17 cover the residue name, chain, number and insertion code.
        // They are compared as written, before the number is continued, so that fresh tells
        // WrapRule where a new residue begins.
        std::string residue(PdbRawField(line, 17, 10));
        residue += rec.sSegment;
        const bool fresh = residue != lastResidue;
        lastResidue = std::move(residue);
        // Must come before the node id is built and the atom is handed over. Otherwise residue 0
        // after 9999 would fall into the node of an earlier residue 0 of the same code and not
        // stand as 10000.
        rec.sResNum = wraps.Number(rec.sChain, rec.sSegment, rec.sResNum, fresh, report.iContinued);
        atom.bAltLocPasses = PassesAltLocTest(rec);
        // Atoms that fail the test are still counted and passed to take, with the flag telling the
        // callback; they are only kept out of the fold and re-occurrence records.
        if (atom.bAltLocPasses) {
            report.folds.Add(MakeNodeId(rec), rec.sChain, rec.sSegment, rec.sResName, rec.sResNum, rec.sInsertion);
            again.Add(rec, number, report.vAgain);
        }
        ++report.iAtoms;
        if (place == ModelPlace::Outside) ++outside;
        // An empty callback is allowed, for a caller that wants just the report.
        if (take) take(atom);
    });
    report.iModels = models.Models();
    // Without a MODEL line ModelRule calls each record Outside, which is the normal case for a
    // single structure and not worth a note, so the count is dropped.
    report.iOutside = report.iModels > 0 ? outside : 0;
    return report;
}

// path is what gets opened, while fileName only appears in the error messages about records.
PdbReadReport ReadPdbAtomsOfFile(const std::string& path, const std::string& fileName, PdbRecordCheck check,
                                 const std::function<void(const PdbAtom&)>& take, const std::string& readFailure,
                                 const std::string& faultPrefix)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(readFailure);
    const std::string text = PdbStreamText(in);
    // Reaching the end of the file also leaves the stream failed, so bad() is asked instead, which
    // reports a real read error.
    if (in.bad()) Fail(readFailure);
    return ReadPdbAtoms(text, fileName, check, take, faultPrefix);
}

std::string PdbStreamText(std::istream& in)
{
    std::string text;
    // The last read usually ends short and fails, and gcount then still gives the bytes it got,
    // which must be appended. The next read gets none and ends the loop.
    char block[1 << 16];
    while (in.read(block, sizeof block) || in.gcount() > 0) text.append(block, static_cast<std::size_t>(in.gcount()));
    return text;
}

std::string PdbFirstModelText(std::string_view text)
{
    ModelRule models;
    std::string out;
    out.reserve(text.size());
    ForEachLine(text, [&](std::int64_t, std::string_view line) {
        // The line end is removed for the test only; kept lines are copied unchanged, including
        // those outside any model and the MODEL and ENDMDL lines of the first.
        if (models.Place(WithoutLineEnd(line)) != ModelPlace::Later) out += line;
    });
    return out;
}
