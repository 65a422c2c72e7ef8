/*
 * Runs small PDB files, written record by record, and shipped structures through residue
 * selection, node building and contact counting, then compares node names, attributes and links
 * with worked values. Build performs the shared run and leaves its results in a Built; the
 * CalcPdbTest fixture resets the global settings first and supplies a scratch directory. Two tests
 * check roads against each other: fast against all-pairs contacts, and steps fed from the file
 * against steps fed from one reading of it. The remaining tests need no structure and check the
 * largest-cluster profile and the parsing of numeric options.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "calc/calc_pdb.h"
#include "calc/cmd_calc.h"
#include "calc/cmd_lcsprof.h"
#include "calc/repatoms.h"
#include "contacts/imin.h"
#include "contacts/selection.h"
#include "network/vgrclass.h"
#include "params/norm_factors.h"
#include "params/param_tables.h"
#include "../contacts/reference_contacts.h"
#include "support/guard.h"
#include "support/pdb_fixture.h"
#include "util/globalenv.h"
#include "util/linkkey.h"
#include "structure/pdbfile.h"

namespace {

using calcfix::Atom;

// Results of one run, filled in this order: net receives the node names and attributes, nodes the
// kept atoms, and cn is computed from both. Tests index nodes in step with net.vsNodes.
struct Built {
    VGRClass net;
    std::vector<ContactNode> nodes;
    ContactNetwork cn;
};

// The node pass and the contact network of a PDB file, as -calc runs them.
void Build(const std::string& file, Built& b, const std::map<std::string, std::string>& labels = {},
           const std::string& sele = "/*/*")
{
    // The network must be cleared and set up before ReadPdbNodes fills it. Its name "t", not the
    // name of the PDB file, is behind the "t.pdb" key under which the tests find the attributes.
    b.net.Clear();
    SetupPdbNetwork(b.net, "t", "", sele);
    std::vector<std::string> selected = SelectResidues(file, sele);
    b.nodes = ReadPdbNodes(file, file, selected, labels, mNormFactDB, b.net, false);
    // The rule for links that share labels comes from the global vgrenv, so Build depends on the
    // settings in force when it is called.
    b.cn = CalcContactNetwork(b.nodes, b.net.vsNodes, vgrenv.sSharedLabsForce);
}

// Each test gets its own fixture object, so neither changed settings nor scratch files carry over
// from one test to the next.
class CalcPdbTest : public ::testing::Test {
protected:
    void SetUp() override { SetDefaultEnv(); }
    tvtest::TempDir dir;
};

TEST_F(CalcPdbTest, ContactThresholdOnRecords)
{
    // The two distances lie 0.001 on either side of the 4.505 limit. With one CB per residue there
    // is a single atom pair, so the link stands or falls with that one comparison.
    for (float d : {4.504f, 4.506f}) {
        std::string f = dir.file("d.pdb");
        calcfix::WritePdb(f, {{"CB", "ALA", "A", "1", 0, 0, 0, ""}, {"CB", "ALA", "A", "2", d, 0, 0, ""}});
        Built b;
        Build(f, b);
        EXPECT_EQ(b.cn.vsLinks.size(), d < 4.505f ? 1u : 0u) << d;
    }
}

