// Hostile names and outputs: results never replace inputs, names never drive
// the terminal, a failed allocation or a slow picture fails alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "cli_run.h"
#include "picture/image_file.h"

namespace {

// A 54-byte bitmap whose header claims width x height 24-bit pixels and that
// holds none (the decoder fills the missing pixels with black).
QByteArray headerOnlyBitmap(std::int32_t width, std::int32_t height) {
  QByteArray f("BM");
  const auto put = [&f](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) f.append(char(value >> (8 * i)));
  };
  put(54, 4), put(0, 4), put(54, 4), put(40, 4);
  put(std::uint32_t(width), 4), put(std::uint32_t(height), 4);
  put(1, 2), put(24, 2), put(0, 4), put(0, 4), put(0, 4), put(0, 4), put(0, 4), put(0, 4);
  return f;
}

bool hasControlBytes(const std::string& text) {
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
  return text.find("\xC2\x9B") != std::string::npos;  // C1 CSI
}

class CliHostile : public CliTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    saveBitmap(pictureWithEllipse(60, 70, 30, 35, 18, 21), path("a.bmp"));
    saveBitmap(pictureWithEllipse(50, 60, 25, 30, 17, 20), path("a_src.bmp"));
  }
  // A wrong command line: status 2, nothing on stdout, `error` as the first line on stderr.
  void expectUsageError(const QStringList& args, const std::string& error,
                        const QByteArray& input = {}) const {
    const CliRun run = runCli(args, dir_.path(), input);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "ovalface-cli: " + error);
  }
};

// An output that names an input, or another output, however it is spelled, is
// refused before any picture is read or written.
TEST_F(CliHostile, OutputsNeverReplaceInputsOrEachOther) {
  ASSERT_TRUE(QDir(path("")).mkdir("sub"));
  ASSERT_EQ(::link(QFile::encodeName(path("a.bmp")).constData(),
                   QFile::encodeName(path("hard.bmp")).constData()), 0);
  ASSERT_TRUE(QFile::link(".", path("here")));
  write("faces.txt", "a_src\n0\na_src_report\n0\n");
  struct Case {
    QStringList args;
    std::string error;
  };
  const Case cases[] = {
      {{"detect", "a.bmp", "a_src.bmp", "--src-out", "./"},
       "--src-out would write over the picture ./a_src.bmp"},
      {{"detect", "a.bmp", "a_src.bmp", "--src-out", "here/"},
       "--src-out would write over the picture here/a_src.bmp"},
      {{"detect", "a.bmp", "--src-out", "F.bmp", "--map-out", "F.bmp"},
       "--src-out and --map-out would both write F.bmp"},
      {{"detect", "a.bmp", "--src-out", "sub/../F.bmp", "--map-out", "F.bmp"},
       "--src-out and --map-out would both write F.bmp"},
      {{"edges", "a.bmp", "-o", "hard.bmp"}, "-o would write over the picture hard.bmp"},
      {{"convert", "a.bmp", "-o", "./a.bmp"}, "-o would write over the picture ./a.bmp"},
      {{"bw", "a.bmp", "sub/a.bmp", "-o", "out/"}, "two pictures would both be written to out/a_bw.bmp"},
      {{"find", "--detector", "template", "a.bmp", "--src-out", "./a.bmp"}, "--src-out would write over the picture ./a.bmp"},
      {{"find", "--detector", "template", "a.bmp", "--src-out", "F.bmp", "--score-map", "sub/../F.bmp"},
       "--src-out and --score-map would both write sub/../F.bmp"},
      {{"eval", "faces.txt", "--root", ".", "--ext", "png", "--report", "."},
       "--report would write over the picture ./a_src_report.png"},
  };
  const QByteArray a = bytes("a.bmp"), aSrc = bytes("a_src.bmp");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    expectUsageError(c.args, c.error);
  }
  EXPECT_EQ(bytes("a.bmp"), a);
  EXPECT_EQ(bytes("a_src.bmp"), aSrc);
  EXPECT_FALSE(QFileInfo::exists(path("F.bmp")));
  EXPECT_FALSE(QFileInfo::exists(path("out")));
}

// The same for pictures read from a list, even from standard input.
TEST_F(CliHostile, ListedOutputsAreCheckedBeforeAnyWork) {
  write("list.txt", "a.bmp\na_src.bmp\n");
  const QByteArray aSrc = bytes("a_src.bmp");
  for (const QStringList& from : {QStringList{"--from", "list.txt"}, QStringList{"--from", "-"}}) {
    SCOPED_TRACE(from.join(' ').toStdString());
    expectUsageError(QStringList{"detect", "--src-out", "./"} + from,
                     "--src-out would write over the picture ./a_src.bmp", "a.bmp\na_src.bmp\n");
    EXPECT_EQ(bytes("a_src.bmp"), aSrc);
  }
}

