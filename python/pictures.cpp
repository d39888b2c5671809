// Pictures between numpy and working images; load, edges, bw, hsv, crcb.
#include <Python.h>
#include <pythread.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <new>

#include "bindings.h"
#include "maps/black_white.h"
#include "maps/edge_map.h"
#include "picture/photo_readers.h"  // onWhite: alpha put on white as the photo readers do
#include "picture/picture.h"
#include "skin/skin.h"

namespace {

// Marks the capsules that hold a Bitmap. The capsule keeps this pointer and not a copy of the
// text, so the string must live as long as the program; creating, checking and freeing must all
// use the same name.
constexpr const char* kOwnerName = "ovalface.picture";

const char* kShapes = "H x W x 3 (RGB), H x W x 4 (RGBA) or H x W (grey)";

// Writes the shape as Python prints a tuple: (480, 640, 3), and (5,) with the trailing comma for
// one dimension.
std::string shapeText(const py::array& a) {
  std::string text = "(";
  for (py::ssize_t d = 0; d < a.ndim(); ++d) text += (d ? ", " : "") + std::to_string(a.shape(d));
  return text + (a.ndim() == 1 ? ",)" : ")");
}

// The working image behind an array this module gave out, when `a` shows all
// of it as pictureOut made it.
const Bitmap* ownWorkingImage(const py::array& a) {
  // A numpy view names the object that owns its memory as its base, so the walk follows up to four
  // bases until it meets a capsule. Anything that is neither array nor capsule ends it with no
  // match.
  py::handle base = a.base();
  for (int depth = 0; depth < 4 && base && !PyCapsule_CheckExact(base.ptr()); ++depth)
    base = py::isinstance<py::array>(base) ? base.cast<py::array>().base() : py::handle();
  // Capsules of other libraries carry other names and are refused here, before the pointer is read
  // as a Bitmap.
  if (!base || !PyCapsule_IsValid(base.ptr(), kOwnerName)) return nullptr;
  const auto* image = static_cast<const Bitmap*>(PyCapsule_GetPointer(base.ptr(), kOwnerName));
  // A crop, flip or single channel of our array has the same capsule but shows something else, so
  // shape, strides and first byte must all match. For example a[:, ::-1] has a pixel stride of -3
  // and is converted like any foreign array.
  if (image->empty() || a.ndim() != 3 || a.shape(0) != image->height() || a.shape(1) != image->width() ||
      a.shape(2) != 3 || a.strides(0) != py::ssize_t(image->rowBytes()) || a.strides(1) != 3 ||
      a.strides(2) != -1 || a.data() != image->row(0) + 2)
    return nullptr;
  return image;
}

}  // namespace

// Makes all checks that need Python and raises their errors, so bitmap() can later run without the
// GIL.
PictureIn::PictureIn(const py::handle& picture) {
  if (!py::isinstance<py::array>(picture))
    throw py::type_error(std::string("picture must be a numpy array of uint8, ") + kShapes + ", not " +
                         textOf(py::type::of(picture).attr("__name__")));
  // Holds a reference, which keeps the pixels alive while the GIL is released.
  array_ = py::reinterpret_borrow<py::array>(picture);
  const py::dtype type = array_.dtype();
  // Kind 'u' with one byte is uint8 alone; bool arrays have kind 'b' and int8 has 'i'.
  if (type.kind() != 'u' || type.itemsize() != 1)
    throw py::value_error(std::string("picture must be an array of uint8, not ") +
                          textOf(type));
  const bool grey = array_.ndim() == 2;
  if (!grey && !(array_.ndim() == 3 && (array_.shape(2) == 3 || array_.shape(2) == 4)))
    throw py::value_error(std::string("picture must be ") + kShapes + ", not shape " + shapeText(array_));
  if (array_.shape(0) == 0 || array_.shape(1) == 0)
    throw py::value_error("picture is empty: shape " + shapeText(array_));
  // Each side is limited first, so the product stays below 2 to the power of 62 and cannot
  // overflow 64 bits. It also makes the casts to int in bitmap() exact.
  if (array_.shape(0) > INT_MAX || array_.shape(1) > INT_MAX ||
      array_.shape(0) * array_.shape(1) > Bitmap::maxPixels)
    throw py::value_error("picture is too large: shape " + shapeText(array_) + ", at most " +
                          std::to_string(Bitmap::maxPixels) + " pixels");
  inPlace_ = ownWorkingImage(array_);
}