TEST_F(CalcPdbTest, AlanineGlycineTenContacts)
{
    // Kept atoms: the CB and four other side atoms of ALA, the CA and one more of GLY.
    std::string f = dir.file("ag.pdb");
    // Five kept atoms against two give 10 pairs. The longest runs from z = 1 to z = 2 across 3 in
    // x, sqrt(9 + 1) = 3.16, so all ten are below 4.505. Counting HB1 or a backbone atom of ALA
    // would change the force expected below.
    calcfix::WritePdb(f, {{"N", "ALA", "A", "1", 0, 0, 0, ""},
                          {"CA", "ALA", "A", "1", 0, 1, 0, ""},
                          {"CB", "ALA", "A", "1", 0, 0, 1, ""},
                          {"X1", "ALA", "A", "1", 0, 0, 1.2f, ""},
                          {"X2", "ALA", "A", "1", 0, 0, 1.4f, ""},
                          {"X3", "ALA", "A", "1", 0, 0, 1.6f, ""},
                          {"X4", "ALA", "A", "1", 0, 0, 1.8f, ""},
                          {"HB1", "ALA", "A", "1", 0, 0, 2.0f, ""},
                          {"N", "GLY", "A", "2", 3, 0, 0, ""},
                          {"CA", "GLY", "A", "2", 3, 0, 1, ""},
                          {"Y1", "GLY", "A", "2", 3, 0, 2, ""},
                          {"C", "GLY", "A", "2", 3, 1, 1, ""},
                          {"O", "GLY", "A", "2", 3, 1, 2, ""}});
    Built b;
    Build(f, b);
    ASSERT_EQ(b.cn.vsLinks.size(), 1u);
    EXPECT_FLOAT_EQ(b.cn.mLinkForce[MakeLinkKey("A::A1", "A::G2")], 19.47f);
    EXPECT_EQ(b.nodes[0].vAtoms.size(), 5u);
    EXPECT_EQ(b.nodes[1].vAtoms.size(), 2u);
    auto& at = b.net.mNodeAttribs["t.pdb"];
    // The representative atom is looked up among all records of the residue: CA is named here
    // although ALA's CA is not one of the five kept atoms.
    EXPECT_EQ(at["A::A1"]["atm"], "CA");
    EXPECT_EQ(at["A::A1"]["par"], "55.7551");
    EXPECT_EQ(at["A::G2"]["mol3"], "GLY");
    EXPECT_EQ(at["A::G2"]["mol1"], "G");
}

TEST_F(CalcPdbTest, AtomRules)
{
    std::string f = dir.file("r.pdb");
    // Same atom and residue as the first record, but with alternate location B. PassesAltLocTest
    // accepts only a blank or "A", so this copy must be dropped and reported.
    Atom altB{"OG", "SER", "A", "1", 0, 0, 0, ""};
    altB.alt = 'B';
    calcfix::WritePdb(f, {
                             {"OG", "SER", "A", "1", 0, 0, 0, ""},
                             altB,
                             {"HG", "SER", "A", "1", 0, 0, 0, ""},
                             {"HG", "HG", "A", "2", 0, 0, 0, ""},       // mercury ion stays
                             {"N", "LIG", "A", "3", 0, 0, 0, ""},       // ligands keep N, CA, C, O
                             {"CA", "LIG", "A", "3", 0, 0, 0, ""},
                             {"1HB", "LEU", "A", "4", 0, 0, 0, ""},     // not a hydrogen here
                             {"N", "LEU", "A", "5", 0, 0, 0, ""},       // backbone only: no node
                             {"CA", "LEU", "A", "5", 0, 0, 0, ""},
                             {"H1", "DA", "B", "6", 0, 0, 0, ""},       // nucleotide without N1
                             {"C8", "DA", "B", "6", 0, 0, 0, ""},
                         });
    // Capturing has to start before Build, because the skip notice is printed while the nodes are
    // read.
    testing::internal::CaptureStdout();
    Built b;
    Build(f, b);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Skipping alt location: ATOM      2  OG BSER A   1"), std::string::npos) << out;
    using V = std::vector<std::string>;
    // Residue 5 is missing because its only records are backbone. Residues without a one-letter
    // code, the ion and the ligand, show "?", and the nucleotide DA gets a lower-case letter.
    EXPECT_EQ(b.net.vsNodes, (V{"A::S1", "A::?2", "A::?3", "A::L4", "B::a6"}));
    EXPECT_EQ(b.net.iNumOfNodes, 5);
    // Of the three SER records only the first OG is left: the second fails the alternate-location
    // test and HG is a hydrogen.
    EXPECT_EQ(b.nodes[0].vAtoms.size(), 1u);
    EXPECT_EQ(b.nodes[2].vAtoms.size(), 2u);
    auto& at = b.net.mNodeAttribs["t.pdb"];
    EXPECT_EQ(at["A::L4"]["atm"], "1HB");    // no CA record: first kept atom
    EXPECT_EQ(at["B::a6"]["atm"], "H1");     // no N1: first record name, a dropped hydrogen
    // The node name shows only "?", so the full residue name has to be preserved in the
    // attributes.
    EXPECT_EQ(at["A::?2"]["mol3"], "HG");
}

