#pragma once
// The detectors' options on a command (find, eval), made from their
// declarations (face/registry.h): each declared option becomes --NAME with
// its value name and help, the usage line lists them, and the values given
// are checked by the one checker (face/option_check.h).
#include <deque>
#include <string>
#include <vector>

#include "face/detector.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

class DetectorFlags {
 public:
  // Adds the shared options and then every family's, in the registry's
  // order, but those named in `except` (a command that takes them its own way).
  explicit DetectorFlags(CLI::App& command, const std::vector<std::string>& except = {});
  DetectorFlags(const DetectorFlags&) = delete;
  DetectorFlags& operator=(const DetectorFlags&) = delete;

  // "[--min-size PX] [--max-size PX] ... [--skin crcb|hsv|none]"
  std::string synopsis() const;
  // The options given, checked for the detectors named; a UsageError names
  // the first that does not fit.
  DetectorOptions checked(const std::vector<std::string>& detectors) const;
  // Whether --NAME was given.
  bool given(const std::string& name) const;

 private:
  struct Flag {
    std::string name;
    std::string valueName;  // empty for a flag
    std::string value;
    bool on = false;
    CLI::Option* option = nullptr;
  };
  std::deque<Flag> flags_;  // bound to CLI11 by address: never moved
};

// The help of find's --detector: every detector with its description.
std::string detectorHelp();
