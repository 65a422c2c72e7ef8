#include "output/draw_runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "lifecycle/atomicfile.h"
#include "lifecycle/process.h"
#include "lifecycle/runjournal.h"
#include "util/error.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The lines of a program's complaint that hold any text, without the blanks
// at their ends; with bKeepIndent the blanks in front stay (a caret line
// still points under the text it marks).
std::vector<std::string> SaidLines(const std::string& text, bool bKeepIndent)
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::size_t first = begin;
        while (first < end && IsBlank(text[first])) ++first;
        if (first < end) {
            std::size_t last = end;
            while (last > first && IsBlank(text[last - 1])) --last;
            const std::size_t from = bKeepIndent ? begin : first;
            lines.push_back(text.substr(from, last - from));
        }
        begin = end + 1;
    }
    return lines;
}

// What is wrong with the picture a program left in the writer's temporary
// file, or "" for a whole PNG: the signature first and the IEND chunk last.
// It is read through a new open of the file, which a FUSE file system
// serves where it refuses reads through the descriptor the program wrote by.
std::string PictureFault(const AtomicFileWriter& picture)
{
    static const char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    static const char kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', '\xae', '\x42', '\x60', '\x82'};
    const UniqueFd read = picture.OpenForReadingAgain();
    const int fd = read.get();
    struct stat st{};
    if (fd < 0 || fstat(fd, &st) != 0) return "left a picture that cannot be read back";
    if (st.st_size <= 0) return "wrote no picture";
    char head[8] = {}, tail[12] = {};
    if (st.st_size < static_cast<off_t>(sizeof head + sizeof tail)) return "left a truncated picture";
    if (pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
        pread(fd, tail, sizeof tail, st.st_size - static_cast<off_t>(sizeof tail)) != static_cast<ssize_t>(sizeof tail))
        return "left a picture that cannot be read back";
    if (std::memcmp(head, kSignature, sizeof head) != 0) return "left a file that is not a PNG picture";
    if (std::memcmp(tail, kEnd, sizeof tail) != 0) return "left a truncated picture";
    return std::string();
}

}  // namespace

bool RunDrawingProgram(const std::string& program, const std::string& pngName,
                       const std::function<DrawingCall(const std::string& drawInto)>& call)
{
    // A picture the user made read-only stays as it is: the drawing is
    // skipped with its warning, and the run goes on.
    std::string reason = ReplaceRefusal(pngName);
    const bool bRefused = !reason.empty();
    if (bRefused) reason = "cannot replace it (" + reason + ")";
    std::string passedOn;
    if (reason.empty()) {
        AtomicFileWriter picture(pngName);
        if (picture.Descriptor() < 0) {
            reason = "cannot create it (" + picture.ErrorText() + ")";
        } else {
            // The program draws into the file the run opened, through a
            // descriptor of its own: it never makes a file by name, so
            // nothing it does after the run has ended appears in the
            // directory.
            const DrawingCall what = call("/dev/fd/" + std::to_string(kHandedFd));
            ProcessSpec spec;
            spec.argv.push_back(program);
            spec.argv.insert(spec.argv.end(), what.args.begin(), what.args.end());
            spec.input = what.input;
            spec.bCaptureOut = true;
            spec.bCaptureErr = true;
            spec.iHandedFd = picture.Descriptor();
            const ProcessResult result = RunProcess(spec);
            if (!result.bStarted) {
                reason = program + " cannot be started" +
                         (result.sStartError.empty() ? std::string() : " (" + result.sStartError + ")");
            } else if (result.iStatus != 0) {
                reason = program + " exited with status " + std::to_string(result.iStatus);
                const std::vector<std::string> said = SaidLines(result.sErr, false);
                if (!said.empty()) reason += " (" + said.front() + ")";
            } else if (const std::string fault = picture.WritesDirectly() ? std::string() : PictureFault(picture);
                       !fault.empty()) {
                reason = program + ' ' + fault;
            } else if (!picture.Commit()) {
                reason = "cannot store it (" + picture.ErrorText() + ")";
            } else {
                // Warnings of a program that drew its picture are its own.
                for (const std::string& line : SaidLines(result.sErr, true)) passedOn += pngName + ": " + line + '\n';
            }
        }
        // A writer that has not committed removes its temporary file here.
    }
    if (reason.empty()) {
        if (!passedOn.empty()) std::cerr << passedOn << std::flush;
        return true;
    }
    DrawingFailed(pngName, reason, !bRefused);
    return false;
}

void DrawingFailed(const std::string& pngName, const std::string& reason, bool bRemoveEarlier)
{
    std::string done;
    struct stat st{};
    // A name that holds nothing now is asked of the run journal all the
    // same: another run may hold its file aside for the while.
    const bool bSeen = lstat(pngName.c_str(), &st) == 0;
    if (bRemoveEarlier && (bSeen ? S_ISREG(st.st_mode) : errno == ENOENT)) {
        bool bRemoved = false;
        // An earlier picture left beside the new outputs would mix two
        // sets: the run cannot go on.
        if (const int err = RemoveFileInRun(pngName, bRemoved); err != 0)
            Fail("error: unable to remove the earlier picture " + pngName + ": " + RunJournalErrorText(err));
        if (bRemoved) done = "; the earlier picture is removed";
    }
    std::cerr << "warning: unable to draw " + pngName + ": " + reason + done + '\n' << std::flush;
}

std::string DrawingFileArg(const std::string& fileName)
{
    if (!fileName.empty() && fileName.front() == '-') return "./" + fileName;
    return fileName;
}
