// Opening a picture (Button1Click) through an injected file chooser.
#include <gtest/gtest.h>

#include <QAbstractItemView>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "picture/picture.h"
#include "image/user_error.h"
#include "picture/image_file.h"
#include "ui/Unit1.h"
#include "ui/open_dialog.h"
#include "tests/support/support.h"
#include "ui_fixtures.h"
#include "../metafile/metafile_fixtures.h"

namespace {

// Everything opening a picture may or may not change.
struct WindowState {
  Bitmap src, result;
  QImage left, right;
  QStringList labels;
  QSize scrollRange;
  bool horizontalBar = false, verticalBar = false;

  explicit WindowState(const TForm1& f)
      : src(f.srcBitmap),
        result(f.resultBitmap),
        left(f.Image1->snapshot()),
        right(f.Image2->snapshot()),
        labels({f.Label1->text(), f.Label2->text(), f.Label3->text(), f.Label7->text(),
                f.Label8->text(), f.Label9->text()}),
        scrollRange(f.scrollRange()),
        horizontalBar(f.scrollArea()->horizontalScrollBar()->isVisibleTo(&f)),
        verticalBar(f.scrollArea()->verticalScrollBar()->isVisibleTo(&f)) {}
};

void expectSameState(const WindowState& a, const WindowState& b) {
  EXPECT_EQ(a.src, b.src);
  EXPECT_EQ(a.result, b.result);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.right, b.right);
  EXPECT_EQ(a.labels, b.labels);
  EXPECT_EQ(a.scrollRange, b.scrollRange);
  EXPECT_EQ(a.horizontalBar, b.horizontalBar);
  EXPECT_EQ(a.verticalBar, b.verticalBar);
}

class OpenPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    form.setFileChooser([this] {
      ++chooserCalls;
      return chosen;
    });
    form.show();
  }

  void open(const QString& path) {
    chosen = path;
    form.Button1Click();
    QApplication::processEvents();  // let the scroll area lay itself out
  }

  // A picture opened, a result shown and result labels set, as after some work.
  void openWithResult(const Bitmap& picture) {
    open(writeBmp(dir, "before.bmp", picture));
    form.Button6Click();
    form.Label1->setText("11");
    form.Label2->setText("12");
    form.Label3->setText("13");
    form.Label7->setText("55");
  }

  QTemporaryDir dir;
  TForm1 form;
  std::optional<QString> chosen;
  int chooserCalls = 0;
};

TEST_F(OpenPicture, CancelChangesNothing) {
  openWithResult(patternBitmap(30, 20));
  const WindowState before(form);
  chosen.reset();
  form.Button1Click();
  EXPECT_EQ(chooserCalls, 2);
  expectSameState(WindowState(form), before);
}

TEST_F(OpenPicture, BitmapBecomesTheSourceAndSetsTheSizeLabels) {
  openWithResult(patternBitmap(30, 20));
  const Bitmap resultBefore = form.resultBitmap;
  const QImage rightBefore = form.Image2->snapshot();
  const Bitmap picture = patternBitmap(640, 480);
  open(writeBmp(dir, "picture.bmp", picture));
  EXPECT_EQ(form.srcBitmap, picture);
  EXPECT_EQ(form.Image1->snapshot(), toQImage(picture, {505, 505}));
  EXPECT_EQ(form.Label8->text(), "640");
  EXPECT_EQ(form.Label9->text(), "480");
  // The result side is not touched.
  EXPECT_EQ(form.resultBitmap, resultBefore);
  EXPECT_EQ(form.Image2->snapshot(), rightBefore);
  EXPECT_EQ(QStringList({form.Label1->text(), form.Label2->text(), form.Label3->text(),
                         form.Label7->text()}),
            QStringList({"11", "12", "13", "55"}));
}

