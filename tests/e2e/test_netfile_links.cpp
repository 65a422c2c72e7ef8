// Network files reached by other names: a conversion never writes over its
// own input, and a rename keeps symbolic links and hard links whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace {

namespace fs = std::filesystem;

// Runs the built program on networks reached through links and checks the disk afterwards as well
// as the exit status and message. Each case builds its network in a fresh temporary directory with
// PutNetwork, adds links, records bytes or a listing, runs one command and compares. StoredName
// and Listing supply the after-view: the name the program itself reports, and the set of paths
// present.
const std::string kNet = std::string(TV_TEST_DATA) + "/netcmd/net.vgr";

// A network file named `name` holding the shipped network under the stored
// name `stored`, in the form `fmt`.
void PutNetwork(const tvtest::TempDir& dir, const std::string& name, const std::string& stored,
                const std::string& fmt)
{
    // A name such as store/net.vgr needs its directory first, as copy_file creates none.
    fs::create_directories(fs::path(dir.file(name)).parent_path());
    fs::copy_file(kNet, dir.file(name), fs::copy_options::overwrite_existing);
    // -chname rewrites the copy in place, so this one run sets both the stored name and the form.
    const tvtest::RunResult r = tvtest::Tarvelix({"-fmt", fmt, "-chname", name, stored}, dir.str());
    // ASSERT macros return from the enclosing function without a value, so this helper has to be
    // void.
    ASSERT_EQ(r.status, 0) << r.err;
}

std::string StoredName(const tvtest::TempDir& dir, const std::string& file)
{
    const tvtest::RunResult r = tvtest::Tarvelix({"-vgrinfo", file}, dir.str());
    // The label with its padding is 18 characters, the offset used below: for the name x_txt the
    // newline lies at + 23, which leaves a length of 5. A failed run or an absent label gives "?",
    // which no test expects.
    const auto at = r.out.find("Name              ");
    if (r.status != 0 || at == std::string::npos) return "?";
    return r.out.substr(at + 18, r.out.find('\n', at) - at - 18);
}

