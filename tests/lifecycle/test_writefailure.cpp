// What an output that cannot be written is reported as: the command's words
// for a file it could not open only when the file could not be created.
#include <gtest/gtest.h>

#include <string>

#include "lifecycle/writefailure.h"

namespace {

TEST(WriteFailureLine, OpenOnlyWhenTheFileWasNotCreated)
{
    const struct {
        AtomicWrite status;
        std::string open;
        std::string reason;
        std::string line;
    } cases[] = {
        {AtomicWrite::CannotCreate, "unable to open file: x.pml in writing mode", "Is a directory",
         "unable to open file: x.pml in writing mode: Is a directory"},
        {AtomicWrite::CannotWrite, "unable to open file: x.pml in writing mode", "File too large",
         "unable to write file: x.pml: File too large"},
        {AtomicWrite::CannotWrite, "error: unable to open lab file x.pml", "No space left on device",
         "error: unable to write file: x.pml: No space left on device"},
        {AtomicWrite::CannotCreate, "error: unable to open lab file x.pml", "Permission denied",
         "error: unable to open lab file x.pml: Permission denied"},
        {AtomicWrite::CannotCreate, "unable to open file: x.pml in writing mode", "",
         "unable to open file: x.pml in writing mode"},
        {AtomicWrite::CannotWrite, "unable to open file: x.pml in writing mode", "", "unable to write file: x.pml"},
    };
    for (const auto& c : cases) EXPECT_EQ(WriteFailureLine(c.status, c.open, "x.pml", c.reason), c.line) << c.line;
}

}  // namespace
