#include "output/preambles.h"

#include <cmath>
#include <cstdio>

#include "output/script_quote.h"
#include "util/strings.h"

namespace {

// One colour of the viewer palette: its name and its components as printed.
struct PaletteColor {
    const char* name;
    const char* r;
    const char* g;
    const char* b;
};

const PaletteColor kValueBands[10] = {
    {"color_value_from_0_to_10", "0.00", "0.00", "0.00"},   {"color_value_from_10_to_20", "0.10", "0.10", "0.10"},
    {"color_value_from_20_to_30", "0.30", "0.30", "0.30"},  {"color_value_from_30_to_40", "0.60", "0.60", "0.60"},
    {"color_value_from_40_to_50", "0.00", "0.00", "1.00"},  {"color_value_from_50_to_60", "0.00", "0.50", "1.00"},
    {"color_value_from_60_to_70", "0.00", "1.00", "0.00"},  {"color_value_from_70_to_80", "1.00", "1.00", "0.00"},
    {"color_value_from_80_to_90", "1.00", "0.60", "0.00"},  {"color_value_from_90_to_100", "1.00", "0.00", "0.00"},
};

const PaletteColor kConsurf[10] = {
    {"color_consurf_0", "0.00", "0.00", "0.00"}, {"color_consurf_1", "0.06", "0.78", "0.82"},
    {"color_consurf_2", "0.55", "1.00", "1.00"}, {"color_consurf_3", "0.84", "1.00", "1.00"},
    {"color_consurf_4", "0.92", "1.00", "1.00"}, {"color_consurf_5", "1.00", "1.00", "1.00"},
    {"color_consurf_6", "0.99", "0.93", "0.96"}, {"color_consurf_7", "0.98", "0.79", "0.87"},
    {"color_consurf_8", "0.94", "0.49", "0.67"}, {"color_consurf_9", "0.63", "0.15", "0.38"},
};

// Numbered colours 0..13; 14..62 come from the hue walk.
const char* const kNumberedRgb[14][3] = {
    {"0.00", "0.00", "0.00"}, {"1.00", "0.00", "0.00"}, {"0.00", "1.00", "0.00"}, {"0.00", "0.00", "1.00"},
    {"1.00", "1.00", "0.00"}, {"0.00", "1.00", "1.00"}, {"1.00", "0.00", "1.00"}, {"0.80", "1.00", "0.00"},
    {"1.00", "0.70", "0.70"}, {"1.00", "0.70", "0.20"}, {"0.00", "0.60", "1.00"}, {"0.54", "0.31", "0.64"},
    {"1.00", "0.50", "1.00"}, {"0.20", "0.60", "0.20"},
};

const PaletteColor kDiff[3] = {
    {"net1_items_color", "1.0", "0.5", "0.0"},
    {"shared_items_color", "0.5", "1.0", "0.0"},
    {"net2_items_color", "0.8", "0.5", "1.0"},
};

const PaletteColor kPert[9] = {
    {"color_pert_neg_75_100", "0.00", "0.00", "1.00"}, {"color_pert_neg_50_75", "0.00", "0.37", "1.00"},
    {"color_pert_neg_25_50", "0.00", "0.75", "1.00"},  {"color_pert_neg_0_25", "0.00", "1.00", "1.00"},
    {"color_pert_zero", "1.00", "1.00", "1.00"},       {"color_pert_pos_75_100", "1.00", "0.00", "0.00"},
    {"color_pert_pos_50_75", "1.00", "0.37", "0.00"},  {"color_pert_pos_25_50", "1.00", "0.75", "0.00"},
    {"color_pert_pos_0_25", "1.00", "1.00", "0.00"},
};

const char* const kBandTexts[10] = {"0_to_10",  "10_to_20", "20_to_30", "30_to_40", "40_to_50",
                                    "50_to_60", "60_to_70", "70_to_80", "80_to_90", "90_to_100"};

std::string Hundredths(int h)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d.%02d", h / 100, h % 100);
    return buf;
}

