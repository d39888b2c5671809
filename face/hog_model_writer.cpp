// Build step: writes dlib's frontal face detector, compiled into dlib's
// headers as text, to a file in dlib's binary form. The program reads that
// file (milliseconds) instead of decoding the text on every start.
//
//   hog_model_writer OUTPUT
#include <cstdio>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/serialize.h>
#include <exception>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hog_model_writer OUTPUT\n");
    return 2;
  }
  try {
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    dlib::serialize(argv[1]) << detector;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hog_model_writer: %s\n", e.what());
    return 1;
  }
  return 0;
}
