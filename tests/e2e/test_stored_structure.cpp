// Every command that writes the structure stored in a network follows one
// rule: an absent file is written, the same file is left silently, and a
// different file of that name (the user's own) is left with a warning.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "shipped_network.h"
#include "stand_in_drawing.h"
#include "support/made_once.h"
#include "support/run_binary.h"

namespace {

namespace fs = std::filesystem;
using tvtest::ReadAll;
using tvtest::RunResult;
using tvtest::Tarvelix;
using tvtest::TempDir;
using tvtest::WriteAll;

struct StructureWriter {
    const char* name;
    std::vector<std::string> words;
};

const std::vector<StructureWriter>& Writers()
{
    static const std::vector<StructureWriter> writers = {
        {"psg", {"-out3d", "pml", "-psg", "1a8o.vgr"}},
        {"paths", {"-paths", "1a8o.vgr"}},
        {"paths ranked", {"-paths", "1a8o.vgr", "-simrank", "50"}},
        {"mpdet", {"-mpdet", "1a8o.vgr", "-linkcmb", "2"}},
        {"pathsdiff", {"-pathsdiff", "-vgr1", "1a8o.vgr", "-vgr2", "1a8o.vgr"}},
        {"vgrdiff", {"-out3d", "pml", "-vgrdiff", "-vgr1", "1a8o.vgr", "-vgr2", "1a8o.vgr"}},
        {"writepdb", {"-writepdb", "-vgr", "1a8o.vgr"}},
        {"writepdb named", {"-writepdb", "-vgr", "1a8o.vgr", "-pdb", "1a8o.pdb"}},
    };
    return writers;
}

void PrintTo(const StructureWriter& w, std::ostream* os) { *os << w.name; }

std::size_t Count(const std::string& text, const std::string& line)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

// The network of a part of 1a8o (its first 25 residues and 5 waters, and
// every record of its header), calculated once for every test program of a
// run of the suite, and the structure the network stores.
class StoredNetwork {
public:
    static const StoredNetwork& Get()
    {
        static const StoredNetwork net;
        return net;
    }
    // The structure file the network was calculated from.
    std::string Calculated() const { return ReadAll(dir_ + "/1a8o.pdb"); }
    // The stored text, as -writepdb gives it in a directory of its own.
    const std::string& Stored() const { return stored_; }
    void CopyInto(const TempDir& work) const { fs::copy_file(dir_ + "/1a8o.vgr", work.file("1a8o.vgr")); }

private:
    StoredNetwork()
    {
        dir_ = tvtest::MadeOnce("stored_structure_part", [](const std::string& dir) {
            WriteAll(dir + "/1a8o.pdb", tvtest::PartOfStructure("1a8o", 175, 1004));
            RunResult r = Tarvelix({"-zendok", TV_ZENDOK_BIN, "-calc", "-pdb", "1a8o.pdb"}, dir);
            EXPECT_EQ(r.status, 0) << r.err;
            if (r.status != 0) return false;
            TempDir alone;
            fs::copy_file(dir + "/1a8o.vgr", alone.file("1a8o.vgr"));
            r = Tarvelix({"-writepdb", "-vgr", "1a8o.vgr"}, alone.str());
            EXPECT_EQ(r.status, 0) << r.err;
            if (r.status != 0) return false;
            fs::copy_file(alone.file("1a8o.pdb"), dir + "/stored.pdb");
            return true;
        });
        if (!dir_.empty()) stored_ = ReadAll(dir_ + "/stored.pdb");
    }
    std::string dir_;
    std::string stored_;
};

// A working directory holding only the network (its structure file gone);
// the pictures the commands draw are not looked at.
template <class Base>
class StoredStructureRun : public Base {
protected:
    void SetUp() override
    {
        ASSERT_NE(Stored().find("ATOM"), std::string::npos);
        StoredNetwork::Get().CopyInto(work_);
    }
    static const std::string& Stored() { return StoredNetwork::Get().Stored(); }

    tvtest::StandInGnuplot gnuplot_;
    TempDir work_;
};

class StoredStructure : public StoredStructureRun<::testing::TestWithParam<StructureWriter>> {};

class StoredStructureOnce : public StoredStructureRun<::testing::Test> {};

const char kWarning[] = "warning: 1a8o.pdb exists and differs from the structure stored in 1a8o.vgr; left unchanged\n";

TEST_P(StoredStructure, TheUsersOwnFileIsLeftWithAWarning)
{
    const StructureWriter& w = GetParam();
    WriteAll(work_.file("1a8o.pdb"), "NOTES\n");
    const RunResult r = Tarvelix(w.words, work_.str());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(work_.file("1a8o.pdb")), "NOTES\n");
    EXPECT_GE(Count(r.err, kWarning), 1u) << r.err;
}

TEST_P(StoredStructure, AnAbsentFileIsWrittenAndTheSameFileLeftSilently)
{
    const StructureWriter& w = GetParam();
    fs::remove(work_.file("1a8o.pdb"));
    RunResult r = Tarvelix(w.words, work_.str());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(work_.file("1a8o.pdb")), Stored());
    EXPECT_EQ(Count(r.err, "1a8o.pdb exists"), 0u) << r.err;

    r = Tarvelix(w.words, work_.str());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(work_.file("1a8o.pdb")), Stored());
    EXPECT_EQ(Count(r.err, "1a8o.pdb exists"), 0u) << r.err;
}

// The structure file the network was calculated from holds the stored atoms,
// though not its bytes (the stored copy is a column-padded rewrite): it is
// left silently, as after the README's -calc and -psg. One atom moved by a
// thousandth of an Angstrom makes it another structure.
class StoredStructureCalculated : public StoredStructureRun<::testing::TestWithParam<StructureWriter>> {};

