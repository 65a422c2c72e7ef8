// VGRClass: one residue interaction network.
//
// A plain value record: every data member is public and is read and written
// directly by the loaders, builders and analyses. The class is copied whole
// where a worker needs its own network and moved where a function returns one.
//
// Stored members: 35 members are written to network files. Their position in
// the fixed field order of the binary form is given as "stored #N" beside
// each of them. In stored order they are:
//    1 sName            2 sDate              3 fImin             4 sSourceFile
//    5 sMol             6 sTrj               7 sLab              8 sSele
//    9 iNumOfNets      10 iNumOfFrames      11 vsNets           12 sType
//   13 vsPdbs          14 iNumOfNodes       15 vsNodes          16 mNodeAttribs
//   17 mNodeIsCharged  18 mNodeIsHydrophobic 19 mNodeIsPolar    20 mNodeIsOther
//   21 iNumOfLinks     22 vsLinks           23 mLinkFreq        24 mLinkForce
//   25 mLinkCons       26 mLinkOwner        27 mHubFreq         28 mHubCons
//   29 mLinkCorr       30 iTrjStatsSampling 31 mTrjStatsRange   32 mTrjStatsSingle
//   33 mTrjStatsPair   34 mTrjStatsLigStat  35 mStoredPdbs
// Members without a number are never written to a network file.
//
// Fast membership queries: IsHub, IsHubLink, IsSeleLink, IsLink and IsSavedHub
// answer from private hash sets built lazily beside the public lists. A set is
// rebuilt whenever its list's size, storage address or first/last element no
// longer match the state it was built from; code that rewrites an element in
// place (same size, same storage, same end elements) must call
// RebuildIndexes() or InvalidateIndexes() afterwards. The derived-structure
// rebuild drops them. A hit is always confirmed against the current list.
// Queries may run from several threads on one unchanged network.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "util/corrpairsmap.h"
#include "util/linkkey.h"
#include "network/trjstat_pairs.h"

struct PathsFilter;  // options record of the shortest-path search (paths/)

// Private lookup sets of a network. Copying or moving a network never copies
// them: the new object builds its own on first use.
class VGRQueryIndexHolder {
public:
    struct Impl;
    VGRQueryIndexHolder();
    ~VGRQueryIndexHolder();
    VGRQueryIndexHolder(const VGRQueryIndexHolder&);
    VGRQueryIndexHolder(VGRQueryIndexHolder&&) noexcept;
    VGRQueryIndexHolder& operator=(const VGRQueryIndexHolder&);
    VGRQueryIndexHolder& operator=(VGRQueryIndexHolder&&) noexcept;

