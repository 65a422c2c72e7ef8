// Starting a team of threads where the system may give fewer than asked.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

// Starts threads running body(k) for k = 0 .. count - 1 into `threads`, and
// stops at the first the system cannot give (std::system_error: a memory
// limit, a limit of tasks): the work is then shared among those started, or
// done by the caller when none is. A thread that cannot start never ends the
// run. Returns how many were started.
template <class Body>
std::size_t StartThreads(std::vector<std::thread>& threads, std::size_t count, const Body& body)
{
    std::size_t started = 0;
    for (; started < count; ++started) {
        try {
            threads.emplace_back(body, started);
        } catch (const std::system_error&) {
            break;
        }
    }
    return started;
}
