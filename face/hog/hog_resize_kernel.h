#pragma once
// The resize's eight-wide code (face/hog/hog_resize_avx2.cpp, built for AVX2
// alone): plain pointers across, so no template instance of the wide build
// stands in for the plain one.

// Groups [from, to) (an even count) of one output row, eight columns at a
// time. Per pair of groups: base (the first left column) and 16 shuffle
// bytes (where the eight columns' left, then right, neighbours lie in the 16
// bytes from base); per column lrFrac and invLrFrac.
void hogResizeGroupsAvx2(const unsigned char* inTop, const unsigned char* inBottom, unsigned char* row,
                         const long* base, const unsigned char* shuffle, const float* lrFrac,
                         const float* invLrFrac, long from, long to, float tbFrac, float invTbFrac);
