// Whether this process may write an opened file, or create files in an
// opened directory: the kernel's own answer with the effective ids, its
// access lists, security modules and mount rules included, on every kernel.
#pragma once

// 0 when this process may open for writing the regular file it opened as
// `fileFd` (an O_PATH descriptor serves), else the errno the kernel gives
// (EACCES, EPERM, EROFS, ...). The descriptor form of the check (faccessat2,
// Linux 5.8) answers where it is there; where it is missing or refused (an
// older kernel, a seccomp profile) the kernel answers an open for writing of
// the file where it lies: `name` relative to the directory `dirFd`, the
// entry itself never followed, or with `bFollow` the text of a link that
// the caller followed to the file. That open never truncates, never waits
// (for a lease, a pipe), touches no time of the file and is closed at once;
// it counts only when fstat finds the very file judged (EAGAIN otherwise:
// the name changed in between). A file that is not regular is never opened
// (EINVAL).
//
// That open is still an open for writing, which others can see: an inotify
// watch on the file gets IN_OPEN and IN_CLOSE_WRITE, although nothing was
// written, and a read lease another process holds on it (F_SETLEASE) is
// broken, that process told to give it up, although the file stays as it
// was. With the descriptor form of the check neither happens.
int WriteAccess(int fileFd, int dirFd, const char* name, bool bFollow);

// 0 unless the regular file opened as `fileFd` may not leave its name by
// its attributes: EPERM when it is append-only or immutable (chattr +a,
// +i), which the kernel keeps from being renamed over or removed by anyone,
// root included, though an append-only file may be opened for writing (and
// so passes WriteAccess). The attributes are read from the descriptor
// without opening the file (statx) where the file system reports them;
// otherwise (statx refused, or not reporting both) by FS_IOC_GETFLAGS on an
// open for reading of `name` relative to the directory `dirFd`, the entry
// never followed and counted only when fstat finds the file judged (that
// open, like WriteAccess's, is seen by an inotify watch and breaks a write
// lease). Where neither tells (a file system without such attributes, a
// file this process may not read), nothing is known: 0.
int ReplaceAttributes(int fileFd, int dirFd, const char* name);

// 0 when this process may create a file in the directory of `dirFd` (write
// and search), else the errno the kernel gives. Without the descriptor form
// of the check the kernel answers the creation of an unnamed file in it
// (O_TMPFILE), which leaves no name, no time changed and nothing behind;
// only a refusal of permission counts (EACCES, EPERM, EROFS), and where the
// file system makes no unnamed files its permission check has already
// answered. On a read-only mount EROFS may stand where the descriptor check
// would say EACCES: the refusal is the same.
int CreateAccess(int dirFd);

// CreateAccess of the directory `path` names (a link followed): 0 or the
// errno of the open or of the check.
int CreateAccessAt(const char* path);
