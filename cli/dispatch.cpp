/*
 * Turns the words left on the command line into one handler call. The first word picks a row of
 * the command table, the remaining words become the handler's arguments, and the handler's return
 * value goes back to the caller as the exit status. An empty list shows the banner instead.
 */
#include <cstdlib>
#include <iostream>

#include "cli/commands.h"
#include "cli/version.h"
#include "params/param_tables.h"

int CmdVersion(std::vector<std::string>)
{
    std::cout << kProgramWord << ' ' << kVersionText << " (param db: " << ParamDbTag() << ")\n";
    return 0;
}

void PrintBanner()
{
    std::cout << "\n\n"
              << "  o-o-o   o-o    \n"
              << " /     \\ /       \n"
              << "o   tar-o-velix o\n"
              << "       / \\     / \n"
              << "    o-o   o-o-o  \n"
              << "\n\n"
              << "tarvelix - an integrated software for protein structure network analysis\n"
              << "version " << kVersionText << " (param db: " << ParamDbTag() << ")\n"
              << "\n";
    std::exit(0);
}

int RunCommand(std::vector<std::string> words)
{
    // PrintBanner leaves through std::exit, so words[0] below is reached only with at least one
    // word.
    if (words.empty()) PrintBanner();
    const std::string word = words[0];
    std::vector<std::string> handlerWords(words.begin() + 1, words.end());
    for (const CommandRow& row : CommandTable()) {
        bool match = false;
        // A row can carry several spellings of one command; the first row that holds the word
        // decides, and later rows are not tried.
        for (const auto& w : row.vsWords) match = match || w == word;
        if (!match) continue;
        if (!row.handler) {
            std::cerr << "error: " << word << " is not available yet\n";
            return 1;
        }
        return row.handler(std::move(handlerWords));
    }
    std::cerr << "invalid option: " << word << '\n';
    return 1;
}
