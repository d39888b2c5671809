#pragma once
// Runs the built ovalface-cli and collects what it printed and its exit status.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <string>

#include "image/bitmap.h"

struct CliRun {
  int exitCode = -1;  // -1 when the program crashed or did not finish
  std::string out;    // stdout
  std::string err;    // stderr
};

// `input` is written to its standard input, which is then closed.
CliRun runCli(const QStringList& arguments, const QString& workingDir = {},
              const QByteArray& input = {});

// A grey picture with a dark upright ellipse of semi-axes (a, b) around (cx, cy).
Bitmap pictureWithEllipse(int w, int h, int cx, int cy, int a, int b);
