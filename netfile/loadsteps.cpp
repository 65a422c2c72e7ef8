/*
 * Holds the steps shared by loading and saving a network: reading the bytes, explaining why they
 * are no network, checking stored names and numbers, dropping correlation pairs without nodes,
 * rebuilding the derived structure and writing the file. The fault functions return an empty
 * string for a sound value and a message otherwise, so the caller decides what a fault leads to.
 * NodeNameTable answers name lookups in any order, while CorrPairsOfNodes remembers the key before
 * and a place in the sorted names, which makes keys in ascending order cheap. Files are written
 * through AtomicFileWriter and committed only when every write succeeded.
 */
#include "netfile/loadsteps.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "netfile/netio.h"

#include "netfile/zlibtext.h"
#include "lifecycle/atomicfile.h"
#include "util/error.h"
#include "util/globalenv.h"
#include "util/smallfiles.h"
#include "network/rebuild.h"
#include "util/format.h"
#include "util/strings.h"
#include "util/linkkey.h"

std::string ReadNetworkFileBytes(const std::string& fileName, const std::string& cannotOpenLine)
{
    // Comes first so that a file that cannot be opened gets the caller's own line, not the message
    // about corrupted files below.
    FailIfUnreadable(fileName, cannotOpenLine);
    try {
        return ReadFileToString(fileName);
    } catch (const FatalError& e) {
        Fail("error: invalid or corrupted file: " + fileName + "\n" + e.what());
    }
}

// Meant for content already refused as a binary network: it gives a reason in every case, even for
// a well-formed text network.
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
            // The exact header was handled above, so a match after cutting blanks and tabs at the
            // end means that there were some.
            const std::size_t end = line.find_last_not_of(" \t");
            if (line.starts_with("VGR") && end != std::string_view::npos) {
                const std::string where = "line " + std::to_string(number) + ": VGR 3.0 ";
                if (line.substr(0, end + 1) == "VGR 3.0") return where + "is followed by a trailing blank";
                if (line.substr(0, end + 1) == "VGR\t3.0") return where + "is written with a tab in place of its blank";
            }
            return "the file begins neither with VGR3X (binary form) nor with a VGR 3.0 line (text form)";
        }
        // A last line without a line end was taken whole by substr, and nothing follows it.
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    return "the file holds only empty and comment lines";
}

bool IsBigNetwork(const VGRClass& net, std::uint64_t corrPairs)
{
    // Links and pairs count together: 400000 links with 600000 pairs reach the limit exactly and
    // are big.
    return net.vsLinks.size() + corrPairs >= 1000000;
}

void AnnounceSlowSave(const VGRClass& net, const std::string& fileName, std::uint64_t corrPairs)
{
    if (!IsBigNetwork(net, corrPairs)) return;
    std::cout << "please wait, saving network file " << fileName << " ...\n";
    // Without the flush the line could stay in the buffer until the slow save is over.
    std::cout.flush();
}

void WriteNetworkFile(const std::string& fileName, const std::string& bytes)
{
    WriteNetworkFile(fileName, [&bytes](AtomicFileWriter& out) { out.Write(bytes); });
}

// The callback reports nothing itself; failures are read from the writer's status. A failed open
// skips the callback, a failed write skips Commit, and the last test catches either of them as
// well as a failed Commit. An exception from the callback leaves before Commit too.
void WriteNetworkFile(const std::string& fileName, const std::function<void(AtomicFileWriter&)>& write)
{
    AtomicFileWriter out(fileName);
    if (out.Status() == AtomicWrite::Ok) write(out);
    if (out.Status() == AtomicWrite::Ok) out.Commit();
    if (out.Status() != AtomicWrite::Ok) Fail("error: unable to write file: " + fileName + ": " + out.ErrorText());
}

bool IsGlyExcluded(const VGRClass& net, const std::string& node)
{
    return GlyRuleApplies(net) && IsGlyNode(net, node);
}

