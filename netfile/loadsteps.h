// Steps shared by the network loaders.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "network/vgrclass.h"

class AtomicFileWriter;

// True when the glycine rule applies to the network (GLY flag off, one source
// network) and the node's "mol3" attribute under the first PDB is "GLY". The
// lookup adds no empty attribute records.
bool IsGlyExcluded(const VGRClass& net, const std::string& node);

// The binary loader's steps after the options are stored: the stored hubs
// (with the glycine rule), the mapping PDB, the derived-structure rebuild
// (with the glycine filter of vsLinks), and iNumOfLinks set to the size of
// vsLinks.
void FinishLoadedNetwork(VGRClass& net, const std::string& mapPdb);

// The whole content of a network file for a loader. A file that does not open
// for reading, or a directory, throws FatalError(cannotOpenLine + ": " + the
// system's reason); one that opens but cannot be read "error: invalid or
// corrupted file: <name>" and the reason.
std::string ReadNetworkFileBytes(const std::string& fileName, const std::string& cannotOpenLine);

// Why content without the binary magic is not a binary network file, as the
// reason line of "invalid or corrupted file" (empty, only comments, Windows
// line ends, ...).
std::string WhyNotANetworkFile(const std::string& content);

// True for a network big enough that saving it takes a while: one million
// links and correlations together, or more. `corrPairs` is the number of its
// correlation pairs, which a streamed save does not keep in the network.
bool IsBigNetwork(const VGRClass& net, std::uint64_t corrPairs);

// Before a save that takes a while (IsBigNetwork), tells the user on standard
// output: "please wait, saving network file <name> ...".
void AnnounceSlowSave(const VGRClass& net, const std::string& fileName, std::uint64_t corrPairs);

// Writes a network file's bytes through a temporary file renamed over the
// name. On failure throws FatalError "error: unable to write file: <name>: <reason>".
void WriteNetworkFile(const std::string& fileName, const std::string& bytes);
// The same for bytes that `write` hands to the file's writer as they are
// made; an error that ends `write` leaves no file.
void WriteNetworkFile(const std::string& fileName, const std::function<void(AtomicFileWriter&)>& write);

// Network names name every output file of a run: a name is a file base name,
// neither empty nor "." nor "..", without "/" or blanks, of at most
// kMaxNetworkNameBytes bytes. NetworkNameRule() says so in words, for the
// messages of the options that give a name.
bool IsNetworkName(std::string_view name);
std::string NetworkNameRule();

// Why the NAME stored in a network file cannot name the outputs of a run, or
// empty when it can. The outputs are written in the working directory under
// the part of the name after its last "/", which follows the rule of
// IsNetworkName ("..", "." or "dir/" would make hidden or nameless files).
std::string StoredNameFault(std::string_view name);

// True when the node ids of a network are the residues' own ids
// (chain:segment:code+number): a network of one structure or trajectory
// (TYPE VGR) computed without a labels file (LAB "-" or empty). The ids of a
// labelled network or of a consensus may be any labels.
bool NodeIdsAreResidueIds(const std::string& type, const std::string& lab);

// Why the attributes of a node cannot be those the writers store, or empty
// when they can: the Param is a normalisation factor (a finite number not
// below 0, 0 for a molecule without contacts), the asterisks of a node shared
// by residues, or empty; and with `residueIds` the Chn, blank or not,
// is the chain that a node id of the form chain:segment:residue names (none
// for an id that begins with its colon).
std::string NodeAttributeFault(std::string_view node, std::string_view par, std::string_view chn, bool residueIds);

// Why a percentage of a network file (a frequency, a consensus, the Pcn of a
// row of the trajectory statistics) is none: below 0 or above 100; empty when
// it is one. `what` names the field ("the frequency"), `shown` is the value as
// the file gives it.
std::string PercentageFault(std::string_view what, std::string_view shown, float value);

// Why the finite numbers of a RANGE row (or entry) are none a writer stores:
// its Min above its Max, or its Step not above 0; empty when they are one.
// The shown texts are the numbers as the file gives them.
std::string StatRangeBoundsFault(std::string_view minShown, std::string_view maxShown, std::string_view stepShown,
                                 float min, float max, float step);

// The tables of the trajectory statistics as the binary form stores them:
// why one of their entries holds numbers no writer stores, or empty when it
// holds none. Every number is finite, a range holds its Min, Max and Step
// within the bounds of StatRangeBoundsFault, and a Pcn is a percentage.
std::string StoredStatRangeFault(const std::string& stat, const std::vector<float>& range);
std::string StoredStatSingleFault(const std::string& stat, float value, float pcn);
std::string StoredStatPairFault(const std::string& first, const std::string& second, float x, float y, float pcn);

// Says on standard error that `dropped` correlation pairs of `source` were
// left out for naming residues that are not nodes of the network (nothing
// when none was), once a run for each source.
void WarnCorrelationsLeftOut(std::uint64_t dropped, const std::string& source);

// A set of node names for lookups by the ten million (a row or pair of a
// network file names two nodes): open addressing over the names' hashes,
// without a copy of the name looked up.
class NodeNameTable {
public:
    NodeNameTable() = default;
    explicit NodeNameTable(const std::vector<std::string>& names);
    // Adds the name unless it is in the set already.
    void Insert(std::string_view name);
    bool Contains(std::string_view name) const;

private:
    void Place(std::uint32_t index, std::uint32_t hash);

    std::vector<std::string> names_;
    std::vector<std::uint32_t> slots_;  // 1 + the index in names_, 0 for an empty slot
    std::vector<std::uint32_t> hashes_;
    std::size_t mask_ = 0;
};

// Tells, pair by pair, which correlation pairs a load keeps of a network with
// the given nodes: those whose two ends (LinkEnds of the key) are nodes; and
// whether the keys rise strictly, as the writers store them. Made for tens of
// millions of pairs asked in key order, where the first end of a pair is
// mostly that of the one before and the second ends of one first end ascend:
// the key is compared once with the key before, which tells both its order
// and whether its first end is the one before; the nodes are held sorted,
// and the second end is looked for first where the one before was found, so
// that a pair in key order costs one comparison of names and no hashing.
// Pairs in any other order are told as well, by a search of the sorted nodes.
class CorrPairsOfNodes {
public:
    explicit CorrPairsOfNodes(const std::vector<std::string>& nodes);
    bool Keeps(std::string_view key);
    // Whether the key last asked comes strictly after the one before it in
    // byte order (the first key does), and that key itself.
    bool Rose() const { return rose_; }
    const std::string& LastKey() const { return last_; }

private:
    // Whether `name` is a node, looked for from next_ on when it comes after
    // the node there; next_ is then the place after it.
    bool IsNodeFromNext(std::string_view name);

    std::vector<std::string> sorted_;  // the node names, ascending, each once
    bool sepFree_ = true;              // no name holds the separator of a key
    std::size_t next_ = 0;
    std::string last_;
    // The length of the first end of last_ when a separator follows it.
    std::size_t firstEnd_ = std::string::npos;
    bool lastFirstIsNode_ = false;
    bool haveLast_ = false;
    bool rose_ = false;
};

// Leaves out of the network's correlations the pairs that name a residue
// which is no node of the network (a pairs file of another structure or
// selection, or a network file of an earlier build, whose correlations named
// the residues of the elastic network that are no nodes): a network lists
// correlations of its nodes only. Warns as WarnCorrelationsLeftOut.
void KeepCorrelationsOfNodes(VGRClass& net, const std::string& source);
