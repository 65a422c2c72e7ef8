#include "netfile/textnet.h"

#include <new>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "netfile/binnet.h"
#include "netfile/loadsteps.h"
#include "util/error.h"
#include "netfile/zlibtext.h"
#include "network/rebuild.h"
#include "util/atomicfile.h"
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
// caller takes the white-space separated words.
bool FixedFields(std::string_view line, const std::vector<std::size_t>& widths, std::vector<std::string>& fields,
                 const std::vector<std::string_view>& words)
{
    fields.clear();
    std::size_t p = 0;
    for (std::size_t w : widths) {
        if (p >= line.size()) {
            fields.emplace_back();
            continue;
        }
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

class TextReader {
public:
    // Labels are used when a labels file is named.
    TextReader(VGRClass& net, const std::map<std::string, std::string>& labels, const std::string& labFile,
               const std::string& mapPdb, const std::string& fileName)
        : net_(net), labels_(labels), useLabels_(!labFile.empty()), labFile_(labFile), mapPdb_(mapPdb),
          fileName_(fileName)
    {
    }

    // One line of the file, `number` counted from 1.
    void Line(std::string_view line, long long number);
    // CORR rows are checked and counted, not kept: CorrRows() is their
    // number, CorrRowsAscending() whether their keys rose strictly.
    void CountCorrRowsOnly() { countCorr_ = true; }
    std::uint64_t CorrRows() const { return corrRows_; }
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
    // Ends the load: the row being read is damaged.
    [[noreturn]] void BadRow(const std::string& reason) const;
    // A number field of a row: the whole word is a finite number.
    float RowNumber(std::string_view word, const std::string& what) const;
    // A frequency field: a number of at most 100.
    float RowFrequency(std::string_view word) const;
    // A row of fewer than `least` fields is cut; `holds` names its fields.
    void NeedFields(std::size_t least, const char* holds) const;
    void CheckLinkRow();

    VGRClass& net_;
    const std::map<std::string, std::string>& labels_;
    bool useLabels_;
    const std::string& labFile_;
    const std::string& mapPdb_;
    const std::string& fileName_;
    long long lineNo_ = 0;

    bool inMap_ = false, inLinks_ = false, inHubs_ = false, inCorr_ = false, inTrj_ = false, inCoord_ = false;
    // Sections seen opened and closed, in file order: HEADER, then the five blocks.
    bool opened_[6] = {false, false, false, false, false, false};
    bool closed_[6] = {false, false, false, false, false, false};
    bool sawNodes_ = false;
    std::string nodesWord_;  // the NODES value as written
    long long hubRows_ = 0;  // the HUBS section has one row per node
    std::string coordName_;
    std::string coordText_;
    bool coordFirst_ = true;
    std::map<std::string, std::string> statLabels_;
    std::unordered_set<std::string> nodeSet_;
    // The node ids of the MAP rows as written (those under a structure of the
    // PDBs line apart), with the line of each row under its PDB, and the line
    // of each link as written: a node or link listed twice is damage,
    // whatever labels later make of the ids.
    std::unordered_set<std::string> mapIds_, unlistedMapIds_;
    std::unordered_map<std::string, long long> mapRowLines_;
    std::unordered_map<std::string, long long> linkLines_;
    std::vector<std::string_view> words_;
    std::vector<std::string> fields_;
    std::vector<std::size_t> mapWidths_;
    bool countCorr_ = false;
    std::uint64_t corrRows_ = 0;
    bool corrAscending_ = true;
    std::string lastCorrKey_;
    // CORR rows: a later row of one key replaces an earlier one.
    CorrPairsMap::Builder corr_{CorrPairsMap::Builder::Combine::Last};
};

void TextReader::BadRow(const std::string& reason) const
{
    Fail("error: invalid or corrupted file: " + fileName_ + ": line " + std::to_string(lineNo_) + ": " + reason);
}

float TextReader::RowNumber(std::string_view word, const std::string& what) const
{
    const std::string s(word);
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(v)) BadRow(what + " " + s + " is not a number");
    return v;
}

float TextReader::RowFrequency(std::string_view word) const
{
    const float freq = RowNumber(word, "the frequency");
    if (freq > 100.0f) BadRow("the frequency " + std::string(word) + " is above 100");
    return freq;
}

void TextReader::NeedFields(std::size_t least, const char* holds) const
{
    if (words_.size() < least)
        BadRow(std::string("a ") + holds + "; this one has " + std::to_string(words_.size()) +
               (words_.size() == 1 ? " field" : " fields"));
}

void TextReader::Line(std::string_view line, long long number)
{
    lineNo_ = number;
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
    if (line == "BEG HEADER") opened_[0] = true;
    if (line == "END HEADER") closed_[0] = true;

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
    if (Contains(line, "DATE ")) {
        net_.sDate = Word(words_, 1);
        if (words_.size() > 2) net_.sDate += " " + Word(words_, 2);
    }
    if (Contains(line, "NAME ")) net_.sName = Word(words_, 1);
    if (Contains(line, "TYPE ")) net_.sType = Word(words_, 1);
    if (Contains(line, "MOL ")) net_.sMol = Word(words_, 1);
    if (Contains(line, "NFR ")) net_.iNumOfFrames = ToInt(Word(words_, 1));
    if (Contains(line, "TRJ ")) net_.sTrj = Word(words_, 1);
    if (Contains(line, "LAB ") && !useLabels_) net_.sLab = Word(words_, 1);
    if (Contains(line, "Imin ")) net_.fImin = ToFloat(Word(words_, 1));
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
            std::cerr << "mapping file " << mapPdb_ << " is not present in passed network, using " << first
                      << " instead" << '\n';
            net_.sMol = net_.sMapPdb = first;
        }
    }
    if (Contains(line, "NODES ")) {
        nodesWord_ = Word(words_, 1);
        net_.iNumOfNodes = ToInt(nodesWord_);
        sawNodes_ = true;
    }
}

