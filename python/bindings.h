#pragma once
// What the parts of the Python module share: pictures in and out, errors,
// and the hooks that keep Python responsive while the work runs without the GIL.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <functional>
#include <optional>
#include <string>

#include "image/bitmap.h"
#include "image/user_error.h"

namespace py = pybind11;

// A picture handed in from Python: any uint8 array H x W x 3 (RGB), H x W x 4
// (RGBA, put on white as the photo readers do) or H x W (grey), with any
// strides. A picture that this module gave out (load, edges...) is used in
// place; any other is read once into a working image by prepare().
class PictureIn {
 public:
  // Throws py::value_error (other dtypes and shapes, an empty or too large
  // picture) or py::type_error (not an array).
  explicit PictureIn(const py::handle& picture);
  // The working image; call without the GIL (the array is held).
  const Bitmap& bitmap();

 private:
  py::array array_;
  const Bitmap* inPlace_ = nullptr;
  Bitmap owned_;
  bool prepared_ = false;
};

// A working image handed out as an H x W x 3 RGB array, without copying: a
// view of its blue-green-red memory (channel stride -1), which the array owns.
py::array pictureOut(Bitmap&& picture);

// str(object) as UTF-8.
inline std::string textOf(py::handle object) { return py::str(object).cast<std::string>(); }

// A file name from Python (str, bytes or os.PathLike) as the system's bytes.
std::string fileName(const py::handle& path);

// The program's option checks: their UserError as a ValueError with the same message.
template <class Work>
auto checkedOptions(Work&& work) {
  try {
    return work();
  } catch (const UserError& e) {
    throw py::value_error(e.detailed());
  }
}

// Called between pieces of work without the GIL: takes it, checks for Ctrl-C
// (on the main thread) and runs `callback` when there is one. Returns false
// to stop; an exception raised by either is kept and thrown by rethrow().
class PythonHook {
 public:
  explicit PythonHook(py::object callback) : callback_(std::move(callback)) {}
  // `call` runs the callback with the GIL held; its result False stops.
  bool operator()(const std::function<py::object(const py::object&)>& call);
  bool wanted() const;
  bool failed() const { return error_.has_value(); }
  void rethrow();

 private:
  py::object callback_;
  std::optional<py::error_already_set> error_;
};

// Set once when the module is imported: the main thread, where Ctrl-C lands.
void rememberMainThread();