    Impl& Get() const { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

class VGRClass {
public:
    // ---- Identity and header ----
    std::string sFileName;    // file the next save writes
    std::string sName;        // stored #1  NAME
    std::string sDate;        // stored #2  DATE, "%d-%m-%Y %I:%M:%S"
    std::string sBaseName;    // output stem of the analyses; kept by Clear
    std::string sSourceFile;  // stored #4
    std::string sMol;         // stored #5  MOL
    std::string sTrj;         // stored #6  TRJ
    std::string sMapPdb;      // mapping structure of the attribute queries
    std::string sLab;         // stored #7  LAB
    std::string sSele;        // stored #8  SELE
    std::string sType;        // stored #12 TYPE: "VGR" or "CNS"
    int iNumOfFrames = 0;     // stored #10 NFR
    std::vector<std::string> vsPdbs;  // stored #13 PDBs
    float fImin = 0.0f;       // stored #3  Imin

    // ---- Load parameters ----
    float fMinFreq = 0.0f;
    float fMinCons = 0.0f;
    bool bGlyFlag = false;
    std::string sMergeClust;  // "no", "imin", "imin2" or "freq"
    bool bOutValLoaded = false;

    // ---- Links and their selection ----
    int iNumOfSeleLinks = 0;
    std::vector<std::string> vsSeleLinks;
    std::map<std::string, float> mLinkFreq;   // stored #23
    std::map<std::string, float> mLinkForce;  // stored #24
    std::map<std::string, float> mLinkCons;   // stored #25
    int iNumOfNodes = 0;                      // stored #14 NODES
    int iNumOfLinks = 0;                      // stored #21
    int iNumOfSavedHubs = 0;
    std::vector<std::string> vsLinks;         // stored #22
    std::vector<std::string> vsSavedHubs;
    std::vector<std::string> vsCutLinks;      // links kept by the cut alone
    std::vector<std::string> vsMergedLinks;   // links added by the cluster merge
    std::map<std::string, std::string> mLinkOwner;  // stored #26
    std::map<std::string, std::string> mHubOwner;

    // ---- Hubs ----
    int iNumOfHubs = 0;
    int iNumOfHubLinks = 0;
    std::vector<std::string> vsHubs;
    std::map<std::string, float> mHubFreq;    // stored #27
    std::map<std::string, float> mHubForce;
    std::map<std::string, float> mHubCons;    // stored #28

    // ---- Nodes and derived structure (rebuilt after every load) ----
    int iNumOfSeleNodes = 0;
    std::vector<std::string> vsSeleNodes;     // distinct ends of vsSeleLinks, first-seen order
    std::map<std::string, int> mNodeDegree;
    std::map<std::string, int> mNodeCluster;
    std::map<std::string, int> mLinkCluster;
    std::map<std::string, float> mNodeFreq;
    std::map<std::string, float> mNodeForce;
    int iNumOfComms = 0;
    int iNumOfCommNodes = 0;
    int iNumOfCommLinks = 0;
    std::map<std::string, int> mNodeComm;
    std::map<std::string, int> mLinkComm;
    std::vector<std::vector<std::string>> vvsCommLinks;

    // ---- Structures, perturbations and node attributes ----
    std::map<std::string, std::string> mStoredPdbs;  // stored #35 (compressed texts)
    std::map<std::string, float> mHubPert;
    std::map<std::string, float> mLinkPert;
    std::map<std::string, float> mNodePert;
    // structure name -> node id -> attribute name -> text
    std::map<std::string, std::map<std::string, std::map<std::string, std::string>>>
        mNodeAttribs;                                 // stored #16
    std::vector<std::string> vsNodes;                 // stored #15
    std::map<std::string, std::string> mNodeLabel;
    std::map<std::string, std::string> mLabelNode;
    std::map<std::string, int> mNodeIsCharged;        // stored #17
    std::map<std::string, int> mNodeIsHydrophobic;    // stored #18
    std::map<std::string, int> mNodeIsPolar;          // stored #19
    std::map<std::string, int> mNodeIsOther;          // stored #20

    // ---- Source networks and trajectory statistics ----
    int iNumOfNets = 0;                               // stored #9
    std::vector<std::string> vsNets;                  // stored #11 NETs
    int iTrjStatsSampling = 0;                        // stored #30 SAMPLING
    std::map<std::string, std::vector<float>> mTrjStatsRange;          // stored #31
    std::map<std::string, std::map<float, float>> mTrjStatsSingle;     // stored #32
    TrjStatPairs mTrjStatsPair;                                        // stored #33 (packed)
    std::map<std::string, std::vector<std::string>> mTrjStatsLigStat;  // stored #34

    // ---- External values ----
    std::map<std::string, float> mNodeOutVal;
    std::map<std::string, float> mLinkOutVal;

    // ---- Shortest paths ----
    std::int64_t iNumOfPaths = 0;
    float fMinCorr = 0.0f;
    float fMinRec = 0.0f;
    float fMinPathsLength = 0.0f, fAvgPathsLength = 0.0f, fStdPathsLength = 0.0f, fMaxPathsLength = 0.0f;
    float fMinPathsForce = 0.0f, fAvgPathsForce = 0.0f, fStdPathsForce = 0.0f, fMaxPathsForce = 0.0f;
    float fMinPathsCorr = 0.0f, fAvgPathsCorr = 0.0f, fStdPathsCorr = 0.0f, fMaxPathsCorr = 0.0f;
    float fMinPathsScore = 0.0f, fAvgPathsScore = 0.0f, fStdPathsScore = 0.0f, fMaxPathsScore = 0.0f;
    float fMinPathsHubs = 0.0f, fAvgPathsHubs = 0.0f, fStdPathsHubs = 0.0f, fMaxPathsHubs = 0.0f;
    std::vector<std::string> vsPathsNodes;
    std::vector<std::string> vsPathsLinks;
    CorrPairsMap mLinkCorr;                           // stored #29
    std::map<std::string, float> mNodeRec;
    std::map<std::string, float> mLinkRec;
    std::map<std::string, float> mLinkPathsCons;
    std::map<int, int> mPathsLookup;
    // Raw path counts of the nodes and links of the accepted paths (exact
    // beside the float recurrence maps, which the scores overwrite).
    std::map<std::string, std::int64_t> mNodePathsNum;
    std::map<std::string, std::int64_t> mLinkPathsNum;
    std::map<std::string, double> mNodePathsLen;
    std::map<std::string, double> mLinkPathsLen;
    std::vector<std::string> vsPathsPairs;
    std::map<std::string, std::int64_t> mPairPathsNum;
    std::map<std::string, std::map<std::string, std::int64_t>> mPairNodePaths;
    std::map<std::string, std::map<std::string, std::int64_t>> mPairLinkPaths;

    // ---- Special operations ----
    VGRClass();
    VGRClass(const VGRClass&);
    VGRClass(VGRClass&&) noexcept;
    VGRClass& operator=(const VGRClass&);
    VGRClass& operator=(VGRClass&&) noexcept;
    ~VGRClass();

    // Every member to its empty value; sDate to the current local time;
    // sBaseName keeps its value.
    void Clear();

    // ---- Queries (network/queries.cpp) ----
    bool IsHub(const std::string& sNode) const;
    bool IsHubLink(const std::string& sLink) const;
    bool IsSeleLink(const std::string& sLink) const;
    bool IsLink(const std::string& sLink) const;
    bool IsSavedHub(const std::string& sNode) const;
    std::vector<std::string> GetHubLinks() const;
    std::vector<std::string> GetCommLinks() const;
    bool IsValidNodeOrLink(const std::string& sNodeOrLink) const;
    std::string GetNodeChain(const std::string& sNode) const;
    std::string GetNodeSegment(const std::string& sNode) const;
    std::string GetNodePos(const std::string& sNode) const;
    std::string GetNodeAtom(const std::string& sNode) const;
    float GetNodeParam(const std::string& sNode) const;
    // Member forms of the link-key rule; they ignore the object.
    static std::string MakeLinkKey(const std::string& a, const std::string& b);
    static std::vector<std::string> SplitLink(const std::string& sLink);

    // Rebuilds the private lookup sets of the membership queries now, or
    // drops them so that the next query rebuilds them.
    void RebuildIndexes() const;
    void InvalidateIndexes() const;

    // ---- Communities (network/communities.cpp) ----
    void CalcCommunities();

    // ---- Defined in other folders (never called from network/) ----
    // Stored structure texts and labels (netfile/).
    // An existing file of the name is never replaced (netfile/storedpdb.h);
    // a warning about a different one names sNetworkFile.
    void WriteStoredPdb(const std::string& sPdbName, const std::string& sNetworkFile = "") const;
    std::map<std::string, std::string> LoadLabFile(const std::string& sLabFile);
    void StorePdbFile(const std::string& sPdbFile);
    // Trajectory statistics (netfile/).
    void RunTrjStats(std::string sLabFile, int iSampling, int iNumOfThreads);
    void CalcTrjStats(std::string sLabFile, int iSampling, int iNumOfThreads);
    void CalcTrjStatsSingle(std::string sLabFile, int iSampling);
    // External node values (network/outvalues.cpp).
    void LoadNodeOutValues(std::string sOutValFile, bool bRescale);
    // Recurrence and centralities of the path pool (paths/).
    void CalcRelRec();
    void CalcRealRec();
    void CalcBetweennessCentrality();
    void CalcClosenessCentrality();

private:
    // An empty record without the clock read: Clear's source of empty values.
    struct NoClearTag {};
    explicit VGRClass(NoClearTag) {}

    VGRQueryIndexHolder m_index;
};

// The distinct ends of the links, in first-seen order (first end, then second).
std::vector<std::string> GetNodesFromLinks(const std::vector<std::string>& vsLinkList);
