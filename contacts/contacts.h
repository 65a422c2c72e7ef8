// Contact network of one set of atoms: atom contacts between nodes,
// interaction strengths, links, the critical Imin and hubs.
//
// This is the computational core of the single-structure calculation, shared
// with zendok's per-frame networks. The caller gives, for every node id (a
// residue, nucleotide or other molecule), its node name (its label, or the
// node id itself), its normalisation factor and its kept atoms; the functions
// here do the rest and never touch a file or the process state.
//
// Exactness: a contact is a pair of atoms of two different node ids whose
// Distance, rounded to two decimals (halves away from zero), is at most 4.5.
// The neighbour search is a cell grid, but the test on each candidate pair and
// the order in which strengths are produced are those of the plain loop over
// node-id pairs (i < j in node-id order, atoms in list order), so every count,
// strength, link order and Imin equals that loop bit for bit.
//
// The API is stable: zendok uses CountNodeContacts / CalcContactNetwork.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One kept atom (coordinates as read from the PDB file, single precision).
struct ContactAtom {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// One node id with its kept atoms.
struct ContactNode {
    std::string sName;               // node name: label of the node id, or the node id
    float fNormFactor = 0.0f;        // normalisation factor of the node id
    std::vector<ContactAtom> vAtoms; // kept atoms, in file order
};

// Contact count of one pair of node ids (indices into the node list, i < j).
struct NodePairContacts {
    int32_t i = 0;
    int32_t j = 0;
    int32_t n = 0;
};

// Single-precision Euclidean distance, exactly as the program's Distance:
// differences in float, squares in double, float sum in x, y, z order,
// square root in double narrowed to float.
inline float ContactDistance(const ContactAtom& a, const ContactAtom& b)
{
    float s = 0.0f;
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    s = static_cast<float>(s + static_cast<double>(dx) * static_cast<double>(dx));
    s = static_cast<float>(s + static_cast<double>(dy) * static_cast<double>(dy));
    s = static_cast<float>(s + static_cast<double>(dz) * static_cast<double>(dz));
    return static_cast<float>(std::sqrt(static_cast<double>(s)));
}

// The contact test on one distance: rounded to two decimals, at most 4.5.
bool IsContactDistance(float d);

// Interaction strength of n contacts between node ids with factors f1, f2:
// n / sqrt(f1 * f2) * 100 in single precision, rounded to two decimals.
float ContactStrength(int32_t n, float f1, float f2);

// The strength of the link that n contacts between node ids with factors f1
// and f2 make, into `strength`; false when they make none. Only two factors
// above 0 give contacts a strength, and only a finite one makes a link: a
// node of factor 0 (a ligand that touches nothing in the structure its
// factor is computed from, as one that binds only later in a trajectory)
// forms no links, so that no link is of infinite or undefined strength.
// Every road that makes links from contacts asks this.
bool LinkStrength(int32_t n, float f1, float f2, float& strength);

// Contact counts of every pair of node ids that has at least one contact,
// ordered by (i, j). Uses a cell grid; the result equals the all-pairs loop.
std::vector<NodePairContacts> CountNodeContacts(const std::vector<ContactNode>& nodes);

// The links, Imin and hubs derived from a set of nodes.
struct ContactNetwork {
    std::vector<std::string> vsLinks;            // keys with a contact, in first-reached order
    std::map<std::string, float> mLinkForce;     // combined strength per key
    std::map<std::string, float> mLinkFreq;      // 100 at or above Imin, else 0
    std::map<std::string, float> mLinkCons;      // same as mLinkFreq
    float fImin = 0.0f;                          // CalcIminCritical(..., 2)
    std::map<std::string, int32_t> mNodeDegree;  // every node name of vsNodes (0 included)
    std::map<std::string, float> mHubFreq;       // 100 for nodes with degree > 3
    std::map<std::string, float> mHubCons;
};

// Strengths of the pairs falling on one link key, combined by mode "sum",
// "avg" or "max" (any other mode keeps the sum).
float CombineSharedStrengths(const std::vector<float>& strengths, float sum, const std::string& mode);

// Links from given contact counts (as CountNodeContacts returns them): the
// strength of each pair, keys of the node names, combination by `sharedMode`
// (vgrenv.sSharedLabsForce), Imin over vsNodes.size() nodes, degrees, hubs.
ContactNetwork BuildContactNetwork(const std::vector<ContactNode>& nodes,
                                   const std::vector<NodePairContacts>& counts,
                                   const std::vector<std::string>& vsNodes,
                                   const std::string& sharedMode);

// CountNodeContacts followed by BuildContactNetwork.
ContactNetwork CalcContactNetwork(const std::vector<ContactNode>& nodes,
                                  const std::vector<std::string>& vsNodes,
                                  const std::string& sharedMode);
