// Batches: --jobs keeps the input order and the results of one job, --from
// reads names from a list or standard input, and the documented recipe for
// sharding a list over processes gives the result of one process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <string>
#include <thread>

#include "cli_run.h"
#include "picture/image_file.h"

namespace {

class CliBatch : public CliTest {
 protected:
  // 24 pictures of different sizes and faces, two of them broken, listed in
  // an order that is not the alphabetical one.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    for (int i = 0; i < 24; ++i) {
      const QString name = QString("p%1.bmp").arg((i * 7) % 24, 2, 10, QChar('0'));
      if (i % 11 == 5) {
        write(name, "BM broken");
      } else {
        const int w = 30 + (i * 13) % 50, h = 30 + (i * 17) % 40;
        saveBitmap(pictureWithEllipse(w, h, w / 2 + i % 4, h / 2, 9 + i % 3, 11), path(name));
      }
      names_ << name;
    }
    write("list.txt", names_.join('\n').toUtf8() + "\n");
  }
  QStringList names_;
};

TEST_F(CliBatch, JobsKeepTheOrderAndTheResults) {
  const QStringList detect = QStringList{"detect", "--min", "8", "--max", "12"} + names_;
  const CliRun one = run(detect + QStringList{"--jobs", "1", "--map-out", "one/"});
  EXPECT_EQ(one.exitCode, 1);  // the broken pictures
  EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 22);
  for (const char* jobs : {"2", "3", "0"}) {
    SCOPED_TRACE(jobs);
    const QString folder = QString("jobs%1/").arg(jobs);
    const CliRun many = run(detect + QStringList{"--jobs", jobs, "--map-out", folder});
    EXPECT_EQ(many.exitCode, 1);
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(many.err, one.err);
    for (const QString& name : QDir(path("one")).entryList(QDir::Files))
      EXPECT_EQ(bytes(folder + name), bytes("one/" + name)) << name.toStdString();
  }
  // The same for an image operation into a folder.
  const CliRun edges1 = run(QStringList{"edges", "-o", "e1/", "--jobs", "1"} + names_);
  const CliRun edges3 = run(QStringList{"edges", "-o", "e3/", "--jobs", "3"} + names_);
  EXPECT_EQ(edges1.err, edges3.err);
  EXPECT_EQ(QDir(path("e1")).entryList(QDir::Files).size(), 22);
  for (const QString& name : QDir(path("e1")).entryList(QDir::Files))
    EXPECT_EQ(bytes("e3/" + name), bytes("e1/" + name)) << name.toStdString();
}

// Writes `content` into the FIFO `name` once a reader opens it (gives up after
// a minute, so a program that never reads cannot hold the test).
std::thread fifoWriter(const QString& name, QByteArray content) {
  return std::thread([fifo = QFile::encodeName(name), content] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int fd = -1;
    while ((fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
           std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, 0);
    for (qsizetype done = 0; done < content.size();) {
      const ssize_t n = ::write(fd, content.constData() + done, std::size_t(content.size() - done));
      if (n <= 0) break;
      done += n;
    }
    ::close(fd);
  });
}

