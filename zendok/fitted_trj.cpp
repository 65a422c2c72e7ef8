/*
 * Turns an aligned trajectory's motions into a compact binary record and back, and decides from
 * the target directory whether such a record is used. Writing gathers the whole record in memory
 * and hands it over in one call; reading loads the whole file and walks it with a cursor. The two
 * functions must list the same fields in the same order and widths, because the record carries no
 * field names or tags.
 */
#include "zendok/fitted_trj.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "util/error.h"
#include "util/scratch.h"
#include "zendok/outfile.h"

namespace {

constexpr char kMagic[8] = {'Z', 'D', 'F', 'I', 'T', 'T', 'R', 'J'};
constexpr uint32_t kVersion = 1;

// Builds the record as raw bytes in the machine's own byte order, one field after another with no
// padding between them.
class RecordBytes {
public:
    template <typename T>
    void Put(T v)
    {
        // The width written is that of T, deduced from the argument unless it is named, so
        // changing a field's type changes the layout and the matching Get must change with it.
        const auto* p = reinterpret_cast<const char*>(&v);
        bytes.append(p, sizeof v);
    }
    void PutText(const std::string& s)
    {
        Put<uint64_t>(s.size());
        bytes += s;
    }
    std::string bytes;
};

// Cursor over a loaded record. It keeps references only, so the path and the bytes must outlive
// it.
class RecordReader {
public:
    RecordReader(const std::string& path, const std::string& bytes) : path_(path), bytes_(bytes) {}
    template <typename T>
    T Get()
    {
        T v{};
        Need(sizeof v);
        std::memcpy(&v, bytes_.data() + pos_, sizeof v);
        pos_ += sizeof v;
        return v;
    }
    std::string GetText()
    {
        const auto n = Get<uint64_t>();
        Need(n);
        std::string s = bytes_.substr(pos_, n);
        pos_ += n;
        return s;
    }
    void Need(uint64_t n) const
    {
        // pos_ never passes the end, so the subtraction cannot wrap, while pos_ + n could for a
        // huge length read from the file. With 20 bytes loaded and pos_ at 16, a request for 8
        // fails because only 4 are left.
        if (bytes_.size() - pos_ < n) Fail("fitted trajectory " + path_ + ": cut short");
    }
    bool AtEnd() const { return pos_ == bytes_.size(); }

private:
    const std::string& path_;
    const std::string& bytes_;
    std::size_t pos_ = 0;
};

// Stores 9 + 3 + 3 = 15 doubles, 120 bytes. The rmsd is left out, so a fit that GetFit returns has
// it at 0.
void PutFit(RecordBytes& out, const ZdRigidFit& fit)
{
    for (const auto& row : fit.R)
        for (double v : row) out.Put(v);
    for (double v : fit.from) out.Put(v);
    for (double v : fit.to) out.Put(v);
}

ZdRigidFit GetFit(RecordReader& in)
{
    ZdRigidFit fit;
    for (auto& row : fit.R)
        for (double& v : row) v = in.Get<double>();
    for (double& v : fit.from) v = in.Get<double>();
    for (double& v : fit.to) v = in.Get<double>();
    return fit;
}

}  // namespace

ZdFileStamp StampOf(const std::string& path)
{
    struct stat st {};
    // stat follows symbolic links, so the stamp is that of the file a link points to.
    if (::stat(path.c_str(), &st) != 0) Fail("unable to read file: " + path);
    ZdFileStamp s;
    s.dev = static_cast<uint64_t>(st.st_dev);
    s.ino = static_cast<uint64_t>(st.st_ino);
    s.size = static_cast<int64_t>(st.st_size);
    s.mtimeSec = static_cast<int64_t>(st.st_mtim.tv_sec);
    s.mtimeNsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
    return s;
}

bool LooksLikeFittedTrajectory(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char head[sizeof kMagic] = {};
    // A file that cannot be opened or holds fewer than 8 bytes makes the read fail and gives
    // false, not an error.
    return in.read(head, sizeof head) && std::memcmp(head, kMagic, sizeof kMagic) == 0;
}

