#include "netfile/netinfo.h"

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <new>
#include <set>
#include <stdexcept>

#include "netfile/archive_stream.h"
#include "netfile/binnet.h"
#include "netfile/loadsteps.h"
#include "netfile/loadparams.h"
#include "netfile/netio.h"
#include "netfile/textnet.h"
#include "netfile/zlibtext.h"
#include "util/error.h"
#include "util/linkkey.h"

namespace {

std::vector<std::string> KeysOf(const auto& map)
{
    std::vector<std::string> keys;
    keys.reserve(map.size());
    for (const auto& entry : map) keys.push_back(entry.first);
    return keys;
}

// The members of the archive, in stored order, as far as the information
// needs them: the rest is passed over as it is inflated. Every count and
// length is read, so a damaged archive fails here as it fails the whole load.
class ArchiveInfoReader {
public:
    explicit ArchiveInfoReader(PortableHeaderReader& ar) : ar_(ar) {}

    // False when the correlation keys are not strictly ascending, or when the
    // whole load would refuse a stored value: that load then words it. The
    // correlations of residues that are no nodes are not counted, as the
    // load leaves them out; `dropped` is their number.
    bool Read(NetworkInfo& info, std::uint64_t& dropped)
    {
        info.sName = ar_.String();                 // 1
        info.sDate = ar_.String();                 // 2
        info.fImin = ar_.F32();                    // 3
        ar_.SkipString();                          // 4 sSourceFile
        info.sMol = ar_.String();                  // 5
        info.sTrj = ar_.String();                  // 6
        info.sLab = ar_.String();                  // 7
        info.sSele = ar_.String();                 // 8
        Int();                                     // 9 iNumOfNets
        info.iNumOfFrames = Int();                 // 10
        info.vsNets = Strings();                   // 11
        info.sType = ar_.String();                 // 12
        info.vsPdbs = Strings();                   // 13
        info.iNumOfNodes = Int();                  // 14
        bool sound = StoredNameFault(info.sName).empty();
        const std::vector<std::string> nodes = Strings();   // 15 vsNodes
        const bool residueIds = NodeIdsAreResidueIds(info.sType, info.sLab);
        for (std::uint64_t p = Count(), i = 0; i < p; ++i) {   // 16 mNodeAttribs
            ar_.SkipString();
            for (std::uint64_t n = Count(), j = 0; j < n; ++j) {
                const std::string node = ar_.String();
                std::string par, chn;
                for (std::uint64_t a = Count(), k = 0; k < a; ++k) {
                    const std::string key = ar_.String();
                    std::string value = ar_.String();
                    if (key == "par") par.swap(value);
                    else if (key == "chn") chn.swap(value);
                }
                if (!NodeAttributeFault(node, par, chn, residueIds).empty()) sound = false;
            }
        }
        for (int m = 17; m <= 20; ++m) SkipMap(4);  // residue classes
        Int();                                      // 21 iNumOfLinks
        SkipStrings();                              // 22 vsLinks
        for (int m = 23; m <= 25; ++m) SkipMap(4);  // link frequency, force, consensus
        for (std::uint64_t n = Count(), i = 0; i < n; ++i) {   // 26 mLinkOwner
            ar_.SkipString();
            ar_.SkipString();
        }
        SkipMap(4);                                 // 27 mHubFreq
        SkipMap(4);                                 // 28 mHubCons
        bool ascending = true;                      // 29 mLinkCorr
        const std::uint64_t corrs = Count();
        const bool everyPair = info.vsPdbs.empty();
        CorrPairsOfNodes ofNodes(nodes);
        for (std::uint64_t i = 0; i < corrs; ++i) {
            const bool kept = ofNodes.Keeps(ar_.StringView());
            if (!ofNodes.Rose()) ascending = false;
            if (!everyPair && !kept) ++dropped;
            ar_.U(4);
        }
        info.iNumOfCorrs = corrs - dropped;
        info.iTrjStatsSampling = Int();             // 30
        // The ranges and single tables are read to be checked as the whole
        // load checks them; the joint tables, which it leaves out, are passed
        // over as it passes over them.
        for (std::uint64_t n = Count(), i = 0; i < n; ++i) {   // 31 mTrjStatsRange
            const std::string stat = ar_.String();
            std::vector<float> range;
            for (std::uint64_t k = Count(), j = 0; j < k; ++j) range.push_back(ar_.F32());
            if (!StoredStatRangeFault(stat, range).empty()) sound = false;
        }
        std::set<std::string> single;               // 32 mTrjStatsSingle
        for (std::uint64_t n = Count(), i = 0; i < n; ++i) {
            const std::string stat = *single.insert(ar_.String()).first;
            for (std::uint64_t k = Count(), j = 0; j < k; ++j) {
                const float value = ar_.F32();
                if (!StoredStatSingleFault(stat, value, ar_.F32()).empty()) sound = false;
            }
        }
        info.vsTrjStats.assign(single.begin(), single.end());
        for (std::uint64_t n = Count(), i = 0; i < n; ++i) {   // 33 mTrjStatsPair
            ar_.SkipString();
            ar_.SkipString();
            const std::uint64_t cells = Count();
            if (cells > UINT64_MAX / 12) throw std::runtime_error("a count larger than the archive");
            ar_.SkipBytes(12 * cells);
        }
        for (std::uint64_t n = Count(), i = 0; i < n; ++i) {   // 34 mTrjStatsLigStat
            ar_.SkipString();
            SkipStrings();
        }
        std::set<std::string> stored;               // 35 mStoredPdbs
        for (std::uint64_t n = Count(), i = 0; i < n; ++i) {
            stored.insert(ar_.String());
            ar_.SkipString();
        }
        info.vsStoredPdbs.assign(stored.begin(), stored.end());
        return ascending && sound;
    }

private:
    std::uint64_t Count() { return ar_.U(8); }
    int Int() { return ar_.I32(); }
    std::vector<std::string> Strings()
    {
        std::vector<std::string> list;
        for (std::uint64_t n = Count(), i = 0; i < n; ++i) list.push_back(ar_.String());
        return list;
    }
    void SkipStrings()
    {
        for (std::uint64_t n = Count(), i = 0; i < n; ++i) ar_.SkipString();
    }
    // A map from strings to values of `bytes` bytes.
    void SkipMap(std::uint64_t bytes)
    {
        for (std::uint64_t n = Count(), i = 0; i < n; ++i) {
            ar_.SkipString();
            ar_.SkipBytes(bytes);
        }
    }

