/*
 * Turns the links, hubs and community numbers of a frame into one row of integer statistics, and
 * rows into tables of how many frames took each value. FrameStatTally gives node names and link
 * keys dense ids that outlive the frame; AddFrame stamps the frame's marks on those ids, counts
 * the communities, then walks the shell of each ligand and appends the row. Rows leave either
 * through Flush, into the tables of the same network, or through TakeRows, to be joined by
 * AddFrameStatCounts. AccumulateTrjStats comes last and once, since it overwrites the counts with
 * percentages.
 */
#include "netfile/frame_stats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <tuple>

#include "util/error.h"
#include "util/linkkey.h"

namespace {

// The attribute of a node under a structure, or the empty text.
const std::string& NodeAttrib(const VGRClass& vgr, const std::string& pdb, const std::string& node,
                              const std::string& attrib)
{
    // Static, because the function returns a reference that has to outlive the call.
    static const std::string kEmpty;
    auto p = vgr.mNodeAttribs.find(pdb);
    if (p == vgr.mNodeAttribs.end()) return kEmpty;
    auto n = p->second.find(node);
    if (n == p->second.end()) return kEmpty;
    auto a = n->second.find(attrib);
    return a == n->second.end() ? kEmpty : a->second;
}

// The names of the statistics, in list order.
const char* const kNetworkStatNames[] = {
    "Links",        "Hubs",        "HLinks",       "CommsNum",      "CommsNodes",   "CommsLinks",
    "CommsHubs",    "CommsHLinks", "Comm1Nodes",   "Comm1Hubs",     "Comm1Links",   "Comm1HLinks",
    "Comm2Nodes",   "Comm2Hubs",   "Comm2Links",   "Comm2HLinks",   "Comm3Nodes",   "Comm3Hubs",
    "Comm3Links",   "Comm3HLinks", "Comm123Nodes", "Comm123Hubs",   "Comm123Links", "Comm123HLinks"};
// 8 general names + 3 x 4 per community + 4 totals = 24. AddFrame writes its values by position in
// this same order, so a name added here without its value there shifts the later columns.
constexpr std::size_t kNetworkStats = sizeof kNetworkStatNames / sizeof kNetworkStatNames[0];
// The position of a suffix is its index in a ligand's slice of the row: CountShell fills 0, 1 and
// 6 to 9, AddFrame fills 2 to 5.
const char* const kLigandStatSuffixes[] = {"Links",     "HLinks",     "CommNodes",  "CommHubs",  "CommLinks",
                                           "CommHLinks", "ShellNodes", "ShellLinks", "ShellHubs", "ShellHLinks"};
constexpr std::size_t kLigandStats = sizeof kLigandStatSuffixes / sizeof kLigandStatSuffixes[0];

}  // namespace

bool IsFrameLigand(const VGRClass& vgr, const std::string& node)
{
    return NodeAttrib(vgr, vgr.sMol, node, "mol1") == "?" && !IsWaterResName(NodeAttrib(vgr, vgr.sMol, node, "mol3"));
}

void TakeResidueNames(VGRClass& frame, const VGRClass& net)
{
    const auto source = net.mNodeAttribs.find(net.sMol);
    if (source == net.mNodeAttribs.end()) return;
    auto& attribs = frame.mNodeAttribs[frame.sMol];
    for (const std::string& node : frame.vsNodes) {
        const auto from = source->second.find(node);
        if (from == source->second.end()) continue;
        const auto name = from->second.find("mol3");
        // The entry of the node is made only once a name is found, so nodes without one gain no
        // empty attributes. A name the frame already had is replaced.
        if (name != from->second.end()) attribs[node]["mol3"] = name->second;
    }
}

// ---- One row of values per frame, over persistent integer ids ----

FrameStatTally::FrameStatTally(VGRClass& vgr) : vgr_(vgr)
{
    for (const char* name : kNetworkStatNames) rows_.names.emplace_back(name);
    nodeIndex_.Reset(vgr.vsNodes.size());
    posId_.reserve(vgr.vsNodes.size());
    // A name listed twice in vsNodes gets one id but keeps two positions, and CountCommunities,
    // which walks positions, counts it twice.
    for (const std::string& node : vgr.vsNodes) posId_.push_back(NodeId(node));
    for (std::size_t p = 0; p < vgr.vsNodes.size(); ++p) {
        const std::string& node = vgr.vsNodes[p];
        if (!IsFrameLigand(vgr, node)) continue;
        ligandNames_.push_back(node);
        ligandIds_.push_back(posId_[p]);
        // These names fix the row width for the life of the tally: two ligands make 24 + 2 x 10 =
        // 44 columns.
        for (const char* suffix : kLigandStatSuffixes) rows_.names.push_back(node + suffix);
    }
}