// A list file, standard input, /dev/stdin and a FIFO give the names in order,
// with or without outputs to check before the work (which reads the list more
// than once) and with several jobs.
TEST_F(CliBatch, PicturesFromAListOrStandardInput) {
  const QStringList detect = {"detect", "--min", "8", "--max", "12"};
  const CliRun arguments = run(detect + names_);
  const QByteArray list = bytes("list.txt");
  enum class Via { File, Stdin, Fifo };
  struct Case {
    QStringList args;
    QByteArray input;
    Via via = Via::Stdin;
  };
  const Case cases[] = {
      {{"--from", "list.txt"}, {}, Via::File},
      {{"--from", "-"}, list},
      {{"--from", "-", "--jobs", "2"}, list},
      {{"--from", "-"}, QByteArray(list).replace("\n", "\r\n\n")},  // CRLF and empty lines
      {{names_.first(), "--from", "-"}, list.mid(list.indexOf('\n') + 1)},
      {{"--from", "/dev/stdin"}, list},
      {{"--from", "/dev/stdin", "--map-out", "stdin/"}, list},
      {{"--from", "fifo"}, list, Via::Fifo},
      {{"--from", "fifo", "--jobs", "3"}, list, Via::Fifo},
      {{"--from", "fifo", "--map-out", "fifo-maps/"}, list, Via::Fifo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    std::thread writer;
    if (c.via == Via::Fifo) {
      QFile::remove(path("fifo"));
      ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
      writer = fifoWriter(path("fifo"), c.input);
    }
    const CliRun listed = run(detect + c.args, c.via == Via::Stdin ? c.input : QByteArray());
    if (writer.joinable()) writer.join();
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_EQ(listed.out, arguments.out);
    EXPECT_EQ(listed.err, arguments.err);
  }
  EXPECT_EQ(QDir(path("fifo-maps")).entryList(QDir::Files).size(), 22);
  const CliRun missing = run({"detect", "--from", "nolist.txt"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err.substr(0, 31), "Cannot open the list nolist.txt");
}

// A line longer than a path can be is refused with its number, and never held
// whole: 64 MB of one line from standard input. With outputs to check, no
// picture is worked on; without, the pictures before it are.
TEST_F(CliBatch, ALineLongerThanAPathIsRefused) {
  const std::string message = "Cannot read the list -: line 3 is longer than a path can be (" +
                              std::to_string(PATH_MAX - 1) + " bytes)\n";
  const QByteArray head = names_[0].toUtf8() + "\n\n";
  struct Case {
    QByteArray input;
    QStringList outputs;
    int printed;
  };
  const Case cases[] = {
      {head + QByteArray(PATH_MAX, 'a') + "\n" + names_[1].toUtf8() + "\n", {}, 1},
      {head + QByteArray(64 << 20, 'a'), {}, 1},
      {head + QByteArray(64 << 20, 'a'), {"--map-out", "maps/"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outputs.join(' ').toStdString());
    const CliRun listed = run(QStringList{"detect", "--min", "8", "--max", "12", "--from", "-"} + c.outputs, c.input);
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), c.printed);
    EXPECT_EQ(listed.err, message);
  }
  EXPECT_FALSE(QFileInfo::exists(path("maps")));
  // The longest name a path can have is taken (here: not found).
  const QByteArray longest(PATH_MAX - 1, 'b');
  const CliRun taken = run({"detect", "--from", "-"}, longest + "\r\n");
  EXPECT_EQ(taken.exitCode, 1);
  EXPECT_EQ(taken.err.find("is longer than a path"), std::string::npos) << taken.err;
}

// The README's recipe: GNU parallel splits the list into one block per job
// slot, each an ovalface-cli process reading its names from standard input,
// and --keep-order joins their JSON lines in list order.
TEST_F(CliBatch, ParallelRecipeGivesTheResultOfOneProcess) {
  if (QStandardPaths::findExecutable("parallel").isEmpty()) GTEST_SKIP() << "GNU parallel is missing";
  const QString cli = QStringLiteral(OVALFACE_CLI);
  const QString recipe =
      "parallel --will-cite --pipe-part -a list.txt --block -1 -j 3 --keep-order "
      "'" + cli + "' detect --min 8 --max 12 --from - > merged.jsonl";
  QProcess shell;
  shell.setWorkingDirectory(dir_.path());
  shell.start("/bin/sh", {"-c", recipe});
  ASSERT_TRUE(shell.waitForFinished(120000));
  // parallel's exit status counts the processes that had a broken picture.
  const CliRun one = run({"detect", "--min", "8", "--max", "12", "--from", "list.txt"});
  ASSERT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 22);
  EXPECT_EQ(bytes("merged.jsonl").toStdString(), one.out);
}

}  // namespace

namespace {

// What a batch writes to a terminal: `arguments` run under script(1), which
// gives the program a terminal for stdout and stderr.
std::string onATerminal(const QStringList& arguments, const QString& workingDir) {
  QString command = QStringLiteral("'" OVALFACE_CLI "'");
  for (const QString& word : arguments) command += " '" + word + "'";
  QProcess script;
  script.setWorkingDirectory(workingDir);
  script.start("script", {"-qec", command, "/dev/null"});
  script.closeWriteChannel();
  if (!script.waitForFinished(60000)) return {};
  return script.readAllStandardOutput().toStdString();
}

// A batch on a terminal shows one progress line, rewritten in place; --quiet
// and a stderr that is not a terminal show none.
TEST_F(CliBatch, ProgressLineOnlyOnATerminal) {
  if (QStandardPaths::findExecutable("script").isEmpty()) GTEST_SKIP() << "script(1) is not installed";
  const QStringList batch = {"detect", "--from", "list.txt", "--min", "8", "--max", "12"};
  const std::string shown = onATerminal(batch, dir_.path());
  EXPECT_NE(shown.find("\r\033[K[1/24] p00.bmp"), std::string::npos) << shown;
  EXPECT_NE(shown.find("{\"file\":\"p00.bmp\""), std::string::npos) << shown;
  const std::string quiet = onATerminal(batch + QStringList{"--quiet"}, dir_.path());
  EXPECT_NE(quiet.find("{\"file\":\"p00.bmp\""), std::string::npos) << quiet;
  EXPECT_EQ(quiet.find("\033[K"), std::string::npos) << quiet;
  const CliRun piped = runCli(batch, dir_.path());
  EXPECT_EQ(piped.err.find("\033[K"), std::string::npos) << piped.err;
}

}  // namespace
