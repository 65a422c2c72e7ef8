/*
 * Holds, for pairs of named statistics, tables of how often each pair of values occurred, and
 * walks, looks up, sums and scales them. The tables exist in one of three forms: packed rows,
 * frame rows whose tables are counted when a walk reaches them, or a source that produces them on
 * request. OpenCursor chooses the cursor for the form, and Gathered turns a walk of tables back
 * into packed rows. Tables ascend by name pair and cells by (x, y); binary search, summing and
 * hinted map inserts depend on that order. Cursors refer to the object they walk, which must
 * outlive them unchanged.
 */
#include "network/trjstat_pairs.h"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace {

using Cell = TrjStatPairs::Cell;

// Orders cells by x, then y, as a map keyed by the pair does: (1, 5) comes before (2, 0), and (2,
// 0) before (2, 3). When neither of two cells is before the other, they are the same cell.
bool CellBefore(float x1, float y1, float x2, float y2) { return x1 < x2 || (!(x2 < x1) && y1 < y2); }

// The counted form needs this: with a repeated name, two pairs of columns would claim the same
// table.
bool NamesUnique(const std::vector<std::string>& names)
{
    std::vector<std::string_view> sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

// The positions of the names ordered by name (and position among equal names).
std::vector<std::size_t> ByName(const std::vector<std::string>& names)
{
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    return order;
}

// The frame rows of the counted form as ranks into each statistic's distinct
// values (ascending, as the tables' keys order them), statistic by statistic,
// and the count of each rank; the joint table of two statistics is counted
// from their two rank columns.
class RankedColumns {
public:
    // Needs at least one frame, which AddFrameRows ensures by ignoring empty rows. Ranks are
    // stored column by column, so a pair reads two contiguous runs. A column 5, 2, 5 gives the
    // distinct values 2, 5, the ranks 1, 0, 1 and the counts 1, 2.
    explicit RankedColumns(const FrameStatRows& rows) : width_(rows.names.size()), frames_(rows.Frames())
    {
        distinct_.resize(width_);
        rank_.resize(width_ * frames_);
        single_.resize(width_);
        std::vector<float> column(frames_);
        for (std::size_t i = 0; i < width_; ++i) {
            // Converts before looking for distinct values, so integers that become the same float
            // share one rank, just as they would share one cell in the map form.
            for (std::size_t f = 0; f < frames_; ++f) column[f] = static_cast<float>(rows.values[f * width_ + i]);
            std::vector<float>& d = distinct_[i];
            d = column;
            std::sort(d.begin(), d.end());
            d.erase(std::unique(d.begin(), d.end()), d.end());
            std::uint32_t* ranks = &rank_[i * frames_];
            std::vector<std::uint64_t>& counts = single_[i];
            counts.assign(d.size(), 0);
            for (std::size_t f = 0; f < frames_; ++f) {
                ranks[f] = static_cast<std::uint32_t>(std::lower_bound(d.begin(), d.end(), column[f]) - d.begin());
                ++counts[ranks[f]];
            }
        }
    }

    // What a walk of pairs reuses from pair to pair: cursors of their own,
    // each with its own scratch, may walk one RankedColumns side by side.
    struct Scratch {
        // All zero between pairs; Pair relies on this and restores it.
        std::vector<std::uint64_t> dense;
        std::vector<std::uint64_t> touched;
    };

    // emit(x, y, count) for the value pairs statistics i and j took, ascending.
    template <class Emit>
    void Pair(std::size_t i, std::size_t j, Scratch& scratch, Emit&& emit) const
    {
        std::vector<std::uint64_t>& dense_ = scratch.dense;
        std::vector<std::uint64_t>& touched_ = scratch.touched;
        const std::vector<float>& di = distinct_[i];
        const std::vector<float>& dj = distinct_[j];
        // Saves the joint count. If the first statistic is fixed at 4 and the second took 1 twice
        // and 3 once, the cells are (4, 1) with 2 and (4, 3) with 1.
        if (di.size() == 1 || dj.size() == 1) {
            // One statistic kept one value: the other's counts are the pair's.
            const bool firstFixed = di.size() == 1;
            const std::vector<std::uint64_t>& counts = single_[firstFixed ? j : i];
            for (std::size_t r = 0; r < counts.size(); ++r)
                if (counts[r] != 0) emit(firstFixed ? di[0] : di[r], firstFixed ? dj[r] : dj[0], counts[r]);
            return;
        }
        // A cell is known by its two ranks, the first in the high half: the
        // keys ascend as the cells do.
        const auto key = [](std::uint64_t ri, std::uint64_t rj) { return ri << 32 | rj; };
        // Splits a key back into ranks and emits their values. Ranks 2 and 3 are packed as 2 *
        // 2^32 + 3, so sorting plain integers sorts by the first rank and then the second.
        const auto at = [&](std::uint64_t k, std::uint64_t n) { emit(di[k >> 32], dj[k & 0xffffffffu], n); };
        const std::uint32_t* ri = &rank_[i * frames_];
        const std::uint32_t* rj = &rank_[j * frames_];
        const std::uint64_t width = dj.size();
        const std::uint64_t cells = static_cast<std::uint64_t>(di.size()) * width;
        touched_.clear();
        // A small grid is counted directly, a large one by sorting a key per frame. 200 by 300
        // distinct values make 60000 cells and use the grid; 300 by 300 make 90000 and are sorted.
        if (cells <= kDenseCells) {
            // Grows and never shrinks. Since the counters are all zero here, a different row width
            // from the previous pair does no harm.
            if (dense_.size() < cells) dense_.resize(cells, 0);
            for (std::size_t f = 0; f < frames_; ++f)
                if (dense_[ri[f] * width + rj[f]]++ == 0) touched_.push_back(key(ri[f], rj[f]));
            // Sorts the cells that were met, not the whole grid, so a sparse table costs little.
            std::sort(touched_.begin(), touched_.end());
            for (std::uint64_t k : touched_) {
                std::uint64_t& n = dense_[(k >> 32) * width + (k & 0xffffffffu)];
                at(k, n);
                // Without this reset the next pair would start from old counts and would also
                // leave the cell out of touched_, which takes a cell only when its counter was 0.
                n = 0;
            }
            return;
        }
        for (std::size_t f = 0; f < frames_; ++f) touched_.push_back(key(ri[f], rj[f]));
        std::sort(touched_.begin(), touched_.end());
        // Equal keys now lie together, and the length of a run is the count: keys 7, 7, 9 give 2
        // and 1.
        for (std::size_t a = 0, b = 0; a < touched_.size(); a = b) {
            while (b < touched_.size() && touched_[b] == touched_[a]) ++b;
            at(touched_[a], b - a);
        }
    }

private:
    // 65536 counters of 8 bytes, so each scratch grid stays within 512 KiB.
    static constexpr std::uint64_t kDenseCells = 1u << 16;
    std::size_t width_ = 0, frames_ = 0;
    std::vector<std::vector<float>> distinct_;
    std::vector<std::uint32_t> rank_;
    std::vector<std::vector<std::uint64_t>> single_;
};

// The value a count is stored as: the count, or its percentage of `frames`.
float StoredCount(std::uint64_t n, bool scaled, float frames)
{
    // A count of 3 in 12 frames is stored as 25 when scaled and as 3 otherwise; frames is ignored
    // in the second case.
    const float count = static_cast<float>(n);
    return scaled ? count / frames * 100.0f : count;
}

// The position of a name in the list, or the list's size.
std::size_t PositionOf(const std::vector<std::string>& names, const std::string& name)
{
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}


// Compares by first name and then second, the order of a map keyed by the name pair. Every merge
// and early stop below uses this order.
bool KeyBefore(std::string_view a1, std::string_view b1, std::string_view a2, std::string_view b2)
{
    return a1 < a2 || (a1 == a2 && b1 < b2);
}

// The tables of several inputs summed cell by cell, walked side by side.
class SummedSource : public TrjStatPairs::Source {
public:
    // Runs the whole merge once just to count the distinct name pairs, because inputs may share
    // some of them. Tables() can then answer without a walk.
    SummedSource(std::vector<TrjStatPairs> inputs, float divisor) : inputs_(std::move(inputs)), divisor_(divisor)
    {
        const std::unique_ptr<TrjStatPairs::Cursor> walk = Open();
        std::string_view a, b;
        std::span<const Cell> cells;
        while (walk->Next(a, b, cells)) ++tables_;
    }
    std::size_t Tables() const override { return tables_; }
    std::unique_ptr<TrjStatPairs::Cursor> Open() const override;

private:
    // Owned here because the cursors opened on the inputs may point into them; the source must
    // therefore outlive its cursors.
    std::vector<TrjStatPairs> inputs_;
    float divisor_;
    std::size_t tables_ = 0;
};

// A merge of ascending cursors: each input waits at its current table until that name pair is the
// least one left, and the waiting tables with equal keys are then merged by cell in the same way.
class SummedCursor : public TrjStatPairs::Cursor {
public:
    SummedCursor(const std::vector<TrjStatPairs>& inputs, float divisor) : divisor_(divisor)
    {
        for (const TrjStatPairs& in : inputs) {
            Input& i = inputs_.emplace_back();
            i.cursor = in.OpenCursor();
            // Loads the first table of each input, so Next can compare keys at once.
            Advance(i);
        }
    }
    bool Next(std::string_view& first, std::string_view& second, std::span<const Cell>& cells) override
    {
        const Input* least = nullptr;
        for (const Input& i : inputs_)
            if (i.live && (least == nullptr || KeyBefore(i.a, i.b, least->a, least->b))) least = &i;
        if (least == nullptr) return false;
        // Copies the names, since advancing the inputs below may invalidate the views that least
        // holds.
        first_.assign(least->a);
        second_.assign(least->b);
        // The inputs of this key, in input order, each with its next cell.
        at_.clear();
        for (std::size_t k = 0; k < inputs_.size(); ++k)
            if (inputs_[k].live && inputs_[k].a == first_ && inputs_[k].b == second_) at_.push_back({k, 0});
        out_.clear();
        for (;;) {
            const Cell* low = nullptr;
            for (const auto& [k, c] : at_) {
                const std::span<const Cell>& in = inputs_[k].cells;
                if (c < in.size() && (low == nullptr || CellBefore(in[c].x, in[c].y, low->x, low->y))) low = &in[c];
            }
            if (low == nullptr) break;
            const Cell cell = *low;
            float sum = 0.0f;
            // Adds in input order, which keeps the rounding of the float sum the same from walk to
            // walk.
            for (auto& [k, c] : at_) {
                const std::span<const Cell>& in = inputs_[k].cells;
                // The cell is the least one left, so "not after it" means equal to it.
                if (c < in.size() && !CellBefore(cell.x, cell.y, in[c].x, in[c].y)) {
                    sum += in[c].value;
                    ++c;
                }
            }
            // An input without the cell counts as 0: values 2 and 4 with divisor 2 give 3, while a
            // 2 found in one input alone gives 1.
            out_.push_back({cell.x, cell.y, sum / divisor_});
        }
        // Must wait until the cells are merged, as their spans may end with the step. Inputs with
        // a later key stay where they are.
        for (const auto& [k, c] : at_) Advance(inputs_[k]);
        first = first_;
        second = second_;
        cells = out_;
        return true;
    }

private:
    struct Input {
        std::unique_ptr<TrjStatPairs::Cursor> cursor;
        bool live = false;
        std::string_view a, b;
        std::span<const Cell> cells;
    };
    // At the end of an input live turns false, which keeps its stale views out of the key
    // searches.
    static void Advance(Input& i) { i.live = i.cursor->Next(i.a, i.b, i.cells); }

    float divisor_;
    std::vector<Input> inputs_;
    std::vector<std::pair<std::size_t, std::size_t>> at_;
    std::string first_, second_;
    std::vector<Cell> out_;
};

std::unique_ptr<TrjStatPairs::Cursor> SummedSource::Open() const
{
    return std::make_unique<SummedCursor>(inputs_, divisor_);
}

}  // namespace

