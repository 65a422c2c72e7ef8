/*
 * Writes a small PDB file with one residue for each selection rule and checks which atom stands
 * for each node, by name and by number, with and without a node filter.
 */
#include <gtest/gtest.h>

#include "calc/repatoms.h"
#include "support/guard.h"
#include "support/pdb_fixture.h"

namespace {

using calcfix::Atom;

TEST(RepresentativeAtoms, RulesPerKindOfNode)
{
    tvtest::TempDir dir;
    std::string f = dir.file("r.pdb");
    Atom altB{"CA", "GLY", "A", "2", 9, 9, 9, ""};
    altB.alt = 'B';
    calcfix::WritePdb(f, {
                             {"N", "ALA", "A", "1", 0, 0, 0, ""},
                             {"CA", "ALA", "A", "1", 1, 0, 0, ""},
                             altB,
                             {"CA", "GLY", "A", "2", 2, 0, 0, ""},
                             {"N", "MET", "A", "3", 0, 0, 0, ""},
                             {"CB", "MET", "A", "3", 0, 0, 0, ""},
                             {"P", "DA", "B", "4", 0, 0, 0, ""},
                             {"N1", "DA", "B", "4", 0, 0, 0, ""},
                             {"P", "U", "B", "5", 0, 0, 0, ""},
                             {"C1", "HEM", "A", "9", 0, 0, 0, ""},
                             {"C2", "HEM", "A", "9", 4, 0, 0, ""},
                             {"C3", "HEM", "A", "9", 2.05f, 0, 0, ""},
                             {"C4", "HEM", "A", "9", 2.1f, 0, 0, ""},
                         });
    using V = std::vector<std::string>;
    // GLY skips its B alternate, MET without a CA falls back to its first atom, and DA takes N1
    // over P while U, lacking N1, keeps P. The HEM atoms have a mean x of 2.0375, to which C3 at
    // 2.05 is closer than C4 at 2.1.
    EXPECT_EQ(GetRepresentativeAtoms(f, {}, "atm"), (V{"CA", "CA", "N", "N1", "P", "C3"}));
    // The skipped alternate still counts as atom 3, so the GLY CA is 4.
    EXPECT_EQ(GetRepresentativeAtoms(f, {}, "idx"), (V{"2", "4", "5", "8", "9", "12"}));
    // Results follow file order, not request order, and a node asked for twice appears once.
    EXPECT_EQ(GetRepresentativeAtoms(f, {"A::?9", "A::A1", "A::A1"}, "idx"), (V{"2", "12"}));
    EXPECT_EQ(LoadPdbResidueNames(f), (V{"ALA", "GLY", "MET", "DA", "U", "HEM"}));
    EXPECT_EXIT(tvtest::Guard([&] { GetRepresentativeAtoms(dir.file("none.pdb"), {}, "idx"); }),
                ::testing::ExitedWithCode(1), "unable to read file: ");
}

}  // namespace