// Components of numbered colour n (0..62), as printed with two decimals.
void NumberedRgb(int n, std::string& r, std::string& g, std::string& b)
{
    if (n < 14) {
        r = kNumberedRgb[n][0];
        g = kNumberedRgb[n][1];
        b = kNumberedRgb[n][2];
        return;
    }
    const int q = 12 * (n - 13);
    int rr, gg, bb;
    if (q <= 100) { rr = 100; gg = q; bb = 0; }
    else if (q <= 200) { rr = 200 - q; gg = 100; bb = 0; }
    else if (q <= 300) { rr = 0; gg = 100; bb = q - 200; }
    else if (q <= 400) { rr = 0; gg = 400 - q; bb = 100; }
    else if (q <= 500) { rr = q - 400; gg = 0; bb = 100; }
    else { rr = 100; gg = 0; bb = 600 - q; }
    r = Hundredths(rr);
    g = Hundredths(gg);
    b = Hundredths(bb);
}

std::string Padded(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// "set_color <name>,<pad> [ r, g, b ]"
void PmlColor(std::string& out, const std::string& name, std::size_t width, const std::string& r,
              const std::string& g, const std::string& b)
{
    out += "set_color " + Padded(name + ",", width) + " [ " + r + ", " + g + ", " + b + " ]\n";
}

// "color change rgb <id> r g b" and "set <name> <id>"
void VmdColor(std::string& out, int id, const std::string& name, const std::string& r, const std::string& g,
              const std::string& b)
{
    const std::string sid = std::to_string(id);
    out += "color change rgb " + sid + " " + r + " " + g + " " + b + "\n";
    out += "set " + name + " " + sid + "\n";
}

const char* const kLinkSizesPml[10] = {"2.5", "3.0", "3.5", "4.0", "4.5", "5.0", "5.5", "6.0", "6.5", "7.0"};
const char* const kNodeSizesPml[10] = {"0.5", "0.6", "0.7", "0.8", "0.9", "1.0", "1.1", "1.2", "1.3", "1.4"};
const char* const kLinkSizesVmd[10] = {"0.35", "0.40", "0.45", "0.50", "0.55",
                                       "0.60", "0.65", "0.70", "0.75", "0.80"};

}  // namespace

std::string GetPmlHeader(const std::string& molecule, const std::string& title, const std::string& pathSep)
{
    std::string mol = molecule;
    if (!pathSep.empty() && StrContains(mol, pathSep)) mol = Split(mol, pathSep).back();

    std::string out;
    out.reserve(8192);
    out += "# pml automagically-generated by tarvelix 1.0\n\n";
    out += "# molecule file name, you can change it with an other file of the same molecule\n";
    out += "mol_file_name = \"" + PyStringBody(mol) + "\"\n\n";
    out += "# cartoon color definition, change it as you please\n";
    PmlColor(out, "cartoon_color", 14, "0.60", "0.60", "0.60");
    out += "\n# color definitions, change them as you please\n";
    for (const auto& c : kValueBands) PmlColor(out, c.name, 27, c.r, c.g, c.b);
    out += "\n# consurf colors, change them as you please\n";
    for (const auto& c : kConsurf) PmlColor(out, c.name, 16, c.r, c.g, c.b);
    out += "\n# color definitions, change them as you please\n";
    for (int n = 0; n <= 62; ++n) {
        std::string r, g, b;
        NumberedRgb(n, r, g, b);
        PmlColor(out, "color_num_" + std::to_string(n), 14, r, g, b);
    }
    out += "\n# fixed size radius used for clusters and communities, change them as you please\n";
    out += "link_fixed_size_value = 4.0\nnode_fixed_size_value = 1.0\nhub_fixed_size_value  = 1.8\n";
    out += "\n# link size definitions, change them as you please\n";
    for (int k = 0; k < 10; ++k)
        out += Padded(std::string("link_size_value_from_") + kBandTexts[k], 30) + " = " + kLinkSizesPml[k] + "\n";
    out += "\n# node size definitions, change them as you please\n";
    for (int k = 0; k < 10; ++k)
        out += Padded(std::string("node_size_value_from_") + kBandTexts[k], 30) + " = " + kNodeSizesPml[k] + "\n";
    out += "\n# diff colors definitions, change them as you please\n";
    for (const auto& c : kDiff) PmlColor(out, c.name, 19, c.r, c.g, c.b);
    out += "\n# pert colors definitions, change them as you please\n";
    for (const auto& c : kPert) PmlColor(out, c.name, 22, c.r, c.g, c.b);
    out += "\n# some other graphic settings, change them as you please\n";
    out += "cartoon automatic\n"
           "set cartoon_smooth_loops=0\n"
           "set cartoon_fancy_helices=1\n"
           "set transparency_mode=1\n"
           "set ray_shadows=0\n"
           "set ray_transparency_shadows=0\n"
           "set cartoon_transparency=0.6\n"
           "bg_color white\n"
           "set ortho=on\n"
           "set depth_cue=off\n"
           "set ray_trace_fog=0\n"
           "set antialias=1\n"
           "set dash_gap,0.0\n"
           "set dash_round_ends,on\n"
           "set dash_width,3.0\n"
           "set dash_radius,0.0\n";
    out += "print(\"this is " + PyStringBody(title) + "\")\n";
    out += "\n\n\n";
    out += "# =========================================== #\n"
           "# PLEASE DO NOT EDIT ANYTHING BELOW THIS LINE #\n"
           "# =========================================== #\n";
    out += "\n\n\n";
    out += "cmd.load(mol_file_name, \"molcart\")\n"
           "dss molcart\n"
           "hide everything, molcart\n"
           "color cartoon_color, molcart\n"
           "show cartoon, molcart\n"
           "\n"
           "sele notpol, molcart and not polymer\n"
           "show sticks, notpol\n"
           "cmd.load(mol_file_name, \"psg\")\n"
           "hide everything, psg\n";
    return out;
}

