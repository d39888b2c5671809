// The helpers around the specified window that move no control: tooltips,
// keyboard, dropping a file, panning the views, the views' menu, the ignored
// command line and the file dialogs' missing memory.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDirIterator>
#include <QHeaderView>
#include <QMimeData>
#include <QProcess>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <map>

#include "face/exact/detection_run.h"
#include "face/template/finder.h"
#include "face/exact/score_map.h"
#include "image/bmp.h"
#include "maps/black_white.h"
#include "maps/edge_map.h"
#include "picture/image_file.h"
#include "picture/picture.h"
#include "ui/Unit1.h"
#include "ui/open_dialog.h"
#include "tests/face/drawn_faces.h"
#include "ui_fixtures.h"

namespace {

class Helpers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    form.setFileChooser([this] {
      ++chooserCalls;
      return chosen;
    });
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }

  void open(const Bitmap& picture, const QString& name = "picture.bmp") {
    chosen = writeBmp(dir, name, picture);
    form.Button1Click();
    QApplication::processEvents();
  }

  QTemporaryDir dir;
  TForm1 form;
  std::optional<QString> chosen;
  int chooserCalls = 0;
};

// ---- tooltips ----------------------------------------------------------------

TEST_F(Helpers, EveryControlHasAnEnglishToolTip) {
  int controls = 0;
  for (QWidget* widget : form.clientArea()->findChildren<QWidget*>()) {
    if (widget->objectName().isEmpty() || widget->objectName().startsWith("qt_")) continue;
    SCOPED_TRACE(widget->objectName().toStdString());
    ++controls;
    const QString tip = widget->toolTip();
    EXPECT_FALSE(tip.isEmpty());
    for (const QChar c : tip) EXPECT_LT(c.unicode(), 128) << "not plain English: " << tip.toStdString();
  }
  EXPECT_EQ(controls, 30);
  EXPECT_TRUE(form.Button5->toolTip().startsWith("Face detector: fits an upright ellipse to the edge map"));
  EXPECT_TRUE(form.Button2->toolTip().startsWith("Skin pixels by hue, saturation and value"));
  EXPECT_TRUE(form.Label7->toolTip().contains("per thousand"));
  EXPECT_TRUE(form.Label1->toolTip().contains("edge-map coordinates"));
  EXPECT_TRUE(form.Label2->toolTip().contains("edge-map coordinates"));
}

// ---- keyboard ----------------------------------------------------------------

TEST_F(Helpers, CtrlOOpensAPicture) {
  chosen = writeBmp(dir, "keys.bmp", patternBitmap(21, 13));
  QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(chooserCalls, 1);
  EXPECT_EQ(form.srcBitmap, patternBitmap(21, 13));
  EXPECT_EQ(form.Label8->text(), "21");
}

TEST_F(Helpers, EnterInARadiusBoxStartsTheDetector) {
  for (auto [edit, key] : {std::pair{form.Edit1, Qt::Key_Return}, std::pair{form.Edit2, Qt::Key_Enter}}) {
    SCOPED_TRACE(edit->objectName().toStdString());
    form.srcBitmap = pictureWithRing(120, 110, 60, 55, 20, 23);
    form.Edit1->setText("18");
    form.Edit2->setText("22");
    form.Label3->setText("x");
    edit->setFocus();
    QTest::keyClick(edit, key);
    EXPECT_EQ(form.minRadius, 18);
    EXPECT_EQ(form.maxRadius, 22);
    EXPECT_NE(form.Label3->text(), "x");
    EXPECT_NE(form.Image1->snapshot(), toQImage(pictureWithRing(120, 110, 60, 55, 20, 23), {505, 505}))
        << "nothing drawn";
  }
}

TEST_F(Helpers, EscapeStopsARunAndTheWindowStays) {
  const Bitmap src = pictureWithRing(120, 110, 60, 55, 20, 23);
  form.srcBitmap = src;
  form.Button7Click();
  form.Label7->setText("77");
  // At the run's first message pump, before the edge map is built.
  QTimer::singleShot(0, [&] { QTest::keyClick(&form, Qt::Key_Escape); });
  form.Button5Click();
  QApplication::processEvents();
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.detectionRunning());
  EXPECT_EQ(form.srcBitmap, src);  // nothing drawn
  EXPECT_EQ(form.resultBitmap, trans_BW(src));  // stopped before the edge map
  EXPECT_EQ(form.Image1->snapshot(), toQImage(src, {505, 505}));
  EXPECT_EQ(resultLabels(form), QStringList({"0", "0", "0", "0"}));
  EXPECT_TRUE(form.Button5->isEnabled());

  // Escape outside a run does nothing; the next run is not stopped by the last one.
  QTest::keyClick(&form, Qt::Key_Escape);
  form.Edit1->setText("18");
  form.Edit2->setText("22");
  form.Button5Click();
  EXPECT_NE(form.Image1->snapshot(), toQImage(src, {505, 505}));
  EXPECT_NE(form.Label7->text(), "0");
  QApplication::processEvents();
  EXPECT_TRUE(form.isVisible());
}

