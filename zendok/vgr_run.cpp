#include "zendok/vgr_run.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <numeric>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "contacts/imin.h"
#include "lifecycle/backgroundwrite.h"
#include "contacts/node_atoms.h"
#include "contacts/selection.h"
#include "params/param_tables.h"
#include "util/error.h"
#include "util/strings.h"
#include "zendok/numtext.h"
#include "zendok/outfile.h"
#include "zendok/workers.h"

namespace {

std::string ExactFloat(float v)
{
    char b[48];
    std::snprintf(b, sizeof b, "%.9g", static_cast<double>(v));
    return b;
}

}  // namespace

float FastIminCritical(const std::vector<std::pair<uint64_t, float>>& links, uint64_t numNodes)
{
    // Kept from frame to frame by the thread.
    thread_local std::vector<IdLink> byId;
    byId.clear();
    byId.reserve(links.size());
    for (const auto& [key, s] : links)
        byId.push_back({static_cast<int32_t>(key / numNodes), static_cast<int32_t>(key % numNodes), s});
    return CalcIminCriticalById(byId, static_cast<int32_t>(numNodes), 2);
}

VgrNodes BuildVgrNodes(const ZdStructure& s, const std::vector<std::string>& selected,
                       const std::map<std::string, float>& factors)
{
    std::unordered_set<std::string> sel(selected.begin(), selected.end());
    std::unordered_map<std::string, std::size_t> index;
    VgrNodes out;
    for (std::size_t a = 0; a < s.NumAtoms(); ++a) {
        const PdbAtomRecord r = s.Rec(a);
        if (!IsNodeAtomRecord(r)) continue;
        std::string id = MakeNodeId(r);
        if (!sel.empty() && !sel.count(id)) continue;
        auto [it, fresh] = index.try_emplace(id, out.vNodes.size());
        if (fresh) {
            ContactNode n;
            n.sName = id;
            auto f = factors.find(r.sResName);
            n.fNormFactor = f != factors.end() ? f->second : 0.0f;
            out.vNodes.push_back(std::move(n));
            out.vAtomIdx.emplace_back();
            out.vsChains.push_back(r.sChain);
            out.vsIds.push_back(id);
        }
        out.vNodes[it->second].vAtoms.push_back({r.fX, r.fY, r.fZ});
        out.vAtomIdx[it->second].push_back(a);
    }
    return out;
}

void ComputeVgrFrame(const VgrNodes& nodes, std::vector<ContactNode>& work, const std::vector<float>& xyz,
                     const std::set<std::string>& ignoreChains, VgrFrame& fr)
{
    const std::size_t N = nodes.vNodes.size();
    if (work.size() != N) work = nodes.vNodes;
    for (std::size_t n = 0; n < N; ++n) {
        const auto& idx = nodes.vAtomIdx[n];
        auto& atoms = work[n].vAtoms;
        for (std::size_t k = 0; k < idx.size(); ++k) atoms[k] = {xyz[3 * idx[k]], xyz[3 * idx[k] + 1], xyz[3 * idx[k] + 2]};
    }
    fr.vLinks.clear();
    for (const NodePairContacts& pc : CountNodeContacts(work)) {
        auto i = static_cast<std::size_t>(pc.i), j = static_cast<std::size_t>(pc.j);
        if (!ignoreChains.empty() && nodes.vsChains[i] == nodes.vsChains[j] && ignoreChains.count(nodes.vsChains[i]))
            continue;
        float s = 0.0f;
        if (!LinkStrength(pc.n, nodes.vNodes[i].fNormFactor, nodes.vNodes[j].fNormFactor, s)) continue;
        fr.vLinks.emplace_back(static_cast<uint64_t>(i) * N + j, s);
    }
    fr.fImin = FastIminCritical(fr.vLinks, N);
}

