#include "output/draw_runner.h"

#include <filesystem>
#include <iostream>
#include <sstream>

#include "util/process.h"

namespace {

// The first line of a program's complaint that holds any text, without the
// blanks around it.
std::string FirstLine(const std::string& text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::size_t first = text.find_first_not_of(" \t\r", begin);
        if (first != std::string::npos && first < end) {
            std::size_t last = end;
            while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t' || text[last - 1] == '\r'))
                --last;
            return text.substr(first, last - first);
        }
        begin = end + 1;
    }
    return std::string();
}

// A failed run may leave an empty picture behind (the program had opened it
// before it gave up): no file that is not a picture stays under its name.
void RemoveEmptyPicture(const std::string& pngName)
{
    std::error_code ec;
    if (std::filesystem::is_regular_file(pngName, ec) && std::filesystem::file_size(pngName, ec) == 0 && !ec)
        std::filesystem::remove(pngName, ec);
}

}  // namespace

bool RunDrawingProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::string& inputText, const std::string& pngName)
{
    ProcessSpec spec;
    spec.argv.push_back(program);
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.input = inputText;
    spec.bCaptureOut = true;
    spec.bCaptureErr = true;
    const ProcessResult result = RunProcess(spec);

    std::string reason;
    if (!result.bStarted) {
        reason = result.sStartError.empty() ? "cannot be started" : result.sStartError;
    } else if (result.iStatus != 0) {
        reason = "exited with status " + std::to_string(result.iStatus);
        const std::string said = FirstLine(result.sErr);
        if (!said.empty()) reason += " (" + said + ")";
    } else if (!FirstLine(result.sErr).empty()) {
        reason = "reported: " + FirstLine(result.sErr);
    } else {
        return true;
    }
    RemoveEmptyPicture(pngName);
    std::ostringstream line;
    line << "warning: unable to draw " << pngName << ": " << program << ' ' << reason << '\n';
    std::cerr << line.str() << std::flush;
    return false;
}

std::string DrawingFileArg(const std::string& fileName)
{
    if (!fileName.empty() && fileName.front() == '-') return "./" + fileName;
    return fileName;
}