// ---- dropping a file -------------------------------------------------------------

// Drags `urls` onto the window and drops them; whether the window took the drag.
bool dropOn(TForm1& form, const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  const QPoint at(300, 300);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&form, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&form, &drop);  // through the application object, as a real drop
  return true;
}

TEST_F(Helpers, DroppedFileOpensWithTheDialogsRulesAndMessages) {
  const Bitmap picture = patternBitmap(33, 22);
  EXPECT_TRUE(dropOn(form, {QUrl::fromLocalFile(writeBmp(dir, "dropped.BMP", picture))}));
  EXPECT_EQ(form.srcBitmap, picture);
  EXPECT_EQ(form.Label8->text(), "33");
  EXPECT_EQ(form.Image1->snapshot(), toQImage(picture, {505, 505}));

  struct Case {
    const char* file;
    QByteArray content;  // null: not created
    QString message;     // %s: the full path
  };
  const Case cases[] = {
      {"photo.jpg", "anything",
       "Unknown picture content in %s: not a bitmap, JPEG, PNG, WebP or TIFF picture."},
      {"missing.bmp", QByteArray(), "Cannot open file %s."},
      {"signature.bmp", QByteArray("XY") + QByteArray(60, '\0'), "Bitmap image is not valid."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const QString path = c.content.isNull() ? dir.filePath(c.file) : writeFile(dir, c.file, c.content);
    ErrorBoxRecorder recorder;
    EXPECT_TRUE(dropOn(form, {QUrl::fromLocalFile(path)}));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, QString(c.message).replace("%s", path));
    EXPECT_EQ(form.srcBitmap, picture);
    EXPECT_EQ(form.Label8->text(), "33");
  }
  // Two files, or something that is not a local file, are not taken.
  const QString a = writeBmp(dir, "a.bmp", patternBitmap(5, 5));
  EXPECT_FALSE(dropOn(form, {QUrl::fromLocalFile(a), QUrl::fromLocalFile(a)}));
  EXPECT_FALSE(dropOn(form, {QUrl("https://example.org/a.bmp")}));
  EXPECT_EQ(form.srcBitmap, picture);
  EXPECT_EQ(chooserCalls, 0);
  // A photo opens the same way.
  const QString png = QStringLiteral(OVALFACE_SOURCE_DIR "/tests/picture/photos/palette.png");
  EXPECT_TRUE(dropOn(form, {QUrl::fromLocalFile(png)}));
  EXPECT_EQ(form.srcBitmap, toBitmap(loadPicture(png)));
  EXPECT_EQ(form.Label8->text(), "23");
  EXPECT_EQ(form.Image1->snapshot(), toQImage(form.srcBitmap, {505, 505}));
}

TEST_F(Helpers, NothingIsDroppedDuringARun) {
  form.srcBitmap = pictureWithRing(120, 110, 60, 55, 20, 23);
  const QString other = writeBmp(dir, "other.bmp", patternBitmap(7, 7));
  bool taken = true;
  QTimer::singleShot(0, [&] { taken = dropOn(form, {QUrl::fromLocalFile(other)}); });
  form.Button5Click();
  EXPECT_FALSE(taken);
  EXPECT_EQ(form.Label8->text(), "0");
}

// ---- panning the views -------------------------------------------------------------

void sendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton, buttons,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &event);
}

