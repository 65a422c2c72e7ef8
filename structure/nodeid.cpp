/*
 * Turns residue fields into the text keys that group residues, and words the messages about
 * residues that share a key. The two MakeNodeId forms and MakeMoleculeKey only join fields, while
 * PdbNodeFolds keeps state: Add files each residue under its node id, and Warnings later reports
 * the ids that hold two or more. Warnings changes nothing and sees just what was added before it,
 * so it belongs after the last Add. PdbListText and PdbResiduePlaceText supply the wording of
 * those lines.
 */
#include "structure/nodeid.h"

#include "structure/pdbrecord.h"
#include "util/strings.h"

std::string PdbListText(const std::vector<std::string>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

std::string PdbResiduePlaceText(const std::string& chain, const std::string& segment)
{
    std::vector<std::string> place;
    if (!chain.empty()) place.push_back("chain " + chain);
    if (!segment.empty()) place.push_back("segment " + segment);
    return place.empty() ? std::string() : " of " + PdbListText(place);
}

bool IsWaterResName(const std::string& r)
{
    return r == "HOH" || r == "WAT" || r == "H2O" || r == "DOD" || r == "TIP" || r == "TIP3" ||
           r == "TIP4" || r == "SOL" || r == "SPC" || r == "T3P";
}

namespace {

// The amino acid that a force field's name of one of its protonation or
// bonding states stands for, else "".
std::string_view ForceFieldAminoAcid(std::string_view name)
{
    static constexpr std::pair<std::string_view, std::string_view> kStates[] = {
        {"HID", "HIS"}, {"HIE", "HIS"}, {"HIP", "HIS"}, {"HSD", "HIS"}, {"HSE", "HIS"}, {"HSP", "HIS"},
        {"CYX", "CYS"}, {"CYM", "CYS"}, {"ASH", "ASP"}, {"GLH", "GLU"}, {"LYN", "LYS"},
    };
    for (const auto& [spelling, standard] : kStates)
        if (name == spelling) return standard;
    return {};
}

}  // namespace

std::string ForceFieldStandardName(std::string_view name)
{
    // The whole name is tried before a leading N or C is cut off; CHIE is not in the table, but
    // its rest HIE is, which gives HIS.
    if (const std::string_view state = ForceFieldAminoAcid(name); !state.empty()) return std::string(state);
    if (name.size() == 4 && (name[0] == 'N' || name[0] == 'C')) {
        const std::string_view rest = name.substr(1);
        if (const std::string_view state = ForceFieldAminoAcid(rest); !state.empty()) return std::string(state);
        const std::string code = ResName3to1(std::string(rest));
        // The upper-case test lets amino acids alone through: nucleotides have lower-case codes
        // and unknown names "?". NMET leaves MET, code M, and returns "MET".
        if (code.size() == 1 && code[0] >= 'A' && code[0] <= 'Z') return std::string(rest);
    }
    const std::string whole(name);
    if (whole != "HOH" && whole != "DOD" && IsWaterResName(whole)) return "HOH";
    return {};
}

std::string PdbResidueCode1(std::string_view resName)
{
    return ResName3to1(std::string(resName));
}

// An empty segment still leaves both colons, as in "A::L29", so the fields keep their places.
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

// Holds the full residue name where a node id holds its code, so HOH 201 and GOL 201 of one chain
// share a node id but not this key.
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
    // Blank and empty become one value, or the comparison below would count one residue twice.
    const std::string code = insertion.empty() || insertion == " " ? std::string() : std::string(insertion);
    // The size before the push is the new node's position; an id already present keeps its old
    // one. Positions stay valid when the vector grows, as pointers would not.
    auto [it, fresh] = index_.try_emplace(nodeId, nodes_.size());
    if (fresh) nodes_.push_back({nodeId, std::string(chain), std::string(segment), {}});
    Node& node = nodes_[it->second];
    // Further atoms of a known residue end here, which keeps the list distinct.
    for (const Residue& r : node.vResidues)
        if (r.sName == resName && r.sNumber == resNum && r.sInsertion == code) return;
    node.vResidues.push_back({std::string(resName), std::string(resNum), code});
}

std::vector<std::string> PdbNodeFolds::Warnings(const std::function<bool(const std::string&)>& isNode) const
{
    std::vector<std::string> lines;
    // Walks the vector, not the map, whose order is unspecified.
    for (const Node& node : nodes_) {
        if (node.vResidues.size() < 2 || (isNode && !isNode(node.sId))) continue;
        bool oneName = true, oneInsertion = true;
        for (const Residue& r : node.vResidues) {
            oneName = oneName && r.sName == node.vResidues.front().sName;
            oneInsertion = oneInsertion && r.sInsertion == node.vResidues.front().sInsertion;
        }
        std::vector<std::string> shown;
        for (const Residue& r : node.vResidues)
            shown.push_back((oneName ? std::string() : r.sName + " ") + r.sNumber + r.sInsertion);
        // SER 52 and SER 52A share a name, so the insertion code is the reason; HOH 201 and GOL
        // 201 differ in name alone; HOH 201 and GOL 201A differ in both and get the last text.
        const std::string reason =
            oneName        ? "a node id holds no insertion code"
            : oneInsertion ? "a node id holds the one-letter code of a residue, not its name"
                           : "a node id holds neither the insertion code nor the name of a residue, only its "
                             "one-letter code";
        lines.push_back("warning: residues " + PdbListText(shown) + PdbResiduePlaceText(node.sChain, node.sSegment) +
                        " form one node " + node.sId + ": " + reason + "; renumber the structure to keep them apart");
    }
    return lines;
}
