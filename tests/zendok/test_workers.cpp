#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "zendok/workers.h"

// Batches of every size on teams of every size, one team reused: each item
// runs exactly once per batch, and the batch has ended when Run returns.
TEST(WorkerTeam, EveryItemRunsOnceInEveryBatch)
{
    for (std::size_t threads : {1u, 2u, 8u}) {
        WorkerTeam team(threads);
        EXPECT_GE(team.Size(), 1u);
        EXPECT_LE(team.Size(), threads);
        for (std::size_t count : {0u, 1u, 3u, 8u, 9u, 1000u}) {
            std::vector<std::atomic<int>> runs(count);
            team.Run(count, [&](std::size_t k) { ++runs[k]; });
            for (std::size_t k = 0; k < count; ++k) EXPECT_EQ(runs[k].load(), 1) << threads << " " << count << " " << k;
        }
    }
}

// The error of the lowest item that failed is rethrown, whichever thread
// met it first, and the team takes the next batch as before.
TEST(WorkerTeam, TheLowestFailingItemIsRethrownAndTheTeamGoesOn)
{
    for (std::size_t threads : {1u, 4u}) {
        WorkerTeam team(threads);
        for (int round = 0; round < 3; ++round) {
            try {
                team.Run(64, [](std::size_t k) {
                    if (k == 40) throw std::runtime_error("item 40");
                    if (k == 7) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                        throw std::runtime_error("item 7");
                    }
                });
                ADD_FAILURE() << "no error rethrown";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "item 7") << threads;
            }
            std::atomic<int> sum{0};
            team.Run(10, [&](std::size_t k) { sum += static_cast<int>(k); });
            EXPECT_EQ(sum.load(), 45);
        }
    }
}

// Items that wait for one another finish only when the team has the
// threads it says it has: they run at the same time.
TEST(WorkerTeam, ItsThreadsRunTheItemsAtTheSameTime)
{
    WorkerTeam team(4);
    const std::size_t n = team.Size();
    std::atomic<std::size_t> arrived{0};
    team.Run(n, [&](std::size_t) {
        ++arrived;
        while (arrived.load() < n) std::this_thread::yield();
    });
    EXPECT_EQ(arrived.load(), n);
}
