// Build step: writes dlib's frontal face detector, compiled into dlib's
// headers as text, to the model file in the form the scan runs it
// (face/hog/hog_model.h): the filters already split into their separable terms.
// The program reads that file (a copy of numbers) instead of decoding the
// text and factorising the filters on every start.
//
//   hog_model_writer OUTPUT
#include <cstdio>
#include <dlib/image_processing/frontal_face_detector.h>
#include <exception>
#include <fstream>

#include "face/hog/hog_model_dlib.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hog_model_writer OUTPUT\n");
    return 2;
  }
  try {
    const std::string bytes = hogModelBytes(hogModelFromDlib(dlib::get_frontal_face_detector()));
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "hog_model_writer: cannot write %s\n", argv[1]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hog_model_writer: %s\n", e.what());
    return 1;
  }
  return 0;
}
