// The atomic writer and files the user made read-only: renaming over a file
// needs only a writable directory, so the writer asks whether the user may
// write the file itself, as opening it for writing would.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/attributes.h"
#include "support/run_binary.h"
#include "support/unprivileged.h"
#include "lifecycle/atomicfile.h"
#include "util/error.h"

namespace {

mode_t ModeOf(const std::string& path)
{
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// A scratch directory of the working user holding "old" files of the given
// modes.
struct ProtectedDir {
    tvtest::TempDir dir;
    ProtectedDir(const std::vector<std::pair<std::string, mode_t>>& files)
    {
        EXPECT_TRUE(tvtest::GiveToWorker(dir.str()));
        for (const auto& [name, mode] : files) {
            tvtest::WriteAll(dir.file(name), "old");
            EXPECT_TRUE(tvtest::GiveToWorker(dir.file(name)));
            EXPECT_EQ(chmod(dir.file(name).c_str(), mode), 0);
        }
    }
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// What writing "new" through each way of the writer gives: "ok", the
// status of a failed write, or the line that ended the command.
std::string TryWrite(const std::string& path, int way)
{
    try {
        if (way == 0) {
            AtomicFileWriter out(path);
            if (!out.Write("new") || !out.Commit()) return "failed";
        } else if (way == 1) {
            std::string reason;
            if (WriteFileAtomically(path, "new", reason) != AtomicWrite::Ok) return "failed";
        } else {
            WriteTextOrFail(path, "new", [](AtomicWrite, const std::string&) { return std::string("own line"); });
        }
        return "ok";
    } catch (const FatalError& e) {
        return e.what();
    }
}

TEST(AtomicFileProtected, ReadOnlyFileIsNeverReplacedForAnOrdinaryUser)
{
    ProtectedDir d({{"ro.txt", 0444}, {"rw.txt", 0644}, {"ro2.txt", 0400}});
    const std::string ro = d.dir.file("ro.txt"), ro2 = d.dir.file("ro2.txt");
    const std::string rw = d.dir.file("rw.txt"), fresh = d.dir.file("new.txt");
    struct Case {
        std::string path;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {ro, "error: cannot write " + ro + ": Permission denied"},
        {ro2, "error: cannot write " + ro2 + ": Permission denied"},
        {rw, "ok"},
        {fresh, "ok"},
    };
    const auto r = tvtest::RunUnprivileged([&] {
        std::string out;
        for (int way = 0; way < 3; ++way)
            for (const Case& c : cases) out += TryWrite(c.path, way) + "\n";
        return out;
    });
    if (!r.bRan) GTEST_SKIP() << "no ordinary user: " << r.sWhy;
    std::string expected;
    for (int way = 0; way < 3; ++way)
        for (const Case& c : cases) expected += c.expected + "\n";
    EXPECT_EQ(r.sOut, expected);
    // The protected files keep their bytes and modes; no temporary file is left.
    EXPECT_EQ(tvtest::ReadAll(ro), "old");
    EXPECT_EQ(ModeOf(ro), 0444u);
    EXPECT_EQ(tvtest::ReadAll(ro2), "old");
    EXPECT_EQ(tvtest::ReadAll(rw), "new");
    EXPECT_EQ(d.Entries(), (std::vector<std::string>{"new.txt", "ro.txt", "ro2.txt", "rw.txt"}));
}

TEST(AtomicFileProtected, PlannedOutputsAreCheckedInListOrder)
{
    ProtectedDir d({{"a.txt", 0644}, {"b.txt", 0444}, {"c.txt", 0444}});
    const auto r = tvtest::RunUnprivileged([&] {
        std::string out;
        for (const std::vector<std::string>& list :
             {std::vector<std::string>{d.dir.file("x.txt"), d.dir.file("a.txt")},
              {d.dir.file("a.txt"), d.dir.file("c.txt"), d.dir.file("b.txt")}, {}}) {
            try {
                CheckMayReplaceAll(list);
                out += "ok\n";
            } catch (const FatalError& e) {
                out += std::string(e.what()) + "\n";
            }
        }
        out += "[" + ReplaceRefusal(d.dir.file("b.txt")) + "][" + ReplaceRefusal(d.dir.file("none")) + "][" +
               ReplaceRefusal(d.dir.str()) + "]";
        return out;
    });
    if (!r.bRan) GTEST_SKIP() << "no ordinary user: " << r.sWhy;
    EXPECT_EQ(r.sOut, "ok\nerror: cannot write " + d.dir.file("c.txt") + ": Permission denied\nok\n"
                      "[Permission denied][][]");
    EXPECT_EQ(d.Entries(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
}

TEST(AtomicFileProtected, RootMayReplaceAReadOnlyFile)
{
    // Opening for writing succeeds for root whatever the mode: so does the
    // writer, and the file keeps its mode.
    if (geteuid() != 0) GTEST_SKIP() << "not root";
    tvtest::TempDir tmp;
    const std::string ro = tmp.file("ro.txt");
    tvtest::WriteAll(ro, "old");
    ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
    EXPECT_EQ(ReplaceRefusal(ro), "");
    EXPECT_EQ(TryWrite(ro, 0), "ok");
    EXPECT_EQ(tvtest::ReadAll(ro), "new");
    EXPECT_EQ(ModeOf(ro), 0444u);
}

TEST(AtomicFileProtected, ReplacementKeepsTheOwnerAndGroup)
{
    // Root may give a file to anyone: the replacement of another user's file
    // stays that user's, with its permission bits but never a set-id bit.
    if (geteuid() != 0) GTEST_SKIP() << "not root";
    struct Case {
        uid_t uid;
        gid_t gid;
        mode_t mode;
    };
    for (const Case c : {Case{tvtest::kNobodyUid, tvtest::kNobodyGid, 0640}, Case{0, tvtest::kNobodyGid, 02755},
                         Case{tvtest::kNobodyUid, 0, 0600}}) {
        SCOPED_TRACE(std::to_string(c.uid) + ":" + std::to_string(c.gid));
        tvtest::TempDir tmp;
        const std::string name = tmp.file("net.vgr");
        tvtest::WriteAll(name, "old");
        ASSERT_EQ(chown(name.c_str(), c.uid, c.gid), 0);
        ASSERT_EQ(chmod(name.c_str(), c.mode), 0);
        EXPECT_EQ(TryWrite(name, 1), "ok");
        struct stat st{};
        ASSERT_EQ(stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.uid);
        EXPECT_EQ(st.st_gid, c.gid);
        EXPECT_EQ(st.st_mode & 07777, c.mode & 0777);
        EXPECT_EQ(tvtest::ReadAll(name), "new");
    }
}

// A file that may not leave its name (append-only or immutable) is refused
// before anything is written, root included, by every way of the writer and
// in list order; a link to such a file is replaced like any link, and the
// file it names is untouched.
TEST(AtomicFileProtected, AFileThatCannotBeRenamedOverIsRefusedUpFront)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root sets the attributes";
    tvtest::AttributeDir dir;
    if (!dir.Unsupported().empty()) GTEST_SKIP() << dir.Unsupported();
    const std::string append = dir.file("append.txt"), immutable = dir.file("immutable.txt");
    const std::string plain = dir.file("plain.txt"), link = dir.file("link.txt");
    for (const std::string& name : {append, immutable, plain}) tvtest::WriteAll(name, "old");
    ASSERT_EQ(tvtest::SetKeptAttributes(append, FS_APPEND_FL), "");
    ASSERT_EQ(tvtest::SetKeptAttributes(immutable, FS_IMMUTABLE_FL), "");
    ASSERT_EQ(symlink("append.txt", link.c_str()), 0);
    std::string out, expected;
    for (int way = 0; way < 3; ++way) {
        for (const std::string& name : {append, immutable}) {
            out += TryWrite(name, way) + "\n";
            expected += "error: cannot write " + name + ": Operation not permitted\n";
        }
    }
    try {
        CheckMayReplaceAll({plain, dir.file("new.txt"), append, immutable});
        out += "ok\n";
    } catch (const FatalError& e) {
        out += std::string(e.what()) + "\n";
    }
    expected += "error: cannot write " + append + ": Operation not permitted\n";
    out += TryWrite(link, 1) + "\n";
    expected += "ok\n";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(tvtest::ReadAll(append), "old");
    EXPECT_EQ(tvtest::ReadAll(immutable), "old");
    EXPECT_EQ(tvtest::ReadAll(plain), "old");
    EXPECT_EQ(tvtest::ReadAll(link), "new");
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"append.txt", "immutable.txt", "link.txt", "plain.txt"}));
}

// A symlink another user planted under an output's name, naming a file of
// theirs: its replacement is the process's own, with the mode of a new file,
// and the file it named is untouched.
TEST(AtomicFileProtected, TheReplacementOfASymlinkBelongsToTheProcess)
{
    if (geteuid() != 0) GTEST_SKIP() << "not root";
    tvtest::TempDir tmp;
    const std::string theirs = tmp.file("theirs.txt"), name = tmp.file("1a8o_info.csv");
    tvtest::WriteAll(theirs, "theirs");
    ASSERT_EQ(chown(theirs.c_str(), tvtest::kNobodyUid, tvtest::kNobodyGid), 0);
    ASSERT_EQ(chmod(theirs.c_str(), 0666), 0);
    ASSERT_EQ(symlink("theirs.txt", name.c_str()), 0);
    ASSERT_EQ(lchown(name.c_str(), tvtest::kNobodyUid, tvtest::kNobodyGid), 0);
    const mode_t mask = umask(022);
    EXPECT_EQ(TryWrite(name, 1), "ok");
    umask(mask);
    struct stat st{};
    ASSERT_EQ(lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, getegid());
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(tvtest::ReadAll(name), "new");
    EXPECT_EQ(tvtest::ReadAll(theirs), "theirs");
}

// Another user's names planted in a shared (1777) directory before root
// writes its outputs there: a symlink is followed and a pipe or device is
// written into only where the kernel's protected_symlinks and
// protected_fifos would (its owner is root or the directory's), and is
// otherwise replaced; a pipe is never waited for, and a planted file keeps
// no foreign owner nor a set-id bit.
TEST(AtomicFileProtected, NamesPlantedInASharedDirectory)
{
    if (geteuid() != 0) GTEST_SKIP() << "not root";
    struct Row {
        const char* what;
        uid_t dirOwner;
        // What the other user plants: "fifo-link", "file-link" (a symlink to
        // root's FIFO or file outside), "file" (a regular file, 04666),
        // "fifo" (a pipe nobody reads) or "device" (a device like /dev/null).
        std::string planted;
        bool bFollowed;  // the write goes into what was planted (a pipe nobody reads: it fails)
        uid_t owner;     // the owner of the written file
        mode_t mode;
    };
    const Row rows[] = {
        {"a link to a pipe outside", 0, "fifo-link", false, 0, 0644},
        {"a link to a file outside", 0, "file-link", false, 0, 0644},
        {"a link of the directory's owner to a pipe", tvtest::kNobodyUid, "fifo-link", true, 0, 0},
        {"a planted file", 0, "file", false, 0, 0644},
        {"a file of the directory's owner", tvtest::kNobodyUid, "file", false, tvtest::kNobodyUid, 0666},
        {"a planted pipe", 0, "fifo", false, 0, 0644},
        {"a pipe of the directory's owner", tvtest::kNobodyUid, "fifo", true, 0, 0},
        {"a planted device", 0, "device", false, 0, 0644},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tvtest::TempDir outside, shared;
        ASSERT_EQ(chown(shared.str().c_str(), row.dirOwner, row.dirOwner), 0);
        ASSERT_EQ(chmod(shared.str().c_str(), 01777), 0);
        const std::string fifo = outside.file("fifo"), file = outside.file("file");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        tvtest::WriteAll(file, "root's own");
        ASSERT_EQ(chmod(file.c_str(), 0600), 0);
        const std::string name = shared.file("1a8o_hubs.csv");
        if (row.planted == "file") {
            tvtest::WriteAll(name, "planted");
            ASSERT_EQ(chown(name.c_str(), tvtest::kNobodyUid, tvtest::kNobodyGid), 0);
            ASSERT_EQ(chmod(name.c_str(), 04666), 0);
        } else if (row.planted == "fifo" || row.planted == "device") {
            const mode_t kind = row.planted == "fifo" ? S_IFIFO : S_IFCHR;
            if (mknod(name.c_str(), kind | 0666, row.planted == "fifo" ? 0 : makedev(1, 3)) != 0) {
                ADD_FAILURE() << "cannot plant: " << std::strerror(errno);
                continue;
            }
            ASSERT_EQ(lchown(name.c_str(), tvtest::kNobodyUid, tvtest::kNobodyGid), 0);
        } else {
            ASSERT_EQ(symlink((row.planted == "fifo-link" ? fifo : file).c_str(), name.c_str()), 0);
            ASSERT_EQ(lchown(name.c_str(), tvtest::kNobodyUid, tvtest::kNobodyGid), 0);
        }
        const mode_t mask = umask(022);
        EXPECT_EQ(TryWrite(name, 1), row.bFollowed ? "failed" : "ok");
        umask(mask);
        struct stat st{};
        ASSERT_EQ(lstat(name.c_str(), &st), 0);
        EXPECT_EQ(!S_ISREG(st.st_mode), row.bFollowed);
        EXPECT_TRUE(std::filesystem::is_fifo(fifo));
        EXPECT_EQ(tvtest::ReadAll(file), "root's own");
        if (row.bFollowed) continue;
        ASSERT_EQ(stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, row.owner);
        EXPECT_EQ(st.st_mode & 07777, row.mode);
        EXPECT_EQ(tvtest::ReadAll(name), "new");
    }
}

}  // namespace
