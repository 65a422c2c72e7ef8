// Labels read from a labels file keep the rule that -genlabs applies to the
// labels it makes: no "-" (it joins the nodes of a path text) and no "#".
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "util/error.h"
#include "util/smallfiles.h"

namespace {

TEST(LabFileRule, LabelWithMinusOrHashRefusesTheFile)
{
    struct Case {
        const char* name;
        std::string text;
        std::string message;  // "" when the file loads
    };
    const std::string rule = ": labels can not contain minus '-' or hash '#' characters";
    const std::vector<Case> cases = {
        {"plain labels", "A::K1 K1\nA::E2 Lig1\nA::?7 p.pdb_A::?7\n", ""},
        {"minus inside", "A::K1 K1\nA::?1087 X-1\n", "error: invalid label X-1 in lab file: L at line: 2" + rule},
        {"leading minus", "# note\nA::K1 -K1\n", "error: invalid label -K1 in lab file: L at line: 2" + rule},
        {"hash", "A::K1 K#1\n", "error: invalid label K#1 in lab file: L at line: 1" + rule},
        {"minus in the id only", "A-1 K1\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tvtest::TempDir dir;
        const std::string path = dir.file("l.lab");
        tvtest::WriteAll(path, c.text);
        std::string message;
        try {
            LoadLabFile(path);
        } catch (const FatalError& e) {
            message = e.what();
        }
        std::string expected = c.message;
        if (const auto at = expected.find("file: L "); at != std::string::npos) expected.replace(at + 6, 1, path);
        EXPECT_EQ(message, expected);
    }
    EXPECT_FALSE(LabelBreaksCharsRule("A1"));
    EXPECT_TRUE(LabelBreaksCharsRule("A-1"));
    EXPECT_TRUE(LabelBreaksCharsRule("#"));
}

}  // namespace
