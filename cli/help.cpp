/*
 * Answers help requests from a topic table whose texts are compiled into the program. The table is
 * built on first use by joining the rows written here with the embedded texts, matched by topic
 * word. Lookups return pointers into that table, and the help command prints either the topic list
 * or the texts asked for.
 */
#include <iostream>

#include "cli/frontdocs.h"
#include "util/error.h"

namespace {

#include "help_texts.inc"

std::string_view TopicText(std::string_view word)
{
    // The word must equal the embedded one exactly, so a topic renamed in the table below needs
    // the same new word in the embedded texts.
    for (const EmbeddedTopic& t : kEmbeddedTopics)
        if (word == t.word) {
            // The file's final line break is not part of the text: -help adds two.
            std::string_view text(reinterpret_cast<const char*>(t.bytes), t.size);
            while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
            return text;
        }
    // A topic without an embedded text gets an empty one and no error: it still appears in the
    // topic list, but asking for it prints only blank lines.
    return {};
}

}  // namespace

const std::vector<HelpTopic>& HelpTopics()
{
    // Built once at the first call and never changed afterwards, so the pointers given out by
    // FindHelpTopic stay valid until the program ends.
    static const std::vector<HelpTopic> topics = [] {
        std::vector<HelpTopic> list = {
            {"calc", "calculates a new network froma a pdb file or a trajectory file", {"calcvgr", "lcsprof", "zendok"},
             {}},
            {"checknf", "checks for non standard aminoacids/nucleotides in passed pdb file", {}, {}},
            {"checkupdate", "checks if a new version of tarvelix is available", {}, {}},
            {"chname", "changes the network name of passed vgr file", {}, {}},
            {"cons", "calculates a consensus networks from 2 or more vgr files", {"calccons"}, {}},
            {"genlabs", "generates a labels file from a labels definition file", {}, {}},
            {"getguide", "writes a copy of tarvelix user guide", {}, {}},
            {"mpdet", "calculates shortest paths determinants", {}, {}},
            {"msa2labs", "converts a multiple sequence alignment to two or more labels files", {}, {}},
            {"pathsdiff", "calculates the differences in the shortest communication paths between two networks", {},
             {}},
            {"paths", "calculates the shortest communication paths of passed network", {}, {}},
            {"psgdiff", "calculates the differences in the PSGs of two passed networks", {"vgrdiff", "netsimil"}, {}},
            {"psg", "calculates the PSG of passed vgr file", {"vgr", "shell2d", "shell2D", "shell2ddiff", "shell2Ddiff"},
             {}},
            {"vgrinfo", "prints out some information about passed vgr file", {"bin2txt", "txt2bin", "vgrmod", "writepdb"},
             {}},
            {"tsplotsdiff", "plots of difference in trajectory network statistics", {"tsdiffplots"}, {}},
            {"tsplots", "plots of trajectory network statistics", {}, {}},
            {"version", "show tarvelix version and exit", {}, {}},
        };
        // The rows above leave their last field empty; it is filled here, so a new topic needs
        // only its word, summary and command words.
        for (HelpTopic& t : list) t.sText = TopicText(t.sWord);
        return list;
    }();
    return topics;
}

const HelpTopic* FindHelpTopic(const std::string& word)
{
    // Accepts "psg" and "-psg" but not "--psg". Case counts, which is why shell2d and shell2D are
    // both listed.
    auto matches = [&](std::string_view w) { return word == w || word == "-" + std::string(w); };
    // Two full passes, so that a topic's own word wins over the same word listed as a command of
    // an earlier topic. "-calcvgr" finds nothing in the first pass and gives the calc topic in the
    // second.
    for (const HelpTopic& t : HelpTopics())
        if (matches(t.sWord)) return &t;
    for (const HelpTopic& t : HelpTopics())
        for (std::string_view w : t.vsCommandWords)
            if (matches(w)) return &t;
    return nullptr;
}

int CmdHelp(std::vector<std::string> words)
{
    if (words.empty()) {
        std::cout << "please, pass the command you want to know about\n"
                  << "example:\n"
                  << "  tarvelix -help psgdiff\n"
                  << "\n"
                  << "This is the list of aveilable help topics:\n";
        for (const HelpTopic& t : HelpTopics()) std::cout << t.sWord << ": " << t.sSummary << '\n';
        return 1;
    }
    for (const std::string& word : words) {
        const HelpTopic* topic = FindHelpTopic(word);
        if (topic == nullptr) {
            // Topics printed so far may still sit in the output buffer; flushing brings them out
            // ahead of the error message.
            std::cout.flush();
            Fail("error: '" + word + "' command not found");
        }
        std::cout << topic->sText << "\n\n";
    }
    std::cout << "You can get more details reading the corresponding section in the user guide\n"
              << "To get a copy of the user guide, run this command:\n"
              << "tarvelix -getguide\n"
              << "\n";
    return 0;
}