namespace {

// The frame block of the network trajectory: "BEG FRM n imin", one row
// "i j strength" per link (1-based node indices), "END FRM n".
void FormatTrjFrame(int32_t f, VgrFrame& fr, uint64_t N)
{
    std::string& buf = fr.sTrjText;
    buf.clear();
    buf.reserve(16 * fr.vLinks.size() + 48);
    buf += "BEG FRM ";
    AppendInt(buf, static_cast<uint64_t>(f) + 1);
    buf += ' ';
    buf += ExactFloat(fr.fImin);
    buf += '\n';
    for (const auto& [key, s] : fr.vLinks) {
        AppendInt(buf, key / N + 1);
        buf += ' ';
        AppendInt(buf, key % N + 1);
        buf += ' ';
        AppendFixed(buf, s, 2);
        buf += '\n';
    }
    buf += "END FRM ";
    AppendInt(buf, static_cast<uint64_t>(f) + 1);
    buf += '\n';
}

// The frames of one chunk after the first: as many as take about 32 MiB of
// coordinates, between 4 and 64 a thread, so that a large structure keeps
// little in memory.
int32_t FramesPerChunk(int threads, std::size_t frameFloats)
{
    const std::size_t bytes = std::max<std::size_t>(1, frameFloats * sizeof(float));
    const std::size_t fit = (std::size_t{32} << 20) / bytes;
    const auto perThread = static_cast<std::size_t>(threads);
    return static_cast<int32_t>(std::clamp(fit, 4 * perThread, 64 * perThread));
}

// Runs ComputeVgrFrame over all frames in chunks, `threads` at a time, and
// hands the results to `sink` in frame order. With more than one thread, a
// thread of its own hands the chunk before to `sink` and reads the next one
// while the team works on this one (two chunks of coordinates and results
// are held); the errors come in the order of the one-thread run: the sink of
// the chunk before, the chunk's own, then the reading of the next.
void ForEachFrame(const VgrNodes& nodes, int32_t numFrames, const VgrFrameReader& read, const VgrSettings& set,
                  bool formatTrj, const std::function<void(int32_t, VgrFrame&)>& sink)
{
    const int threads = std::max(1, set.iThreads);
    struct Chunk {
        int32_t first = 0, count = 0;
        std::vector<std::vector<float>> coords;
        std::vector<VgrFrame> results;
    };
    std::array<Chunk, 2> chunks;
    int32_t size = std::min(threads * 4, numFrames);
    const auto readChunk = [&](Chunk& c, int32_t first) {
        c.first = first;
        c.count = std::max(0, std::min(size, numFrames - first));
        if (c.coords.size() < static_cast<std::size_t>(c.count)) {
            c.coords.resize(static_cast<std::size_t>(c.count));
            c.results.resize(static_cast<std::size_t>(c.count));
        }
        for (int32_t k = 0; k < c.count; ++k) read(first + k, c.coords[static_cast<std::size_t>(k)]);
    };
    const auto sinkChunk = [&](Chunk& c) {
        for (int32_t k = 0; k < c.count; ++k) sink(c.first + k, c.results[static_cast<std::size_t>(k)]);
    };
    std::vector<std::vector<ContactNode>> work(static_cast<std::size_t>(threads));
    // One team for every chunk: its threads start once a run.
    WorkerTeam team(static_cast<std::size_t>(threads));
    const auto compute = [&](Chunk& c) {
        std::atomic<int32_t> next{0};
        auto body = [&](std::size_t t) {
            for (int32_t k = next++; k < c.count; k = next++) {
                VgrFrame& fr = c.results[static_cast<std::size_t>(k)];
                ComputeVgrFrame(nodes, work[t], c.coords[static_cast<std::size_t>(k)], set.ignoreChains, fr);
                if (formatTrj) FormatTrjFrame(c.first + k, fr, nodes.vNodes.size());
            }
        };
        // Each job t keeps its own working nodes; no two run at once.
        team.Run(static_cast<std::size_t>(std::min<int>(threads, c.count)), body);
    };
    readChunk(chunks[0], 0);
    if (numFrames > 0) size = FramesPerChunk(threads, chunks[0].coords[0].size());
    if (threads == 1) {
        for (Chunk& c = chunks[0]; c.count > 0; readChunk(c, c.first + c.count)) {
            compute(c);
            sinkChunk(c);
        }
        return;
    }
    BackgroundJobs ahead;
    for (std::size_t s = 0; chunks[s].count > 0; s = 1 - s) {
        Chunk& now = chunks[s];
        Chunk& other = chunks[1 - s];
        const bool sinkBefore = other.count > 0 && other.first < now.first;
        std::exception_ptr sinkError, readError;
        ahead.Run([&] {
            try {
                if (sinkBefore) sinkChunk(other);
            } catch (...) {
                sinkError = std::current_exception();
                return;
            }
            try {
                readChunk(other, now.first + now.count);
            } catch (...) {
                other.count = 0;
                readError = std::current_exception();
            }
        });
        std::exception_ptr computeError;
        try {
            compute(now);
        } catch (...) {
            computeError = std::current_exception();
        }
        ahead.Wait();
        if (sinkError) std::rethrow_exception(sinkError);
        if (computeError) std::rethrow_exception(computeError);
        if (readError) {
            sinkChunk(now);
            std::rethrow_exception(readError);
        }
        if (other.count == 0) sinkChunk(now);
    }
}

}  // namespace

