/*
 * Reads a process's stat file from /proc whole, cuts the line at the command's parentheses, then
 * takes the blank-separated fields after them in order; a failure at any step gives nullopt, not a
 * half-filled result.
 */
#include "lifecycle/procstat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "lifecycle/unique_fd.h"

namespace {

// The next blank-separated word of `rest`, taken off its front.
std::string_view NextWord(std::string_view& rest)
{
    const auto begin = rest.find_first_not_of(" \n");
    if (begin == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(begin);
    const auto end = rest.find_first_of(" \n");
    const std::string_view word = rest.substr(0, end);
    // With no blank after the word, end is npos, so the whole rest is dropped and the next call
    // returns an empty word.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return word;
}

// The number must fill the word and fit T: "12x" fails, as does a value out of range.
template <typename T>
bool WordAsNumber(std::string_view word, T& value)
{
    if (word.empty()) return false;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    return ec == std::errc() && end == word.data() + word.size();
}

}  // namespace

std::optional<ProcStat> ParseProcStat(std::string_view line)
{
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    ProcStat st;
    // For "7 (a) b) S 1" the command is "a) b", and the fields are counted from " S 1".
    st.command.assign(line.substr(open + 1, close - open - 1));
    std::string_view rest = line.substr(close + 1);
    const std::string_view state = NextWord(rest);
    if (state.size() != 1) return std::nullopt;
    st.state = state[0];
    long long parent = 0;
    if (!WordAsNumber(NextWord(rest), parent)) return std::nullopt;
    st.parent = static_cast<pid_t>(parent);
    // Fields 5 to 21, then the start time.
    for (int field = 5; field < 22; ++field) {
        // Seventeen words are passed over unread, which leaves field 22 at the front; an empty one
        // means the line ended early.
        if (NextWord(rest).empty()) return std::nullopt;
    }
    if (!WordAsNumber(NextWord(rest), st.startTime)) return std::nullopt;
    return st;
}

std::optional<ProcStat> ReadProcStat(pid_t pid)
{
    if (pid <= 0) return std::nullopt;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    // The line is short; read to its end all the same.
    std::string text;
    char buf[1024];
    for (;;) {
        const ssize_t n = read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // A process that ends after the open can fail the read, and counts as not there.
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return ParseProcStat(text);
}
