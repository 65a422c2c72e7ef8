// The library settings that tarvelix and zendok agree on.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Variables set in zendok's environment when tarvelix starts it: OpenBLAS
// starts with one thread and lets idle threads sleep soon, so that zendok's
// libraries begin with no pool to spin or to die for lack of memory before
// zendok runs; zendok itself then sets the thread counts of its work, and
// runs itself again under these variables when started without them.
const std::vector<std::pair<std::string, std::string>>& ZendokLibraryEnv();

// The variable that tells a zendok started by tarvelix the pid of the
// tarvelix that started it, and its value for this process.
inline constexpr char kZendokParentVar[] = "TARVELIX_ZENDOK_PARENT";
std::pair<std::string, std::string> ZendokParentEnv();

// What zendok does first: when started by tarvelix (kZendokParentVar holds a
// pid), it asks for SIGTERM when its parent ends, and ends at once when that
// parent has ended already. A zendok started otherwise goes on as it is.
void EndWithStartingTarvelix();

// The largest thread count zendok's --THREADS takes, and so the largest of
// tarvelix's -tnum, which a trajectory calculation hands on to it.
constexpr int kMaxThreads = 1024;