// Takes no table from the source here; the source is asked when a walk, a lookup or the size needs
// it.
TrjStatPairs TrjStatPairs::FromSource(std::shared_ptr<const Source> source)
{
    TrjStatPairs out;
    out.source_ = std::move(source);
    return out;
}

// A table records just the end of its cells, and its beginning is the end of the table before it.
// Ends 3 and 5 mean cells 0 to 2 and 3 to 4, so begin_ has to be carried from table to table.
class TrjStatPairs::RowsCursor : public Cursor {
public:
    explicit RowsCursor(const TrjStatPairs& p) : p_(p) {}
    bool Next(std::string_view& first, std::string_view& second, std::span<const Cell>& cells) override
    {
        if (t_ == p_.tables_.size()) return false;
        const Tab& t = p_.tables_[t_++];
        first = p_.names_[t.a];
        second = p_.names_[t.b];
        cells = std::span<const Cell>(p_.cells_.data() + begin_, t.end - begin_);
        begin_ = t.end;
        return true;
    }

private:
    const TrjStatPairs& p_;
    std::size_t t_ = 0;
    std::uint64_t begin_ = 0;
};

// The counted form's tables, counted one at a time as they are reached: those
// whose first statistic is one of the positions [first, last) of the names in
// name order.
class TrjStatPairs::CountedCursor : public Cursor {
public:
    CountedCursor(const TrjStatPairs& p, std::shared_ptr<const RankedColumns> ranked,
                  std::shared_ptr<const std::vector<std::size_t>> order, std::size_t first, std::size_t last)
        : p_(p), ranked_(std::move(ranked)), order_(std::move(order)), i_(first), last_(last)
    {
    }
    bool Next(std::string_view& first, std::string_view& second, std::span<const Cell>& cells) override
    {
        const std::vector<std::string>& names = p_.counted_.names;
        const std::vector<std::size_t>& order = *order_;
        // i_ and j_ survive between calls, so the loops resume behind the last table returned.
        for (; i_ < last_; ++i_, j_ = 0) {
            for (; j_ < order.size(); ++j_) {
                // Both loops follow name order, which makes the keys ascend, while the test on
                // positions keeps each pair once. For the list b, a, c the order is 1, 0, 2 and
                // the tables are (a, c), (b, a), (b, c).
                const std::size_t a = order[i_], b = order[j_];
                if (b <= a) continue;  // the earlier statistic of the list first
                ++j_;
                cells_.clear();
                ranked_->Pair(a, b, scratch_, [&](float x, float y, std::uint64_t n) {
                    cells_.push_back({x, y, StoredCount(n, p_.scaled_, p_.frames_)});
                });
                // The names are views into the walked object, but the cells lie in this cursor's
                // buffer and are overwritten by the next call.
                first = names[a];
                second = names[b];
                cells = cells_;
                return true;
            }
        }
        return false;
    }

private:
    const TrjStatPairs& p_;
    std::shared_ptr<const RankedColumns> ranked_;
    std::shared_ptr<const std::vector<std::size_t>> order_;
    std::size_t i_, last_, j_ = 0;
    RankedColumns::Scratch scratch_;
    std::vector<Cell> cells_;
};

