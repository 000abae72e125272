#pragma once

// Float and 16-bit sample array operations of the audio paths. Lengths are
// element counts; nothing is allocated.
extern "C" {

void arrayAdd_32f(const float* a, const float* b, float* dst, int n);
void arrayAdd_32f_I(const float* src, float* srcdst, int n);
void arraySub_32f(const float* a, const float* b, float* dst, int n);
void arrayMulC_32f_I(float value, float* srcdst, int n);
float SquareSum(const float* p, int n);
void ConvertShortToFloat(const short* src, float* dst, int n);
// Rounded toward zero, then limited to -32768 .. 32767.
void ConvertFloatToTruncatedShort(const float* src, short* dst, int n);
// Rounded to nearest (ties to even), then limited to -32768 .. 32767.
void ConvertFloatToRoundedShort(const float* src, short* dst, int n);
// +infinity for an empty array.
float arrayMin_32f(const float* p, int n);
// -infinity for an empty array.
float arrayMax_32f(const float* p, int n);
}
