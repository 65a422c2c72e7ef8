/*
 * Reduces a structure to one atom per node, and separately lists one residue name per node. Atom
 * records are first gathered into per-node groups by Add, and Chosen then picks from the finished
 * groups, so all records must be added before it is called. The overloads taking a file name read
 * the structure and hand it to the overloads that do the work.
 */
#include "calc/repatoms.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <unordered_map>
#include <unordered_set>

#include "calc/calc_pdb.h"
#include "contacts/contacts.h"
#include "params/param_tables.h"
#include "structure/pdbfile.h"
#include "util/strings.h"
#include "util/error.h"

namespace {

struct RepNode {
    std::string id;
    std::string code;
    std::vector<std::string> names;
    std::vector<ContactAtom> coords;
};

bool Contains(const std::vector<std::string>& list, const std::string& s)
{
    for (const auto& x : list)
        if (x == s) return true;
    return false;
}

}  // namespace

namespace {

// The representative atoms of the nodes of the records added, in file order.
class RepresentativeAtoms {
public:
    // Repeated ids collapse in the set and ids without records give no entry, so the result need
    // not match nodeIds in length or order.
    explicit RepresentativeAtoms(const std::vector<std::string>& nodeIds) : wanted_(nodeIds.begin(), nodeIds.end()) {}

    // Takes a record that passes the alternate-location test.
    void Add(const PdbAtomRecord& rec)
    {
        std::string id = MakeNodeId(rec);
        if (!wanted_.empty() && !wanted_.count(id)) return;
        serials_[id + ":" + rec.sAtomName] = rec.sSerial;
        // The index is taken before the push_back, so the third distinct id gets 2, the slot it is
        // about to fill. Records of one node need not be adjacent.
        auto [it, fresh] = where_.try_emplace(id, nodes_.size());
        if (fresh) nodes_.push_back({id, ResName3to1(rec.sResName), {}, {}});
        RepNode& n = nodes_[it->second];
        // names and coords grow together: Chosen uses an index found in coords to read names.
        n.names.push_back(rec.sAtomName);
        n.coords.push_back({rec.fX, rec.fY, rec.fZ});
    }

    std::vector<std::string> Chosen(const std::string& mode)
    {
        std::vector<std::string> out;
        for (const auto& n : nodes_) {
            std::string chosen;
            if (n.code == "?") {
                float sx = 0.0f, sy = 0.0f, sz = 0.0f;
                for (const auto& c : n.coords) {
                    sx += c.x;
                    sy += c.y;
                    sz += c.z;
                }
                // At least 1, because Add stores an atom in the same call that creates the node.
                float cnt = static_cast<float>(n.coords.size());
                ContactAtom centre{sx / cnt, sy / cnt, sz / cnt};
                std::size_t best = 0;
                float bestD = ContactDistance(centre, n.coords[0]);
                for (std::size_t k = 1; k < n.coords.size(); ++k) {
                    float d = ContactDistance(centre, n.coords[k]);
                    // The strict comparison keeps the earlier atom on a tie: distances 2.0, 1.5,
                    // 1.5 give best = 1.
                    if (bestD > d) {
                        bestD = d;
                        best = k;
                    }
                }
                chosen = n.names[best];
            } else {
                std::string name3 = ResName1to3(n.code);
                std::string wantedAtom = Contains(vsAminoAcids, name3) ? "CA"
                                         : Contains(vsNucleotides, name3) ? "N1" : "";
                chosen = (!wantedAtom.empty() && Contains(n.names, wantedAtom)) ? wantedAtom : n.names[0];
            }
            // The lookup finds its key because chosen comes from n.names, and Add stored a serial
            // for each of those names.
            out.push_back(mode == "atm" ? chosen : serials_[n.id + ":" + chosen]);
        }
        return out;
    }

private:
    std::unordered_set<std::string> wanted_;
    std::vector<RepNode> nodes_;
    std::unordered_map<std::string, std::size_t> where_;
    std::unordered_map<std::string, std::string> serials_;
};

}  // namespace

std::vector<std::string> GetRepresentativeAtoms(std::string pdbFile, std::vector<std::string> nodeIds,
                                                std::string mode)
{
    return GetRepresentativeAtoms(ReadCalcStructure(pdbFile, pdbFile), nodeIds, mode);
}

std::vector<std::string> GetRepresentativeAtoms(const PdbStructure& structure, const std::vector<std::string>& nodeIds,
                                                const std::string& mode)
{
    RepresentativeAtoms reps(nodeIds);
    for (const PdbAtom& atom : structure.Atoms())
        if (atom.bAltLocPasses) reps.Add(atom.rec);
    return reps.Chosen(mode);
}

std::vector<std::string> LoadPdbResidueNames(std::string pdbFile)
{
    return LoadPdbResidueNames(ReadCalcStructure(pdbFile, pdbFile));
}

std::vector<std::string> LoadPdbResidueNames(const PdbStructure& structure)
{
    std::unordered_set<std::string> seen;
    std::vector<std::string> out;
    // Without the alternate-location filter, this list can hold nodes that GetRepresentativeAtoms
    // leaves out.
    for (const PdbAtom& atom : structure.Atoms())
        if (seen.insert(MakeNodeId(atom.rec)).second) out.push_back(atom.rec.sResName);
    return out;
}
