// Aligned trajectories kept as the motions of their frames (in a live
// scratch directory) read as the dcd files the same fits write elsewhere:
// the same header, the same bits in every frame, the same rmsd tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utime.h>

#include "support/run_binary.h"
#include "util/error.h"
#include "util/pdbfile.h"
#include "util/scratch.h"
#include "util/strings.h"
#include "zendok/dcd.h"
#include "zendok/fitted_trj.h"
#include "zendok/structure.h"
#include "zendok/zendok_cli.h"

namespace {

// Runs the same zendok commands into a live ScratchDir and into a plain temporary directory, then
// requires both sets of results to agree. In the scratch directory a fitted trajectory is kept in
// a small form tied to its root trajectory, and ZdTrajectory opens that form and a real dcd alike,
// so the two are compared through it. The other tests cover the refusal of a stale or shortened
// record, and the header that WrittenDcdHeader predicts for a DcdWriter file. Tests that need the
// adk files skip when these are absent.
const std::string kTrj = std::string(TV_TEST_DATA) + "/trajectory/";
const std::string kDcd = kTrj + "adk_dims.dcd";
const std::string kPdb = kTrj + "adk_open.pdb";

bool HaveAdk() { return std::ifstream(kDcd).good() && std::ifstream(kPdb).good(); }

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The serials of the alpha carbons: the atoms the fits are made on.
void WriteAlphaCarbons(const std::string& list)
{
    std::ifstream in(kPdb);
    std::ofstream out(list);
    std::string line;
    PdbAtomRecord rec;
    // The serials come from kPdb but are later applied to first.pdb and the averages, so the runs
    // have to carry the atom serials through unchanged.
    while (std::getline(in, line))
        if (ReadPdbAtomRecord(line, rec) && rec.sAtomName == "CA") out << rec.sSerial << '\n';
}

// The two trajectories' titles name their own directories.
void ExpectSameTrajectory(const std::string& kept, const std::string& written, const std::string& keptDir,
                          const std::string& writtenDir)
{
    ZdTrajectory a, b;
    a.Open(kept, 0);
    b.Open(written, 0);
    const DcdHeader &ha = a.Header(), &hb = b.Header();
    EXPECT_EQ(ha.iNumFrames, hb.iNumFrames);
    EXPECT_EQ(ha.iHeaderFrames, hb.iHeaderFrames);
    EXPECT_EQ(ha.iNumAtoms, hb.iNumAtoms);
    EXPECT_EQ(ha.iStart, hb.iStart);
    EXPECT_EQ(ha.iSaveFreq, hb.iSaveFreq);
    EXPECT_EQ(ha.iNumSteps, hb.iNumSteps);
    EXPECT_EQ(ha.dDelta, hb.dDelta);
    EXPECT_EQ(ha.bUnitCell, hb.bUnitCell);
    EXPECT_EQ(ha.bCharmm, hb.bCharmm);
    EXPECT_EQ(ha.b4D, hb.b4D);
    EXPECT_EQ(ha.iCharmmVersion, hb.iCharmmVersion);
    // Asserted rather than expected, because the titles are indexed just below.
    ASSERT_EQ(ha.vsTitles.size(), 1u);
    ASSERT_EQ(hb.vsTitles.size(), 1u);
    EXPECT_EQ(ReplaceAll(ha.vsTitles[0], keptDir, writtenDir), hb.vsTitles[0]);
    std::vector<float> fa, fb;
    std::array<double, 6> ca{}, cb{};
    // Out of order and with 7 twice, so that picked atoms are compared for an unsorted list with a
    // repeat; index 3000 needs a trajectory of more than 3000 atoms.
    const std::vector<std::size_t> some = {7, 0, 3000, 7};
    for (int32_t f = 0; f < ha.iNumFrames; ++f) {
        a.ReadFrame(f, fa, ca);
        b.ReadFrame(f, fb, cb);
        // Exact equality, with no tolerance: the frames rebuilt from the motions must match the
        // stored floats. Comparing inside ASSERT_TRUE keeps a failure from printing whole
        // coordinate vectors.
        ASSERT_TRUE(fa == fb && ca == cb) << kept << " frame " << f;
        a.ReadAtoms(f, some, fa);
        b.ReadAtoms(f, some, fb);
        ASSERT_TRUE(fa == fb) << kept << " atoms of frame " << f;
    }
}

}  // namespace