std::int32_t FrameStatTally::FindNode(std::string_view name) const
{
    // The index stores ids only; the callback turns a stored id back into its name for the
    // comparison. A negative result means the name has no id yet.
    return nodeIndex_.Find(name, [this](int v) -> std::string_view { return nodeNames_[v]; });
}

std::int32_t FrameStatTally::NodeId(std::string_view name)
{
    const int next = static_cast<int>(nodeNames_.size());
    // One call both looks up and inserts. The callback must answer for `next` itself, whose name
    // joins nodeNames_ only afterwards, and only if the name proved new.
    const int id = nodeIndex_.Insert(name, next, [this, name, next](int v) -> std::string_view {
        return v == next ? name : std::string_view(nodeNames_[v]);
    });
    if (id == next) nodeNames_.emplace_back(name);
    return id;
}

std::int32_t FrameStatTally::FindLink(std::string_view key) const
{
    return linkIndex_.Find(key, [this](int v) -> std::string_view { return linkKeys_[v]; });
}

std::int32_t FrameStatTally::LinkId(const std::string& key)
{
    const int found = FindLink(key);
    if (found >= 0) return found;
    const int next = static_cast<int>(linkKeys_.size());
    // The key goes in before Insert because the callback reads linkKeys_[next]. links_ gets its
    // entry in the same call, so one id serves both arrays.
    linkKeys_.push_back(key);
    linkIndex_.Insert(key, next, [this](int v) -> std::string_view { return linkKeys_[v]; });
    const auto [a, b] = LinkEnds(key);
    // An end that vsNodes does not list gets a node id here too, so ids can run past the positions
    // of vsNodes.
    const std::int32_t ia = NodeId(a);
    links_.push_back({ia, NodeId(b)});
    return next;
}

// The per-node and per-link arrays follow the ids met so far; stamps of 0
// are of no frame.
void FrameStatTally::Grow()
{
    // Must run after the last NodeId or LinkId of a frame and before a stamp is read or written,
    // or a new id would index past the arrays.
    const std::size_t nodes = nodeNames_.size(), links = links_.size();
    if (hubStamp_.size() < nodes) {
        hubStamp_.resize(nodes, 0);
        nodeCommStamp_.resize(nodes, 0);
        nodeComm_.resize(nodes, 0);
        hubFrames_.resize(nodes, 0.0f);
        shellStamp_.resize(nodes, 0);
    }
    if (linkCommStamp_.size() < links) {
        linkCommStamp_.resize(links, 0);
        linkComm_.resize(links, 0);
    }
}

void FrameStatTally::MarkFrame()
{
    // Raising the stamp drops all marks of the previous frame without touching the arrays. Before
    // it would overflow, numbering restarts and the old stamps are wiped; otherwise a leftover
    // stamp of 5 would pass for current in the fifth frame after the restart.
    if (stamp_ == std::numeric_limits<std::int32_t>::max()) {
        stamp_ = 0;
        std::fill(hubStamp_.begin(), hubStamp_.end(), 0);
        std::fill(nodeCommStamp_.begin(), nodeCommStamp_.end(), 0);
        std::fill(linkCommStamp_.begin(), linkCommStamp_.end(), 0);
    }
    ++stamp_;
}

FrameStatTally::CommCounts& FrameStatTally::CommOf(int c)
{
    // Makes an entry for an unseen number, unlike CommAt, which returns zeros and adds nothing.
    // Use the reference at once: a later call may grow farComm_ and move its entries.
    if (c >= 0 && static_cast<std::size_t>(c) < comm_.size()) return comm_[static_cast<std::size_t>(c)];
    for (auto& [number, counts] : farComm_)
        if (number == c) return counts;
    farComm_.emplace_back(c, CommCounts{});
    return farComm_.back().second;
}

FrameStatTally::CommCounts FrameStatTally::CommAt(int c) const
{
    if (c >= 0 && static_cast<std::size_t>(c) < comm_.size()) return comm_[static_cast<std::size_t>(c)];
    for (const auto& [number, counts] : farComm_)
        if (number == c) return counts;
    return {};
}