namespace {

// The head of the network trajectory: its header lines and node map. The
// Imin value is left as 24 blanks at `iminOffset`, filled in at the end.
std::string TrjHeadText(const VgrNodes& nodes, int32_t numFrames, const VgrSettings& set, long& iminOffset)
{
    const uint64_t N = nodes.vNodes.size();
    std::string buf = "# zendok network trajectory\n# Frame Num     : " + std::to_string(numFrames) +
                      "\n# Mol Name      : " + set.sMolName + "\n# Imin          : ";
    iminOffset = static_cast<long>(buf.size());
    buf += std::string(24, ' ') + "\n# Node Num      : " + std::to_string(N) + "\n\nBEG MAP\n";
    for (uint64_t n = 0; n < N; ++n) {
        AppendInt(buf, n + 1);
        buf += ' ';
        buf += nodes.vsIds[n];
        buf += '\n';
    }
    buf += "END MAP\n";
    return buf;
}

// The links of every frame: each distinct link numbered in the order first
// seen, and the frames' links by number while they fit in memory (about
// 800 MB); past that, none are kept and the frames are computed again.
struct FrameLinks {
    std::unordered_map<uint64_t, uint32_t> linkIndex;
    std::vector<uint64_t> linkKeys;
    std::vector<std::vector<std::pair<uint32_t, float>>> kept;
    bool keep = true;
    std::size_t stored = 0;