// Splits the counted tables into one run per first statistic. The runs in sequence give the same
// tables as OpenAll, and they share one ranking, so the columns are sorted once. A run can be
// empty: the last statistic of the list is never first in a pair.
class TrjStatPairs::CountedRunsOf : public Runs {
public:
    explicit CountedRunsOf(const TrjStatPairs& p)
        : p_(p), ranked_(std::make_shared<const RankedColumns>(p.counted_)),
          order_(std::make_shared<const std::vector<std::size_t>>(ByName(p.counted_.names)))
    {
    }
    std::size_t Count() const override { return order_->size(); }
    std::unique_ptr<Cursor> Open(std::size_t run) const override
    {
        // Gives the cursor a scratch of its own over shared, constant ranks, so several runs can
        // be walked side by side. The run must be below Count().
        return std::make_unique<CountedCursor>(p_, ranked_, order_, run, run + 1);
    }
    std::unique_ptr<Cursor> OpenAll() const
    {
        return std::make_unique<CountedCursor>(p_, ranked_, order_, 0, order_->size());
    }

private:
    const TrjStatPairs& p_;
    std::shared_ptr<const RankedColumns> ranked_;
    std::shared_ptr<const std::vector<std::size_t>> order_;
};

// Null for the other two forms, so callers need OpenCursor as their fallback. The runs refer to
// this object and must not outlive it.
std::shared_ptr<const TrjStatPairs::Runs> TrjStatPairs::CountedRuns() const
{
    if (!Counted()) return nullptr;
    return std::make_shared<CountedRunsOf>(*this);
}

