// Where the programs take their modules from: the installation's own module
// folder (libexec/ovalface beside bin/) and nothing else, whatever the build
// that made them left behind; a module that is not whole, or that others could
// have written, is refused with a message before it is opened.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <functional>
#include <string>

#include "cli_run.h"

namespace {

namespace fs = std::filesystem;

const fs::path kBuiltModules = fs::path(OVALFACE_BINARY_DIR) / "libexec" / "ovalface";
const QString kPng = QStringLiteral(OVALFACE_SOURCE_DIR "/tests/picture/photos/grey8.png");

// An installation in a temporary folder: bin/ovalface-cli and its modules,
// copied from the build, with no build marker beside the program.
class Installed : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = fs::path(dir_.path().toStdString());
    fs::create_directories(root_ / "bin");
    fs::copy_file(OVALFACE_CLI, program());
  }
  // The modules as an installation has them.
  void install() const {
    fs::remove_all(root_ / "libexec");
    fs::create_directories(modules());
    fs::copy(kBuiltModules, modules());
    for (const fs::path& folder : {root_, root_ / "bin", root_ / "libexec", modules()}) ::chmod(folder.c_str(), 0755);
  }
  fs::path program() const { return root_ / "bin" / "ovalface-cli"; }
  fs::path modules() const { return root_ / "libexec" / "ovalface"; }
  fs::path png() const { return modules() / "ovalface-photo-png.so"; }
  CliRun run(const fs::path& program) const {
    QProcess process;
    process.start(QString::fromStdString(program.string()), {"info", kPng});
    CliRun run;
    if (!process.waitForFinished(60000)) return run;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    if (process.exitStatus() == QProcess::NormalExit) run.exitCode = process.exitCode();
    return run;
  }

  QTemporaryDir dir_;
  fs::path root_;
};

TEST_F(Installed, ModulesComeOnlyFromTheInstallationsFolderAndAreCheckedFirst) {
  const std::string png = this->png().string(), loading = "Cannot load the photo module ";
  const std::uintmax_t size = fs::file_size(kBuiltModules / "ovalface-photo-png.so");
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string error;  // "" when the picture is read
    bool needsRoot = false;
  };
  const Case cases[] = {
      {"whole", [] {}, ""},
      // The build's own module stays where the build made it: not taken.
      {"missing", [&] { fs::remove(png); }, loading + "ovalface-photo-png.so: it is not installed"},
      {"cut in half", [&] { fs::resize_file(png, size / 2); }, loading + png + ": it is damaged or cut short"},
      {"only a header", [&] { fs::resize_file(png, 100); }, loading + png + ": it is damaged or cut short"},
      {"no shared object", [&] { fs::resize_file(png, 0), fs::resize_file(png, size); },
       loading + png + ": it is damaged or cut short"},
      {"writable by its group", [&] { ::chmod(png.c_str(), 0775); }, loading + png + ": others may write to it"},
      {"in a folder others may write to", [&] { ::chmod(modules().c_str(), 0777); },
       loading + "ovalface-photo-png.so: its folder " + modules().string() + "/: others may write to it"},
      {"a link to the build's",
       [&] { fs::remove(png), fs::create_symlink(kBuiltModules / "ovalface-photo-png.so", png); },
       loading + png + ": Too many levels of symbolic links"},
      {"of another user", [&] { (void)::chown(png.c_str(), 65534, 65534); },
       loading + png + ": it belongs to another user", true},
  };
  for (const Case& c : cases) {
    if (c.needsRoot && ::geteuid() != 0) continue;
    SCOPED_TRACE(c.what);
    install();
    c.change();
    const CliRun run = this->run(program());
    if (c.error.empty()) {
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(run.out.substr(0, 9), "{\"width\":") << run.out;
    } else {
      EXPECT_EQ(run.exitCode, 1);  // a message, never a signal
      EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
  }
}

// A build marker is believed only when no one else could have written it: one
// that others may write does not lead to the build's modules.
TEST_F(Installed, AMarkerOthersMayWriteIsIgnored) {
  install();
  fs::remove(png());
  const fs::path marker = root_ / "bin" / "ovalface-build-tree";
  {
    std::FILE* f = std::fopen(marker.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "%s\n", kBuiltModules.c_str());
    std::fclose(f);
  }
  ::chmod(marker.c_str(), 0644);
  EXPECT_EQ(run(program()).exitCode, 0);  // the caller's own marker: a build tree
  ::chmod(marker.c_str(), 0666);
  const CliRun planted = run(program());
  EXPECT_EQ(planted.exitCode, 1);
  EXPECT_NE(planted.err.find("ovalface-photo-png.so: it is not installed"), std::string::npos) << planted.err;
}

}  // namespace
