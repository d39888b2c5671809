// The module `ovalface._ovalface` (imported by the package ovalface).
#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "bindings.h"
#include "face/registry.h"
#include "finding.h"
#include "image/plugin.h"

void addPictureFunctions(py::module_& m);
void addFindFunctions(py::module_& m);
void addEvaluateFunction(py::module_& m);

namespace {

// Python runs this module, so the program's folder tells nothing. What stands
// for it is found from where this module lies: in a build, the folder above
// the package, which holds the build's marker (image/plugin.h) as a build
// program's folder does, so the module finds what the command line finds; in
// an installation, the programs' folder of the installation it belongs to.
void findInstallation() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&findInstallation), &info) == 0 || !info.dli_fname) return;
  std::error_code error;
  const std::filesystem::path self = std::filesystem::canonical(info.dli_fname, error);
  if (error) return;
  const std::filesystem::path package = self.parent_path();
  if (std::filesystem::is_regular_file(package.parent_path() / "ovalface-build-tree", error))
    standInForProgramsFolder(package.parent_path().string());
  else
    standInForProgramsFolder((package / OVALFACE_PYTHON_TO_BINDIR).lexically_normal().string());
}

}  // namespace

PYBIND11_MODULE(_ovalface, m) {
  findInstallation();
  rememberMainThread();
  // The docstrings say the signatures in Python's words.
  py::options options;
  options.disable_function_signatures();
  m.attr("__version__") = OVALFACE_VERSION;

  static py::handle error = PyErr_NewExceptionWithDoc(
      "ovalface.Error",
      "A failure with the program's message, word for word: str(e) is what the command line prints;\n"
      "e.message is the message alone and e.reason the reason added to it (may be empty).",
      PyExc_RuntimeError, nullptr);
  m.attr("Error") = error;
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const UserError& e) {
      py::object value = py::reinterpret_borrow<py::object>(error)(e.detailed());
      value.attr("message") = std::string(e.what());
      value.attr("reason") = e.reason();
      PyErr_SetObject(error.ptr(), value.ptr());
    }
  });

  addPictureFunctions(m);
  addFindFunctions(m);
  addEvaluateFunction(m);

  m.def(
      "detectors",
      [] {
        py::list names;
        for (std::string_view name : detectorNames()) names.append(std::string(name));
        return names;
      },
      "detectors() -> list[str]\n\nThe face detectors' names, as the command line lists them.");
  m.def("unavailable", [](const std::string& name) { return detectorUnavailable(name); }, py::arg("detector"),
        "unavailable(detector) -> str\n\n"
        "Why the detector cannot run here (the CNNs without a model: where one was looked for and\n"
        "where to get it), in the command line's words; '' when it can.");
  m.def(
      "_detector_options",
      [](const std::string& detector) {
        py::list list;
        for (const DetectorOptionDoc& o : detectorOptionDocs(detector))
          list.append(py::make_tuple(o.keyword, o.type, o.fallback, o.help));
        return list;
      },
      py::arg("detector"), "(keyword, type, default, help) of each of the detector's options, for the stubs.");
}
