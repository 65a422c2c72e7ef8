/*
 * Averages several networks into one consensus network. CalcConsensusNetwork checks the files,
 * loads the inputs one at a time into a single work object, passes each to
 * ConsensusAccumulator::Add and saves what Finish returns. Add only gathers sums and counts;
 * Finish divides them by the announced number of inputs, settles the interaction minimum and fills
 * the maps of the result. The node and link names in cns_ run parallel to nodeSums_ and linkSums_,
 * so position i must mean the same item in both whenever entries are added or dropped.
 */
#include "compare/consensus.h"

#include <fstream>
#include <iostream>
#include <optional>
#include <span>
#include <utility>

#include "contacts/imin.h"
#include "netfile/analysis_loader.h"
#include "netfile/parallelzlib.h"
#include "netfile/cmd_labels.h"
#include "netfile/netio.h"
#include "lifecycle/atomicfile.h"
#include "util/error.h"
#include "util/format.h"
#include "util/linkkey.h"
#include "util/smallfiles.h"
#include "util/strings.h"
#include "lifecycle/writefailure.h"

namespace {

// The attributes copied for each node in AddPdbsAndAttribs. NodeCodeOf reads "mol1", so that name
// has to stay in the list for a consensus network to be classified in turn.
const char* const kAttribNames[] = {"mol3", "mol1", "par", "chn", "seg", "pos", "atm"};

// Looks a key up without inserting it, which lets it work on the const maps of an input and leaves
// them unchanged when the key is missing.
template <typename Map>
typename Map::mapped_type ValueOr(const Map& map, const typename Map::key_type& key,
                                  typename Map::mapped_type fallback)
{
    const auto it = map.find(key);
    return it == map.end() ? fallback : it->second;
}

}  // namespace

// The result is an index into NodeSums::iClass, and Finish reads the slots in this same order:
// charged, hydrophobic, polar, other. The first test that matches wins, so a code accepted by two
// of them is counted once.
int ResidueClassOf(const std::string& code)
{
    if (IsCharged(code)) return 0;
    if (IsHydrophobic(code)) return 1;
    if (IsPolar(code)) return 2;
    return 3;
}

// Asks the mapping structure first and then the listed ones in order. The first structure with a
// record of the node decides, even when that record has no "mol1" and the code comes back empty.
// On false, `code` is left as it was.
bool NodeCodeOf(const VGRClass& net, const std::string& node, std::string& code)
{
    auto codeUnder = [&](const std::string& pdb) {
        const auto p = net.mNodeAttribs.find(pdb);
        if (p == net.mNodeAttribs.end()) return false;
        const auto n = p->second.find(node);
        if (n == p->second.end()) return false;
        const auto a = n->second.find("mol1");
        code = a == n->second.end() ? std::string() : a->second;
        return true;
    };
    if (codeUnder(net.sMapPdb)) return true;
    for (const std::string& pdb : net.vsPdbs)
        if (codeUnder(pdb)) return true;
    return false;
}

ConsensusAccumulator::ConsensusAccumulator(const std::string& sConsName, std::int64_t numOfNets,
                                           const std::string& sIminMode, bool bSharedNodes,
                                           const ConsensusSettings& settings)
    : iNumOfNets_(numOfNets), sIminMode_(sIminMode), bSharedNodes_(bSharedNodes), settings_(settings)
{
    cns_.Clear();
    // Starts at zero because the "avgval" mode adds the minimum of each input to it.
    cns_.fImin = 0.0f;
    cns_.sName = sConsName;
    cns_.sSourceFile = sConsName + ".vgr";
    cns_.sType = "CNS";
    cns_.sMol = "-";
    cns_.sTrj = "-";
    cns_.sLab = "-";
    cns_.sSele = "-";
    // Finish raises the frequency and consensus of links that reach the interaction minimum to
    // exactly 100, which matches these two limits.
    cns_.fMinFreq = 100.0f;
    cns_.fMinCons = 100.0f;
    cns_.iNumOfFrames = static_cast<int>(numOfNets);
    cns_.iNumOfNets = static_cast<int>(numOfNets);
}

