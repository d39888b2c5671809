// The baseline the hog detector is measured against: a plain dlib program as
// dlib's own face detection example is written. The model is decoded from the
// text in dlib's header, the picture upsampled once with pyramid_up, one
// thread, the build's default vector level. Prints, per picture, its name and
// one line per face: left top width height confidence, in the picture's own
// coordinates (the upsampled box halved).
//
//   plain_dlib_detect PICTURE.png|.bmp...
#include <cstdio>
#include <dlib/image_io.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms.h>
#include <exception>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: plain_dlib_detect PICTURE...\n");
    return 2;
  }
  try {
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    for (int i = 1; i < argc; ++i) {
      dlib::array2d<unsigned char> img;
      dlib::load_image(img, argv[i]);
      dlib::pyramid_up(img);
      std::vector<dlib::rect_detection> faces;
      detector(img, faces);
      std::printf("%s %zu\n", argv[i], faces.size());
      for (const dlib::rect_detection& f : faces) {
        const dlib::rectangle r = dlib::pyramid_down<2>().rect_down(f.rect);
        std::printf("%ld %ld %ld %ld %.4f\n", r.left(), r.top(), long(r.width()), long(r.height()),
                    f.detection_confidence);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plain_dlib_detect: %s\n", e.what());
    return 1;
  }
  return 0;
}
