// Tab-separated side tables for the 3D viewers (".info"): one row per link or
// node with the place of every node in the mapping structure. The callers
// decide whether to write them (global option -info); the writers always do.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "network/vgrclass.h"

// "_links.info", "_hlinks.info", "_comm.info" and "_hubs.info" of the stem
// (the base name, or the NAME of the network when none is set).
void WriteNetInfoFiles(const VGRClass& net);

// "_mpaths.info": the meta-path links whose recurrence reaches fMinRec.
void WriteMetaPathsInfo(const VGRClass& net);

// One table of the items of two networks: the reference network's own items
// (set code 1), the shared ones (3) and the other network's own (2). Kind 1
// writes strengths or frequencies of links, kind 2 their recurrences.
void WriteDiffLinksInfo(const VGRClass& refNet, const VGRClass& otherNet,
                        const std::vector<std::string>& vsRefOnly, const std::vector<std::string>& vsShared,
                        const std::vector<std::string>& vsOtherOnly, const std::string& sFileName, int iKind);

// One table of the items with their values in both networks and their
// perturbation.
void WritePertInfo(const VGRClass& net1, const VGRClass& net2, const std::vector<std::string>& vsItems,
                   const std::map<std::string, float>& mPert, const std::string& sFileName);
