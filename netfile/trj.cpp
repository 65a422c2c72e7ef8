/*
 * Turns a line-oriented trajectory file into one network object, refilled frame by frame. Opening
 * reads the header and node map once; reading a frame then replaces the links in vgrFrame but
 * keeps its node list, and derives merged links, degrees, hubs and communities in that order. The
 * class reads its lines through one routine that tracks byte offsets, so an indexing pass can
 * record where frames start and a later seek can jump there. A file must be opened before it is
 * read, indexed or sought in. Extracting a stepped range of frames is separate: it copies lines
 * through its own streams.
 */
#include "netfile/trj.h"

#include <cstdlib>
#include <iostream>
#include <unordered_set>

#include "network/communities.h"
#include "network/merge.h"
#include "util/format.h"
#include "util/globalenv.h"
#include "util/linkkey.h"
#include "util/smallfiles.h"
#include "util/strings.h"

namespace {

const char kFrameNumHead[] = "# Frame Num     : ";
const char kMolNameHead[] = "# Mol Name      : ";
const char kIminHead[] = "# Imin          : ";

bool StartsWith(const std::string& line, const char* head)
{
    // compare cuts the range to the length of the line, so a line shorter than the head compares
    // unequal instead of throwing.
    return line.compare(0, std::char_traits<char>::length(head), head) == 0 &&
           line.size() >= std::char_traits<char>::length(head);
}

// Takes the leading number and ignores what follows: "12x" gives 12, and text without digits gives
// 0 with no error.
int ToInt(const std::string& s) { return static_cast<int>(std::strtol(s.c_str(), nullptr, 10)); }
float ToFloat(const std::string& s) { return static_cast<float>(std::strtod(s.c_str(), nullptr)); }

// The third ":"-separated field of a node id ("" when it has fewer fields).
std::string ThirdField(const std::string& node)
{
    std::vector<std::string> f = Split(node, ":");
    return f.size() >= 3 ? f[2] : std::string();
}

}  // namespace

TrjClass::TrjClass() { Clear(); }

// The Imin values go to -1, which also serves as the threshold when the header has no Imin line.
// bStrict and the stored offsets keep their values.
void TrjClass::Clear()
{
    iCurFrame = 0;
    iNumOfFrames = 0;
    fImin = -1.0f;
    fImin2 = -1.0f;
    sTrjFile.clear();
    sLabFile.clear();
    mNodeLabels.clear();
    mIndexNode.clear();
    mIndexIsGly.clear();
    vgrFrame.Clear();
    sError.clear();
}

bool TrjClass::GetLine(std::string& line)
{
    lineStart_ = nextPos_;
    if (!std::getline(fsTrj, line)) return false;
    // getline drops the newline, so one byte is added for it. A last line that ends at end of file
    // has none: "abc" advances by 4 with a newline and by 3 without.
    nextPos_ += static_cast<std::streamoff>(line.size()) + (fsTrj.eof() ? 0 : 1);
    return true;
}

void TrjClass::OpenTrj(std::string sTrjFileName, std::string sLabFileName)
{
    std::map<std::string, std::string> labels;
    if (!sLabFileName.empty() && sLabFileName != "-") labels = LoadLabFile(sLabFileName);
    if (!OpenTrjWithLabels(sTrjFileName, sLabFileName, labels)) {
        std::cerr << sError << '\n';
        std::exit(1);
    }
}

bool TrjClass::OpenTrjWithLabels(const std::string& sTrjFileName, const std::string& sLabFileName,
                                 const std::map<std::string, std::string>& labels)
{
    sTrjFile = sTrjFileName;
    sLabFile = sLabFileName;
    if (!sLabFileName.empty() && sLabFileName != "-") mNodeLabels = labels;
    vgrFrame.Clear();
    // Opening a stream that is still open fails, so a previous file is closed first, and its
    // end-of-file and error flags are cleared.
    if (fsTrj.is_open()) fsTrj.close();
    fsTrj.clear();
    fsTrj.open(sTrjFile);
    if (!fsTrj.is_open()) {
        sError = "error: unable to open trj file: " + sTrjFile;
        return false;
    }
    // Offsets count from the start of the file, so this must be reset before the first GetLine.
    nextPos_ = 0;
    return ReadMapAndHeader();
}

