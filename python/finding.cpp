// find (the face detectors of face/) and detect (the exact ellipse search).
#include <pybind11/stl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bindings.h"
#include "face/exact/detection_run.h"
#include "face/exact/radius_text.h"
#include "face/registry.h"
#include "finding.h"

namespace {

// Detectors kept between calls, by name and options: a detector loads its
// model once and keeps its scratch between pictures, and each works on one
// picture at a time, so a call takes an idle one (or makes one) and gives it back.
class DetectorPool {
 public:
  // Returns null when nothing idle matches, and the caller then makes a detector itself. A
  // detector that is found moves out of the pool, so no second call can hold it until giveBack
  // returns it.
  std::unique_ptr<FaceDetector> take(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = idle_.find(key);
    // Both tests are needed: once the last detector of a key is taken, the key stays in the map
    // with an empty list.
    if (it == idle_.end() || it->second.empty()) return nullptr;
    std::unique_ptr<FaceDetector> detector = std::move(it->second.back());
    it->second.pop_back();
    return detector;
  }
  // Takes ownership in every case. With 16 keys held, a 17th new key empties the whole map first
  // and is then the only one left, while a key already present never triggers the clearing.
  void giveBack(const std::string& key, std::unique_ptr<FaceDetector> detector) {
    std::lock_guard lock(mutex_);
    // A program trying many options keeps only the detectors of recent ones.
    if (idle_.size() >= kMostKeys && !idle_.count(key)) idle_.clear();
    std::vector<std::unique_ptr<FaceDetector>>& list = idle_[key];
    // With 64 idle detectors already under this key nothing is moved, and the detector is
    // destroyed along with the parameter.
    if (list.size() < kMostPerKey) list.push_back(std::move(detector));
  }

 private:
  // Counts the keys in the map, also those whose lists are empty because their detectors are in
  // use.
  static constexpr std::size_t kMostKeys = 16;
  // Limits idle detectors only, not how many calls may run at once. Together the two limits allow
  // at most 16 * 64 = 1024 idle detectors.
  static constexpr std::size_t kMostPerKey = 64;
  // Guards idle_. runFind calls take and giveBack with the GIL released, so the GIL does not keep
  // two calls apart here.
  std::mutex mutex_;
  std::map<std::string, std::vector<std::unique_ptr<FaceDetector>>> idle_;
};

// Threads without the GIL may make the first call together; a static local is still initialised
// exactly once.
DetectorPool& pool() {
  static auto* detectors = new DetectorPool;  // never destroyed: the interpreter may exit with threads running
  return *detectors;
}

// What Python sees as a Face. The landmarks are held as pairs because pybind11's stl.h turns such
// a vector into a list of tuples.
struct FoundFace {
  DetectedFace face;
  std::string detector;
  std::vector<std::pair<double, double>> landmarks;
};

// Python objects are touched only outside the inner block, or in the hook, which takes the GIL
// back for itself. The detection runs without the GIL so that other Python threads can go on.
std::vector<FoundFace> runFind(const py::handle& picture, const DetectorChoice& choice,
                               const py::object& progress) {
  // Checks the array while the GIL is held. The conversion of the pixels waits for in.bitmap()
  // below, which reads plain memory and needs no GIL.
  PictureIn in(picture);
  PythonHook hook(progress);
  std::vector<FoundFace> found;
  {
    py::gil_scoped_release nogil;
    std::unique_ptr<FaceDetector> detector = pool().take(choice.key);
    // Built from the same name and options that went into choice.key, so a detector taken from the
    // pool under that key is set up just like a new one.
    if (!detector) detector = makeDetector(choice.names.front(), choice.options);
    DetectorHook detectorHook;
    // Without a callback and off the main thread there is nobody to tell and no signal to check,
    // so the hook stays unset.
    if (hook.wanted())
      detectorHook = [&hook](const DetectorProgress& p) {
        // The callback's result travels back through the hook to the detector: False asks it to
        // stop, anything else lets it go on.
        return hook([&p](const py::object& callback) { return callback(p.fraction, p.faces); });
      };
    DetectorResult result = detector->detect(in.bitmap(), detectorHook);
    // Reached only when detect returns. If it throws, the unique_ptr destroys the detector, so one
    // interrupted midway never goes back to the pool.
    pool().giveBack(choice.key, std::move(detector));
    found.reserve(result.faces.size());
    for (const DetectedFace& face : result.faces) {
      FoundFace f{face, choice.names.front(), {}};
      for (const FacePoint& p : face.landmarks) f.landmarks.emplace_back(p.x, p.y);
      found.push_back(std::move(f));
    }
  }
  // The GIL is held again here. An exception from the callback or a signal handler was kept in the
  // hook, and raising it now discards the faces collected so far.
  hook.rethrow();
  return found;
}

// Holds Python objects, so it must be created and destroyed with the GIL held; runDetect therefore
// declares it outside the block that releases the GIL.
struct Detection {
  bool found = false;
  // The position and half-axes count only when found is true, and the Python properties give None
  // otherwise. The score is shown either way.
  int x = 0, y = 0, radius = 0, height = 0, score = 0;
  std::int64_t candidates = 0;
  py::object picture, edgeMap;
};

py::object orNone(bool found, int value) { return found ? py::object(py::int_(value)) : py::none(); }

// A radius as the radius boxes read one, named as the command line names it.
std::int32_t radiusArgument(const char* name, const py::handle& value) {
  // Python's bool is a subclass of int, so True and False pass the first test and need the second
  // to be refused.
  if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value))
    throw py::type_error(std::string(name) + " must be a whole number, not " +
                         textOf(py::type::of(value).attr("__name__")));
  // Passed on as text, not cast to a C++ integer, so a huge Python int gets its answer from
  // radiusFromText and not from a failed cast.
  const std::string text = textOf(value);
  return checkedOptions([&] {
    try {
      return radiusFromText(text);
    } catch (const UserError& e) {
      // Puts the argument's name in front, so the message tells whether min or max was refused.
      throw UserError(std::string(name) + ": " + e.what());
    }
  });
}

