// Claims of names (lifecycle/claim.h): made whole under their name, known by
// their token, taken over without displacing another, renewed while their
// run lives by a thread nothing waits on.
#include "lifecycle/claim.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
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
#include "lifecycle/fskind.h"
#include "lifecycle/testcontrol.h"
#include "lifecycle/unique_fd.h"
#include "lifecycle/wholefile.h"

// What a claim of this process shares with the renewal thread, which may
// still be renewing it after the claim has gone: the directory is reached
// through a duplicate of dirFd taken while the claim is in the renewal's
// list (so a descriptor number used again is never renewed through). The
// members below bLost are guarded by the renewal's lock.
struct ClaimLease {
    int dirFd = -1;
    std::string name;
    ClaimFileId id;
    std::int64_t boundNs = 0;  // the bound its file carries
    // The one lost flag: set once, never cleared.
    std::atomic<bool> bLost{false};
    // The monotonic clock as the last renewal that moved the file's time
    // began (first: as the making began).
    std::atomic<std::int64_t> movedNs{0};
    int lastErr = 0;         // the errno of the last renewal, when it failed
    bool bNotMoved = false;  // the last renewal left the time as it was
    std::string trouble;     // why the run must stop for it, once it must
};

namespace {

constexpr char kHeader[] = "tarvelix-claim 1";
constexpr char kFormat[] = "tarvelix-claim";
constexpr int kVersion = 1;
constexpr char kToken[] = "token";
constexpr char kLease[] = "lease";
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

// Whether `text` is one to `most` decimal digits.
bool IsNumber(const std::string& text, std::size_t most)
{
    return !text.empty() && text.size() <= most &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The version of a claim file's first line, "tarvelix-claim N"; 0 when it
// is no such line.
int VersionOf(const std::string& line)
{
    const std::string prefix = std::string(kFormat) + " ";
    if (line.compare(0, prefix.size(), prefix) != 0) return 0;
    const std::string digits = line.substr(prefix.size());
    return IsNumber(digits, 6) ? std::atoi(digits.c_str()) : 0;
}

// A claim's bound in a `lease` line: milliseconds from 1 to a day.
bool ParseLease(const std::string& text, std::int64_t& boundNs)
{
    if (!IsNumber(text, 9)) return false;
    const long long ms = std::atoll(text.c_str());
    if (ms < 1 || ms > 86400000LL) return false;
    boundNs = ms * 1000000LL;
    return true;
}

// Reads a claim file's text: whole (Read) or not (NotWhole), or one of a
// newer build (Newer: its first line whole, of a later version). The token
// and the bound are taken from their complete lines wherever the file is
// cut.
ClaimSeen ParseClaim(const std::string& text, ClaimRecord& claim)
{
    std::istringstream in(text);
    std::string line;
    bool bOwner = false;
    if (!std::getline(in, line) || in.eof()) return ClaimSeen::NotWhole;
    if (const int version = VersionOf(line); version > kVersion) {
        claim.version = version;
        return ClaimSeen::Newer;
    }
    if (line != kHeader) return ClaimSeen::NotWhole;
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
        else if (kind == kLease) ParseLease(rest, claim.leaseNs);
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
    why = read == ClaimSeen::Read    ? ""
          : read == ClaimSeen::Newer ? "a claim of a newer build (" + std::string(kFormat) + " " +
                                           std::to_string(claim.version) + ")"
                                     : "not a claim file";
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
            if (claim.run == run) RemoveClosed(dirFd, name);
            continue;
        }
        // A newer build's claim is read by that build alone.
        if (read == ClaimSeen::Newer) continue;
        if (!CutClaimOf(seen.text, run)) continue;
        // Where a file system has neither links nor renames that refuse to
        // replace, a live run makes its claim at its name and writes it in
        // one call right after: a cut claim goes only when it has stayed as
        // it was across a pause far longer than that call.
        poll(nullptr, 0, kCutClaimSettleMs);
        const Seen again = LookAt(dirFd, name);
        if (again.look == Look::File && again.text == seen.text && again.st.st_size == seen.st.st_size &&
            again.st.st_mtim.tv_sec == seen.st.st_mtim.tv_sec && again.st.st_mtim.tv_nsec == seen.st.st_mtim.tv_nsec)
            RemoveClosed(dirFd, name);
    }
}

