/*
 * Reads and writes the small JSON description kept beside a model: its ellipse rule, score floor
 * and a note on how they were measured. Reading goes from the model's path to the description's,
 * through checks on the file itself, to a strict parse laid over the caller's defaults. A missing
 * file simply yields those defaults, while an unreadable or malformed one throws UserError naming
 * it.
 */
#include "face/dnn/model_description.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "image/user_error.h"

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::json;

// A description is a few lines; anything far larger is not one.
constexpr std::uintmax_t kMostDescriptionBytes = 64 * 1024;

// Integers, unsigned and floating numbers are separate types to nlohmann, and all of them fall to
// the default case.
const char* kindOf(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "a list";
    case Json::value_t::string: return "a string";
    case Json::value_t::boolean: return "true or false";
    default: return "a number";
  }
}

// The value as JSON for a message, at most 40 bytes: 37 of text and three dots. The replace
// handler keeps dump from throwing on invalid UTF-8 while an error is being reported.
std::string shown(const Json& v) {
  std::string text = v.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return text;
}

// Holds the description's name so that each message starts with it. A failed check ends in fail,
// which never returns, so callers use the results without testing them.
class Reader {
 public:
  explicit Reader(const std::string& name) : name_(name) {}

  [[noreturn]] void fail(const std::string& what) const { throw UserError(name_ + ": " + what); }

  // Refuses any key of `object` not in `known`.
  void onlyKnown(const Json& object, const std::string& where, std::initializer_list<const char*> known) const {
    // The list of known names is completed before the test, so the message shows them all: "flor"
    // at the top level gives unknown field "flor" (known: ellipse, floor, measured).
    for (const auto& [key, value] : object.items()) {
      bool found = false;
      std::string list;
      for (const char* k : known) {
        found = found || key == k;
        list += (list.empty() ? "" : ", ") + std::string(k);
      }
      if (!found)
        fail("unknown field " + shown(Json(key)) + (where.empty() ? "" : " in \"" + where + "\"") + " (known: " + list +
             ")");
    }
  }

  // The number at `field`, within [least, most] (above `least` when `open`).
  double number(const Json& v, const std::string& field, double least, double most, bool open,
                const std::string& unit) const {
    if (!v.is_number()) fail("\"" + field + "\" must be a number, not " + kindOf(v) + " " + shown(v));
    const double x = v.get<double>();
    // `open` shuts out the lower bound only: a halfWidth of 0 is refused, a floor of 0 is
    // accepted. The upper bound is allowed in both cases.
    if (!std::isfinite(x) || (open ? x <= least : x < least) || x > most) {
      std::ostringstream range;
      range << (open ? "above " : "from ") << least << (open ? " and at most " : " to ") << most;
      fail("\"" + field + "\" must be " + range.str() + unit + ", not " + shown(v));
    }
    return x;
  }

 private:
  std::string name_;
};

}  // namespace

// The ending is added, not swapped: model.onnx has model.onnx.json.
std::string modelDescriptionPath(const std::string& model) { return model + ".json"; }

