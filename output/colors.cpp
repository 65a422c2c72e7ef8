/*
 * Turns the values a network holds for its nodes and links into colour and size class names.
 * SourceOf picks the member map for a kind and mode, ValueSource::Find reads each item's value
 * from it, and a banding or numbering function makes the name. The list functions keep one entry
 * per item in input order, and the map functions build on those lists, so both forms agree. The
 * network is only read, and nothing is kept between calls.
 */
#include "output/colors.h"
#include "output/class_lists.h"

#include <cmath>

namespace {

using FloatMap = std::map<std::string, float>;
using IntMap = std::map<std::string, int>;

// Where a mode key takes the values of one element kind: a float map, an int
// map (clusters and communities) or nothing.
struct ValueSource {
    // At most one of the two is set. They point into the network's own maps, so the network must
    // outlive this object.
    const FloatMap* pFloat = nullptr;
    const IntMap* pInt = nullptr;

    // The item's value; false when the item has no entry (or there is no source).
    bool Find(const std::string& item, float& value) const
    {
        if (pFloat) {
            auto it = pFloat->find(item);
            if (it == pFloat->end()) return false;
            value = it->second;
            return true;
        }
        if (pInt) {
            auto it = pInt->find(item);
            if (it == pInt->end()) return false;
            // Float holds whole numbers exactly up to 16777216; a larger cluster or community
            // number may be rounded here.
            value = static_cast<float>(it->second);
            return true;
        }
        // Without a source `value` stays untouched, as it does for a missing item, so callers set
        // their default before calling.
        return false;
    }
};

// An unknown kind or mode leaves both pointers null, and so do the hub modes (hforce, hfreq,
// hpert) for links. Every item then counts as having no value.
ValueSource SourceOf(const VGRClass& net, const std::string& kind, const std::string& mode, bool bForSize)
{
    ValueSource src;
    const bool bLink = kind == "link";
    const bool bNode = kind == "node";
    if (!bLink && !bNode) return src;
    if (mode == "cls") {
        src.pInt = bLink ? &net.mLinkCluster : &net.mNodeCluster;
    } else if (mode == "comm") {
        src.pInt = bLink ? &net.mLinkComm : &net.mNodeComm;
    } else if (mode == "force") {
        src.pFloat = bLink ? &net.mLinkForce : &net.mNodeForce;
    } else if (mode == "hforce") {
        if (bNode) src.pFloat = &net.mHubForce;
    } else if (mode == "freq") {
        src.pFloat = bLink ? &net.mLinkFreq : &net.mNodeFreq;
    } else if (mode == "hfreq") {
        if (bNode) src.pFloat = &net.mHubFreq;
    } else if (mode == "rec") {
        src.pFloat = bLink ? &net.mLinkRec : &net.mNodeRec;
    } else if (mode == "outval") {
        src.pFloat = bLink ? &net.mLinkOutVal : &net.mNodeOutVal;
    } else if (mode == "consurf") {
        // Sizes get no source in this mode, so SizeClassList puts every item into the lowest band.
        if (!bForSize) src.pFloat = bLink ? &net.mLinkOutVal : &net.mNodeOutVal;
    } else if (mode == "lpert") {
        src.pFloat = bLink ? &net.mLinkPert : &net.mNodePert;
    } else if (mode == "hpert") {
        if (bNode) src.pFloat = &net.mHubPert;
    }
    return src;
}

// Band 0..9 of a value in tens (0 <= v < 10 is band 0, v >= 90 band 9); a
// negative or NaN value falls into band 0.
int TensBand(float v)
{
    // A value of 35 passes 10, 20 and 30 and stops at 40, giving band 3. The limit of 9 keeps the
    // result a valid index into kBandTexts for any large value.
    int band = 0;
    while (band < 9 && v >= 10.0f * static_cast<float>(band + 1)) ++band;
    return band;
}

const char* const kBandTexts[10] = {"0_to_10",  "10_to_20", "20_to_30", "30_to_40", "40_to_50",
                                    "50_to_60", "60_to_70", "70_to_80", "80_to_90", "90_to_100"};

std::string ValueBandClass(float v) { return std::string("color_value_from_") + kBandTexts[TensBand(v)]; }

std::string PertBandClass(float v)
{
    // NaN has to be caught here: it fails every comparison below and would end up as a negative of
    // the highest band.
    if (v == 0.0f || std::isnan(v)) return "color_pert_zero";
    // The sign picks the name and the magnitude the band: -30 gives color_pert_neg_25_50.
    // Magnitudes of 75 and more share the last band.
    const float mag = std::fabs(v);
    const char* band = mag < 25.0f ? "0_25" : mag < 50.0f ? "25_50" : mag < 75.0f ? "50_75" : "75_100";
    return std::string(v > 0.0f ? "color_pert_pos_" : "color_pert_neg_") + band;
}

std::string ConsurfGradeClass(float v)
{
    const double g = std::round(static_cast<double>(v));  // halves away from zero
    // The range is tested after rounding, so 9.4 is grade 9 while 9.5 rounds to 10 and falls back
    // to grade 0. The negated form sends NaN there too.
    if (!(g >= 0.0 && g <= 9.0)) return "color_consurf_0";
    return "color_consurf_" + std::to_string(static_cast<int>(g));
}

// The number a cluster or community value stands for; a negative or NaN one
// takes 0.
long long ClassNumber(float v)
{
    if (!(v >= 0.0f)) return 0;
    const double t = std::trunc(static_cast<double>(v));
    // Capped before the cast, because converting a double beyond the range of long long is
    // undefined; infinity takes the cap as well.
    return t > 4.0e18 ? 4000000000000000000LL : static_cast<long long>(t);
}

// The palette holds numbers 0..62; a larger number wraps onto 1..62.
std::string NumberColorClass(float v)
{
    long long n = ClassNumber(v);
    // 63 becomes 1, 124 becomes 62 and 125 becomes 1 again. Wrapping never yields 0, which stays
    // with items that have no positive number.
    if (n > 62) n = 1 + (n - 1) % 62;
    return "color_num_" + std::to_string(n);
}

bool IsNumberKey(const std::string& key) { return key == "cls" || key == "comm"; }

}  // namespace

