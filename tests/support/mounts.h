// Test support: real FUSE mounts that a test makes and removes itself. An
// sshd of the test's own on a free local port (its host and user keys, its
// configuration and its pid file in the test's directory), sshfs mounts of
// a directory it serves, made here or in a "node" (a mount and UTS namespace
// with a host name of its own, as a second machine of a cluster sees the
// same directory through a mount of its own), and fusefat over a FAT image.
// Each object ends what it started when it goes, a failed test included:
// a mount is unmounted and its program killed, a node's process killed, the
// sshd killed. What cannot be had here (no /dev/fuse, not root, a program
// missing) is a reason to skip, said by Missing().
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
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
    std::string dirs = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    dirs += ":/usr/local/sbin:/usr/sbin:/sbin:/usr/bin:/bin";
    for (std::size_t at = 0; at <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string path = dirs.substr(at, end - at) + "/" + name;
        if (end > at && access(path.c_str(), X_OK) == 0) return path;
        at = end + 1;
    }
    return "";
}

// Why mounts needing these programs cannot be made here: "" when they can.
inline std::string MissingForMounts(std::initializer_list<const char*> programs)
{
    if (geteuid() != 0) return "the mounts of this test need root (an sshd of its own, FUSE mounts in namespaces)";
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

// A free TCP port of 127.0.0.1 at the moment it is asked (0: none).
inline int FreeLocalPort()
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

inline bool Accepts(int port)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool bOk = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return bOk;
}

// An sshd of the test's own on a free port of 127.0.0.1, serving the
// directories of `root` over SFTP to this user with a key of its own, and
// the sshfs mounts of them.
class SshServer {
public:
    explicit SshServer(const std::string& dir) : dir_(dir)
    {
        std::filesystem::create_directories("/run/sshd");
        const std::string keygen = FindProgram("ssh-keygen");
        for (const char* key : {"host_key", "user_key"}) {
            const RunResult r = Run({keygen, "-q", "-t", "ed25519", "-N", "", "-f", dir_ + "/" + key}, dir_);
            if (r.status != 0) {
                error_ = std::string("ssh-keygen could not make ") + key + ": " + r.err;
                return;
            }
        }
        std::filesystem::copy_file(dir_ + "/user_key.pub", dir_ + "/authorized_keys");
        chmod((dir_ + "/authorized_keys").c_str(), 0600);
        // The port asked for may be taken by another test between the
        // asking and sshd's bind: sshd then ends, and another is tried.
        for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
            const int port = FreeLocalPort();
            WriteAll(dir_ + "/sshd_config", "Port " + std::to_string(port) +
                                                "\nListenAddress 127.0.0.1\nHostKey " + dir_ +
                                                "/host_key\nAuthorizedKeysFile " + dir_ +
                                                "/authorized_keys\nPidFile " + dir_ +
                                                "/sshd.pid\nStrictModes no\nUsePAM no\nPasswordAuthentication "
                                                "no\nKbdInteractiveAuthentication no\nPermitRootLogin "
                                                "prohibit-password\nSubsystem sftp internal-sftp\n");
            sshd_ = Started({FindProgram("sshd"), "-D", "-e", "-f", dir_ + "/sshd_config"}, dir_ + "/sshd");
            if (HoldsWithin([&] { return !sshd_.Running() || Accepts(port); }, std::chrono::milliseconds(10000)) &&
                sshd_.Running())
                port_ = port;
        }
        if (port_ == 0) error_ = "sshd did not start: " + sshd_.Log();
    }
    const std::string& Error() const { return error_; }

    // An sshfs mount of `remote` at `mountPoint` (here, or in `node`).
    std::unique_ptr<FuseMount> Mount(const std::string& remote, const std::string& mountPoint,
                                     const Node* node = nullptr) const
    {
        const passwd* pw = getpwuid(geteuid());
        const std::string user = pw != nullptr ? pw->pw_name : "root";
        const std::vector<std::string> argv{FindProgram("sshfs"),
                                            "-f",
                                            user + "@127.0.0.1:" + remote,
                                            mountPoint,
                                            "-p",
                                            std::to_string(port_),
                                            "-o",
                                            "IdentityFile=" + dir_ + "/user_key",
                                            "-o",
                                            "BatchMode=yes",
                                            "-o",
                                            "StrictHostKeyChecking=no",
                                            "-o",
                                            "UserKnownHostsFile=/dev/null",
                                            "-o",
                                            "LogLevel=ERROR"};
        static int made = 0;
        return std::make_unique<FuseMount>(argv, mountPoint, dir_ + "/sshfs" + std::to_string(++made), node);
    }

private:
    std::string dir_;
    Started sshd_;
    int port_ = 0;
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
