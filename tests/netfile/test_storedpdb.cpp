/*
 * Checks how a network keeps the text of structure files in compressed form and writes it back,
 * and how the output setting picks the form of a saved network. The storage tests fill
 * mStoredPdbs, through StorePdbFile or directly, then call WriteStoredPdb inside a temporary
 * directory and read the result from disk. The working directory and vgrenv are state of the whole
 * process, so the tests change them only for a while.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "netfile/netio.h"
#include "netfile/zlibtext.h"
#include "netfixtures.h"
#include "support/run_binary.h"
#include "util/globalenv.h"
#include "support/guard.h"

namespace {

// Runs the body with the working directory set to dir.
template <class F>
void InDir(const std::string& dir, F body)
{
    // The guard needs a name to live until body() has returned; an unnamed temporary would end at
    // the semicolon, before the body runs.
    tvtest::InDirectory cwd(dir);
    body();
}

std::size_t CountEntries(const std::string& dir)
{
    std::size_t n = 0;
    // Counts one level only, subdirectories as single entries; the void cast quiets the warning
    // about the unused e.
    for (const auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++n;
    return n;
}

}  // namespace

TEST(StoredPdb, StoredUnderTheNetworkNameAndWrittenBack)
{
    tvtest::TempDir dir;
    // The explicit length keeps the zero byte inside the text and takes in the literal's own
    // terminator: 6 + 2 + 1 + 3 + 1 = 13.
    const std::string text = std::string("ATOM 1\r\n\0bin", 13);
    tvtest::WriteAll(dir.file("model_1.pdb"), "first");
    tvtest::WriteAll(dir.file("model_2.pdb"), text);
    VGRClass net;
    net.sName = "N";
    net.StorePdbFile(dir.file("model_1.pdb"));
    net.StorePdbFile(dir.file("model_2.pdb"));
    // Both files are stored under sName plus ".pdb", so the second replaces the first.
    ASSERT_EQ(net.mStoredPdbs.size(), 1u);
    EXPECT_EQ(DecompressString(net.mStoredPdbs["N.pdb"]), text);
    InDir(dir.str(), [&] {
        net.WriteStoredPdb("N.pdb");
        net.WriteStoredPdb("");
    });
    EXPECT_EQ(tvtest::ReadAll(dir.file("N.pdb")), text);
    // The two models and N.pdb make three, so the call with an empty name added no file.
    EXPECT_EQ(CountEntries(dir.str()), 3u);
}

TEST(StoredPdb, NamesFromTheFileStayInTheWorkingDirectory)
{
    tvtest::TempDir dir;
    std::filesystem::create_directories(dir.file("a/b"));
    VGRClass net;
    net.vsPdbs = {"../../x.pdb"};
    net.mStoredPdbs["../../x.pdb"] = CompressString("X\n");
    // Taken literally from a/b, this name would lead to x.pdb in dir itself; the write must keep
    // only the last part.
    InDir(dir.file("a/b"), [&] { net.WriteStoredPdb("../../x.pdb"); });
    EXPECT_EQ(tvtest::ReadAll(dir.file("a/b/x.pdb")), "X\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.pdb")));
}

TEST(StoredPdb, UnknownNameFallsBackOnTheFirstStructure)
{
    tvtest::TempDir dir;
    VGRClass net;
    net.vsPdbs = {"first.pdb"};
    net.mStoredPdbs["first.pdb"] = CompressString("F\n");
    testing::internal::CaptureStderr();
    InDir(dir.str(), [&] { net.WriteStoredPdb("other.pdb"); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "missing coordinate data for file: other.pdb\nusing first.pdb as other.pdb\n");
    EXPECT_EQ(tvtest::ReadAll(dir.file("other.pdb")), "F\n");

    // Nothing stored and no structure names: nothing to write.
    VGRClass empty;
    testing::internal::CaptureStderr();
    InDir(dir.str(), [&] { empty.WriteStoredPdb("none.pdb"); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "missing coordinate data for file: none.pdb\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.pdb")));
}

TEST(StoredPdbDeath, DamagedStoredTextAndMissingFile)
{
    tvtest::TempDir dir;
    VGRClass net;
    net.mStoredPdbs["d.pdb"] = "not a zlib stream";
    // The exit happens in a child process, so the test itself goes on.
    EXPECT_EXIT(tvtest::Guard([&] { InDir(dir.str(), [&] { net.WriteStoredPdb("d.pdb"); }); }), ::testing::ExitedWithCode(1),
                "error: invalid coordinate data stored for d.pdb: the compressed data is damaged");
    EXPECT_EXIT(tvtest::Guard([&] { net.StorePdbFile(dir.file("none.pdb")); }), ::testing::ExitedWithCode(1),
                "error: unable to open file: " + dir.file("none.pdb"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("d.pdb")));
}

TEST(SaveNetwork, FormFollowsTheOutputSetting)
{
    tvtest::TempDir dir;
    const GlobalEnv saved = vgrenv;
    VGRClass net = nftest::SmallNetwork();
    struct Case {
        std::string format, start;
    } cases[] = {{"txt", "VGR 3.0\n"}, {"bin", "VGR3X"}};
    for (const auto& c : cases) {
        vgrenv.sOutFormat = c.format;
        net.sFileName = dir.file("out");
        SaveNetwork(net, vgrenv.sOutFormat, 1);
        EXPECT_EQ(tvtest::ReadAll(dir.file("out.vgr")).substr(0, c.start.size()), c.start);
    }
    // With out.vgr gone, a count of 0 shows that the unknown format wrote nothing under any name.
    std::filesystem::remove(dir.file("out.vgr"));
    vgrenv.sOutFormat = "xml";
    net.sFileName = dir.file("none");
    SaveNetwork(net, vgrenv.sOutFormat, 1);
    EXPECT_EQ(CountEntries(dir.str()), 0u);
    vgrenv = saved;
}