    PortableHeaderReader& ar_;
};

bool ReadBinaryInfo(std::istream& in, std::uint64_t fileSize, const std::string& fileName, NetworkInfo& info)
{
    // Inflated in place: what is read of each piece is light, and a thread
    // inflating ahead would cost more time of the processors than it saves.
    InflatingReader src(in, InflationLimit(fileSize), false);
    PortableHeaderReader ar(src);
    std::uint64_t dropped = 0;
    if (!ArchiveInfoReader(ar).Read(info, dropped)) return false;
    src.Finish();
    WarnCorrelationsLeftOut(dropped, fileName);
    return true;
}

bool ReadTextInfo(std::istream& in, const std::string& fileName, NetworkInfo& info)
{
    VGRClass net;
    net.Clear();
    LoadParams params;  // no merge, no glycine rule, no thresholds, no labels
    params.bTrjStatsPair = false;
    std::uint64_t corrs = 0;
    if (!ScanTextNetwork(net, in, fileName, params, corrs)) return false;
    info = NetworkInfoOf(net);
    info.iNumOfCorrs = corrs;
    return true;
}

}  // namespace

NetworkInfo NetworkInfoOf(const VGRClass& net)
{
    NetworkInfo info;
    info.sDate = net.sDate;
    info.sName = net.sName;
    info.sType = net.sType;
    info.sMol = net.sMol;
    info.sTrj = net.sTrj;
    info.iNumOfFrames = net.iNumOfFrames;
    info.sSele = net.sSele;
    info.sLab = net.sLab;
    info.fImin = net.fImin;
    info.iNumOfNodes = net.iNumOfNodes;
    info.vsNets = net.vsNets;
    info.vsPdbs = net.vsPdbs;
    info.iNumOfCorrs = net.mLinkCorr.size();
    info.vsStoredPdbs = KeysOf(net.mStoredPdbs);
    info.iTrjStatsSampling = net.iTrjStatsSampling;
    info.vsTrjStats = KeysOf(net.mTrjStatsSingle);
    return info;
}

bool ReadNetworkInfo(const std::string& fileName, NetworkInfo& info)
{
    struct stat st{};
    if (stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::ifstream in(fileName, std::ios::in | std::ios::binary);
    if (!in) return false;
    try {
        switch (NetworkFormOfStream(in)) {
        case NetworkForm::Binary:
            return ReadBinaryInfo(in, static_cast<std::uint64_t>(st.st_size), fileName, info);
        case NetworkForm::Text:
            return ReadTextInfo(in, fileName, info);
        case NetworkForm::Neither:
            break;
        }
        return false;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const FatalError&) {
        throw;  // a damaged text row: the message of the whole load, which would read the file again to give it
    } catch (const std::exception&) {
        return false;  // the whole load words what is wrong
    }
}
