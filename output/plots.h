// Curve plots, bar charts and matrix maps drawn by gnuplot (frame and text
// rules in output/gnuplot.h). Each writer has a pure builder that returns the
// script and a writer that builds it, runs gnuplot on it and returns when the
// picture is drawn (or a warning line has said why not). Writers keep nothing
// between calls and may run on several threads at once.
#pragma once

#include <string>
#include <vector>

#include "output/gnuplot.h"

// ---- Curve plots ----------------------------------------------------------

// Two curves from two comma-separated files, one per network.
GnuplotScript PlotTwoCurvesScript(const std::string& csvFile1, int xCol1, int yCol1, const std::string& csvFile2,
                                  int xCol2, int yCol2, const std::string& title1, const std::string& title2,
                                  const std::string& color1, const std::string& color2, const std::string& xLabel,
                                  const std::string& yLabel, const std::string& pngFile);
void PlotTwoCurves(const std::string& csvFile1, int xCol1, int yCol1, const std::string& csvFile2, int xCol2,
                   int yCol2, const std::string& title1, const std::string& title2, const std::string& color1,
                   const std::string& color2, const std::string& xLabel, const std::string& yLabel,
                   const std::string& pngFile);

// Two curves from one file: a shared x column and one y column per network.
GnuplotScript PlotTwoCurvesOneFileScript(const std::string& csvFile, int xCol, int yCol1, int yCol2,
                                         const std::string& title1, const std::string& title2,
                                         const std::string& color1, const std::string& color2,
                                         const std::string& xLabel, const std::string& yLabel,
                                         const std::string& pngFile);
void PlotTwoCurvesOneFile(const std::string& csvFile, int xCol, int yCol1, int yCol2, const std::string& title1,
                          const std::string& title2, const std::string& color1, const std::string& color2,
                          const std::string& xLabel, const std::string& yLabel, const std::string& pngFile);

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
GnuplotScript PlotTwoBarsErrScript(const std::string& name1, const std::string& name2, const std::string& color1,
                                   const std::string& color2, const std::string& yLabel,
                                   const std::string& pngFile, float value1, float error1, float value2,
                                   float error2);
void PlotTwoBarsErr(const std::string& name1, const std::string& name2, const std::string& color1,
                    const std::string& color2, const std::string& yLabel, const std::string& pngFile, float value1,
                    float error1, float value2, float error2);

GnuplotScript PlotThreeBarsScript(const std::string& name1, const std::string& name2, const std::string& name3,
                                  const std::string& color1, const std::string& color2, const std::string& color3,
                                  const std::string& yLabel, const std::string& pngFile, float value1,
                                  float value2, float value3);
void PlotThreeBars(const std::string& name1, const std::string& name2, const std::string& name3,
                   const std::string& color1, const std::string& color2, const std::string& color3,
                   const std::string& yLabel, const std::string& pngFile, float value1, float value2,
                   float value3);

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
                                              const std::string& xLabel, const std::string& yLabel,
                                              const std::string& cbLabel, const std::string& pngFile, bool smooth,
                                              float colorMax);
void PlotTwoMatricesSideBySide(const std::string& matrixFile1, const std::string& matrixFile2,
                               const std::string& title1, const std::string& title2, const std::string& xLabel,
                               const std::string& yLabel, const std::string& cbLabel, const std::string& pngFile,
                               bool smooth, float colorMax);

// One signed matrix: positive cells the first network (red), negative cells
// the second (purple), a colour box per network and a legend of the titles.
GnuplotScript PlotTwoMatricesOverlayScript(const std::string& matrixFile, const std::string& title1,
                                           const std::string& title2, const std::string& xLabel,
                                           const std::string& yLabel, const std::string& cbLabel, float colorMax,
                                           const std::string& pngFile);
void PlotTwoMatricesOverlay(const std::string& matrixFile, const std::string& title1, const std::string& title2,
                            const std::string& xLabel, const std::string& yLabel, const std::string& cbLabel,
                            float colorMax, const std::string& pngFile);
