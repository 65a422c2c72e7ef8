// Claims of names (lifecycle/claim.h): made whole under their name, known by
// their token, taken over without displacing another, renewed while their
// run lives by a thread nothing waits on.
#include "lifecycle/claim.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <sstream>

#include "lifecycle/filewords.h"
#include "lifecycle/unique_fd.h"
#include "lifecycle/wholefile.h"

// What a claim of this process shares with the renewal thread, which may
// still be renewing it after the claim has gone: the directory is reached
// through a duplicate of dirFd taken while the claim is in the renewal's
// list (so a descriptor number used again is never renewed through).
struct ClaimLease {
    int dirFd = -1;
    std::string name;
    ClaimFileId id;
    std::atomic<bool> bLost{false};
    // The monotonic clock as the last renewal that succeeded began (first:
    // as the making began).
    std::atomic<std::int64_t> renewedNs{0};
};

namespace {

constexpr char kHeader[] = "tarvelix-claim 1";
constexpr char kToken[] = "token";
constexpr char kOwner[] = "owner";
constexpr char kRun[] = "run";
constexpr char kCommand[] = "command";
constexpr std::size_t kTokenDigits = 32;

// The flags of every look at a name: never through a link, never waiting
// (a FIFO, a device), never a controlling terminal.
constexpr int kLookFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Claim files are small: a longer file is no claim, and only its start is
// read.
constexpr std::size_t kMaxClaimBytes = 65536;

std::int64_t MtimeOf(const struct stat& st)
{
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

std::int64_t SteadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Suffix() { return filewords::RandomSuffix(); }
std::string Encode(const std::string& text) { return filewords::Encode(text); }
std::string Decode(const std::string& text) { return filewords::Decode(text); }

// A token no other file has: 128 random bits from the kernel (getrandom,
// else /dev/urandom), else from the clocks, the pid and a counter (a forked
// child then draws its own).
std::string NewToken()
{
    unsigned char bytes[kTokenDigits / 2] = {};
    bool bRandom = false;
#ifdef SYS_getrandom
    bRandom = syscall(SYS_getrandom, bytes, sizeof bytes, 0) == static_cast<long>(sizeof bytes);
#endif
    if (!bRandom) {
        UniqueFd fd(open("/dev/urandom", O_RDONLY | O_CLOEXEC));
        bRandom = fd && read(fd.get(), bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
    }
    if (!bRandom) {
        static std::atomic<unsigned> counter{0};
        const auto now = std::chrono::system_clock::now().time_since_epoch().count();
        std::seed_seq seed{static_cast<unsigned>(getpid()), static_cast<unsigned>(now),
                           static_cast<unsigned>(now >> 32), static_cast<unsigned>(SteadyNowNs()),
                           counter.fetch_add(1), std::random_device{}()};
        std::mt19937 random(seed);
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
    }
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

bool IsToken(const std::string& word)
{
    return word.size() == kTokenDigits &&
           std::all_of(word.begin(), word.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// The text given its token, on the line after the first.
std::string WithToken(const std::string& text, const std::string& token)
{
    const auto eol = text.find('\n');
    const std::size_t at = eol == std::string::npos ? text.size() : eol + 1;
    std::string line = std::string(kToken) + " " + token + "\n";
    if (eol == std::string::npos) line.insert(0, "\n");
    return text.substr(0, at) + line + text.substr(at);
}

// Reads a claim file's text: whole (Read) or not (NotWhole). The token is
// taken from its complete line wherever the file is cut.
ClaimSeen ParseClaim(const std::string& text, ClaimRecord& claim)
{
    std::istringstream in(text);
    std::string line;
    bool bOwner = false;
    if (!std::getline(in, line) || line != kHeader || in.eof()) return ClaimSeen::NotWhole;
    bool bWhole = true;
    while (std::getline(in, line)) {
        // A line cut short is no line: the file is not whole.
        if (in.eof()) {
            bWhole = false;
            break;
        }
        std::istringstream row(line);
        std::string kind, rest;
        row >> kind;
        std::getline(row >> std::ws, rest);
        if (kind == kToken && IsToken(rest)) claim.id.token = rest;
        else if (kind == kOwner) bOwner = ParseRunIdentity(rest, claim.owner);
        else if (kind == kRun) claim.run = rest;
        else if (kind == kCommand) claim.command = Decode(rest);
    }
    return bWhole && bOwner && !claim.run.empty() ? ClaimSeen::Read : ClaimSeen::NotWhole;
}

// Whether a text that is no whole claim is one cut short, naming no run
// but `run`: empty, or the start of a claim file.
bool CutClaimOf(const std::string& text, const std::string& run)
{
    const std::string header = std::string(kHeader) + "\n";
    if (text.size() < header.size()) return header.compare(0, text.size(), text) == 0;
    if (text.compare(0, header.size(), header) != 0) return false;
    ClaimRecord cut;
    ParseClaim(text, cut);
    return cut.run.empty() || cut.run == run;
}

// What a look at a name found.
enum class Look {
    File,     // a regular file of this user, read (its id and text)
    Gone,     // nothing
    Other,    // something that is no file of this user (`st` says what, where known)
    Failed    // no answer now (no descriptor left, EIO): neither
};

struct Seen {
    Look look = Look::Failed;
    int err = 0;
    struct stat st{};
    ClaimFileId id;  // dev and ino; the token comes from the text
    std::string text;
};

// Reads a regular file of this user open as fd into `seen`.
void ReadOpen(int fd, Seen& seen)
{
    if (fstat(fd, &seen.st) != 0) {
        seen.err = errno;
        return;
    }
    if (!S_ISREG(seen.st.st_mode) || seen.st.st_uid != geteuid()) {
        seen.look = Look::Other;
        return;
    }
    seen.id.dev = seen.st.st_dev;
    seen.id.ino = seen.st.st_ino;
    if (static_cast<std::uint64_t>(seen.st.st_size) < kMaxClaimBytes) {
        seen.text.resize(kMaxClaimBytes);
        ssize_t n = 0;
        while ((n = pread(fd, seen.text.data(), seen.text.size(), 0)) < 0 && errno == EINTR) {
        }
        if (n < 0) {
            seen.err = errno;
            return;
        }
        seen.text.resize(static_cast<std::size_t>(n));
    }
    seen.look = Look::File;
}

// One look at what a name holds, by opening it (see claim.h); fd, when
// given, keeps the file open for the caller.
Seen LookOnce(int dirFd, const std::string& name, UniqueFd* keep)
{
    Seen seen;
    UniqueFd fd(openat(dirFd, name.c_str(), kLookFlags));
    if (!fd) {
        seen.err = errno;
        if (seen.err == ENOENT) seen.look = Look::Gone;
        else if (seen.err == ELOOP || seen.err == EACCES || seen.err == ENXIO || seen.err == EPERM ||
                 seen.err == ENODEV) {
            // Only to say what it is: the open has decided.
            seen.look = Look::Other;
            if (fstatat(dirFd, name.c_str(), &seen.st, AT_SYMLINK_NOFOLLOW) != 0) seen.st = {};
        }
        return seen;
    }
    ReadOpen(fd.get(), seen);
    if (seen.look == Look::File) {
        ClaimRecord claim;
        ParseClaim(seen.text, claim);
        seen.id.token = claim.id.token;
    }
    if (keep != nullptr) *keep = std::move(fd);
    return seen;
}

// Whether a look read bytes that are all zeros: no file this build writes
// (a claim, a cut claim, an empty file), but what fusefat hands back, now and
// then, for a file another process was reading while it was being written.
bool ReadZeros(const Seen& seen)
{
    return seen.look == Look::File && !seen.text.empty() &&
           std::all_of(seen.text.begin(), seen.text.end(), [](char c) { return c == '\0'; });
}

// How long a name read as all zeros is looked at again before that read is
// taken as the answer.
constexpr std::int64_t kZerosBoundNs = 2000000000LL;

// Looks at what a name holds (LookOnce): a read of all zeros is no answer
// yet, and the name is opened and read again (a new open reads the file
// anew), after pauses that double from 1 ms to 50 ms, for at most
// kZerosBoundNs; the last look stands.
Seen LookAt(int dirFd, const std::string& name, UniqueFd* keep = nullptr)
{
    Seen seen = LookOnce(dirFd, name, keep);
    const std::int64_t until = SteadyNowNs() + kZerosBoundNs;
    for (int pauseMs = 1; ReadZeros(seen) && SteadyNowNs() < until; pauseMs = std::min(pauseMs * 2, 50)) {
        if (keep != nullptr) keep->reset();
        poll(nullptr, 0, pauseMs);
        seen = LookOnce(dirFd, name, keep);
    }
    return seen;
}

// What a name holds as its id; false when it holds no file of this user.
bool IdAt(int dirFd, const std::string& name, ClaimFileId& id)
{
    const Seen seen = LookAt(dirFd, name);
    id = seen.id;
    return seen.look == Look::File;
}

// What stands under a name that is no file of this user, in words.
std::string Describe(const Seen& seen)
{
    const struct stat& st = seen.st;
    if (st.st_mode == 0) return std::strerror(seen.err != 0 ? seen.err : EIO);
    if (S_ISLNK(st.st_mode)) return "a symbolic link of uid " + std::to_string(st.st_uid);
    if (st.st_uid != geteuid())
        return std::string(S_ISREG(st.st_mode) ? "a file" : "an entry") + " of another user (uid " +
               std::to_string(st.st_uid) + ")";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    return std::strerror(seen.err != 0 ? seen.err : EIO);
}

}  // namespace

bool ClaimFileId::operator==(const ClaimFileId& other) const
{
    if (!token.empty() || !other.token.empty()) return token == other.token;
    return dev == other.dev && ino == other.ino;
}

ClaimSeen ReadClaimAt(int dirFd, const std::string& name, ClaimRecord& claim, std::string& why)
{
    const Seen seen = LookAt(dirFd, name);
    // Removed between the open and the read (sshfs answers ENOENT or ESTALE
    // then): gone.
    if (seen.look == Look::Gone || (seen.look == Look::Failed && (seen.err == ENOENT || seen.err == ESTALE)))
        return ClaimSeen::Gone;
    if (seen.look == Look::Failed && S_ISREG(seen.st.st_mode) && seen.st.st_uid == geteuid()) {
        // Opened and judged this user's regular file, but not read.
        claim.mtimeNs = MtimeOf(seen.st);
        claim.id = seen.id;
        why = std::string("cannot be read now: ") + std::strerror(seen.err != 0 ? seen.err : EIO);
        return ClaimSeen::Unreadable;
    }
    if (seen.look != Look::File) {
        why = Describe(seen);
        return ClaimSeen::NotThisUsers;
    }
    claim.mtimeNs = MtimeOf(seen.st);
    const ClaimSeen read = ParseClaim(seen.text, claim);
    claim.id = seen.id;
    why = read == ClaimSeen::Read ? "" : "not a claim file";
    return read;
}

// How long a cut claim must stay as it was before an ended run's undo
// removes it.
constexpr int kCutClaimSettleMs = 50;

void DropClaimsOfRun(int dirFd, const std::string& run, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        const Seen seen = LookAt(dirFd, name);
        if (seen.look != Look::File) continue;
        ClaimRecord claim;
        const ClaimSeen read = ParseClaim(seen.text, claim);
        if (read == ClaimSeen::Read) {
            if (claim.run == run) unlinkat(dirFd, name.c_str(), 0);
            continue;
        }
        if (!CutClaimOf(seen.text, run)) continue;
        // Where a file system has neither links nor renames that refuse to
        // replace, a live run makes its claim at its name and writes it in
        // one call right after: a cut claim goes only when it has stayed as
        // it was across a pause far longer than that call.
        poll(nullptr, 0, kCutClaimSettleMs);
        const Seen again = LookAt(dirFd, name);
        if (again.look == Look::File && again.text == seen.text && again.st.st_size == seen.st.st_size &&
            again.st.st_mtim.tv_sec == seen.st.st_mtim.tv_sec && again.st.st_mtim.tv_nsec == seen.st.st_mtim.tv_nsec)
            unlinkat(dirFd, name.c_str(), 0);
    }
}

int PutClaimBack(int dirFd, const std::string& from, const std::string& name)
{
    return PlaceWithoutReplacing(dirFd, from, name, -1);
}

std::string ClaimFileText(const RunIdentity& owner, const std::string& run, const std::string& command)
{
    return std::string(kHeader) + "\n" + kOwner + " " + RunIdentityText(owner) + "\n" + kRun + " " + run + "\n" +
           kCommand + " " + Encode(command) + "\n";
}

std::int64_t ClaimLeaseBoundNs()
{
    const char* v = std::getenv("TARVELIX_TEST_LEASE_MS");
    const long long ms = v != nullptr ? std::atoll(v) : 0;
    return (ms > 0 ? ms : 60000) * 1000000LL;
}

std::int64_t ClaimRenewPeriodNs() { return std::max<std::int64_t>(ClaimLeaseBoundNs() / 12, 1000000LL); }

bool LeaseWatch::Lapsed(const ClaimFileId& id, std::int64_t mtimeNs)
{
    const auto now = std::chrono::steady_clock::now();
    if (!bWatching_ || !(id == id_) || mtimeNs != mtimeNs_) {
        bWatching_ = true;
        id_ = id;
        mtimeNs_ = mtimeNs;
        since_ = now;
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now - since_).count() >= ClaimLeaseBoundNs();
}

NameClaim::~NameClaim()
{
    if (Made()) StopRenewing(*this);
}

int NameClaim::Take(const std::string& claimText, const BeforeTemp& beforeTemp)
{
    takenAtNs_ = SteadyNowNs();
    ClaimFileId made;
    made.token = NewToken();
    WholeFile file;
    const int err = MakeWholeFileAt(dirFd_, name_, WithToken(claimText, made.token), beforeTemp, file);
    bAppearsWhole_ = err == EEXIST && file.bAppearsWhole;
    if (err != 0) return err;
    made.dev = file.st.st_dev;
    made.ino = file.st.st_ino;
    Hold(made);
    return 0;
}

void NameClaim::Hold(const ClaimFileId& made)
{
    id_ = made;
    lease_ = std::make_shared<ClaimLease>();
    lease_->dirFd = dirFd_;
    lease_->name = name_;
    lease_->id = made;
    lease_->renewedNs = takenAtNs_;
}

int NameClaim::TakeOver(const ClaimFileId& judged, const std::string& claimText, const BeforeTemp& beforeTemp,
                        std::string& why)
{
    takenAtNs_ = SteadyNowNs();
    ClaimFileId made;
    made.token = NewToken();
    const std::string text = WithToken(claimText, made.token);
    if (!Renameat2Missing()) {
        // This claim made whole beside the name, then the two names
        // exchanged in one step: the temporary name then holds what the
        // name held, which goes when it is the judged file and is put back
        // at once, by the same exchange, when it is not.
        const std::string tmp = name_ + ".tmp" + Suffix();
        if (const int err = beforeTemp(tmp); err != 0) return err;
        int err = 0;
        struct stat st{};
        UniqueFd fd = MakeFileAt(dirFd_, tmp, text, st, err);
        if (!fd) return err;
        made.dev = st.st_dev;
        made.ino = st.st_ino;
        if (renameat2(dirFd_, tmp.c_str(), dirFd_, name_.c_str(), RENAME_EXCHANGE) == 0) {
            ClaimFileId was;
            if (IdAt(dirFd_, tmp, was) && was == judged) {
                unlinkat(dirFd_, tmp.c_str(), 0);
                Hold(made);
                return 0;
            }
            if (renameat2(dirFd_, tmp.c_str(), dirFd_, name_.c_str(), RENAME_EXCHANGE) != 0) {
                err = errno;
                // This claim stands under the name (dropped with its run);
                // the other is left where it is.
                Hold(made);
                why = "another claim made meanwhile cannot be put back from " + tmp + " (" + std::strerror(err) + ")";
                return err;
            }
            unlinkat(dirFd_, tmp.c_str(), 0);
            return EAGAIN;
        }
        err = errno;
        unlinkat(dirFd_, tmp.c_str(), 0);
        if (err == ENOENT) return EAGAIN;
        if (!RenameFlagRefused(err)) return err;
    }
    // No exchange: the name moved aside and put back, never over another,
    // unless it is the judged file; the name is then free to be claimed.
    const std::string aside = name_ + ".tmp" + Suffix();
    if (const int err = beforeTemp(aside); err != 0) return err;
    if (renameat(dirFd_, name_.c_str(), dirFd_, aside.c_str()) != 0) return errno == ENOENT ? EAGAIN : errno;
    ClaimFileId was;
    if (IdAt(dirFd_, aside, was) && was == judged) {
        unlinkat(dirFd_, aside.c_str(), 0);
        return EAGAIN;
    }
    const int err = PlaceWithoutReplacing(dirFd_, aside, name_, -1);
    if (err == 0) return EAGAIN;
    // A file system with neither (FAT): put back while the name is free. A
    // claim made in the moment between the look and the rename is replaced,
    // and its run, which proves its claim by its token before each rename,
    // fails without writing; none is left aside.
    struct stat st{};
    if (err == ENOTSUP && fstatat(dirFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
        renameat(dirFd_, aside.c_str(), dirFd_, name_.c_str()) == 0)
        return EAGAIN;
    why = "another claim made meanwhile cannot be put back from " + aside + " (" +
          std::strerror(err == ENOTSUP ? EOPNOTSUPP : err) + ")";
    return err == ENOTSUP ? EOPNOTSUPP : err;
}

namespace {

// What a renewal (or a proof) found.
enum class Renewed { Yes, Failed, NotThisClaim };

// Looks at the claim `id` under its name and, with bTouch, renews it on the
// descriptor it was read through.
Renewed RenewAt(int dirFd, const std::string& name, const ClaimFileId& id, bool bTouch)
{
    UniqueFd fd;
    const Seen seen = LookAt(dirFd, name, &fd);
    if (seen.look == Look::Failed) return Renewed::Failed;
    if (seen.look != Look::File || !(seen.id == id)) return Renewed::NotThisClaim;
    if (bTouch && futimens(fd.get(), nullptr) != 0) return Renewed::Failed;
    return Renewed::Yes;
}

// Looks again after a moment when the name held another file: a run taking
// over another claim exchanges names and back.
Renewed RenewOrLookAgain(int dirFd, const std::string& name, const ClaimFileId& id, bool bTouch)
{
    const Renewed first = RenewAt(dirFd, name, id, bTouch);
    if (first != Renewed::NotThisClaim) return first;
    poll(nullptr, 0, 10);
    return RenewAt(dirFd, name, id, bTouch);
}

}  // namespace

bool NameClaim::Lost() const { return lease_ && lease_->bLost.load(); }

void NameClaim::Drop()
{
    if (!Made()) return;
    StopRenewing(*this);
    if (RenewAt(dirFd_, name_, id_, false) == Renewed::Yes) unlinkat(dirFd_, name_.c_str(), 0);
    id_ = {};
    lease_.reset();
}

namespace {

// The thread that renews the claims of this process. Its lock
// guards the lists and is never held across a claim's I/O. Each thread
// started has a generation of its own: one told to stop (a new generation)
// while it renews leaves on its own once its call returns.
struct Renewal {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::shared_ptr<ClaimLease>> claims;
    bool bRunning = false;
    bool bBusy = false;  // the running thread is in a claim's I/O
    std::uint64_t generation = 0;
    pthread_t thread{};
    std::atomic<bool> bLost{false};
    std::atomic<void (*)()> onLost{nullptr};
    std::atomic<bool> bOnLostCalled{false};
};

Renewal& TheRenewal()
{
    static Renewal* renewal = new Renewal;  // outlives every static claim
    return *renewal;
}

// Marks a claim lost: the first loss the renewal finds calls the handler.
void MarkLost(Renewal& r, ClaimLease& lease)
{
    if (lease.bLost.exchange(true)) return;
    r.bLost = true;
    if (!r.bOnLostCalled.exchange(true))
        if (void (*handler)() = r.onLost.load()) handler();
}

// Renews one claim: the lock (held) let go while the claim's file is read
// and touched.
void RenewOne(Renewal& r, std::unique_lock<std::mutex>& lock, std::uint64_t generation,
              const std::shared_ptr<ClaimLease>& lease)
{
    if (lease->bLost || std::find(r.claims.begin(), r.claims.end(), lease) == r.claims.end()) return;
    const std::int64_t started = SteadyNowNs();
    UniqueFd dir(fcntl(lease->dirFd, F_DUPFD_CLOEXEC, 0));
    r.bBusy = true;
    lock.unlock();
    const Renewed done = dir ? RenewOrLookAgain(dir.get(), lease->name, lease->id, true) : Renewed::Failed;
    dir.reset();
    lock.lock();
    if (r.generation == generation) r.bBusy = false;
    // A claim dropped meanwhile is none of the renewal's.
    if (std::find(r.claims.begin(), r.claims.end(), lease) == r.claims.end()) return;
    if (done == Renewed::Yes) lease->renewedNs = std::max(lease->renewedNs.load(), started);
    else if (done == Renewed::NotThisClaim || SteadyNowNs() - lease->renewedNs >= ClaimLeaseBoundNs() / 2) {
        lock.unlock();
        MarkLost(r, *lease);
        lock.lock();
    }
}

void* RenewLoop(void* arg)
{
    const auto generation = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(arg));
    Renewal& r = TheRenewal();
    std::unique_lock<std::mutex> lock(r.mutex);
    auto stopped = [&] { return r.generation != generation; };
    while (!stopped()) {
        r.wake.wait_for(lock, std::chrono::nanoseconds(ClaimRenewPeriodNs()), stopped);
        const auto claims = r.claims;
        for (const auto& lease : claims) {
            if (stopped()) break;
            RenewOne(r, lock, generation, lease);
        }
    }
    return nullptr;
}

// A forked child has no renewing thread: it starts its own. The lock is
// held only for moments, never across I/O, so a fork does not wait on one.
void ForkPrepare() { TheRenewal().mutex.lock(); }
void ForkParent() { TheRenewal().mutex.unlock(); }
void ForkChild()
{
    Renewal& r = TheRenewal();
    r.claims.clear();
    r.bRunning = false;
    r.bBusy = false;
    ++r.generation;
    r.bLost = false;
    r.bOnLostCalled = false;
    r.mutex.unlock();
}

// Starts the thread where none runs (the lock held): 0 or errno.
int StartRenewing(Renewal& r)
{
    static const int atFork = pthread_atfork(ForkPrepare, ForkParent, ForkChild);
    (void)atFork;
    if (r.bRunning) return 0;
    ++r.generation;
    void* arg = reinterpret_cast<void*>(static_cast<std::uintptr_t>(r.generation));
    // A small stack, where the program's thread-local storage leaves room
    // for one (a library's large TLS does not: the default then).
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    int err = pthread_create(&r.thread, &attr, RenewLoop, arg);
    pthread_attr_destroy(&attr);
    if (err == EINVAL) err = pthread_create(&r.thread, nullptr, RenewLoop, arg);
    if (err != 0) return err;
    r.bRunning = true;
    r.bBusy = false;
    r.bLost = false;
    r.bOnLostCalled = false;
    return 0;
}

// Ends the thread once it has nothing left to renew (the lock held, and let
// go): joined when it is idle, which takes a moment; left to end on its own
// when it is in a claim's I/O, which nothing waits for.
void StopWhenIdle(Renewal& r, std::unique_lock<std::mutex>& lock)
{
    if (!r.claims.empty() || !r.bRunning) return;
    ++r.generation;
    r.bRunning = false;
    const bool bBusy = r.bBusy;
    const pthread_t thread = r.thread;
    r.wake.notify_all();
    lock.unlock();
    if (bBusy) pthread_detach(thread);
    else pthread_join(thread, nullptr);
}

}  // namespace

bool NameClaim::StillHeld() const
{
    if (!Made() || Lost()) return false;
    const Renewed seen = RenewOrLookAgain(dirFd_, name_, id_, false);
    if (seen == Renewed::NotThisClaim && lease_ && !lease_->bLost.exchange(true)) TheRenewal().bLost = true;
    return seen == Renewed::Yes;
}

int KeepRenewing(NameClaim& claim)
{
    if (!claim.Made()) return EINVAL;
    Renewal& r = TheRenewal();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (const int err = StartRenewing(r); err != 0) return err;
    if (std::find(r.claims.begin(), r.claims.end(), claim.lease_) == r.claims.end()) r.claims.push_back(claim.lease_);
    return 0;
}

void StopRenewing(NameClaim& claim)
{
    if (!claim.lease_) return;
    Renewal& r = TheRenewal();
    std::unique_lock<std::mutex> lock(r.mutex);
    const auto at = std::find(r.claims.begin(), r.claims.end(), claim.lease_);
    if (at == r.claims.end()) return;
    r.claims.erase(at);
    StopWhenIdle(r, lock);
}

bool RenewalFoundALostClaim() { return TheRenewal().bLost; }

void SetClaimLostHandler(void (*handler)()) { TheRenewal().onLost = handler; }