ZdFittedTrajectory ReadFittedTrajectory(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) Fail("unable to read file: " + path);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) Fail("unable to read file: " + path);
    RecordReader in(path, bytes);
    in.Need(sizeof kMagic);
    if (bytes.compare(0, sizeof kMagic, kMagic, sizeof kMagic) != 0)
        Fail("fitted trajectory " + path + ": not a fitted trajectory");
    // The comparison above looked at the bytes directly, so the cursor still has to be moved past
    // the magic.
    for (std::size_t k = 0; k < sizeof kMagic; ++k) in.Get<char>();
    if (in.Get<uint32_t>() != kVersion) Fail("fitted trajectory " + path + ": unknown version");
    ZdFittedTrajectory trj;
    trj.sRoot = in.GetText();
    trj.root.dev = in.Get<uint64_t>();
    trj.root.ino = in.Get<uint64_t>();
    trj.root.size = in.Get<int64_t>();
    trj.root.mtimeSec = in.Get<int64_t>();
    trj.root.mtimeNsec = in.Get<int64_t>();
    DcdHeader like;
    like.bUnitCell = in.Get<uint8_t>() != 0;
    like.iStart = in.Get<int32_t>();
    like.iSaveFreq = in.Get<int32_t>();
    like.iNumSteps = in.Get<int32_t>();
    like.dDelta = in.Get<double>();
    const auto atoms = in.Get<int32_t>();
    const auto frames = in.Get<int32_t>();
    const std::string title = in.GetText();
    // Zero frames are accepted, zero atoms are not. Negative frame counts must be refused before
    // the casts to unsigned types below, which would turn them into huge sizes.
    if (atoms <= 0 || frames < 0) Fail("fitted trajectory " + path + ": bad atom or frame count");
    trj.header = WrittenDcdHeader(like, atoms, frames, title);
    const auto fits = in.Get<uint32_t>();
    // Each fit holds 15 numbers a frame.
    in.Need(static_cast<uint64_t>(fits) * static_cast<uint64_t>(frames) * 15 * sizeof(double));
    trj.vFits.resize(fits);
    for (auto& level : trj.vFits) {
        level.reserve(static_cast<std::size_t>(frames));
        for (int32_t f = 0; f < frames; ++f) level.push_back(GetFit(in));
    }
    if (!in.AtEnd()) Fail("fitted trajectory " + path + ": bytes after its end");
    return trj;
}

void WriteFittedTrajectory(const std::string& path, const ZdFittedTrajectory& trj)
{
    RecordBytes out;
    out.bytes.assign(kMagic, sizeof kMagic);
    out.Put(kVersion);
    out.PutText(trj.sRoot);
    out.Put(trj.root.dev);
    out.Put(trj.root.ino);
    out.Put(trj.root.size);
    out.Put(trj.root.mtimeSec);
    out.Put(trj.root.mtimeNsec);
    const DcdHeader& h = trj.header;
    out.Put<uint8_t>(h.bUnitCell ? 1 : 0);
    out.Put(h.iStart);
    out.Put(h.iSaveFreq);
    out.Put(h.iNumSteps);
    out.Put(h.dDelta);
    out.Put(h.iNumAtoms);
    out.Put(h.iNumFrames);
    // Only the first title is kept, and a header without titles stores an empty one.
    out.PutText(h.vsTitles.empty() ? std::string() : h.vsTitles.front());
    // Narrowed to the four bytes that the reader takes for this count.
    out.Put(static_cast<uint32_t>(trj.vFits.size()));
    for (const auto& level : trj.vFits) {
        // The record holds one frame count for all fits, so a level of another length would shift
        // everything read after it. Failing here comes before the file is written.
        if (level.size() != static_cast<std::size_t>(h.iNumFrames)) Fail("fitted trajectory: a fit misses frames");
        for (const ZdRigidFit& fit : level) PutFit(out, fit);
    }
    ZdWriteTextFile(path, out.bytes);
}

bool KeepsFitsOnly(const std::string& path)
{
    std::error_code ec;
    // Made absolute first because a bare file name has an empty parent path; it then resolves to
    // the current directory. If that fails, the answer is false.
    const std::filesystem::path dir = std::filesystem::absolute(path, ec).parent_path();
    return !ec && IsLiveScratchDir(dir.string());
}