// The fits and averages of a trajectory calculation, once into a live
// scratch directory and once into a plain one.
TEST(FittedTrajectory, ChainedFitsReadAsTheWrittenDcds)
{
    if (!HaveAdk()) GTEST_SKIP() << "no adk trajectory";
    ScratchDir scratch;
    tvtest::TempDir plain;
    // Asked before either file exists, so the answer can rest only on the path.
    ASSERT_TRUE(KeepsFitsOnly(scratch.File("a.dcd")));
    ASSERT_FALSE(KeepsFitsOnly(plain.file("a.dcd")));
    for (const std::string& dir : {scratch.Path(), plain.str()}) {
        const auto in = [&dir](const std::string& f) { return dir + "/" + f; };
        WriteAlphaCarbons(in("ca.txt"));
        // The reference and the input trajectory are full paths, since the first fit reads kDcd
        // from outside the directory; the output and the table are names placed inside it.
        auto fit = [&](const std::string& out, const std::string& ref, const std::string& trj, const std::string& table) {
            return ZendokMain({"-nopbc", "-ia", "rmsd", "--SELE", in("ca.txt"), "--TRJOUT", in(out), "-imol", ref,
                               "-itrj", trj, "-otxt", in(table)});
        };
        auto average = [&](const std::string& trj, const std::string& out) {
            return ZendokMain({"-nopbc", "-avg", "-imol", kPdb, "-itrj", in(trj), "-omol", in(out)});
        };
        ASSERT_EQ(ZendokMain({"-nopbc", "-F", "1", "-imol", kPdb, "-itrj", kDcd, "-omol", in("first.pdb")}), 0);
        ASSERT_EQ(fit("a.dcd", in("first.pdb"), kDcd, "rmsd1.txt"), 0);
        ASSERT_EQ(average("a.dcd", "avg1.pdb"), 0);
        // The input is itself a fitted trajectory, so in the scratch directory this fit is made on
        // top of a kept one, and the a2.dcd fit adds a third motion to the chain.
        ASSERT_EQ(fit("b.dcd", in("avg1.pdb"), in("a.dcd"), "rmsd2.txt"), 0);
        ASSERT_EQ(average("b.dcd", "avg2.pdb"), 0);
        ASSERT_EQ(fit("a2.dcd", in("avg2.pdb"), in("b.dcd"), "rmsd3.txt"), 0);
        ASSERT_EQ(average("a2.dcd", "avg3.pdb"), 0);
        ASSERT_EQ(ZendokMain({"-nopbc", "-otxt", "/dev/null", "-imol", in("avg3.pdb"), "-itrj", in("a2.dcd"), "-ia",
                              "CORR", "--TITLE", in("lmi"), "--SELE", in("ca.txt"), "--TYPE", "LMI", "--LEVEL", "RES"}),
                  0);
    }
    EXPECT_TRUE(LooksLikeFittedTrajectory(scratch.File("a2.dcd")));
    EXPECT_TRUE(LooksLikeDcd(plain.file("a2.dcd")));
    // With 98 frames of 3341 atoms, the coordinates alone take 98 * 3341 * 12 bytes, about 3.9 MB,
    // so the kept file has to stay under roughly 196 kB.
    EXPECT_LT(std::filesystem::file_size(scratch.File("a2.dcd")) * 20, std::filesystem::file_size(plain.file("a2.dcd")));
    for (const char* f : {"a.dcd", "b.dcd", "a2.dcd"}) ExpectSameTrajectory(scratch.File(f), plain.file(f), scratch.Path(), plain.str());
    // Compared byte for byte without replacing directory names, so none of these outputs may
    // mention the directory it was written in.
    for (const char* f : {"rmsd1.txt", "rmsd2.txt", "rmsd3.txt", "avg1.pdb", "avg2.pdb", "avg3.pdb", "lmi"})
        EXPECT_EQ(Slurp(scratch.File(f)), Slurp(plain.file(f))) << f;
}

