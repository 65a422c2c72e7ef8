// Test support: real FUSE mounts that a test makes and removes itself:
// sshfs mounts of a directory, served by an sftp-server of the mount's own,
// made here or in a "node" (a mount and UTS namespace with a host name of
// its own, as a second machine of a cluster sees the same directory through
// a mount of its own), and fusefat over a FAT image. Each object ends what
// it started when it goes, a failed test included: a mount is unmounted
// and its program killed (sshfs ends its server), a node's process killed.
// What cannot be had here (no /dev/fuse, not root, a program missing) is a
// reason to skip, said by MissingForMounts().
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/run_binary.h"

namespace tvtest {

// The path of a program on PATH or in the system's sbin directories; ""
// when there is none.
inline std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    return FindIn(std::string(path != nullptr ? path : "") + ":/usr/local/sbin:/usr/sbin:/sbin:/usr/bin:/bin", name);
}

// Why mounts needing these programs cannot be made here: "" when they can.
inline std::string MissingForMounts(std::initializer_list<const char*> programs)
{
    if (geteuid() != 0) return "the mounts of this test need root (FUSE mounts in namespaces)";
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "no usable /dev/fuse here";
    for (const char* p : programs)
        if (FindProgram(p).empty()) return std::string("the program ") + p + " is not installed";
    return "";
}

