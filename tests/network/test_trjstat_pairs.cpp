// The packed joint tables of the trajectory statistics against the map form
// they stand for: counted from frame rows, read from rows of a file, looked
// up by key, scaled to percentages.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "network/trjstat_pairs.h"

namespace {

using MapForm = TrjStatPairs::MapForm;

// The tables walked in file order, one entry per cell: what a writer gets.
using Walk = std::vector<std::tuple<std::string, std::string, float, float, float>>;

Walk WalkOf(const TrjStatPairs& pairs, std::size_t* emptyTables = nullptr)
{
    Walk out;
    pairs.ForEachTable([&](const std::string& a, const std::string& b, std::span<const TrjStatPairs::Cell> cells) {
        if (cells.empty() && emptyTables != nullptr) ++*emptyTables;
        for (const auto& c : cells) out.emplace_back(a, b, c.x, c.y, c.value);
    });
    return out;
}

Walk WalkOf(const MapForm& map)
{
    Walk out;
    for (const auto& [key, table] : map)
        for (const auto& [cell, value] : table) out.emplace_back(key.first, key.second, cell.first, cell.second, value);
    return out;
}

// The literal rule: one count of 1 for each frame and each pair of statistics
// (the earlier of the list first) at the pair of the frame's values.
void LiteralCount(MapForm& map, const FrameStatRows& rows)
{
    const std::size_t w = rows.names.size();
    for (std::size_t f = 0; f < rows.Frames(); ++f)
        for (std::size_t i = 0; i < w; ++i)
            for (std::size_t j = i + 1; j < w; ++j)
                map[{rows.names[i], rows.names[j]}][{float(rows.values[f * w + i]), float(rows.values[f * w + j])}] +=
                    1.0f;
}

void LiteralScale(MapForm& map, float frames)
{
    for (auto& [key, table] : map)
        for (auto& [cell, value] : table) value = value / frames * 100.0f;
}

// Statistic names as the frames name them: network statistics and ligand
// statistics whose names share prefixes, in list (not name) order.
std::vector<std::string> RandomNames(std::mt19937& rng, std::size_t n, bool repeats)
{
    static const char* const kStems[] = {"Links", "Hubs", "Comm1Links", "A:L:2001Links", "A:L:2001HLinks",
                                         "A:L:201ShellNodes", "B:?:7CommHubs", "A:L:2001", "Z"};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < n; ++i) {
        std::string name = kStems[rng() % std::size(kStems)];
        if (!repeats || rng() % 4 != 0) name += std::to_string(i);
        names.push_back(name);
    }
    return names;
}

FrameStatRows RandomRows(std::mt19937& rng, const std::vector<std::string>& names, std::size_t frames)
{
    FrameStatRows rows{names, {}};
    // Statistics that keep one value, take a few or take hundreds.
    std::vector<int> spread(names.size());
    for (int& s : spread) s = std::vector<int>{1, 1, 3, 8, 400}[rng() % 5];
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t i = 0; i < names.size(); ++i) rows.values.push_back(int(rng() % unsigned(spread[i])) * 2 - 3);
    return rows;
}

}  // namespace

TEST(TrjStatPairs, CountedTablesEqualTheLiteralMapsInValuesAndOrder)
{
    std::mt19937 rng(48);
    for (int round = 0; round < 120; ++round) {
        const bool repeats = round % 5 == 4;  // names met twice: the map form merges their tables
        const std::vector<std::string> names = RandomNames(rng, 1 + rng() % 14, repeats);
        TrjStatPairs packed;
        MapForm literal;
        std::size_t frames = 0;
        // Blocks of frames, one after the other, as the worker threads hand them on.
        for (int block = 0, blocks = 1 + int(rng() % 3); block < blocks; ++block) {
            const FrameStatRows rows = RandomRows(rng, names, rng() % 9);
            frames += rows.Frames();
            LiteralCount(literal, rows);
            packed.AddFrameRows(rows);
        }
        ASSERT_EQ(WalkOf(packed), WalkOf(literal)) << "round " << round;
        ASSERT_EQ(packed.size(), literal.size()) << "round " << round;
        if (frames > 0) {
            LiteralScale(literal, float(frames));
            packed.ScaleToPercent(float(frames));
            ASSERT_EQ(WalkOf(packed), WalkOf(literal)) << "round " << round;
        }
        EXPECT_TRUE(packed.ToMap() == literal);

        // Every key looked up, in both orders, and keys that are none.
        std::vector<std::string> probe = names;
        probe.push_back("Nothing");
        for (const std::string& a : probe)
            for (const std::string& b : probe) {
                TrjStatPairs::Table table;
                const auto it = literal.find({a, b});
                ASSERT_EQ(packed.Contains(a, b), it != literal.end()) << a << " " << b;
                ASSERT_EQ(packed.Find(a, b, table), it != literal.end()) << a << " " << b;
                if (it != literal.end()) {
                    ASSERT_EQ(table, it->second) << a << " " << b;
                }
            }

        // The map form taken back, and its rows looked up as the file's.
        const TrjStatPairs back = TrjStatPairs::FromMap(literal);
        ASSERT_EQ(WalkOf(back), WalkOf(literal));
        for (const auto& [key, table] : literal) {
            TrjStatPairs::Table found;
            ASSERT_TRUE(back.Find(key.first, key.second, found));
            ASSERT_EQ(found, table);
        }
    }
}

