/*
 * Checks the colour and size class names that GetColorClasses and GetSizeClasses give to nodes and
 * links. Each test opens an EnvScope, then fills a VGRClass by hand through SetValue or takes the
 * fixture network, and compares the returned map of item to class name with literal names. A
 * random test compares both functions with band tables that are written out as plain conditions,
 * so the expectation does not share arithmetic with the code under test. Colours depend on the
 * sign of a value, while sizes go by its magnitude.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "output/colors.h"
#include "script_fixture.h"

namespace {

using scriptfix::EnvScope;

// One item with one value in the value source of (key, kind).
struct ColourCase {
    // Selects the value map, together with kind. The hub keys hforce, hfreq and hpert have one map
    // whatever the kind.
    const char* key;
    const char* kind;
    float value;
    const char* expected;
};

// Stores v where the class functions look for it under this key and kind. The hub keys ignore
// kind, and outval and consurf share one map. A key that matches no branch stores nothing, which
// leaves the item without a value.
void SetValue(VGRClass& net, const std::string& key, const std::string& kind, const std::string& item, float v)
{
    const bool link = kind == "link";
    // Cluster and community numbers are integers, so the cast drops any fraction; the rows that
    // use these keys hold whole numbers.
    if (key == "cls") (link ? net.mLinkCluster : net.mNodeCluster)[item] = static_cast<int>(v);
    else if (key == "comm") (link ? net.mLinkComm : net.mNodeComm)[item] = static_cast<int>(v);
    else if (key == "force") (link ? net.mLinkForce : net.mNodeForce)[item] = v;
    else if (key == "hforce") net.mHubForce[item] = v;
    else if (key == "freq") (link ? net.mLinkFreq : net.mNodeFreq)[item] = v;
    else if (key == "hfreq") net.mHubFreq[item] = v;
    else if (key == "rec") (link ? net.mLinkRec : net.mNodeRec)[item] = v;
    else if (key == "outval" || key == "consurf") (link ? net.mLinkOutVal : net.mNodeOutVal)[item] = v;
    else if (key == "lpert") (link ? net.mLinkPert : net.mNodePert)[item] = v;
    else if (key == "hpert") net.mHubPert[item] = v;
}

TEST(ColorClasses, BandsByKey)
{
    EnvScope env;
    // Every ordered comparison with NaN is false, so such a value falls through a chain of range
    // checks and needs a defined class of its own.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Bands include their lower edge and exclude the upper one, except that the top band is open.
    // Forces are scaled by ten first: 0.95 becomes 9.5 and stays in 0 to 10, 1.0 becomes 10 and
    // moves up, 12.3 becomes 123 and lands in the top band. Conservation values are rounded: 4.5
    // gives 5, 9.4 gives 9, while 9.5 rounds to 10, which is out of range and gives 0. Palette
    // numbers wrap as (n - 1) % 62 + 1, so 70 gives 8, 124 gives 62 and 125 gives 1.
    const ColourCase cases[] = {
        {"force", "link", 0.95f, "color_value_from_0_to_10"},
        {"force", "link", 1.0f, "color_value_from_10_to_20"},
        {"force", "link", 8.9f, "color_value_from_80_to_90"},
        {"force", "link", 9.0f, "color_value_from_90_to_100"},
        {"force", "link", 12.3f, "color_value_from_90_to_100"},
        {"hforce", "node", 4.0f, "color_value_from_40_to_50"},
        {"freq", "link", 90.0f, "color_value_from_90_to_100"},
        {"freq", "link", 100.0f, "color_value_from_90_to_100"},
        {"freq", "node", 89.99f, "color_value_from_80_to_90"},
        {"hfreq", "node", 55.0f, "color_value_from_50_to_60"},
        {"rec", "node", 10.0f, "color_value_from_10_to_20"},
        {"rec", "link", 9.999f, "color_value_from_0_to_10"},
        {"lpert", "link", 0.0f, "color_pert_zero"},
        {"lpert", "link", 25.0f, "color_pert_pos_25_50"},
        {"lpert", "node", -25.0f, "color_pert_neg_25_50"},
        {"lpert", "link", -0.1f, "color_pert_neg_0_25"},
        {"lpert", "link", 150.0f, "color_pert_pos_75_100"},
        {"lpert", "link", 0.01f, "color_pert_pos_0_25"},
        {"hpert", "node", -75.0f, "color_pert_neg_75_100"},
        {"hpert", "node", 50.0f, "color_pert_pos_50_75"},
        {"consurf", "node", 4.5f, "color_consurf_5"},
        {"consurf", "node", 9.4f, "color_consurf_9"},
        {"consurf", "node", 9.5f, "color_consurf_0"},
        {"consurf", "link", -3.0f, "color_consurf_0"},
        {"consurf", "link", -0.4f, "color_consurf_0"},
        {"cls", "link", 5.0f, "color_num_5"},
        {"comm", "node", 62.0f, "color_num_62"},
        // Numbers above the palette wrap onto 1..62.
        {"comm", "node", 70.0f, "color_num_8"},
        {"comm", "link", 63.0f, "color_num_1"},
        {"cls", "node", 124.0f, "color_num_62"},
        {"cls", "node", 125.0f, "color_num_1"},
        // Values in no band take the lowest band.
        {"comm", "node", -4.0f, "color_num_0"},
        {"outval", "node", -35.0f, "color_value_from_0_to_10"},
        {"outval", "link", nan, "color_value_from_0_to_10"},
        {"force", "node", nan, "color_value_from_0_to_10"},
        {"lpert", "link", nan, "color_pert_zero"},
        {"consurf", "node", nan, "color_consurf_0"},
    };
    for (const ColourCase& c : cases) {
        // A new network for each row keeps a value stored by an earlier row from answering for
        // this one.
        VGRClass net;
        const std::string item = std::string(c.kind) == "link" ? MakeLinkKey("A:P:D1", "A:P:E2") : "A:P:D1";
        SetValue(net, c.key, c.kind, item, c.value);
        // The functions take kind before key, the reverse of SetValue. Both are strings, so a swap
        // would still compile.
        const auto classes = GetColorClasses({item}, net, c.kind, c.key);
        // Stops here on a wrong count, before at() below could throw for a missing item.
        ASSERT_EQ(classes.size(), 1u);
        EXPECT_EQ(classes.at(item), c.expected) << c.key << " " << c.kind << " " << c.value;
    }
}

// An item without a value must still get an entry, because callers look up a class for each item
// they pass. The expected class is the lowest band of the key's own family, such as
// color_pert_zero for lpert, and an unknown key falls back to the value bands.
TEST(ColorClasses, ItemsWithoutValueAndKeysWithoutSource)
{
    EnvScope env;
    VGRClass net = scriptfix::MakeNetwork();
    const std::string missing = "Z:Z:Q1";
    const struct {
        const char* key;
        const char* kind;
        const char* expected;
    } cases[] = {
        {"comm", "node", "color_num_0"},
        {"force", "node", "color_value_from_0_to_10"},
        {"lpert", "node", "color_pert_zero"},
        {"consurf", "node", "color_consurf_0"},
        // Link kinds of the hub keys find no values at all.
        {"hforce", "link", "color_value_from_0_to_10"},
        {"hfreq", "link", "color_value_from_0_to_10"},
        {"hpert", "link", "color_pert_zero"},
        // Keys that select no values still give a defined colour.
        {"cons", "node", "color_value_from_0_to_10"},
        {"bogus", "link", "color_value_from_0_to_10"},
    };
    for (const auto& c : cases) {
        // The link rows use a real link of the network, so their result comes from the key and not
        // from an unknown item.
        const std::string item = std::string(c.kind) == "link" ? net.vsLinks[0] : missing;
        const auto classes = GetColorClasses({item}, net, c.kind, c.key);
        EXPECT_EQ(classes.at(item), c.expected) << c.key << " " << c.kind;
    }
    // A kind other than link or node has no values but still a class.
    EXPECT_EQ(GetColorClasses({scriptfix::kD10}, net, "hub", "force").at(scriptfix::kD10), "color_value_from_0_to_10");
    // With no items there is nothing to classify, and the map stays empty even for a valid key.
    EXPECT_TRUE(GetColorClasses({}, net, "node", "force").empty());
}

TEST(ColorClasses, EmptyKeySelectsNoValues)
{
    EnvScope env;
    VGRClass net = scriptfix::MakeNetwork();
    // The global mode names a real key while the call passes an empty one. The expected class is
    // the one for an item without a value: the argument counts, not the global mode.
    vgrenv.sColorMode = "rec";
    EXPECT_EQ(GetColorClasses({scriptfix::kK11}, net, "node", "").at(scriptfix::kK11), "color_value_from_0_to_10");
}

TEST(ColorClasses, DuplicatesGiveOneEntry)
{
    EnvScope env;
    VGRClass net = scriptfix::MakeNetwork();
    const auto classes =
        GetColorClasses({scriptfix::kD10, scriptfix::kD10, scriptfix::kL12}, net, "node", "rec");
    // The result is keyed by item, so three inputs with one repeat give two entries.
    EXPECT_EQ(classes.size(), 2u);
}

// The band tables written out condition by condition.
std::string TableValueBand(float v)
{
    if (0 <= v && v < 10) return "color_value_from_0_to_10";
    if (10 <= v && v < 20) return "color_value_from_10_to_20";
    if (20 <= v && v < 30) return "color_value_from_20_to_30";
    if (30 <= v && v < 40) return "color_value_from_30_to_40";
    if (40 <= v && v < 50) return "color_value_from_40_to_50";
    if (50 <= v && v < 60) return "color_value_from_50_to_60";
    if (60 <= v && v < 70) return "color_value_from_60_to_70";
    if (70 <= v && v < 80) return "color_value_from_70_to_80";
    if (80 <= v && v < 90) return "color_value_from_80_to_90";
    // The top band has no upper limit, so 130 belongs here. What gets past this line is negative
    // or NaN.
    if (v >= 90) return "color_value_from_90_to_100";
    return "color_value_from_0_to_10";  // below every band
}

// The order of the checks matters: zero and the positive bands go first, so that the checks on m
// below see negative values. The negative bands mirror the positive ones, with the edge nearer
// zero included: -25 has m = 25, fails m < 25 and gives neg_25_50. The argument must not be NaN,
// which would drop to the last line.
std::string TablePertBand(float v)
{
    const float m = std::fabs(v);
    if (v == 0) return "color_pert_zero";
    if (v > 0 && v < 25) return "color_pert_pos_0_25";
    if (25 <= v && v < 50) return "color_pert_pos_25_50";
    if (50 <= v && v < 75) return "color_pert_pos_50_75";
    if (v >= 75) return "color_pert_pos_75_100";
    if (m < 25) return "color_pert_neg_0_25";
    if (m < 50) return "color_pert_neg_25_50";
    if (m < 75) return "color_pert_neg_50_75";
    return "color_pert_neg_75_100";
}

TEST(ColorClasses, RandomValuesFollowTheBandTables)
{
    EnvScope env;
    // A fixed seed repeats the same sequence, so a failure can be reproduced with the same
    // standard library.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> wide(-130.0f, 130.0f);
    std::uniform_int_distribution<int> edge(-12, 12);
    VGRClass net;
    std::vector<std::string> items;
    for (int i = 0; i < 4000; ++i) {
        // Half the values sit on or next to a band edge.
        float v = wide(rng);
        // Odd rounds take a multiple of ten and move it by one float step, upwards unless i is
        // divisible by 3. The extra 5 reaches the perturbation edges that are not multiples of
        // ten: i = 1 with edge 2 gives 20 + 5, nudged to just above 25.
        if (i % 2) v = std::nextafter(static_cast<float>(edge(rng) * 10 + (i % 4 == 1 ? 5 * (i % 3) : 0)),
                                      i % 3 ? 1000.0f : -1000.0f);
        // Every seventh value is an exact multiple of 25 from -300 to 300, which covers the edges
        // themselves and plain zero, the one value of color_pert_zero.
        if (i % 7 == 0) v = static_cast<float>(edge(rng) * 25);
        const std::string id = "A:P:R" + std::to_string(i);
        items.push_back(id);
        // Both maps get the same number, so the loop below can read it back from one of them for
        // all three checks.
        net.mNodeFreq[id] = v;
        net.mNodePert[id] = v;
    }
    const auto freq = GetColorClasses(items, net, "node", "freq");
    const auto pert = GetColorClasses(items, net, "node", "lpert");
    const auto sizes = GetSizeClasses(items, net, "node", "freq");
    for (const std::string& id : items) {
        const float v = net.mNodeFreq[id];
        ASSERT_EQ(freq.at(id), TableValueBand(v)) << v;
        ASSERT_EQ(pert.at(id), TablePertBand(v)) << v;
        // substr(17) cuts "color_value_from_" and keeps the range. For -35 the magnitude 35 leaves
        // "30_to_40", so the size is node_size_value_from_30_to_40 although the colour of -35 is
        // in the lowest band.
        ASSERT_EQ(sizes.at(id), "node_size_value_from_" + TableValueBand(std::fabs(v)).substr(17)) << v;
    }
}

TEST(SizeClasses, BandsAndFixedSizes)
{
    EnvScope env;
    const struct {
        const char* key;
        const char* kind;
        float value;
        const char* expected;
    } cases[] = {
        {"force", "link", 0.95f, "link_size_value_from_0_to_10"},
        {"force", "link", 12.5f, "link_size_value_from_90_to_100"},
        {"hforce", "node", 3.3f, "node_size_value_from_30_to_40"},
        {"freq", "node", 89.99f, "node_size_value_from_80_to_90"},
        {"rec", "link", 45.0f, "link_size_value_from_40_to_50"},
        {"outval", "node", -35.0f, "node_size_value_from_30_to_40"},
        {"lpert", "link", -60.0f, "link_size_value_from_60_to_70"},
        {"hpert", "node", 150.0f, "node_size_value_from_90_to_100"},
        {"outval", "link", std::numeric_limits<float>::quiet_NaN(), "link_size_value_from_0_to_10"},
        // Keys without a size source.
        {"consurf", "node", 55.0f, "node_size_value_from_0_to_10"},
        {"auto", "link", 55.0f, "link_size_value_from_0_to_10"},
        {"", "node", 55.0f, "node_size_value_from_0_to_10"},
    };
    for (const auto& c : cases) {
        VGRClass net;
        const std::string item = std::string(c.kind) == "link" ? MakeLinkKey("A:P:D1", "A:P:E2") : "A:P:D1";
        // An empty key names no map, so its 55 is stored as a frequency: the node has a value, and
        // the lowest size shows that the empty key did not select it. The key "auto" matches no
        // branch and stores nothing.
        SetValue(net, c.key[0] ? c.key : "freq", c.kind, item, c.value);
        if (std::string(c.key) == "consurf") net.mNodeOutVal[item] = c.value;
        const auto classes = GetSizeClasses({item}, net, c.kind, c.key);
        EXPECT_EQ(classes.at(item), c.expected) << "'" << c.key << "' " << c.kind << " " << c.value;
    }
}

TEST(SizeClasses, FixedModesTellHubsApart)
{
    EnvScope env;
    VGRClass net = scriptfix::MakeNetwork();
    for (const char* mode : {"fix", "cls", "comm"}) {
        const auto nodes = GetSizeClasses(net.vsNodes, net, "node", mode);
        EXPECT_EQ(nodes.at(scriptfix::kK11), "hub_fixed_size_value") << mode;
        EXPECT_EQ(nodes.at(scriptfix::kD10), "node_fixed_size_value") << mode;
        const auto links = GetSizeClasses(net.vsLinks, net, "link", mode);
        EXPECT_EQ(links.at(net.vsLinks[0]), "link_fixed_size_value") << mode;
        // In the fixed modes an unknown kind gives no entries, unlike the colours, where the kind
        // "hub" still gets a class.
        EXPECT_TRUE(GetSizeClasses(net.vsNodes, net, "hub", mode).empty()) << mode;
    }
    // An empty size key is not replaced by the global mode.
    vgrenv.sSizeMode = "fix";
    EXPECT_EQ(GetSizeClasses({scriptfix::kK11}, net, "node", "").at(scriptfix::kK11), "node_size_value_from_0_to_10");
}

}  // namespace
