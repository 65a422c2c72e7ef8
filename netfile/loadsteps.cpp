#include "netfile/loadsteps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "netfile/netio.h"

#include "netfile/zlibtext.h"
#include "util/atomicfile.h"
#include "util/error.h"
#include "util/globalenv.h"
#include "util/smallfiles.h"
#include "network/rebuild.h"
#include "util/strings.h"
#include "util/linkkey.h"

std::string ReadNetworkFileBytes(const std::string& fileName, const std::string& cannotOpenLine)
{
    FailIfUnreadable(fileName, cannotOpenLine);
    try {
        return ReadFileToString(fileName);
    } catch (const FatalError& e) {
        Fail("error: invalid or corrupted file: " + fileName + "\n" + e.what());
    }
}

std::string WhyNotANetworkFile(const std::string& content)
{
    if (content.empty()) return "the file is empty";
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    std::string_view rest(content);
    if (rest.substr(0, kBom.size()) == kBom && rest.substr(kBom.size()).starts_with("VGR 3.0"))
        return "the file begins with a byte-order mark (bytes EF BB BF) before VGR 3.0; a text network begins with "
               "the VGR 3.0 line itself";
    long long number = 0;
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        ++number;
        if (!line.empty() && line[0] != '#') {
            if (line == "VGR 3.0\r") return "the file has Windows line ends (CR LF); a text network has LF line ends";
            if (line == "VGR 3.0") return "the file is a text network, not a binary one";
            const std::size_t end = line.find_last_not_of(" \t");
            if (line.starts_with("VGR") && end != std::string_view::npos) {
                const std::string where = "line " + std::to_string(number) + ": VGR 3.0 ";
                if (line.substr(0, end + 1) == "VGR 3.0") return where + "is followed by a trailing blank";
                if (line.substr(0, end + 1) == "VGR\t3.0") return where + "is written with a tab in place of its blank";
            }
            return "the file begins neither with VGR3X (binary form) nor with a VGR 3.0 line (text form)";
        }
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    return "the file holds only empty and comment lines";
}

bool IsBigNetwork(const VGRClass& net, std::uint64_t corrPairs)
{
    return net.vsLinks.size() + corrPairs >= 1000000;
}

void AnnounceSlowSave(const VGRClass& net, const std::string& fileName, std::uint64_t corrPairs)
{
    if (!IsBigNetwork(net, corrPairs)) return;
    std::cout << "please wait, saving network file " << fileName << " ...\n";
    std::cout.flush();
}

void WriteNetworkFile(const std::string& fileName, const std::string& bytes)
{
    WriteTextOrFail(fileName, bytes, [&fileName](AtomicWrite, const std::string& reason) {
        return "unable to write file: " + fileName + ": " + reason;
    });
}

bool IsGlyExcluded(const VGRClass& net, const std::string& node)
{
    return GlyRuleApplies(net) && IsGlyNode(net, node);
}

void FinishLoadedNetwork(VGRClass& net, const std::string& mapPdb)
{
    // Stored hubs: the hub values kept in the file decide which nodes count as
    // hubs while the cluster merge runs; the rebuild then recomputes the list.
    // As in the text loader, they are also the saved hubs of the network.
    SelectStoredHubs(net);
    net.vsSavedHubs = net.vsHubs;
    net.iNumOfSavedHubs = static_cast<int>(net.vsSavedHubs.size());
    net.iNumOfHubs = net.iNumOfSavedHubs;
    net.mHubOwner.clear();
    for (const auto& hub : net.vsHubs) net.mHubOwner[hub] = net.sName;

    // Mapping PDB.
    const std::string firstPdb = net.vsPdbs.empty() ? std::string() : net.vsPdbs.front();
    if (mapPdb.empty()) {
        net.sMapPdb = firstPdb;
    } else if (VecContains(net.vsPdbs, mapPdb)) {
        net.sMapPdb = mapPdb;
    } else {
        std::cerr << "mapping file " << mapPdb << " is not present in passed network, using " << firstPdb
                  << " instead" << '\n';
        net.sMol = firstPdb;
        net.sMapPdb = firstPdb;
    }

    // Glycine link filter, selection, merge, means, clusters, communities, hubs.
    RebuildDerivedStructure(net, false, vgrenv.bDebugFlag);
    net.iNumOfLinks = static_cast<int>(net.vsLinks.size());
}

bool IsNetworkName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find_first_of(" \t\n\r\v\f") == std::string_view::npos && name.size() <= kMaxNetworkNameBytes;
}

std::string NetworkNameRule()
{
    return "a network name is a file name without '/' or blanks, other than . and .., of at most " +
           std::to_string(kMaxNetworkNameBytes) + " bytes";
}