// Scaled twice, and counted on after a scaling: as the maps would be.
TEST(TrjStatPairs, CountedTablesScaledTwiceOrCountedOnFollowTheMaps)
{
    std::mt19937 rng(7);
    const std::vector<std::string> names = RandomNames(rng, 6, false);
    const FrameStatRows first = RandomRows(rng, names, 5), second = RandomRows(rng, names, 3);
    TrjStatPairs packed;
    MapForm literal;
    packed.AddFrameRows(first);
    LiteralCount(literal, first);
    packed.ScaleToPercent(5.0f);
    LiteralScale(literal, 5.0f);
    packed.ScaleToPercent(4.0f);
    LiteralScale(literal, 4.0f);
    EXPECT_EQ(WalkOf(packed), WalkOf(literal));
    packed.AddFrameRows(second);
    LiteralCount(literal, second);
    EXPECT_EQ(WalkOf(packed), WalkOf(literal));

    // Rows of other statistics added to counted tables.
    TrjStatPairs mixed;
    MapForm mixedLiteral;
    const FrameStatRows other = RandomRows(rng, RandomNames(rng, 4, false), 4);
    for (const FrameStatRows* rows : {&first, &other, &second}) {
        mixed.AddFrameRows(*rows);
        LiteralCount(mixedLiteral, *rows);
    }
    EXPECT_EQ(WalkOf(mixed), WalkOf(mixedLiteral));
}

// The readers' rules for rows out of order or given twice: a text file's
// rows set cells (the last value stays, tables of a key merge); a binary
// file's tables are emplaced (the first table of a key and the first value of
// a cell stay). In-order rows, the usual file, take the packed path.
TEST(TrjStatPairs, BuiltFromRowsAsTheMapsTakeThem)
{
    std::mt19937 rng(3);
    const std::vector<std::string> names = {"A", "B", "Links", "A:L:1Links", "Hubs"};
    for (int round = 0; round < 300; ++round) {
        const bool sorted = round % 3 == 0;
        // A list of tables of random cells, in key order or not.
        std::vector<std::pair<TrjStatPairs::Key, std::vector<TrjStatPairs::Cell>>> tables;
        for (int t = 0, n = int(rng() % 7); t < n; ++t) {
            std::vector<TrjStatPairs::Cell> cells;
            for (int c = 0, m = int(rng() % 5); c < m; ++c)
                cells.push_back({float(rng() % 3), float(rng() % 3) / 2.0f, float(rng() % 100)});
            tables.emplace_back(TrjStatPairs::Key{names[rng() % names.size()], names[rng() % names.size()]}, cells);
        }
        if (sorted) {
            MapForm unique;
            for (const auto& [key, cells] : tables)
                for (const auto& c : cells) unique[key][{c.x, c.y}] = c.value;
            tables.clear();
            for (const auto& [key, table] : unique) {
                std::vector<TrjStatPairs::Cell> cells;
                for (const auto& [cell, v] : table) cells.push_back({cell.first, cell.second, v});
                tables.emplace_back(key, cells);
            }
        }

        MapForm setLiteral, emplaceLiteral;
        TrjStatPairs::Builder text(TrjStatPairs::Builder::Repeat::Last), binary(TrjStatPairs::Builder::Repeat::First);
        for (const auto& [key, cells] : tables) {
            TrjStatPairs::Table read;
            binary.BeginTable(key.first, key.second);
            for (const auto& c : cells) {
                setLiteral[key][{c.x, c.y}] = c.value;
                read.emplace(std::make_pair(c.x, c.y), c.value);
                text.Add(key.first, key.second, c.x, c.y, c.value);
                binary.AddCell(c.x, c.y, c.value);
            }
            emplaceLiteral.emplace(key, read);
        }
        std::size_t emptyTables = 0;
        const TrjStatPairs fromText = text.Finish(), fromBinary = binary.Finish();
        ASSERT_EQ(WalkOf(fromText), WalkOf(setLiteral)) << "round " << round;
        ASSERT_EQ(fromText.size(), setLiteral.size()) << "round " << round;
        ASSERT_EQ(WalkOf(fromBinary, &emptyTables), WalkOf(emplaceLiteral)) << "round " << round;
        ASSERT_EQ(fromBinary.size(), emplaceLiteral.size()) << "round " << round;
        std::size_t literalEmpty = 0;
        for (const auto& [key, table] : emplaceLiteral) literalEmpty += table.empty() ? 1 : 0;
        ASSERT_EQ(emptyTables, literalEmpty) << "round " << round;
        ASSERT_TRUE(fromBinary.ToMap() == emplaceLiteral) << "round " << round;
    }
}