std::unique_ptr<TrjStatPairs::Cursor> TrjStatPairs::OpenCursor() const
{
    if (Sourced()) return source_->Open();
    // The CountedRunsOf is temporary, but the cursor shares ownership of its ranks and order and
    // stays valid after it is gone.
    if (Counted()) return CountedRunsOf(*this).OpenAll();
    return std::make_unique<RowsCursor>(*this);
}

// Produces every table and copies those asked for into packed rows, with values as they stand,
// percentages included. Keys without a table are ignored, and (b, a) does not select (a, b).
TrjStatPairs TrjStatPairs::Selected(const std::set<Key>& keys) const
{
    return Gathered([&](const TableFn& add) {
        ForEachTable([&](const std::string& a, const std::string& b, std::span<const Cell> cells) {
            if (keys.count({a, b}) != 0) add(a, b, cells);
        });
    });
}

// Stays lazy: each later walk merges the inputs again. A divisor of 1 gives plain sums, the number
// of inputs gives means.
TrjStatPairs TrjStatPairs::Summed(std::vector<TrjStatPairs> inputs, float divisor)
{
    return FromSource(std::make_shared<SummedSource>(std::move(inputs), divisor));
}

std::size_t TrjStatPairs::size() const
{
    if (Sourced()) return source_->Tables();
    if (!Counted()) return tables_.size();
    const std::size_t w = counted_.names.size();
    // Each unordered pair of statistics has one table, so 4 statistics make 6 and none has to be
    // counted.
    return w * (w - 1) / 2;
}

