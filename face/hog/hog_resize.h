#pragma once
// The detector's copies of dlib's pyramid_up (doubling) and pyramid_down<6>
// (five sixths) of a grey picture: the same bytes as dlib's resize_image,
// with each column's neighbours worked out once per picture, not once per
// row, the rows in bands on several threads, and an eight-wide form for the
// vector levels.
#include <dlib/array2d.h>

// One level down: five sixths of `in`'s size. wide: the eight-wide code,
// where the processor has it.
void hogShrinkLevel(const dlib::array2d<unsigned char>& in, dlib::array2d<unsigned char>& out, bool wide);

// Doubled in place, its rows in up to `threads` bands.
void hogDoubleLevel(dlib::array2d<unsigned char>& img, int threads, bool wide);