Detection runDetect(const py::handle& picture, const py::handle& min, const py::handle& max, int threads,
                    const py::object& progress) {
  // Each radius is checked alone before the pair is checked as a range; when both are bad, min is
  // the one reported.
  const std::int32_t minRadius = radiusArgument("min", min), maxRadius = radiusArgument("max", max);
  checkedOptions([&] {
    checkRadiusRange(minRadius, maxRadius);
    // checkedOptions hands back what its callable returns; the 0 only gives it something to
    // return.
    return 0;
  });
  if (threads < 0) throw py::value_error("threads must be 0 (every core) or more");
  PictureIn in(picture);
  PythonHook hook(progress);
  Detection d;
  Bitmap src, map;
  {
    py::gil_scoped_release nogil;
    DetectionRun run(minRadius, maxRadius);
    // A real copy is needed because bitmap() may refer to the caller's own numpy memory, which the
    // drawing would otherwise change.
    src = in.bitmap();  // the run draws the winner into its picture
    DetectionHooks hooks;
    if (hook.wanted()) {
      // This hook has no result, so a callback returning False does not stop the search, unlike in
      // find.
      hooks.progress = [&hook](const SearchProgress& p) {
        hook([&p](const py::object& callback) {
          callback(p.radius, p.bestScore);
          return py::object(py::none());
        });
      };
      // Only a stored exception, from the callback or from a signal such as Ctrl-C, ends the
      // search early; runDetect then raises it in rethrow and returns no Detection.
      hooks.stopRequested = [&hook] { return hook.failed(); };
    }
    const DetectionResult result = run.run(src, map, hooks, threads);
    d.found = result.search.found;
    d.x = result.search.head.x;
    d.y = result.search.head.y;
    d.radius = result.search.radius;
    d.height = result.search.height;
    d.score = result.search.bestScore;
    d.candidates = result.search.candidates;
  }
  hook.rethrow();
  // Done after the GIL is back, since pictureOut creates Python objects. The pixels are moved, not
  // copied.
  d.picture = pictureOut(std::move(src));
  d.edgeMap = pictureOut(std::move(map));
  return d;
}

}  // namespace