void TrjStatPairs::clear() { *this = TrjStatPairs(); }

void TrjStatPairs::ForEachTable(const TableFn& fn) const
{
    if (!Sourced() && !Counted()) {
        std::uint64_t begin = 0;
        for (const Tab& t : tables_) {
            fn(names_[t.a], names_[t.b], std::span<const Cell>(cells_.data() + begin, t.end - begin));
            begin = t.end;
        }
        return;
    }
    const std::unique_ptr<Cursor> walk = OpenCursor();
    std::string_view a, b;
    std::span<const Cell> cells;
    // The callback takes strings while cursors return views; these two are reused so that their
    // storage can serve all tables.
    std::string first, second;
    while (walk->Next(a, b, cells)) {
        first.assign(a);
        second.assign(b);
        fn(first, second, cells);
    }
}

// A linear walk, since a source offers no direct access. A null out asks whether the table exists;
// otherwise out must be empty on entry.
bool TrjStatPairs::FindInSource(const std::string& first, const std::string& second, Table* out) const
{
    const std::unique_ptr<Cursor> walk = source_->Open();
    std::string_view a, b;
    std::span<const Cell> cells;
    while (walk->Next(a, b, cells)) {
        if (KeyBefore(a, b, first, second)) continue;
        if (a != first || b != second) return false;  // the tables ascend: it is not there
        if (out != nullptr)
            for (const Cell& c : cells) out->emplace_hint(out->end(), std::make_pair(c.x, c.y), c.value);
        return true;
    }
    return false;
}