// The counts of every community, and the hubs and hub links in communities.
void FrameStatTally::CountCommunities(std::int32_t& commsHubs, std::int32_t& commsHLinks)
{
    // Community numbers run from 1 up; numbers far outside go to a short list.
    const std::size_t dense = std::min<std::size_t>(static_cast<std::size_t>(std::max(vgr_.iNumOfComms, 3)) + 1,
                                                    vgr_.vsNodes.size() + frameLinks_.size() + 4);
    // With 5 communities the array covers 0 to 5. A count of 1000000 with 10 nodes and 5 links is
    // capped at 10 + 5 + 4 = 19 entries, so a wild number costs no memory. Numbers 0 to 3 fit in
    // either case.
    comm_.assign(dense, CommCounts{});
    farComm_.clear();
    commsHubs = commsHLinks = 0;
    for (std::int32_t id : posId_) {
        // A stale stamp means the node has no community in this frame, whatever nodeComm_ still
        // holds. Such nodes gather under number 0, which the totals over communities leave out.
        const int c = nodeCommStamp_[id] == stamp_ ? nodeComm_[id] : 0;
        const bool hub = hubStamp_[id] == stamp_;
        CommCounts& cc = CommOf(c);
        ++cc.nodes;
        if (hub) ++cc.hubs;
        if (c != 0 && hub) ++commsHubs;
    }
    for (std::int32_t link : frameLinks_) {
        const int c = linkCommStamp_[link] == stamp_ ? linkComm_[link] : 0;
        // One hub end is enough to make a hub link, and two still count it once.
        const bool hubEnd = hubStamp_[links_[link].a] == stamp_ || hubStamp_[links_[link].b] == stamp_;
        CommCounts& cc = CommOf(c);
        ++cc.links;
        if (hubEnd) ++cc.hlinks;
        if (c != 0 && hubEnd) ++commsHLinks;
    }
}

// The links at a ligand and its shell: the nodes linked to it (A), the nodes
// linked to those (B), and the links within. Writes Links, HLinks and the
// four Shell statistics to out[0], out[1], out[6..9]. Marks that grow from
// ligand to ligand mean that no set is cleared in between.
void FrameStatTally::CountShell(std::int32_t lig, std::int32_t* out)
{
    // This mark rises once per ligand per frame, apart from stamp_, and shellStamp_ and linkSeen_
    // share it, so both are wiped together.
    if (shellMark_ == std::numeric_limits<std::int32_t>::max()) {
        shellMark_ = 0;
        std::fill(shellStamp_.begin(), shellStamp_.end(), 0);
        std::fill(linkSeen_.begin(), linkSeen_.end(), 0);
    }
    const std::int32_t mark = ++shellMark_;
    shell_.clear();
    auto hubEnd = [this](std::int32_t li) {
        // `li` is a position in frameLinks_, not a link id; incLinks_ and linkSeen_ use the same
        // positions.
        const Link& l = links_[frameLinks_[li]];
        return hubStamp_[l.a] == stamp_ || hubStamp_[l.b] == stamp_;
    };
    auto enter = [&](std::int32_t n) {
        if (shellStamp_[n] != mark) {
            shellStamp_[n] = mark;
            shell_.push_back(n);
        }
    };
    auto incident = [this](std::int32_t n) {
        return std::make_pair(incLinks_.begin() + incStart_[n], incLinks_.begin() + incStart_[n + 1]);
    };
    std::int32_t links = 0, hlinks = 0;
    // Both ends are entered, so the ligand itself belongs to A. A ligand without links leaves
    // shell_ empty and all six values 0.
    for (auto [it, end] = incident(lig); it != end; ++it) {
        ++links;
        if (hubEnd(*it)) ++hlinks;
        const Link& l = links_[frameLinks_[*it]];
        enter(l.a);
        enter(l.b);
    }
    // shell_ holds A; the links at A add B.
    const std::size_t sizeA = shell_.size();
    // enter() appends to shell_ during this loop. Stopping at sizeA keeps the walk to two steps,
    // and indexing stays valid when the vector reallocates.
    for (std::size_t k = 0; k < sizeA; ++k)
        for (auto [it, end] = incident(shell_[k]); it != end; ++it) {
            const Link& l = links_[frameLinks_[*it]];
            enter(l.a);
            enter(l.b);
        }
    std::int32_t shellLinks = 0, shellHubs = 0, shellHLinks = 0;
    // In a chain L-a-b-c with ligand L, A is {L, a} and B adds b: 3 shell nodes and 2 shell links.
    // The link b-c is met from b but dropped, as c carries no mark.
    for (std::int32_t n : shell_) {
        if (hubStamp_[n] == stamp_) ++shellHubs;
        for (auto [it, end] = incident(n); it != end; ++it) {
            // A link inside the shell is reached from both ends, and this check counts it once.
            if (linkSeen_[*it] == mark) continue;
            linkSeen_[*it] = mark;
            const Link& l = links_[frameLinks_[*it]];
            if (shellStamp_[l.a] == mark && shellStamp_[l.b] == mark) {
                ++shellLinks;
                if (hubEnd(*it)) ++shellHLinks;
            }
        }
    }
    out[0] = links;
    out[1] = hlinks;
    out[6] = static_cast<std::int32_t>(shell_.size());
    out[7] = shellLinks;
    out[8] = shellHubs;
    out[9] = shellHLinks;
}

