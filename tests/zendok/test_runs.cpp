// The zendok binary on the real trajectory, checked against independent
// computations made here (test-side dcd reader, quaternion RMSD, the
// single-structure contact code of calc/ on every frame).
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "contacts/contacts.h"
#include "contacts/imin.h"
#include "dcd_bytes.h"
#include "horn_rmsd.h"
#include "params/param_tables.h"
#include "structure/pdbfile.h"
#include "support/outputs.h"
#include "support/run_binary.h"
#include "util/linkkey.h"
#include "util/strings.h"
#include "lifecycle/runjournal.h"
#include "lifecycle/zendok_env.h"
#include "zendok/dcd.h"
#include "zendok/fit.h"
#include "zendok/structure.h"
#include "zendok/zendok_cli.h"

namespace {

const std::string kTrj = std::string(TV_TEST_DATA) + "/trajectory/";
const std::string kDcd = kTrj + "adk_dims.dcd";
const std::string kPdb = kTrj + "adk_open.pdb";

bool HaveAdk()
{
    return std::ifstream(kDcd).good() && std::ifstream(kPdb).good();
}

struct Atom {
    std::string line;
    PdbAtomRecord rec;
};

std::vector<Atom> ReadAtoms(const std::string& path)
{
    std::ifstream in(path);
    std::vector<Atom> out;
    std::string line;
    while (std::getline(in, line)) {
        Atom a;
        if (ReadPdbAtomRecord(line, a.rec) && PassesAltLocTest(a.rec)) {
            a.line = line;
            out.push_back(a);
        }
    }
    return out;
}

std::vector<float> Coords(const std::vector<Atom>& atoms)
{
    std::vector<float> v;
    for (const auto& a : atoms) {
        v.push_back(a.rec.fX);
        v.push_back(a.rec.fY);
        v.push_back(a.rec.fZ);
    }
    return v;
}

std::vector<std::size_t> CaAtoms(const std::vector<Atom>& atoms, std::string* list)
{
    std::vector<std::size_t> sel;
    for (std::size_t i = 0; i < atoms.size(); ++i)
        if (atoms[i].rec.sAtomName == "CA") {
            sel.push_back(i);
            if (list) *list += atoms[i].rec.sSerial + "\n";
        }
    return sel;
}

// zendok is started as tarvelix starts it, under the library settings it
// would otherwise set itself (no pool of BLAS threads to start and spin in
// each of the many short runs).
class AdkRuns : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HaveAdk()) << "no real trajectory under " << kTrj;
        for (const auto& [name, value] : ZendokLibraryEnv()) setenv(name.c_str(), value.c_str(), 1);
    }
    void TearDown() override
    {
        for (const auto& [name, value] : ZendokLibraryEnv()) unsetenv(name.c_str());
    }
    tvtest::TempDir tmp;
};

}  // namespace

TEST_F(AdkRuns, FitAverageAndFirstFrame)
{
    std::vector<Atom> pdb = ReadAtoms(kPdb);
    ASSERT_EQ(pdb.size(), 3341u);
    std::string list;
    std::vector<std::size_t> ca = CaAtoms(pdb, &list);
    tvtest::WriteAll(tmp.file("ca.txt"), list);

    auto r = tvtest::Zendok({"-nopbc", "-F", "1", "-imol", kPdb, "-itrj", kDcd, "-omol", "first.pdb"}, tmp.str());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Atom> first = ReadAtoms(tmp.file("first.pdb"));
    ASSERT_EQ(first.size(), pdb.size());
    for (std::size_t i = 0; i < pdb.size(); ++i) ASSERT_EQ(first[i].line.substr(0, 30), pdb[i].line.substr(0, 30));

    r = tvtest::Zendok({"-nopbc", "-ia", "rmsd", "--SELE", "ca.txt", "--TRJOUT", "ali.dcd", "-imol", "first.pdb", "-itrj",
                        kDcd, "-otxt", "rmsd.txt"},
                       tmp.str());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::vector<float>> orig, fitted;
    ASSERT_EQ(dcdtest::ReadSimpleDcd(kDcd, orig), 3341);
    ASSERT_EQ(dcdtest::ReadSimpleDcd(tmp.file("ali.dcd"), fitted), 3341);
    ASSERT_EQ(fitted.size(), 98u);
    std::vector<float> ref = Coords(first);
    std::ifstream table(tmp.file("rmsd.txt"));
    std::string line;
    std::getline(table, line);  // header
    for (std::size_t f = 0; f < 98; ++f) {
        int frame = 0;
        double listed = 0;
        table >> frame >> listed;
        ASSERT_EQ(frame, static_cast<int>(f + 1));
        double optimal = QuaternionRmsd(ref, orig[f], ca);
        // The fitted frame lies at the optimal RMSD from the reference, and
        // the fit is rigid: all-atom RMSD to the original frame after the
        // optimal superposition of all atoms is 0.
        double direct = 0;
        for (std::size_t i : ca)
            for (std::size_t c = 0; c < 3; ++c) direct += std::pow(fitted[f][3 * i + c] - ref[3 * i + c], 2);
        direct = std::sqrt(direct / static_cast<double>(ca.size()));
        EXPECT_NEAR(direct, optimal, 1e-3) << f;
        EXPECT_NEAR(listed, optimal, 1e-3) << f;
        std::vector<std::size_t> all(3341);
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        EXPECT_LT(QuaternionRmsd(orig[f], fitted[f], all), 1e-3) << f;
    }
    EXPECT_LT(QuaternionRmsd(ref, fitted[0], ca), 2e-3);

    r = tvtest::Zendok({"-nopbc", "-avg", "-imol", kPdb, "-itrj", "ali.dcd", "-omol", "avg.pdb"}, tmp.str());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Atom> avg = ReadAtoms(tmp.file("avg.pdb"));
    ASSERT_EQ(avg.size(), 3341u);
    double worst = 0;
    for (std::size_t i = 0; i < 3341; ++i) {
        double m[3] = {0, 0, 0};
        for (const auto& fr : fitted)
            for (std::size_t c = 0; c < 3; ++c) m[c] += fr[3 * i + c];
        float got[3] = {avg[i].rec.fX, avg[i].rec.fY, avg[i].rec.fZ};
        for (std::size_t c = 0; c < 3; ++c) worst = std::max(worst, std::abs(m[c] / 98.0 - got[c]));
    }
    EXPECT_LT(worst, 5.01e-4);  // the PDB columns hold three decimals
}