// Must be called once for each of the networks announced to the constructor: Finish divides by
// that number, not by the count of calls.
void ConsensusAccumulator::Add(const VGRClass& net)
{
    cns_.vsNets.push_back(net.sName);
    if (sIminMode_ == "avgval") cns_.fImin += net.fImin;
    if (iAdded_ == 0) cns_.sMol = net.sMol;
    AddPdbsAndAttribs(net);
    AddNodes(net);
    AddLinks(net);
    // A pair that an input lacks adds nothing but still counts in the division, so it pulls the
    // average down.
    for (const auto& [key, corr] : net.mLinkCorr) cns_.mLinkCorr[key] += corr;
    AddTrjStats(net);
    // Raised last, since the test for the first input above relies on it still being zero during
    // that call.
    ++iAdded_;
}

void ConsensusAccumulator::AddPdbsAndAttribs(const VGRClass& net)
{
    for (const std::string& pdb : net.vsPdbs) {
        // The text of the last input that stores it; an input that lists the
        // name without its text leaves an earlier text in place.
        const auto stored = net.mStoredPdbs.find(pdb);
        if (stored != net.mStoredPdbs.end()) cns_.mStoredPdbs[pdb] = stored->second;
        // Creates the entry even if the input has no attributes for this structure, so each listed
        // structure has one in the result.
        auto& cnsAttribs = cns_.mNodeAttribs[pdb];
        // insert() reports true only the first time a name is seen, which keeps vsPdbs free of
        // duplicates and in order of first appearance.
        if (pdbSet_.insert(pdb).second) cns_.vsPdbs.push_back(pdb);
        const auto p = net.mNodeAttribs.find(pdb);
        if (p == net.mNodeAttribs.end()) continue;
        for (const std::string& node : net.vsNodes) {
            const auto n = p->second.find(node);
            if (n == p->second.end()) continue;
            auto& rec = cnsAttribs[node];
            // A later input overwrites the attributes of an earlier one, and an attribute it lacks
            // becomes an empty string.
            for (const char* name : kAttribNames) rec[name] = ValueOr(n->second, name, std::string());
        }
    }
}

void ConsensusAccumulator::AddNodes(const VGRClass& net)
{
    for (const std::string& node : net.vsNodes) {
        ++nodeNetCount_[node];
        // The index offered is the current length, which is where a new node is about to be
        // appended: the third distinct node gets 2. A known node keeps its old index.
        auto [it, isNew] = nodeIndex_.try_emplace(node, cns_.vsNodes.size());
        if (isNew) {
            cns_.vsNodes.push_back(node);
            nodeSums_.emplace_back();
        }
        // The reference is taken after emplace_back, since growing the vector would invalidate one
        // taken earlier.
        NodeSums& sums = nodeSums_[it->second];
        if (net.IsHub(node)) {
            sums.fHubCons += 1.0f;
            sums.sHubOwner += net.sName + " ";
            sums.fHubFreq += ValueOr(net.mHubFreq, node, 0.0f);
        }
        std::string code;
        // A node without a record in the input's structures is counted in slot 3, so each listed
        // node adds one to exactly one class.
        ++sums.iClass[NodeCodeOf(net, node, code) ? ResidueClassOf(code) : 3];
    }
}

void ConsensusAccumulator::AddLinks(const VGRClass& net)
{
    for (const std::string& key : net.vsLinks) {
        auto [it, isNew] = linkIndex_.try_emplace(key, cns_.vsLinks.size());
        if (isNew) {
            cns_.vsLinks.push_back(key);
            linkSums_.emplace_back();
        }
        LinkSums& sums = linkSums_[it->second];
        // Force and frequency are summed for each listed link, whether selected or not. The
        // consensus count and the owner text below grow only when the link is selected in this
        // input.
        const float force = ValueOr(net.mLinkForce, key, 0.0f);
        sums.fForce += force;
        sums.fFreq += ValueOr(net.mLinkFreq, key, 0.0f);
        if (net.IsSeleLink(key)) {
            sums.fCons += 1.0f;
            sums.sOwner += net.sName + " (" + FloatToString(force) + ") ";
        }
    }
}

