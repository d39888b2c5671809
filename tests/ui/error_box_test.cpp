// The error box's texts and the application object's catch-all.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <stdexcept>

#include "image/user_error.h"
#include "ui/error_box.h"
#include "ui_fixtures.h"

namespace {

TEST(ErrorBoxText, FullStopOnlyAfterACharacterSortingAfterTheDot) {
  struct Case {
    const char* message;
    const char* text;
  };
  const Case cases[] = {
      {"", ""},
      {"Stream read error", "Stream read error."},
      {"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
      {"Unknown picture file extension (.jpg)", "Unknown picture file extension (.jpg)"},
      {"Already ends.", "Already ends."},
      {"Ends in a blank ", "Ends in a blank "},
      {"Ends in a comma,", "Ends in a comma,"},
      {"Ends in a dash -", "Ends in a dash -"},
      {"Cannot open file /tmp/x/", "Cannot open file /tmp/x/."},  // '/' is just after '.'
      {"Radius 7", "Radius 7."},
      {"Ends in ~", "Ends in ~."},
      // UTF-8 bytes of a non-ASCII character sort after '.' (unsigned compare).
      {"半徑", "半徑."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(errorBoxText(c.message), c.text);
  }
}

TEST(ErrorBoxTitle, ProgramNameFromTheExecutable) {
  struct Case {
    const char* path;
    const char* title;
  };
  const Case cases[] = {
      // The first letter is kept as it is, every later one is lowered.
      {"/usr/local/bin/ovalface", "ovalface"},
      {"ovalface", "ovalface"},
      {"Ovalface", "Ovalface"},
      {"OVAL.FACE.exe", "Oval"},
      {"/opt/v1.2/MyTool", "Mytool"},  // a dot in a folder does not count
      {"/opt/tools/ovalface.exe", "ovalface"},
      {"7ZIP", "7zip"},
      {".hidden", ""},
      {"", ""},
      {"/usr/bin/éCLAIR", "éclair"},
      {"/usr/bin/ÉCLAIR", "Éclair"},
      {"/usr/bin/ΣΟΦΙΑ", "Σοφια"},  // lowered letter by letter, no final-sigma rule
      {"/usr/bin/\xF0\x9D\x90\x80" "BC", "\xF0\x9D\x90\x80" "bc"},  // first letter outside the BMP
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(programTitle(QString::fromUtf8(c.path)), QString::fromUtf8(c.title));
  }
}

// An object whose event handler fails the way a click handler can.
class Thrower : public QObject {
 public:
  std::function<void()> fail;
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) fail();
    return QObject::event(e);
  }
};

TEST(ApplicationObject, ShowsWhatEscapesAHandlerAndCarriesOn) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    QString text;
  };
  const Case cases[] = {
      {"user error", [] { throw UserError("Bitmap image is not valid"); }, "Bitmap image is not valid."},
      {"library error", [] { throw std::out_of_range("index out of range"); }, "index out of range."},
      {"anything else", [] { throw 42; }, "Unknown exception."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorBoxRecorder recorder;
    Thrower thrower;
    thrower.fail = c.fail;
    QEvent event(QEvent::User);
    EXPECT_NO_THROW(QCoreApplication::sendEvent(&thrower, &event));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, c.text);
    EXPECT_EQ(recorder.boxes[0].title, programTitle(QCoreApplication::applicationFilePath()));
    EXPECT_EQ(recorder.boxes[0].title, "ui_test");
  }
}

}  // namespace