void FrameStatTally::AddFrame()
{
    VGRClass& v = vgr_;
    frameLinks_.clear();
    // Links and hubs take their ids first, since these calls may create ids that Grow has to make
    // room for.
    for (const std::string& key : v.vsSeleLinks) frameLinks_.push_back(LinkId(key));
    hubIds_.clear();
    for (const std::string& hub : v.vsHubs) hubIds_.push_back(NodeId(hub));
    Grow();
    MarkFrame();
    for (std::int32_t id : hubIds_) {
        hubStamp_[id] = stamp_;
        // A zero count marks a first meeting, so a hub enters hubOrder_ once even if vsHubs
        // repeats it, while its count rises each time.
        if (hubFrames_[id] == 0.0f) hubOrder_.push_back(id);
        hubFrames_[id] += 1.0f;
    }
    for (const auto& [node, c] : v.mNodeComm) {
        // Only a lookup: a new id at this point would lie beyond the arrays Grow has sized. Names
        // without an id are passed over.
        const std::int32_t id = FindNode(node);
        if (id < 0) continue;
        nodeComm_[id] = c;
        nodeCommStamp_[id] = stamp_;
    }
    for (const auto& [key, c] : v.mLinkComm) {
        // A link known from an earlier frame may be stamped though it is not selected now; that
        // does no harm, as CountCommunities walks frameLinks_ only.
        const std::int32_t id = FindLink(key);
        if (id < 0) continue;
        linkComm_[id] = c;
        linkCommStamp_[id] = stamp_;
    }

    std::int32_t commsHubs = 0, commsHLinks = 0;
    CountCommunities(commsHubs, commsHLinks);
    const std::size_t width = rows_.names.size();
    const std::size_t at = rows_.values.size();
    rows_.values.resize(at + width);
    // `row` and `out` point into rows_.values, which must not be resized again before the row is
    // complete.
    std::int32_t* row = rows_.values.data() + at;
    std::int32_t* out = row;
    *out++ = static_cast<std::int32_t>(v.vsSeleLinks.size());
    *out++ = static_cast<std::int32_t>(v.vsHubs.size());
    *out++ = v.iNumOfHubLinks;
    *out++ = v.iNumOfComms;
    *out++ = v.iNumOfCommNodes;
    *out++ = v.iNumOfCommLinks;
    *out++ = commsHubs;
    *out++ = commsHLinks;
    CommCounts top;
    for (int n = 1; n <= 3; ++n) {
        const CommCounts cc = CommAt(n);
        top.nodes += cc.nodes;
        top.hubs += cc.hubs;
        top.links += cc.links;
        top.hlinks += cc.hlinks;
        *out++ = cc.nodes;
        *out++ = cc.hubs;
        *out++ = cc.links;
        *out++ = cc.hlinks;
    }
    *out++ = top.nodes;
    *out++ = top.hubs;
    *out++ = top.links;
    *out++ = top.hlinks;
    if (!ligandIds_.empty()) {
        // The selected links at every node, in list order (a self link once).
        const std::size_t nodes = nodeNames_.size();
        // Counts are stored one place up so that the running sum turns them into start offsets:
        // nodes with 2, 1 and 0 links give 0,2,1,0 and then 0,2,3,3. Node n owns the slots from
        // incStart_[n] up to incStart_[n + 1].
        incStart_.assign(nodes + 1, 0);
        for (std::int32_t link : frameLinks_) {
            ++incStart_[static_cast<std::size_t>(links_[link].a) + 1];
            if (links_[link].b != links_[link].a) ++incStart_[static_cast<std::size_t>(links_[link].b) + 1];
        }
        for (std::size_t n = 0; n < nodes; ++n) incStart_[n + 1] += incStart_[n];
        incLinks_.resize(static_cast<std::size_t>(incStart_[nodes]));
        std::vector<std::int32_t>& next = incNext_;
        // The fill advances these cursors, a copy, because CountShell still needs the offsets in
        // incStart_.
        next.assign(incStart_.begin(), incStart_.end() - 1);
        for (std::size_t li = 0; li < frameLinks_.size(); ++li) {
            const Link& l = links_[frameLinks_[li]];
            incLinks_[static_cast<std::size_t>(next[l.a]++)] = static_cast<std::int32_t>(li);
            if (l.b != l.a) incLinks_[static_cast<std::size_t>(next[l.b]++)] = static_cast<std::int32_t>(li);
        }
        // New entries are 0 and old ones hold earlier marks, both below the next shellMark_, so
        // nothing needs clearing between frames.
        if (linkSeen_.size() < frameLinks_.size()) linkSeen_.resize(frameLinks_.size(), 0);
        for (std::int32_t lig : ligandIds_) {
            CountShell(lig, out);
            // A ligand in no community reports zeros, not the counts under number 0, which belong
            // to the nodes and links outside communities.
            const int c = nodeCommStamp_[lig] == stamp_ ? nodeComm_[lig] : 0;
            const CommCounts cc = c == 0 ? CommCounts{} : CommAt(c);
            out[2] = cc.nodes;
            out[3] = cc.hubs;
            out[4] = cc.links;
            out[5] = cc.hlinks;
            out += kLigandStats;
        }
    }
    if (!ligStatDone_) {
        // Every frame lists a ligand's names alike.
        std::size_t name = kNetworkStats;
        for (const std::string& lig : ligandNames_) {
            std::vector<std::string>& names = v.mTrjStatsLigStat[lig];
            // The first ligand takes names 24 to 33, the second 34 to 43.
            names.assign(rows_.names.begin() + static_cast<std::ptrdiff_t>(name),
                         rows_.names.begin() + static_cast<std::ptrdiff_t>(name + kLigandStats));
            name += kLigandStats;
        }
        ligStatDone_ = true;
    }
}


