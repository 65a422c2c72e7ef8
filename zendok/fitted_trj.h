// An aligned trajectory kept as the motions that align it.
//
// The fits of a trajectory calculation write their aligned trajectories into
// the scratch directory of the tarvelix run that starts them, which removes
// them when it ends; the next runs read them in full several times. There
// such a trajectory is not written frame by frame: its file records the
// trajectory the frames come from (its root: the path, and the device, inode,
// size and modification time it had) and, for every fit made since in turn,
// the rigid motion of each frame. Reading a frame reads the root's frame and
// applies the motions in order, each rounding to single precision as a dcd
// frame written and read again does, so every coordinate is the one the
// written dcd would hold, and the header is the one the dcd writer would
// have written (WrittenDcdHeader). A root that has changed since is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zendok/dcd.h"
#include "zendok/fit.h"

// The identity of a file as the record keeps it.
struct ZdFileStamp {
    uint64_t dev = 0, ino = 0;
    int64_t size = 0, mtimeSec = 0, mtimeNsec = 0;
    bool operator==(const ZdFileStamp&) const = default;
};

// The stamp of a file; throws "unable to read file: <path>" when there is none.
ZdFileStamp StampOf(const std::string& path);

struct ZdFittedTrajectory {
    std::string sRoot;                          // absolute path of the root trajectory
    ZdFileStamp root;                           // its identity when it was first fitted
    DcdHeader header;                           // the header of the aligned trajectory
    std::vector<std::vector<ZdRigidFit>> vFits;  // per fit in turn, the motion of every frame
};

// True when the file begins as a fitted-trajectory record.
bool LooksLikeFittedTrajectory(const std::string& path);

// Reads a record; throws FatalError naming the file when it is cut short or
// does not parse.
ZdFittedTrajectory ReadFittedTrajectory(const std::string& path);

// Writes a record through ZdOutFile.
void WriteFittedTrajectory(const std::string& path, const ZdFittedTrajectory& trj);

// Whether an aligned trajectory written to `path` is kept as a record: its
// directory is the live scratch directory of a tarvelix run (util/scratch.h).
bool KeepsFitsOnly(const std::string& path);
