// Whether this process may use an opened file in a given way, decided on its
// descriptor with the process's effective ids.
#pragma once

// 0 when the process may access the object of `fd` (an O_PATH descriptor
// serves) with `mode` (R_OK, W_OK, X_OK or F_OK, as for access), else the
// errno the system gives (EACCES, EROFS, EPERM, ...). The same decision on
// every kernel: where the descriptor form of the check is missing or refused
// (before Linux 5.8, under a seccomp profile), the kernel still judges the
// object through the descriptor's /proc link when the real and effective
// credentials agree; only otherwise, or without /proc, is it judged from
// fstat, the groups, CAP_DAC_OVERRIDE and the file system's read-only flag.
int AccessOnDescriptor(int fd, int mode);

// AccessOnDescriptor of what `path` names (a link followed), opened without
// being read: 0 or the errno of the open or of the check.
int AccessOnPath(const char* path, int mode);