// Checks run from the outside in, and the first fault found throws, so a partly read description
// is never returned.
ModelDescription parseModelDescription(std::string_view text, const std::string& name,
                                       const ModelDescription& defaults) {
  const Reader reader(name);
  Json doc;
  try {
    doc = Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    // nlohmann's text after its "[json.exception.parse_error.101] " tag (a
    // number too large for a double is an out_of_range one).
    std::string what = e.what();
    const std::size_t tag = what.find("] ");
    if (tag != std::string::npos) what.erase(0, tag + 2);
    if (what.rfind("parse error at ", 0) == 0) what.erase(0, 15);
    reader.fail("not a JSON description: " + what);
  }
  // A bare list or number is valid JSON, so the parse lets it through and it has to be refused
  // here, before fields are looked up.
  if (!doc.is_object())
    reader.fail(std::string("expected an object {\"ellipse\": {...}, \"floor\": ...}, found ") + kindOf(doc));
  reader.onlyKnown(doc, "", {"ellipse", "floor", "measured"});

  // Starts as a copy of the defaults, so a field absent from the file keeps the caller's value.
  ModelDescription d = defaults;
  d.file = name;
  if (doc.contains("ellipse")) {
    const Json& e = doc["ellipse"];
    if (!e.is_object())
      reader.fail(std::string("\"ellipse\" must be an object {\"down\": ..., \"halfWidth\": ..., \"halfHeight\": ...}, "
                              "not ") + kindOf(e));
    reader.onlyKnown(e, "ellipse", {"down", "halfWidth", "halfHeight"});
    // All three factors or none: a partial ellipse would mix the file's factors with the
    // defaults'.
    for (const char* factor : {"down", "halfWidth", "halfHeight"})
      if (!e.contains(factor)) reader.fail(std::string("\"ellipse\" has no \"") + factor + "\" (it needs all three factors)");
    d.ellipse.down = reader.number(e["down"], "ellipse.down", -kMostCentreShift, kMostCentreShift, false, " box heights");
    d.ellipse.halfWidth = reader.number(e["halfWidth"], "ellipse.halfWidth", 0, kLongestHalfAxis, true, " box widths");
    d.ellipse.halfHeight =
        reader.number(e["halfHeight"], "ellipse.halfHeight", 0, kLongestHalfAxis, true, " box heights");
  }
  if (doc.contains("floor")) d.floor = reader.number(doc["floor"], "floor", 0, 1, false, "");
  if (doc.contains("measured")) {
    const Json& m = doc["measured"];
    if (!m.is_string()) reader.fail(std::string("\"measured\" must be a string, not ") + kindOf(m));
    d.measured = m.get<std::string>();
  }
  return d;
}

ModelDescription readModelDescription(const std::string& model, const ModelDescription& defaults) {
  return readDescriptionFile(modelDescriptionPath(model), defaults);
}

ModelDescription readDescriptionFile(const std::string& name, const ModelDescription& defaults) {
  std::error_code error;
  const fs::file_status status = fs::status(name, error);
  // Must come before the error test: for a missing file the error code may be set as well, and
  // having no description is not a failure.
  if (status.type() == fs::file_type::not_found) return defaults;
  if (error) throw UserError("Cannot read the model description " + name + ": " + error.message());
  // A folder, a FIFO or a device under the name is refused, never waited on.
  if (status.type() != fs::file_type::regular)
    throw UserError("Cannot read the model description " + name + ": not a file");
  // The size is tested before anything is read. Exactly 65536 bytes pass, 65537 do not.
  const std::uintmax_t size = fs::file_size(name, error);
  if (error) throw UserError("Cannot read the model description " + name + ": " + error.message());
  if (size > kMostDescriptionBytes)
    throw UserError(name + ": " + std::to_string(size) + " bytes is too large for a model description (at most " +
                    std::to_string(kMostDescriptionBytes) + ")");
  std::ifstream in(name, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), {}};
  // Catches a file that could not be opened, whose stream is neither good nor at its end. An empty
  // file passes here and is refused by the parse.
  if (!in.good() && !in.eof()) throw UserError("Cannot read the model description " + name);
  return parseModelDescription(text, name, defaults);
}

// The reverse of parseModelDescription, using the same field names. The ordered type keeps the
// fields in the order written here, where plain nlohmann::json would sort them by name.
std::string modelDescriptionText(const ModelDescription& description) {
  nlohmann::ordered_json doc;
  doc["ellipse"] = {{"down", description.ellipse.down},
                    {"halfWidth", description.ellipse.halfWidth},
                    {"halfHeight", description.ellipse.halfHeight}};
  // An unset floor or an empty note is left out rather than written as null or "", since the
  // parser refuses a null floor.
  if (description.floor) doc["floor"] = *description.floor;
  if (!description.measured.empty()) doc["measured"] = description.measured;
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