bool TrjClass::ReadMapAndHeader()
{
    std::string line;
    while (GetLine(line)) {
        if (line.empty()) break;
        if (StartsWith(line, kFrameNumHead)) {
            std::vector<std::string> w = Split(line, "");
            if (w.size() > 4) {
                // The value is the fifth word, after "#", "Frame", "Num" and ":". The Imin head
                // has one word fewer, hence index 3 there.
                iNumOfFrames = ToInt(w[4]);
                vgrFrame.iNumOfFrames = iNumOfFrames;
            }
        } else if (StartsWith(line, kMolNameHead)) {
            std::vector<std::string> w = Split(line, "");
            if (w.size() > 4) {
                vgrFrame.sMol = w[4];
                // Node attributes are filed under the molecule name, so the name has to be known
                // before the map rows below are stored.
                vgrFrame.mNodeAttribs[vgrFrame.sMol].clear();
            }
        } else if (StartsWith(line, kIminHead)) {
            std::vector<std::string> w = Split(line, "");
            if (w.size() > 3) fImin = ToFloat(w[3]);
        }
    }
    if (vgrenv.bDebugFlag) {
        std::cerr << "{TrjClass::OpenTrj} number of frames: " << iNumOfFrames << '\n';
        std::cerr << "{TrjClass::OpenTrj} imin: " << fImin << '\n';
    }
    bool mapOpen = false;
    while (GetLine(line)) {
        if (line.empty() || line[0] == '#') continue;
        if (StrContains(line, "BEG MAP")) {
            mapOpen = true;
            continue;
        }
        if (StrContains(line, "END MAP")) return true;
        if (!mapOpen) continue;
        std::vector<std::string> w = Split(line, "");
        if (w.size() < 2) continue;  // outside the format: no index and node id
        int index = ToInt(w[0]);
        std::string node = w[1];
        // The third field is taken from the raw node id, before a label can replace it; labels
        // therefore do not affect the glycine flag or "mol1".
        std::string field = ThirdField(node);
        bool isGly = !field.empty() && field[0] == 'G';
        mIndexNode[index] = node;
        mIndexIsGly[index] = isGly;
        auto lab = mNodeLabels.find(node);
        if (lab != mNodeLabels.end()) node = lab->second;
        // From here on the index leads to the label if there is one, so link keys, node list and
        // attributes all use the same name.
        mIndexNode[index] = node;
        vgrFrame.vsNodes.push_back(node);
        auto& attribs = vgrFrame.mNodeAttribs[vgrFrame.sMol][node];
        attribs.clear();
        attribs["mol1"] = field.substr(0, 1);
        if (vgrenv.bDebugFlag)
            std::cerr << "{TrjClass::OpenTrj} mapping: " << index << " " << node << " " << BoolToYesNo(isGly) << '\n';
    }
    return true;
}