void TextReader::MapRow(std::string_view line)
{
    std::vector<std::string>& f = fields_;
    if (!FixedFields(line, mapWidths_, f, words_)) {
        if (words_.size() < 9) return;
        f.assign(words_.begin(), words_.begin() + 9);
    }
    if (f[0].empty()) return;
    const auto [row, fresh] = mapRowLines_.try_emplace(f[0] + '\n' + f[1], lineNo_);
    if (!fresh)
        BadRow("node " + f[0] + " of " + f[1] + " is listed twice in the MAP section (first on line " +
               std::to_string(row->second) + ")");
    // Only rows under a structure of the PDBs line are written back.
    (VecContains(net_.vsPdbs, f[1]) ? mapIds_ : unlistedMapIds_).insert(f[0]);
    std::string node = f[0];
    if (useLabels_) {
        const auto it = labels_.find(node);
        if (it == labels_.end()) {
            std::cerr << "warning: node " << node << " has not a label defined in passed labels file " << labFile_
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
    NeedFields(5, "LINKS row holds Node1, Node2, Force, Freq and Cons");
    const std::string a(words_[0]), b(words_[1]);
    // Without a structure on the PDBs line the MAP section holds no row.
    for (const std::string* end : {&a, &b}) {
        if (net_.vsPdbs.empty() || mapIds_.count(*end)) continue;
        if (unlistedMapIds_.count(*end))
            BadRow("the link names node " + *end + ", whose MAP rows name no structure of the PDBs line");
        BadRow("the link names node " + *end + ", which the MAP section does not list");
    }
    const auto [first, fresh] = linkLines_.try_emplace(MakeLinkKey(a, b), lineNo_);
    if (!fresh)
        BadRow("the link " + a + " " + b + " is listed twice (first on line " + std::to_string(first->second) + ")");
    RowNumber(words_[2], "the force");
    RowFrequency(words_[3]);
    RowNumber(words_[4], "the consensus");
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
    const std::string node = Label(Word(words_, 0));
    const float freq = RowFrequency(words_[1]);
    const float cons = RowNumber(words_[2], "the consensus");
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
    std::string a = Label(Word(words_, 0)), b = Label(Word(words_, 1));
    if (b < a) a.swap(b);  // the order of MakeLinkKey
    if (countCorr_) {
        std::string key = a + kLinkKeySep + b;
        if (corrRows_ > 0 && !(lastCorrKey_ < key)) corrAscending_ = false;
        lastCorrKey_.swap(key);
        ++corrRows_;
        return;
    }
    corr_.Add(a, b, corr);
}

void TextReader::TrjRow()
{
    if (words_.empty()) return;
    const std::string_view type = words_[0];
    if (type == "SAMPLING") {
        if (words_.size() >= 2) net_.iTrjStatsSampling = ToInt(words_[1]);
    } else if (type == "LIGSTAT") {
        if (words_.size() < 3) return;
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
    } else if (type == "RANGE") {
        if (words_.size() < 5) return;
        auto& range = net_.mTrjStatsRange[StatLabel(Word(words_, 1))];
        range.clear();
        range.push_back(ToFloat(words_[2]));
        range.push_back(ToFloat(words_[3]));
        range.push_back(ToFloat(words_[4]));
    } else if (type == "SINGLE") {
        if (words_.size() < 4) return;
        net_.mTrjStatsSingle[StatLabel(Word(words_, 1))][ToFloat(words_[2])] = ToFloat(words_[3]);
    } else if (type == "PAIR") {
        if (words_.size() < 6) return;
        const std::pair<std::string, std::string> key(StatLabel(Word(words_, 1)), StatLabel(Word(words_, 2)));
        net_.mTrjStatsPair[key][{ToFloat(words_[3]), ToFloat(words_[4])}] = ToFloat(words_[5]);
    }
}

void TextReader::Finish()
{
    if (net_.mLinkCorr.empty()) {
        net_.mLinkCorr = corr_.Finish();
    } else {
        corr_.Finish().ForEachEntry([this](const std::string& key, float v) { net_.mLinkCorr[key] = v; });
    }
    std::cerr.flush();
    // A file cut short loses its closing lines; one whose HUBS section (a row
    // for every node) holds fewer rows than the header's NODES lost rows.
    auto damaged = [this](const std::string& reason) {
        Fail("error: invalid or corrupted file: " + fileName_ + "\n" + reason);
    };
    static const char* const kSections[] = {"HEADER", "MAP", "LINKS", "HUBS", "CORR", "TRJSTATS"};
    for (int k = 0; k < 6; ++k) {
        const std::string name = kSections[k];
        if (!opened_[k] && !closed_[k]) damaged("the " + name + " section is missing (no BEG " + name + " line)");
        if (!closed_[k]) damaged("the " + name + " section has no END " + name + " line: the file is cut short");
    }
    if (inCoord_) {
        damaged("the COORD section of " + coordName_ + " has no END COORD line: the file is cut short");
    }
    // NODES counts the HUBS rows; a consensus network may state 0.
    if (sawNodes_) {
        const bool digits = !nodesWord_.empty() && nodesWord_.size() <= 10 &&
                            nodesWord_.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || std::stoll(nodesWord_) > INT_MAX)
            damaged("the header states NODES " + nodesWord_ + ", which is not a number of nodes");
        if (net_.iNumOfNodes != 0 && hubRows_ != net_.iNumOfNodes)
            damaged("the header states NODES " + std::to_string(net_.iNumOfNodes) + ", the HUBS section holds " +
                    std::to_string(hubRows_) + " nodes");
    }
    if (!net_.sMapPdb.empty() && !VecContains(net_.vsPdbs, net_.sMapPdb)) {
        Fail("invalid mapping pdb: " + net_.sMapPdb +
                           "; valid pdb files are: " + JoinStrings(net_.vsPdbs, ", "));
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

void FormatCorrelations(const VGRClass& net, TextOut& t)
{
    std::string& out = t.out;
    t.Line("BEG CORR");
    for (const char* h : {"#Node1", "Node2", "Corr"}) HeadCol(out, h, kCol);
    out.push_back('\n');
    net.mLinkCorr.ForEachEntry([&out, &t](const std::string& key, float corr) {
        const auto [first, second] = LinkEnds(key);
        Col(out, first, kCol);
        Col(out, second, kCol);
        NumCol(out, corr);
        out.push_back('\n');
        t.RowDone();
    });
    t.Line("END CORR");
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
    for (const auto& [stats, table] : net.mTrjStatsPair) {
        for (const auto& [values, pcn] : table) {
            Col(out, "PAIR", kCol);
            Col(out, stats.first, kStatCol);
            Col(out, stats.second, kStatCol);
            NumCol(out, values.first);
            NumCol(out, values.second);
            NumCol(out, pcn);
            out.push_back('\n');
        }
    }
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

// Formats the network into `out`; with a drain, `out` is handed to it and
// emptied whenever it passes a megabyte at the end of a row, so that a big
// network is written as it is formatted.
void FormatTextNetworkInto(const VGRClass& net, std::string& out, const std::function<void(std::string&)>& drain)
{
    out.reserve(1 << 16);
    TextOut t{out, drain};
    FormatHeader(net, t);
    FormatMap(net, t);
    FormatLinksAndHubs(net, t);
    FormatCorrelations(net, t);
    FormatTrjStats(net, t);
    FormatStoredStructures(net, t);
    out.push_back('\n');
}

}  // namespace

std::string FormatTextNetwork(const VGRClass& net)
{
    std::string out;
    FormatTextNetworkInto(net, out, {});
    return out;
}

void WriteTextNetwork(const VGRClass& net)
{
    // Streamed into the file: the text of a network with millions of
    // correlation rows is never held whole.
    const std::string fileName = CompleteNetworkFileName(net);
    AtomicFileWriter writer(fileName);
    auto failed = [&] { Fail("unable to write file: " + fileName + ": " + writer.ErrorText()); };
    auto drain = [&](std::string& text) {
        if (!writer.Write(text)) failed();
    };
    std::string out;
    FormatTextNetworkInto(net, out, drain);
    drain(out);
    if (!writer.Commit()) failed();
}

namespace {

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
    TextReader reader(net, labels, params.sLabFile, params.sMapPdb, fileName);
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
    PrintTimer();
    StartTimer("Net Calc Time");
    RebuildDerivedStructure(net, true, vgrenv.bDebugFlag);
    net.iNumOfLinks = static_cast<int>(net.vsLinks.size());
}

bool ScanTextNetwork(VGRClass& net, std::istream& in, const std::string& fileName, const LoadParams& params,
                     std::uint64_t& corrPairs)
{
    const std::map<std::string, std::string> labels = StartTextLoad(net, fileName, params);
    TextReader reader(net, labels, params.sLabFile, params.sMapPdb, fileName);
    reader.CountCorrRowsOnly();
    // Read in blocks; a line cut by the end of a block is carried over.
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::string buffer;
    std::size_t carried = 0;
    long long number = 0;
    for (;;) {
        buffer.resize(carried + kBlock);
        in.read(buffer.data() + carried, static_cast<std::streamsize>(kBlock));
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        const std::size_t filled = carried + static_cast<std::size_t>(got);
        std::size_t start = 0;
        while (const void* nl = std::memchr(buffer.data() + start, '\n', filled - start)) {
            const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nl) - buffer.data());
            reader.Line(std::string_view(buffer.data() + start, end - start), ++number);
            start = end + 1;
        }
        carried = filled - start;
        std::memmove(buffer.data(), buffer.data() + start, carried);
    }
    if (in.bad()) throw std::runtime_error("read error");
    if (carried > 0) reader.Line(std::string_view(buffer.data(), carried), ++number);
    reader.Finish();
    PrintTimer();
    corrPairs = reader.CorrRows();
    return reader.CorrRowsAscending();
}
