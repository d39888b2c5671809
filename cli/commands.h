#pragma once
// ovalface-cli commands. Each gets the words after its name and returns the
// exit status: 0 success, 1 a picture failed, 2 usage error (UsageError).
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// Wrong command line; what() says what is wrong. Exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Positional words and --options of one command. Options listed in
// `valued` take the next word as their value; others are flags.
struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;

  static Args parse(const std::vector<std::string>& words,
                    const std::vector<std::string>& valued);
  bool has(const std::string& name) const { return options.count(name) != 0; }
  std::string get(const std::string& name, const std::string& fallback = {}) const;
};

// The value of --threads: 0 (every core) when absent, else a whole number
// from 1 to 1024; UsageError otherwise.
int threadsOption(const Args& args);

// A JSON string literal for `text` (quotes and escapes included).
std::string jsonString(const std::string& text);

int cmdInfo(const std::vector<std::string>& words);
int cmdConvert(const std::vector<std::string>& words);
int cmdDetect(const std::vector<std::string>& words);
int cmdOutline(const std::vector<std::string>& words);
// edges, bw, hsv, crcb: PICTURE -o FILE
int cmdMap(const std::string& name, const std::vector<std::string>& words);
// find: the face finder; eval: the finder against FDDB-format annotations.
int cmdFind(const std::vector<std::string>& words);
int cmdEval(const std::vector<std::string>& words);

// detect --score-map: the exact search's score picture of `original` (the
// picture before the run drew on it) over the run's outlines, with the winner
// drawn, written to `target`.
struct THead;
struct TOutline;
class Bitmap;
void writeExactScorePicture(const Bitmap& original, std::span<const TOutline> table,
                            const THead& head, bool found, const std::string& target);