// Expects the file's contents to be in net already. The stored hubs and the mapping PDB are
// settled before the rebuild, and the link count is taken after it.
void FinishLoadedNetwork(VGRClass& net, const std::string& mapPdb)
{
    // Stored hubs: the hub values kept in the file decide which nodes count as
    // hubs while the cluster merge runs; the rebuild then recomputes the list.
    // As in the text loader, they are also the saved hubs of the network.
    SelectStoredHubs(net);
    // Copied now because the rebuild replaces vsHubs; afterwards the hubs of the file could no
    // longer be told from the computed ones.
    net.vsSavedHubs = net.vsHubs;
    net.iNumOfSavedHubs = static_cast<int>(net.vsSavedHubs.size());
    net.iNumOfHubs = net.iNumOfSavedHubs;
    net.mHubOwner.clear();
    for (const auto& hub : net.vsHubs) net.mHubOwner[hub] = net.sName;

    // Mapping PDB.
    const std::string firstPdb = net.vsPdbs.empty() ? std::string() : net.vsPdbs.front();
    if (mapPdb.empty()) {
        // A network that lists no PDB gets an empty mapping name.
        net.sMapPdb = firstPdb;
    } else if (VecContains(net.vsPdbs, mapPdb)) {
        net.sMapPdb = mapPdb;
    } else {
        // An unknown mapping name is not fatal: the user is warned and the load goes on with the
        // first PDB.
        std::cerr << "mapping file " << mapPdb << " is not present in passed network, using " << firstPdb
                  << " instead" << '\n';
        net.sMol = firstPdb;
        net.sMapPdb = firstPdb;
    }

    // Glycine link filter, selection, merge, means, clusters, communities, hubs.
    RebuildDerivedStructure(net, false, vgrenv.bDebugFlag);
    // Counted last, as the glycine filter of the rebuild can change the links.
    net.iNumOfLinks = static_cast<int>(net.vsLinks.size());
}

// The name must work as a single path component, so a slash and the directory names . and .. are
// refused. Length is counted in bytes, not characters, and a name of exactly kMaxNetworkNameBytes
// still passes.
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
    // Only the part after the last slash is judged: "runs/net1" passes as net1, while "runs/"
    // leaves an empty name and is refused.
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

// A NaN fails both comparisons and would come back as faultless, so callers test for finite
// numbers first, as StoredStatNumbersFault does.
std::string PercentageFault(std::string_view what, std::string_view shown, float value)
{
    if (value < 0.0f) return std::string(what) + " " + Shown(shown) + " is below 0";
    if (value > 100.0f) return std::string(what) + " " + Shown(shown) + " is above 100";
    return "";
}

namespace {

// Whether the numbers of a stored row of the statistics are those a writer
// stores: finite, and the last of a row with `pcn` a percentage.
bool StoredStatNumbersSound(std::initializer_list<float> values, bool pcn)
{
    // Counts only when pcn is set, and reaches values.size() at the last number, the only one held
    // to 0..100.
    std::size_t i = 0;
    for (const float v : values)
        if (!std::isfinite(v) || (pcn && ++i == values.size() && !(v >= 0.0f && v <= 100.0f))) return false;
    return true;
}

// Why they are not: `fields` names the numbers and `of` the statistics of
// the row. Most rows are sound, and their words are never made.
std::string StoredStatNumbersFault(const char* type, std::initializer_list<const char*> fields,
                                   std::initializer_list<float> values, bool pcn, const std::string& of)
{
    // Moves in step with values and is not checked against its end, so fields needs at least as
    // many entries as values.
    auto field = fields.begin();
    std::size_t i = 0;
    for (const float v : values) {
        const std::string what = std::string("the ") + type + " " + *field++;
        const std::string shown = FloatToString(v);
        // Must precede the percentage test, which lets a NaN through.
        if (!std::isfinite(v)) return what + " " + shown + " is not a number (" + of + ")";
        if (pcn && ++i == values.size())
            if (std::string fault = PercentageFault(what, shown, v); !fault.empty()) return fault + " (" + of + ")";
    }
    return "";
}

}  // namespace

std::string StatRangeBoundsFault(std::string_view minShown, std::string_view maxShown, std::string_view stepShown,
                                 float min, float max, float step)
{
    if (min > max) return "the RANGE Min " + Shown(minShown) + " is above its Max " + Shown(maxShown);
    // Written as a negation so that a NaN step is refused too. Min equal to Max is allowed above.
    if (!(step > 0.0f)) return "the RANGE Step " + Shown(stepShown) + " is not above 0";
    return "";
}

std::string StoredStatRangeFault(const std::string& stat, const std::vector<float>& range)
{
    // The size test stands first because the three elements are read right after it.
    if (range.size() == 3 && StoredStatNumbersSound({range[0], range[1], range[2]}, false) && range[0] <= range[1] &&
        range[2] > 0.0f)
        return "";
    const std::string of = "statistic " + Shown(stat);
    if (range.size() != 3)
        return "the RANGE of " + of + " holds " + std::to_string(range.size()) +
               (range.size() == 1 ? " value" : " values") + ", not the 3 of Min, Max and Step";
    if (std::string fault =
            StoredStatNumbersFault("RANGE", {"Min", "Max", "Step"}, {range[0], range[1], range[2]}, false, of);
        !fault.empty())
        return fault;
    // Reached only with three finite numbers that failed the test at the top, so one of the two
    // bounds is broken and the message is never empty.
    return StatRangeBoundsFault(FloatToString(range[0]), FloatToString(range[1]), FloatToString(range[2]), range[0],
                                range[1], range[2]) +
           " (" + of + ")";
}