bool TrjStatPairs::Find(const std::string& first, const std::string& second, Table& out) const
{
    out.clear();
    if (Sourced()) return FindInSource(first, second, &out);
    if (Counted()) {
        const std::vector<std::string>& names = counted_.names;
        const std::size_t a = PositionOf(names, first), b = PositionOf(names, second);
        // A missing name has position names.size(). The first test rejects a missing first name,
        // equal names and the reversed order; the second rejects a missing second name.
        if (a >= b || b == names.size()) return false;
        // Counts this one pair straight from the frames, which avoids ranking all the statistics
        // for a single lookup.
        std::map<std::pair<float, float>, std::uint64_t> counts;
        const std::size_t w = names.size();
        for (std::size_t f = 0, n = counted_.Frames(); f < n; ++f)
            ++counts[{static_cast<float>(counted_.values[f * w + a]), static_cast<float>(counted_.values[f * w + b])}];
        for (const auto& [cell, n] : counts) out.emplace_hint(out.end(), cell, StoredCount(n, scaled_, frames_));
        return true;
    }
    const std::size_t t = TableOf(first, second);
    if (t == tables_.size()) return false;
    const std::uint64_t begin = t == 0 ? 0 : tables_[t - 1].end;
    for (std::uint64_t c = begin; c < tables_[t].end; ++c)
        out.emplace_hint(out.end(), std::make_pair(cells_[c].x, cells_[c].y), cells_[c].value);
    return true;
}

// Binary search over the packed tables, with tables_.size() meaning not found. It compares names
// and not ids, because ids follow the order of first use and not the alphabet.
std::size_t TrjStatPairs::TableOf(const std::string& first, const std::string& second) const
{
    const auto it = std::lower_bound(tables_.begin(), tables_.end(), std::tie(first, second),
                                     [this](const Tab& t, const std::tuple<const std::string&, const std::string&>& k) {
                                         return std::tie(names_[t.a], names_[t.b]) < k;
                                     });
    if (it == tables_.end() || names_[it->a] != first || names_[it->b] != second) return tables_.size();
    return static_cast<std::size_t>(it - tables_.begin());
}

bool TrjStatPairs::Contains(const std::string& first, const std::string& second) const
{
    if (Sourced()) return FindInSource(first, second, nullptr);
    if (Counted()) {
        const std::size_t a = PositionOf(counted_.names, first), b = PositionOf(counted_.names, second);
        // Nothing is counted: with at least one frame, every pair in list order has a table.
        return a < b && b < counted_.names.size();
    }
    return TableOf(first, second) != tables_.size();
}

// Keys and cells arrive ascending, so each insert is hinted at the end and needs no search from
// the root.
TrjStatPairs::MapForm TrjStatPairs::ToMap() const
{
    MapForm out;
    ForEachTable([&out](const std::string& a, const std::string& b, std::span<const Cell> cells) {
        Table& t = out.emplace_hint(out.end(), std::piecewise_construct, std::forward_as_tuple(a, b),
                                    std::tuple<>())
                       ->second;
        for (const Cell& c : cells) t.emplace_hint(t.end(), std::make_pair(c.x, c.y), c.value);
    });
    return out;
}

// The map already has the order that packed rows need. Empty tables are kept, and values are
// copied unscaled.
TrjStatPairs TrjStatPairs::FromMap(const MapForm& tables)
{
    return Gathered([&tables](const TableFn& add) {
        std::vector<Cell> cells;
        for (const auto& [key, table] : tables) {
            cells.clear();
            for (const auto& [cell, value] : table) cells.push_back({cell.first, cell.second, value});
            add(key.first, key.second, cells);
        }
    });
}

