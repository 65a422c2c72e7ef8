// The private scratch directory of one run.
#pragma once

#include <string>
#include <vector>

// A private directory (mkdtemp under $TMPDIR, else /tmp) for the scratch
// files of one run, named after its run (`tarvelix-<pid>-<start time>-XXXXXX`),
// holding a marker `.owner` with the run's identity (lifecycle/runidentity.h),
// whose lock the run holds while the directory lives, and the directory of
// the run's files, `files` (Path), which holds them alone.
// It is owned by this object: it is removed with everything in it when the
// object goes out of scope, on the normal path and when an error unwinds
// through the owner. Live directories are also listed so that the signal
// handling of the process can remove them before it ends.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string root_;  // the private directory
    std::string path_;  // the directory of the run's files in it
};

// The scratch directories alive right now.
std::vector<std::string> LiveScratchDirs();

// Removes every live scratch directory (used on the way out after a signal).
void RemoveLiveScratchDirs();

// True when `path` names a scratch directory of this user (the directory of
// a run's files, or an earlier build's scratch directory) whose run is still
// going (one of this process, or JudgeRun of its marker says Live):
// its owner removes it, and a later run sweeps it when its owner was killed.
bool IsLiveScratchDir(const std::string& path);

// Removes, in baseDir, every scratch directory of this user whose run has
// ended (a run killed outright leaves its directory behind) and returns how
// many it removed. Its marker is judged by the one rule (JudgeRun), also
// one an earlier build put beside it (`<directory>.owner`); a directory
// without one by the pid and start time of its name once it is a minute old. The first ScratchDir of a process does
// this in $TMPDIR.
int RemoveScratchOfEndedRuns(const std::string& baseDir);
