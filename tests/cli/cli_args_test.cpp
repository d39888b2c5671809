// The command line's words: options, values, pictures, help and version.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "cli_run.h"
#include "picture/image_file.h"

namespace {

class CliArgs : public CliTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    saveBitmap(pictureWithEllipse(60, 60, 30, 30, 18, 21), path("face.bmp"));
    saveBitmap(pictureWithEllipse(60, 60, 30, 30, 18, 21), path("-x.bmp"));
  }
};

TEST_F(CliArgs, Table) {
  struct Case {
    QStringList args;
    int exitCode;
    std::string out;  // part of stdout
    std::string err;  // first line of stderr
  };
  const Case cases[] = {
      // Negative numbers are values, not options.
      {{"outline", "-1"}, 2, "", "Radius -1 is too small: the smallest radius is 1"},
      {{"outline", "16", "-3"}, 2, "", "Vertical semi-axis -3 is out of range: 1 to 32768"},
      {{"detect", "face.bmp", "--min", "-5"}, 2, "", "ovalface-cli: Radius -5 is too small: the smallest radius is 1"},
      {{"detect", "face.bmp", "--max", "-0x10"}, 2, "",
       "ovalface-cli: The largest radius -16 is below the smallest radius 16"},
      {{"detect", "face.bmp", "--min", "abc"}, 2, "", "ovalface-cli: --min: 'abc' is not a valid integer value\n"
                                                      "see 'ovalface-cli detect --help'\n"},
      // -- ends the options; without it a name starting with - is an option.
      {{"detect", "--", "-x.bmp"}, 0, R"({"file":"-x.bmp",)", ""},
      {{"detect", "-x.bmp"}, 2, "", "ovalface-cli: unknown option -x.bmp"},
      {{"detect", "face.bmp", "--min=18", "--max=18"}, 0, R"("radius":18,)", ""},
      {{"detect", "face.bmp", "--min", "30", "--min", "18", "--max", "18"}, 0, R"("radius":18,)", ""},
      {{"detect", "face.bmp", "--max"}, 2, "", "ovalface-cli: option --max needs a value"},
      {{"detect", "face.bmp", "--jobs", "x"}, 2, "", "ovalface-cli: Could not convert: --jobs = x"},
      {{"detect", "face.bmp", "--jobs", "-1"}, 2, "", "ovalface-cli: --jobs must be 0 (one per core) to 256"},
      {{"detect", "face.bmp", "--timeout", "-2"}, 2, "",
       "ovalface-cli: --timeout must be a number of seconds above 0"},
      {{"edges", "face.bmp", "-x.bmp", "-o", "out/"}, 2, "", "ovalface-cli: unknown option -x.bmp"},
      {{"edges", "face.bmp", "face.bmp"}, 2, "", "ovalface-cli: edges needs -o FILE"},
      // Every failure line names its picture, also when it is the only one.
      {{"detect", "gone.bmp"}, 1, "", "gone.bmp: Cannot open file: No such file or directory\n"},
      {{"edges", "gone.bmp", "-o", "e.bmp"}, 1, "", "gone.bmp: Cannot open file: No such file or directory\n"},
      {{"frobnicate", "face.bmp"}, 2, "", "ovalface-cli: unknown command frobnicate"},
      {{"--min", "3"}, 2, "", "ovalface-cli: unknown command --min"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const CliRun run = runCli(c.args, dir_.path());
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    if (c.out.empty()) {
      EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "");
    }
  }
}

TEST(CliHelp, UsageGivesTheDefaultsAndVersionTheProjectVersion) {
  for (const QStringList& args : {QStringList{"--help"}, QStringList{"detect", "--help"},
                                  QStringList{"help", "detect"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const CliRun help = runCli(args);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("(default 16 and 25"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("ovalface-cli detect PICTURE..."), std::string::npos);
  }
  // A command's help is its own: its usage and every option it takes.
  const std::pair<QStringList, std::vector<std::string>> commands[] = {
      {{"edges", "-h"}, {"usage: ovalface-cli edges PICTURE... -o FILE|DIR", "  -o FILE|DIR ", "  --jobs N "}},
      {{"help", "find"},
       {"usage: ovalface-cli find PICTURE...", "  --detector NAME ", "  --format json|text|fddb",
        "  -q, --query ", "  --boxes ", "  --biggest ", "  --quiet "}},
      {{"find", "--help"}, {"usage: ovalface-cli find PICTURE..."}},
      {{"info", "--help"}, {"usage: ovalface-cli info PICTURE\n"}},
  };
  for (const auto& [args, parts] : commands) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const CliRun help = runCli(args);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    for (const std::string& part : parts) EXPECT_NE(help.out.find(part), std::string::npos) << part << help.out;
    EXPECT_EQ(help.out.find("ovalface-cli detect PICTURE"), std::string::npos) << help.out;
  }
  const CliRun unknown = runCli({"help", "frobnicate"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_EQ(unknown.err, "ovalface-cli: unknown command frobnicate\nsee 'ovalface-cli --help'\n");
  const CliRun version = runCli({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string("ovalface-cli ") + OVALFACE_VERSION + "\n");
  EXPECT_EQ(version.err, "");
}

// The manual page is the program's own account of its commands and options.
// Each command's help ends with the exit statuses it can give, no others.
TEST(CliHelp, EachCommandListsItsOwnExitStatuses) {
  const std::pair<const char*, std::string> cases[] = {
      {"detect", "Exit status: 0 success, 1 a picture failed, 2 usage error.\n"},
      {"info", "Exit status: 0 success, 1 a picture failed, 2 usage error.\n"},
      {"find", "Exit status: 0 success, 1 a picture failed, 2 usage error, 3 --query found no face.\n"},
      {"outline", "Exit status: 0 success, 2 usage error.\n"},
  };
  for (const auto& [command, last] : cases) {
    SCOPED_TRACE(command);
    const CliRun help = runCli({command, "--help"});
    ASSERT_EQ(help.exitCode, 0);
    ASSERT_GE(help.out.size(), last.size());
    EXPECT_EQ(help.out.substr(help.out.size() - last.size()), last);
  }
}

TEST(CliHelp, ManualPageIsTheProgramsOwn) {
  QFile page(OVALFACE_SOURCE_DIR "/packaging/man/ovalface-cli.1");
  ASSERT_TRUE(page.open(QIODevice::ReadOnly));
  const CliRun man = runCli({"help", "--man"});
  ASSERT_EQ(man.exitCode, 0);
  EXPECT_EQ(page.readAll().toStdString(), man.out)
      << "packaging/man/ovalface-cli.1 is out of date: build/cli/ovalface-cli help --man > "
         "packaging/man/ovalface-cli.1";
  for (const char* option : {"\\-\\-detector", "\\-\\-format", "\\-\\-query", "\\-\\-score\\-map",
                             "\\-\\-timeout", "\\-\\-quiet", "\\-\\-report"})
    EXPECT_NE(man.out.find(option), std::string::npos) << option;
}

}  // namespace
