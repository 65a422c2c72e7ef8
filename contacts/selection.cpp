/*
 * Turns a selection string into a list of node ids. Both entry points first feed every atom record
 * to an indexer, which reduces the structure to its distinct residues, segments and residue
 * numbers; the evaluation then works on that index alone. The clauses are applied from left to
 * right to one ordered working list, each adding residues to it or removing them, so their order
 * changes the result. A malformed clause or an empty final list goes to Fail.
 */
#include "contacts/selection.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <list>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "structure/pdbfile.h"
#include "util/format.h"
#include "util/strings.h"
#include "util/error.h"

namespace {

// The first three vectors share one index r and grow together, one entry per node id; the last two
// are independent lists of distinct values.
struct ResidueIndex {
    std::vector<std::string> vsIds;           // node ids, first appearance
    std::vector<std::string> vsSegOfId;       // parallel: segment of the first record
    std::vector<std::string> vsPosOfId;       // parallel: residue number of the first record
    std::vector<std::string> vsSegments;      // distinct segments, first appearance
    std::vector<std::string> vsPositions;     // distinct residue numbers, first appearance
};

// Every atom record of a structure, in file order, indexed.
class ResidueIndexer {
public:
    void Add(const PdbAtomRecord& rec)
    {
        std::string id = MakeNodeId(rec);
        if (ids_.insert(id).second) {
            idx_.vsIds.push_back(id);
            idx_.vsSegOfId.push_back(rec.sSegment);
            idx_.vsPosOfId.push_back(rec.sResNum);
        }
        if (segs_.insert(rec.sSegment).second) idx_.vsSegments.push_back(rec.sSegment);
        if (poss_.insert(rec.sResNum).second) idx_.vsPositions.push_back(rec.sResNum);
    }
    // Call once, after the last Add: the lists are moved out while the sets still remember what
    // was seen, so a later Add of a known residue would not list it again.
    ResidueIndex Take() { return std::move(idx_); }

private:
    ResidueIndex idx_;
    std::unordered_set<std::string> ids_, segs_, poss_;
};

struct Field {
    std::vector<std::string> items;
    bool exclude = false;
};

// Reads a segments or positions field into its items and mode.
Field ReadField(const std::string& field, const std::string& what, const std::string& clause)
{
    bool open = StrContains(field, "("), close = StrContains(field, ")");
    Field f;
    if (open != close) Fail("error: invalid " + what + " field in passed selection string: " + clause);
    if (open) {
        // In parentheses a "!" makes the list an exclusion and takes precedence over "@"; one of
        // the two must be there. "!(3|7)" gives the items 3 and 7 with exclude set.
        if (StrContains(field, "!"))
            f.exclude = true;
        else if (!StrContains(field, "@"))
            Fail("error: invalid " + what + " field " + field + " in passed selection string: " + clause);
        std::string rest = field;
        for (const char* c : {"!", "@", "(", ")"}) rest = ReplaceAll(rest, c, "");
        f.items = Split(rest, "|");
    } else {
        if (StrContains(field, "|"))
            Fail("error: invalid " + what + " field " + field + " in passed selection string: " + clause);
        // Without parentheses the whole field is a single item, so "1-10" arrives here intact and
        // is taken apart as a range by the caller.
        f.items = {field};
    }
    return f;
}

// Decimal integer of a range end: optional sign and the digits up to the
// first other character; the empty text reads as 0. Saturates at the int range.
long long RangeNumber(const std::string& text)
{
    std::size_t k = 0;
    bool neg = false;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) neg = text[k++] == '-';
    long long v = 0;
    for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k) {
        v = v * 10 + (text[k] - '0');
        // Clamping after each digit keeps the next v * 10 well inside long long, however long the
        // text is: 99999999999 ends as 2147483647.
        if (v > 2147483647LL) v = 2147483647LL;
    }
    return neg ? -v : v;
}

// A residue-number text that IntToString would write for some integer: the
// value, when it is one.
bool CanonicalNumber(const std::string& text, long long& value)
{
    std::size_t k = 0;
    bool neg = false;
    if (!text.empty() && text[0] == '-') {
        neg = true;
        k = 1;
    }
    // Refuses an empty text and a lone "-", and with at most ten digits v cannot overflow before
    // the range test at the end.
    if (k >= text.size() || text.size() - k > 10) return false;
    // "0" passes, but "007" and "-0" do not, since no integer is written that way; a range
    // therefore never matches them.
    if (text[k] == '0' && (text.size() - k > 1 || neg)) return false;
    long long v = 0;
    for (; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9') return false;
        v = v * 10 + (text[k] - '0');
    }
    // Set before the range test, so value is meaningful only when the result is true: 9999999999
    // is stored and then refused.
    value = neg ? -v : v;
    return value >= -2147483648LL && value <= 2147483647LL;
}

// An ordered set of node ids with removal from any place.
class WorkingList {
public:
    void Add(const std::string& id)
    {
        if (where_.count(id)) return;
        order_.push_back(id);
        where_[id] = std::prev(order_.end());
    }
    void Remove(const std::string& id)
    {
        auto it = where_.find(id);
        if (it == where_.end()) return;
        order_.erase(it->second);
        where_.erase(it);
    }
    std::vector<std::string> Items() const { return {order_.begin(), order_.end()}; }
    bool Empty() const { return order_.empty(); }

private:
    std::list<std::string> order_;
    std::unordered_map<std::string, std::list<std::string>::iterator> where_;
};

