/*
 * Decides by atom and residue name alone whether a PDB record belongs to a node: it does when
 * neither the hydrogen test nor the backbone test claims it.
 */
#include "contacts/node_atoms.h"

#include "util/strings.h"

bool IsHydrogenRecord(const std::string& atomName, const std::string& resName)
{
    if (atomName.empty() || atomName[0] != 'H') return false;
    return !(resName == "HE" || resName == "HF" || resName == "HG" || resName == "HO" || resName == "HS");
}

bool IsBackboneRecord(const std::string& atomName, const std::string& code, const std::string& resName)
{
    if (code == "?") return false;
    // GLY has no side chain, so its CA is kept as its atom.
    if (atomName == "CA") return resName != "GLY";
    return atomName == "N" || atomName == "C" || atomName == "O";
}

bool IsNodeAtomRecord(const PdbAtomRecord& rec)
{
    return !IsHydrogenRecord(rec.sAtomName, rec.sResName) &&
           !IsBackboneRecord(rec.sAtomName, ResName3to1(rec.sResName), rec.sResName);
}