namespace {

// The nodes of the single-structure calculation, built here by the plain
// rules: no hydrogens (except residues HE HF HG HO HS), no backbone N CA C O
// of residues with a code (except the CA of GLY); node ids in order of their
// first kept atom; factors from the built-in table, and 60.5 for the
// histidine spelling HSD (given to zendok with --PARAM).
struct TestNodes {
    std::vector<ContactNode> nodes;
    std::vector<std::vector<std::size_t>> atomIndex;
    std::vector<std::string> ids;
};

TestNodes MakeNodes(const std::vector<Atom>& atoms)
{
    TestNodes t;
    std::map<std::string, std::size_t> at;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        const auto& r = atoms[i].rec;
        if (r.sAtomName[0] == 'H' && r.sResName != "HE" && r.sResName != "HF" && r.sResName != "HG" && r.sResName != "HO" &&
            r.sResName != "HS")
            continue;
        bool bb = r.sAtomName == "N" || r.sAtomName == "CA" || r.sAtomName == "C" || r.sAtomName == "O";
        if (bb && ResName3to1(r.sResName) != "?" && !(r.sAtomName == "CA" && r.sResName == "GLY")) continue;
        std::string id = MakeNodeId(r);
        if (!at.count(id)) {
            at[id] = t.nodes.size();
            ContactNode n;
            n.sName = id;
            n.fNormFactor = r.sResName == "HSD" ? 60.5f : (mNormFactDB.count(r.sResName) ? mNormFactDB.at(r.sResName) : 0.0f);
            t.nodes.push_back(n);
            t.atomIndex.emplace_back();
            t.ids.push_back(id);
        }
        t.nodes[at[id]].vAtoms.push_back({r.fX, r.fY, r.fZ});
        t.atomIndex[at[id]].push_back(i);
    }
    return t;
}

// The nodes of `base` with the coordinates of a frame (three a PDB atom, in
// the PDB's order).
std::vector<ContactNode> NodesAt(const TestNodes& base, const std::vector<float>& xyz)
{
    std::vector<ContactNode> nodes = base.nodes;
    for (std::size_t n = 0; n < nodes.size(); ++n)
        for (std::size_t k = 0; k < nodes[n].vAtoms.size(); ++k) {
            const std::size_t a = base.atomIndex[n][k];
            nodes[n].vAtoms[k] = {xyz[3 * a], xyz[3 * a + 1], xyz[3 * a + 2]};
        }
    return nodes;
}

struct AvgFile {
    int frames = -1;
    float imin = -1;
    std::map<std::string, std::pair<double, double>> links;  // key -> strength, frequency
    std::map<std::string, double> hubs;
};