// Derived data is computed even when the file ends inside the frame; the result is then false with
// sError untouched. TrjStatsThreadFunc relies on this to tell an incomplete frame from a malformed
// one.
bool TrjClass::ReadTrjFrame(bool useFrameImin, std::string mergeMode, bool glyFlag, bool withHubs, bool withComms)
{
    VGRClass& f = vgrFrame;
    float threshold = fImin;
    f.vsLinks.clear();
    f.vsSeleLinks.clear();
    f.vsCutLinks.clear();
    f.vsMergedLinks.clear();
    f.mLinkForce.clear();
    f.mLinkFreq.clear();
    f.mNodeDegree.clear();
    f.vsSeleNodes.clear();
    // Hub and community results are reset only when requested; otherwise those of an earlier call
    // stay in vgrFrame.
    if (withHubs) {
        f.iNumOfHubs = 0;
        f.iNumOfHubLinks = 0;
        f.vsHubs.clear();
        f.mHubFreq.clear();
        f.mHubForce.clear();
        f.mHubCons.clear();
    }
    if (withComms) {
        f.iNumOfComms = 0;
        f.iNumOfCommNodes = 0;
        f.iNumOfCommLinks = 0;
        f.mNodeComm.clear();
        f.mLinkComm.clear();
        f.vvsCommLinks.clear();
    }

    bool closed = false, open = false;
    std::string line;
    while (GetLine(line)) {
        if (line.empty() || line[0] == '#') continue;
        if (StrContains(line, "BEG FRM")) {
            std::vector<std::string> w = Split(line, "");
            if (w.size() < 4 && bStrict) {
                sError = "error: malformed frame line in trj file " + sTrjFile + ": " + line;
                f.RebuildIndexes();
                return false;
            }
            // Outside strict mode missing words fall back to frame 0 and Imin 0.
            iCurFrame = w.size() > 2 ? ToInt(w[2]) : 0;
            fImin2 = w.size() > 3 ? ToFloat(w[3]) : 0.0f;
            open = true;
            if (useFrameImin) threshold = fImin2;
            continue;
        }
        if (StrContains(line, "END FRM")) {
            closed = true;
            break;
        }
        // Skips the header and map rows when reading starts at offset 0.
        if (!open) continue;
        std::vector<std::string> w = Split(line, "");
        if (w.size() < 3) {
            if (bStrict) {
                sError = "error: malformed frame row in trj file " + sTrjFile + ": " + line;
                f.RebuildIndexes();
                return false;
            }
            continue;  // outside the format: no strength
        }
        int i1 = ToInt(w[0]), i2 = ToInt(w[1]);
        // This check must come before the key is made: operator[] on mIndexNode would add an empty
        // name for an unknown index.
        if (bStrict && (mIndexNode.find(i1) == mIndexNode.end() || mIndexNode.find(i2) == mIndexNode.end())) {
            sError = "error: frame row names a node index missing from the map of trj file " + sTrjFile + ": " + line;
            f.RebuildIndexes();
            return false;
        }
        if (!glyFlag) {
            auto g1 = mIndexIsGly.find(i1), g2 = mIndexIsGly.find(i2);
            if ((g1 != mIndexIsGly.end() && g1->second) || (g2 != mIndexIsGly.end() && g2->second)) continue;
        }
        // The rounded value is both stored and compared, so rounding can decide whether a link
        // reaches the threshold.
        float strength = RoundFloat(2, ToFloat(w[2]));
        std::string key = MakeLinkKey(mIndexNode[i1], mIndexNode[i2]);
        f.vsLinks.push_back(key);
        // A repeated key is listed once per row in vsLinks, but its strength is that of the last
        // row.
        f.mLinkForce[key] = strength;
        f.mLinkFreq[key] = 100.0f;
        if (strength >= threshold) {
            f.vsSeleLinks.push_back(key);
            // vsCutLinks stays limited to links at or above the threshold, while vsSeleLinks also
            // receives the merged links later.
            f.vsCutLinks.push_back(key);
        }
    }

    // Cluster merge of the links below the threshold.
    if (mergeMode == "imin") {
        MergeClusters(f.vsNodes, f.vsLinks, f.vsSeleLinks, f.mLinkForce, f.vsMergedLinks, threshold);
    } else if (mergeMode == "imin2") {
        MergeClustersImin2(f.vsNodes, f.vsLinks, f.vsSeleLinks, f.mLinkForce, f.vsMergedLinks, threshold);
    } else if (mergeMode == "freq") {
        // Ends the whole process, so code running on worker threads must reject this mode
        // beforehand, as RunTrjStatsBlocks does.
        std::cerr << "-mergeclust can not be freq with a trj frame" << '\n';
        std::exit(1);
    }
    if (mergeMode == "imin" || mergeMode == "imin2")
        f.vsSeleLinks.insert(f.vsSeleLinks.end(), f.vsMergedLinks.begin(), f.vsMergedLinks.end());

    // Degrees (and strength sums) over the selected links.
    f.vsSeleNodes = GetNodesFromLinks(f.vsSeleLinks);
    for (const std::string& n : f.vsSeleNodes) {
        f.mNodeDegree[n] = 0;
        if (withHubs) f.mHubForce[n] = 0.0f;
    }
    for (const std::string& link : f.vsSeleLinks) {
        std::vector<std::string> ends = SplitLink(link);
        float force = withHubs ? f.mLinkForce[link] : 0.0f;
        for (const std::string& e : ends) {
            f.mNodeDegree[e] += 1;
            if (withHubs) f.mHubForce[e] += force;
        }
    }

    if (withHubs) {
        std::unordered_set<std::string> hubs;
        for (const std::string& n : f.vsSeleNodes) {
            int degree = f.mNodeDegree[n];
            // A hub needs at least four selected links.
            if (degree > 3) {
                f.vsHubs.push_back(n);
                hubs.insert(n);
                f.mHubFreq[n] = 100.0f;
                f.mHubCons[n] = 100.0f;
                // The sum becomes a mean for hubs only: four links of 3, 4, 5 and 4 sum to 16 and
                // give 4. Other nodes keep their plain sum in mHubForce.
                f.mHubForce[n] = f.mHubForce[n] / static_cast<float>(degree);
            }
        }
        f.iNumOfHubs = static_cast<int>(f.vsHubs.size());
        int hubLinks = 0;
        for (const std::string& link : f.vsSeleLinks) {
            std::vector<std::string> ends = SplitLink(link);
            bool hubEnd = false;
            // A link between two hubs still counts once.
            for (const std::string& e : ends) hubEnd = hubEnd || hubs.count(e) > 0;
            if (hubEnd) ++hubLinks;
        }
        f.iNumOfHubLinks = hubLinks;
    }

    if (withComms) {
        // A copy is passed, so vsSeleLinks keeps its order whatever happens to the argument.
        std::map<std::string, int> comms = DetectCommunities(std::vector<std::string>(f.vsSeleLinks));
        std::unordered_set<std::string> counted;
        for (const auto& [link, c] : comms) {
            f.mLinkComm[link] = c;
            // Links numbered zero or below are recorded in mLinkComm but belong to no community
            // and add nothing to the counts.
            if (c <= 0) continue;
            for (const std::string& e : SplitLink(link)) {
                // A node with links in several communities gets the number of the last such link
                // in key order, yet is counted once.
                f.mNodeComm[e] = c;
                if (counted.insert(e).second) ++f.iNumOfCommNodes;
            }
            // The count is the highest number seen, which sizes the list below: numbers 1 and 3
            // give three entries, the second empty. Community c is stored at c - 1.
            if (c > f.iNumOfComms) f.iNumOfComms = c;
        }
        int commLinks = 0;
        for (const std::string& link : f.vsSeleLinks) {
            auto it = f.mLinkComm.find(link);
            if (it != f.mLinkComm.end() && it->second > 0) ++commLinks;
        }
        f.iNumOfCommLinks = commLinks;
        f.vvsCommLinks.assign(static_cast<std::size_t>(f.iNumOfComms), {});
        for (const auto& [link, c] : comms)
            if (c > 0) f.vvsCommLinks[static_cast<std::size_t>(c - 1)].push_back(link);
    }
    f.RebuildIndexes();
    return closed;
}

