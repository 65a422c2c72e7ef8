// The private scratch directory of one run.
#pragma once

#include <string>
#include <vector>

// A private directory (mkdtemp under $TMPDIR, else /tmp) for the scratch
// files of one run, owned by this object: it is removed with everything in it
// when the object goes out of scope, on the normal path and when an error
// unwinds through the owner. Live directories are also listed so that the
// signal handling of the process can remove them before it ends.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The scratch directories alive right now.
std::vector<std::string> LiveScratchDirs();

// Removes every live scratch directory (used on the way out after a signal).
void RemoveLiveScratchDirs();