// The selection evaluated over the residues of `idx` (of the file `pdbFile`).
std::vector<std::string> Select(const ResidueIndex& idx, const std::string& pdbFile, std::string selection);

}  // namespace

std::vector<std::string> SelectResidues(std::string pdbFile, std::string selection)
{
    ResidueIndexer index;
    ReadPdbAtomsOfFile(pdbFile, pdbFile, PdbRecordCheck::Refuse, [&index](const PdbAtom& atom) { index.Add(atom.rec); },
                       "unable to read file: " + pdbFile);
    return Select(index.Take(), pdbFile, std::move(selection));
}

std::vector<std::string> SelectResidues(const PdbStructure& structure, std::string selection)
{
    ResidueIndexer index;
    for (const PdbAtom& atom : structure.Atoms()) index.Add(atom.rec);
    return Select(index.Take(), structure.FileName(), std::move(selection));
}

namespace {

std::vector<std::string> Select(const ResidueIndex& idx, const std::string& pdbFile, std::string selection)
{
    selection = ReplaceAll(selection, " ", "");
    std::vector<std::string> clauses = StrContains(selection, ";") ? Split(selection, ";")
                                                                   : std::vector<std::string>{selection};
    WorkingList work;
    for (std::string clause : clauses) {
        // Read before the two words are stripped below, as nothing would tell a removal from an
        // addition afterwards. A clause with neither word adds.
        bool del = StrContains(clause, "del");
        clause = ReplaceAll(clause, "add", "");
        clause = ReplaceAll(clause, "del", "");
        std::vector<std::string> fields = Split(clause, "/");
        // "/A/5" splits into an empty text, "A" and "5", hence three fields with the segments at 1
        // and the positions at 2.
        if (fields.size() != 3) Fail("error: invalid selection string: " + clause);

        Field seg = ReadField(fields[1], "segments", clause);
        for (const auto& item : seg.items)
            if (StrContains(item, "-"))
                Fail("error: invalid segments field " + item + " in passed selection string: " + clause);

        Field pos = ReadField(fields[2], "positions", clause);
        std::vector<std::string> plain;
        std::vector<std::pair<long long, long long>> ranges;
        for (const auto& item : pos.items) {
            // Items without a "-" stay text and must equal a residue number of the file character
            // for character; only ranges compare as integers.
            if (!StrContains(item, "-")) {
                plain.push_back(item);
                continue;
            }
            std::vector<std::string> ends = Split(item, "-");
            if (ends.size() != 2 || !IsNumber(ends[0]) || !IsNumber(ends[1]))
                Fail("error: invalid positions field " + item + " in passed selection string: " + clause);
            // Every number from the first to the second, both included; a
            // range whose second number is smaller stands for no number.
            ranges.emplace_back(RangeNumber(ends[0]), RangeNumber(ends[1]));
        }

        // Filters the values found in the file, so a requested value that the file lacks is no
        // error by itself. For "!(3|5-7)" over 3, 5, 7 and 9, the plain item lists 3, the range
        // lists 5 and 7, and exclude leaves 9. A "*" takes every value, in exclude mode too.
        auto selectValues = [](const std::vector<std::string>& fileValues, const std::vector<std::string>& items,
                               bool exclude, const std::vector<std::pair<long long, long long>>& rs) {
            std::unordered_set<std::string> itemSet(items.begin(), items.end());
            std::unordered_set<std::string> out;
            bool all = itemSet.count("*") > 0;
            for (const auto& v : fileValues) {
                bool listed = itemSet.count(v) > 0;
                long long num = 0;
                if (!listed && !rs.empty() && CanonicalNumber(v, num))
                    for (const auto& [a, b] : rs)
                        if (num >= a && num <= b) {
                            listed = true;
                            break;
                        }
                if (all || (exclude ? !listed : listed)) out.insert(v);
            }
            return out;
        };
        // Segments pass no ranges and so match by exact text only.
        std::unordered_set<std::string> segSel = selectValues(idx.vsSegments, seg.items, seg.exclude, {});
        std::unordered_set<std::string> posSel = selectValues(idx.vsPositions, plain, pos.exclude, ranges);

        // A residue must match in both segment and position. Walking the ids in index order makes
        // the additions of one clause follow the file.
        for (std::size_t r = 0; r < idx.vsIds.size(); ++r) {
            if (!segSel.count(idx.vsSegOfId[r]) || !posSel.count(idx.vsPosOfId[r])) continue;
            if (del)
                work.Remove(idx.vsIds[r]);
            else
                work.Add(idx.vsIds[r]);
        }
    }
    // Only the final list is tested: a clause may match nothing, or empty the list for a later one
    // to refill.
    if (work.Empty())
        Fail("error: selection string: " + selection + " does not select any residues in file: " + pdbFile);
    return work.Items();
}

}  // namespace
