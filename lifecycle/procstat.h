// The one reader of /proc/<pid>/stat: who a process is (its start time) and
// who started it (its parent), for run identity and parentage.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The fields of /proc/<pid>/stat that runs are judged by.
struct ProcStat {
    std::string command;          // field 2, without its parentheses
    char state = 0;               // field 3: 'R', 'S', 'T', 'Z', ...
    pid_t parent = 0;             // field 4
    std::uint64_t startTime = 0;  // field 22: clock ticks after boot
};

// Reads the line "pid (command) state ppid ... starttime ...". The command
// may hold blanks, '(' and ')': it ends at the last ')' of the line. Nothing
// when the line is cut short or malformed.
std::optional<ProcStat> ParseProcStat(std::string_view line);

// The stat of a process as this process sees it; nothing when there is no
// such process (or its file cannot be read).
std::optional<ProcStat> ReadProcStat(pid_t pid);