void drag(QWidget* widget, QPoint from, QPoint to) {
  sendMouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton);
  sendMouse(widget, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
  sendMouse(widget, QEvent::MouseMove, to, Qt::LeftButton);
  sendMouse(widget, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// One wheel notch (120) down, or up with a negative count.
void wheel(QWidget* widget, int notches, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  const QPointF at(100, 100);
  QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                    modifiers, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(widget, &event);
}

QImage partOf(const Bitmap& picture, QPoint offset) {
  return toQImage(picture).copy(QRect(offset, QSize(505, 505)));
}

TEST_F(Helpers, LargePicturesPanInTheirViewAndTheWindowStaysPut) {
  const Bitmap picture = patternBitmap(1200, 800);
  open(picture);
  form.Button6Click();
  EXPECT_FALSE(form.scrollArea()->verticalScrollBar()->isVisibleTo(&form));
  const QPoint button = form.Button1->mapTo(&form, QPoint(0, 0));
  const QPoint view = form.Image1->mapTo(&form, QPoint(0, 0));
  EXPECT_EQ(form.Image1->offset(), QPoint(0, 0));

  drag(form.Image1, {300, 300}, {200, 250});
  EXPECT_EQ(form.Image1->offset(), QPoint(100, 50));
  EXPECT_EQ(form.Image1->snapshot(), partOf(picture, {100, 50}));
  wheel(form.Image1, 1);
  EXPECT_EQ(form.Image1->offset(), QPoint(100, 110));
  wheel(form.Image1, -1, Qt::ShiftModifier);
  EXPECT_EQ(form.Image1->offset(), QPoint(40, 110));
  // Never past the picture's edges.
  drag(form.Image1, {400, 400}, {-4000, -4000});
  EXPECT_EQ(form.Image1->offset(), QPoint(1200 - 505, 800 - 505));
  EXPECT_EQ(form.Image1->snapshot(), partOf(picture, {695, 295}));
  wheel(form.Image1, 5);  // at the bottom already: taken, not passed to the window
  // The other view and the window did not move.
  EXPECT_EQ(form.Image2->offset(), QPoint(0, 0));
  EXPECT_EQ(form.scrollArea()->horizontalScrollBar()->value(), 0);
  EXPECT_EQ(form.scrollArea()->verticalScrollBar()->value(), 0);
  EXPECT_EQ(form.Button1->mapTo(&form, QPoint(0, 0)), button);
  EXPECT_EQ(form.Image1->mapTo(&form, QPoint(0, 0)), view);

  // A new result, or a new picture, starts at the corner again.
  drag(form.Image2, {300, 300}, {250, 250});
  EXPECT_EQ(form.Image2->offset(), QPoint(50, 50));
  form.Button7Click();
  EXPECT_EQ(form.Image2->offset(), QPoint(0, 0));
  open(patternBitmap(900, 600), "second.bmp");
  EXPECT_EQ(form.Image1->offset(), QPoint(0, 0));
}

TEST_F(Helpers, PicturesThatFitDoNotPanAndLeaveTheWheelToTheWindow) {
  open(patternBitmap(400, 1200));  // taller than the window, which shows no scroll bar for it
  EXPECT_FALSE(form.scrollArea()->verticalScrollBar()->isVisibleTo(&form));
  drag(form.Image1, {300, 300}, {200, 200});
  EXPECT_EQ(form.Image1->offset(), QPoint(0, 100));  // taller than the view: up and down only

  open(patternBitmap(300, 200), "small.bmp");
  drag(form.Image1, {100, 100}, {50, 50});
  EXPECT_EQ(form.Image1->offset(), QPoint(0, 0));
  EXPECT_FALSE(form.Image1->pannable());
  // A wide-only picture takes the plain wheel sideways.
  open(patternBitmap(800, 300), "wide.bmp");
  wheel(form.Image1, 1);
  EXPECT_EQ(form.Image1->offset(), QPoint(60, 0));
}

TEST_F(Helpers, FoundEllipseOutOfViewIsNamedInTheViewsTooltip) {
  open(pictureWithRing(1100, 800, 900, 650, 20, 23));
  form.Edit1->setText("18");
  form.Edit2->setText("22");
  form.Button5Click();
  const int x = form.Label1->text().toInt(), y = form.Label2->text().toInt();
  ASSERT_GT(x, 800) << "the detector should find the ring";
  const QString onMap = QString("centre %1, %2,").arg(x).arg(y);
  const QString onPicture = QString("centre %1, %2,").arg(x + 3).arg(y + 3);
  EXPECT_TRUE(form.Image2->currentToolTip().contains(onMap)) << form.Image2->currentToolTip().toStdString();
  EXPECT_TRUE(form.Image2->currentToolTip().contains("below and to the right of this view"));
  EXPECT_TRUE(form.Image1->currentToolTip().contains(onPicture));
  EXPECT_TRUE(form.Image1->currentToolTip().startsWith(form.Image1->toolTip()));
  // Panned to it, the tooltip is the view's own again; halfway, it says partly.
  form.Image1->setOffset({600, 400});
  EXPECT_EQ(form.Image1->currentToolTip(), form.Image1->toolTip());
  form.Image1->setOffset({450, 150});
  EXPECT_TRUE(form.Image1->currentToolTip().contains("partly outside this view"));
  // A new picture forgets the ellipse.
  open(patternBitmap(1100, 800), "next.bmp");
  EXPECT_EQ(form.Image1->currentToolTip(), form.Image1->toolTip());
}

// ---- the views' menu --------------------------------------------------------------

TEST_F(Helpers, RightClickOrKeyboardOpensTheViewsMenu) {
  QCursor::setPos(form.mapToGlobal(QPoint(1000, 20)));  // over neither view
  struct Case {
    const char* how;
    std::function<void()> open;
    ImageView* view;
  };
  const Case cases[] = {
      {"menu key in a radius box",
       [&] {
         form.Edit1->setFocus();
         QTest::keyClick(form.Edit1, Qt::Key_Menu);
       },
       form.Image1},
      {"Shift+F10", [&] { QTest::keyClick(&form, Qt::Key_F10, Qt::ShiftModifier); }, form.Image1},
      {"a keyboard context-menu request, as some platforms send for the menu key",
       [&] {
         QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), form.Button2->mapToGlobal(QPoint(5, 5)));
         QCoreApplication::sendEvent(form.Button2, &event);
       },
       form.Image1},
      {"menu key over the right view",
       [&] {
         QCursor::setPos(form.Image2->mapToGlobal(QPoint(100, 100)));
         QTest::keyClick(form.Button3, Qt::Key_Menu);
       },
       form.Image2},
      {"right click on the right view",
       [&] {
         QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(40, 40),
                                 form.Image2->mapToGlobal(QPoint(40, 40)));
         QCoreApplication::sendEvent(form.Image2, &event);
       },
       form.Image2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    c.open();
    EXPECT_TRUE(form.viewMenu()->isVisible());
    EXPECT_EQ(form.menuView(), c.view);
    QStringList texts;
    for (const QAction* action : form.viewMenu()->actions()) texts << action->text();
    EXPECT_EQ(texts, QStringList({"Find faces", "Find faces with", "Show score picture",
                                  QString::fromUtf8("Save picture as…"), "Fit pictures in the views"}));
    form.viewMenu()->hide();
    // The popup took the activation; keys go to the window again once it has it back.
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }
}

