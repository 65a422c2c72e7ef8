// Small networks and member comparisons shared by the network-file tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "netfile/zlibtext.h"
#include "network/vgrclass.h"
#include "util/linkkey.h"

namespace nftest {

// Builds a small in-memory network by hand and compares two networks member by member, so tests
// can check that saving and loading keep everything. AddNode and AddLink fill the parallel lists
// and maps of one node or link and bring the counts up to date; SmallNetwork calls them and then
// adds hubs, correlations, statistics and a compressed structure text under matching keys.
// ExpectSameStored checks what a network file holds, ExpectSameDerived what is worked out again on
// loading. An id must have two colons and a one-character residue code before the number, because
// the attributes are cut out of it by position.
inline void AddNode(VGRClass& net, const std::string& pdb, const std::string& id, const std::string& mol3,
                    const std::string& mol1, const std::string& seg = "")
{
    net.vsNodes.push_back(id);
    net.iNumOfNodes = static_cast<int>(net.vsNodes.size());
    auto& rec = net.mNodeAttribs[pdb][id];
    const auto first = id.find(':');
    const auto second = id.find(':', first + 1);
    rec["mol3"] = mol3;
    rec["mol1"] = mol1;
    rec["par"] = "6.25";
    rec["chn"] = id.substr(0, first);
    // Passed separately rather than cut from the id, so the caller must keep it equal to the text
    // between the two colons.
    rec["seg"] = seg;
    // Skips the second colon and the one-character code: in "A:P:D10" that colon is at index 3, so
    // the position starts at 5 and is "10"; in "A::K11" it starts at 4 and is "11".
    rec["pos"] = id.substr(second + 2);
    rec["atm"] = "CA";
    // All four class maps get an entry for each node, false included. A code outside D, K, L, G, S
    // and ? would be false in all of them.
    net.mNodeIsCharged[id] = mol1 == "D" || mol1 == "K";
    net.mNodeIsHydrophobic[id] = mol1 == "L" || mol1 == "G";
    net.mNodeIsPolar[id] = mol1 == "S";
    net.mNodeIsOther[id] = mol1 == "?";
}

// Adds one link under a single key shared by the list and the four maps. Adding the same pair
// twice would list and count it twice, while the maps keep one entry with the later values.
inline void AddLink(VGRClass& net, const std::string& a, const std::string& b, float force, float freq, float cons)
{
    const std::string key = MakeLinkKey(a, b);
    net.vsLinks.push_back(key);
    net.mLinkForce[key] = force;
    net.mLinkFreq[key] = freq;
    net.mLinkCons[key] = cons;
    net.mLinkOwner[key] = net.sName;
    net.iNumOfLinks = static_cast<int>(net.vsLinks.size());
}

// A small single-structure network: five residues (one with an empty
// segment, one glycine), a ligand with trajectory statistics, correlations
// and a stored structure text with blank and "#" lines.
inline VGRClass SmallNetwork()
{
    VGRClass net;
    // Must come before the AddLink calls, which copy the name into mLinkOwner.
    net.sName = "small";
    net.sDate = "15-12-2026 03:04:05";
    net.fImin = 3.0f;
    net.sSourceFile = "small.pdb";
    net.sMol = "small.pdb";
    net.sLab = "-";
    net.sSele = "/*/*";
    net.sType = "VGR";
    net.iNumOfNets = 1;
    net.iNumOfFrames = 1;
    net.vsNets = {"small"};
    net.vsPdbs = {"small.pdb"};
    AddNode(net, "small.pdb", "A:P:D10", "ASP", "D", "P");
    AddNode(net, "small.pdb", "A::K11", "LYS", "K");
    AddNode(net, "small.pdb", "A:P:L12", "LEU", "L", "P");
    AddNode(net, "small.pdb", "A:P:S13", "SER", "S", "P");
    AddNode(net, "small.pdb", "A:P:G14", "GLY", "G", "P");
    AddNode(net, "small.pdb", "A:P:?501", "HEM", "?", "P");
    net.iNumOfNodes = static_cast<int>(net.vsNodes.size());
    AddLink(net, "A:P:D10", "A::K11", 12.5f, 100.0f, 100.0f);
    AddLink(net, "A:P:D10", "A:P:L12", 4.25f, 100.0f, 100.0f);
    // The force equals fImin exactly, which exercises the boundary, and this is the one link with
    // frequency and consensus below 100.
    AddLink(net, "A::K11", "A:P:L12", 3.0f, 66.67f, 50.0f);
    AddLink(net, "A:P:L12", "A:P:S13", 7.75f, 100.0f, 100.0f);
    AddLink(net, "A:P:L12", "A:P:?501", 21.5f, 100.0f, 100.0f);
    AddLink(net, "A:P:S13", "A:P:G14", 5.0f, 100.0f, 100.0f);
    // The one link weaker than fImin, 2.0 against 3.0.
    AddLink(net, "A::K11", "A:P:?501", 2.0f, 100.0f, 100.0f);
    // L12 is the one node with four links: to D10, K11, S13 and ?501.
    net.mHubFreq["A:P:L12"] = 100.0f;
    net.mHubCons["A:P:L12"] = 100.0f;
    // Correlation keys go through MakeLinkKey as in AddLink, so they match the keys of the links.
    net.mLinkCorr[MakeLinkKey("A:P:D10", "A::K11")] = 0.8125f;
    net.mLinkCorr[MakeLinkKey("A:P:L12", "A:P:?501")] = -0.333333f;
    net.iTrjStatsSampling = 2;
    net.mTrjStatsLigStat["A:P:?501"] = {"A:P:?501Links", "A:P:?501Hubs"};
    net.mTrjStatsRange["Links"] = {0.0f, 12.0f, 1.0f};
    net.mTrjStatsRange["A:P:?501Links"] = {0.0f, 3.0f, 1.0f};
    net.mTrjStatsSingle["Links"] = {{5.0f, 40.0f}, {6.0f, 60.0f}};
    net.mTrjStatsSingle["A:P:?501Links"] = {{2.0f, 100.0f}};
    // The pair shares agree with the single ones above: 40 at (5, 2) and 60 at (6, 2) give 40 and
    // 60 for "Links", and together the 100 of the ligand's value 2.
    net.mTrjStatsPair = TrjStatPairs::FromMap({{{"Links", "A:P:?501Links"}, {{{5.0f, 2.0f}, 40.0f}, {{6.0f, 2.0f}, 60.0f}}}});
    const std::string pdb =
        "# written by hand\n"
        "HEADER    SMALL\n"
        "\n"
        "ATOM      1  CA  ASP A  10       1.000   2.000   3.000  1.00  0.00           C\n"
        "#\n"
        "END\n";
    net.mStoredPdbs["small.pdb"] = CompressString(pdb);
    return net;
}

// Compares the 35 stored members (the stored texts after restoring them).
inline void ExpectSameStored(const VGRClass& a, const VGRClass& b)
{
    EXPECT_EQ(a.sName, b.sName);
    EXPECT_EQ(a.sDate, b.sDate);
    // Compares the bits, so even 0.0 and -0.0 count as different, which a plain float comparison
    // would let pass.
    EXPECT_EQ(std::memcmp(&a.fImin, &b.fImin, sizeof(float)), 0) << a.fImin << " " << b.fImin;
    EXPECT_EQ(a.sSourceFile, b.sSourceFile);
    EXPECT_EQ(a.sMol, b.sMol);
    EXPECT_EQ(a.sTrj, b.sTrj);
    EXPECT_EQ(a.sLab, b.sLab);
    EXPECT_EQ(a.sSele, b.sSele);
    EXPECT_EQ(a.iNumOfNets, b.iNumOfNets);
    EXPECT_EQ(a.iNumOfFrames, b.iNumOfFrames);
    EXPECT_EQ(a.vsNets, b.vsNets);
    EXPECT_EQ(a.sType, b.sType);
    EXPECT_EQ(a.vsPdbs, b.vsPdbs);
    EXPECT_EQ(a.iNumOfNodes, b.iNumOfNodes);
    EXPECT_EQ(a.vsNodes, b.vsNodes);
    EXPECT_EQ(a.mNodeAttribs, b.mNodeAttribs);
    EXPECT_EQ(a.mNodeIsCharged, b.mNodeIsCharged);
    EXPECT_EQ(a.mNodeIsHydrophobic, b.mNodeIsHydrophobic);
    EXPECT_EQ(a.mNodeIsPolar, b.mNodeIsPolar);
    EXPECT_EQ(a.mNodeIsOther, b.mNodeIsOther);
    EXPECT_EQ(a.iNumOfLinks, b.iNumOfLinks);
    EXPECT_EQ(a.vsLinks, b.vsLinks);
    EXPECT_EQ(a.mLinkFreq, b.mLinkFreq);
    EXPECT_EQ(a.mLinkForce, b.mLinkForce);
    EXPECT_EQ(a.mLinkCons, b.mLinkCons);
    EXPECT_EQ(a.mLinkOwner, b.mLinkOwner);
    EXPECT_EQ(a.mHubFreq, b.mHubFreq);
    EXPECT_EQ(a.mHubCons, b.mHubCons);
    EXPECT_EQ(a.mLinkCorr, b.mLinkCorr);
    EXPECT_EQ(a.iTrjStatsSampling, b.iTrjStatsSampling);
    EXPECT_EQ(a.mTrjStatsRange, b.mTrjStatsRange);
    EXPECT_EQ(a.mTrjStatsSingle, b.mTrjStatsSingle);
    EXPECT_EQ(a.mTrjStatsPair, b.mTrjStatsPair);
    EXPECT_EQ(a.mTrjStatsLigStat, b.mTrjStatsLigStat);
    // Fatal, unlike the checks above: it leaves the function when the sizes differ, as the loop
    // below tests only ia for its end and would run ib past the last entry.
    ASSERT_EQ(a.mStoredPdbs.size(), b.mStoredPdbs.size());
    for (auto ia = a.mStoredPdbs.begin(), ib = b.mStoredPdbs.begin(); ia != a.mStoredPdbs.end(); ++ia, ++ib) {
        EXPECT_EQ(ia->first, ib->first);
        // Compares the restored texts, since different compressed bytes can hold the same text.
        EXPECT_EQ(DecompressString(ia->second), DecompressString(ib->second));
    }
}

// The derived members that both loaders rebuild.
inline void ExpectSameDerived(const VGRClass& a, const VGRClass& b)
{
    EXPECT_EQ(a.vsSeleLinks, b.vsSeleLinks);
    EXPECT_EQ(a.vsHubs, b.vsHubs);
    // Counts are separate members, so a stale one would not show in the comparison of the hubs
    // themselves.
    EXPECT_EQ(a.iNumOfHubs, b.iNumOfHubs);
    EXPECT_EQ(a.iNumOfHubLinks, b.iNumOfHubLinks);
    EXPECT_EQ(a.vsSeleNodes, b.vsSeleNodes);
    EXPECT_EQ(a.iNumOfSeleLinks, b.iNumOfSeleLinks);
    EXPECT_EQ(a.vsSavedHubs, b.vsSavedHubs);
    EXPECT_EQ(a.iNumOfComms, b.iNumOfComms);
    EXPECT_EQ(a.vvsCommLinks, b.vvsCommLinks);
    EXPECT_EQ(a.sMapPdb, b.sMapPdb);
}

}  // namespace nftest
