#include <string>

#include "cli/frontdocs.h"
#include "lifecycle/atomicfile.h"
#include "util/error.h"

namespace {

#include "guide_pdf.inc"

}  // namespace

std::string_view GuidePdf()
{
    return {reinterpret_cast<const char*>(kGuidePdf), kGuidePdfSize};
}

int CmdGetGuide(std::vector<std::string>)
{
    // Written under a temporary name and renamed, so a failed write or close
    // never leaves a truncated guide behind.
    std::string errorText;
    if (WriteFileAtomically("tarvelix_ug.pdf", std::string(GuidePdf()), errorText) != AtomicWrite::Ok)
        Fail("error: unable to write tarvelix_ug.pdf file" + (errorText.empty() ? "" : ": " + errorText));
    return 0;
}
