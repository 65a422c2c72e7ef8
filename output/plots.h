// Curve plots, bar charts and matrix maps drawn by gnuplot (frame and text
// rules in output/gnuplot.h). Each writer has a pure builder that returns the
// script and a writer that builds it, runs gnuplot on it and returns when the
// picture is drawn (or a warning line has said why not). Writers keep nothing
// between calls and may run on several threads at once.
#pragma once

#include <string>
#include <vector>

#include "output/gnuplot.h"

// ---- What a picture shows ------------------------------------------------

// The axis labels of a picture and the picture file.
struct PlotTexts {
    std::string xLabel;
    std::string yLabel;
    std::string pngFile;
};

// How one network appears in a two-network plot: its curve title and colour.
struct CurveLook {
    std::string title;
    std::string color;
};

// The columns of a comma-separated file one curve is drawn from.
struct CurveColumns {
    std::string csvFile;
    int xCol = 1;
    int yCol = 2;
};

// One bar: its name under the x axis, its colour, its height and, in the
// charts with error bars, its error.
struct Bar {
    std::string name;
    std::string color;
    float value = 0.0f;
    float error = 0.0f;
};

// The colour scale of a matrix map: its label and maximum, and whether the
// map is an interpolated surface instead of flat cells.
struct MatrixScale {
    std::string cbLabel;
    float colorMax = 0.0f;
    bool smooth = false;
};

// ---- Curve plots ----------------------------------------------------------

// Two curves from two comma-separated files, one per network.
GnuplotScript PlotTwoCurvesScript(const CurveColumns& columns1, const CurveColumns& columns2, const CurveLook& look1,
                                  const CurveLook& look2, const PlotTexts& texts);
void PlotTwoCurves(const CurveColumns& columns1, const CurveColumns& columns2, const CurveLook& look1,
                   const CurveLook& look2, const PlotTexts& texts);

// Two curves from one file: a shared x column and one y column per network.
GnuplotScript PlotTwoCurvesOneFileScript(const std::string& csvFile, int xCol, int yCol1, int yCol2,
                                         const CurveLook& look1, const CurveLook& look2, const PlotTexts& texts);
void PlotTwoCurvesOneFile(const std::string& csvFile, int xCol, int yCol1, int yCol2, const CurveLook& look1,
                          const CurveLook& look2, const PlotTexts& texts);

// One curve per file, each with its own name and colour. The lists are
// parallel; fewer than two files, or a list shorter than the list of files,
// gives an empty script: the writer then draws nothing and says so.
GnuplotScript PlotCurvesScript(const std::vector<std::string>& csvFiles, const std::vector<int>& xCols,
                               const std::vector<int>& yCols, const std::vector<std::string>& curveNames,
                               const std::vector<std::string>& colors, const std::string& xLabel,
                               const std::string& yLabel, const std::string& pngFile);
void PlotCurves(const std::vector<std::string>& csvFiles, const std::vector<int>& xCols,
                const std::vector<int>& yCols, const std::vector<std::string>& curveNames,
                const std::vector<std::string>& colors, const std::string& xLabel, const std::string& yLabel,
                const std::string& pngFile);

// ---- Bar charts -----------------------------------------------------------
// The y range runs from 0 to the highest bar top plus a third.

GnuplotScript PlotTwoBarsScript(const std::string& name1, const std::string& name2, const std::string& color1,
                                const std::string& color2, const std::string& yLabel, const std::string& pngFile,
                                float value1, float value2);
void PlotTwoBars(const std::string& name1, const std::string& name2, const std::string& color1,
                 const std::string& color2, const std::string& yLabel, const std::string& pngFile, float value1,
                 float value2);

// Two bars with error bars from value - error to value + error.
GnuplotScript PlotTwoBarsErrScript(const Bar& bar1, const Bar& bar2, const std::string& yLabel,
                                   const std::string& pngFile);
void PlotTwoBarsErr(const Bar& bar1, const Bar& bar2, const std::string& yLabel, const std::string& pngFile);

// Three bars (their errors are not drawn).
GnuplotScript PlotThreeBarsScript(const Bar& bar1, const Bar& bar2, const Bar& bar3, const std::string& yLabel,
                                  const std::string& pngFile);
void PlotThreeBars(const Bar& bar1, const Bar& bar2, const Bar& bar3, const std::string& yLabel,
                   const std::string& pngFile);

// One box per value, in list order. Fewer than two values, or fewer names or
// colours than values, gives an empty script: the writer then draws nothing
// and says so.
GnuplotScript PlotBarsScript(const std::vector<float>& values, const std::vector<std::string>& names,
                             const std::vector<std::string>& colors, const std::string& yLabel,
                             const std::string& pngFile);
void PlotBars(const std::vector<float>& values, const std::vector<std::string>& names,
              const std::vector<std::string>& colors, const std::string& yLabel, const std::string& pngFile);

// ---- Matrix maps ----------------------------------------------------------
// The matrix files are in gnuplot's nonuniform matrix text form (see
// output/matrix.h). smooth draws an interpolated pm3d surface, otherwise an
// image of flat cells.

// One matrix. A colour maximum above zero selects the signed purple-white-
// orange palette over [-max:max]; zero, negative or NaN the white-yellow-red
// palette with an automatic colour range.
GnuplotScript PlotMatrixMapScript(const std::string& matrixFile, const std::string& xLabel,
                                  const std::string& yLabel, const std::string& cbLabel,
                                  const std::string& pngFile, bool smooth, float colorMax);
void PlotMatrixMap(const std::string& matrixFile, const std::string& xLabel, const std::string& yLabel,
                   const std::string& cbLabel, const std::string& pngFile, bool smooth, float colorMax);

// Two matrices in two panels with one colour range [0:colorMax].
GnuplotScript PlotTwoMatricesSideBySideScript(const std::string& matrixFile1, const std::string& matrixFile2,
                                              const std::string& title1, const std::string& title2,
                                              const PlotTexts& texts, const MatrixScale& scale);
void PlotTwoMatricesSideBySide(const std::string& matrixFile1, const std::string& matrixFile2,
                               const std::string& title1, const std::string& title2, const PlotTexts& texts,
                               const MatrixScale& scale);

// One signed matrix: positive cells the first network (red), negative cells
// the second (purple), a colour box per network and a legend of the titles.
GnuplotScript PlotTwoMatricesOverlayScript(const std::string& matrixFile, const std::string& title1,
                                           const std::string& title2, const std::string& xLabel,
                                           const std::string& yLabel, const std::string& cbLabel, float colorMax,
                                           const std::string& pngFile);
void PlotTwoMatricesOverlay(const std::string& matrixFile, const std::string& title1, const std::string& title2,
                            const std::string& xLabel, const std::string& yLabel, const std::string& cbLabel,
                            float colorMax, const std::string& pngFile);
