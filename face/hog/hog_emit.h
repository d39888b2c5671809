#pragma once
// What both forms of the hog scan (dlib's own code, face/hog/hog_scan.cpp, and
// the wide one, face/hog/hog_fast.cpp) do with a filter's responses: each window
// position of `area` (rows top..bottom, columns left..right of the response
// image, `stride` floats a row) the gate lets through and whose response
// reaches the job's threshold goes to job.emit, and every one to job.window
// when it is set, in row-major order.
#include "face/hog/hog_scan.h"

void hogEmitWindows(const HogScanJob& job, int filter, const float* response, long stride, long top, long left,
                    long bottom, long right);