std::string GetVmdHeader(const std::string& molecule)
{
    std::string out;
    out.reserve(8192);
    out += "display projection Orthographic\n"
           "display depthcue off\n"
           "display shadows off\n"
           "color Display {Background} white\n"
           "\n\n";
    VmdColor(out, 34, "cartoon_color", "0.60", "0.60", "0.60");
    out += "\n# color definitions, change them as you please\n";
    int id = 35;
    for (const auto& c : kValueBands) VmdColor(out, id++, c.name, c.r, c.g, c.b);
    out += "\n# color definitions, change them as you please\n";
    for (int n = 0; n <= 62; ++n) {
        std::string r, g, b;
        NumberedRgb(n, r, g, b);
        VmdColor(out, 45 + n, "color_num_" + std::to_string(n), r, g, b);
    }
    out += "\n# fixed size radius used for clusters and communities, change them as you please\n";
    out += "set link_fixed_size_value 0.6\nset node_fixed_size_value 0.95\nset hub_fixed_size_value 1.71\n";
    out += "\n# link size definitions, change them as you please\n";
    for (int k = 0; k < 10; ++k)
        out += "set " + Padded(std::string("link_size_value_from_") + kBandTexts[k], 30) + " " + kLinkSizesVmd[k] +
               "\n";
    out += "\n# node size definitions, change them as you please\n";
    for (int k = 0; k < 10; ++k)
        out += "set " + Padded(std::string("node_size_value_from_") + kBandTexts[k], 30) + " " + kNodeSizesPml[k] +
               "\n";
    out += "\n# diff colors definitions, change them as you please\n";
    id = 108;
    for (const auto& c : kDiff) VmdColor(out, id++, c.name, c.r, c.g, c.b);
    out += "\n# pert colors definitions, change them as you please\n";
    id = 111;
    for (const auto& c : kPert) VmdColor(out, id++, c.name, c.r, c.g, c.b);
    out += "# consurf colors, change them as you please\n";
    id = 120;
    for (const auto& c : kConsurf) VmdColor(out, id++, c.name, c.r, c.g, c.b);
    out += "mol new " + TclWord(molecule) +
           " type pdb first 0 last -1 step 1 filebonds 1 autobonds 1 waitfor all\n"
           "mol delrep 0 top\n"
           "mol representation NewCartoon\n"
           "mol color ColorID 6\n"
           "mol selection { all }\n"
           "mol material Opaque\n"
           "mol addrep top\n"
           "mol selupdate 0 top 0\n"
           "mol colupdate 0 top 0\n"
           "mol scaleminmax top 0 0.000000 0.000000\n"
           "mol smoothrep top 0 0\n"
           "mol drawframes top 0 {now}\n"
           "mol showrep top 0 1\n"
           "\n"
           "mol representation Bonds 0.300000 12.000000\n"
           "mol color ColorID 16\n"
           "mol selection {not protein}\n"
           "mol material Opaque\n"
           "mol addrep top\n"
           "mol selupdate 1 top 0\n"
           "mol colupdate 1 top 0\n"
           "mol scaleminmax top 1 0.000000 0.000000\n"
           "mol smoothrep top 1 0\n"
           "mol drawframes top 1 {now}\n"
           "\n\n";
    return out;
}