AvgFile ReadAvg(const std::string& path)
{
    AvgFile a;
    std::ifstream in(path);
    std::string line;
    int block = 0;
    while (std::getline(in, line)) {
        if (line.rfind("# Frame Num     : ", 0) == 0) a.frames = std::stoi(line.substr(18));
        if (line.rfind("# Imin          : ", 0) == 0) a.imin = std::stof(line.substr(18));
        if (line.empty() || line[0] == '#') continue;
        if (line.find("BEG LINKS") != std::string::npos) { block = 1; continue; }
        if (line.find("END LINKS") != std::string::npos) { block = 0; continue; }
        if (line.find("BEG HUBS") != std::string::npos) { block = 2; continue; }
        if (line.find("END HUBS") != std::string::npos) { block = 0; continue; }
        std::istringstream is(line);
        if (block == 1) {
            std::string n1, n2;
            double s, f;
            is >> n1 >> n2 >> s >> f;
            a.links[MakeLinkKey(n1, n2)] = {s, f};
        } else if (block == 2) {
            std::string n;
            double f;
            is >> n >> f;
            a.hubs[n] = f;
        }
    }
    return a;
}

// The averaged network of the frames: per-frame networks by the
// single-structure code, the mean frame Imin, frequency and mean strength of
// the links at or above it, hub frequencies.
AvgFile Recompute(const std::vector<std::vector<ContactNode>>& frames)
{
    AvgFile a;
    a.frames = static_cast<int>(frames.size());
    std::vector<ContactNetwork> nets;
    std::vector<std::string> ids;
    for (const auto& n : frames[0]) ids.push_back(n.sName);
    double sum = 0;
    for (const auto& nodes : frames) {
        nets.push_back(CalcContactNetwork(nodes, ids, "sum"));
        sum += nets.back().fImin;
    }
    a.imin = static_cast<float>(sum / static_cast<double>(frames.size()));
    std::map<std::string, int> formed;
    std::map<std::string, double> strength;
    std::map<std::string, int> hubs;
    for (const auto& net : nets) {
        std::map<std::string, int> degree;
        for (const auto& key : net.vsLinks) {
            float s = net.mLinkForce.at(key);
            if (s < a.imin) continue;
            ++formed[key];
            strength[key] += s;
            for (const auto& n : SplitLink(key)) ++degree[n];
        }
        for (const auto& [n, d] : degree)
            if (d > 3) ++hubs[n];
    }
    for (const auto& [k, c] : formed) a.links[k] = {strength[k] / c, 100.0 * c / a.frames};
    for (const auto& [n, c] : hubs) a.hubs[n] = 100.0 * c / a.frames;
    return a;
}

}  // namespace

namespace {

// The network run of the whole trajectory on `threads` threads, in a
// directory of its own under tmp: "t<threads>/adk.trj" and ".avg".
void RunNetwork(const tvtest::TempDir& tmp, const std::string& threads)
{
    const std::string dir = tmp.file("t" + threads);
    std::filesystem::create_directory(dir);
    auto r = tvtest::Zendok({"-nopbc", "-otxt", "/dev/null", "-imol", kPdb, "-itrj", kDcd, "-ia", "VGR", "--TITLE", "adk",
                             "--SELE", "/*/*/*", "--DISTCUTOFF", "4.5", "--VERBOSE", "Yes", "--IMIN", "AVGVAL", "--PARAM",
                             "A 251.029", "--PARAM", "HSD 60.5", "--THREADS", threads},
                            dir);
    ASSERT_EQ(r.status, 0) << r.err;
}

// Frames first..last of the trajectory written by -F as "frame<f>.pdb" in
// dir, a few runs side by side.
// Writes frame<f>.pdb into `dir` for every frame f of the list through
// zendok -F, the runs side by side.
void WriteFramesByTheProgram(const tvtest::TempDir& dir, const std::vector<int>& frames)
{
    std::vector<std::pair<int, pid_t>> runs;
    for (int f : frames) {
        const std::string name = "frame" + std::to_string(f);
        runs.emplace_back(f, tvtest::Start({tvtest::ProgramToRun(TV_ZENDOK_BIN), "-nopbc", "-F", std::to_string(f), "-imol",
                                            kPdb, "-itrj", kDcd, "-omol", name + ".pdb"},
                                           dir.str(), dir.file(name + ".out"), dir.file(name + ".err")));
    }
    for (const auto& [f, pid] : runs) {
        ASSERT_GE(pid, 0) << "frame " << f;
        EXPECT_EQ(tvtest::WaitFor(pid), 0)
            << "frame " << f << ": " << tvtest::ReadAll(dir.file("frame" + std::to_string(f) + ".err"));
    }
}

}  // namespace

