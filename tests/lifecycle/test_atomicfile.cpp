#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/run_binary.h"
#include "lifecycle/atomicfile.h"
#include "util/error.h"
#include "lifecycle/runjournal.h"

namespace {

std::vector<std::string> Entries(const tvtest::TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    return names;
}

// The directory holds nothing but the file written before, unchanged.
void ExpectOnlyTheOldFile(const tvtest::TempDir& dir, const std::string& path)
{
    EXPECT_EQ(tvtest::ReadAll(path), "old");
    EXPECT_EQ(Entries(dir), std::vector<std::string>{std::filesystem::path(path).filename().string()});
}

mode_t ModeOf(const std::string& path)
{
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Sets the umask for the life of the object.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
    ~ScopedUmask() { umask(old_); }

private:
    mode_t old_;
};

TEST(AtomicFile, WritesContentWithTheModeRule)
{
    const std::string big(3 << 18, 'x');  // larger than the writer's buffer
    struct Case {
        const char* what;
        bool bExisting;
        mode_t oldMode;
        mode_t mask;
        std::string bytes;
        mode_t expectedMode;
    };
    const std::vector<Case> cases = {
        {"new file, umask 022", false, 0, 022, "new\n", 0644},
        {"new file, umask 027", false, 0, 027, "new\n", 0640},
        {"new empty file", false, 0, 077, "", 0600},
        {"new large file", false, 0, 022, big, 0644},
        {"replaced file keeps 0600", true, 0600, 022, "replaced\n", 0600},
        {"replaced file keeps 0755", true, 0755, 077, big, 0755},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tvtest::TempDir tmp;
        const std::string path = tmp.file("out.txt");
        if (c.bExisting) {
            tvtest::WriteAll(path, "old contents that are longer than the new ones\n");
            ASSERT_EQ(chmod(path.c_str(), c.oldMode), 0);
        }
        ScopedUmask mask(c.mask);
        std::string reason = "stale";
        EXPECT_EQ(WriteFileAtomically(path, c.bytes, reason), AtomicWrite::Ok);
        EXPECT_EQ(reason, "");
        EXPECT_EQ(tvtest::ReadAll(path), c.bytes);
        EXPECT_EQ(ModeOf(path), c.expectedMode);
        EXPECT_EQ(Entries(tmp), std::vector<std::string>{"out.txt"});
    }
}

TEST(AtomicFile, CannotCreate)
{
    tvtest::TempDir tmp;
    std::filesystem::create_directory(tmp.file("sub"));
    struct Case {
        std::string path;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {tmp.file("no/such/dir/x"), std::strerror(ENOENT)},
        {tmp.file("sub"), std::strerror(EISDIR)},
        {tmp.file("x/"), std::strerror(ENOENT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string reason;
        EXPECT_EQ(WriteFileAtomically(c.path, "x", reason), AtomicWrite::CannotCreate);
        EXPECT_EQ(reason, c.reason);
    }
    EXPECT_EQ(Entries(tmp), std::vector<std::string>{"sub"});
    EXPECT_TRUE(std::filesystem::is_empty(tmp.file("sub")));
}

// The command's message is built from how the write failed and why.
TEST(AtomicFile, TextOrFailWritesOrThrowsTheCommandsMessage)
{
    tvtest::TempDir tmp;
    const auto message = [](AtomicWrite status, const std::string& reason) {
        return std::string(status == AtomicWrite::CannotCreate ? "cannot create" : "cannot write") + ": " + reason;
    };
    WriteTextOrFail(tmp.file("t.csv"), "a,b\n", message);
    EXPECT_EQ(tvtest::ReadAll(tmp.file("t.csv")), "a,b\n");
    try {
        WriteTextOrFail(tmp.file("no/t.csv"), "x", message);
        ADD_FAILURE() << "no error";
    } catch (const FatalError& e) {
        EXPECT_EQ(std::string(e.what()), std::string("cannot create: ") + std::strerror(ENOENT));
        EXPECT_EQ(e.Status(), 1);
    }
    EXPECT_EQ(Entries(tmp), std::vector<std::string>{"t.csv"});
}

TEST(AtomicFile, UnwritableDirectoryLeavesNothing)
{
    if (geteuid() == 0) GTEST_SKIP() << "directory permissions do not bind root";
    tvtest::TempDir tmp;
    const std::string path = tmp.file("keep.txt");
    tvtest::WriteAll(path, "old");
    ASSERT_EQ(chmod(tmp.str().c_str(), 0555), 0);
    std::string reason;
    EXPECT_EQ(WriteFileAtomically(path, "new", reason), AtomicWrite::CannotCreate);
    EXPECT_EQ(reason, std::strerror(EACCES));
    chmod(tmp.str().c_str(), 0755);
    ExpectOnlyTheOldFile(tmp, path);
}

// A write that fails half-way (the file size limit stands in for a full
// disk) removes the temporary file and leaves the old file as it was.
TEST(AtomicFile, FailedWriteLeavesOldFileAndNoTemp)
{
    tvtest::TempDir tmp;
    const std::string path = tmp.file("keep.txt");
    tvtest::WriteAll(path, "old");
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 4096;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string reason;
    const AtomicWrite result = WriteFileAtomically(path, std::string(1 << 20, 'x'), reason);
    AtomicFileWriter streamed(path);
    bool bStreamed = true;
    for (int i = 0; i < 64 && bStreamed; ++i) bStreamed = streamed.Write(std::string(1000, 'y'));
    if (bStreamed) bStreamed = streamed.Commit();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, AtomicWrite::CannotWrite);
    EXPECT_EQ(reason, std::strerror(EFBIG));
    EXPECT_FALSE(bStreamed);
    EXPECT_EQ(streamed.Status(), AtomicWrite::CannotWrite);
    EXPECT_EQ(streamed.ErrorText(), std::strerror(EFBIG));
    EXPECT_FALSE(streamed.Write("more")) << "a failed writer stays failed";
    EXPECT_FALSE(streamed.Commit());
    ExpectOnlyTheOldFile(tmp, path);
}

TEST(AtomicFile, UncommittedWriterLeavesOldFile)
{
    tvtest::TempDir tmp;
    const std::string path = tmp.file("keep.txt");
    tvtest::WriteAll(path, "old");
    {
        AtomicFileWriter out(path);
        EXPECT_TRUE(out.Write(std::string(1 << 20, 'n')));
        EXPECT_TRUE(out.Write("unfinished"));
        EXPECT_EQ(Entries(tmp).size(), 2u);  // the temporary file sits beside it
    }
    ExpectOnlyTheOldFile(tmp, path);
}

// Header bytes patched both while they are still buffered and after they
// have gone out to the file.
TEST(AtomicFile, PatchRewritesHeaderBytes)
{
    for (const std::size_t bodySize : {std::size_t{10}, std::size_t{1} << 20}) {
        SCOPED_TRACE(bodySize);
        tvtest::TempDir tmp;
        const std::string path = tmp.file("h.dat");
        AtomicFileWriter out(path);
        ASSERT_TRUE(out.Write("count=????\n"));
        const std::string body(bodySize, 'b');
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(out.Write(body));
        const std::int64_t end = out.Tell();
        EXPECT_EQ(end, static_cast<std::int64_t>(11 + 3 * bodySize));
        ASSERT_TRUE(out.Patch(6, "0003", 4));
        EXPECT_EQ(out.Tell(), end);
        ASSERT_TRUE(out.Write("end\n"));
        ASSERT_TRUE(out.Commit());
        EXPECT_EQ(tvtest::ReadAll(path), "count=0003\n" + body + body + body + "end\n");
    }
}

// A name that is not a regular file is written in place: a pipe keeps being
// a pipe and its reader gets the bytes; a full device reports the failure.
TEST(AtomicFile, SpecialFilesAreWrittenDirectly)
{
    tvtest::TempDir tmp;
    const std::string fifo = tmp.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        // Nobody reads the pipe: the write fails at once instead of waiting.
        std::string reason;
        EXPECT_EQ(WriteFileAtomically(fifo, "nobody\n", reason), AtomicWrite::CannotCreate);
        EXPECT_EQ(reason, std::strerror(ENXIO));
    }
    const int readFd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readFd, 0);
    // A write end of the test's own holds the pipe open from before the
    // reader starts until the writer is done: the reader's end of file is
    // the writer's end, never a moment before the writer opened it.
    const int holdFd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(holdFd, 0);
    fcntl(readFd, F_SETFL, 0);
    std::string received;
    std::thread reader([&] {
        char buf[256];
        for (ssize_t n; (n = read(readFd, buf, sizeof buf)) > 0;) received.append(buf, static_cast<std::size_t>(n));
        close(readFd);
    });
    {
        AtomicFileWriter out(fifo);
        EXPECT_TRUE(out.Write("through the pipe\n"));
        EXPECT_TRUE(out.Patch(0, "T", 1));  // nothing to patch on a pipe
        EXPECT_TRUE(out.Commit());
    }
    close(holdFd);
    reader.join();
    EXPECT_EQ(received, "through the pipe\n");
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_EQ(Entries(tmp), std::vector<std::string>{"pipe"});

    std::string reason;
    EXPECT_EQ(WriteFileAtomically("/dev/null", "discarded", reason), AtomicWrite::Ok);
    EXPECT_EQ(WriteFileAtomically("/dev/full", "no room", reason), AtomicWrite::CannotWrite);
    EXPECT_EQ(reason, std::strerror(ENOSPC));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

// The interrupt path removes the temporary file of a write in progress.
TEST(AtomicFile, LiveTempFilesAreRemovedOnInterrupt)
{
    tvtest::TempDir tmp;
    const std::string path = tmp.file("keep.txt");
    tvtest::WriteAll(path, "old");
    EXPECT_EXIT(
        {
            AtomicFileWriter out(path);
            out.Write(std::string(1 << 20, 'n'));
            const bool bTempThere = Entries(tmp).size() == 2;
            RemoveLiveTempFiles();
            const bool bClean = Entries(tmp) == std::vector<std::string>{"keep.txt"} && tvtest::ReadAll(path) == "old";
            _exit(bTempThere && bClean ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
