#pragma once
// Runs the built ovalface-cli and collects what it printed and its exit status.
#include <QString>
#include <QStringList>
#include <string>

struct CliRun {
  int exitCode = -1;  // -1 when the program crashed or did not finish
  std::string out;    // stdout
  std::string err;    // stderr
};

CliRun runCli(const QStringList& arguments, const QString& workingDir = {});