// The result kept on the right is the picture before's: the tooltips of the
// right view, its marks and the result labels say so, and the left view's no
// longer claims a found ellipse; the next command's result is this picture's.
TEST_F(OpenPicture, TheKeptResultIsNamedAsThePictureBefores) {
  open(writeBmp(dir, "ring.bmp", pictureWithRing(120, 120, 60, 60, 20, 23)));
  form.Edit1->setText("18");
  form.Edit2->setText("22");
  form.Button5Click();
  ASSERT_EQ(form.Image2->marks().size(), 1u);
  EXPECT_TRUE(form.Image1->toolTip().startsWith("The picture, with the found ellipse in red"));
  const QString rightTip = form.Image2->toolTip();
  const QString scoreTip = form.Label7->toolTip();

  open(writeBmp(dir, "next.bmp", patternBitmap(40, 30)));
  EXPECT_TRUE(form.Image1->toolTip().startsWith("The picture. Right click"))
      << form.Image1->toolTip().toStdString();
  for (QWidget* w : std::initializer_list<QWidget*>{form.Image2, form.Label1, form.Label2, form.Label3, form.Label7}) {
    SCOPED_TRACE(w->objectName().toStdString());
    EXPECT_TRUE(w->toolTip().startsWith("Made on the picture opened before (ring.bmp), not on this one"))
        << w->toolTip().toStdString();
  }
  EXPECT_TRUE(form.Image2->currentToolTip(QPoint(60, 60)).contains("On the picture opened before: The found ellipse"))
      << form.Image2->currentToolTip(QPoint(60, 60)).toStdString();
  // Opening a third picture names the one the result was made on, once.
  open(writeBmp(dir, "third.bmp", patternBitmap(40, 30)));
  EXPECT_TRUE(form.Image2->toolTip().startsWith("Made on the picture opened before (ring.bmp)"));
  EXPECT_EQ(form.Image2->marks().front().what.count("opened before"), 1);

  form.Button7Click();
  EXPECT_EQ(form.Image2->toolTip(), rightTip);
  EXPECT_EQ(form.Label7->toolTip(), scoreTip);
}

TEST_F(OpenPicture, PhotoBecomesTheSourceUpright) {
  openWithResult(patternBitmap(30, 20));
  const QString photos = QStringLiteral(OVALFACE_SOURCE_DIR "/tests/picture/photos/");
  for (const char* name : {"rgba8.png", "orientation6.jpg"}) {
    SCOPED_TRACE(name);
    const Bitmap expected = toBitmap(loadPicture(photos + name));
    open(photos + name);
    EXPECT_EQ(form.srcBitmap, expected);
    EXPECT_EQ(form.Image1->snapshot(), toQImage(expected, {505, 505}));
    EXPECT_EQ(form.Label8->text(), QString::number(expected.width()));
    EXPECT_EQ(form.Label9->text(), QString::number(expected.height()));
  }
}

TEST_F(OpenPicture, ExtensionIsMatchedIgnoringCase) {
  const Bitmap picture = patternBitmap(7, 5);
  open(writeBmp(dir, "SHOUT.BMP", picture));
  EXPECT_EQ(form.srcBitmap, picture);
  EXPECT_EQ(form.Label8->text(), "7");
}

TEST_F(OpenPicture, EmptyBitmapFileOpensAsAnEmptyPicture) {
  openWithResult(patternBitmap(30, 20));
  open(writeFile(dir, "empty.bmp", {}));
  EXPECT_TRUE(form.srcBitmap.empty());
  EXPECT_TRUE(form.Image1->snapshot().isNull());
  EXPECT_EQ(form.Label8->text(), "0");
  EXPECT_EQ(form.Label9->text(), "0");
}

TEST_F(OpenPicture, FailuresShowTheirMessageAndChangeNothing) {
  struct Case {
    const char* file;
    QByteArray content;  // null: the file is not created
    QString message;     // "%s" stands for the full path
  };
  const QByteArray notABitmap = QByteArray("XY") + QByteArray(60, '\0');
  const Case cases[] = {
      {"photo.jpg", "anything",
       "Unknown picture content in %s: not a bitmap, JPEG, PNG, WebP or TIFF picture."},
      {"noextension", "anything", "Unknown picture file extension (.)"},
      {"missing.bmp", QByteArray(), "Cannot open file %s."},
      {"signature.bmp", notABitmap, "Bitmap image is not valid."},
      {"short.bmp", "BM\x10", "Stream read error."},
  };
  openWithResult(patternBitmap(30, 20));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const QString path =
        c.content.isNull() ? dir.filePath(c.file) : writeFile(dir, c.file, c.content);
    const WindowState before(form);
    ErrorBoxRecorder recorder;
    chosen = path;
    // Through a real click, so the application object reports the failure.
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, QString(c.message).replace("%s", path));
    expectSameState(WindowState(form), before);
  }
}