TEST_F(AdkRuns, NetworkRunIsTheSameOnAnyThreadCount)
{
    for (const char* t : {"1", "8"}) {
        SCOPED_TRACE(std::string("--THREADS ") + t);
        ASSERT_NO_FATAL_FAILURE(RunNetwork(tmp, t));
    }
    std::string trj = tvtest::ReadAll(tmp.file("t1/adk.trj")), avgText = tvtest::ReadAll(tmp.file("t1/adk.avg"));
    EXPECT_EQ(trj, tvtest::ReadAll(tmp.file("t8/adk.trj")));
    EXPECT_EQ(avgText, tvtest::ReadAll(tmp.file("t8/adk.avg")));

    // 98 frames in the network trajectory, each opened and closed.
    std::size_t opened = 0, closed = 0, pos = 0;
    while ((pos = trj.find("BEG FRM ", pos)) != std::string::npos) ++opened, ++pos;
    pos = 0;
    while ((pos = trj.find("END FRM ", pos)) != std::string::npos) ++closed, ++pos;
    EXPECT_EQ(opened, 98u);
    EXPECT_EQ(closed, 98u);
    EXPECT_NE(trj.find("# Frame Num     : 98\n"), std::string::npos);

    AvgFile got = ReadAvg(tmp.file("t1/adk.avg"));
    EXPECT_EQ(got.frames, 98);
    ASSERT_FALSE(got.links.empty());
    for (const auto& [k, sf] : got.links) {
        EXPECT_GT(sf.second, 0.0);
        EXPECT_LE(sf.second, 100.0);
    }
    for (const auto& [n, f] : got.hubs) {
        EXPECT_GT(f, 0.0);
        EXPECT_LE(f, 100.0);
    }
}

// Exact recomputation on the trajectory's own coordinates.
TEST_F(AdkRuns, NetworkRunAgreesWithSingleStructureCode)
{
    ASSERT_NO_FATAL_FAILURE(RunNetwork(tmp, "1"));
    AvgFile got = ReadAvg(tmp.file("t1/adk.avg"));
    std::vector<Atom> pdb = ReadAtoms(kPdb);
    TestNodes base = MakeNodes(pdb);
    std::vector<std::vector<float>> frames;
    ASSERT_EQ(dcdtest::ReadSimpleDcd(kDcd, frames), 3341);
    std::vector<std::vector<ContactNode>> exact;
    for (const auto& fr : frames) exact.push_back(NodesAt(base, fr));
    AvgFile want = Recompute(exact);
    EXPECT_EQ(got.imin, want.imin);
    ASSERT_EQ(got.links.size(), want.links.size());
    for (const auto& [k, sf] : want.links) {
        ASSERT_TRUE(got.links.count(k)) << k;
        EXPECT_NEAR(got.links[k].first, sf.first, 1e-5) << k;
        EXPECT_NEAR(got.links[k].second, sf.second, 1e-5) << k;
    }
    EXPECT_EQ(got.hubs.size(), want.hubs.size());
    for (const auto& [n, f] : want.hubs) EXPECT_NEAR(got.hubs[n], f, 1e-5) << n;
}

// The frames written by -F (three decimals) give the same network up to
// contacts that the rounding moves across 4.5 A.
TEST_F(AdkRuns, NetworkOfTheWrittenFramesIsClose)
{
    ASSERT_NO_FATAL_FAILURE(RunNetwork(tmp, "1"));
    AvgFile got = ReadAvg(tmp.file("t1/adk.avg"));
    // Every frame through the command line of -F in this process; the first,
    // a middle and the last frame also through the program, the same bytes.
    // A frame's atom records are those of the structure up to their
    // coordinates, which are read from their columns into the structure's
    // nodes.
    const std::vector<Atom> pdb = ReadAtoms(kPdb);
    const TestNodes base = MakeNodes(pdb);
    std::vector<std::vector<ContactNode>> written;
    for (int f = 1; f <= 98; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const std::string name = tmp.file("inproc" + std::to_string(f) + ".pdb");
        ASSERT_EQ(ZendokMain({"-nopbc", "-F", std::to_string(f), "-imol", kPdb, "-itrj", kDcd, "-omol", name}), 0);
        std::vector<float> xyz;
        const std::string text = tvtest::ReadAll(name);
        for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
            end = std::min(text.find('\n', at), text.size());
            const std::string_view line = std::string_view(text).substr(at, end - at);
            if (!line.starts_with("ATOM  ") && !line.starts_with("HETATM")) continue;
            ASSERT_LT(xyz.size() / 3, pdb.size());
            ASSERT_GE(line.size(), 54u);
            ASSERT_EQ(line.substr(0, 30), std::string_view(pdb[xyz.size() / 3].line).substr(0, 30));
            for (std::size_t c = 0; c < 3; ++c) {
                std::string_view field = line.substr(30 + 8 * c, 8);
                field.remove_prefix(std::min(field.find_first_not_of(' '), field.size()));
                float& x = xyz.emplace_back();
                const auto [end, fault] = std::from_chars(field.data(), field.data() + field.size(), x);
                ASSERT_TRUE(fault == std::errc() && end == field.data() + field.size()) << line;
            }
        }
        ASSERT_EQ(xyz.size() / 3, pdb.size());
        written.push_back(NodesAt(base, xyz));
    }
    ASSERT_NO_FATAL_FAILURE(WriteFramesByTheProgram(tmp, {1, 49, 98}));
    for (int f : {1, 49, 98})
        EXPECT_TRUE(tvtest::ReadAll(tmp.file("frame" + std::to_string(f) + ".pdb")) ==
                    tvtest::ReadAll(tmp.file("inproc" + std::to_string(f) + ".pdb")))
            << "frame " << f << " of the program differs";
    AvgFile fromPdb = Recompute(written);
    EXPECT_NEAR(fromPdb.imin, got.imin, 0.02);
    std::size_t close = 0;
    for (const auto& [k, sf] : got.links) {
        auto it = fromPdb.links.find(k);
        if (it != fromPdb.links.end() && std::abs(it->second.first - sf.first) < 0.05 &&
            std::abs(it->second.second - sf.second) < 2.1)
            ++close;
    }
    EXPECT_GE(close, got.links.size() * 98 / 100) << close << " of " << got.links.size();
}