TEST_F(Helpers, SavePictureWritesWhatTheViewShows) {
  const Bitmap picture = patternBitmap(640, 520);
  open(picture);
  form.Button6Click();
  std::optional<QString> saveAs;
  QString suggested;
  form.setSaveNameChooser([&](const QString& s) {
    suggested = s;
    return saveAs;
  });
  auto saveFrom = [&](ImageView* view, const QString& name) {
    saveAs = name.isEmpty() ? std::nullopt : std::optional<QString>(dir.filePath(name));
    form.popUpViewMenu(view, view->mapToGlobal(QPoint(5, 5)));
    EXPECT_TRUE(form.savePictureAction()->isEnabled());
    form.savePictureAction()->trigger();
    form.viewMenu()->hide();
  };
  // The whole picture, not only the part in view, and not the panned part only.
  form.Image1->setOffset({50, 10});
  saveFrom(form.Image1, "left.bmp");
  EXPECT_EQ(suggested, dir.filePath("picture-picture.png"));
  EXPECT_EQ(loadPicture(dir.filePath("left.bmp")).bitmap, picture);
  saveFrom(form.Image2, "right.PNG");
  EXPECT_EQ(QImage(dir.filePath("right.PNG")).convertToFormat(QImage::Format_RGB888),
            toQImage(smoothImage(picture)));
  // Cancelled: nothing written. A name that is neither: the writer's message.
  saveFrom(form.Image2, "");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);  // picture, left, right
  ErrorBoxRecorder recorder;
  saveAs = dir.filePath("right.jpg");
  form.popUpViewMenu(form.Image2, QPoint(0, 0));
  // Through the application object, as a menu click is.
  QTimer::singleShot(0, [&] { form.savePictureAction()->trigger(); });
  QTest::qWait(20);
  form.viewMenu()->hide();
  ASSERT_EQ(recorder.boxes.size(), 1u);
  EXPECT_TRUE(recorder.boxes[0].text.startsWith("Cannot write file " + dir.filePath("right.jpg")));
}