TEST(TrjStatPairs, EmptyAndClearedTablesHoldNothing)
{
    TrjStatPairs pairs;
    EXPECT_TRUE(pairs.empty());
    pairs.AddFrameRows(FrameStatRows{{"Links"}, {4, 5}});  // one statistic: no pair
    EXPECT_TRUE(pairs.empty());
    EXPECT_TRUE(WalkOf(pairs).empty());
    pairs.AddFrameRows(FrameStatRows{{"Links", "Hubs"}, {}});  // no frame
    EXPECT_TRUE(pairs.empty());
    TrjStatPairs two;
    two.AddFrameRows(FrameStatRows{{"Links", "Hubs"}, {4, 1}});
    EXPECT_EQ(two.size(), 1u);
    EXPECT_EQ(WalkOf(two), (Walk{{"Links", "Hubs", 4.0f, 1.0f, 1.0f}}));
    two.clear();
    EXPECT_TRUE(two.empty() && WalkOf(two).empty());
}

namespace {

// Tables held elsewhere: a map form walked anew by every cursor, counting
// its walks.
class MapSource : public TrjStatPairs::Source {
public:
    explicit MapSource(MapForm map) : map_(std::move(map)) {}
    std::size_t Tables() const override { return map_.size(); }
    std::unique_ptr<TrjStatPairs::Cursor> Open() const override
    {
        ++walks;
        struct Walker : TrjStatPairs::Cursor {
            explicit Walker(const MapForm& m) : it(m.begin()), end(m.end()) {}
            bool Next(std::string_view& a, std::string_view& b, std::span<const TrjStatPairs::Cell>& cells) override
            {
                if (it == end) return false;
                a = it->first.first;
                b = it->first.second;
                held.clear();
                for (const auto& [cell, value] : it->second) held.push_back({cell.first, cell.second, value});
                cells = held;
                ++it;
                return true;
            }
            MapForm::const_iterator it, end;
            std::vector<TrjStatPairs::Cell> held;
        };
        return std::make_unique<Walker>(map_);
    }
    mutable int walks = 0;

private:
    MapForm map_;
};

// Random tables over some of the names: the cells' values take -0 and 0
// as keys too (one key of the map form).
MapForm RandomTables(std::mt19937& rng, const std::vector<std::string>& names)
{
    MapForm map;
    const float keys[] = {-0.0f, 0.0f, 1.0f, 2.5f, -3.0f, 7.0f};
    for (std::size_t a = 0; a < names.size(); ++a)
        for (std::size_t b = 0; b < names.size(); ++b) {
            if (a == b || rng() % 3 == 0) continue;
            auto& table = map[{names[a], names[b]}];
            for (int c = int(rng() % 5); c > 0; --c)
                table[{keys[rng() % 6], keys[rng() % 6]}] += float(rng() % 1000) / 7.0f;
        }
    return map;
}

// The same tables in each of the forms a network holds them in.
std::vector<TrjStatPairs> EveryForm(const MapForm& map)
{
    std::vector<TrjStatPairs> out;
    out.push_back(TrjStatPairs::FromMap(map));
    out.push_back(TrjStatPairs::FromSource(std::make_shared<MapSource>(map)));
    return out;
}

}  // namespace