// Stores tables in the order walk adds them, without checking: walk must give ascending keys, each
// once. The Builder serves just to number the names, so 4 statistics in 6 tables store 4 names.
TrjStatPairs TrjStatPairs::Gathered(const std::function<void(const TableFn&)>& walk)
{
    TrjStatPairs out;
    Builder ids(Builder::Repeat::First);
    walk([&out, &ids](const std::string& first, const std::string& second, std::span<const Cell> cells) {
        out.cells_.insert(out.cells_.end(), cells.begin(), cells.end());
        // The cells are appended first, so cells_.size() is the end of this table.
        out.tables_.push_back({ids.Intern(first), ids.Intern(second), out.cells_.size()});
    });
    out.names_ = std::move(ids.names_);
    return out;
}

void TrjStatPairs::AddFrameRows(FrameStatRows rows)
{
    // Returns before the names are taken, so empty rows leave the object as it was.
    if (rows.Frames() == 0) return;
    // Into an empty object the rows are moved uncounted; the counting waits for a cursor or a
    // lookup.
    if (!Counted() && !Sourced() && tables_.empty() && NamesUnique(rows.names)) {
        counted_ = std::move(rows);
        scaled_ = false;
        return;
    }
    // The same names in the same order allow rows to be appended. Once scaled, the frame count is
    // fixed and this path is closed.
    if (Counted() && !scaled_ && counted_.names == rows.names) {
        counted_.values.insert(counted_.values.end(), rows.values.begin(), rows.values.end());
        return;
    }
    // Tables of other statistics, or names met twice: counted as the map form
    // counts them.
    MapForm tables = ToMap();
    const std::size_t w = rows.names.size();
    for (std::size_t f = 0, n = rows.Frames(); f < n; ++f) {
        // A repeated name sends several column pairs to one table: for a, a, b each frame adds
        // once to (a, a) and twice to (a, b).
        const std::int32_t* row = &rows.values[f * w];
        for (std::size_t i = 0; i < w; ++i)
            for (std::size_t j = i + 1; j < w; ++j)
                tables[{rows.names[i], rows.names[j]}][{static_cast<float>(row[i]), static_cast<float>(row[j])}] +=
                    1.0f;
    }
    *this = FromMap(tables);
}

void TrjStatPairs::ScaleToPercent(float frames)
{
    if (Sourced()) Pack();
    if (Counted()) {
        // Records the scale and leaves the rows alone; StoredCount applies it whenever a table is
        // read.
        if (!scaled_) {
            scaled_ = true;
            frames_ = frames;
            return;
        }
        // A second scaling works on the percentages, so the first is written into cells before the
        // loop: 25 scaled by 50 frames becomes 50.
        Pack();
    }
    for (Cell& c : cells_) c.value = c.value / frames * 100.0f;
}

// Turns any form into packed rows, with a pending scale applied to the values. Gathered finishes
// reading the old form before the assignment replaces it.
void TrjStatPairs::Pack()
{
    *this = Gathered([this](const TableFn& add) { ForEachTable(add); });
}

// ---- Builder ----

std::uint32_t TrjStatPairs::Builder::Intern(std::string_view name)
{
    const auto it = ids_.find(name);
    if (it != ids_.end()) return it->second;
    // An id is the name's position in names_, which is what lets tables refer to names by number.
    const auto id = static_cast<std::uint32_t>(names_.size());
    names_.emplace_back(name);
    ids_.emplace(names_.back(), id);
    return id;
}

// Strictly after: a repeated key gives false and so leads to the map form.
bool TrjStatPairs::Builder::KeyAfterLast(std::string_view first, std::string_view second) const
{
    if (tables_.empty()) return true;
    const std::string_view a = names_[tables_.back().a], b = names_[tables_.back().b];
    return a < first || (a == first && b < second);
}

