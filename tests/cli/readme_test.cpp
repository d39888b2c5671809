// The README's command-line examples, run: each `ovalface-cli` line of a `sh`
// block, and what the lines under it show must have the shape of what it prints
// (JSON by its keys and value types, other lines word for word), so the README
// cannot drift from the program.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <vector>

#include "cli_run.h"
#include "face/registry.h"

namespace {

struct Example {
  int line = 0;  // in README.md
  std::string command;
  std::vector<std::string> shown;  // what the README shows it printing
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

bool isCommand(const std::string& line) {
  return line.rfind("ovalface-cli ", 0) == 0 || line.rfind("build/cli/ovalface-cli ", 0) == 0;
}

std::vector<Example> readmeExamples(const std::string& readme) {
  std::vector<Example> examples;
  bool inShell = false;
  std::size_t indent = 0;
  const std::vector<std::string> lines = linesOf(readme);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& raw = lines[i];
    const std::size_t first = raw.find_first_not_of(' ');
    const std::string line = first == std::string::npos ? "" : raw.substr(std::min(first, inShell ? indent : first));
    if (line.rfind("```", 0) == 0) {
      inShell = !inShell && line == "```sh";
      indent = first == std::string::npos ? 0 : first;
      continue;
    }
    if (!inShell) continue;
    if (isCommand(line) && line.back() != '\\')
      examples.push_back({int(i + 1), line, {}});
    else if (!examples.empty() && !line.empty() && examples.back().line + 1 + int(examples.back().shown.size()) == int(i + 1))
      examples.back().shown.push_back(line);
  }
  return examples;
}

// The shell words of a README command: spaces separate, single quotes group.
QStringList words(const std::string& command) {
  QStringList out;
  QString word;
  bool quoted = false, any = false;
  for (char c : command) {
    if (c == '\'') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) out << word;
      word.clear();
      any = false;
    } else {
      word += QChar(c);
      any = true;
    }
  }
  if (any) out << word;
  return out;
}

// Same keys and value types, recursively; an array by its first element.
void expectSameShape(const QJsonValue& shown, const QJsonValue& printed, const std::string& where) {
  ASSERT_EQ(shown.type(), printed.type()) << where;
  if (shown.isObject()) {
    const QJsonObject a = shown.toObject(), b = printed.toObject();
    EXPECT_EQ(a.keys().join(",").toStdString(), b.keys().join(",").toStdString()) << where;
    for (const QString& key : a.keys())
      if (b.contains(key)) expectSameShape(a[key], b[key], where + "." + key.toStdString());
  } else if (shown.isArray()) {
    const QJsonArray a = shown.toArray(), b = printed.toArray();
    if (!a.isEmpty() && !b.isEmpty()) expectSameShape(a[0], b[0], where + "[0]");
    EXPECT_EQ(a.isEmpty(), b.isEmpty()) << where;
  }
}

TEST(CliReadme, CommandExamplesPrintWhatTheReadmeShows) {
  QFile file(OVALFACE_SOURCE_DIR "/README.md");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const std::vector<Example> examples = readmeExamples(file.readAll().toStdString());
  // The examples run where samples/ and bench/ are, writing into a scratch folder.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char* folder : {"samples", "bench"})
    ASSERT_TRUE(QFile::link(QStringLiteral(OVALFACE_SOURCE_DIR "/") + folder, dir.filePath(folder)));
  const std::vector<std::string_view> detectors = detectorNames();
  const bool hog = std::find(detectors.begin(), detectors.end(), "hog") != detectors.end();
  int ran = 0;
  for (const Example& example : examples) {
    SCOPED_TRACE("README.md:" + std::to_string(example.line) + ": " + example.command);
    QStringList args = words(example.command);
    args.removeFirst();  // the program
    const CliRun run = runCli(args, dir.path());
    // Before the default detector is built in, find without --detector cannot run.
    if (!hog && run.err.find("Unknown face detector 'hog'") != std::string::npos) continue;
    ++ran;
    EXPECT_NE(run.exitCode, -1);
    const std::vector<std::string> printed = linesOf(run.out + run.err);
    ASSERT_EQ(printed.size(), example.shown.size()) << run.out << run.err;
    for (std::size_t i = 0; i < printed.size(); ++i) {
      const std::string& shown = example.shown[i];
      if (shown.empty() || shown[0] != '{') {
        EXPECT_EQ(printed[i], shown);
        continue;
      }
      QJsonParseError error;
      const QJsonDocument a = QJsonDocument::fromJson(QByteArray::fromStdString(shown), &error);
      ASSERT_EQ(error.error, QJsonParseError::NoError) << "README shows no JSON: " << shown;
      const QJsonDocument b = QJsonDocument::fromJson(QByteArray::fromStdString(printed[i]), &error);
      ASSERT_EQ(error.error, QJsonParseError::NoError) << printed[i];
      expectSameShape(a.object(), b.object(), "line " + std::to_string(i + 1));
    }
  }
  EXPECT_GE(ran, 2) << "the README's examples were not found or did not run";
}

}  // namespace