// Tables read again from where they are held answer every question as the
// rows form of the same tables does, and what a command keeps of them by
// key is what it would read.
TEST(TrjStatPairs, SourcedTablesAnswerAsTheRowsForm)
{
    std::mt19937 rng(31);
    for (int round = 0; round < 40; ++round) {
        const std::vector<std::string> names = RandomNames(rng, 1 + rng() % 9, false);
        const MapForm map = RandomTables(rng, names);
        const TrjStatPairs rows = TrjStatPairs::FromMap(map);
        auto source = std::make_shared<MapSource>(map);
        const TrjStatPairs sourced = TrjStatPairs::FromSource(source);
        ASSERT_EQ(sourced.size(), map.size());
        ASSERT_EQ(WalkOf(sourced), WalkOf(map));
        ASSERT_TRUE(sourced.ToMap() == map);
        std::vector<std::string> probe = names;
        probe.push_back("Nothing");
        std::set<TrjStatPairs::Key> wanted;
        for (const std::string& a : probe)
            for (const std::string& b : probe) {
                TrjStatPairs::Table fromRows, fromSource;
                ASSERT_EQ(sourced.Contains(a, b), rows.Contains(a, b)) << a << " " << b;
                ASSERT_EQ(sourced.Find(a, b, fromSource), rows.Find(a, b, fromRows)) << a << " " << b;
                ASSERT_EQ(fromSource, fromRows);
                if (rng() % 3 == 0) wanted.emplace(a, b);
            }
        MapForm literal;
        for (const auto& key : wanted)
            if (map.count(key) != 0) literal[key] = map.at(key);
        const int walks = source->walks;
        const TrjStatPairs kept = sourced.Selected(wanted);
        EXPECT_EQ(source->walks, walks + 1) << "one walk keeps them";
        ASSERT_EQ(WalkOf(kept), WalkOf(literal));
        // A cursor of each form walks what ForEachTable walks.
        for (const TrjStatPairs* p : {&rows, &sourced, &kept}) {
            Walk walked;
            const auto cursor = p->OpenCursor();
            std::string_view a, b;
            std::span<const TrjStatPairs::Cell> cells;
            while (cursor->Next(a, b, cells))
                for (const auto& c : cells) walked.emplace_back(std::string(a), std::string(b), c.x, c.y, c.value);
            ASSERT_EQ(walked, WalkOf(*p));
        }
        // Scaled, or counted on: as the rows form.
        TrjStatPairs scaledRows = rows, scaledSourced = sourced;
        scaledRows.ScaleToPercent(7.0f);
        scaledSourced.ScaleToPercent(7.0f);
        ASSERT_EQ(WalkOf(scaledSourced), WalkOf(scaledRows));
        const FrameStatRows more = RandomRows(rng, names, 3);
        TrjStatPairs onRows = rows, onSourced = sourced;
        onRows.AddFrameRows(more);
        onSourced.AddFrameRows(more);
        ASSERT_EQ(WalkOf(onSourced), WalkOf(onRows));
    }
}

// The tables of several networks summed cell by cell, as a consensus sums
// them, walked side by side: the literal sum in input order, from 0, over the
// map form, then divided.
TEST(TrjStatPairs, SummedTablesEqualTheLiteralSumsOfTheMaps)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 60; ++round) {
        const std::vector<std::string> names = RandomNames(rng, 1 + rng() % 7, false);
        const std::size_t count = 1 + rng() % 5;
        MapForm literal;
        std::vector<TrjStatPairs> inputs;
        for (std::size_t k = 0; k < count; ++k) {
            MapForm map = RandomTables(rng, names);
            // A counted input too: a network made in memory.
            if (rng() % 4 == 0) {
                map.clear();
                FrameStatRows frames = RandomRows(rng, names, 1 + rng() % 4);
                LiteralCount(map, frames);
                TrjStatPairs counted;
                counted.AddFrameRows(frames);
                inputs.push_back(counted);
            } else {
                const std::vector<TrjStatPairs> forms = EveryForm(map);
                inputs.push_back(forms[rng() % forms.size()]);
            }
            for (const auto& [key, table] : map) {
                auto& sums = literal[key];
                for (const auto& [cell, value] : table) sums[cell] += value;
            }
        }
        const float n = float(count);
        for (auto& [key, table] : literal)
            for (auto& [cell, value] : table) value = value / n;
        const TrjStatPairs summed = TrjStatPairs::Summed(inputs, n);
        ASSERT_EQ(summed.size(), literal.size()) << "round " << round;
        // Bit for bit, -0 keys included: the walk compares floats by value,
        // so the keys are compared by their bits too.
        const Walk got = WalkOf(summed), want = WalkOf(literal);
        ASSERT_EQ(got, want) << "round " << round;
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(std::signbit(std::get<2>(got[i])), std::signbit(std::get<2>(want[i])));
            ASSERT_EQ(std::signbit(std::get<3>(got[i])), std::signbit(std::get<3>(want[i])));
        }
        ASSERT_EQ(WalkOf(summed), WalkOf(summed)) << "walked again";
    }
}
