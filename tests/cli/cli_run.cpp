#include "cli_run.h"

#include <QFile>
#include <QProcess>

#include "picture/image_file.h"
#include "picture/picture.h"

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

void CliTest::write(const QString& name, const QByteArray& content) const {
  QFile file(path(name));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
}

QByteArray CliTest::bytes(const QString& name) const {
  QFile file(path(name));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Bitmap CliTest::load(const QString& name) const { return toBitmap(loadPicture(path(name))); }