// The skipped hydrogen and backbone records are reported only when asked.
TEST_F(CalcPdbTest, SkippedRecordsReportedOnlyWithDebug)
{
    std::string f = dir.file("d.pdb");
    calcfix::WritePdb(f, {
                             {"N", "LEU", "A", "1", 0, 0, 0, ""},
                             {"HA", "LEU", "A", "1", 0, 0, 0, ""},
                             {"CB", "LEU", "A", "1", 0, 0, 0, ""},
                         });
    // ReadPdbNodes is called directly here because Build fixes the debug flag at false.
    for (bool debug : {false, true}) {
        VGRClass net;
        net.Clear();
        SetupPdbNetwork(net, "t", "", "/*/*");
        testing::internal::CaptureStdout();
        ReadPdbNodes(f, f, SelectResidues(f, "/*/*"), {}, mNormFactDB, net, debug);
        const std::string out = testing::internal::GetCapturedStdout();
        // Comparing the search result with debug checks both directions: the notice must appear
        // when the flag is set and must be absent when it is not.
        EXPECT_EQ(out.find("Skipping hydrogen: ATOM      2  HA  LEU A   1") != std::string::npos, debug) << out;
        EXPECT_EQ(out.find("Skipping bb atom: ATOM      1  N   LEU A   1") != std::string::npos, debug) << out;
        // The flag may change only what is printed; the node built from CB is the same in both
        // rounds.
        EXPECT_EQ(net.vsNodes, std::vector<std::string>{"A::L1"});
    }
}

TEST_F(CalcPdbTest, SharedLabelsFormOneNode)
{
    std::string f = dir.file("l.pdb");
    calcfix::WritePdb(f, {
                             {"CB", "ALA", "A", "1", 0, 0, 0, "P"},
                             {"CB", "ALA", "A", "2", 1, 0, 0, "P"},
                             {"CB", "ALA", "A", "3", 10, 0, 0, "P"},
                             {"CB", "ALA", "A", "4", 11, 0, 0, "P"},
                         });
    Built b;
    // Labels are keyed by the full node name, which includes the segment. Residue 4 joins X
    // although the unlabelled residue 3 stands between it and the others.
    Build(f, b, {{"A:P:A1", "X"}, {"A:P:A2", "X"}, {"A:P:A4", "X"}});
    using V = std::vector<std::string>;
    // X comes first because nodes are listed by first appearance, and residue 1 already carries
    // the label.
    EXPECT_EQ(b.net.vsNodes, (V{"X", "A:P:A3"}));
    auto& x = b.net.mNodeAttribs["t.pdb"]["X"];
    // The stars mark a node made of several residues, even when, as here, all of them are ALA.
    EXPECT_EQ(x["mol3"], "***");
    EXPECT_EQ(x["mol1"], "*");
    EXPECT_EQ(x["par"], "*******");
    // The centroid of the three atoms is x = 4: residue 2 holds the nearest atom.
    EXPECT_EQ(x["pos"], "2");
    EXPECT_EQ(x["seg"], "P");
    // Residues 1 and 2 touch: a link of the label with itself.
    EXPECT_EQ(b.cn.vsLinks, (V{MakeLinkKey("X", "X"), MakeLinkKey("A:P:A3", "X")}));
}

TEST_F(CalcPdbTest, FastContactsEqualAllPairsOnShippedStructures)
{
    const std::string dirName = std::string(TV_TEST_DATA);
    // Iterating over a missing directory would throw, so the test stops here with the path in its
    // message.
    ASSERT_TRUE(std::filesystem::is_directory(dirName)) << dirName;
    int seen = 0;
    for (const auto& e : std::filesystem::directory_iterator(dirName)) {
        if (e.path().extension() != ".pdb") continue;
        ++seen;
        Built b;
        // The captured text is discarded; it only keeps skip notices of the shipped structures out
        // of the test log.
        testing::internal::CaptureStdout();
        Build(e.path().string(), b);
        testing::internal::GetCapturedStdout();
        std::vector<NodePairContacts> slow = calcref::CountAllPairs(b.nodes);
        // The reference merges links with "sum", so the comparison holds only while the default
        // sSharedLabsForce that Build uses means the same.
        ContactNetwork ref = BuildContactNetwork(b.nodes, slow, b.net.vsNodes, "sum");
        const std::string name = e.path().filename().string();
        ASSERT_EQ(b.cn.vsLinks, ref.vsLinks) << name;
        // Forces are compared without tolerance: the fast search has to reproduce the reference
        // values exactly, not just closely.
        EXPECT_EQ(b.cn.mLinkForce, ref.mLinkForce) << name;
        EXPECT_EQ(b.cn.fImin, ref.fImin) << name;
        EXPECT_EQ(b.cn.mHubFreq, ref.mHubFreq) << name;
        // Two empty networks would also compare equal, so each structure must yield at least one
        // link.
        EXPECT_FALSE(b.cn.vsLinks.empty()) << name;
    }
    // Guards against a pass in which the directory held no PDB file and nothing was compared.
    EXPECT_GE(seen, 1);
}