bool IsClaimOf(const std::string& text, const RunIdentity& owner)
{
    ClaimRecord claim;
    return ParseClaim(text, claim) == ClaimSeen::Read && SameRun(claim.owner, owner);
}

int PutClaimBack(int dirFd, const std::string& from, const std::string& name)
{
    return PlaceWithoutReplacing(dirFd, from, name, nullptr);
}

std::string ClaimFileText(const RunIdentity& owner, const std::string& run, const std::string& command)
{
    return std::string(kHeader) + "\n" + kLease + " " + std::to_string(ClaimLeaseBoundNs() / 1000000) + "\n" +
           kOwner + " " + RunIdentityText(owner) + "\n" + kRun + " " + run + "\n" + kCommand + " " +
           Encode(command) + "\n";
}

std::int64_t ClaimLeaseBoundNs()
{
    const char* v = TestControl("TARVELIX_TEST_LEASE_MS");
    std::int64_t bound = kClaimDefaultLeaseNs;
    if (v != nullptr) ParseLease(v, bound);
    return bound;
}

std::int64_t ClaimRenewPeriodNs() { return std::max<std::int64_t>(ClaimLeaseBoundNs() / 12, 1000000LL); }

bool LeaseWatch::Lapsed(const ClaimRecord& seen)
{
    const auto now = std::chrono::steady_clock::now();
    if (!bWatching_ || !(seen.id == id_) || seen.mtimeNs != mtimeNs_) {
        bWatching_ = true;
        id_ = seen.id;
        mtimeNs_ = seen.mtimeNs;
        since_ = now;
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now - since_).count() >= seen.leaseNs;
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
    Hold(made, claimText);
    return 0;
}

void NameClaim::Hold(const ClaimFileId& made, const std::string& claimText)
{
    id_ = made;
    lease_ = std::make_shared<ClaimLease>();
    lease_->dirFd = dirFd_;
    lease_->name = name_;
    lease_->id = made;
    ClaimRecord mine;
    ParseClaim(claimText, mine);
    lease_->boundNs = mine.leaseNs;
    lease_->movedNs = takenAtNs_;
}