TEST_F(OpenPicture, IconIsShownButDoesNotBecomeTheSource) {
  openWithResult(patternBitmap(30, 20));
  QImage icon(16, 16, QImage::Format_ARGB32);
  icon.fill(qRgb(0, 0, 255));
  const QString path = dir.filePath("small.ico");
  ASSERT_TRUE(icon.save(path, "ICO"));
  const WindowState before(form);

  EXPECT_THROW(
      {
        try {
          open(path);
        } catch (const UserError& e) {
          EXPECT_EQ(std::string(e.what()).rfind("Cannot assign a ", 0), 0u) << e.what();
          throw;
        }
      },
      UserError);
  // The left view changed; nothing else did.
  ASSERT_EQ(form.Image1->snapshot().size(), QSize(16, 16));
  EXPECT_EQ(form.Image1->snapshot().pixel(3, 3), qRgb(0, 0, 255));
  EXPECT_EQ(form.srcBitmap, before.src);
  EXPECT_EQ(form.Label8->text(), "30");
  EXPECT_EQ(form.Label9->text(), "20");
  EXPECT_EQ(form.scrollRange(), before.scrollRange);
  EXPECT_EQ(form.resultBitmap, before.result);
}

// The window keeps the picture's size as its scroll range but shows no scroll
// bar: a bar would cover the bottom row of controls. Every control stays
// where it is and wholly inside the window, whatever the picture's size.
TEST_F(OpenPicture, NoScrollBarCoversTheControls) {
  const QRect client(0, 0, TForm1::kClientWidth, TForm1::kClientHeight);
  std::vector<std::pair<QWidget*, QRect>> places;
  for (QWidget* w : form.clientArea()->findChildren<QWidget*>())
    if (w->isVisibleTo(&form)) places.push_back({w, QRect(w->mapTo(&form, QPoint(0, 0)), w->size())});
  for (const QSize size : {QSize(1200, 800), QSize(4000, 300), QSize(300, 4000), QSize(300, 200)}) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    open(writeBmp(dir, "picture.bmp", Bitmap(size.width(), size.height(), clWhite)));
    EXPECT_EQ(form.scrollRange(), size);
    EXPECT_FALSE(form.scrollArea()->horizontalScrollBar()->isVisibleTo(&form));
    EXPECT_FALSE(form.scrollArea()->verticalScrollBar()->isVisibleTo(&form));
    EXPECT_EQ(form.scrollArea()->viewport()->size(), client.size());
    for (const auto& [widget, place] : places) {
      // (Number labels size themselves to their text.)
      const QRect now(widget->mapTo(&form, QPoint(0, 0)), widget->size());
      EXPECT_EQ(now.topLeft(), place.topLeft()) << widget->objectName().toStdString();
      EXPECT_TRUE(client.contains(now)) << widget->objectName().toStdString();
    }
  }
}

}  // namespace

namespace {

TEST(OpenPictureDialog, OffersThePictureKindsWithAllFirst) {
  OpenPictureDialog dialog;
  const QString all = "All (*.bmp *.ico *.emf *.wmf *.jpg *.jpeg *.jpe *.jfif *.png *.webp *.tif "
                      "*.tiff)";
  EXPECT_EQ(dialog.nameFilters(),
            QStringList({all, "Bitmaps (*.bmp)", "Icons (*.ico)", "Enhanced Metafiles (*.emf)",
                         "Metafiles (*.wmf)",
                         "Photos (*.jpg *.jpeg *.jpe *.jfif *.png *.webp *.tif *.tiff)"}));
  EXPECT_EQ(dialog.selectedNameFilter(), all);
  EXPECT_EQ(dialog.windowTitle(), QString());
  EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
}

// A folder of photos does not look empty under the first entry: the dialog
// lists them beside the bitmaps, and leaves other files out.
TEST(OpenPictureDialog, AllListsPhotosInAFolder) {
  QTemporaryDir dir;
  for (const char* name : {"a.jpg", "b.png", "c.bmp", "d.TIF", "notes.txt"}) writeFile(dir, name, "x");
  OpenPictureDialog dialog;
  dialog.setDirectory(dir.path());
  dialog.show();
  auto* view = dialog.findChild<QAbstractItemView*>("listView");
  ASSERT_NE(view, nullptr);
  QStringList listed;
  const bool settled = QTest::qWaitFor([&] {
    listed.clear();
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row)
      listed << view->model()->index(row, 0, root).data().toString();
    listed.sort();
    return listed.size() >= 4;
  }, 20000);
  EXPECT_TRUE(settled);
  EXPECT_EQ(listed, QStringList({"a.jpg", "b.png", "c.bmp", "d.TIF"}));
}

