// Network trajectories: a .trj file holds one residue interaction network per
// frame of a trajectory, written by zendok's network run. TrjClass reads the
// header and the node map once and then one frame at a time into its frame
// network, rebuilding the part of the derived structure that the frame
// statistics need.
//
// File layout (line-oriented text):
//   header     every line up to the first empty line; "# Frame Num     : ",
//              "# Mol Name      : " and "# Imin          : " are read
//   node map   rows "index node-id" between "BEG MAP" and "END MAP"
//   frames     "BEG FRM <number> <imin>", rows "index1 index2 strength",
//              "END FRM <number>"
// After the header, empty lines and lines beginning with "#" are skipped.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "network/flat_index.h"
#include "network/merge.h"
#include "network/vgrclass.h"

// Where one frame block starts in a .trj file.
struct TrjFrameEntry {
    int iFrame = 0;              // number on its "BEG FRM" line
    std::streamoff iOffset = 0;  // byte offset of its "BEG FRM" line
    bool bComplete = false;      // closed by an "END FRM" line before the next block
};

class TrjClass {
public:
    int iCurFrame = 0;     // number of the frame last read
    int iNumOfFrames = 0;  // frame count of the header
    float fImin = -1.0f;   // Imin of the header
    float fImin2 = -1.0f;  // Imin of the frame last read
    std::string sTrjFile;
    std::string sLabFile;
    std::map<std::string, std::string> mNodeLabels;  // node id -> label
    std::map<int, std::string> mIndexNode;           // map index -> node id (or label)
    std::map<int, bool> mIndexIsGly;                 // map index -> glycine
    std::ifstream fsTrj;
    VGRClass vgrFrame;
    bool bMapRead = false;  // the open read a node map closed by "END MAP"

    // Strict reading (off by default): a malformed frame (a row or a "BEG FRM"
    // line with too few words, a row naming an index the map lacks) stops
    // ReadTrjFrame, which then returns false with the reason in sError. The
    // trajectory statistics read this way, so that a worker thread never has
    // to end the process on a bad file.
    bool bStrict = false;
    std::string sError;

    TrjClass();
    ~TrjClass() = default;
    TrjClass(const TrjClass&) = delete;
    TrjClass& operator=(const TrjClass&) = delete;

    // Counters and names to their empty values, maps and vgrFrame emptied;
    // the stream is left as it is.
    void Clear();

    // Loads the labels (unless the name is "" or "-"), opens the file and
    // reads the header and the node map. An unopenable file ends the process
    // ("error: unable to open trj file: <name>", status 1); a bad labels file
    // ends it with the labels reader's message.
    void OpenTrj(std::string sTrjFileName, std::string sLabFileName);

    // The same with labels already loaded; never ends the process. Returns
    // false (reason in sError) when the file cannot be opened.
    bool OpenTrjWithLabels(const std::string& sTrjFileName, const std::string& sLabFileName,
                           const std::map<std::string, std::string>& labels);

    // Reads the next frame into vgrFrame and rebuilds its selected links,
    // merged links, degrees and (on request) hubs and communities. True when
    // the frame was closed by its "END FRM" line. Merge mode "freq" ends the
    // process ("-mergeclust can not be freq with a trj frame", status 1).
    bool ReadTrjFrame(bool useFrameImin, std::string mergeMode, bool glyFlag, bool withHubs, bool withComms);

    void Close();

    // Positions the stream so that the next ReadTrjFrame reads `frame`.
    void SeekFrame(int frame);

    // Positions the stream on a byte offset (a frame's "BEG FRM" line).
    void SeekOffset(std::streamoff offset);

    // Every frame block from the current position to the end of the file, in
    // file order; leaves the stream at the end (use SeekOffset afterwards).
    std::vector<TrjFrameEntry> IndexFrames();

    // The links of the file by number: every distinct link key met so far
    // keeps the number it got when first met (0, 1, ...), for callers that
    // compare many frames by key.
    std::size_t LinkNumbers() const { return slots_.size(); }
    const std::string& LinkKeyOf(std::int32_t number) const { return slots_[number].key; }
    // The links of vsSeleLinks of the frame last read, as numbers, in order.
    const std::vector<std::int32_t>& FrameSelectedLinks() const { return seleSlots_; }
    // The link is in vsSeleLinks of the frame last read.
    bool FrameSelects(std::int32_t number) const { return seleStamp_[number] == frameStamp_; }
    // Its strength in the frame last read (mLinkForce), for a link of that frame.
    float FrameStrengthOf(std::int32_t number) const { return slotValue_[number]; }

private:
    bool ReadMapAndHeader();
    bool GetLine(std::string& line);

