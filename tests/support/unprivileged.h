// Test support: work done as an ordinary user. Permission checks cannot be
// seen as root, who may write any file; the tests run as root here and in
// CI, so the work runs in a forked child that gives up root for the user
// nobody (65534) first. A run that is not root needs no change of user.
// Where TMPDIR is a place that user may not write (a 0755 directory of
// root's), the child's TMPDIR is a 1777 directory of its own, made in it.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include "support/child.h"
#include "support/run_binary.h"

namespace tvtest {

inline constexpr uid_t kNobodyUid = 65534;
inline constexpr gid_t kNobodyGid = 65534;

struct UnprivilegedResult {
    bool bRan = false;     // false: no ordinary user could be had (sWhy tells why)
    std::string sWhy;
    std::string sOut;      // what the work returned, or "exception: " and its text
};

// Gives a file or directory that root made to the user the work runs as.
inline bool GiveToWorker(const std::string& path)
{
    if (geteuid() != 0) return true;
    return chown(path.c_str(), kNobodyUid, kNobodyGid) == 0;
}

// In the child, once it runs as the ordinary user: keeps TMPDIR where that
// user may make files in it, else points it at `own` (a 1777 directory root
// made in it). Says why neither serves, "" when one does.
inline std::string UsableTmpDir(const std::string& own)
{
    std::error_code ec;
    const std::string tmp = std::filesystem::temp_directory_path(ec).string();
    if (!ec && faccessat(AT_FDCWD, tmp.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return "";
    if (!own.empty() && faccessat(AT_FDCWD, own.c_str(), W_OK | X_OK, AT_EACCESS) == 0) {
        setenv("TMPDIR", own.c_str(), 1);
        return "";
    }
    return "the user 65534 may not write in TMPDIR " + tmp + " nor in a 1777 directory made there";
}

// Runs work in a forked child as an ordinary user and hands back the text
// it returns. The child ends with _exit and never returns into the test.
// Its real user id is realUid (another than the effective nobody: a
// program run set-user-id, or under setpriv --ruid).
inline UnprivilegedResult RunUnprivileged(const std::function<std::string()>& work, uid_t realUid = kNobodyUid)
{
    UnprivilegedResult result;
    // The built programs may lie where the ordinary user cannot reach them:
    // their copies are made now, while this process may still read them.
    WorkerProgramDir();
    // A TMPDIR for the child should its own be closed to the ordinary user,
    // made while this process may still write there; removed at the end.
    const bool bRoot = geteuid() == 0;
    std::string ownTmp;
    if (bRoot) {
        std::error_code ec;
        ownTmp = (std::filesystem::temp_directory_path(ec) / "tvworker-tmp-XXXXXX").string();
        if (ec || mkdtemp(ownTmp.data()) == nullptr || chmod(ownTmp.c_str(), 01777) != 0) ownTmp.clear();
    }
    struct RemoveOwnTmp {
        const std::string& dir;
        ~RemoveOwnTmp()
        {
            std::error_code ignored;
            if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
        }
    } removeOwnTmp{ownTmp};
    const std::string message = SaidInChild([&]() -> std::string {
        std::string out;
        char status = 'R';
        if (bRoot &&
            (setgroups(0, nullptr) != 0 || setgid(kNobodyGid) != 0 ||
             setresuid(realUid, kNobodyUid, kNobodyUid) != 0 || geteuid() == 0)) {
            status = 'S';
            out = "cannot change to user 65534";
        } else if (const std::string why = bRoot ? UsableTmpDir(ownTmp) : ""; !why.empty()) {
            status = 'S';
            out = why;
        } else {
            InWorkerRun() = true;
            try {
                out = work();
            } catch (const std::exception& e) {
                out = std::string("exception: ") + e.what();
            }
        }
        return status + out;
    });
    if (message.empty()) {
        result.sWhy = "the child ended without a word";
        return result;
    }
    if (message[0] != 'R') {
        // A reason the child gave, or what became of a child that gave none.
        result.sWhy = message[0] == 'S' ? message.substr(1) : message;
        return result;
    }
    result.bRan = true;
    result.sOut = message.substr(1);
    return result;
}

}  // namespace tvtest