// A record whose root trajectory has changed since is refused, and so is a
// record cut short.
TEST(FittedTrajectory, ChangedRootOrCutRecordIsRefused)
{
    if (!HaveAdk()) GTEST_SKIP() << "no adk trajectory";
    ScratchDir scratch;
    const std::string root = scratch.File("root.dcd"), kept = scratch.File("ali.dcd");
    // A copy, because the test changes the file's times later and must leave the shared test data
    // alone.
    std::filesystem::copy_file(kDcd, root);
    WriteAlphaCarbons(scratch.File("ca.txt"));
    ASSERT_EQ(ZendokMain({"-nopbc", "-ia", "rmsd", "--SELE", scratch.File("ca.txt"), "--TRJOUT", kept, "-imol", kPdb,
                          "-itrj", root, "-otxt", "/dev/null"}),
              0);
    ZdTrajectory t;
    // The untouched record has to open first; otherwise the refusals below would prove nothing.
    t.Open(kept, 0);
    const std::string bytes = Slurp(kept);
    // The temporary stream closes at the end of this statement, so the shortened file is complete
    // on disk before it is opened. This case runs while the root is still unchanged, which leaves
    // the missing 9 bytes as the only reason to refuse.
    std::ofstream(scratch.File("cut.dcd"), std::ios::binary) << bytes.substr(0, bytes.size() - 9);
    try {
        t.Open(scratch.File("cut.dcd"), 0);
        ADD_FAILURE() << "a cut record was read";
    } catch (const FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("cut short"), std::string::npos) << e.what();
    }
    // Only the access and modification times move; the root's bytes stay the same, so the change
    // must be noticed from the time stamp.
    struct utimbuf times {1000000000, 1000000000};
    ASSERT_EQ(utime(root.c_str(), &times), 0);
    try {
        t.Open(kept, 0);
        ADD_FAILURE() << "a changed root was read";
    } catch (const FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("has changed since"), std::string::npos) << e.what();
    }
}

// The header a written dcd gives its reader, with and without unit cells.
TEST(FittedTrajectory, WrittenHeaderIsTheOneReadBack)
{
    tvtest::TempDir tmp;
    for (bool cell : {false, true}) {
        DcdHeader like;
        like.bUnitCell = cell;
        like.iStart = 7;
        like.iSaveFreq = 3;
        like.iNumSteps = 90;
        // 0.1 has no exact binary form and rounds differently in float and double, so any
        // narrowing on the way to disk must show in the predicted header too.
        like.dDelta = 0.1;
        const std::string path = tmp.file(cell ? "c.dcd" : "n.dcd");
        // 101 characters, longer than the 80 of one dcd title line, so the prediction must treat
        // an overlong title just as the writer does.
        const std::string title = std::string(90, 'x') + " long title";
        {
            DcdWriter w(path, like, 2, title);
            // Six floats make the 2 atoms given to the writer. A cell is passed in both cases, and
            // like.bUnitCell tells them apart.
            for (int f = 0; f < 3; ++f) w.WriteFrame(std::vector<float>(6, 1.5f * f), {1, 2, 3, 4, 5, 6});
            w.Close();
        }
        DcdReader r;
        r.Open(path);
        // The writer was never told the frame count; the 3 given here must equal what the reader
        // finds after Close.
        const DcdHeader h = WrittenDcdHeader(like, 2, 3, title), &g = r.Header();
        EXPECT_EQ(h.bSwapped, g.bSwapped);
        EXPECT_EQ(h.b64BitMarkers, g.b64BitMarkers);
        EXPECT_EQ(h.bCharmm, g.bCharmm);
        EXPECT_EQ(h.bUnitCell, g.bUnitCell);
        EXPECT_EQ(h.b4D, g.b4D);
        EXPECT_EQ(h.iHeaderFrames, g.iHeaderFrames);
        EXPECT_EQ(h.iNumFrames, g.iNumFrames);
        EXPECT_EQ(h.iStart, g.iStart);
        EXPECT_EQ(h.iSaveFreq, g.iSaveFreq);
        EXPECT_EQ(h.iNumSteps, g.iNumSteps);
        EXPECT_EQ(h.iNumFixed, g.iNumFixed);
        EXPECT_EQ(h.iCharmmVersion, g.iCharmmVersion);
        EXPECT_EQ(h.dDelta, g.dDelta);
        EXPECT_EQ(h.iNumAtoms, g.iNumAtoms);
        EXPECT_EQ(h.vsTitles, g.vsTitles);
    }
}
