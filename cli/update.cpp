/*
 * Asks the update address for the latest version line through wget and compares its build number
 * with the program's own. A download that cannot be made prints a notice, an answer that is not a
 * version line ends without a message, and the status is 0 in each case.
 */
#include <cstdlib>
#include <iostream>

#include "cli/frontdocs.h"
#include "cli/version.h"
#include "update_address.h"
#include "lifecycle/process.h"
#include "util/strings.h"

namespace {

// The build field (third "."-separated field) of the second white-space word
// of a version line; false when the line has no such field.
bool BuildNumber(const std::string& line, bool secondWord, int& number)
{
    // For "1.0.8055 - 2022-12-12" with secondWord false, the first word is "1.0.8055" and its
    // third field gives 8055. A line that opens with the program word needs secondWord true. A
    // field that does not start with a number gives 0, not false.
    const std::vector<std::string> words = Split(line, "");
    const std::size_t at = secondWord ? 1 : 0;
    if (words.size() <= at) return false;
    const std::vector<std::string> fields = Split(words[at], ".");
    if (fields.size() < 3) return false;
    number = static_cast<int>(std::strtol(fields[2].c_str(), nullptr, 10));
    return true;
}

void CannotCheck()
{
    std::cerr << "\nerror: unable to check for update\n";
}

}  // namespace

UpdateCheckSettings BuildUpdateSettings()
{
    UpdateCheckSettings settings;
    settings.sAddress = kUpdateAddress;
    settings.sDownloadPage = kDownloadPage;
    return settings;
}

int CheckForUpdate(const UpdateCheckSettings& settings)
{
    if (settings.sAddress.empty()) {
        CannotCheck();
        return 0;
    }
    // The version text comes on the downloader's standard output: no file is
    // made in the working directory.
    ProcessSpec spec;
    // The file name is appended directly, so the address must end with its own separator.
    spec.argv = {"wget", "-q", "-O", "-", settings.sAddress + "tarvelix_latest_version.txt"};
    spec.input = std::string();
    spec.bCaptureOut = true;
    spec.bCaptureErr = true;
    spec.iTimeLimitMs = settings.iTimeLimitMs;
    const ProcessResult run = RunProcess(spec);
    if (!run.bStarted || run.bTimedOut || run.iStatus != 0) {
        CannotCheck();
        return 0;
    }
    // Without a line break find returns npos and the whole output is taken; empty output gives an
    // empty line, which the next test turns away.
    const std::string line = run.sOut.substr(0, run.sOut.find('\n'));
    int latest = 0, own = 0;
    // The numbers are compared only when both were read, since BuildNumber leaves its result
    // untouched when it returns false.
    if (!StrContains(line, kProgramWord) || !BuildNumber(line, true, latest) ||
        !BuildNumber(kVersionText, false, own))
        return 0;
    // Only the build numbers decide: 8056 against 8055 reports a new version, while an equal or
    // lower one counts as up to date.
    if (latest > own) {
        std::cout << "\n"
                  << "A new version of tarvelix is available\n"
                  << "Your version is: " << kVersionText << '\n'
                  << "The latest version is: " << line << '\n'
                  << "Please, consider to update your version to get\n"
                  << "dowloading the lastest version from:\n"
                  << "\n"
                  << settings.sDownloadPage << '\n'
                  << "\n";
    } else {
        std::cout << "\n"
                  << "You are already using the latest available version of Tarvelix\n"
                  << "\n";
    }
    return 0;
}

int CmdCheckUpdate(std::vector<std::string>)
{
    return CheckForUpdate(BuildUpdateSettings());
}