namespace {

// A structure of `atoms` atoms in residues of four, as PDB records.
std::string SmallStructure(int atoms)
{
    std::string text;
    for (int a = 0; a < atoms; ++a) {
        char line[96];
        std::snprintf(line, sizeof line, "ATOM  %5d  %-3s ALA A%4d    %8.3f%8.3f%8.3f  1.00  0.00           C\n", a + 1,
                      a % 4 == 1 ? "CA" : "CB", a / 4 + 1, 1.5 * a, 0.7 * (a % 5), -0.4 * (a % 7));
        text += line;
    }
    return text + "END\n";
}

// The fit and the average as they ran before frames were shared out: one
// frame after another, each fitted, written and summed in turn; the average
// written with the records of `avgPdb` (empty: of the reference).
void SerialFitAndAverage(const std::string& refPdb, const std::string& list, const std::string& trj,
                         const std::string& fitOut, const std::string& tableOut, const std::string& avgOut,
                         const std::string& avgPdb = "")
{
    const ZdStructure ref = LoadStructure(refPdb);
    const std::vector<std::size_t> sel = LoadSerialSelection(list, ref);
    ZdTrajectory t;
    t.Open(trj, ref.NumAtoms());
    DcdWriter w(fitOut, t.Header(), static_cast<int32_t>(ref.NumAtoms()), "zendok: frames fitted on " + refPdb);
    std::string table = "# frame rmsd\n";
    std::vector<double> sum(3 * ref.NumAtoms(), 0.0);
    std::vector<float> xyz;
    std::array<double, 6> cell{};
    for (int32_t f = 0; f < t.NumFrames(); ++f) {
        t.ReadFrame(f, xyz, cell);
        const ZdRigidFit fit = KabschFit(ref.vXyz, xyz, sel);
        ApplyFit(fit, xyz);
        w.WriteFrame(xyz, cell);
        char line[64];
        std::snprintf(line, sizeof line, "%d %.6f\n", f + 1, fit.rmsd);
        table += line;
        for (std::size_t k = 0; k < sum.size(); ++k) sum[k] += xyz[k];
    }
    w.Close();
    tvtest::WriteAll(tableOut, table);
    std::vector<float> avg(sum.size());
    for (std::size_t k = 0; k < sum.size(); ++k) avg[k] = static_cast<float>(sum[k] / t.NumFrames());
    WriteStructurePdb(avgOut, avgPdb.empty() ? ref : LoadStructure(avgPdb), avg);
}

}  // namespace