void TrjClass::Close()
{
    fsTrj.close();
}

void TrjClass::SeekOffset(std::streamoff offset)
{
    // Reading to the end leaves the fail flag set, and seekg does nothing while it is set.
    // nextPos_ must follow the stream or later offsets would be wrong.
    fsTrj.clear();
    fsTrj.seekg(offset);
    nextPos_ = offset;
}

void TrjClass::SeekFrame(int frame)
{
    // The first frame has no predecessor to look for; ReadTrjFrame passes over the header and map
    // by itself.
    if (frame == 1) {
        SeekOffset(0);
        return;
    }
    if (iCurFrame >= frame) SeekOffset(0);
    std::string line;
    while (GetLine(line)) {
        if (line.empty() || line[0] == '#') continue;
        if (!StrContains(line, "END FRM")) continue;
        std::vector<std::string> w = Split(line, "");
        if (w.size() > 2 && ToInt(w[2]) == frame - 1) {
            iCurFrame = frame - 1;
            return;
        }
    }
}

std::vector<TrjFrameEntry> TrjClass::IndexFrames()
{
    std::vector<TrjFrameEntry> frames;
    std::string line;
    bool open = false;
    while (GetLine(line)) {
        if (line.empty() || line[0] == '#') continue;
        if (StrContains(line, "BEG FRM")) {
            TrjFrameEntry e;
            std::vector<std::string> w = Split(line, "");
            e.iFrame = w.size() > 2 ? ToInt(w[2]) : 0;
            // GetLine has already moved nextPos_ beyond this line, so the saved start is used;
            // SeekOffset with it makes "BEG FRM" the next line read.
            e.iOffset = lineStart_;
            frames.push_back(e);
            open = true;
        } else if (StrContains(line, "END FRM")) {
            // The flag keeps a stray "END FRM" from touching an empty list or completing a block
            // twice. A block followed by another "BEG FRM" stays incomplete.
            if (open) frames.back().bComplete = true;
            open = false;
        }
    }
    return frames;
}