// Output names are checked before the (long) detection, not after it.
TEST_F(CliHostile, OutputNamesAreCheckedBeforeAnyWork) {
  struct Case {
    QStringList args;
    std::string error;
  };
  const Case cases[] = {
      {{"detect", "a.bmp", "--src-out", "a.jpg"},
       "--src-out a.jpg: unknown picture file extension (.jpg), use .bmp or .png"},
      {{"detect", "a.bmp", "--map-out", "map"},
       "--map-out map: unknown picture file extension (.), use .bmp or .png"},
      {{"detect", "a.bmp", "--src-out", ""},
       "--src-out needs a file or folder name (it was given an empty one)"},
      {{"detect", "a.bmp", "--map-out", "nowhere/m.png"},
       "--map-out nowhere/m.png: the folder nowhere does not exist"},
      {{"edges", "a.bmp", "a_src.bmp", "-o", "a.bmp/"}, "-o a.bmp/ is a file, not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    expectUsageError(c.args, c.error);
  }
}

// Escape sequences and C1 controls in names reach neither the terminal nor
// break the JSON; the JSON gives the name back exactly.
TEST_F(CliHostile, ControlCharactersInNamesAreEscaped) {
  const QString evil = QString::fromUtf8("a\x1b]0;owned\x07\xc2\x9b" "2J\x7f.bmp");
  ASSERT_TRUE(QFile::copy(path("a.bmp"), path(evil)));
  const QString missing = QString::fromUtf8("gone\x1b[31m.bmp");
  const CliRun run = runCli({"detect", evil, missing}, dir_.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_FALSE(hasControlBytes(run.out)) << run.out;
  EXPECT_FALSE(hasControlBytes(run.err)) << run.err;
  EXPECT_EQ(run.err.substr(0, run.err.find(':')), "gone\\x1b[31m.bmp");
  QJsonParseError error;
  const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out;
  EXPECT_EQ(json.object()["file"].toString(), evil);
}

// A picture too large for the memory the process may use fails alone, named
// with its size, and the batch goes on.
TEST_F(CliHostile, AFailedAllocationFailsOnlyThatPicture) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  write("huge.bmp", headerOnlyBitmap(16384, 16384));  // 805 MB as a working image
  const QString command = QString("ulimit -v 700000 && exec '%1' detect a.bmp huge.bmp a_src.bmp")
                              .arg(QStringLiteral(OVALFACE_CLI));
  QProcess shell;
  shell.setWorkingDirectory(dir_.path());
  shell.start("/bin/sh", {"-c", command});
  ASSERT_TRUE(shell.waitForFinished(60000));
  const std::string out = shell.readAllStandardOutput().toStdString();
  EXPECT_EQ(shell.exitCode(), 1);
  EXPECT_EQ(shell.readAllStandardError().toStdString(),
            "Not enough memory for huge.bmp (16384 x 16384)\n");
  EXPECT_EQ(out.find("{\"file\":\"a.bmp\""), 0u) << out;
  EXPECT_NE(out.find("\n{\"file\":\"a_src.bmp\""), std::string::npos) << out;
}

// A run that would take minutes says so up front, and --timeout ends it as
// that picture's failure. The program runs on one core (it inherits this
// thread's): on every core of a large machine the search could end within
// the limit.
TEST_F(CliHostile, LongRunIsAnnouncedAndTimeoutEndsIt) {
  const HeldToOneCore oneCore;
  write("wide.bmp", headerOnlyBitmap(8000, 6000));
  const CliRun run = runCli({"detect", "wide.bmp", "a.bmp", "--min", "1000", "--max", "1024",
                             "--timeout", "0.5"},
                            dir_.path());
  EXPECT_EQ(run.exitCode, 1);
  const std::string announce = "wide.bmp: 8000 x 6000 with radii 1000 to 1024 will take roughly ";
  EXPECT_EQ(run.err.substr(0, announce.size()), announce) << run.err;
  const std::string stopped = "wide.bmp: detection stopped at the time limit of 0.5 s (--timeout)";
  EXPECT_NE(run.err.find("\n" + stopped), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("{\"file\":\"a.bmp\""), 0u) << run.out;  // too small: nothing to scan
}

// Names that are not UTF-8 are opened and written by their bytes, and printed escaped.
TEST_F(CliHostile, NamesThatAreNotUtf8) {
  const std::string folder = QFile::encodeName(dir_.path()).toStdString();
  std::filesystem::copy_file(folder + "/a.bmp", folder + "/\xff.bmp");
  QProcess shell;
  shell.setWorkingDirectory(dir_.path());
  shell.start("/bin/bash", {"-c", "exec \"$0\" detect $'\\xff.bmp' $'\\xfd.bmp' --src-out $'o\\xfe/'",
                            QStringLiteral(OVALFACE_CLI)});
  ASSERT_TRUE(shell.waitForFinished(60000));
  EXPECT_EQ(shell.exitCode(), 1);
  const std::string out = shell.readAllStandardOutput().toStdString();
  EXPECT_EQ(out.substr(0, 30), R"({"file":"\\xff.bmp","width":60)") << out;
  EXPECT_EQ(shell.readAllStandardError().toStdString(),
            "\\xfd.bmp: Cannot open file: No such file or directory\n");
  EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/o\xfe/\xff_src.bmp"));
  std::filesystem::remove_all(folder);  // QTemporaryDir cannot remove names that are not UTF-8
}

// An output that is a symbolic link writes its target; the link stays.
TEST_F(CliHostile, OutputThroughASymbolicLinkWritesItsTarget) {
  write("target.bmp", "old");
  ASSERT_TRUE(QFile::link("target.bmp", path("link.bmp")));
  const CliRun run = runCli({"convert", "a.bmp", "-o", "link.bmp"}, dir_.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(QFileInfo(path("link.bmp")).symLinkTarget(), path("target.bmp"));
  EXPECT_EQ(bytes("target.bmp"), bytes("a.bmp"));
}

// An output name that could lead the write into another file, or block it,
// is refused before any picture is read: a FIFO (alone, or in an output
// folder), a link in a folder others can write to (a sticky /tmp), a link of
// another user, dangling or not. What they point at is left as it was.
TEST_F(CliHostile, OutputsThatCouldLeadElsewhereAreRefusedBeforeAnyWork) {
  write("victim.txt", "secret");
  ASSERT_TRUE(QDir(path("")).mkdir("S"));
  ASSERT_TRUE(QDir(path("")).mkdir("out"));
  ASSERT_EQ(::chmod(QFile::encodeName(path("S")).constData(), 01777), 0);
  for (const char* fifo : {"fifo.bmp", "out/a_edges.bmp"})
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(fifo)).constData(), 0600), 0);
  ASSERT_TRUE(QFile::link(path("victim.txt"), path("S/mine.bmp")));
  struct Case {
    QStringList args;
    std::string error;
    bool needsRoot = false;  // another user's link is made with lchown
  };
  const Case cases[] = {
      {{"edges", "a.bmp", "-o", "fifo.bmp"}, "-o fifo.bmp: it is a FIFO, not a regular file"},
      {{"edges", "a.bmp", "a_src.bmp", "-o", "out/"}, "-o out/a_edges.bmp: it is a FIFO, not a regular file"},
      {{"detect", "a.bmp", "--src-out", "S/mine.bmp"},
       "--src-out S/mine.bmp: it is a symbolic link in a folder others can write to"},
      {{"edges", "a.bmp", "-o", "S/result.bmp"}, "-o S/result.bmp: it is a symbolic link of another user", true},
      {{"edges", "a.bmp", "-o", "S/dangling.bmp"}, "-o S/dangling.bmp: it is a symbolic link of another user",
       true},
  };
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_TRUE(QFile::link(path("victim.txt"), path("S/result.bmp")));
    ASSERT_TRUE(QFile::link(path("created.txt"), path("S/dangling.bmp")));
    for (const char* link : {"S/result.bmp", "S/dangling.bmp"})
      ASSERT_EQ(::lchown(QFile::encodeName(path(link)).constData(), 65534, 65534), 0);
  }
  for (const Case& c : cases) {
    if (c.needsRoot && !root) continue;
    SCOPED_TRACE(c.args.join(' ').toStdString());
    expectUsageError(c.args, c.error);
  }
  EXPECT_EQ(bytes("victim.txt"), "secret");
  EXPECT_FALSE(QFileInfo::exists(path("created.txt")));
  EXPECT_FALSE(QFileInfo::exists(path("out/a_src_edges.bmp")));
}