// Selects `path` and waits for the preview to follow.
void previewAndWait(OpenPictureDialog& dialog, const QString& path) {
  QSignalSpy updated(&dialog, &OpenPictureDialog::previewUpdated);
  dialog.showPreview(path);
  ASSERT_TRUE(updated.wait(20000));
}

TEST(OpenPictureDialog, PreviewShowsWhatLoadsAndNothingElse) {
  QTemporaryDir dir;
  OpenPictureDialog dialog;
  previewAndWait(dialog, writeBmp(dir, "big.bmp", patternBitmap(400, 200)));
  const QPixmap shown = dialog.preview()->pixmap();
  ASSERT_FALSE(shown.isNull());
  EXPECT_LE(shown.width(), dialog.preview()->width());
  EXPECT_EQ(shown.width(), 2 * shown.height());  // scaled down, proportions kept

  previewAndWait(dialog, writeFile(dir, "junk.bmp", "not a bitmap at all"));
  EXPECT_TRUE(dialog.preview()->pixmap().isNull());
  previewAndWait(dialog, dir.path());
  EXPECT_TRUE(dialog.preview()->pixmap().isNull());
}

// A 54-byte file whose header claims 16384 x 16384 pixels (768 MiB): the preview
// shows its black without the memory or time such a picture would take.
TEST(OpenPictureDialog, PreviewOfAHugeClaimInATinyFileStaysSmall) {
  QTemporaryDir dir;
  const std::vector<std::uint8_t> one = encodeBmp24(Bitmap(1, 1));
  QByteArray header(reinterpret_cast<const char*>(one.data()), 54);
  for (int at : {18, 22}) {  // width and height: 16384 = 0x4000
    header[at] = 0;
    header[at + 1] = 0x40;
  }
  const QString file = writeFile(dir, "huge.bmp", header);
  OpenPictureDialog dialog;
  const std::size_t before = residentBytes();
  QSignalSpy updated(&dialog, &OpenPictureDialog::previewUpdated);
  dialog.showPreview(file);
  ASSERT_TRUE(updated.wait(20000));
  ASSERT_FALSE(dialog.preview()->pixmap().isNull());
  EXPECT_EQ(dialog.preview()->pixmap().toImage().pixel(5, 5), qRgb(0, 0, 0));
  EXPECT_LT(residentBytes() - before, std::size_t(64) << 20);
}

// A metafile claiming the largest canvas is drawn at the preview's size, and
// the dialog goes on while it loads.
TEST(OpenPictureDialog, PreviewLoadsAwayFromTheDialogAtItsOwnSize) {
  QTemporaryDir dir;
  OpenPictureDialog dialog;
  WmfBuilder wmf;
  wmf.placeable(0, 0, 16384, 4096, 96).solidBrush(colorRef(255, 0, 0)).select(0).rectangle(0, 0, 8192, 4096);
  const std::vector<std::uint8_t> bytes = wmf.bytes();
  const QString path = writeFile(dir, "huge.wmf", QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                              qsizetype(bytes.size())));
  QSignalSpy updated(&dialog, &OpenPictureDialog::previewUpdated);
  dialog.showPreview(path);
  EXPECT_EQ(updated.count(), 0);  // nothing drawn on the dialog's thread
  ASSERT_TRUE(updated.wait(20000));
  const QImage shown = dialog.preview()->pixmap().toImage();
  ASSERT_EQ(shown.size(), QSize(160, 40));
  EXPECT_EQ(shown.pixel(20, 20), qRgb(255, 0, 0));
  EXPECT_EQ(shown.pixel(140, 20), qRgb(255, 255, 255));
}


TEST(OpenPictureDialog, ButtonOpensTheTypedPicture) {
  QTemporaryDir dir;
  const Bitmap picture = patternBitmap(20, 10);
  const QString path = writeBmp(dir, "typed.bmp", picture);
  TForm1 form;
  form.show();
  answerDialog([&](QFileDialog* dialog) {
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();  // the Open button
  });
  form.Button1Click();
  EXPECT_EQ(form.srcBitmap, picture);
  EXPECT_EQ(form.Label8->text(), "20");
}