// A damaged frame early, in the middle or last of a long trajectory, found
// while the frames before it are being fitted, averaged or turned into
// networks on other threads:
// the run fails with the frame reader's message on every thread count, and
// leaves no output behind.
TEST(ZendokFrameChunks, ADamagedFrameFailsTheRunOnAnyThreadCount)
{
    const int atoms = 41, frames = 300;
    const std::size_t frameBytes = 3 * (8 + 4 * static_cast<std::size_t>(atoms));
    for (int bad : {0, 70, 150, frames - 1}) {
        tvtest::TempDir dir;
        const std::string pdb = dir.file("s.pdb"), trj = dir.file("t.dcd");
        tvtest::WriteAll(pdb, SmallStructure(atoms));
        std::vector<std::vector<float>> xyz(frames, std::vector<float>(3 * atoms));
        for (std::size_t f = 0; f < xyz.size(); ++f)
            for (std::size_t k = 0; k < xyz[f].size(); ++k) xyz[f][k] = static_cast<float>(k % 17) + 0.01f * static_cast<float>(f);
        std::vector<unsigned char> bytes = dcdtest::MakeDcd(dcdtest::Layout{}, atoms, xyz);
        // The marker ahead of the frame's y record.
        const std::size_t at = bytes.size() - frames * frameBytes + static_cast<std::size_t>(bad) * frameBytes + 8 + 4 * atoms;
        const int32_t wrong = 999;
        std::memcpy(bytes.data() + at, &wrong, 4);
        dcdtest::WriteBytes(trj, bytes);
        const std::string want = "zendok: error: dcd file " + trj + ": bad record marker in a coordinate record\n";
        for (const char* threads : {"1", "3", "8"}) {
            SCOPED_TRACE("frame " + std::to_string(bad + 1) + ", --THREADS " + threads);
            const std::vector<std::vector<std::string>> runs = {
                // The network run reads a chunk while it works on the one before.
                {"-nopbc", "-ia", "VGR", "--TITLE", dir.file("net"), "-imol", pdb, "-itrj", trj, "-otxt", "/dev/null",
                 "--THREADS", threads},
                {"-nopbc", "-ia", "rmsd", "--TRJOUT", dir.file("fit.dcd"), "-imol", pdb, "-itrj", trj, "-otxt",
                 dir.file("rmsd.txt"), "--THREADS", threads},
                {"-nopbc", "-avg", "-imol", pdb, "-itrj", trj, "-omol", dir.file("avg.pdb"), "--THREADS", threads},
                {"-nopbc", "-ia", "rmsd", "--TRJOUT", dir.file("fit.dcd"), "-imol", pdb, "-itrj", trj, "--AVGOUT",
                 dir.file("avg.pdb"), "--AVGMOL", pdb, "--THREADS", threads},
                {"-nopbc", "-ia", "rmsd", "--TRJOUT", dir.file("fit.dcd"), "-imol", pdb, "-itrj", trj, "--AVGOUT",
                 dir.file("avg.pdb"), "--ROUNDS", "3", "--THREADS", threads}};
            for (const auto& args : runs) {
                ::testing::internal::CaptureStderr();
                const int status = ZendokMain(args);
                EXPECT_EQ(::testing::internal::GetCapturedStderr(), want) << args[1];
                EXPECT_EQ(status, 1) << args[1];
            }
            EXPECT_EQ(tvtest::FilesIn(dir.str()), (std::set<std::string>{"s.pdb", "t.dcd"}));
        }
    }
    // A failed run stops every write of the process after it, as the
    // process is to end; a next run lets them on again. The tests after this
    // one write files of their own outside a run: a run of nothing ends the
    // failed ones.
    ResumeWrites();
    StartRunJournal();
    EXPECT_EQ(EndRunJournal(0), 0);
}

namespace {

// The inputs of the fits of a small structure of `atoms` atoms in `dir`:
// the structure s.pdb, the list sel.txt of the fitted atoms, and mol.pdb,
// the same atoms with records of their own, for the average to be written
// with.
void WriteFitInputs(const tvtest::TempDir& dir, int atoms)
{
    tvtest::WriteAll(dir.file("s.pdb"), SmallStructure(atoms));
    tvtest::WriteAll(dir.file("sel.txt"), "2\n6\n10\n11\n17\n30\n41\n");
    tvtest::WriteAll(dir.file("mol.pdb"), ReplaceAll(SmallStructure(atoms), "  1.00  0.00  ", "  0.50 12.25  "));
}


// A trajectory `trj` of `frames` frames of `atoms` atoms that turn and
// jitter (with unit cells when asked for), drawn from `rng`.
void WriteFitTrajectory(const std::string& trj, int atoms, int frames, bool unitCell, std::mt19937& rng)
{
    std::normal_distribution<float> g(0, 1);
    std::vector<std::vector<float>> xyz(static_cast<std::size_t>(frames), std::vector<float>(3 * atoms));
    std::vector<std::vector<double>> cells;
    for (std::size_t f = 0; f < xyz.size(); ++f) {
        const float angle = 0.01f * static_cast<float>(f);
        for (int a = 0; a < atoms; ++a) {
            const float x = 1.5f * static_cast<float>(a) + 0.3f * g(rng), y = 0.7f * static_cast<float>(a % 5) + g(rng);
            xyz[f][3 * a] = std::cos(angle) * x - std::sin(angle) * y + static_cast<float>(f % 9);
            xyz[f][3 * a + 1] = std::sin(angle) * x + std::cos(angle) * y;
            xyz[f][3 * a + 2] = -0.4f * static_cast<float>(a % 7) + 0.5f * g(rng);
        }
        if (unitCell) cells.push_back({40.0 + static_cast<double>(f), 90, 41, 90, 90, 42});
    }
    dcdtest::Layout layout;
    layout.unitCell = unitCell;
    dcdtest::WriteBytes(trj, dcdtest::MakeDcd(layout, atoms, xyz, cells));
}

}  // namespace