namespace {

// Whether the name holds, by a look right now, the file `judged`.
bool HoldsJudged(int dirFd, const std::string& name, const ClaimFileId& judged)
{
    ClaimFileId now;
    return IdAt(dirFd, name, now) && now == judged;
}

// The look right before a take-over: whether the name holds the file
// `judged`, which `lock` then holds open with its flock, so that of the
// runs of this host that judged one file lapsed at once only one exchanges
// it out at a time (the others look again later, and find the claim it
// made). Where the file system has no locks, the look alone.
bool LockJudged(int dirFd, const std::string& name, const ClaimFileId& judged, UniqueFd& lock)
{
    const Seen seen = LookAt(dirFd, name, &lock);
    ClaimRecord claim;
    // A newer build's claim is never taken over, whoever judged it.
    if (seen.look != Look::File || !(seen.id == judged) || ParseClaim(seen.text, claim) == ClaimSeen::Newer) {
        lock.reset();
        return false;
    }
    if (flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return HoldsJudged(dirFd, name, judged);
    const int err = errno;
    lock.reset();
    return err != EWOULDBLOCK && err != EINTR;
}

}  // namespace

int NameClaim::TakeOver(const ClaimFileId& judged, const std::string& claimText, const BeforeTemp& beforeTemp,
                        std::string& why)
{
    takenAtNs_ = SteadyNowNs();
    ClaimFileId made;
    made.token = NewToken();
    const std::string text = WithToken(claimText, made.token);
    {
        // This claim made whole beside the name; the name looked at right
        // before the two names are exchanged in one step, so that only the
        // judged file is ever moved out. The temporary name then holds what
        // the name held, which goes when it is the judged file and is put
        // back at once, by the same exchange, when it is not (a claim made
        // in the moment between the look and the exchange).
        const std::string tmp = name_ + ".tmp" + Suffix();
        if (const int err = beforeTemp(tmp); err != 0) return err;
        int err = 0;
        struct stat st{};
        // Closed at once: a file removed while open is kept by FUSE under a
        // hidden name.
        if (!MakeFileAt(dirFd_, tmp, text, st, err)) return err;
        made.dev = st.st_dev;
        made.ino = st.st_ino;
        UniqueFd lock;
        if (!LockJudged(dirFd_, name_, judged, lock)) {
            RemoveClosed(dirFd_, tmp);
            return EAGAIN;
        }
        err = RenameWithFlag(dirFd_, tmp, dirFd_, name_, RenameFlag::Exchange);
        if (err == 0) {
            if (HoldsJudged(dirFd_, tmp, judged)) {
                // Closed before it goes (FUSE).
                lock.reset();
                RemoveClosed(dirFd_, tmp);
                Hold(made, text);
                return 0;
            }
            if ((err = RenameWithFlag(dirFd_, tmp, dirFd_, name_, RenameFlag::Exchange)) != 0) {
                // This claim stands under the name (dropped with its run);
                // the other is left where it is.
                Hold(made, text);
                if (err == ENOTSUP) err = EOPNOTSUPP;
                why = "another claim made meanwhile cannot be put back from " + tmp + " (" + std::strerror(err) + ")";
                return err;
            }
            RemoveClosed(dirFd_, tmp);
            return EAGAIN;
        }
        RemoveClosed(dirFd_, tmp);
        if (err == ENOENT) return EAGAIN;
        if (err != ENOTSUP) return err;
    }
    // No exchange: the name, looked at right before, moved aside and put
    // back, never over another, unless it is the judged file; the name is
    // then free to be claimed.
    const std::string aside = name_ + ".tmp" + Suffix();
    if (const int err = beforeTemp(aside); err != 0) return err;
    UniqueFd lock;
    if (!LockJudged(dirFd_, name_, judged, lock)) return EAGAIN;
    if (renameat(dirFd_, name_.c_str(), dirFd_, aside.c_str()) != 0) return errno == ENOENT ? EAGAIN : errno;
    if (HoldsJudged(dirFd_, aside, judged)) {
        lock.reset();
        RemoveClosed(dirFd_, aside);
        return EAGAIN;
    }
    const int err = PlaceWithoutReplacing(dirFd_, aside, name_, nullptr);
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
enum class Renewed {
    Yes,          // the name holds the claim (and, renewing, its time moved)
    NotMoved,     // renewing: the call returned, but the time is as it was
    Failed,       // no answer now, or the renewal failed (err)
    NotThisClaim  // the name holds another file, or none
};

// The time a renewal gives the claim file: now by this host's clock, a
// moment later than the time the file had where the two would be equal.
void RenewalTimes(const struct stat& before, timespec (&times)[2])
{
    clock_gettime(CLOCK_REALTIME, &times[1]);
    if (times[1].tv_sec == before.st_mtim.tv_sec && times[1].tv_nsec == before.st_mtim.tv_nsec) {
        times[1].tv_nsec += 1000;
        if (times[1].tv_nsec >= 1000000000L) {
            times[1].tv_nsec -= 1000000000L;
            ++times[1].tv_sec;
        }
    }
    // Both given: fusefat leaves the modification time as it was when the
    // access time is UTIME_OMIT.
    times[0] = times[1];
}

// Looks at the claim `id` under its name and, with bTouch, renews it on the
// descriptor it was read through, then checks that its time moved. The
// descriptor is closed before it returns.
Renewed RenewAt(int dirFd, const std::string& name, const ClaimFileId& id, bool bTouch, int& err)
{
    UniqueFd fd;
    const Seen seen = LookAt(dirFd, name, &fd);
    err = seen.err;
    if (seen.look == Look::Failed) return Renewed::Failed;
    if (seen.look != Look::File || !(seen.id == id)) return Renewed::NotThisClaim;
    if (!bTouch) return Renewed::Yes;
    timespec times[2];
    RenewalTimes(seen.st, times);
    struct stat after{};
    if (futimens(fd.get(), times) != 0 || fstat(fd.get(), &after) != 0) {
        err = errno != 0 ? errno : EIO;
        return Renewed::Failed;
    }
    return MtimeOf(after) == MtimeOf(seen.st) ? Renewed::NotMoved : Renewed::Yes;
}

// How long a claim whose name was found holding another file (or none) is
// looked at again before it counts as lost: a run taking over another claim
// exchanges names (or moves one aside) and back, and may be descheduled or
// far over a network in between.
constexpr std::int64_t kExchangeBackNs = 1000000000LL;

// RenewAt, waiting up to kExchangeBackNs for the claim to come back under
// its name when the name holds another file; `startedNs` (when given) is
// set to the monotonic clock as the last look began.
Renewed RenewOrWaitBack(int dirFd, const std::string& name, const ClaimFileId& id, bool bTouch, int& err,
                        std::int64_t* startedNs = nullptr)
{
    std::int64_t started = SteadyNowNs();
    Renewed done = RenewAt(dirFd, name, id, bTouch, err);
    const std::int64_t until = started + kExchangeBackNs;
    for (int pauseMs = 1; done == Renewed::NotThisClaim && SteadyNowNs() < until; pauseMs = std::min(pauseMs * 2, 50)) {
        poll(nullptr, 0, pauseMs);
        started = SteadyNowNs();
        done = RenewAt(dirFd, name, id, bTouch, err);
    }
    if (startedNs != nullptr) *startedNs = started;
    return done;
}

// A span of time as a user reads it.
std::string SpanText(std::int64_t ns)
{
    const std::int64_t ms = ns / 1000000;
    return ms < 10000 ? std::to_string(ms) + " ms" : std::to_string(ms / 1000) + " s";
}

// The thread that renews the claims of this process. Its lock guards the
// lists and the leases' bookkeeping, and is never held across a claim's
// I/O. Each thread started has a generation of its own: one told to stop (a
// new generation) while it renews leaves on its own once its call returns.
struct Renewal {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable renewed;  // a renewal's I/O ended
    std::vector<std::shared_ptr<ClaimLease>> claims;
    bool bRunning = false;
    bool bBusy = false;  // the running thread is in a claim's I/O
    std::shared_ptr<ClaimLease> busyWith;  // that claim
    std::int64_t busySinceNs = 0;          // since then
    std::uint64_t generation = 0;
    pthread_t thread{};
    std::atomic<void (*)()> onLost{nullptr};
    // Whether a claim of this process was found lost, or its run must stop
    // for it (the handler's call).
    std::atomic<bool> bStopCalled{false};
};

Renewal& TheRenewal()
{
    static Renewal* renewal = new Renewal;  // outlives every static claim
    return *renewal;
}

// The first claim of this process found lost, or whose run must stop for it,
// calls the handler.
void CallHandlerOnce(Renewal& r)
{
    if (!r.bStopCalled.exchange(true))
        if (void (*handler)() = r.onLost.load()) handler();
}

// Why the renewals of a claim no longer keep its lease, `age` after the
// last one that moved its time (the lock held).
std::string TroubleOf(const Renewal& r, const ClaimLease& lease, std::int64_t age)
{
    if (lease.lastErr != 0) return std::string("failed: ") + std::strerror(lease.lastErr);
    if (lease.bNotMoved) return "did not move its time";
    const std::int64_t busy = SteadyNowNs() - r.busySinceNs;
    if (r.bBusy && r.busyWith.get() == &lease) return "has not returned for " + SpanText(busy);
    if (r.bBusy && r.busyWith)
        return "has not come for " + SpanText(age) + " (the renewal of " + r.busyWith->name +
               " has not returned for " + SpanText(busy) + ")";
    return "has not come for " + SpanText(age);
}

// The owner's judgement of its own lease (the lock held): once no renewal
// has moved the claim's time for a quarter of its bound, the run must stop
// (said through the handler) while the claim still holds its name; at half
// the bound the claim is lost, before any observer may see it lapse.
void JudgeLease(Renewal& r, ClaimLease& lease)
{
    if (lease.bLost) return;
    const std::int64_t age = SteadyNowNs() - lease.movedNs;
    if (age < lease.boundNs / 4) return;
    if (lease.trouble.empty()) lease.trouble = TroubleOf(r, lease, age);
    if (age >= lease.boundNs / 2) lease.bLost = true;
    CallHandlerOnce(r);
}

// Marks a claim lost: its name holds another file.
void MarkTaken(Renewal& r, ClaimLease& lease)
{
    lease.bLost = true;
    CallHandlerOnce(r);
}

// Renews one claim: the lock (held) let go while the claim's file is read
// and touched.
void RenewOne(Renewal& r, std::unique_lock<std::mutex>& lock, std::uint64_t generation,
              const std::shared_ptr<ClaimLease>& lease)
{
    if (lease->bLost || std::find(r.claims.begin(), r.claims.end(), lease) == r.claims.end()) return;
    std::int64_t started = SteadyNowNs();
    UniqueFd dir(fcntl(lease->dirFd, F_DUPFD_CLOEXEC, 0));
    r.bBusy = true;
    r.busyWith = lease;
    r.busySinceNs = started;
    lock.unlock();
    int err = dir ? 0 : errno;
    // The lease is timed from the look that led to the renewal that moved
    // the time (after any wait for an exchange back).
    const Renewed done =
        dir ? RenewOrWaitBack(dir.get(), lease->name, lease->id, true, err, &started) : Renewed::Failed;
    dir.reset();
    lock.lock();
    if (r.generation == generation) r.bBusy = false;
    if (r.busyWith == lease) r.busyWith.reset();
    r.renewed.notify_all();
    // A claim dropped meanwhile is none of the renewal's.
    if (std::find(r.claims.begin(), r.claims.end(), lease) == r.claims.end()) return;
    lease->lastErr = done == Renewed::Failed ? (err != 0 ? err : EIO) : 0;
    lease->bNotMoved = done == Renewed::NotMoved;
    if (done == Renewed::Yes) lease->movedNs = std::max(lease->movedNs.load(), started);
    if (done == Renewed::NotThisClaim) MarkTaken(r, *lease);
    else JudgeLease(r, *lease);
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
    r.busyWith.reset();
    ++r.generation;
    r.bStopCalled = false;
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
    r.busyWith.reset();
    r.bStopCalled = false;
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

// How long a claim's removal on FUSE waits for a renewal of it under way,
// whose descriptor would leave the file under a hidden name.
constexpr auto kDropWaitsForRenewal = std::chrono::seconds(2);

}  // namespace

bool NameClaim::Lost() const
{
    if (!lease_) return false;
    if (lease_->bLost) return true;
    Renewal& r = TheRenewal();
    std::lock_guard<std::mutex> lock(r.mutex);
    JudgeLease(r, *lease_);
    return lease_->bLost;
}

std::string NameClaim::RenewalTrouble() const
{
    if (!lease_) return std::string();
    Renewal& r = TheRenewal();
    std::lock_guard<std::mutex> lock(r.mutex);
    JudgeLease(r, *lease_);
    return lease_->trouble;
}

bool NameClaim::StillHeld() const
{
    if (!Made() || Lost()) return false;
    int err = 0;
    const Renewed seen = RenewOrWaitBack(dirFd_, name_, id_, false, err);
    if (seen == Renewed::NotThisClaim) {
        Renewal& r = TheRenewal();
        std::lock_guard<std::mutex> lock(r.mutex);
        MarkTaken(r, *lease_);
    }
    return seen == Renewed::Yes && !Lost();
}

void NameClaim::Drop()
{
    if (!Made()) return;
    StopRenewing(*this);
    // A lost claim's name is another's to judge: its file is left.
    if (Lost()) {
        id_ = {};
        lease_.reset();
        return;
    }
    if (fskind::KeepsRemovedOpenFiles(dirFd_)) {
        // A renewal of it under way holds it open: waited for, boundedly.
        Renewal& r = TheRenewal();
        std::unique_lock<std::mutex> lock(r.mutex);
        r.renewed.wait_for(lock, kDropWaitsForRenewal, [&] { return r.busyWith != lease_; });
    }
    int err = 0;
    if (RenewOrWaitBack(dirFd_, name_, id_, false, err) == Renewed::Yes) {
        RemoveClosed(dirFd_, name_);
    }
    id_ = {};
    lease_.reset();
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

bool RenewalFoundALostClaim() { return TheRenewal().bStopCalled; }

void SetClaimLostHandler(void (*handler)()) { TheRenewal().onLost = handler; }
