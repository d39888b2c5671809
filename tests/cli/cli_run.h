#pragma once
// Runs the built ovalface-cli and collects what it printed and its exit status.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <string>

#include "image/bitmap.h"
#include "tests/support/support.h"

struct CliRun {
  int exitCode = -1;  // -1 when the program crashed or did not finish
  std::string out;    // stdout
  std::string err;    // stderr
};

// `input` is written to its standard input, which is then closed.
CliRun runCli(const QStringList& arguments, const QString& workingDir = {},
              const QByteArray& input = {});

// A test with a temporary folder of its own (each fixture's SetUp checks it
// and fills it) and the program run there.
class CliTest : public testing::Test {
 protected:
  QString path(const QString& name) const { return dir_.filePath(name); }
  std::string str(const QString& name) const { return path(name).toStdString(); }
  void write(const QString& name, const QByteArray& content) const;
  // The file's bytes; empty when it cannot be read.
  QByteArray bytes(const QString& name) const;
  // The picture as the program loads it.
  Bitmap load(const QString& name) const;
  CliRun run(const QStringList& args, const QByteArray& input = {}) const {
    return runCli(args, dir_.path(), input);
  }

  QTemporaryDir dir_;
};
