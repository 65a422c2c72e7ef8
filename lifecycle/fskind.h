// What a file system keeps of its files, judged on a descriptor of one of
// them or of a directory (fstatfs), for the rules that depend on it.
#pragma once

#include <string>

namespace fskind {

// Whether the device and inode numbers of a file on this file system name
// it for as long as it exists, the same for every process and host that
// reads them: true on a local disk's file system (ext4, xfs, btrfs, tmpfs).
// False on FUSE (sshfs: a hard link gets a number of its own, and a file
// gets a new one once the kernel forgets it), on network file systems (NFS,
// SMB, 9p, AFS: another client or mount sees other device numbers, and the
// server may reuse a number) and on FAT (vfat, exFAT: the number is made up
// where the file is read, and changes with a rename or a remount). There
// they prove nothing about which file a name holds. Also false when the
// file system cannot be asked.
bool InodesProveIdentity(int fd);

// Whether a refused change of mode (fchmod's errno `err`) on this file system
// is only its having no modes to keep: FAT (the kernel's vfat answers EPERM
// unless mounted `quiet`, exFAT EPERM) with EPERM, ENOSYS or EOPNOTSUPP, and
// a FUSE file system that implements no mode change (fusefat: ENOSYS) with
// ENOSYS or EOPNOTSUPP. Its files then have the modes the file system gives
// every file. Anywhere else, and for any other errno, the refusal is real.
bool ModeChangeNotKept(int fd, int err);

// Whether a file removed from this file system while it is still open is
// kept under a hidden name until it is closed (FUSE: `.fuse_hiddenNNNN`,
// which an unmount or a lost connection leaves behind), so that every
// descriptor of a file is closed before it is removed. True where the file
// system cannot be asked.
bool KeepsRemovedOpenFiles(int fd);
// The same for the file system of the entry at `path` (statfs).
bool KeepsRemovedOpenFilesAt(const std::string& path);

}  // namespace fskind