// A relative name shorter than the system's path limit is read and written,
// even where the absolute name would be too long.
TEST_F(CliHostile, LongRelativeNamesAreWritten) {
  const int back = ::open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(back, 0);
  ASSERT_EQ(::chdir(QFile::encodeName(dir_.path()).constData()), 0);
  const auto into = [](char letter, int count) {
    std::string relative;
    for (int i = 0; i < count; ++i) {
      const std::string name = std::string(240, letter) + std::to_string(i);
      std::filesystem::create_directory(name);
      EXPECT_EQ(::chdir(name.c_str()), 0);
      relative += name + "/";
    }
    return relative;
  };
  into('d', 9);  // where the command runs: about 2,200 bytes deep
  const std::string deep = into('e', 9);
  for (int i = 0; i < 9; ++i) ASSERT_EQ(::chdir(".."), 0);
  std::filesystem::copy_file(QFile::encodeName(path("a.bmp")).toStdString(), deep + "a.bmp");
  const QString rel = QFile::decodeName(QByteArray::fromStdString(deep));
  const CliRun detect = runCli({"detect", rel + "a.bmp", "--src-out", rel + "src.bmp"});
  const CliRun edges = runCli({"edges", rel + "a.bmp", "-o", rel + "edges.png"});
  EXPECT_TRUE(std::filesystem::is_regular_file(deep + "src.bmp"));
  EXPECT_TRUE(std::filesystem::is_regular_file(deep + "edges.png"));
  ASSERT_EQ(::fchdir(back), 0);
  ::close(back);
  EXPECT_EQ(detect.exitCode, 0) << detect.err.substr(detect.err.size() - std::min<std::size_t>(200, detect.err.size()));
  EXPECT_EQ(edges.exitCode, 0);
  // QTemporaryDir cannot remove a tree deeper than the path limit.
  QProcess::execute("rm", {"-rf", dir_.path()});
}

}  // namespace