TEST(OpenPictureDialog, NameTypedIntoTheReopenedDialogReplacesTheLastOne) {
  QTemporaryDir dir;
  const Bitmap second = patternBitmap(30, 12);
  const QStringList paths = {writeBmp(dir, "first.bmp", patternBitmap(20, 10)),
                             writeBmp(dir, "second.bmp", second)};
  TForm1 form;
  form.show();
  for (const QString& path : paths) {
    answerDialog([&](QFileDialog* dialog) {
      // Typed where the dialog puts the keyboard focus, then Return.
      dialog->activateWindow();
      QWidget* nameBox = QTest::qWaitForWindowActive(dialog) ? dialog->focusWidget() : nullptr;
      if (!nameBox) {
        ADD_FAILURE() << "the dialog has no keyboard focus";
        return dialog->reject();
      }
      QTest::keyClicks(nameBox, path);
      QTest::keyClick(nameBox, Qt::Key_Return);
      if (dialog->isVisible()) {
        ADD_FAILURE() << "Return did not accept the typed name";
        dialog->reject();
      }
    });
    form.Button1Click();
  }
  EXPECT_EQ(form.srcBitmap, second);
}

TEST(OpenPictureDialog, TypedNameOfAMissingFileIsAcceptedThenFailsToOpen) {
  QTemporaryDir dir;
  const QString path = dir.filePath("nothing-here.bmp");
  TForm1 form;
  form.show();
  answerDialog([&](QFileDialog* dialog) {
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();  // the Open button
  });
  try {
    form.Button1Click();
    ADD_FAILURE() << "no error";
  } catch (const UserError& e) {
    EXPECT_EQ(QString::fromStdString(e.what()), "Cannot open file " + path);
  }
}

TEST(OpenPictureDialog, CancelOpensNothing) {
  TForm1 form;
  form.show();
  answerDialog([](QFileDialog* dialog) { dialog->reject(); });
  form.Button1Click();
  EXPECT_TRUE(form.srcBitmap.empty());
  EXPECT_EQ(form.Label8->text(), "0");
}

// A decode that holds until the test lets it go, from the window's own
// message loop: whatever the test sees meanwhile, the window saw while the
// picture was being decoded.
struct HeldDecode {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false, returned = false;
  void release() {
    const std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  void waitUntilReturned() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return returned; });
  }
};

// The window decodes on a thread of its own: its messages run, the title
// counts the time and the other commands are off meanwhile. The picture then
// opens as any other; Escape stops the wait and nothing changes; Exit closes
// the window without waiting for the decode.
TEST_F(OpenPicture, ASlowDecodeLeavesTheWindowAnswering) {
  enum class During { Nothing, Escape, Exit };
  for (const During during : {During::Nothing, During::Escape, During::Exit}) {
    SCOPED_TRACE(int(during));
    form.show();
    openWithResult(patternBitmap(30, 20));
    const WindowState before(form);
    const auto held = std::make_shared<HeldDecode>();
    form.setPictureLoader([held](const QString& path) {
      std::unique_lock lock(held->mutex);
      held->changed.wait(lock, [&] { return held->released; });
      lock.unlock();
      Picture picture = loadPicture(path);
      lock.lock();
      held->returned = true;
      held->changed.notify_all();
      return picture;
    });
    const Bitmap slow = patternBitmap(50, 40);
    const QString path = writeBmp(dir, "slow.bmp", slow);
    QString title;
    bool commandsOff = false;
    QTimer::singleShot(0, &form, [&] {
      title = form.windowTitle();
      commandsOff = !form.Button2->isEnabled() && !form.Button5->isEnabled();
      if (during == During::Nothing) held->release();
      if (during == During::Escape) QTest::keyClick(&form, Qt::Key_Escape);
      if (during == During::Exit) form.Button3Click();
    });
    open(path);
    EXPECT_TRUE(title.contains("opening slow.bmp")) << title.toStdString();
    EXPECT_TRUE(commandsOff);
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("樣形識別期末作業"));
    if (during == During::Nothing) {
      EXPECT_EQ(form.srcBitmap, slow);
    } else {
      held->release();  // its thread ends on its own; the window did not wait
    }
    if (during == During::Escape) expectSameState(WindowState(form), before);
    EXPECT_EQ(form.isVisible(), during != During::Exit);
    held->waitUntilReturned();
    form.setPictureLoader({});
  }
}

}  // namespace