// Gives the module's own image directly when the array is one, otherwise converts on the first
// call and returns the same copy afterwards. The reference is good only while this PictureIn
// lives.
const Bitmap& PictureIn::bitmap() {
  if (inPlace_) return *inPlace_;
  if (prepared_) return owned_;
  const int height = int(array_.shape(0)), width = int(array_.shape(1));
  const int channels = array_.ndim() == 2 ? 1 : int(array_.shape(2));
  // Strides are in bytes and may be negative or leave gaps, as in flipped or cropped views, so
  // each pixel is reached by signed steps and not by assuming packed rows.
  const py::ssize_t rowStride = array_.strides(0), step = array_.strides(1);
  const py::ssize_t channel = channels == 1 ? 0 : array_.strides(2);
  const auto* base = static_cast<const std::uint8_t*>(array_.data());
  // The pixels start unset, which is fine because each loop below writes all three bytes of every
  // pixel.
  owned_ = Bitmap::unset(width, height);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* from = base + py::ssize_t(y) * rowStride;
    std::uint8_t* to = owned_.row(y);
    if (channels == 1) {
      for (int x = 0; x < width; ++x, from += step, to += 3) to[0] = to[1] = to[2] = *from;
    } else if (channels == 3) {
      for (int x = 0; x < width; ++x, from += step, to += 3) {
        // The array has red first and the working image blue first, so channels 2, 1, 0 go to
        // bytes 0, 1, 2.
        to[0] = from[2 * channel];
        to[1] = from[channel];
        to[2] = from[0];
      }
    } else {
      for (int x = 0; x < width; ++x, from += step, to += 3) {
        // The working image has no alpha, so each colour is blended onto white before it is
        // stored.
        const unsigned alpha = from[3 * channel];
        to[0] = onWhite(from[2 * channel], alpha);
        to[1] = onWhite(from[channel], alpha);
        to[2] = onWhite(from[0], alpha);
      }
    }
  }
  prepared_ = true;
  return owned_;
}

// Hands the pixels to numpy without copying: the Bitmap moves to the heap, a capsule owns it and
// the array keeps the capsule. Needs the GIL.
py::array pictureOut(Bitmap&& picture) {
  // An empty picture has no first pixel to point at, so it gets a plain array of its shape with no
  // capsule.
  if (picture.empty())
    return py::array(py::dtype::of<std::uint8_t>(),
                     std::vector<py::ssize_t>{picture.height(), picture.width(), 3});
  auto* held = new Bitmap(std::move(picture));
  // Runs when the last array or view that uses the capsule is gone, and frees the pixels then.
  PyObject* capsule = PyCapsule_New(held, kOwnerName, [](PyObject* o) {
    delete static_cast<Bitmap*>(PyCapsule_GetPointer(o, kOwnerName));
  });
  if (!capsule) {
    // No capsule exists yet to free the image, so it must be deleted by hand.
    delete held;
    throw py::error_already_set();
  }
  py::object owner = py::reinterpret_steal<py::object>(capsule);
  // Starts at byte 2 of the first pixel and steps back by 1, so blue, green, red in memory reads
  // as red, green, blue. Pixel x has its red at byte 3x + 2 of the row.
  return py::array(py::dtype::of<std::uint8_t>(),
                   std::vector<py::ssize_t>{held->height(), held->width(), 3},
                   std::vector<py::ssize_t>{py::ssize_t(held->rowBytes()), 3, -1}, held->row(0) + 2, owner);
}

std::string fileName(const py::handle& path) {
  const py::object bytes = py::module_::import("os").attr("fsencode")(path);
  return std::string(bytes.cast<py::bytes>());
}

namespace {

// Stays 0 until rememberMainThread is called at import.
unsigned long mainThread = 0;

}  // namespace

void rememberMainThread() {
  // Asks threading for the main thread and does not take the current one, because the import may
  // happen on another thread.
  mainThread = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
}

// The main thread wants the hook even without a callback, since Python handles signals such as
// Ctrl-C only there.
bool PythonHook::wanted() const { return !callback_.is_none() || PyThread_get_thread_ident() == mainThread; }