void addFindFunctions(py::module_& m) {
  py::class_<FaceBox>(m, "Box", "A detector's box in picture pixels.")
      .def_readonly("left", &FaceBox::left)
      .def_readonly("top", &FaceBox::top)
      .def_readonly("width", &FaceBox::width)
      .def_readonly("height", &FaceBox::height)
      .def("__iter__", [](const FaceBox& b) { return py::iter(py::make_tuple(b.left, b.top, b.width, b.height)); })
      .def("__eq__", [](const FaceBox& a, const FaceBox& b) {
        return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
      })
      .def("__repr__", [](const FaceBox& b) {
        return "Box(left=" + std::to_string(b.left) + ", top=" + std::to_string(b.top) + ", width=" +
               std::to_string(b.width) + ", height=" + std::to_string(b.height) + ")";
      });
  py::class_<FoundFace>(m, "Face",
                        "A face found by a detector: its upright ellipse (centre x, y in picture pixels, "
                        "half-width radius, half-height height), the detector's score (larger is better), "
                        "the detector's box, the detector's name and the landmarks it gives (x, y pairs).")
      .def_property_readonly("x", [](const FoundFace& f) { return f.face.x; })
      .def_property_readonly("y", [](const FoundFace& f) { return f.face.y; })
      .def_property_readonly("radius", [](const FoundFace& f) { return f.face.radius; })
      .def_property_readonly("height", [](const FoundFace& f) { return f.face.height; })
      .def_property_readonly("score", [](const FoundFace& f) { return f.face.score; })
      .def_property_readonly("box", [](const FoundFace& f) { return f.face.box; })
      .def_readonly("detector", &FoundFace::detector)
      .def_readonly("landmarks", &FoundFace::landmarks)
      .def("__repr__", [](const FoundFace& f) {
        // The score goes through Python's own repr, which keeps the digits needed to read the same
        // value back: 0.5 prints as 0.5, where std::to_string would print 0.500000.
        return "Face(x=" + std::to_string(f.face.x) + ", y=" + std::to_string(f.face.y) +
               ", radius=" + std::to_string(f.face.radius) + ", height=" + std::to_string(f.face.height) +
               ", score=" + std::string(py::repr(py::float_(f.face.score))) + ", detector='" + f.detector + "')";
      });

  py::class_<Detection>(m, "Detection",
                        "The exact ellipse search's result: found, the centre x, y in edge-map coordinates "
                        "(None when nothing was found), radius and height (the half-axes), score per "
                        "thousand, candidates scored, and the picture and edge map with the ellipse drawn.")
      .def_readonly("found", &Detection::found)
      .def_property_readonly("x", [](const Detection& d) { return orNone(d.found, d.x); })
      .def_property_readonly("y", [](const Detection& d) { return orNone(d.found, d.y); })
      .def_property_readonly("radius", [](const Detection& d) { return orNone(d.found, d.radius); })
      .def_property_readonly("height", [](const Detection& d) { return orNone(d.found, d.height); })
      .def_readonly("score", &Detection::score)
      .def_readonly("candidates", &Detection::candidates)
      .def_readonly("picture", &Detection::picture)
      .def_readonly("edge_map", &Detection::edgeMap)
      .def("__repr__", [](const Detection& d) {
        if (!d.found) return std::string("Detection(found=False, score=") + std::to_string(d.score) + ")";
        return "Detection(x=" + std::to_string(d.x) + ", y=" + std::to_string(d.y) + ", radius=" +
               std::to_string(d.radius) + ", score=" + std::to_string(d.score) + ", found=True)";
      });

  m.def(
      "find",
      [](const py::handle& picture, const py::object& detector, const py::object& progress,
         const py::kwargs& options) {
        // detectorChoice also accepts a list of names, but runFind uses only the first, so a list
        // is refused here.
        if (!detector.is_none() && !py::isinstance<py::str>(detector))
          throw py::type_error("detector must be a detector's name or None, not " +
                               textOf(py::type::of(detector).attr("__name__")));
        // The options are resolved before runFind looks at the picture, so a bad option is
        // reported first. threads arrives among the keywords and is handled there too.
        return runFind(picture, detectorChoice(detector, options, "find"), progress);
      },
      py::arg("picture"), py::arg("detector") = py::none(), py::kw_only(), py::arg("progress") = py::none(),
      findDoc().c_str());
  // min and max are taken as plain handles, so radiusArgument decides which types pass and words
  // the error.
  m.def("detect", &runDetect, py::arg("picture"), py::arg("min") = 16, py::arg("max") = 25, py::kw_only(),
        py::arg("threads") = 0, py::arg("progress") = py::none(),
        "detect(picture, min=16, max=25, *, threads=0, progress=None) -> Detection\n\n"
        "The window's face detector, the exact search: the best upright ellipse on the picture's edge map,\n"
        "with horizontal radii from min to max (at most 25 radii), about 1.2 times as high as wide, tried at\n"
        "every centre where it fits; the same result as `ovalface-cli detect`. threads=0 uses every core\n"
        "(the result is the same for any count). progress(radius, best_score), when given, is called\n"
        "now and then on the calling thread while the search runs.");
}