void ConsensusAccumulator::AddTrjStats(const VGRClass& net)
{
    for (const auto& [lig, stats] : net.mTrjStatsLigStat) {
        auto& list = cns_.mTrjStatsLigStat[lig];
        for (const std::string& stat : stats)
            if (!VecContains(list, stat)) list.push_back(stat);
    }
    for (const auto& [stat, range] : net.mTrjStatsRange) {
        auto it = cns_.mTrjStatsRange.find(stat);
        if (it == cns_.mTrjStatsRange.end()) {
            cns_.mTrjStatsRange[stat] = range;
            continue;
        }
        // Widens the range and keeps the finest step: (0, 5, 0.5) joined with (1, 8, 0.2) gives
        // (0, 8, 0.2).
        std::vector<float>& have = it->second;
        // (min, max, step); a short row leaves the missing fields alone.
        if (range.size() > 0 && have.size() > 0 && range[0] < have[0]) have[0] = range[0];
        if (range.size() > 1 && have.size() > 1 && range[1] > have[1]) have[1] = range[1];
        if (range.size() > 2 && have.size() > 2 && range[2] < have[2]) have[2] = range[2];
    }
    for (const auto& [stat, values] : net.mTrjStatsSingle) {
        auto& sums = cns_.mTrjStatsSingle[stat];
        for (const auto& [value, pcn] : values) sums[value] += pcn;
    }
    // The pair statistics are set aside per input and summed together in Finish, so they remain
    // available after the caller reuses its network object.
    pairInputs_.push_back(net.mTrjStatsPair);
}

// Keeps the nodes found in each of the announced inputs: with three inputs, a node counted twice
// is dropped. A link needs both its ends shared, but need not itself occur in each input. The
// index maps are not rebuilt and no longer match the shortened lists, so Add must not follow.
void ConsensusAccumulator::DropUnsharedNodes()
{
    auto shared = [&](std::string_view node) {
        const auto it = nodeNetCount_.find(std::string(node));
        return it != nodeNetCount_.end() && it->second == iNumOfNets_;
    };
    auto linkShared = [&](const std::string& key) {
        const auto [a, b] = LinkEnds(key);
        return shared(a) && shared(b);
    };

    std::vector<std::string> nodes;
    std::vector<NodeSums> nodeSums;
    for (std::size_t i = 0; i < cns_.vsNodes.size(); ++i) {
        if (!shared(cns_.vsNodes[i])) continue;
        // Name and sums move together, which keeps the two lists parallel; the link loop below
        // does the same.
        nodes.push_back(std::move(cns_.vsNodes[i]));
        nodeSums.push_back(std::move(nodeSums_[i]));
    }
    cns_.vsNodes = std::move(nodes);
    nodeSums_ = std::move(nodeSums);

    std::vector<std::string> links;
    std::vector<LinkSums> linkSums;
    for (std::size_t i = 0; i < cns_.vsLinks.size(); ++i) {
        if (!linkShared(cns_.vsLinks[i])) continue;
        links.push_back(std::move(cns_.vsLinks[i]));
        linkSums.push_back(std::move(linkSums_[i]));
    }
    cns_.vsLinks = std::move(links);
    linkSums_ = std::move(linkSums);

    // Correlations and node attributes are keyed by name rather than position, so they are
    // filtered separately, or they would still refer to dropped nodes.
    cns_.mLinkCorr.EraseIf([&](const auto& entry) { return !linkShared(entry.first); });
    for (auto& [pdb, attribs] : cns_.mNodeAttribs)
        std::erase_if(attribs, [&](const auto& entry) { return !shared(entry.first); });
}

