#include "util/pdbfile.h"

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

}  // namespace

bool IsPdbAtomRecordLine(std::string_view line)
{
    const std::string_view head = line.substr(0, 6);
    return line.size() > 6 && (head == "ATOM  " || head == "HETATM");
}

bool PdbModels::Take(std::string_view line)
{
    if (IsModelLine(line)) {
        ++models_;
        if (models_ >= 2) {
            firstEnded_ = true;
            inLater_ = true;
        }
        return !inLater_;
    }
    if (inLater_) {
        if (IsEndModelLine(line)) inLater_ = false;
        return false;
    }
    if (IsEndModelLine(line)) {
        if (models_ > 0) firstEnded_ = true;
        return true;
    }
    return !(firstEnded_ && IsPdbAtomRecordLine(line));
}

std::string PdbModelsNote(const std::string& file, std::int64_t models)
{
    if (models < 2) return "";
    return "note: " + file + " holds " + std::to_string(models) + " models; the first is used";
}

void PdbNodeFolds::Add(const std::string& nodeId, std::string_view chain, std::string_view segment,
                       std::string_view resName, std::string_view resNum, std::string_view insertion)
{
    const std::string code = insertion.empty() || insertion == " " ? std::string() : std::string(insertion);
    auto [it, fresh] = index_.try_emplace(nodeId, nodes_.size());
    if (fresh) nodes_.push_back({nodeId, std::string(chain), std::string(segment), {}});
    Node& node = nodes_[it->second];
    for (const Residue& r : node.vResidues)
        if (r.sName == resName && r.sNumber == resNum && r.sInsertion == code) return;
    node.vResidues.push_back({std::string(resName), std::string(resNum), code});
}

std::vector<std::string> PdbNodeFolds::Warnings() const
{
    std::vector<std::string> lines;
    for (const Node& node : nodes_) {
        if (node.vResidues.size() < 2) continue;
        bool oneName = true, oneInsertion = true;
        for (const Residue& r : node.vResidues) {
            oneName = oneName && r.sName == node.vResidues.front().sName;
            oneInsertion = oneInsertion && r.sInsertion == node.vResidues.front().sInsertion;
        }
        std::vector<std::string> shown;
        for (const Residue& r : node.vResidues)
            shown.push_back((oneName ? std::string() : r.sName + " ") + r.sNumber + r.sInsertion);
        std::vector<std::string> place;
        if (!node.sChain.empty()) place.push_back("chain " + node.sChain);
        if (!node.sSegment.empty()) place.push_back("segment " + node.sSegment);
        const std::string reason =
            oneName        ? "a node id holds no insertion code"
            : oneInsertion ? "a node id holds the one-letter code of a residue, not its name"
                           : "a node id holds neither the insertion code nor the name of a residue, only its "
                             "one-letter code";
        lines.push_back("warning: residues " + ListText(shown) + (place.empty() ? "" : " of ") +
                        ListText(place) + " form one node " + node.sId + ": " + reason +
                        "; renumber the structure to keep them apart");
    }
    return lines;
}

std::string PdbFirstModelText(std::string_view text)
{
    PdbModels models;
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        end = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(from, end - from);
        if (models.Take(line.back() == '\n' ? line.substr(0, line.size() - 1) : line)) out += line;
        from = end;
    }
    return out;
}
