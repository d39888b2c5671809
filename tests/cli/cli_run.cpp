#include "cli_run.h"

#include <QProcess>

CliRun runCli(const QStringList& arguments, const QString& workingDir, const QByteArray& input) {
  QProcess process;
  if (!workingDir.isEmpty()) process.setWorkingDirectory(workingDir);
  process.start(QStringLiteral(OVALFACE_CLI), arguments);
  process.write(input);
  process.closeWriteChannel();
  CliRun run;
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.out = process.readAllStandardOutput().toStdString();
  run.err = process.readAllStandardError().toStdString();
  if (process.exitStatus() == QProcess::NormalExit) run.exitCode = process.exitCode();
  return run;
}

Bitmap pictureWithEllipse(int w, int h, int cx, int cy, int a, int b) {
  Bitmap img(w, h, rgb(180, 170, 160));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double u = double(x - cx) / a, v = double(y - cy) / b;
      if (u * u + v * v <= 1.0) img.setPixel(x, y, rgb(40, 30, 20));
    }
  return img;
}

