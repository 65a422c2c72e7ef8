// The plan of recovery (lifecycle/runjournal_plan.h): decisions only, made on
// what the directory's lookups answer; no file is touched here.
#include "lifecycle/runjournal_plan.h"

#include <algorithm>
#include <set>

namespace runjournal {

namespace {

using Kind = RecoveryAction::Kind;

bool Holds(const std::vector<FileId>& ids, const FileId& now, const DirLookups& dir)
{
    return std::any_of(ids.begin(), ids.end(), [&](const FileId& id) {
        return Recognise(id, now, dir.InodesProveIdentity()) == Recognised::Same;
    });
}

// The kept copies that carry the run's tag but that no line of its journal
// names, in front of the entries its journal names, as entries whose
// published files are unknown. Only this user's entries count (KeptCopy).
std::vector<Published> WithTaggedCopies(const JournalRecord& rec, const DirLookups& dir)
{
    std::vector<Published> published = rec.published;
    if (rec.tag.empty()) return published;
    std::set<std::string> named;
    for (const Published& p : rec.published) named.insert(p.backup);
    const std::string tail = ".old" + rec.tag;
    for (const std::string& entry : dir.Entries()) {
        if (entry.size() <= tail.size() + 1 || entry[0] != '.' || named.count(entry) > 0 ||
            entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0 || !dir.KeptCopy(entry, FileId{}))
            continue;
        std::string base = entry.substr(1, entry.size() - tail.size() - 1);
        // A name cut to its first characters cannot be told any more.
        if (base.size() >= kMaxBase) base.clear();
        published.insert(published.begin(), Published{base, entry, {}, {}});
    }
    return published;
}

// A file that the run displaced from one of its names by an exchange of
// names and did not give back (killed in between): found at the run's
// temporary name, as the line before the exchange recorded it, and neither
// one of the run's own published files nor a kept copy of its. It is
// another run's (one that took the name's claim over), and goes back under
// its name, which holds the run's file, before the run is undone.
struct Displaced {
    std::string temp;
    std::string name;
    FileId id;
};

std::vector<Displaced> DisplacedFiles(const JournalRecord& rec, const std::vector<Published>& published,
                                      const DirLookups& dir)
{
    std::vector<Displaced> found;
    // Without inode numbers that prove a file, nothing proves it another
    // run's: the temporary files are judged as ever.
    if (!dir.InodesProveIdentity()) return found;
    for (const auto& [temp, ids] : rec.temps) {
        const std::optional<TempSeen> seen = dir.Temp(temp);
        if (!seen) continue;
        const auto recordedHere = [&ids](const FileId& file) {
            return std::any_of(ids.begin(), ids.end(), [&](const FileId& id) { return id.SameFile(file); });
        };
        bool bOwn = false;
        const Published* at = nullptr;
        for (const Published& p : published) {
            bOwn = bOwn || std::any_of(p.ids.begin(), p.ids.end(), [&](const FileId& id) { return id.SameFile(seen->id); });
            if (!p.backup.empty()) {
                const std::optional<FileId> kept = dir.KeptCopy(p.backup, p.kept);
                bOwn = bOwn || (kept && kept->SameFile(seen->id));
            }
            const std::string stem = "." + p.name.substr(0, kMaxBase) + ".tmp";
            if (!p.name.empty() && temp.size() > stem.size() && temp.compare(0, stem.size(), stem) == 0) at = &p;
        }
        if (bOwn || at == nullptr) continue;
        const std::optional<FileId> now = dir.Entry(at->name);
        // The name holding the very file the run made at this temporary
        // name proves the exchange made: what the temporary name holds is
        // what the exchange took off the name, recorded or not (the name may
        // have changed hands between the record and the exchange, while the
        // run was stopped there).
        const bool bExchanged = now && recordedHere(*now);
        if (!bExchanged && !recordedHere(seen->id)) continue;
        if (now && !std::any_of(at->ids.begin(), at->ids.end(), [&](const FileId& id) { return id.SameFile(*now); }))
            continue;
        found.push_back({temp, at->name, seen->id});
    }
    return found;
}

// The directory as it is once the displaced files are back under their names.
class WithDisplacedBack final : public ForwardingLookups {
public:
    WithDisplacedBack(const DirLookups& dir, const std::vector<Displaced>& back) : ForwardingLookups(dir), back_(back) {}
    std::optional<FileId> Entry(const std::string& name) const override
    {
        for (const Displaced& d : back_)
            if (d.name == name) return d.id;
        return dir_.Entry(name);
    }
    std::optional<TempSeen> Temp(const std::string& name) const override
    {
        for (const Displaced& d : back_)
            if (d.temp == name) return std::nullopt;
        return dir_.Temp(name);
    }

private:
    const std::vector<Displaced>& back_;
};

}  // namespace

bool KeptCopyMayGo(const DirLookups& dir, const std::string& name, const std::string& backup, const FileId& keptId)
{
    if (name.empty() || backup.empty()) return false;
    const std::optional<FileId> now = dir.Entry(name);
    if (!now) return false;
    const std::optional<FileId> kept = dir.KeptCopy(backup, keptId);
    if (!kept) return false;
    // The kept copy's own device and inode, as a record without an mtime:
    // where inode numbers prove nothing, two names are never proven one file.
    const FileId keptFile{kept->dev, kept->ino, 0};
    return Recognise(keptFile, *now, dir.InodesProveIdentity()) == Recognised::Same ||
           (!dir.InodesProveIdentity() && dir.SameBytes(name, backup)) || dir.PublishedByCommittedRun(name, *now);
}

std::vector<RecoveryAction> PlanUndo(const std::vector<Published>& published, const std::string& why,
                                     const DirLookups& dir)
{
    std::vector<RecoveryAction> actions;
    for (auto it = published.rbegin(); it != published.rend(); ++it) {
        const Published& p = *it;
        const std::optional<FileId> now = p.name.empty() ? std::nullopt : dir.Entry(p.name);
        const bool bOurs = now && Holds(p.ids, *now, dir);
        const bool bKept = !p.backup.empty() && dir.KeptCopy(p.backup, p.kept).has_value();
        if (!p.name.empty() && (bOurs || (!now && bKept))) {
            if (bKept) actions.push_back({Kind::PutBack, p.name, p.backup, "", {}});
            else actions.push_back({Kind::RemovePublished, p.name, "", "", {}});
        } else if (bKept) {
            if (KeptCopyMayGo(dir, p.name, p.backup, p.kept)) actions.push_back({Kind::DropKept, p.name, p.backup, "", {}});
            else actions.push_back({Kind::LeaveKept, p.name, p.backup, why, {}});
        }
    }
    return actions;
}

std::vector<RecoveryAction> PlanEnding(const std::string& journalName, const std::string& run,
                                       const JournalRecord& rec, const DirLookups& seen)
{
    std::vector<RecoveryAction> actions;
    // A run that did not commit may have displaced another run's file; the
    // rest of the plan reads the directory as it is once that file is back.
    const std::vector<Displaced> displaced =
        seen.Committed(rec) ? std::vector<Displaced>() : DisplacedFiles(rec, WithTaggedCopies(rec, seen), seen);
    for (const Displaced& d : displaced) actions.push_back({Kind::PutBackDisplaced, d.name, d.temp, "", {}});
    const WithDisplacedBack dir(seen, displaced);
    const bool bCommitted = dir.Committed(rec);
    // A committed run's commit point goes last, once every other journal of
    // the run has been completed.
    if (bCommitted)
        for (const std::string& other : rec.others) actions.push_back({Kind::CompleteOther, other, "", "", {}});
    const std::vector<Published> published = WithTaggedCopies(rec, dir);
    if (bCommitted) {
        for (const Published& p : published)
            if (!p.backup.empty() && dir.KeptCopy(p.backup, p.kept))
                actions.push_back({Kind::DropKept, p.name, p.backup, "", {}});
    } else {
        const std::vector<RecoveryAction> undo = PlanUndo(
            published,
            "its name holds another file since the run (pid " + std::to_string(rec.owner.owner.pid) + ") ended", dir);
        actions.insert(actions.end(), undo.begin(), undo.end());
    }
    std::vector<RecoveryAction> putBack;
    for (const auto& [name, ids] : rec.temps) {
        const std::optional<TempSeen> temp = dir.Temp(name);
        if (!temp) continue;
        // The very file the run made (whoever owns it now: a temporary file
        // gets the owner of the file it is to replace), or, named before it
        // was made or where no id it has proves it, a temporary name of the
        // run's own holding this user's file.
        bool bKnown = false, bSame = false;
        for (const FileId& id : ids) {
            const Recognised r = Recognise(id, temp->id, dir.InodesProveIdentity());
            bKnown = bKnown || r != Recognised::Unknown;
            bSame = bSame || r == Recognised::Same;
        }
        const bool bOurs = bKnown ? bSame : temp->bMine;
        // A claim's temporary name may hold another run's live claim after
        // an exchange of names: only a file that names no other run goes.
        const std::optional<std::string> claimRun = dir.ClaimRunAt(name);
        if (bOurs && (!claimRun || *claimRun == run)) actions.push_back({Kind::RemoveTemp, name, "", "", {}});
        else if (bOurs) {
            // Another run's claim, at a temporary name of one of the run's
            // claims: back under that claim's name once the run's own goes.
            for (const std::string& claim : rec.claims)
                if (name.size() > claim.size() + 4 && name.compare(0, claim.size() + 4, claim + ".tmp") == 0)
                    putBack.push_back({Kind::PutBackClaim, name, claim, "", {}});
        }
    }
    actions.push_back({Kind::DropClaims, run, "", "", rec.claims});
    actions.insert(actions.end(), putBack.begin(), putBack.end());
    actions.push_back({Kind::RemoveJournal, journalName, "", "", {}});
    const bool bEmpty = rec.tag.empty() && published.empty() && rec.temps.empty() && rec.claims.empty() &&
                        rec.others.empty() && rec.version >= 2;
    if (!bEmpty) actions.push_back({bCommitted ? Kind::SayCompleted : Kind::SayUndone, "", "", "", {}});
    return actions;
}

}  // namespace runjournal