TEST_P(StoredStructureCalculated, TheCalculatedStructureIsLeftSilentlyAMovedAtomWarns)
{
    const StructureWriter& w = GetParam();
    const std::string original = StoredNetwork::Get().Calculated();
    ASSERT_NE(original, Stored());
    const std::string first = "ATOM     90  N   ASP A 152      21.554  34.953";
    ASSERT_NE(original.find(first), std::string::npos);
    std::string moved = original;
    moved.replace(moved.find(first), first.size(), "ATOM     90  N   ASP A 152      21.555  34.953");
    for (const std::string& text : {original, moved}) {
        WriteAll(work_.file("1a8o.pdb"), text);
        const RunResult r = Tarvelix(w.words, work_.str());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadAll(work_.file("1a8o.pdb")), text);
        if (text == original)
            EXPECT_EQ(Count(r.err, "1a8o.pdb exists"), 0u) << r.err;
        else
            EXPECT_GE(Count(r.err, kWarning), 1u) << r.err;
    }
}

std::vector<StructureWriter> WritersAndReadmePsg()
{
    std::vector<StructureWriter> writers = Writers();
    writers.push_back({"README psg", {"-psg", "1a8o.vgr", "-pdb", "1a8o.pdb"}});
    return writers;
}

std::string WriterName(const ::testing::TestParamInfo<StructureWriter>& info)
{
    std::string name;
    for (const char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, StoredStructure, ::testing::ValuesIn(Writers()), WriterName);
INSTANTIATE_TEST_SUITE_P(EveryWriter, StoredStructureCalculated, ::testing::ValuesIn(WritersAndReadmePsg()),
                         WriterName);

// The README's own sequence, in one directory, on the whole structure.
TEST(StoredStructureOfTheReadme, CalcThenPsgIsSilent)
{
    tvtest::StandInGnuplot gnuplot;
    TempDir readme;
    tvtest::CalcNetwork(readme, "1a8o");
    const RunResult r = Tarvelix({"-psg", "1a8o.vgr", "-pdb", "1a8o.pdb"}, readme.str());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("exists and differs"), std::string::npos) << r.err;
}

// A run that writes the structure twice over (the ranking of -paths, the
// two sides of one file in -pathsdiff) says so once.
class StoredStructureWarnings : public StoredStructureRun<::testing::TestWithParam<StructureWriter>> {};

TEST_P(StoredStructureWarnings, OneWarningPerRun)
{
    const StructureWriter& w = GetParam();
    WriteAll(work_.file("1a8o.pdb"), "NOTES\n");
    const RunResult r = Tarvelix(w.words, work_.str());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Count(r.err, kWarning), 1u) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    TwiceWritten, StoredStructureWarnings,
    ::testing::Values(StructureWriter{"paths ranked", {"-paths", "1a8o.vgr", "-simrank", "50"}},
                      StructureWriter{"pathsdiff", {"-pathsdiff", "-vgr1", "1a8o.vgr", "-vgr2", "1a8o.vgr"}},
                      StructureWriter{"mpdet ranked", {"-mpdet", "1a8o.vgr", "-linkcmb", "2", "-simrank", "50"}}),
    WriterName);

// The name in the way is not a regular file: it stays what it is.
TEST_F(StoredStructureOnce, ADirectoryOfTheNameIsLeft)
{
    fs::create_directory(work_.file("1a8o.pdb"));
    const RunResult r = Tarvelix({"-writepdb", "-vgr", "1a8o.vgr"}, work_.str());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_directory(work_.file("1a8o.pdb")));
    EXPECT_EQ(r.err, kWarning);
}

// A network of a structure of several models stores its first model: the
// file it was calculated from is left silently, as after the README's -calc
// and -psg; an atom moved in the first model makes it another structure, one
// moved in a later model does not. (The pictures are not looked at.)
TEST(StoredStructureOfModels, TheFirstModelIsCompared)
{
    tvtest::StandInGnuplot gnuplot;
    TempDir w;
    const std::string original = ReadAll(std::string(TV_TEST_DATA) + "/1lcd.pdb");
    WriteAll(w.file("1lcd.pdb"), original);
    RunResult r = Tarvelix({"-calc", "-pdb", "1lcd.pdb"}, w.str());
    ASSERT_EQ(r.status, 0) << r.err;
    // The first atom of each model, moved by a thousandth of an Angstrom.
    const auto moved = [&original](int model) {
        std::string text = original;
        std::size_t at = text.find("\nMODEL ");
        for (int m = 1; m < model; ++m) at = text.find("\nMODEL ", at + 1);
        at = text.find("\nATOM  ", at) + 1;
        text[at + 37] = text[at + 37] == '9' ? '8' : static_cast<char>(text[at + 37] + 1);
        return text;
    };
    const char warning[] = "warning: 1lcd.pdb exists and differs from the structure stored in 1lcd.vgr; left unchanged";
    for (const auto& [text, warns] : {std::pair{original, false}, std::pair{moved(2), false}, std::pair{moved(1), true}}) {
        ASSERT_NE(text.find("\nMODEL "), std::string::npos);
        WriteAll(w.file("1lcd.pdb"), text);
        r = Tarvelix({"-psg", "1lcd.vgr", "-pdb", "1lcd.pdb"}, w.str());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Count(r.err, warning), warns ? 1u : 0u) << r.err;
        EXPECT_EQ(ReadAll(w.file("1lcd.pdb")), text);
    }
}

}  // namespace