// Leaves the packed form for good until Finish, once input arrives out of order. current_ ends at
// the last table, so an AddCell in progress continues there; map nodes do not move, which keeps
// the pointer valid.
void TrjStatPairs::Builder::ToMapForm()
{
    std::uint64_t begin = 0;
    current_ = nullptr;
    for (const TrjStatPairs::Tab& t : tables_) {
        Table& table = map_.emplace_hint(map_.end(), std::piecewise_construct,
                                         std::forward_as_tuple(names_[t.a], names_[t.b]), std::tuple<>())
                           ->second;
        for (std::uint64_t c = begin; c < t.end; ++c)
            table.emplace_hint(table.end(), std::make_pair(cells_[c].x, cells_[c].y), cells_[c].value);
        begin = t.end;
        current_ = &table;
    }
    mapped_ = true;
    tables_ = {};
    cells_ = {};
    names_ = {};
    ids_ = {};
}

// Appends to packed rows as long as keys and cells ascend. The first step back or repeat moves
// everything into maps, which sort the input and settle repeats.
void TrjStatPairs::Builder::Add(std::string_view first, std::string_view second, float x, float y, float value)
{
    if (!mapped_) {
        const bool sameKey = !tables_.empty() && names_[tables_.back().a] == first && names_[tables_.back().b] == second;
        if (sameKey) {
            const Cell& last = cells_.back();
            if (CellBefore(last.x, last.y, x, y)) {
                cells_.push_back({x, y, value});
                tables_.back().end = cells_.size();
                return;
            }
        } else if (KeyAfterLast(first, second)) {
            // The end already includes the cell pushed on the next line.
            tables_.push_back({Intern(first), Intern(second), cells_.size() + 1});
            cells_.push_back({x, y, value});
            return;
        }
        ToMapForm();
    }
    Table& table = map_[{std::string(first), std::string(second)}];
    // For a cell given as 5 and then 7, Last keeps 7 and First keeps 5. The choice is made per
    // cell, so new cells still join an earlier table.
    if (repeat_ == Repeat::Last) {
        table[{x, y}] = value;
    } else {
        table.emplace(std::make_pair(x, y), value);
    }
}

void TrjStatPairs::Builder::BeginTable(std::string_view first, std::string_view second)
{
    if (!mapped_) {
        if (KeyAfterLast(first, second)) {
            // Begin and end coincide, so the table is empty until AddCell moves its end, and it is
            // kept even if no cell follows.
            tables_.push_back({Intern(first), Intern(second), cells_.size()});
            return;
        }
        ToMapForm();
    }
    const auto [it, inserted] = map_.try_emplace({std::string(first), std::string(second)});
    // Under First a repeated table gets a null current_, which makes AddCell drop its cells. Under
    // Last the earlier table is continued, not emptied, and equal cells are overwritten.
    current_ = inserted || repeat_ == Repeat::Last ? &it->second : nullptr;
}

// Needs a BeginTable before it, as the cell goes to the table opened last.
void TrjStatPairs::Builder::AddCell(float x, float y, float value)
{
    if (!mapped_) {
        const TrjStatPairs::Tab& t = tables_.back();
        // True while the open table is empty, when the last stored cell belongs to another table
        // and must not be compared. With ends 3 and 3 the new cell takes index 3 and the end
        // becomes 4.
        const bool first = t.end == (tables_.size() == 1 ? 0 : tables_[tables_.size() - 2].end);
        if (first || CellBefore(cells_.back().x, cells_.back().y, x, y)) {
            cells_.push_back({x, y, value});
            tables_.back().end = cells_.size();
            return;
        }
        ToMapForm();
    }
    if (current_ == nullptr) return;
    if (repeat_ == Repeat::Last) {
        (*current_)[{x, y}] = value;
    } else {
        current_->emplace(std::make_pair(x, y), value);
    }
}

// Hands over the result and resets the builder with its repeat rule kept, so it can start on
// another set. Both forms of input end as packed rows.
TrjStatPairs TrjStatPairs::Builder::Finish()
{
    if (mapped_) {
        TrjStatPairs out = FromMap(map_);
        *this = Builder(repeat_);
        return out;
    }
    TrjStatPairs out;
    out.names_ = std::move(names_);
    out.tables_ = std::move(tables_);
    out.cells_ = std::move(cells_);
    *this = Builder(repeat_);
    return out;
}
