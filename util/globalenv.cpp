/*
 * Defines the one settings object the whole program shares and fills it with defaults.
 * SetDefaultEnv assigns every field and replaces the lists instead of appending, so a second call
 * discards whatever was set in between. It takes no lock, so it must finish before other threads
 * read the object.
 */
#include "util/globalenv.h"

// Built by static initialisation with empty strings, empty lists and zero
// scalars; main gives it its real values through SetDefaultEnv.
GlobalEnv vgrenv;

void SetDefaultEnv()
{
    vgrenv.bDebugFlag = false;
    vgrenv.bWriteInfoFile = false;
    // Static initialisation leaves 0 here, so the count is usable only after this call.
    vgrenv.iNumOfThreads = 1;
    vgrenv.fCorrFloor = 0.0f;
    vgrenv.sColorMode = "auto";
    vgrenv.sSizeMode = "auto";
    vgrenv.sPathSep = "/";
    vgrenv.sOutFormat = "bin";
    vgrenv.sNet1Color = "#FF8000";
    vgrenv.sSharedColor = "#80FF00";
    vgrenv.sNet2Color = "#CD80FF";
    vgrenv.sZendokPath = "zendok";
    vgrenv.sSharedLabsForce = "sum";
    // The three palettes list 20 colours in the same order, so an edit to one needs its match in
    // the others: entry 0 is #e6194b, then 230, 25, 75, and divided by 255, 0.9, 0.1, 0.29.
    vgrenv.vsHexPalette = {
        "#e6194b", "#3cb44b", "#ffe119", "#0082c8", "#f58231", "#911eb4", "#46f0f0",
        "#f032e6", "#d2f53c", "#fabebe", "#008080", "#e6beff", "#aa6e28", "#fffac8",
        "#800000", "#aaffc3", "#808000", "#ffd8b1", "#000080", "#808080"};
    vgrenv.vsRgbPalette = {
        "230, 25, 75",   "60, 180, 75",   "255, 225, 25",  "0, 130, 200",   "245, 130, 48",
        "145, 30, 180",  "70, 240, 240",  "240, 50, 230",  "210, 245, 60",  "250, 190, 190",
        "0, 128, 128",   "230, 190, 255", "170, 110, 40",  "255, 250, 200", "128, 0, 0",
        "170, 255, 195", "128, 128, 0",   "255, 215, 180", "0, 0, 128",     "128, 128, 128"};
    vgrenv.vsUnitRgbPalette = {
        "0.9, 0.1, 0.29",   "0.24, 0.71, 0.29", "1.0, 0.88, 0.1",   "0.0, 0.51, 0.78",
        "0.96, 0.51, 0.19", "0.57, 0.12, 0.71", "0.27, 0.94, 0.94", "0.94, 0.2, 0.9",
        "0.82, 0.96, 0.24", "0.98, 0.75, 0.75", "0.0, 0.5, 0.5",    "0.9, 0.75, 1.0",
        "0.67, 0.43, 0.16", "1.0, 0.98, 0.78",  "0.5, 0.0, 0.0",    "0.67, 1.0, 0.76",
        "0.5, 0.5, 0.0",    "1.0, 0.84, 0.71",  "0.0, 0.0, 0.5",    "0.5, 0.5, 0.5"};
    vgrenv.vsOut3DFormatVect = {"vmd", "pml"};
}
