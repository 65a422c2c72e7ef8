// The library settings that tarvelix and zendok agree on.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Variables set in zendok's environment when tarvelix starts it: OpenBLAS
// starts with one thread and lets idle threads sleep soon, so that zendok's
// libraries begin with no pool to spin or to die for lack of memory; zendok
// sets them itself before it loads those libraries, and then sets the
// thread counts of its work.
const std::vector<std::pair<std::string, std::string>>& ZendokLibraryEnv();

// The variable that tells a zendok started by tarvelix the descriptor of the
// lifeline of the tarvelix that started it (lifecycle/process.h, kLifelineFd),
// and its value for a zendok started with ProcessSpec::bLifeline.
inline constexpr char kZendokLifelineVar[] = "TARVELIX_ZENDOK_LIFELINE";
std::pair<std::string, std::string> ZendokLifelineEnv();

// What zendok does first: when started by tarvelix (kZendokLifelineVar names
// a descriptor that is the read end of a pipe), a thread waits on that pipe
// and, at its end of file (the tarvelix that started it has ended, however
// it ended), ends zendok as SIGTERM ends it. A wrapper between the two that
// passes its descriptors on (sh, nice, time) changes nothing. A zendok
// started otherwise goes on as it is.
void EndWithStartingTarvelix();

// The processors this process may run on (its affinity mask), at least 1.
int UsableProcessors();

// The largest thread count zendok's --THREADS takes, and so the largest of
// tarvelix's -tnum, which a trajectory calculation hands on to it.
constexpr int kMaxThreads = 1024;
