#pragma once
// Helpers shared by the per-level coefficient search, its inversion repairs and the table builders
// of the IDG gamma correction.
#include <cstdint>

class CommonAlgoNuc;

namespace orvane {

// IDG output codes of one colour-correction coefficient (integer x 65535).
struct IdgCode {
    int code16;
    int code8;
};

// Linear code trunc(fullScale x c / 65536) with the product formed in unsigned 32 bits, then the
// 0.45454 power curve to 16 bits, then the top byte.
IdgCode IdgCodeOf(int coeff, int fullScale);
// The same for a table entry (a fraction of full white): c = trunc(entry x 65535) first.
IdgCode IdgCodeOfEntry(double entry, int fullScale);

// trunc(d x 10000) / 10000: chromaticity errors are judged to four decimals.
double IdgTruncTo4(double d);

// The diagonal colour-correction matrix of three coefficients.
void IdgDiagonal(const double c[3], double m[3][3]);

// The 8-bit collision check of a level whose table entries are final, and the interpolation of a
// collision run when it closes. m_upperOffset must hold the distance to the level's upper
// neighbour.
void IdgCheckCodeCollision(CommonAlgoNuc& engine, int level, int step);

// Whether the three coefficients lie strictly between level 0's and the upper neighbour's, and the
// neighbour's and level 0's table entries x 65535 stored in the engine on the way.
bool IdgInsideWindow(CommonAlgoNuc& engine, int level, const int coeff[3]);

}  // namespace orvane