    void Add(const VgrFrame& fr)
    {
        const std::size_t storeLimit = std::size_t{100} * 1000 * 1000;
        std::vector<std::pair<uint32_t, float>> compact;
        if (keep) compact.reserve(fr.vLinks.size());
        for (const auto& [key, s] : fr.vLinks) {
            auto [it, fresh] = linkIndex.try_emplace(key, static_cast<uint32_t>(linkKeys.size()));
            if (fresh) linkKeys.push_back(key);
            if (keep) compact.emplace_back(it->second, s);
        }
        if (keep) {
            stored += compact.size();
            if (stored > storeLimit) {
                keep = false;
                kept.clear();
                kept.shrink_to_fit();
            } else {
                kept.push_back(std::move(compact));
            }
        }
    }
};

// The network Imin: the mean of the frame values, or the one given.
float NetworkImin(const VgrSettings& set, const std::vector<float>& frameImin, int32_t numFrames)
{
    if (!set.bAvgImin) return set.fImin;
    double sum = 0.0;
    for (float v : frameImin) sum += v;
    return static_cast<float>(sum / numFrames);
}

// Per link, the frames in which it is formed at the network Imin and its
// summed strength there; per node, the frames in which it is a hub.
struct LinkCounts {
    std::vector<uint32_t> formed;
    std::vector<double> sumStrength;
    std::vector<uint32_t> hubFrames;
};

LinkCounts CountFormedLinks(const VgrNodes& nodes, int32_t numFrames, const VgrFrameReader& read,
                            const VgrSettings& set, float imin, FrameLinks& links)
{
    const uint64_t N = nodes.vNodes.size();
    const std::vector<uint64_t>& linkKeys = links.linkKeys;
    LinkCounts counts;
    counts.formed.assign(linkKeys.size(), 0);
    counts.sumStrength.assign(linkKeys.size(), 0.0);
    counts.hubFrames.assign(N, 0);
    std::vector<uint32_t> degree(N, 0);
    auto account = [&](const std::vector<std::pair<uint32_t, float>>& frameLinks) {
        std::fill(degree.begin(), degree.end(), 0u);
        for (const auto& [li, s] : frameLinks) {
            if (!(s >= imin)) continue;
            ++counts.formed[li];
            counts.sumStrength[li] += s;
            ++degree[linkKeys[li] / N];
            ++degree[linkKeys[li] % N];
        }
        for (uint64_t n = 0; n < N; ++n)
            if (degree[n] > 3) ++counts.hubFrames[n];
    };
    if (links.keep) {
        for (const auto& frameLinks : links.kept) account(frameLinks);
        links.kept.clear();
    } else {
        ForEachFrame(nodes, numFrames, read, set, false, [&](int32_t, VgrFrame& fr) {
            std::vector<std::pair<uint32_t, float>> compact;
            compact.reserve(fr.vLinks.size());
            for (const auto& [key, s] : fr.vLinks) compact.emplace_back(links.linkIndex.at(key), s);
            account(compact);
        });
    }
    return counts;
}

// The text of the network average: the links formed in some frame with
// their average strength and frequency, then the hubs; counts them in `sum`.
std::string AverageNetworkText(const VgrNodes& nodes, int32_t numFrames, float imin,
                               const std::vector<uint64_t>& linkKeys, const LinkCounts& counts, VgrSummary& sum)
{
    const uint64_t N = nodes.vNodes.size();
    std::string avg = "# zendok network average\n# Frame Num     : " + std::to_string(numFrames) +
                      "\n# Imin          : " + ExactFloat(imin) + "\n# Node Num      : " + std::to_string(N) +
                      "\n# node1 node2 average-strength frequency(%)\nBEG LINKS\n";
    for (std::size_t li = 0; li < linkKeys.size(); ++li) {
        if (counts.formed[li] == 0) continue;
        ++sum.nLinks;
        avg += nodes.vsIds[linkKeys[li] / N];
        avg += ' ';
        avg += nodes.vsIds[linkKeys[li] % N];
        avg += ' ';
        AppendFixed(avg, counts.sumStrength[li] / counts.formed[li], 6);
        avg += ' ';
        AppendFixed(avg, 100.0 * counts.formed[li] / numFrames, 6);
        avg += '\n';
    }
    avg += "END LINKS\n# node hub-frequency(%)\nBEG HUBS\n";
    for (uint64_t n = 0; n < N; ++n) {
        if (counts.hubFrames[n] == 0) continue;
        ++sum.nHubs;
        avg += nodes.vsIds[n];
        avg += ' ';
        AppendFixed(avg, 100.0 * counts.hubFrames[n] / numFrames, 6);
        avg += '\n';
    }
    avg += "END HUBS\n";
    return avg;
}

}  // namespace

VgrSummary RunVgrNetwork(const VgrNodes& nodes, int32_t numFrames, const VgrFrameReader& read, const VgrSettings& set)
{
    if (numFrames <= 0) Fail("the trajectory has no frames");
    if (nodes.vNodes.empty()) Fail("the selection keeps no atom: the network has no nodes");

    // Network trajectory: header (Imin filled in at the end), node map, frames.
    ZdOutFile trj(set.sTitle + ".trj");
    long iminOffset = 0;
    const std::string head = TrjHeadText(nodes, numFrames, set, iminOffset);
    std::vector<float> frameImin(static_cast<std::size_t>(numFrames));
    FrameLinks links;
    trj.Write(head);
    ForEachFrame(nodes, numFrames, read, set, true, [&](int32_t f, VgrFrame& fr) {
        frameImin[static_cast<std::size_t>(f)] = fr.fImin;
        trj.Write(fr.sTrjText);
        links.Add(fr);
    });

    const float imin = NetworkImin(set, frameImin, numFrames);
    std::string iminText = ExactFloat(imin);
    iminText.resize(24, ' ');
    trj.Patch(iminOffset, iminText.data(), iminText.size());
    trj.Commit();

    // Frequencies and average strengths at the network Imin.
    const LinkCounts counts = CountFormedLinks(nodes, numFrames, read, set, imin, links);
    VgrSummary sum;
    sum.iFrames = numFrames;
    sum.fImin = imin;
    ZdWriteTextFile(set.sTitle + ".avg", AverageNetworkText(nodes, numFrames, imin, links.linkKeys, counts, sum));
    return sum;
}

