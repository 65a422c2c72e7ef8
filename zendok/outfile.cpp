#include "zendok/outfile.h"

#include "util/error.h"

ZdOutFile::ZdOutFile(const std::string& path) : out_(path)
{
    Check(out_.Status() == AtomicWrite::Ok);
}

void ZdOutFile::Check(bool bOk) const
{
    if (!bOk) Fail("unable to write file: " + out_.FileName() + " (" + out_.ErrorText() + ")");
}

void ZdWriteTextFile(const std::string& path, std::string_view text)
{
    ZdOutFile out(path);
    out.Write(text);
    out.Commit();
}
