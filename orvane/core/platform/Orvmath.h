#pragma once
// The colour-math library: colour temperature and 3x3 row-major matrix helpers on doubles.

// Chromaticity of a correlated colour temperature in kelvin.
void CT2xy(double cct, double* x, double* y);
// Correlated colour temperature in whole kelvin of a chromaticity.
int xy2CT(double x, double y);
// CIE 1960 u, v of a chromaticity.
void xy2uv(double x, double y, double* u, double* v);
// Correlated colour temperature in whole kelvin of a CIE 1960 u, v.
void uv2CT(double u, double v, int* cct);
// Correlated colour temperature of a reading given as x, y, Y.
void XYZtoCorColorTemp(double* in3, double* cctOut);

// One of Robertson's isotemperature lines: reciprocal megakelvin (mired), CIE 1960 u, v, slope t.
struct RobertsonIsotemperature {
    double mired;
    double u;
    double v;
    double t;
};
// The table of Robertson's lines the temperature conversions above use, 0 to 600 mired in order;
// count (when given) receives the number of lines.
const RobertsonIsotemperature* RobertsonIsotemperatureLines(int* count);

// out = m * v (out may alias v).
void MMULT(const double m[3][3], const double v[3], double out[3]);
void MMULTQ7(const double m[3][3], const double v[3], double out[3]);
// out = transpose of m (out may be m).
void MTranspose(const double m[3][3], double out[3][3]);
// inv = inverse of m; false and inv untouched when m is singular.
bool M_Inverse(const double m[3][3], double inv[3][3]);
bool M_InverseQ7(const double m[3][3], double inv[3][3]);
