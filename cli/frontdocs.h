// The front-end commands that carry the program's documentation and
// housekeeping: the help topics, the user guide, the update check and the
// picture of the banner's logo.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One help topic: its word, the line that lists it in the usage text, the
// words of the other commands its text documents (without their "-"; "zendok"
// for the program that -calc runs, named by the -zendok option) and its text
// (a chapter of the user manual).
struct HelpTopic {
    std::string_view sWord;
    std::string_view sSummary;
    std::vector<std::string_view> vsCommandWords;
    std::string_view sText;
};

// The 17 topics in the order of comparison.
const std::vector<HelpTopic>& HelpTopics();

// The topic matched by word or by "-" and word: a topic word first, then a
// command word documented in a topic (shell2d gives the psg topic); nullptr
// when none.
const HelpTopic* FindHelpTopic(const std::string& word);

// -help [topic...]: the texts of the topics and the guide hint (0); without a
// topic the usage and the topic list (1); an unknown topic word throws after
// the topics before it have been printed.
int CmdHelp(std::vector<std::string> words);

// The user guide PDF as built into the program.
std::string_view GuidePdf();

// -getguide: writes the user guide as "tarvelix_ug.pdf"; throws when it cannot.
int CmdGetGuide(std::vector<std::string> words);

// Where the update check looks and how long it waits for the downloader.
struct UpdateCheckSettings {
    std::string sAddress;       // directory holding the version file; empty: no check possible
    std::string sDownloadPage;  // printed in the new-version block
    int iTimeLimitMs = 15000;
};

// The settings of this build.
UpdateCheckSettings BuildUpdateSettings();

// Runs the downloader and prints the outcome; always 0.
int CheckForUpdate(const UpdateCheckSettings& settings);

// -checkupdate: CheckForUpdate with the settings of this build.
int CmdCheckUpdate(std::vector<std::string> words);

// The picture of the banner's network logo, as SVG text.
std::string LogoSvg();

// The picture command: writes "tarvelix_logo.svg".
int CmdLogo(std::vector<std::string> words);