// Ends the accumulation and may be called only once, because it moves the result out of the
// object.
VGRClass ConsensusAccumulator::Finish()
{
    // Comes first because the node and link lists that remain feed the averages and the "avglnk"
    // minimum.
    if (bSharedNodes_) DropUnsharedNodes();
    const float n = static_cast<float>(iNumOfNets_);

    // A value missing from an input counts as zero: 50 and 30 from two of four inputs average to
    // 20.
    for (auto& [stat, values] : cns_.mTrjStatsSingle)
        for (auto& [value, pcn] : values) pcn = pcn / n;
    cns_.mTrjStatsPair = TrjStatPairs::Summed(std::move(pairInputs_), n);
    pairInputs_.clear();

    for (auto& [key, corr] : cns_.mLinkCorr) corr = corr / n;
    const float floor = settings_.fCorrFloor;
    // The floor is applied to the averages, not the sums, and a correlation equal to it is kept.
    cns_.mLinkCorr.EraseIf([floor](const auto& entry) { return entry.second < floor; });

    for (std::size_t i = 0; i < cns_.vsLinks.size(); ++i) {
        LinkSums& s = linkSums_[i];
        s.fFreq = s.fFreq / n;
        s.fForce = s.fForce / n;
        // The share of inputs that selected the link, in percent: 3 of 4 gives 75.
        s.fCons = (s.fCons / n) * 100.0f;
    }
    cns_.iNumOfNodes = static_cast<int>(cns_.vsNodes.size());
    cns_.iNumOfLinks = static_cast<int>(cns_.vsLinks.size());

    if (sIminMode_ == "avglnk") {
        std::map<std::string, float> forces;
        // Uses the forces already averaged by the loop above, so this block cannot move before it.
        for (std::size_t i = 0; i < cns_.vsLinks.size(); ++i) forces[cns_.vsLinks[i]] = linkSums_[i].fForce;
        cns_.fImin = CalcIminCritical(cns_.vsLinks, forces, static_cast<int32_t>(cns_.vsNodes.size()), 2);
    } else if (sIminMode_ == "avgval") {
        // In a mode other than "avglnk" and "avgval" the minimum stays at the zero set by the
        // constructor.
        cns_.fImin = cns_.fImin / n;
    }
    if (settings_.bDebug) std::cerr << "[i] Imin is " << static_cast<double>(cns_.fImin) << '\n' << std::flush;

    for (std::size_t i = 0; i < cns_.vsLinks.size(); ++i) {
        LinkSums& s = linkSums_[i];
        // A link whose average force reaches the minimum, equality included, loses its averaged
        // frequency and consensus and counts as fully present. Weaker links keep their averages.
        if (s.fForce >= cns_.fImin) {
            s.fFreq = 100.0f;
            s.fCons = 100.0f;
        }
        const std::string& key = cns_.vsLinks[i];
        cns_.mLinkFreq[key] = s.fFreq;
        cns_.mLinkForce[key] = s.fForce;
        cns_.mLinkCons[key] = s.fCons;
        cns_.mLinkOwner[key] = std::move(s.sOwner);
    }
    for (std::size_t i = 0; i < cns_.vsNodes.size(); ++i) {
        NodeSums& s = nodeSums_[i];
        const std::string& node = cns_.vsNodes[i];
        cns_.mNodeDegree[node] = 0;
        // Frequencies were added only where the node was a hub, yet the division is by the number
        // of inputs: a hub at 80 in one of four gives 20 here and a consensus of 25.
        cns_.mHubFreq[node] = s.fHubFreq / n;
        cns_.mHubCons[node] = (s.fHubCons / n) * 100.0f;
        cns_.mHubOwner[node] = std::move(s.sHubOwner);
        // These four hold the number of inputs that put the node in each class, not a yes or no.
        cns_.mNodeIsCharged[node] = s.iClass[0];
        cns_.mNodeIsHydrophobic[node] = s.iClass[1];
        cns_.mNodeIsPolar[node] = s.iClass[2];
        cns_.mNodeIsOther[node] = s.iClass[3];
    }
    cns_.iTrjStatsSampling = 0;
    linkSums_.clear();
    nodeSums_.clear();
    linkIndex_.clear();
    nodeIndex_.clear();
    return std::move(cns_);
}

void LoadConsensusInput(VGRClass& net, const std::string& fileName, const std::string& labFile, bool bDebug)
{
    LoadRequest request;
    request.bDebug = bDebug;
    request.sLabFile = labFile;
    // Merging is off and both thresholds are zero, so weak links also enter the averages instead
    // of being cut from single inputs beforehand.
    request.applyOverrides = [](AnalysisOptions& o) {
        o.sMergeClust = "no";
        o.bGlyFlag = true;
        o.fMinFreq = 0.0f;
        o.fMinCons = 0.0f;
    };
    LoadAnalysisNetwork(net, fileName, request);
}