TEST_F(Helpers, MenuCommandsAreOnOnlyWhenTheyHaveSomethingToWorkOn) {
  auto states = [&](ImageView* view) {
    form.popUpViewMenu(view, QPoint(0, 0));
    const std::vector<bool> on = {form.findFacesAction()->isEnabled(),
                                  form.scorePictureAction()->isEnabled(),
                                  form.savePictureAction()->isEnabled()};
    form.viewMenu()->hide();
    return on;
  };
  EXPECT_EQ(states(form.Image2), std::vector<bool>({false, false, false}));  // nothing opened
  open(patternBitmap(60, 50));
  EXPECT_EQ(states(form.Image1), std::vector<bool>({true, false, true}));
  EXPECT_EQ(states(form.Image2), std::vector<bool>({true, false, false}));  // no result yet
  form.Edit1->setText("16");
  form.Edit2->setText("17");
  form.Button5Click();
  EXPECT_EQ(states(form.Image2), std::vector<bool>({true, true, true}));
  // A new picture: the last run's scores described the one before.
  open(patternBitmap(60, 50), "again.bmp");
  EXPECT_EQ(states(form.Image2), std::vector<bool>({true, false, true}));
  // During a run nothing in the menu is on.
  std::vector<bool> during;
  QTimer::singleShot(0, [&] { during = states(form.Image1); });
  form.Button5Click();
  EXPECT_EQ(during, std::vector<bool>({false, false, false}));
  for (QAction* action : form.viewMenu()->actions()) EXPECT_FALSE(action->toolTip().isEmpty());
}

// ---- the face finder in the window ----------------------------------------------

Bitmap samplePicture(const char* name = "astronaut_face_320x240.bmp") {
  return loadPicture(QString(OVALFACE_SOURCE_DIR) + "/samples/" + name).bitmap;
}

std::vector<FoundFace> shifted(std::vector<FoundFace> faces, int by) {
  for (FoundFace& f : faces) {
    f.x += by;
    f.y += by;
  }
  return faces;
}

// A drawn face among edge texture, which the finder finds.
Bitmap drawnFacePicture() {
  Bitmap picture = texture(200, 180, 1);
  drawFace(picture, 100, 95, 30, kSkin);
  return picture;
}

// Whatever the template rule finds (its tuning is its own), the window shows
// exactly that when it is picked from the detectors' submenu.
TEST_F(Helpers, FindFacesDrawsEveryFaceInBothViewsAndLabelsTheBest) {
  QAction* templateRule = nullptr;
  for (QAction* action : form.detectorMenu()->actions())
    if (action->text() == "template") templateRule = action;
  ASSERT_NE(templateRule, nullptr);
  const std::pair<const char*, Bitmap> pictures[] = {
      {"drawn face", drawnFacePicture()},
      {"astronaut_512x512.bmp", samplePicture("astronaut_512x512.bmp")},
      {"astronaut_face_320x240.bmp", samplePicture("astronaut_face_320x240.bmp")}};
  for (const auto& [name, source] : pictures) {
    SCOPED_TRACE(name);
    form.srcBitmap = source;
    form.Label7->setText("77");
    const FinderResult expected = findFaces(source, FinderOptions{}, {}, true);
    Bitmap marked = source, map = smoothImage(source);
    drawFaces(marked, expected.faces);
    drawFaces(map, shifted(expected.faces, -3));

    form.popUpViewMenu(form.Image2, QPoint(0, 0));
    templateRule->trigger();
    form.viewMenu()->hide();
    EXPECT_EQ(form.srcBitmap, source);  // the faces are only shown
    EXPECT_EQ(form.resultBitmap, map);
    EXPECT_EQ(form.Image1->snapshot(), toQImage(marked, {505, 505}));
    EXPECT_EQ(form.Image2->snapshot(), toQImage(map, {505, 505}));
    EXPECT_EQ(form.Image1->marks().size(), expected.faces.size());
    if (expected.faces.empty()) {
      EXPECT_EQ(resultLabels(form), QStringList({"0", "0", "0", "0"}));
    } else {
      const FoundFace& best = expected.faces.front();
      EXPECT_EQ(resultLabels(form),
                QStringList({QString::number(best.x - 3), QString::number(best.y - 3),
                             QString::number(best.radius), QString::number(best.score)}));
    }
    // Its score picture goes to the right view; the commands still read resultBitmap.
    form.showScorePicture();
    EXPECT_EQ(form.Image2->snapshot(), toQImage(finderScorePicture(expected), {505, 505}));
    EXPECT_EQ(form.resultBitmap, map);
    if (std::string(name) == "drawn face") {
      EXPECT_FALSE(expected.faces.empty());
    }
  }
}