// Only Pcn has a range: a value of 250 with a Pcn of 40 passes, while a Pcn of 100.5 is a fault.
std::string StoredStatSingleFault(const std::string& stat, float value, float pcn)
{
    if (StoredStatNumbersSound({value, pcn}, true)) return "";
    return StoredStatNumbersFault("SINGLE", {"Value", "Pcn"}, {value, pcn}, true, "statistic " + Shown(stat));
}

std::string StoredStatPairFault(const std::string& first, const std::string& second, float x, float y, float pcn)
{
    if (StoredStatNumbersSound({x, y, pcn}, true)) return "";
    return StoredStatNumbersFault("PAIR", {"Value1", "Value2", "Pcn"}, {x, y, pcn}, true,
                                  "statistics " + Shown(first) + " and " + Shown(second));
}

std::string NodeAttributeFault(std::string_view node, std::string_view par, std::string_view chn, bool residueIds)
{
    // An empty Param, or one made only of stars in any number, is accepted without being read as a
    // number.
    if (!par.empty() && par.find_first_not_of('*') != std::string_view::npos) {
        const std::string text(par);
        char* end = nullptr;
        const float v = std::strtof(text.c_str(), &end);
        // strtof alone would also take leading blanks, hex, "inf" and "nan", which the character
        // list rules out. The end test refuses leftovers as in "1.5-", and the finite test refuses
        // overflow as in "1e99".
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
        // An id names a chain only if it has two colons: "A:10:ASP" needs Chn A and ":10:GLY" a
        // blank one. Ids with fewer colons are not checked.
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
    // Returns before the source is recorded, so a load that drops nothing does not silence a later
    // one that does.
    if (dropped == 0) return;
    // Once a run for each file, however often a command loads it.
    static std::mutex mutex;
    static std::set<std::string> warned;
    {
        // The lock guards only the set; the message is written after it is released.
        std::lock_guard<std::mutex> lock(mutex);
        if (!warned.insert(source).second) return;
    }
    std::cerr << "warning: " << dropped << (dropped == 1 ? " correlation pair of " : " correlation pairs of ")
              << source << " name residues that are not nodes of the network; they are left out\n";
}

namespace {

std::uint32_t NameHash(std::string_view name)
{
    // Folds the upper half into the lower, so that the 32 bits kept depend on the whole hash.
    const std::size_t h = std::hash<std::string_view>()(name);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace

// Repeated names are stored once, since Insert skips those already present.
NodeNameTable::NodeNameTable(const std::vector<std::string>& names)
{
    for (const auto& name : names) Insert(name);
}

void NodeNameTable::Place(std::uint32_t index, std::uint32_t hash)
{
    // Linear probing: a taken slot passes the entry on to the next, wrapping round at the end. The
    // loop stops only at an empty slot, which Insert guarantees by keeping at least half of them
    // free.
    std::size_t s = hash & mask_;
    while (slots_[s] != 0) s = (s + 1) & mask_;
    // Stored as index + 1 because 0 marks an empty slot.
    slots_[s] = index + 1;
    hashes_[s] = hash;
}

void NodeNameTable::Insert(std::string_view name)
{
    if (Contains(name)) return;
    names_.emplace_back(name);
    // At most half the slots are taken.
    if (2 * names_.size() > slots_.size()) {
        // The size starts at 16 and doubles, so it stays a power of two, which the mask needs. The
        // ninth name makes 18 > 16 and grows the table to 32.
        const std::size_t size = std::max<std::size_t>(16, 2 * slots_.size());
        slots_.assign(size, 0);
        hashes_.assign(size, 0);
        mask_ = size - 1;
        // A new mask moves the entries, so every name is placed again, including the one just
        // added.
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
    // Names are never removed, so the first empty slot proves the name absent. Comparing the
    // stored hashes first spares most string comparisons.
    for (std::size_t s = h & mask_; slots_[s] != 0; s = (s + 1) & mask_)
        if (hashes_[s] == h && names_[slots_[s] - 1] == name) return true;
    return false;
}

CorrPairsOfNodes::CorrPairsOfNodes(const std::vector<std::string>& nodes) : sorted_(nodes)
{
    std::sort(sorted_.begin(), sorted_.end());
    sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
    // If no name holds the separator, Keeps may compare everything after the first end with a node
    // name in one go.
    sepFree_ = std::none_of(sorted_.begin(), sorted_.end(),
                            [](const std::string& name) { return name.find(kLinkKeySep) != std::string::npos; });
}

// next_ is a cursor into sorted_: after a hit it stands behind the name found, after a miss at the
// first greater name. It affects only the speed, since names before the cursor are searched for as
// well.
bool CorrPairsOfNodes::IsNodeFromNext(std::string_view name)
{
    const std::size_t n = sorted_.size();
    // In key order, the second end of a pair is mostly the node after the
    // second end of the pair before.
    if (next_ < n && sorted_[next_] == name) {
        ++next_;
        return true;
    }
    std::size_t lo = 0, hi = std::min(next_, n);
    if (next_ < n && std::string_view(sorted_[next_]) < name) {
        // Further on: the place is found by steps that double, then halved.
        lo = next_ + 1;
        hi = lo;
        // From next_ = 0 the probes fall on 1, 3, 6 and 11. A name belonging at 9 is above those
        // at 1, 3 and 6 but not the one at 11, which leaves 7 to 11 for the binary search.
        for (std::size_t step = 1; hi < n && std::string_view(sorted_[hi]) < name; step *= 2) {
            lo = hi + 1;
            hi = std::min(n, lo + step);
        }
    }
    // sorted_[lo - 1] < name, and name <= sorted_[hi] (or hi is the end).
    const auto at = std::lower_bound(sorted_.begin() + static_cast<std::ptrdiff_t>(lo),
                                     sorted_.begin() + static_cast<std::ptrdiff_t>(hi), name,
                                     [](const std::string& node, std::string_view v) { return node < v; });
    next_ = static_cast<std::size_t>(at - sorted_.begin());
    if (next_ < n && *at == name) {
        ++next_;
        return true;
    }
    return false;
}

// Tells whether both ends of the key are nodes, and notes in rose_ whether the key is greater than
// the one before; an equal key does not count as risen. Keys in any order get the right answer,
// but sorted ones share their first end and skip its lookup.
bool CorrPairsOfNodes::Keeps(std::string_view key)
{
    // The bytes the key shares with the key before, eight at a time.
    const std::size_t both = std::min(key.size(), last_.size());
    std::size_t m = 0;
    bool found = false;
    for (std::uint64_t a = 0, b = 0; !found && m + 8 <= both;) {
        std::memcpy(&a, key.data() + m, 8);
        std::memcpy(&b, last_.data() + m, 8);
        if (a == b) {
            m += 8;
        } else if constexpr (std::endian::native == std::endian::little) {
            // On a little-endian machine the first byte in memory is the lowest, so the trailing
            // zero bits of the XOR count the equal bytes: a first difference in the third byte
            // gives 16 to 23 zeros, hence 2.
            m += static_cast<std::size_t>(std::countr_zero(a ^ b)) / 8;
            found = true;
        } else {
            // With another byte order the loop below finds the differing byte one at a time.
            break;
        }
    }
    if (!found)
        while (m < both && key[m] == last_[m]) ++m;
    // Byte order, as std::string compares.
    rose_ = !haveLast_ || (m < both ? static_cast<unsigned char>(key[m]) > static_cast<unsigned char>(last_[m])
                                    : key.size() > last_.size());
    // The same first end when the key shares it and the separator after it.
    // The ends are read from the key, not from its copy just written, which
    // the processor would have to wait for.
    const bool sameFirst = haveLast_ && firstEnd_ != std::string::npos && m > firstEnd_;
    // Set only now, because rose_ and sameFirst both had to know whether there was an earlier key.
    haveLast_ = true;
    bool kept = false;
    if (sameFirst) {
        // If the shared first end is no node, the key is dropped without any search.
        if (lastFirstIsNode_) {
            const std::string_view rest = key.substr(firstEnd_ + 1);
            if (sepFree_ && next_ < sorted_.size() && sorted_[next_] == rest) {
                // The node after the second end before: a name without a
                // separator, so the whole second end.
                ++next_;
                kept = true;
            } else {
                kept = IsNodeFromNext(rest.substr(0, rest.find(kLinkKeySep)));
            }
        }
    } else {
        const auto ends = LinkEnds(key);
        // A first end as long as the key means that there is no separator; npos then keeps the
        // next key from being taken as sharing this end.
        firstEnd_ = ends.first.size() < key.size() ? ends.first.size() : std::string::npos;
        // The second ends of a first end in key order come after it.
        next_ = 0;
        // Leaves the cursor just behind the first end. With nodes A, B, C, the pair of A and B
        // finds B right at the cursor, and the pair of A and C then finds C there.
        lastFirstIsNode_ = IsNodeFromNext(ends.first);
        kept = lastFirstIsNode_ && IsNodeFromNext(ends.second);
    }
    // Replaced last, since the comparison above needed the previous key.
    last_.assign(key);
    return kept;
}

// A pair goes as soon as one of its ends is not in vsNodes, so the node list must be final before
// this runs. The number erased goes straight to the warning, which stays silent at 0.
void KeepCorrelationsOfNodes(VGRClass& net, const std::string& source)
{
    const NodeNameTable nodes(net.vsNodes);
    WarnCorrelationsLeftOut(
        net.mLinkCorr.EraseWithEndIf([&nodes](std::string_view name) { return !nodes.Contains(name); }), source);
}