std::vector<std::string> ColorClassList(const std::vector<std::string>& items, const VGRClass& network,
                                        const std::string& kind, const std::string& key)
{
    const ValueSource src = SourceOf(network, kind, key, false);
    // Chosen once for the whole list; every branch below sets it, so the loop never calls through
    // null.
    std::string (*classOf)(float) = nullptr;
    float scale = 1.0f;
    if (IsNumberKey(key)) {
        classOf = NumberColorClass;
    } else if (key == "force" || key == "hforce") {
        classOf = ValueBandClass;
        // Forces are stretched onto the bands of tens: 3.5 becomes 35 and lands in 30_to_40.
        scale = 10.0f;
    } else if (key == "freq" || key == "hfreq" || key == "rec" || key == "outval") {
        classOf = ValueBandClass;
    } else if (key == "lpert" || key == "hpert") {
        classOf = PertBandClass;
    } else if (key == "consurf") {
        classOf = ConsurfGradeClass;
    } else {
        // A key that selects no values still names a colour the preambles define.
        classOf = ValueBandClass;
    }

    std::vector<std::string> classes;
    classes.reserve(items.size());
    for (const std::string& item : items) {
        // Reset for each item, so one without an entry gets the class of 0 and not that of its
        // predecessor.
        float value = 0.0f;
        src.Find(item, value);
        if (scale != 1.0f) value *= scale;
        classes.push_back(classOf(value));
    }
    return classes;
}

std::vector<long long> ColorNumberList(const std::vector<std::string>& items, const VGRClass& network,
                                       const std::string& kind, const std::string& key)
{
    std::vector<long long> numbers;
    if (!IsNumberKey(key)) return numbers;
    const ValueSource src = SourceOf(network, kind, key, false);
    numbers.reserve(items.size());
    for (const std::string& item : items) {
        float value = 0.0f;
        src.Find(item, value);
        // The same number NumberColorClass starts from, but unwrapped: 63 stays 63 here while its
        // colour class is color_num_1.
        numbers.push_back(ClassNumber(value));
    }
    return numbers;
}

std::vector<std::string> SizeClassList(const std::vector<std::string>& items, const VGRClass& network,
                                       const std::string& kind, const std::string& mode)
{
    std::vector<std::string> classes;
    classes.reserve(items.size());
    if (mode == "fix" || mode == "cls" || mode == "comm") {
        const bool bLink = kind == "link", bNode = kind == "node";
        for (const std::string& item : items) {
            // Another kind gets an empty string, which keeps the entries aligned with the items.
            classes.push_back(bLink                ? "link_fixed_size_value"
                              : !bNode             ? ""
                              : network.IsHub(item) ? "hub_fixed_size_value"
                                                    : "node_fixed_size_value");
        }
        return classes;
    }
    const ValueSource src = SourceOf(network, kind, mode, true);
    const bool bScale = mode == "force" || mode == "hforce";
    const std::string prefix = kind + "_size_value_from_";
    for (const std::string& item : items) {
        float value = 0.0f;
        if (src.Find(item, value)) {
            if (bScale) value *= 10.0f;
            // Size follows magnitude: a force of -3.5 becomes 35 and takes the 30_to_40 band.
            value = std::fabs(value);
        }
        classes.push_back(prefix + kBandTexts[TensBand(value)]);
    }
    return classes;
}

namespace {

std::map<std::string, std::string> ClassMap(const std::vector<std::string>& items, std::vector<std::string> classes)
{
    std::map<std::string, std::string> map;
    // `classes` must be at least as long as `items`. For a repeated item emplace keeps the first
    // entry, which loses nothing since equal items get equal classes.
    for (std::size_t i = 0; i < items.size(); ++i) map.emplace(items[i], std::move(classes[i]));
    return map;
}

}  // namespace

std::map<std::string, std::string> GetColorClasses(const std::vector<std::string>& items, const VGRClass& network,
                                                   const std::string& kind, const std::string& mode)
{
    return ClassMap(items, ColorClassList(items, network, kind, mode));
}

std::map<std::string, std::string> GetSizeClasses(const std::vector<std::string>& items, const VGRClass& network,
                                                  const std::string& kind, const std::string& mode)
{
    // Fixed sizes of a kind other than link or node give no entries.
    if ((mode == "fix" || mode == "cls" || mode == "comm") && kind != "link" && kind != "node") return {};
    return ClassMap(items, SizeClassList(items, network, kind, mode));
}