// Frame counts below, at and past the frames of one chunk (512), with and
// without unit cells: the fitted trajectory, the RMSD table and the average
// of every thread count are those of the frame-by-frame run, whether the
// average is a run of its own over the fitted trajectory or taken in the
// fit's pass (written with the records of --AVGMOL, or of the reference);
// and fits on several rounds are those runs in turn.
TEST(ZendokFrameChunks, FitAndAverageGiveTheSerialBytesOnAnyThreadCount)
{
    const struct {
        int frames;
        bool unitCell;
    } cases[] = {{1, false}, {7, true}, {512, false}, {513, true}, {1100, false}};
    const int atoms = 41;
    std::mt19937 rng(21);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames" + (c.unitCell ? ", unit cells" : ""));
        tvtest::TempDir dir;
        WriteFitInputs(dir, atoms);
        const std::string pdb = dir.file("s.pdb"), list = dir.file("sel.txt"), trj = dir.file("t.dcd");
        const std::string mol = dir.file("mol.pdb");
        WriteFitTrajectory(trj, atoms, c.frames, c.unitCell, rng);
        SerialFitAndAverage(pdb, list, trj, dir.file("fit.dcd"), dir.file("rmsd.txt"), dir.file("avg.pdb"));
        for (const char* threads : {"1", "3", "8"}) {
            SCOPED_TRACE(std::string("--THREADS ") + threads);
            ASSERT_EQ(ZendokMain({"-nopbc", "-ia", "rmsd", "--SELE", list, "--TRJOUT", dir.file("fitN.dcd"), "-imol", pdb,
                                  "-itrj", trj, "-otxt", dir.file("rmsdN.txt"), "--THREADS", threads}),
                      0);
            ASSERT_EQ(ZendokMain({"-nopbc", "-avg", "-imol", pdb, "-itrj", dir.file("fitN.dcd"), "-omol",
                                  dir.file("avgN.pdb"), "--THREADS", threads}),
                      0);
            EXPECT_TRUE(tvtest::ReadAll(dir.file("fitN.dcd")) == tvtest::ReadAll(dir.file("fit.dcd")));
            EXPECT_EQ(tvtest::ReadAll(dir.file("rmsdN.txt")), tvtest::ReadAll(dir.file("rmsd.txt")));
            EXPECT_EQ(tvtest::ReadAll(dir.file("avgN.pdb")), tvtest::ReadAll(dir.file("avg.pdb")));
            ASSERT_EQ(ZendokMain({"-nopbc", "-avg", "-imol", mol, "-itrj", dir.file("fitN.dcd"), "-omol",
                                  dir.file("avgMolN.pdb"), "--THREADS", threads}),
                      0);
            for (const bool avgMol : {false, true}) {
                std::vector<std::string> fused = {"-nopbc", "-ia", "rmsd", "--SELE", list, "--TRJOUT",
                                                  dir.file("fitF.dcd"), "-imol", pdb, "-itrj", trj, "-otxt",
                                                  dir.file("rmsdF.txt"), "--AVGOUT", dir.file("avgF.pdb"),
                                                  "--THREADS", threads};
                if (avgMol) fused.insert(fused.end(), {"--AVGMOL", mol});
                ASSERT_EQ(ZendokMain(fused), 0);
                EXPECT_TRUE(tvtest::ReadAll(dir.file("fitF.dcd")) == tvtest::ReadAll(dir.file("fit.dcd")));
                EXPECT_EQ(tvtest::ReadAll(dir.file("rmsdF.txt")), tvtest::ReadAll(dir.file("rmsd.txt")));
                EXPECT_EQ(tvtest::ReadAll(dir.file("avgF.pdb")),
                          tvtest::ReadAll(dir.file(avgMol ? "avgMolN.pdb" : "avg.pdb")));
            }
        }
        // Rounds: each the run of the round before followed by a fit on its
        // average, the last one's reference named as the average of the
        // rounds run, which writes only the last round's frames.
        {
            const int rounds = 3;
            std::string ref = pdb, frames = trj;
            for (int r = 1; r < rounds; ++r) {
                const std::string n = std::to_string(r);
                SerialFitAndAverage(ref, list, frames, dir.file("fit" + n + ".dcd"), dir.file("rmsd" + n + ".txt"),
                                    dir.file("avg" + n + ".pdb"), mol);
                ref = dir.file("avg" + n + ".pdb");
                frames = dir.file("fit" + n + ".dcd");
            }
            std::filesystem::copy_file(ref, dir.file("avgR.pdb"), std::filesystem::copy_options::overwrite_existing);
            SerialFitAndAverage(dir.file("avgR.pdb"), list, frames, dir.file("fitS.dcd"), dir.file("rmsdS.txt"),
                                dir.file("avgS.pdb"), mol);
            for (const char* threads : {"1", "3", "8"}) {
                SCOPED_TRACE(std::to_string(rounds) + " rounds, --THREADS " + threads);
                ASSERT_EQ(ZendokMain({"-nopbc", "-ia", "rmsd", "--SELE", list, "--TRJOUT", dir.file("fitR.dcd"),
                                      "-imol", pdb, "-itrj", trj, "-otxt", dir.file("rmsdR.txt"), "--AVGOUT",
                                      dir.file("avgR.pdb"), "--AVGMOL", mol, "--ROUNDS", std::to_string(rounds),
                                      "--THREADS", threads}),
                          0);
                EXPECT_TRUE(tvtest::ReadAll(dir.file("fitR.dcd")) == tvtest::ReadAll(dir.file("fitS.dcd")));
                EXPECT_EQ(tvtest::ReadAll(dir.file("rmsdR.txt")), tvtest::ReadAll(dir.file("rmsdS.txt")));
                EXPECT_EQ(tvtest::ReadAll(dir.file("avgR.pdb")), tvtest::ReadAll(dir.file("avgS.pdb")));
            }
        }
    }
}