// Waits until `done` holds, for at most `bound`; false when it does not.
inline bool HoldsWithin(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A started program, killed and reaped when this goes: TERM first, KILL
// after a short bound.
class Started {
public:
    Started() = default;
    Started(const std::vector<std::string>& argv, const std::string& logBase)
        : pid_(Start(argv, "/", logBase + ".out", logBase + ".err")), log_(logBase + ".err")
    {
    }
    ~Started() { Stop(); }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    Started(Started&& o) noexcept : pid_(o.pid_), log_(std::move(o.log_)) { o.pid_ = -1; }
    Started& operator=(Started&& o) noexcept
    {
        if (this != &o) {
            Stop();
            pid_ = o.pid_;
            log_ = std::move(o.log_);
            o.pid_ = -1;
        }
        return *this;
    }
    pid_t Pid() const { return pid_; }
    // Whether it still runs (reaping it when it has ended).
    bool Running()
    {
        if (pid_ <= 0) return false;
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }
    std::string Log() const { return ReadAll(log_); }
    void Stop()
    {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        if (!HoldsWithin([&] { return !Running(); }, std::chrono::milliseconds(3000)) && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string log_;
};

// A "node": a process in a mount and UTS namespace of its own (private
// mount propagation) with its own host name. Programs run there through
// nsenter, in a working directory of that namespace.
class Node {
public:
    Node(const std::string& hostName, const std::string& logBase)
        : holder_({FindProgram("unshare"), "-m", "-u", "--propagation", "private", FindProgram("sleep"), "3600"},
                  logBase)
    {
        const bool bUp = HoldsWithin(
            [&] {
                return holder_.Running() && ReadAll("/proc/" + std::to_string(holder_.Pid()) + "/comm") == "sleep\n";
            },
            std::chrono::milliseconds(5000));
        if (!bUp) {
            error_ = "the node's namespace could not be made: " + holder_.Log();
            return;
        }
        const RunResult r = Run(Words({FindProgram("hostname"), hostName}, "/"), "/");
        if (r.status != 0) error_ = "the node's host name could not be set: " + r.err;
    }
    const std::string& Error() const { return error_; }
    // The words that run argv in the node, in its directory cwd.
    std::vector<std::string> Words(const std::vector<std::string>& argv, const std::string& cwd) const
    {
        // nsenter's own --wd opens the directory before it enters the
        // namespace; env changes into it there.
        std::vector<std::string> words{FindProgram("nsenter"), "-t", std::to_string(holder_.Pid()), "-m", "-u",
                                       FindProgram("env"), "--chdir=" + cwd};
        words.insert(words.end(), argv.begin(), argv.end());
        return words;
    }

private:
    Started holder_;
    std::string error_;
};

// A FUSE mount made by a program run in the foreground (here, or in a
// node), ready once the program's mount namespace holds it; unmounted
// (lazily, so that nothing left open keeps it) and its program ended when
// this goes.
class FuseMount {
public:
    FuseMount(const std::vector<std::string>& argv, const std::string& mountPoint, const std::string& logBase,
              const Node* node = nullptr)
        : mountPoint_(mountPoint), node_(node)
    {
        program_ = Started(node != nullptr ? node->Words(argv, "/") : argv, logBase);
        const std::string mountInfo = "/proc/" + std::to_string(program_.Pid()) + "/mountinfo";
        bMounted_ = HoldsWithin(
            [&] {
                return program_.Running() && ReadAll(mountInfo).find(" " + mountPoint + " ") != std::string::npos;
            },
            std::chrono::milliseconds(15000));
        if (!bMounted_) error_ = "the mount at " + mountPoint + " was not made: " + program_.Log();
    }
    ~FuseMount()
    {
        if (bMounted_) {
            std::string unmount = FindProgram("fusermount3");
            if (unmount.empty()) unmount = FindProgram("fusermount");
            const std::vector<std::string> argv{unmount, "-u", "-z", mountPoint_};
            RunWithin(node_ != nullptr ? node_->Words(argv, "/") : argv, "/", std::chrono::seconds(10));
        }
        program_.Stop();
    }
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;
    const std::string& Error() const { return error_; }
    const std::string& Path() const { return mountPoint_; }

private:
    std::string mountPoint_;
    const Node* node_;
    Started program_;
    bool bMounted_ = false;
    std::string error_;
};

// The server side of sshfs mounts: OpenSSH's sftp-server, which sshfs
// starts itself through a transport command of the test's own in place of
// ssh, over the pipes it would give ssh. What the runs meet is sshfs's
// side, as users mount it (the SFTP protocol, no stable inode numbers, a
// link a number of its own); only the encryption between the two is left
// out.
class SftpServer {
public:
    // The installed sftp-server; "" when there is none.
    static std::string Program()
    {
        for (const char* p : {"/usr/lib/openssh/sftp-server", "/usr/libexec/openssh/sftp-server",
                              "/usr/libexec/sftp-server", "/usr/lib/ssh/sftp-server"})
            if (access(p, X_OK) == 0) return p;
        return "";
    }

    explicit SftpServer(const std::string& dir)
    {
        const std::string server = Program();
        if (server.empty()) {
            error_ = "no sftp-server is installed";
            return;
        }
        // sshfs runs the command with ssh's words, which sftp-server would
        // refuse: the command drops them.
        transport_ = dir + "/transport";
        WriteAll(transport_, "#!/bin/sh\nexec '" + server + "'\n");
        chmod(transport_.c_str(), 0755);
    }
    const std::string& Error() const { return error_; }

    // An sshfs mount of `remote` at `mountPoint` (here, or in `node`), with
    // the sshfs options `more` besides ("cache=no").
    std::unique_ptr<FuseMount> Mount(const std::string& remote, const std::string& mountPoint,
                                     const Node* node = nullptr, const std::vector<std::string>& more = {}) const
    {
        // sshfs splits its ssh command at blanks, after FUSE has split the
        // options at commas; a backslash keeps either.
        std::string command;
        for (const char c : transport_) {
            if (c == ' ' || c == '\\') command += '\\';
            command += c;
        }
        std::string option = "ssh_command=";
        for (const char c : command) {
            if (c == ',' || c == '\\') option += '\\';
            option += c;
        }
        std::vector<std::string> argv{FindProgram("sshfs"), "-f", "127.0.0.1:" + remote, mountPoint, "-o", option};
        for (const std::string& o : more) {
            argv.push_back("-o");
            argv.push_back(o);
        }
        static int made = 0;
        return std::make_unique<FuseMount>(argv, mountPoint, transport_ + std::to_string(++made), node);
    }

private:
    std::string transport_;
    std::string error_;
};

// A FAT file system (mkfs.vfat) in an image file under `dir`, mounted with
// fusefat at `mountPoint`.
inline std::unique_ptr<FuseMount> FatMount(const std::string& dir, const std::string& mountPoint, std::string& error)
{
    const std::string image = dir + "/fat.img";
    std::filesystem::resize_file((WriteAll(image, ""), image), std::uintmax_t{64} << 20);
    const RunResult made = Run({FindProgram("mkfs.vfat"), image}, dir);
    if (made.status != 0) {
        error = "mkfs.vfat failed: " + made.err;
        return nullptr;
    }
    auto mount = std::make_unique<FuseMount>(std::vector<std::string>{FindProgram("fusefat"), "-f", "-o", "rw+",
                                                                      image, mountPoint},
                                             mountPoint, dir + "/fusefat");
    error = mount->Error();
    return mount;
}

}  // namespace tvtest
