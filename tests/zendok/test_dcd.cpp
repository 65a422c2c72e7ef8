/*
 * Checks DcdReader, DcdWriter and the opening of a ZdTrajectory on a real trajectory and on
 * synthetic dcd files. Synthetic bytes come from MakeDcd, go to a temporary directory through
 * WriteBytes and are read back by the code under test. The results are held against the generated
 * frames, against ReadSimpleDcd or against the buffered reader, so that a mistake shared by
 * zendok's reader and writer does not cancel out. Damaged files are mainly sound ones with bytes
 * cut or changed, and the error text is part of what is compared. Coordinates must match exactly,
 * with no tolerance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "support/run_binary.h"
#include "util/error.h"
#include "zendok/dcd.h"
#include "zendok/structure.h"
#include "buffered_dcd_reader.h"
#include "dcd_bytes.h"

namespace {

const std::string kAdkDcd = std::string(TV_TEST_DATA) + "/trajectory/adk_dims.dcd";

// The tests built on the real trajectory fail without the file, while the comparison of the two
// readers just leaves that part out.
bool HaveAdk()
{
    std::ifstream in(kAdkDcd);
    return static_cast<bool>(in);
}

// Frame and atom count from 1, so users subtract 1 before indexing; the coordinates are kept as
// float bit patterns.
struct RefCoord {
    int frame, atom;
    uint32_t bits[3];
};

// A missing file gives an empty list rather than an error; the caller's check for six entries
// catches that.
std::vector<RefCoord> LoadReference()
{
    std::ifstream in(std::string(TV_TEST_DATA) + "/zendok/adk_dims_coords.txt");
    std::vector<RefCoord> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // A new stream for each line starts in decimal again, so the switch to hex for the three
        // bit patterns does not carry over to the next line's frame number.
        std::istringstream is(line);
        RefCoord r{};
        is >> r.frame >> r.atom >> std::hex >> r.bits[0] >> r.bits[1] >> r.bits[2];
        out.push_back(r);
    }
    return out;
}

// The fixed seed makes a run repeatable, and each frame holds x y z per atom as MakeDcd expects.
std::vector<std::vector<float>> RandomFrames(int frames, int natoms, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-50.0f, 50.0f);
    std::vector<std::vector<float>> out(static_cast<std::size_t>(frames), std::vector<float>(static_cast<std::size_t>(3 * natoms)));
    for (auto& f : out)
        for (auto& v : f) v = u(rng);
    return out;
}

// What a reader makes of a file: its header or the error of opening it,
// then for every frame (and one before and after the ends) its coordinates
// and unit cell or the error of reading it.
template <class Reader>
std::string Outcome(const std::string& path)
{
    // Everything a reader does is turned into one text, so two readers can be compared with a
    // single equality that covers values and error messages alike.
    std::ostringstream out;
    Reader r;
    try {
        r.Open(path);
    } catch (const FatalError& e) {
        // After a failed Open there is no header to rely on, so the outcome ends with the message.
        return std::string("open: ") + e.what();
    }
    const DcdHeader& h = r.Header();
    out << h.bSwapped << h.b64BitMarkers << h.bCharmm << h.bUnitCell << h.b4D << ' ' << h.iHeaderFrames << ' '
        << h.iNumFrames << ' ' << h.iStart << ' ' << h.iSaveFreq << ' ' << h.iNumSteps << ' ' << h.iNumFixed << ' '
        << h.iCharmmVersion << ' ' << h.dDelta << ' ' << h.iNumAtoms;
    for (const auto& t : h.vsTitles) out << " [" << t << ']';
    out << '\n';
    // Both buffers live across the frames, so what a reader leaves untouched, such as the cell of
    // a file without one, shows up in the text too.
    std::vector<float> xyz;
    std::array<double, 6> cell{};
    // For three frames this asks for -1, 0, 1, 2 and 3; the first and the last are out of range
    // and should yield errors.
    for (int32_t f = -1; f <= h.iNumFrames; ++f) {
        try {
            // The read comes before any output for the frame, so an exception cannot leave half a
            // line behind.
            r.ReadFrame(f, xyz, cell);
            out << "frame " << f << ':';
            // Hexadecimal floats show the exact value; the default six digits would hide a
            // difference in the low bits.
            for (float v : xyz) out << ' ' << std::hexfloat << v;
            for (double c : cell) out << ' ' << std::hexfloat << c;
            out << std::defaultfloat << '\n';
        } catch (const FatalError& e) {
            out << "frame " << f << ": " << e.what() << '\n';
        }
    }
    return out.str();
}

// ReadAtoms of the listed atoms of every frame, as ReadFrame gathers them.
void ExpectAtomsAsGathered(const std::string& path, const std::vector<std::size_t>& atoms)
{
    DcdReader r;
    r.Open(path);
    std::vector<float> whole, some;
    std::array<double, 6> cell{};
    for (int32_t f = 0; f < r.Header().iNumFrames; ++f) {
        r.ReadFrame(f, whole, cell);
        r.ReadAtoms(f, atoms, some);
        // Has to stop the test on a mismatch, since the loop below indexes by this size.
        ASSERT_EQ(some.size(), 3 * atoms.size());
        // Results follow the order of the list, repeats included: for atoms 3, 0, 0, 2 the values
        // 3 to 5 and 6 to 8 are both atom 0.
        for (std::size_t k = 0; k < atoms.size(); ++k)
            for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(some[3 * k + c], whole[3 * atoms[k] + c]) << path << " frame " << f;
    }
}

}  // namespace

TEST(DcdRead, RealTrajectoryMatchesIndependentReader)
{
    ASSERT_TRUE(HaveAdk()) << "no " << kAdkDcd;
    DcdReader r;
    r.Open(kAdkDcd);
    EXPECT_EQ(r.Header().iNumFrames, 98);
    EXPECT_EQ(r.Header().iNumAtoms, 3341);
    EXPECT_EQ(r.Header().iHeaderFrames, 500);  // the header count is stale; the file size decides
    EXPECT_FALSE(r.Header().bUnitCell);

    std::vector<RefCoord> ref = LoadReference();
    // Without this check an unreadable reference file would leave the loop below with nothing to
    // compare and the test would pass.
    ASSERT_EQ(ref.size(), 6u);
    std::vector<std::vector<float>> simple;
    ASSERT_EQ(dcdtest::ReadSimpleDcd(kAdkDcd, simple), 3341);
    ASSERT_EQ(simple.size(), 98u);
    std::vector<float> xyz;
    std::array<double, 6> cell{};
    for (const auto& rc : ref) {
        r.ReadFrame(rc.frame - 1, xyz, cell);
        for (int c = 0; c < 3; ++c) {
            // Atom 10 with c = 2 is at 3 * 9 + 2 = 29.
            std::size_t k = static_cast<std::size_t>(3 * (rc.atom - 1) + c);
            EXPECT_EQ(dcdtest::Bits(xyz[k]), rc.bits[c]) << "frame " << rc.frame << " atom " << rc.atom;
            EXPECT_EQ(dcdtest::Bits(simple[static_cast<std::size_t>(rc.frame - 1)][k]), rc.bits[c]);
        }
    }
    // Every frame equals the independent reader's, bit for bit.
    for (int f = 0; f < 98; ++f) {
        r.ReadFrame(f, xyz, cell);
        // memcmp sees differences that == hides, such as the sign of zero. The frame and atom
        // counts checked above keep both buffers equally long.
        ASSERT_EQ(0, std::memcmp(xyz.data(), simple[static_cast<std::size_t>(f)].data(), xyz.size() * 4)) << f;
    }
}

TEST(DcdRead, EveryLayoutGivesTheSameCoordinates)
{
    tvtest::TempDir tmp;
    const int natoms = 7;
    auto frames = RandomFrames(4, natoms, 11);
    std::vector<std::vector<double>> cells;
    // The first value changes with the frame, 20 to 23, so a cell kept from another frame is
    // noticed.
    for (int f = 0; f < 4; ++f) cells.push_back({20.0 + f, 90.0, 21.0, 90.0, 90.0, 22.0});
    struct Case {
        const char* name;
        dcdtest::Layout l;
    };
    // Eight combinations of byte order, marker width and unit cell, then four special layouts:
    // twelve files in all.
    std::vector<Case> cases;
    for (int be = 0; be < 2; ++be)
        for (int m64 = 0; m64 < 2; ++m64)
            for (int uc = 0; uc < 2; ++uc) {
                dcdtest::Layout l;
                l.bigEndian = be;
                l.markers64 = m64;
                l.unitCell = uc;
                cases.push_back({"layout", l});
            }
    dcdtest::Layout xplor;
    xplor.charmmVersion = 0;
    cases.push_back({"xplor", xplor});
    dcdtest::Layout stale;
    stale.headerFrames = 0;  // NAMD writes 0 while running
    cases.push_back({"stale count", stale});
    dcdtest::Layout fourth;
    fourth.fourthDim = true;
    cases.push_back({"fourth dimension", fourth});
    // The case before holds its own copy of the layout, so setting the cell here affects only the
    // next one.
    fourth.unitCell = true;
    cases.push_back({"fourth dimension and cell", fourth});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        std::string path = tmp.file("t" + std::to_string(i) + ".dcd");
        // Cells are passed for each layout, but MakeDcd writes them only where unitCell is set.
        dcdtest::WriteBytes(path, dcdtest::MakeDcd(c.l, natoms, frames, cells));
        SCOPED_TRACE(std::string(c.name) + " be=" + std::to_string(c.l.bigEndian) + " m64=" +
                     std::to_string(c.l.markers64) + " uc=" + std::to_string(c.l.unitCell));
        DcdReader r;
        r.Open(path);
        EXPECT_EQ(r.Header().bSwapped, c.l.bigEndian);
        EXPECT_EQ(r.Header().b64BitMarkers, c.l.markers64);
        EXPECT_EQ(r.Header().bUnitCell, c.l.unitCell);
        // Also holds for the stale layout, whose header says 0: the count cannot come from the
        // header there.
        ASSERT_EQ(r.Header().iNumFrames, 4);
        ASSERT_EQ(r.Header().iNumAtoms, natoms);
        std::vector<float> xyz;
        std::array<double, 6> cell{};
        // In turn, backwards, and in turn again from the middle on.
        for (int f : {0, 1, 2, 3, 3, 2, 1, 0, 1, 2, 3}) {
            SCOPED_TRACE(f);
            r.ReadFrame(f, xyz, cell);
            EXPECT_EQ(xyz, frames[static_cast<std::size_t>(f)]);
            if (c.l.unitCell) {
                EXPECT_EQ(cell[0], 20.0 + f);
            }
        }
        EXPECT_TRUE(LooksLikeDcd(path));
    }
}

TEST(DcdRead, FaultyFilesThrowClearErrors)
{
    tvtest::TempDir tmp;
    const int natoms = 5;
    auto frames = RandomFrames(3, natoms, 5);
    // With 32-bit markers the first record takes bytes 0 to 91, the titles 92 to 183 and the atom
    // count 184 to 195. The offsets used below rest on this.
    auto good = dcdtest::MakeDcd({}, natoms, frames);

    struct Case {
        std::string name;
        std::vector<unsigned char> bytes;
        std::string message;
    };
    std::vector<Case> cases;
    dcdtest::Layout fixed;
    fixed.fixedAtoms = 2;
    cases.push_back({"fixed atoms", dcdtest::MakeDcd(fixed, natoms, frames), "fixed atoms"});
    // Nine bytes short, the last record loses its closing marker and part of its values; the
    // message counts frames from 1.
    cases.push_back({"truncated frame", std::vector<unsigned char>(good.begin(), good.end() - 9), "truncated frame 3"});
    // 60 bytes end inside the first record, which needs 92.
    cases.push_back({"cut in header", std::vector<unsigned char>(good.begin(), good.begin() + 60), "header does not parse"});
    auto noSig = good;
    // The signature follows the 4-byte opening marker.
    std::memcpy(noSig.data() + 4, "XXXX", 4);
    cases.push_back({"no signature", noSig, "header does not parse"});
    auto badTitle = good;
    // Raises the low byte of the length from 84 to 85, which no longer fits one 80-character
    // title.
    badTitle[92] = 0x55;  // title record length
    cases.push_back({"bad title", badTitle, "header does not parse"});
    const std::string atom = "ATOM      1  N   MET A   1";
    cases.push_back({"not a dcd", std::vector<unsigned char>(atom.begin(), atom.end()), "not a dcd"});
    cases.push_back({"empty", {}, "header does not parse"});
    auto badAtoms = good;
    int32_t neg = -3;
    // The sum is 188: the first record, the title record with both its markers, and the opening
    // marker of the atom count.
    std::memcpy(badAtoms.data() + 92 + 4 + 84 + 4 + 4, &neg, 4);
    cases.push_back({"negative atom count", badAtoms, "bad atom count"});

    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string path = tmp.file("bad" + std::to_string(i) + ".dcd");
        dcdtest::WriteBytes(path, cases[i].bytes);
        DcdReader r;
        try {
            r.Open(path);
            ADD_FAILURE() << cases[i].name << ": no error";
        } catch (const FatalError& e) {
            // Only a fragment of the message is required.
            EXPECT_NE(std::string(e.what()).find(cases[i].message), std::string::npos) << cases[i].name << ": " << e.what();
        }
    }

    // A corrupted marker inside a frame is found when the frame is read.
    auto badMarker = good;
    // Three records of 4 * natoms bytes with two 4-byte markers each make one frame. For 5 atoms
    // that is 84 bytes, so the last frame starts at 448 - 84 = 364.
    std::size_t frame2 = good.size() - 3 * (8 + 4 * natoms);
    // Turns the low byte of the marker from 20 into 119; the file size stays right, so Open has to
    // succeed.
    badMarker[frame2] = 0x77;
    std::string path = tmp.file("marker.dcd");
    dcdtest::WriteBytes(path, badMarker);
    DcdReader r;
    r.Open(path);
    std::vector<float> xyz;
    std::array<double, 6> cell{};
    r.ReadFrame(0, xyz, cell);
    EXPECT_THROW(r.ReadFrame(2, xyz, cell), FatalError);
    // Index 3 is past the end of a file of three frames, an error apart from the damaged marker.
    EXPECT_THROW(r.ReadFrame(3, xyz, cell), FatalError);
}

// A header whose atom count is not that of the coordinate records (whose
// markers give 4 bytes an atom) is damaged, in every layout: the message
// gives both counts, and the structure's when the trajectory is read for one,
// instead of a frame count that does not divide the file.
TEST(DcdRead, HeaderAtomCountAgainstTheRecords)
{
    tvtest::TempDir tmp;
    const int natoms = 5;
    const auto frames = RandomFrames(3, natoms, 11);
    dcdtest::Layout swapped64;
    swapped64.bigEndian = true;
    swapped64.markers64 = true;
    dcdtest::Layout cell;
    cell.unitCell = true;
    struct Case {
        const char* name;
        dcdtest::Layout layout;
        int32_t headerAtoms;
    };
    const Case cases[] = {
        {"fewer atoms", {}, 4}, {"more atoms", {}, 6}, {"swapped, 64-bit markers", swapped64, 3}, {"unit cell", cell, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The header of a file of headerAtoms atoms before the frames of one
        // of natoms atoms: the layouts differ in nothing else.
        const auto header = dcdtest::MakeDcd(c.layout, c.headerAtoms, {});
        auto bytes = dcdtest::MakeDcd(c.layout, natoms, frames);
        // The header is equally long for any atom count when no atoms are fixed, so it covers the
        // old one exactly and the frames stay in place. It was made without frames, so its frame
        // count is 0 as well.
        std::copy(header.begin(), header.end(), bytes.begin());
        const std::string path = tmp.file(std::string(c.name) + ".dcd");
        dcdtest::WriteBytes(path, bytes);
        const std::string head = "dcd file " + path + ": the header gives " + std::to_string(c.headerAtoms) + " atoms where ";
        try {
            DcdReader r;
            r.Open(path);
            ADD_FAILURE() << "no error";
        } catch (const FatalError& e) {
            // The whole message is compared, path and both counts included, so a change of wording
            // in the reader has to be made here too.
            EXPECT_EQ(std::string(e.what()), head + "the coordinate records hold 5: the header is damaged");
        }
        try {
            ZdTrajectory t;
            // The same file opened for a structure: the expected count of 5 agrees with the
            // records and not with the header, and the message has to say so.
            t.Open(path, natoms);
            ADD_FAILURE() << "no error";
        } catch (const FatalError& e) {
            EXPECT_EQ(std::string(e.what()), head + "the structure has 5 and the coordinate records 5: the header is damaged");
        }
    }
    // A header without a frame has no record to disagree with.
    const std::string empty = tmp.file("empty.dcd");
    dcdtest::WriteBytes(empty, dcdtest::MakeDcd({}, natoms, {}));
    DcdReader r;
    r.Open(empty);
    EXPECT_EQ(r.Header().iNumFrames, 0);
}

TEST(DcdWrite, ReadsBackBitIdentical)
{
    tvtest::TempDir tmp;
    for (bool uc : {false, true}) {
        const int natoms = 13;
        auto frames = RandomFrames(6, natoms, 3);
        // Compares equal to 0.0f, so only the memcmp below would notice a lost sign.
        frames[1][4] = -0.0f;
        frames[2][5] = 1e-38f;  // a denormal-range value survives too
        DcdHeader like;
        like.iStart = 5;
        like.iSaveFreq = 2;
        like.dDelta = 0.25;
        like.bUnitCell = uc;
        std::string path = tmp.file(uc ? "w1.dcd" : "w0.dcd");
        DcdWriter w(path, like, natoms, "test");
        // The sixth cell value carries the frame number, which shows on reading that each cell
        // belongs to its frame. Without a unit cell the values are passed all the same.
        for (int f = 0; f < 6; ++f) w.WriteFrame(frames[static_cast<std::size_t>(f)], {1, 2, 3, 4, 5, static_cast<double>(f)});
        // The writer is not told the number of frames beforehand, yet the header must say 6 once
        // the file is closed, so reading starts only after this.
        w.Close();
        DcdReader r;
        r.Open(path);
        EXPECT_EQ(r.Header().iNumFrames, 6);
        EXPECT_EQ(r.Header().iHeaderFrames, 6);
        EXPECT_EQ(r.Header().iStart, 5);
        EXPECT_EQ(r.Header().iSaveFreq, 2);
        EXPECT_EQ(r.Header().bUnitCell, uc);
        std::vector<float> xyz;
        std::array<double, 6> cell{};
        for (int f = 0; f < 6; ++f) {
            r.ReadFrame(f, xyz, cell);
            ASSERT_EQ(0, std::memcmp(xyz.data(), frames[static_cast<std::size_t>(f)].data(), xyz.size() * 4));
            if (uc) {
                EXPECT_EQ(cell[5], f);
            }
        }
        // ReadSimpleDcd refuses files with a unit cell, so this second check is limited to those
        // without.
        if (!uc) {
            std::vector<std::vector<float>> simple;
            EXPECT_EQ(dcdtest::ReadSimpleDcd(path, simple), natoms);
            EXPECT_EQ(simple, frames);
        }
    }
}

TEST(DcdWrite, RealTrajectoryRoundTrip)
{
    ASSERT_TRUE(HaveAdk()) << "no " << kAdkDcd;
    tvtest::TempDir tmp;
    DcdReader r;
    r.Open(kAdkDcd);
    std::string path = tmp.file("copy.dcd");
    // The source header says 500 frames although the file holds 98, so the copy takes its settings
    // from a header with a stale count.
    DcdWriter w(path, r.Header(), r.Header().iNumAtoms, "copy");
    std::vector<float> xyz;
    std::array<double, 6> cell{};
    for (int f = 0; f < r.Header().iNumFrames; ++f) {
        r.ReadFrame(f, xyz, cell);
        w.WriteFrame(xyz, cell);
    }
    w.Close();
    std::vector<std::vector<float>> a, b;
    // Both files go through the independent reader, so a fault in DcdReader cannot hide by acting
    // on both sides.
    dcdtest::ReadSimpleDcd(kAdkDcd, a);
    dcdtest::ReadSimpleDcd(path, b);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t f = 0; f < a.size(); ++f) ASSERT_EQ(0, std::memcmp(a[f].data(), b[f].data(), a[f].size() * 4));
}

// The block reader against the buffered reader it replaced: the same header,
// frames, unit cells and errors on sound files of every layout, on every cut
// of them and on files with one byte changed anywhere.
TEST(DcdRead, BlockReaderAgreesWithTheBufferedReader)
{
    tvtest::TempDir tmp;
    const int natoms = 4;
    const auto frames = RandomFrames(3, natoms, 21);
    // Layout 0 keeps the defaults: little-endian, 32-bit markers, no cell.
    std::vector<dcdtest::Layout> layouts(6);
    layouts[1].bigEndian = true;
    layouts[2].markers64 = true;
    layouts[3].unitCell = true;
    layouts[3].headerFrames = 0;
    layouts[4].fourthDim = true;
    layouts[4].bigEndian = true;
    layouts[5].charmmVersion = 0;
    // One path serves all variants, since error messages may name the file and must be equal for
    // both readers.
    const std::string path = tmp.file("t.dcd");
    auto same = [&](const std::vector<unsigned char>& bytes, const std::string& what) {
        dcdtest::WriteBytes(path, bytes);
        EXPECT_EQ(Outcome<DcdReader>(path), Outcome<reference_dcd::BufferedDcdReader>(path)) << what;
    };
    for (std::size_t l = 0; l < layouts.size(); ++l) {
        const auto good = dcdtest::MakeDcd(layouts[l], natoms, frames);
        same(good, "layout " + std::to_string(l));
        // The file still holds the sound bytes that the call before wrote, so this has to come
        // ahead of the cuts and changes.
        ExpectAtomsAsGathered(path, {3, 0, 0, 2});
        // Cuts and changes every few bytes, every byte near the end.
        const auto step = [&](std::size_t at) { return at + 12 >= good.size() ? 1 : at < 200 ? 3 : 11; };
        // The first cut, at 0, is the empty file.
        for (std::size_t cut = 0; cut < good.size(); cut += step(cut))
            same(std::vector<unsigned char>(good.begin(), good.begin() + static_cast<long>(cut)),
                 "layout " + std::to_string(l) + " cut at " + std::to_string(cut));
        for (std::size_t at = 0; at < good.size(); at += step(at)) {
            auto bad = good;
            // XOR with a nonzero value changes the byte whatever it was: a marker byte 0x54
            // becomes 0x15.
            bad[at] ^= 0x41;
            same(bad, "layout " + std::to_string(l) + " byte " + std::to_string(at) + " changed");
        }
    }
    if (HaveAdk()) {
        DcdReader r;
        reference_dcd::BufferedDcdReader ref;
        r.Open(kAdkDcd);
        ref.Open(kAdkDcd);
        ASSERT_EQ(r.Header().iNumFrames, ref.Header().iNumFrames);
        std::vector<float> a, b;
        std::array<double, 6> ca{}, cb{};
        // Visits 0, 1, 3, 4, 6, 7 and so on, which mixes neighbouring frames with jumps over one.
        for (int32_t f = 0; f < r.Header().iNumFrames; f += 1 + f % 3) {
            r.ReadFrame(f, a, ca);
            ref.ReadFrame(f, b, cb);
            EXPECT_TRUE(a == b && ca == cb) << "frame " << f;
        }
        // Atom 3340 is the last of 3341; the list is out of order and repeats 17 on purpose.
        ExpectAtomsAsGathered(kAdkDcd, {3340, 0, 17, 17, 1200});
    }
}