namespace {

const char* const kPvValueBands[10] = {"#000000", "#191919", "#4C4C4C", "#999999", "#0000FF",
                                       "#007FFF", "#00FF00", "#FFFF00", "#FF9900", "#FF0000"};
const char* const kPvConsurf[10] = {"#000000", "#10c8d2", "#8cffff", "#d6ffff", "#ebffff",
                                    "#ffffff", "#fcedf4", "#fac9de", "#f07dab", "#a02560"};
const char* const kPvNumbered[14] = {"#000000", "#FF0000", "#00FF00", "#0000FF", "#FFFF00", "#00FFFF", "#FF00FF",
                                     "#CCFF00", "#FFB2B2", "#FFB233", "#0099FF", "#894FA3", "#FF7FFF", "#339933"};
const char* const kPvPert[9] = {"#0000FF", "#005EFF", "#00BFFF", "#00FFFF", "#FFFFFF",
                                "#FF0000", "#FF5E00", "#FF9100", "#FFFF00"};

// "#RRGGBB" of the fully saturated, full-value colour of a hue in degrees.
std::string HueHex(double hue)
{
    const double h = hue / 60.0;
    const int sector = static_cast<int>(std::floor(h)) % 6;
    const double f = h - std::floor(h);
    const double up = f, down = 1.0 - f;
    double r = 0, g = 0, b = 0;
    switch (sector) {
    case 0: r = 1; g = up; b = 0; break;
    case 1: r = down; g = 1; b = 0; break;
    case 2: r = 0; g = 1; b = up; break;
    case 3: r = 0; g = down; b = 1; break;
    case 4: r = up; g = 0; b = 1; break;
    default: r = 1; g = 0; b = down; break;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", static_cast<int>(std::lround(r * 255.0)),
                  static_cast<int>(std::lround(g * 255.0)), static_cast<int>(std::lround(b * 255.0)));
    return buf;
}

void PvVar(std::string& out, const std::string& name, std::size_t width, const std::string& value)
{
    out += "var " + Padded(name, width) + " = " + value + ";\n";
}

}  // namespace

std::string GetPvHeader()
{
    std::string out;
    out.reserve(6144);
    out += "      // pv automagically-generated by tarvelix 1.0\n\n";
    out += "// cartoon color definition, change it as you please\n";
    out += "var cartoon_color = '#999999';\n";
    out += "\n// color definitions, change them as you please\n";
    for (int k = 0; k < 10; ++k)
        PvVar(out, std::string("color_value_from_") + kBandTexts[k], 26, std::string("'") + kPvValueBands[k] + "'");
    out += "\n// consurf colors, change them as you please\n";
    for (int k = 0; k < 10; ++k)
        PvVar(out, "color_consurf_" + std::to_string(k), 15, std::string("'") + kPvConsurf[k] + "'");
    out += "// color definitions, change them as you please\n";
    for (int n = 0; n <= 62; ++n) {
        const std::string hex = n < 14 ? std::string(kPvNumbered[n]) : HueHex(7.2 * (n - 13));
        PvVar(out, "color_num_" + std::to_string(n), 12, "'" + hex + "'");
    }
    out += "\n// diff colors definitions, change them as you please\n";
    PvVar(out, "net1_items_color", 18, "'#FF7F00'");
    PvVar(out, "shared_items_color", 18, "'#7FFF00'");
    PvVar(out, "net2_items_color", 18, "'#CC7FFF'");
    out += "\n// pert colors definitions, change them as you please\n";
    for (int k = 0; k < 9; ++k) PvVar(out, kPert[k].name, 21, std::string("'") + kPvPert[k] + "'");
    out += "\n// fixed size radius used for clusters and communities, change them as you please\n";
    PvVar(out, "link_fixed_size_value", 21, "0.35");
    PvVar(out, "node_fixed_size_value", 21, "0.85");
    PvVar(out, "hub_fixed_size_value", 21, "1.53");
    out += "\n// link size definitions, change them as you please\n";
    for (int k = 0; k < 10; ++k) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%d.%02d", (10 + 5 * k) / 100, (10 + 5 * k) % 100);
        PvVar(out, std::string("link_size_value_from_") + kBandTexts[k], 30, buf);
    }
    out += "\n// node size definitions, change them as you please\n";
    for (int k = 0; k < 10; ++k) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%d.%02d", (65 + 5 * k) / 100, (65 + 5 * k) % 100);
        PvVar(out, std::string("node_size_value_from_") + kBandTexts[k], 30, buf);
    }
    out += "\n\n";
    return out;
}