// Every step of a calculation takes the records of one reading of the
// structure, and gets from them what it got from reading the file itself:
// the file is gone once it is read.
TEST_F(CalcPdbTest, StepsTakeTheRecordsOfOneReading)
{
    for (const char* shipped : {"1a8o.pdb", "4e43.pdb", "1osm.pdb"}) {
        SCOPED_TRACE(shipped);
        const std::string f = dir.file(shipped);
        // The test deletes its input later, so it works on a copy and leaves the shipped structure
        // in place.
        std::filesystem::copy_file(std::string(TV_TEST_DATA) + "/" + shipped, f,
                                   std::filesystem::copy_options::overwrite_existing);
        const std::string sele = "/*/1-200";
        const std::vector<std::string> selected = SelectResidues(f, sele);
        const ComputedNormFactors factors = ComputeNormFactorsFrom("", {}, f, f);
        Built b;
        SetupPdbNetwork(b.net, "t", "", sele);
        const std::vector<ContactNode> nodes = ReadPdbNodes(f, f, selected, {}, factors.mTable, b.net, false);
        const std::vector<std::string> serials = GetRepresentativeAtoms(f, selected, "idx");
        const std::vector<std::string> names = LoadPdbResidueNames(f);

        const PdbStructure structure = ReadCalcStructure(f, f);
        // From here on, a step that still opened the path instead of using the records in
        // structure would find no file.
        std::filesystem::remove(f);
        EXPECT_EQ(SelectResidues(structure, sele), selected);
        const ComputedNormFactors once = ComputeNormFactorsFrom("", {}, structure);
        EXPECT_EQ(once.mTable, factors.mTable);
        EXPECT_EQ(once.st.vsMolecules, factors.st.vsMolecules);
        EXPECT_EQ(once.st.vSerials, factors.st.vSerials);
        EXPECT_EQ(once.st.vComputed, factors.st.vComputed);
        Built c;
        SetupPdbNetwork(c.net, "t", "", sele);
        // Both node passes take factors.mTable, so a difference between them can only come from
        // how the records were obtained.
        const std::vector<ContactNode> onceNodes = ReadPdbNodes(structure, selected, {}, factors.mTable, c.net, false);
        EXPECT_EQ(c.net.vsNodes, b.net.vsNodes);
        EXPECT_EQ(c.net.mNodeAttribs, b.net.mNodeAttribs);
        // An assertion rather than an expectation, because the loop below indexes onceNodes by the
        // size of nodes.
        ASSERT_EQ(onceNodes.size(), nodes.size());
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            EXPECT_EQ(onceNodes[k].sName, nodes[k].sName);
            EXPECT_EQ(onceNodes[k].vAtoms.size(), nodes[k].vAtoms.size());
        }
        EXPECT_EQ(GetRepresentativeAtoms(structure, selected, "idx"), serials);
        EXPECT_EQ(LoadPdbResidueNames(structure), names);
    }
}