FrameStatRows FrameStatTally::TakeRows()
{
    FrameStatRows out = std::move(rows_);
    // The names stay behind with an empty value list, so the tally can go on adding frames after
    // its rows are taken.
    rows_ = FrameStatRows{out.names, {}};
    return out;
}

std::vector<std::pair<std::string, float>> FrameStatTally::HubFrames() const
{
    std::vector<std::pair<std::string, float>> out;
    out.reserve(hubOrder_.size());
    for (std::int32_t id : hubOrder_) out.emplace_back(nodeNames_[id], hubFrames_[id]);
    return out;
}

FrameStatList MakeFrameStatList(VGRClass& vgr)
{
    FrameStatTally tally(vgr);
    tally.AddFrame();
    // One frame: its row is all the values.
    FrameStatRows rows = tally.TakeRows();
    FrameStatList out;
    out.reserve(rows.values.size());
    // Names and values pair up by index only because there is a single row; the names are moved
    // out, leaving `rows` spent.
    for (std::size_t i = 0; i < rows.values.size(); ++i)
        out.emplace_back(std::move(rows.names[i]), static_cast<float>(rows.values[i]));
    return out;
}

void CalcFrameNetStats(VGRClass& vgr)
{
    FrameStatTally tally(vgr);
    tally.AddFrame();
    tally.Flush();
}