// Paths are relative to the directory and sorted, since iteration order is unspecified. Links are
// listed as entries of their own, so a stray file or a lost link changes the result.
std::vector<std::string> Listing(const tvtest::TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        names.push_back(fs::relative(e.path(), dir.path()).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ConversionOverItsInput, IsRefusedAndWritesNothing)
{
    struct Row {
        const char* name;
        const char* command;
        const char* form;      // form of the input
        const char* output;    // what the conversion would write
        std::string input;     // the name passed; a link made to the output when it differs
        const char* linkKind;  // "", "hard" or "sym"
    };
    // The output is named after the stored name, not the file: sub/in.vgr storing x converts to
    // x_txt.vgr in the working directory. That is how an input of another name can collide with
    // its output.
    const std::vector<Row> rows = {
        {"-bin2txt, same name", "-bin2txt", "bin", "x_txt.vgr", "x_txt.vgr", ""},
        {"-bin2txt, through ./", "-bin2txt", "bin", "x_txt.vgr", "./x_txt.vgr", ""},
        {"-bin2txt, hard link", "-bin2txt", "bin", "x_txt.vgr", "sub/in.vgr", "hard"},
        {"-bin2txt, symbolic link", "-bin2txt", "bin", "x_txt.vgr", "sub/in.vgr", "sym"},
        {"-txt2bin, same name", "-txt2bin", "txt", "x_bin.vgr", "x_bin.vgr", ""},
        {"-txt2bin, hard link", "-txt2bin", "txt", "x_bin.vgr", "sub/in.vgr", "hard"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tvtest::TempDir dir;
        PutNetwork(dir, row.output, "x", row.form);
        fs::create_directories(dir.file("sub"));
        if (std::string(row.linkKind) == "hard") fs::create_hard_link(dir.file(row.output), dir.file(row.input));
        // A relative target is resolved from the link's own directory, sub, hence the leading
        // "..".
        if (std::string(row.linkKind) == "sym") fs::create_symlink(fs::path("..") / row.output, dir.file(row.input));
        const std::string bytes = tvtest::ReadAll(dir.file(row.output));
        const std::vector<std::string> before = Listing(dir);
        const tvtest::RunResult r = tvtest::Tarvelix({row.command, row.input}, dir.str());
        EXPECT_EQ(r.status, 1);
        // The message repeats the input as it was typed, so the second row expects ./x_txt.vgr.
        EXPECT_EQ(r.err, std::string("error: output file ") + row.output + " would replace input file " + row.input +
                             "\n");
        EXPECT_EQ(tvtest::ReadAll(dir.file(row.output)), bytes);
        EXPECT_EQ(Listing(dir), before);
    }
    // Another file of the output's name is replaced as before.
    tvtest::TempDir dir;
    // Here in.vgr and x_txt.vgr are separate files, so the collision rule does not apply.
    PutNetwork(dir, "in.vgr", "x", "bin");
    tvtest::WriteAll(dir.file("x_txt.vgr"), "old\n");
    EXPECT_EQ(tvtest::Tarvelix({"-bin2txt", "in.vgr"}, dir.str()).status, 0);
    EXPECT_EQ(StoredName(dir, "x_txt.vgr"), "x_txt");
}

TEST(RenameThroughLinks, SymbolicLinkStaysAndItsTargetIsRenamed)
{
    for (const char* command : {"-chname", "-vgrmod"}) {
        SCOPED_TRACE(command);
        tvtest::TempDir dir;
        PutNetwork(dir, "store/net.vgr", "old", "bin");
        fs::create_directories(dir.file("links"));
        // A relative link to a relative link to the file.
        fs::create_symlink("../store/net.vgr", dir.file("links/first.vgr"));
        // This target is resolved from the top directory, while the one in links/first.vgr is
        // resolved from links.
        fs::create_symlink("links/first.vgr", dir.file("net.vgr"));
        const std::vector<std::string> before = Listing(dir);
        std::vector<std::string> words{command, "net.vgr"};
        // -vgrmod takes the field to change before its value: "net.vgr name renamed" against
        // "net.vgr renamed" for -chname.
        if (std::string(command) == "-vgrmod") words.push_back("name");
        words.push_back("renamed");
        const tvtest::RunResult r = tvtest::Tarvelix(words, dir.str());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_symlink(dir.file("net.vgr")));
        // read_symlink gives the link's own text without following it, so each step of the chain
        // is checked separately.
        EXPECT_EQ(fs::read_symlink(dir.file("net.vgr")), "links/first.vgr");
        EXPECT_EQ(fs::read_symlink(dir.file("links/first.vgr")), "../store/net.vgr");
        EXPECT_FALSE(fs::is_symlink(dir.file("store/net.vgr")));
        EXPECT_EQ(StoredName(dir, "store/net.vgr"), "renamed");
        EXPECT_EQ(Listing(dir), before);
    }
}

TEST(RenameThroughLinks, FileWithOtherHardLinksIsRefused)
{
    for (const char* command : {"-chname", "-vgrmod"}) {
        SCOPED_TRACE(command);
        tvtest::TempDir dir;
        PutNetwork(dir, "net.vgr", "old", "bin");
        fs::create_hard_link(dir.file("net.vgr"), dir.file("copy.vgr"));
        const std::string bytes = tvtest::ReadAll(dir.file("net.vgr"));
        std::vector<std::string> words{command, "net.vgr"};
        if (std::string(command) == "-vgrmod") words.push_back("name");
        words.push_back("renamed");
        const tvtest::RunResult r = tvtest::Tarvelix(words, dir.str());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("error: ") + command +
                             " will not rewrite net.vgr: it has other hard links, which would keep the old "
                             "network; rename a copy of its own instead\n");
        EXPECT_EQ(tvtest::ReadAll(dir.file("net.vgr")), bytes);
        // A count of 2 shows both names still share one file; putting a new file in place of
        // net.vgr would leave copy.vgr with 1.
        EXPECT_EQ(fs::hard_link_count(dir.file("copy.vgr")), 2u);
        EXPECT_EQ(Listing(dir), (std::vector<std::string>{"copy.vgr", "net.vgr"}));
    }
}

}  // namespace