    // The frame reader keeps what every frame repeats: the link key of each
    // index pair, the keys in ascending order, the node positions and end
    // names of every key, and the nodes of the link maps, whose keys are
    // overwritten in place. All of it belongs to the open file and is
    // dropped by the next open.
    struct PairEntry {
        std::int32_t slot = -1;  // into slots_; -1 until its key is made
        bool gly = false;        // either end is a glycine
    };
    struct LinkSlot {
        std::string key;
        std::int32_t rank = 0;  // position of the key in ascending order
        std::int32_t pa = -1, pb = -1;  // positions of the ends in the node list (-1: not listed)
        std::int32_t ea = 0, eb = 0;    // the ends of the key in endNames_
    };
    struct FrameRow {
        std::int32_t slot;
        float strength;
        bool sele;  // reached the threshold in force when the row was read
    };
    using LinkMap = std::map<std::string, float>;
    void ResetFrameCaches();
    void ClearFrameDerived(bool withHubs, bool withComms);
    bool StopFrame(const std::string& what, const std::string& line);
    bool ReadFrameRows(bool useFrameImin, bool glyFlag, float& threshold, bool& closed);
    void FillFrameLinks();
    void MergeFrameClusters(const std::string& mergeMode, float threshold);
    void CountSelectedNodes(bool withHubs);
    void StoreFrameCommunities();
    std::int32_t SlotOf(PairEntry& entry, int i1, int i2);
    std::int32_t EndOf(std::string_view name);
    void RankNewSlots(std::size_t firstNew);
    void RankNewEnds(std::size_t firstNew);
    void RefillLinkMap(LinkMap& map, bool strengths);
    // Index pair -> entry, open addressing (the pairs of a frame are looked
    // up once per row).
    // The entries stay where they are; a frame's rows mostly repeat those of
    // the frame before in the same order, so the reader first tries the
    // pairs of that frame from where its last match left off.
    struct PairTable {
        struct Cell {
            std::uint64_t key = 0;
            std::int32_t entry = -1;  // into entries; -1: free
        };
        std::vector<Cell> cells;
        std::vector<PairEntry> entries;
        std::vector<std::pair<std::uint64_t, std::int32_t>> lastFrame, thisFrame;  // (pair, entry) of the rows
        std::size_t cursor = 0;  // into lastFrame
        std::int32_t FindOrAdd(std::uint64_t key, bool& seen);
        std::int32_t Find(std::uint64_t key, bool& seen);  // through the rows of the frame before first
        void StartFrame();
    };
    PairTable pairs_;
    std::vector<std::int32_t> rankRow_;  // key rank -> last row of the frame with that key (-1: none)
    std::unordered_map<std::string, std::int32_t> keySlots_;
    std::vector<LinkSlot> slots_;
    std::vector<std::int32_t> keyOrder_;  // slot ids in ascending key order
    std::vector<FrameRow> rows_;          // rows of the frame, in file order
    std::vector<std::pair<std::int32_t, float>> uniqueRows_;  // (slot, last strength) in key order
    std::vector<float> slotValue_;        // slot -> last strength of the frame
    std::vector<LinkMap::node_type> spareNodes_;
    std::vector<std::map<std::string, int>::node_type> spareDegreeNodes_;
    std::unique_ptr<MergeNodeList> mergeNodes_;  // the node list of the map, made at the first frame
    std::vector<MergeLink> mergeLinks_;
    std::vector<std::pair<int, int>> mergeKept_;
    std::vector<int> mergeAdded_;
    std::vector<std::int32_t> seleSlots_;  // vsSeleLinks as slots
    // The distinct ends of the keys: names, ascending order, and per-frame
    // counts over the selected links.
    std::vector<std::string> endNames_;
    FlatIndex endIndex_;
    std::vector<std::int32_t> endOrder_;
    std::vector<std::int32_t> endStamp_;  // frame stamp of the last count
    std::vector<std::int32_t> endCount_;
    std::vector<float> endForce_;
    std::vector<std::int32_t> seleEnds_;  // vsSeleNodes as ends
    std::vector<std::int32_t> sortedEnds_, hubEnds_;
    // The communities of the frame: the ends of the selected links, the
    // number of each selected link (by slot) and of each end, the selected
    // links in key order and the community ends in name order.
    std::vector<std::pair<int, int>> commEnds_;
    std::vector<int> slotComm_, endComm_;
    std::vector<std::int32_t> commSlots_, commNodeEnds_;
    std::vector<std::map<std::string, int>::node_type> spareCommNodes_;
    bool frameWithHubs_ = false;  // the frame being read counts hubs
    std::int32_t frameStamp_ = 0;
    std::vector<std::int32_t> seleStamp_;  // slot -> frame stamp of its last selection
    std::streamoff lineStart_ = 0;  // offset of the line GetLine returned last
    std::streamoff nextPos_ = 0;    // offset of the line after it
};

// "error: trj file <name> holds <complete> complete frames, its header
// announces <announced>": a trajectory cut short.
std::string TrjFrameCountError(const std::string& sTrjFileName, long long complete, long long announced);

// The number of complete frames of an index (TrjClass::IndexFrames).
long long CountCompleteFrames(const std::vector<TrjFrameEntry>& index);

// Writes "<name>_<first>_<last>_<step>" holding the header, the node map and
// the frames first, first + step, ... up to last, with the header frame count
// set to their number, and returns its name. `outDir` (empty: beside the
// source) is the directory of the written file. An unopenable source or
// output ends the process ("unable to open trj file: <name>", status 1).
std::string ExtractTrjFrames(std::string sTrjFileName, int first, int last, int step,
                             const std::string& outDir = "");
