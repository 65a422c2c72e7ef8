#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_binary.h"
#include "lifecycle/atomicfile.h"
#include "lifecycle/backgroundwrite.h"

// Jobs run one at a time in the order given; a job's exception comes back at
// the next Run or Wait, and the jobs after it still run.
TEST(BackgroundJobs, RunInOrderAndGiveBackTheirErrors)
{
    std::vector<int> done;
    {
        BackgroundJobs jobs;
        for (int i = 0; i < 100; ++i) jobs.Run([&done, i] { done.push_back(i); });
        jobs.Wait();
        jobs.Run([] { throw std::runtime_error("job failed"); });
        EXPECT_THROW(jobs.Wait(), std::runtime_error);
        jobs.Run([&done] { done.push_back(100); });
        jobs.Run([] { throw std::runtime_error("again"); });
        EXPECT_THROW(jobs.Run([&done] { done.push_back(-1); }), std::runtime_error);
        jobs.Run([&done] { done.push_back(101); });
    }  // the last job is waited for
    ASSERT_EQ(done.size(), 102u);
    for (int i = 0; i < 102; ++i) EXPECT_EQ(done[static_cast<std::size_t>(i)], i);
}

// The buffers handed over land in the file in order; a failed write is
// reported by the next Write or Wait.
TEST(BackgroundWriter, WritesEveryBufferInOrderAndReportsAFailure)
{
    tvtest::TempDir tmp;
    const std::string path = tmp.file("out.txt");
    std::string want;
    {
        AtomicFileWriter out(path);
        BackgroundWriter writer(out);
        for (int i = 0; i < 500; ++i) {
            std::string piece(static_cast<std::size_t>(1000 + i), static_cast<char>('a' + i % 26));
            want += piece;
            ASSERT_TRUE(writer.Write(piece));
            EXPECT_TRUE(piece.empty());
        }
        ASSERT_TRUE(writer.Wait());
        ASSERT_TRUE(out.Commit());
    }
    EXPECT_TRUE(tvtest::ReadAll(path) == want);

    AtomicFileWriter full("/dev/full");
    BackgroundWriter writer(full);
    std::string piece(std::size_t{1} << 20, 'x');
    bool ok = writer.Write(piece);
    piece.assign(std::size_t{1} << 20, 'y');
    ok = ok && writer.Write(piece);
    EXPECT_FALSE(ok && writer.Wait());
    EXPECT_FALSE(full.ErrorText().empty());
}