TEST_F(Helpers, ScorePictureOfTheFaceDetectorIsTheExactSearchs) {
  const Bitmap source = pictureWithRing(120, 110, 60, 55, 20, 23);
  form.srcBitmap = source;
  form.Edit1->setText("18");
  form.Edit2->setText("22");
  form.Button5Click();
  Bitmap src = source, map;
  const DetectionResult run = DetectionRun(18, 22).run(src, map);
  const Bitmap result = form.resultBitmap;
  form.showScorePicture();
  EXPECT_EQ(form.Image2->snapshot(),
            toQImage(exactScorePicture(source, DetectionRun(18, 22).outlines(), run.search.head,
                                       run.search.found),
                     {505, 505}));
  EXPECT_EQ(form.resultBitmap, result);
}

TEST_F(Helpers, FinderStopsForEscapeAndForExit) {
  const Bitmap source = samplePicture();
  form.srcBitmap = source;
  form.Button7Click();
  const Bitmap result = form.resultBitmap;
  form.Label7->setText("77");
  QTimer::singleShot(0, [&] {
    EXPECT_TRUE(form.detectionRunning());
    EXPECT_FALSE(form.Button2->isEnabled());
    QTest::keyClick(&form, Qt::Key_Escape);
  });
  form.runFaceFinder();
  QApplication::processEvents();
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.srcBitmap, source);
  EXPECT_EQ(form.resultBitmap, result);
  EXPECT_EQ(resultLabels(form), QStringList({"0", "0", "0", "0"}));
  EXPECT_TRUE(form.Button2->isEnabled());

  QTimer::singleShot(0, [&] { QTest::mouseClick(form.Button3, Qt::LeftButton); });
  form.runFaceFinder();
  EXPECT_EQ(form.srcBitmap, source);
  QApplication::processEvents();
  EXPECT_FALSE(form.isVisible());
}

// ---- the command line -------------------------------------------------------------

bool startedWith(const char* option) {
  const auto& args = testProgramArguments();
  return std::find(args.begin(), args.end(), option) != args.end();
}

// The test program is started a second time with Qt's options (see CMakeLists.txt).
TEST(CommandLine, QtOptionsHaveNoEffect) {
  if (!startedWith("-reverse")) GTEST_SKIP() << "started without Qt options";
  EXPECT_EQ(QCoreApplication::arguments().size(), 1);
  EXPECT_EQ(QGuiApplication::platformName(), "offscreen");  // QT_QPA_PLATFORM, not -platform
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
  EXPECT_NE(QApplication::style()->name().toLower(), "windows");
  TForm1 form;
  form.show();
  QApplication::processEvents();
  EXPECT_EQ(form.windowTitle(), QString::fromUtf8("樣形識別期末作業"));
  EXPECT_EQ(form.pos(), QPoint(191, 114));
  EXPECT_EQ(form.size(), QSize(1048, 604));
  EXPECT_EQ(form.layoutDirection(), Qt::LeftToRight);
}

// ---- the file dialogs keep nothing ----------------------------------------------

constexpr const char* kChildMarker = "OVALFACE_DIALOG_STATE_CHILD";

// Every file and folder below `root` with its size and time of change.
std::map<QString, std::pair<qint64, QDateTime>> treeOf(const QString& root) {
  std::map<QString, std::pair<qint64, QDateTime>> tree;
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    tree[info.filePath()] = {info.isDir() ? 0 : info.size(), info.lastModified()};
  }
  return tree;
}