TEST(LcsProfile, WorkedExamples)
{
    std::vector<std::string> links = {MakeLinkKey("A", "B"), MakeLinkKey("B", "C"), MakeLinkKey("C", "D")};
    std::map<std::string, float> s = {{links[0], 8.0f}, {links[1], 3.0f}, {links[2], 1.0f}};
    // The links form a chain of four nodes, and a link counts while its force is at least Imin. At
    // 1 all four hang together (100); at 2 C-D is gone, leaving 3 of 4 (75); from 4 to 8 only A-B
    // remains (50). At 9 no link is left and the result is 0, not 25: a lone node is no cluster.
    auto rows = LcsProfileRows(links, s, 4, 0.0f, 9.0f, 1.0f);
    std::vector<std::pair<float, float>> want = {{0, 100}, {1, 100}, {2, 75}, {3, 75}, {4, 50},
                                                 {5, 50},  {6, 50},  {7, 50}, {8, 50}, {9, 0}};
    EXPECT_EQ(rows, want);
    // Both ends belong to the range, so 5 / 0.01 steps give 501 rows. The last one must print as
    // "5", which visible drift from repeatedly adding 0.01f would spoil.
    auto fine = LcsProfileRows(links, s, 4, 0.0f, 5.0f, 0.01f);
    ASSERT_EQ(fine.size(), 501u);
    std::ostringstream last;
    last << static_cast<double>(fine.back().first);
    EXPECT_EQ(last.str(), "5");
    EXPECT_EQ(LcsProfileRows(links, s, 4, 0.0f, 1.0f, 0.1f).size(), 11u);
    EXPECT_EQ(LcsProfileRows(links, s, 4, 0.0f, 1.0f, 0.5f).size(), 3u);
    // A step wider than the range still yields the row of the starting value.
    EXPECT_EQ(LcsProfileRows(links, s, 4, 1.0f, 2.0f, 5.0f).size(), 1u);
    for (const auto& [imin, pct] : fine) ASSERT_EQ(pct, CalcLargestClusterSize(links, s, 4, imin));
    tvtest::TempDir dir;
    WriteLcsProfile(dir.file("p.csv"), rows);
    EXPECT_EQ(tvtest::ReadAll(dir.file("p.csv")),
              "Imin,Pop%\n0,100\n1,100\n2,75\n3,75\n4,50\n5,50\n6,50\n7,50\n8,50\n9,0\n");
    // A directory in the place of the table cannot be replaced by it.
    std::filesystem::create_directory(dir.file("d.csv"));
    // EXPECT_EXIT runs the write in a child process, so the exit does not end the test program.
    EXPECT_EXIT(tvtest::Guard([&] { WriteLcsProfile(dir.file("d.csv"), rows); }), ::testing::ExitedWithCode(1),
                "^unable to create the largest cluster size profile output file .*/d\\.csv: Is a directory\n$");
}

TEST(CalcOptions, TrjStatsSamplingSteps)
{
    using S = SamplingStep;
    // Below 1 the value is a fraction of frames and the step is its reciprocal cut to an integer:
    // 0.3 gives 3.33, so 3, and 0.7 gives 1.43, so 1. From 1 upwards the value itself is cut, 2.9
    // to 2. The reciprocal of 0.0000000001 is 1e10, too large for an int, hence OutOfRange.
    struct Case { const char* v; S result; int step; } cases[] = {
        {"0.25", S::Ok, 4}, {"0.2", S::Ok, 5}, {"0.3", S::Ok, 3}, {"0.4", S::Ok, 2}, {"0.5", S::Ok, 2},
        {"0.7", S::Ok, 1},  {"1", S::Ok, 1},   {"2.9", S::Ok, 2}, {"3", S::Ok, 3},   {"3.9", S::Ok, 3},
        {"2147483000", S::Ok, 2147483008},  // the nearest float
        {"0", S::Invalid, 0},   {"abc", S::Invalid, 0}, {"", S::Invalid, 0},  {"-1", S::Invalid, 0},
        {"1e3", S::Invalid, 0}, {"99999999999", S::OutOfRange, 0}, {"0.0000000001", S::OutOfRange, 0},
    };
    for (const auto& c : cases) {
        // No case expects -7, so an Ok returned without setting step is noticed.
        int step = -7;
        EXPECT_EQ(TrjStatsSamplingStep(c.v, step), c.result) << c.v;
        if (c.result == S::Ok) {
            EXPECT_EQ(step, c.step) << c.v;
        }
    }
}

TEST(CalcOptions, ParamFactors)
{
    using P = ParamFactor;
    // Reading stops at the first character that is not part of the number, so "148,GDP" gives 148.
    // "nan" and "inf" do convert and are therefore refused by range, as is 1e-60, which is
    // positive but becomes 0 as a float.
    struct Case { const char* text; P result; float factor; } cases[] = {
        {"148", P::Ok, 148.0f},      {"12.5", P::Ok, 12.5f},      {"148,GDP", P::Ok, 148.0f},
        {"1e2", P::Ok, 100.0f},      {"", P::NotANumber, 0.0f},    {"abc", P::NotANumber, 0.0f},
        {"0", P::OutOfRange, 0.0f},  {"-5", P::OutOfRange, 0.0f},  {"nan", P::OutOfRange, 0.0f},
        {"inf", P::OutOfRange, 0.0f}, {"1e99", P::OutOfRange, 0.0f}, {"1e-60", P::OutOfRange, 0.0f},
    };
    for (const auto& c : cases) {
        float factor = -1.0f;
        EXPECT_EQ(ReadParamFactor(c.text, factor), c.result) << c.text;
        if (c.result == P::Ok) {
            EXPECT_EQ(factor, c.factor) << c.text;
        }
    }
}

}  // namespace