namespace {

// Nothing of a consensus is written before every input opens and no output
// would replace one: a run that fails on its inputs leaves the directory as
// it found it.
void CheckConsensusFiles(const std::vector<std::string>& outputs, const std::vector<std::string>& vsNetFiles,
                         const std::vector<std::string>& vsLabFiles)
{
    std::vector<std::pair<std::string, std::string>> inputs;  // (file, line when it cannot be opened)
    // The label list may be shorter than the network list or have empty entries; such an input has
    // no label file to check.
    for (std::size_t i = 0; i < vsNetFiles.size(); ++i) {
        inputs.emplace_back(vsNetFiles[i], "unable to open vgr file: " + vsNetFiles[i]);
        if (i < vsLabFiles.size() && !vsLabFiles[i].empty())
            inputs.emplace_back(vsLabFiles[i], "unable to open lab file: " + vsLabFiles[i]);
    }
    // Each output is compared with each input before the readability checks, so an output that
    // would replace an input is reported first.
    for (const std::string& out : outputs)
        for (const auto& in : inputs)
            FailIfOutputReplacesInput(out, in.first);
    for (const auto& [file, cannotOpen] : inputs) FailIfUnreadable(file, cannotOpen);
}

}  // namespace

VGRClass CalcConsensusNetwork(const std::string& sConsName, const std::vector<std::string>& vsNetFiles,
                              const std::vector<std::string>& vsLabFiles, const std::string& sIminMode,
                              bool bSharedNodes, const ConsensusSettings& settings)
{
    const std::string infoName = sConsName + "_cons.info";
    std::vector<std::string> outputs{sConsName + ".vgr"};
    if (settings.bInfoFile) outputs.push_back(infoName);
    CheckConsensusFiles(outputs, vsNetFiles, vsLabFiles);

    ConsensusAccumulator acc(sConsName, static_cast<std::int64_t>(vsNetFiles.size()), sIminMode, bSharedNodes,
                             settings);

    // The information file lists every input in load order; it is opened
    // before the first input is loaded and put into place with the network.
    std::optional<AtomicFileWriter> info;
    // Common exit for failures of the information file. The default status serves the case where
    // the file is refused before a writer exists.
    auto infoFailed = [&infoName](const std::string& reason, AtomicWrite status = AtomicWrite::CannotCreate) {
        Fail(WriteFailureLine(status, "unable to open text file: " + infoName, infoName, reason));
    };
    if (settings.bInfoFile) {
        if (const std::string refusal = ReplaceRefusal(infoName); !refusal.empty()) infoFailed(refusal);
        info.emplace(infoName);
        if (info->Status() != AtomicWrite::Ok) infoFailed(info->ErrorText());
    }
    std::string infoLines;

    // One object is refilled for each input, so only the running sums and one loaded network are
    // held at a time, apart from the pair statistics kept by the accumulator.
    VGRClass work;
    for (std::size_t i = 0; i < vsNetFiles.size(); ++i) {
        LoadConsensusInput(work, vsNetFiles[i], i < vsLabFiles.size() ? vsLabFiles[i] : std::string(), settings.bDebug);
        if (settings.bInfoFile)
            infoLines += "Net" + std::to_string(i + 1) + ' ' + vsNetFiles[i] + ' ' + work.sName + ' ' + work.sMapPdb + '\n';
        acc.Add(work);
    }
    // Releases the last input before Finish builds the result maps.
    work.Clear();

    VGRClass cns = acc.Finish();
    SaveNetwork(cns, settings.sOutFormat, SaveThreads(settings.iThreads));
    // The information file is committed only after SaveNetwork has returned, so a save that throws
    // does not put a new list of inputs in place.
    if (info && !(info->Write(infoLines) && info->Commit())) infoFailed(info->ErrorText(), info->Status());
    return cns;
}