// Runs in a child process with a temporary HOME: uses the open dialog (after
// changing its view, folder and history) and the save dialog. The settings Qt
// would have read say List view (Qt's default is Detail) and a folder
// "visited": neither may show.
TEST(DialogStateChild, UsesBothDialogs) {
  if (qEnvironmentVariableIsEmpty(kChildMarker)) GTEST_SKIP() << "runs only as the child of DialogState";
  const QString home = qEnvironmentVariable("HOME");
  const QString visited = home + "/visited";
  const QString pictures = qEnvironmentVariable("OVALFACE_PICTURES");
  TForm1 form;
  form.show();
  answerDialog([&](QFileDialog* dialog) {
    EXPECT_EQ(dialog->viewMode(), QFileDialog::Detail);
    EXPECT_NE(dialog->directory().absolutePath(), visited);
    EXPECT_FALSE(dialog->sidebarUrls().contains(QUrl::fromLocalFile(visited)));
    EXPECT_FALSE(dialog->history().contains(visited));
    dialog->setViewMode(QFileDialog::List);
    dialog->setDirectory(pictures);
    dialog->selectFile(pictures + "/p.bmp");
    static_cast<QDialog*>(dialog)->accept();
  });
  form.Button1Click();
  ASSERT_EQ(form.Label8->text(), "4");
  answerDialog([&](QFileDialog* dialog) {
    EXPECT_EQ(dialog->viewMode(), QFileDialog::Detail);
    dialog->setViewMode(QFileDialog::List);
    dialog->selectFile(pictures + "/saved.png");
    static_cast<QDialog*>(dialog)->accept();
  });
  form.savePicture(form.Image1);
  EXPECT_TRUE(QFileInfo::exists(pictures + "/saved.png"));
}

TEST(DialogState, NothingIsReadOrWrittenInTheUsersFolders) {
  if (!qEnvironmentVariableIsEmpty(kChildMarker)) GTEST_SKIP();
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString home = root.filePath("home");
  const QString pictures = root.filePath("pictures");
  ASSERT_TRUE(QDir().mkpath(home + "/.config") && QDir().mkpath(home + "/visited") &&
              QDir().mkpath(pictures) && QDir().mkpath(root.filePath("cache")) &&
              QDir().mkpath(root.filePath("runtime")));
  QFile::setPermissions(root.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  {
    QFile picture(pictures + "/p.bmp");
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    const std::vector<std::uint8_t> bytes = encodeBmp24(patternBitmap(4, 3));
    picture.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
  }
  // What Qt's dialog would restore: the test fails if any of it shows.
  const QString visitedUrl = QUrl::fromLocalFile(home + "/visited").toString();
  {
    QFile file(home + "/.config/QtProject.conf");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("[FileDialog]\nhistory=" + visitedUrl + "\nlastVisited=" + visitedUrl +
                "\nshortcuts=" + visitedUrl + "\nsidebarWidth=90\nviewMode=List\n")
                   .toUtf8());
  }
  const auto before = treeOf(home);

  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home);
  env.insert("XDG_CONFIG_HOME", home + "/.config");
  env.remove("XDG_DATA_HOME");
  env.remove("XDG_STATE_HOME");
  env.insert("XDG_CACHE_HOME", root.filePath("cache"));  // font caches are not settings
  env.insert("XDG_RUNTIME_DIR", root.filePath("runtime"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert(kChildMarker, "1");
  env.insert("OVALFACE_PICTURES", pictures);
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=DialogStateChild.*"});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QString output = QString::fromLocal8Bit(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();

  const auto after = treeOf(home);
  for (const auto& [path, state] : after)
    EXPECT_TRUE(before.count(path) && before.at(path) == state) << "written: " << path.toStdString();
  for (const auto& [path, state] : before)
    EXPECT_TRUE(after.count(path)) << "removed: " << path.toStdString();
}

// ---- the open dialog's size -------------------------------------------------------

TEST(OpenPictureDialogSize, DetailColumnsFitBesideThePreview) {
  OpenPictureDialog dialog;
  dialog.setViewMode(QFileDialog::Detail);
  dialog.show();
  QApplication::processEvents();
  auto* tree = dialog.findChild<QTreeView*>("treeView");
  ASSERT_NE(tree, nullptr);
  EXPECT_LE(tree->header()->length(), tree->viewport()->width())
      << "columns " << tree->header()->length() << " px in a list " << tree->viewport()->width() << " px wide";
  // A date in the locale's format fits its column.
  const QString date = QLocale().toString(QDateTime(QDate(2026, 12, 28), QTime(23, 58)), QLocale::ShortFormat);
  EXPECT_GT(tree->header()->sectionSize(3), QFontMetrics(tree->font()).horizontalAdvance(date));
  EXPECT_GE(dialog.width(), 800);
  dialog.hide();
}

}  // namespace
