// A scratch directory's marker cannot be taken first by another user: it is
// made inside the new private directory, whose name no one knows before it
// exists.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/files.h"
#include "support/run_binary.h"
#include "support/unprivileged.h"
#include "lifecycle/scratch.h"

namespace {

// Set by a test: the next directory mkdtemp makes gets a file planted
// beside it under the marker name of earlier builds, as another user
// watching the directory would (owned by nobody when the test is root).
bool bPlantBeside = false;
std::string planted;

}  // namespace

// Every mkdtemp of this test program comes here and goes on to the C
// library's.
extern "C" char* mkdtemp(char* tmpl) __THROW
{
    using Real = char* (*)(char*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "mkdtemp"));
    char* made = real(tmpl);
    if (made != nullptr && bPlantBeside) {
        bPlantBeside = false;
        planted = std::string(made) + ".owner";
        tvtest::WriteAll(planted, "tarvelix-scratch 1\nowner 1 1 65534 - elsewhere\n");
        if (geteuid() == 0 && chown(planted.c_str(), tvtest::kNobodyUid, tvtest::kNobodyGid) != 0) planted.clear();
    }
    return made;
}

namespace {

namespace fs = std::filesystem;

TEST(ScratchMarker, AFilePlantedUnderItsOldNameDoesNotStopTheRun)
{
    tvtest::TempDir base;
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old != nullptr ? old : "";
    setenv("TMPDIR", base.str().c_str(), 1);
    std::string path;
    {
        bPlantBeside = true;
        planted.clear();
        std::unique_ptr<ScratchDir> dir;
        EXPECT_NO_THROW(dir = std::make_unique<ScratchDir>());
        ASSERT_TRUE(dir != nullptr);
        ASSERT_FALSE(planted.empty());
        path = dir->Path();
        const fs::path root = fs::path(path).parent_path();
        EXPECT_EQ(root.parent_path(), base.path());
        EXPECT_EQ(std::string(planted), root.string() + ".owner");
        // Its own marker is inside the private directory, locked; the
        // directory of the run's files holds nothing else.
        EXPECT_TRUE(fs::is_empty(path));
        const int fd = open((root / ".owner").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
        close(fd);
        EXPECT_TRUE(IsLiveScratchDir(path));
    }
    EXPECT_FALSE(fs::exists(fs::path(path).parent_path()));
    // Another user's file is not this run's to remove.
    if (geteuid() == 0) {
        EXPECT_TRUE(fs::exists(planted));
    }
    if (old != nullptr)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

}  // namespace
