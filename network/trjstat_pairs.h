// The joint tables of the trajectory statistics (mTrjStatsPair), packed.
//
// Every pair of statistics has a table of the value pairs its frames took,
// so that L statistics make L (L - 1) / 2 tables. Held as maps keyed by
// strings they take hundreds of bytes a cell; here they are one of two packed
// forms, walked in the order of the stored file (keys ascending, then the
// cells of a key ascending):
//  - counted: the statistic names once and one row of whole-number values per
//    frame. The tables are counted from the rows as they are walked, one table
//    at a time, and never held whole;
//  - rows: interned statistic names, one row of two name ids per table and
//    one flat row of (value, value, percentage) per cell, as a file gives them.
//  - sourced: the tables stay where they were read from (a network file) and
//    are read again, as they are walked, each time they are walked; what
//    holds them says how many there are.
// The map form is made only where a command reads the tables by key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The statistics of a run of frames: the statistic names once, and one row of
// whole-number values per frame (frame after frame, names.size() values each).
struct FrameStatRows {
    std::vector<std::string> names;
    std::vector<std::int32_t> values;
    std::size_t Frames() const { return names.empty() ? 0 : values.size() / names.size(); }
};

class TrjStatPairs {
public:
    using Key = std::pair<std::string, std::string>;
    using Table = std::map<std::pair<float, float>, float>;
    using MapForm = std::map<Key, Table>;
    struct Cell {
        float x = 0.0f, y = 0.0f, value = 0.0f;
    };
    // fn(first statistic, second statistic, the cells of their table ascending).
    using TableFn = std::function<void(const std::string&, const std::string&, std::span<const Cell>)>;

    // A walk over the tables, one at a time in file order: Next gives the
    // next table (its views hold until the next call), false at the end.
    class Cursor {
    public:
        virtual ~Cursor() = default;
        virtual bool Next(std::string_view& first, std::string_view& second, std::span<const Cell>& cells) = 0;
    };
    // Tables held elsewhere, in ascending order of their keys and of their
    // cells, each key and cell once: every Open walks them anew.
    class Source {
    public:
        virtual ~Source() = default;
        virtual std::size_t Tables() const = 0;
        virtual std::unique_ptr<Cursor> Open() const = 0;
    };
    static TrjStatPairs FromSource(std::shared_ptr<const Source> source);

    // The counted form's tables as runs of file order, one per first
    // statistic of the keys (Count() of them, in order), each walked by a
    // cursor of its own: cursors of different runs may walk side by side on
    // threads, while the tables stay as they are. Null for the other forms.
    class Runs {
    public:
        virtual ~Runs() = default;
        virtual std::size_t Count() const = 0;
        virtual std::unique_ptr<Cursor> Open(std::size_t run) const = 0;
    };
    std::shared_ptr<const Runs> CountedRuns() const;
    bool Sourced() const { return source_ != nullptr; }
    // A walk over the tables of any form, in file order; the tables must not
    // change while it lasts.
    std::unique_ptr<Cursor> OpenCursor() const;

    // The tables of the given keys alone, held (rows form): what a command
    // that reads some tables by key keeps of them, in one walk.
    TrjStatPairs Selected(const std::set<Key>& keys) const;

    // The tables of the inputs summed cell by cell in input order (as
    // `sum[key][cell] += value` from 0 for each input in turn), every sum
    // divided by `divisor`: a sourced form that walks the inputs side by
    // side, without holding their tables.
    static TrjStatPairs Summed(std::vector<TrjStatPairs> inputs, float divisor);

    bool empty() const { return size() == 0; }
    std::size_t size() const;  // the number of tables
    void clear();

    // Every table in file order.
    void ForEachTable(const TableFn& fn) const;

    // The table of a key into `out`; false when there is none.
    bool Find(const std::string& first, const std::string& second, Table& out) const;
    bool Contains(const std::string& first, const std::string& second) const;

    MapForm ToMap() const;
    static TrjStatPairs FromMap(const MapForm& tables);

    // Adds one count of 1 per frame of the rows to the table of every pair of
    // the rows' statistics (the earlier statistic of the list first) at the
    // pair of the frame's values: as `table[{a, b}][{va, vb}] += 1` for each
    // frame and pair, with whole-number counts.
    void AddFrameRows(FrameStatRows rows);

    // Every value divided by `frames` and times 100 (counts into percentages).
    void ScaleToPercent(float frames);

    bool operator==(const TrjStatPairs& other) const { return ToMap() == other.ToMap(); }

private:
    struct Tab {
        std::uint32_t a, b;
        std::uint64_t end;  // one past the table's last cell
    };

public:

    // Makes the rows form from tables given as a file gives them, one cell at
    // a time or one table after the other. Tables and cells in ascending
    // order are appended as they come; anything else is settled as the map
    // form settles it, by `repeat`:
    //  - Last: `map[key][cell] = value` for each cell (the text file's rows);
    //  - First: the first table of a key and the first value of a cell stay
    //    (emplaced tables, as the binary archive's maps are read).
    class Builder {
    public:
        enum class Repeat { Last, First };
        explicit Builder(Repeat repeat) : repeat_(repeat) {}

        void Add(std::string_view first, std::string_view second, float x, float y, float value);
        void BeginTable(std::string_view first, std::string_view second);
        void AddCell(float x, float y, float value);
        TrjStatPairs Finish();

    private:
        std::uint32_t Intern(std::string_view name);
        bool KeyAfterLast(std::string_view first, std::string_view second) const;
        void ToMapForm();

        Repeat repeat_;
        struct NameHash {
            using is_transparent = void;
            std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
        };
        std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> ids_;
        std::vector<std::string> names_;
        std::vector<TrjStatPairs::Tab> tables_;
        std::vector<Cell> cells_;
        bool mapped_ = false;
        MapForm map_;
        Table* current_ = nullptr;  // the map form's table being read, null: skipped
        friend class TrjStatPairs;
    };

private:
    class RowsCursor;
    class CountedCursor;
    class CountedRunsOf;
    bool Counted() const { return !counted_.names.empty(); }
    bool FindInSource(const std::string& first, const std::string& second, Table* out) const;
    void Pack();  // the counted form into the rows form
    // The position of a key's table in the rows form, or the number of tables.
    std::size_t TableOf(const std::string& first, const std::string& second) const;
    // The rows form of the tables that `walk` hands to the function it is
    // given, one after the other in ascending order.
    static TrjStatPairs Gathered(const std::function<void(const TableFn&)>& walk);

    // Rows form.
    std::vector<std::string> names_;
    std::vector<Tab> tables_;
    std::vector<Cell> cells_;
    // Counted form (names unique); with `scaled_` a count becomes a
    // percentage of `frames_` as it is walked.
    FrameStatRows counted_;
    // Sourced form.
    std::shared_ptr<const Source> source_;
    bool scaled_ = false;
    float frames_ = 1.0f;
};