// The first frame and the correlations taken in the fit run (--REFFRAME,
// --CORROUT) are the files of their own runs: -F, the fits on its output,
// then -ia CORR on the last fitted trajectory and average; on every thread
// count, with and without unit cells, one round and three, and the fitted
// trajectory the same when it is asked for too.
TEST(ZendokFrameChunks, FirstFrameAndCorrelationsInTheFitRunAreThoseOfTheirOwnRuns)
{
    const struct {
        int frames;
        bool unitCell;
        const char* refFrame;
        const char* rounds;
    } cases[] = {{7, true, "1", "3"}, {513, false, "2", "1"}, {40, false, "40", "3"}};
    const int atoms = 41;
    std::mt19937 rng(5);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames, --REFFRAME " + c.refFrame + ", --ROUNDS " + c.rounds);
        tvtest::TempDir dir;
        WriteFitInputs(dir, atoms);
        const std::string pdb = dir.file("s.pdb"), list = dir.file("sel.txt"), trj = dir.file("t.dcd");
        const std::string mol = dir.file("mol.pdb");
        WriteFitTrajectory(trj, atoms, c.frames, c.unitCell, rng);
        const std::vector<std::string> fitArgs = {"-nopbc", "-ia", "rmsd", "--SELE", list, "-itrj", trj, "--AVGMOL", mol,
                                                  "--ROUNDS", c.rounds};
        auto with = [&](std::vector<std::string> more) {
            std::vector<std::string> args = fitArgs;
            args.insert(args.end(), more.begin(), more.end());
            return args;
        };
        ASSERT_EQ(ZendokMain({"-nopbc", "-F", c.refFrame, "-imol", pdb, "-itrj", trj, "-omol", dir.file("first.pdb")}), 0);
        ASSERT_EQ(ZendokMain(with({"-imol", dir.file("first.pdb"), "--TRJOUT", dir.file("fit.dcd"), "-otxt",
                                   dir.file("rmsd.txt"), "--AVGOUT", dir.file("avg.pdb")})),
                  0);
        ASSERT_EQ(ZendokMain({"-nopbc", "-ia", "CORR", "--TYPE", "LMI", "--LEVEL", "RES", "--SELE", list, "--TITLE",
                              dir.file("lmi.txt"), "-imol", dir.file("avg.pdb"), "-itrj", dir.file("fit.dcd")}),
                  0);
        for (const char* threads : {"1", "3", "8"}) {
            for (const bool trjOut : {false, true}) {
                SCOPED_TRACE(std::string("--THREADS ") + threads + (trjOut ? ", --TRJOUT" : ""));
                std::vector<std::string> args =
                    with({"-imol", pdb, "--REFFRAME", c.refFrame, "-otxt", dir.file("rmsdF.txt"), "--AVGOUT",
                          dir.file("avgF.pdb"), "--CORROUT", dir.file("lmiF.txt"), "--THREADS", threads});
                if (trjOut) args.insert(args.end(), {"--TRJOUT", dir.file("fitF.dcd")});
                ASSERT_EQ(ZendokMain(args), 0);
                EXPECT_EQ(tvtest::ReadAll(dir.file("rmsdF.txt")), tvtest::ReadAll(dir.file("rmsd.txt")));
                EXPECT_EQ(tvtest::ReadAll(dir.file("avgF.pdb")), tvtest::ReadAll(dir.file("avg.pdb")));
                EXPECT_EQ(tvtest::ReadAll(dir.file("lmiF.txt")), tvtest::ReadAll(dir.file("lmi.txt")));
                EXPECT_EQ(std::filesystem::exists(dir.file("fitF.dcd")), trjOut);
                if (trjOut) {
                    // The same bytes but the title's line (after the 92
                    // bytes of the control record, a marker and the count),
                    // which names the reference's file.
                    auto untitled = [&](const std::string& name) {
                        std::string bytes = tvtest::ReadAll(dir.file(name));
                        if (bytes.size() > 180) bytes.replace(100, 80, 80, ' ');
                        return bytes;
                    };
                    EXPECT_TRUE(untitled("fitF.dcd") == untitled("fit.dcd"));
                    std::filesystem::remove(dir.file("fitF.dcd"));
                }
            }
        }
    }
}
