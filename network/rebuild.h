// The derived structure of a loaded network: selected links, degrees and
// node means, hubs, link clusters and communities.
#pragma once

#include <string>

#include "network/vgrclass.h"

// The glycine rule is in force: glycine flag false and one source network.
bool GlyRuleApplies(const VGRClass& net);

// The node's "mol3" attribute under the first structure of vsPdbs is "GLY".
// A network without structure names has no glycine node.
bool IsGlyNode(const VGRClass& net, const std::string& sNode);

// The stored hubs of a freshly read network (binary loader): vsHubs becomes
// the nodes of vsNodes, in order, whose mHubFreq is above 0 and at least
// fMinFreq and whose mHubCons is at least fMinCons; glycine nodes are
// skipped under the glycine rule. Leaves a 0 entry in mHubFreq for every
// node it examines and in mHubCons for every node whose frequency passes.
void SelectStoredHubs(VGRClass& net);

// Recomputes everything a network derives from its links under its load
// options (fImin, fMinFreq, fMinCons, sMergeClust, bGlyFlag): the glycine
// filter of vsLinks, vsSeleLinks, vsCutLinks, vsMergedLinks, mNodeDegree,
// mNodeForce, mNodeFreq, mHubForce, mHubFreq of merge-made hubs, vsSeleNodes,
// mNodeCluster, mLinkCluster, the community members, vsHubs and the
// counters. vsHubs on entry is the loader's hub list, which only decides
// which nodes already count as hubs while merged links are added.
// mNodeDegree, mNodeForce and mNodeFreq are added to, so they must hold 0 or
// no entry on entry (a network just read into a cleared object).
// bWithTimers: the step timers of the text loader ("SeleLinks",
// "MergeClusters", "ClusterizeLinks", "Community", then closing
// "Net Calc Time" and "Function" too). bDebug: the debug lines of the cluster
// merge.
void RebuildDerivedStructure(VGRClass& net, bool bWithTimers = false, bool bDebug = false);

// The community step alone: mLinkComm and mNodeComm from DetectCommunities
// over vsSeleLinks, iNumOfComms, iNumOfCommNodes, iNumOfCommLinks and
// vvsCommLinks.
void RebuildCommunities(VGRClass& net);