// True means go on, false means stop. Called with the GIL released, it takes the GIL only when
// there is something to do.
bool PythonHook::operator()(const std::function<py::object(const py::object&)>& call) {
  // After a stored exception no more Python code runs; each later call just repeats the request to
  // stop.
  if (error_) return false;
  if (!wanted()) return true;
  py::gil_scoped_acquire gil;
  try {
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    if (callback_.is_none()) return true;
    const py::object result = call(callback_);
    // Compares with the False object itself, so a callback that returns nothing, or 0, does not
    // stop the work.
    return !(result.is(py::bool_(false)));
  } catch (py::error_already_set& e) {
    // The exception is kept and not thrown through the running search; rethrow raises it once the
    // work has returned.
    error_.emplace(std::move(e));
    return false;
  }
}

void PythonHook::rethrow() {
  if (error_) {
    // Moved out and cleared before the throw, so the hook no longer holds it and it is raised only
    // once. The caller must hold the GIL.
    py::error_already_set e = std::move(*error_);
    error_.reset();
    throw e;
  }
}

namespace {

using Operation = Bitmap (*)(const Bitmap&, int threads);

// A picture operation without the GIL.
py::array mapped(const py::handle& picture, int threads, Operation operation) {
  if (threads < 0) throw py::value_error("threads must be 0 (every core) or more");
  PictureIn in(picture);
  Bitmap result;
  {
    py::gil_scoped_release nogil;
    // The conversion inside bitmap() also runs here without the GIL, as it reads only the array's
    // memory.
    result = operation(in.bitmap(), threads);
  }
  return pictureOut(std::move(result));
}

}  // namespace

void addPictureFunctions(py::module_& m) {
  m.def(
      "load",
      [](const py::object& path) {
        const std::string name = fileName(path);
        Bitmap picture;
        bool noMemory = false;
        {
          py::gil_scoped_release nogil;
          try {
            picture = toBitmap(loadPicture(std::filesystem::path(name)));
          } catch (const std::bad_alloc&) {
            // Only noted here, because setting a Python error needs the GIL, which comes back when
            // this block ends.
            noMemory = true;
          }
        }
        if (noMemory) {
          PyErr_SetString(PyExc_MemoryError, ("Not enough memory for " + name).c_str());
          throw py::error_already_set();
        }
        return pictureOut(std::move(picture));
      },
      py::arg("path"),
      "load(path) -> numpy.ndarray\n\n"
      "The picture file at `path` (a .bmp, .jpg, .png, .webp or .tif: the content says which) as the\n"
      "working picture the window holds after opening it: an H x W x 3 uint8 array, RGB. The array is a\n"
      "view of the picture's memory (its channel stride is -1); numpy.ascontiguousarray copies it.\n"
      "Raises ovalface.Error with the command line's message when the file cannot be read.");
  // The picture is taken as a plain handle, so a wrong type gets PictureIn's message and not
  // pybind11's.
  m.def("edges", [](const py::handle& p, int threads) { return mapped(p, threads, smoothImage); },
        py::arg("picture"), py::kw_only(), py::arg("threads") = 0,
        "edges(picture, *, threads=0) -> numpy.ndarray\n\n"
        "The edge map of the red channel (the window's edge button): black where the edge is strong,\n"
        "white elsewhere, shifted 3 px up-left against the picture. threads=0 uses every core.");
  m.def("bw", [](const py::handle& p, int threads) { return mapped(p, threads, trans_BW); },
        py::arg("picture"), py::kw_only(), py::arg("threads") = 0,
        "bw(picture, *, threads=0) -> numpy.ndarray\n\n"
        "The picture black where the red channel is below 160 and white elsewhere.");
  m.def("hsv", [](const py::handle& p, int threads) { return mapped(p, threads, detectSkinHsv); },
        py::arg("picture"), py::kw_only(), py::arg("threads") = 0,
        "hsv(picture, *, threads=0) -> numpy.ndarray\n\n"
        "The skin pixels by hue, saturation and value, on white.");
  m.def("crcb", [](const py::handle& p, int threads) { return mapped(p, threads, detectSkinCrCb); },
        py::arg("picture"), py::kw_only(), py::arg("threads") = 0,
        "crcb(picture, *, threads=0) -> numpy.ndarray\n\n"
        "The skin pixels by the two chrominance components, on white.");
}
