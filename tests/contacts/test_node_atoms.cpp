/*
 * Checks by table which atom records count as atoms of a node, given the atom and residue names
 * alone.
 */
#include <gtest/gtest.h>

#include "contacts/node_atoms.h"

namespace {

// The atom-to-node rules shared by the structure readers of calc and zendok.
TEST(NodeAtoms, KeptRecordsPerAtomAndResidue)
{
    // The same atom name can go either way: CA is dropped in LEU but kept in GLY, and N is dropped
    // in LEU but kept in RET. An empty atom name is kept.
    struct Case { const char* atom; const char* res; bool kept; } cases[] = {
        {"CB", "LEU", true},  {"N", "LEU", false},  {"CA", "LEU", false}, {"C", "LEU", false},
        {"O", "LEU", false},  {"CA", "GLY", true},  {"N", "GLY", false},  {"OXT", "LEU", true},
        {"H", "LEU", false},  {"HA", "GLY", false}, {"HG1", "HE", true},  {"H1", "HS", true},
        {"HO", "HO", true},   {"H2", "HOH", false}, {"N", "RET", true},   {"CA", "CA", true},
        {"C", "RET", true},   {"N", "A", false},    {"C", "DT", false},   {"CA", "U", false},
        {"P", "A", true},     {"", "LEU", true},
    };
    for (const auto& c : cases) {
        PdbAtomRecord rec;
        rec.sAtomName = c.atom;
        rec.sResName = c.res;
        EXPECT_EQ(IsNodeAtomRecord(rec), c.kept) << c.atom << " " << c.res;
    }
}

}  // namespace