std::string StoredNameFault(std::string_view name)
{
    const std::size_t slash = name.rfind('/');
    if (IsNetworkName(slash == std::string_view::npos ? name : name.substr(slash + 1))) return "";
    return "the NAME " + Shown(name) +
           " is not a network name: the outputs are named after its part after the last '/', a file name without "
           "blanks, other than . and .., of at most " +
           std::to_string(kMaxNetworkNameBytes) + " bytes";
}

bool NodeIdsAreResidueIds(const std::string& type, const std::string& lab)
{
    return type == "VGR" && (lab.empty() || lab == "-");
}

std::string NodeAttributeFault(std::string_view node, std::string_view par, std::string_view chn, bool residueIds)
{
    if (!par.empty() && par.find_first_not_of('*') != std::string_view::npos) {
        const std::string text(par);
        char* end = nullptr;
        const float v = std::strtof(text.c_str(), &end);
        const bool number = text.find_first_not_of("0123456789+-.eE") == std::string::npos &&
                            end == text.c_str() + text.size() && std::isfinite(v);
        if (!number || v < 0.0f)
            return "the Param " + Shown(par) + " of node " + Shown(node) +
                   " is not a normalisation factor (a finite number not below 0, or ******* for a node shared by "
                   "residues)";
    }
    // A blank Chn is the blank chain, which an id names by nothing before its
    // first colon.
    if (residueIds) {
        const std::size_t colon = node.find(':');
        if (colon != std::string_view::npos && node.find(':', colon + 1) != std::string_view::npos &&
            node.substr(0, colon) != chn)
            return (chn.empty() ? std::string("the blank Chn") : "the Chn " + Shown(chn)) + " of node " +
                   Shown(node) + " is not the chain " + Shown(node.substr(0, colon)) + " that its id names";
    }
    return "";
}

void WarnCorrelationsLeftOut(std::uint64_t dropped, const std::string& source)
{
    if (dropped == 0) return;
    // Once a run for each file, however often a command loads it.
    static std::mutex mutex;
    static std::set<std::string> warned;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!warned.insert(source).second) return;
    }
    std::cerr << "warning: " << dropped << (dropped == 1 ? " correlation pair of " : " correlation pairs of ")
              << source << " name residues that are not nodes of the network; they are left out\n";
}

namespace {

std::uint32_t NameHash(std::string_view name)
{
    const std::size_t h = std::hash<std::string_view>()(name);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace

NodeNameTable::NodeNameTable(const std::vector<std::string>& names)
{
    for (const auto& name : names) Insert(name);
}

void NodeNameTable::Place(std::uint32_t index, std::uint32_t hash)
{
    std::size_t s = hash & mask_;
    while (slots_[s] != 0) s = (s + 1) & mask_;
    slots_[s] = index + 1;
    hashes_[s] = hash;
}

void NodeNameTable::Insert(std::string_view name)
{
    if (Contains(name)) return;
    names_.emplace_back(name);
    // At most half the slots are taken.
    if (2 * names_.size() > slots_.size()) {
        const std::size_t size = std::max<std::size_t>(16, 2 * slots_.size());
        slots_.assign(size, 0);
        hashes_.assign(size, 0);
        mask_ = size - 1;
        for (std::size_t i = 0; i < names_.size(); ++i)
            Place(static_cast<std::uint32_t>(i), NameHash(names_[i]));
    } else {
        Place(static_cast<std::uint32_t>(names_.size() - 1), NameHash(names_.back()));
    }
}

bool NodeNameTable::Contains(std::string_view name) const
{
    if (slots_.empty()) return false;
    const std::uint32_t h = NameHash(name);
    for (std::size_t s = h & mask_; slots_[s] != 0; s = (s + 1) & mask_)
        if (hashes_[s] == h && names_[slots_[s] - 1] == name) return true;
    return false;
}

bool CorrPairsOfNodes::Keeps(std::string_view key)
{
    const auto [first, second] = LinkEnds(key);
    if (!haveLast_ || first != lastFirst_) {
        lastFirst_.assign(first);
        lastFirstIsNode_ = nodes_.Contains(first);
        haveLast_ = true;
    }
    return lastFirstIsNode_ && nodes_.Contains(second);
}

void KeepCorrelationsOfNodes(VGRClass& net, const std::string& source)
{
    const NodeNameTable nodes(net.vsNodes);
    WarnCorrelationsLeftOut(
        net.mLinkCorr.EraseWithEndIf([&nodes](std::string_view name) { return !nodes.Contains(name); }), source);
}