namespace {

// Adds one count per frame of the rows to mTrjStatsSingle, at the value the
// statistic took in the frame.
void AddSingleCounts(VGRClass& net, const FrameStatRows& rows)
{
    const std::size_t width = rows.names.size(), frames = rows.Frames();
    std::vector<float> column(frames);
    for (std::size_t i = 0; i < width; ++i) {
        for (std::size_t f = 0; f < frames; ++f) column[f] = static_cast<float>(rows.values[f * width + i]);
        // Sorting puts equal values side by side and lets `at` move only forward through the
        // ordered table, one merge pass per statistic.
        std::sort(column.begin(), column.end());
        std::map<float, float>& table = net.mTrjStatsSingle[rows.names[i]];
        auto at = table.begin();
        // f starts a run of equal values and g ends it. Frame values 5, 3, 5 sort to 3, 5, 5, so
        // entry 3 gains 1 and entry 5 gains 2.
        for (std::size_t f = 0, g = 0; f < frames; f = g) {
            while (g < frames && !(column[f] < column[g])) ++g;
            while (at != table.end() && at->first < column[f]) ++at;
            // `at` is the first entry above the value, or the end, which is the right hint for the
            // insertion.
            if (at == table.end() || column[f] < at->first) at = table.emplace_hint(at, column[f], 0.0f);
            at->second += static_cast<float>(g - f);
        }
    }
}

}  // namespace

void FrameStatTally::Flush()
{
    // A second Flush with no frame in between adds nothing.
    if (rows_.values.empty()) return;
    AddSingleCounts(vgr_, rows_);
    // Copied before the rows are moved into the pair table, because later frames need the names
    // again.
    std::vector<std::string> names = rows_.names;
    vgr_.mTrjStatsPair.AddFrameRows(std::move(rows_));
    rows_ = FrameStatRows{std::move(names), {}};
}

void AddFrameStatCounts(VGRClass& net, const std::vector<FrameStatRows>& blocks)
{
    FrameStatRows all;
    bool named = false;
    for (const FrameStatRows& b : blocks) {
        // Blocks without frames are passed over before the name check, so they may carry different
        // names or none.
        if (b.Frames() == 0) continue;
        if (!named) {
            all.names = b.names;
            named = true;
        } else if (b.names != all.names) {
            // Columns are matched by position alone, so differing names would mix statistics. The
            // check runs before either table is changed.
            Fail("error: the blocks of the trajectory statistics name different statistics");
        }
        all.values.insert(all.values.end(), b.values.begin(), b.values.end());
    }
    if (!named) return;
    // Reads the rows, so it has to come before they are moved away in the next statement.
    AddSingleCounts(net, all);
    net.mTrjStatsPair.AddFrameRows(std::move(all));
}

void AccumulateTrjStats(VGRClass& vgr)
{
    vgr.mTrjStatsRange.clear();
    const float frames = static_cast<float>(vgr.iNumOfFrames);
    for (auto& [name, table] : vgr.mTrjStatsSingle) {
        // A value seen in 30 of 120 frames becomes 25. The result replaces the count, so a second
        // run would scale percentages again.
        for (auto& entry : table) entry.second = entry.second / frames * 100.0f;
        if (table.empty()) {
            vgr.mTrjStatsRange[name] = {0.0f, 0.0f, 1.0f};
            continue;
        }
        // The map is ordered by value, so its first and last keys are the minimum and maximum.
        float minValue = table.begin()->first;
        float maxValue = table.rbegin()->first;
        float step = 1.0f;
        if (table.size() >= 2) {
            bool first = true;
            float prev = 0.0f, gap = 0.0f;
            for (const auto& entry : table) {
                if (!first) {
                    float d = entry.first - prev;
                    if (gap == 0.0f || d < gap) gap = d;
                }
                prev = entry.first;
                first = false;
            }
            // The smallest gap between neighbouring values becomes the step only when it is at
            // most 1. Values 2, 4, 7 have gap 2 and keep step 1; values 0.5, 0.75, 1.5 give step
            // 0.25.
            if (gap > 0.0f && gap <= 1.0f) step = gap;
        }
        vgr.mTrjStatsRange[name] = {minValue, maxValue, step};
    }
    vgr.mTrjStatsPair.ScaleToPercent(frames);
}

void AddTrjStatValue(VGRClass& vgr, const std::string& name, float value)
{
    // A new name or value starts from 0, so the first call leaves a count of 1.
    vgr.mTrjStatsSingle[name][value] += 1.0f;
}

void SetTrjStatValue(VGRClass& vgr, const std::string& name, float key, float value)
{
    // Replaces the entry instead of adding to it; if set before AccumulateTrjStats, it is scaled
    // like a count.
    vgr.mTrjStatsSingle[name][key] = value;
}