std::string ExtractTrjFrames(std::string sTrjFileName, int first, int last, int step, const std::string& outDir)
{
    if (step < 1) step = 1;
    std::string outName = sTrjFileName + "_" + IntToString(first) + "_" + IntToString(last) + "_" + IntToString(step);
    if (!outDir.empty()) outName = outDir + "/" + BaseName(outName);
    int count = 0;
    // Frames 1 to 10 by 3 give 9 / 3 + 1 = 4, namely 1, 4, 7 and 10. The subtraction is done in
    // long long because it can exceed int.
    if (last >= first) count = static_cast<int>((static_cast<long long>(last) - first) / step + 1);
    std::ifstream in(sTrjFileName);
    if (!in.is_open()) {
        std::cerr << "unable to open trj file: " << sTrjFileName << '\n';
        std::exit(1);
    }
    std::ofstream out(outName, std::ios::trunc);
    if (!out.is_open()) {
        std::cerr << "unable to open trj file: " << outName << '\n';
        std::exit(1);
    }
    // Copying starts switched on so that the header and node map go through before the first
    // frame.
    bool copying = true;
    long long next = first;
    std::string line;
    while (std::getline(in, line)) {
        if (StrContains(line, kFrameNumHead)) {
            out << kFrameNumHead << count << '\n' << std::flush;
            continue;
        }
        if (StrContains(line, "BEG FRM")) {
            std::vector<std::string> w = Split(line, "");
            long long n = w.size() > 2 ? ToInt(w[2]) : 0;
            // Stopping here relies on frame numbers ascending through the file.
            if (n > last) break;
            // Stays off through the rows and "END FRM" of an unwanted frame, until a wanted "BEG
            // FRM" turns it on again.
            copying = false;
            if (n < first || n != next) continue;
            next += step;
            out << line << '\n' << std::flush;
            copying = true;
            continue;
        }
        if (copying) out << line << '\n' << std::flush;
    }
    return outName;
}