namespace {

// The residue part of a selection with an atom field: the last field of a
// clause with four fields must be "*" and is dropped.
std::string ResidueSelection(const std::string& sele)
{
    std::string out;
    std::size_t start = 0;
    while (true) {
        std::size_t end = sele.find(';', start);
        std::string clause = sele.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::size_t slashes = static_cast<std::size_t>(std::count(clause.begin(), clause.end(), '/'));
        if (slashes == 3) {
            std::size_t last = clause.rfind('/');
            if (clause.substr(last + 1) != "*")
                Fail("--SELE `" + sele + "': only the atom field * is supported");
            clause.resize(last);
        }
        out += clause;
        if (end == std::string::npos) break;
        out += ';';
        start = end + 1;
    }
    return out;
}

std::string BaseNameOf(const std::string& path)
{
    std::size_t p = path.rfind('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}

}  // namespace

int RunVgr(const ZdOptions& o)
{
    VgrSettings set;
    set.sTitle = o.Get("--TITLE");
    if (set.sTitle.empty()) Fail("--TITLE needs a name");
    set.sMolName = BaseNameOf(set.sTitle) + ".pdb";
    if (o.Has("--DISTCUTOFF")) {
        char* end = nullptr;
        double d = std::strtod(o.Get("--DISTCUTOFF").c_str(), &end);
        if (*end != '\0' || d != 4.5)
            Fail("--DISTCUTOFF: contacts are counted at 4.5 A; `" + o.Get("--DISTCUTOFF") + "' given");
    }
    const std::string iminMode = o.GetOr("--IMIN", "AVGVAL");
    if (!ReadIminType(iminMode, set.bAvgImin, set.fImin))
        Fail("--IMIN needs AVGVAL or a number, `" + iminMode + "' given");
    set.ignoreChains.insert(o.vsIgnoreSelf.begin(), o.vsIgnoreSelf.end());
    std::string verbose = o.GetOr("--VERBOSE", "no");
    set.bVerbose = verbose == "Yes" || verbose == "yes" || verbose == "YES" || verbose == "1" || verbose == "true";
    unsigned hw = std::thread::hardware_concurrency();
    set.iThreads = ThreadsOption(o, hw ? static_cast<int>(hw) : 1);

    std::map<std::string, float> factors = mNormFactDB;
    for (const std::string& item : o.vsParams) {
        std::istringstream is(item);
        std::string code, value, extra;
        is >> code >> value;
        if (code.empty() || value.empty() || (is >> extra))
            Fail("--PARAM needs \"CODE FACTOR\", `" + item + "' given");
        char* end = nullptr;
        double f = std::strtod(value.c_str(), &end);
        if (*end != '\0') Fail("--PARAM `" + item + "': the factor is not a number");
        factors[code] = static_cast<float>(f);
    }

    const std::string pdb = o.Get("-imol");
    ZdStructure s = LoadStructure(pdb);
    ZdTrajectory t;
    t.Open(o.Get("-itrj"), s.NumAtoms());
    std::vector<std::string> selected = SelectResidues(pdb, ResidueSelection(o.GetOr("--SELE", "/*/*/*")));
    VgrNodes nodes = BuildVgrNodes(s, selected, factors);
    std::array<double, 6> cell{};
    VgrSummary sum = RunVgrNetwork(nodes, t.NumFrames(), [&](int32_t f, std::vector<float>& xyz) { t.ReadFrame(f, xyz, cell); }, set);
    if (set.bVerbose)
        std::cout << "zendok VGR: " << sum.iFrames << " frames, " << nodes.vNodes.size() << " nodes, Imin "
                  << ExactFloat(sum.fImin) << ", " << sum.nLinks << " links, " << sum.nHubs << " hubs\n";
    return 0;
}
