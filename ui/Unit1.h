#pragma once
// The main window: two picture views, the result labels, the radius boxes and
// one button per command. Each click handler runs its command to completion on
// the window's thread; only the face detector lets pending messages run while
// it works, and during that run every command that would touch the images or
// the outline table is disabled (and refused if it is reached anyway).
//
// Helpers that move no control: a tooltip on every control, Ctrl+O to open a
// picture, Enter in a radius box to start the face detector, Escape to stop a
// run, a picture file dropped on the window opens it, the views pan when
// their picture is larger, Ctrl+wheel zooms a view and Ctrl+F or a double
// click fits both pictures in their views (and back to 1:1), and a menu on
// either view (right click, the menu key or Shift+F10) finds faces (with the
// default detector or one picked from its submenu), shows the last run's score
// picture or saves that view's picture. A run shows the share done in the
// window's title; a run that finds nothing says so over the right view.
// The window never shows scroll bars: they would cover its bottom row.
#include <QAction>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "face/exact/detection_run.h"
#include "face/detector.h"
#include "face/template/finder.h"
#include "image/bitmap.h"
#include "ui/image_view.h"

struct Picture;

class OpenPictureDialog;

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  // Client area of the window.
  static constexpr int kClientWidth = 1048;
  static constexpr int kClientHeight = 604;
  // Longest gap between two message pumps of a detection run's search.
  static constexpr int kPumpIntervalMs = 25;

  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // Controls, in creation order. Their parent "window" is clientArea().
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
  QLabel* Label7;
  QLabel* Label12;
  QGroupBox* GroupBox1;
  ImageView* Image1;
  QLabel* Label8;
  QLabel* Label9;
  QLabel* Label10;
  QLabel* Label11;
  QGroupBox* GroupBox2;
  ImageView* Image2;
  QLabel* Label13;
  QLabel* Label14;
  QLabel* Label15;
  QLineEdit* Edit1;
  QLineEdit* Edit2;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  QPushButton* Button4;
  QPushButton* Button7;
  QPushButton* Button6;
  QPushButton* Button5;

  // The working images: the opened picture and the last command's result.
  Bitmap srcBitmap;
  Bitmap resultBitmap;
  // Radius range of the face detector, read from Edit1/Edit2 by every run.
  std::int32_t minRadius = 16;
  std::int32_t maxRadius = 25;

  // The widget that holds the controls and scrolls as one piece.
  QWidget* clientArea() const { return canvas_; }
  QScrollArea* scrollArea() const { return scroller_; }
  // The window's scroll range (the last opened picture's size; 0 x 0 before).
  // It is recorded only: the window shows no scroll bars.
  QSize scrollRange() const { return scrollRange_; }
  bool detectionRunning() const { return running_; }

  // Picks the file to open; nothing means cancelled. The default runs
  // OpenPictureDialog1; tests install their own.
  using FileChooser = std::function<std::optional<QString>()>;
  void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
  // Decodes the picture chosen, on a thread of its own; the default is
  // loadPicture. Tests put a slow one here.
  using PictureLoader = std::function<Picture(const QString& path)>;
  void setPictureLoader(PictureLoader loader) { loadPicture_ = std::move(loader); }
  // Picks where to save a view's picture, starting from a suggested path;
  // nothing means cancelled. The default asks with a save dialog.
  using SaveNameChooser = std::function<std::optional<QString>(const QString& suggested)>;
  void setSaveNameChooser(SaveNameChooser chooser) { chooseSaveName_ = std::move(chooser); }

  // The views' menu and its commands; the menu belongs to menuView() while it is up.
  QMenu* viewMenu() const { return viewMenu_; }
  ImageView* menuView() const { return menuView_; }
  QAction* findFacesAction() const { return findFaces_; }
  // One action per detector of the registry, in its order.
  QMenu* detectorMenu() const { return detectorMenu_; }
  // Checked: both views fit their pictures; Ctrl+F and a double click on a view toggle it.
  QAction* fitViewsAction() const { return fitViews_; }
  QAction* scorePictureAction() const { return showScores_; }
  QAction* savePictureAction() const { return savePicture_; }
  // Under each view: shown while its picture is larger than the view at 1:1,
  // naming the key that fits it.
  QLabel* fitHint(ImageView* view) const { return view == Image1 ? fitHint1_ : fitHint2_; }
  // Pops the menu up for `view` at `globalPos` (not modal: it returns at once).
  void popUpViewMenu(ImageView* view, QPoint globalPos);

 public slots:
  void Button1Click();  // open a picture
  void Button2Click();  // skin detection (HSV)
  void Button3Click();  // Exit
  void Button4Click();  // skin detection (CrCb)
  void Button5Click();  // face detection (ellipse)
  void Button6Click();  // edge map
  void Button7Click();  // black and white

  // Escape: a running detection stops as Exit would stop it, and the window stays.
  void stopRun();
  // The view menu's commands: a face detector of the registry (the default
  // one, or the one named) on the source picture, every face drawn in both
  // views and named in their tooltips, the labels on the best one (edge-map
  // coordinates, as the face detector's); and the last run's score picture
  // in the right view, with its legend, or a note when the run has none.
  void runFaceFinder();
  void runFaceDetector(const QString& name);
  void showScorePicture();
  bool hasScorePicture() const { return bool(scorePicture_); }
  // The view menu's command: saves the picture `view` shows as .png or .bmp.
  void savePicture(ImageView* view);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void updateDetectorActions();  // greys the detectors that cannot run here
  // What ends a run early: Escape only stops it; Exit and the close box close
  // the window once it stopped.
  enum class PendingClose { None, StopOnly, Exit, CloseBox };

  void createControls();
  void arrangeTabOrder();
  void connectHandlers();
  void setToolTips();
  void createShortcuts();
  void createViewMenu();
  void createFitHints();
  // The views' and result labels' tooltips as the views stand: what the left
  // view has drawn on it, and whether the result on the right belongs to the
  // picture opened before.
  void updateResultToolTips();
  // A new picture is in the left view: the right view's result, kept, is
  // now the picture before's.
  void pictureReplaced();
  // Label7's own tooltip for the last run's score; empty: the face detector's.
  void setScoreToolTip(const QString& tip);
  void updateFitHint(ImageView* view);
  void openViewMenuFromKeyboard();
  // Enables the commands that may run now: all but Exit are off during a run.
  void updateCommandStates();

  std::optional<QString> runOpenPictureDialog();
  void openPicture(const QString& path);
  // The picture at `path`, decoded on its own thread while the window's
  // messages run (the title says how long it has taken); nothing when Escape,
  // Exit or the close box stopped the wait. Throws the loader's UserError.
  std::optional<Picture> decodePicture(const QString& path);
  // The one way in for a new source picture: the image, the left view, the
  // size labels and the scroll range change together.
  void setSourcePicture(Bitmap picture);
  void setScrollRange(QSize range);
  // An image command: resultBitmap = operation(srcBitmap), shown in the right view.
  void runImageCommand(const std::function<Bitmap(const Bitmap&)>& operation);
  void showResult();

  // The run's hooks: live labels, the edge map shown, message pumps, and a
  // stop once Exit or the close box was used.
  // The run draws its ellipse into `shown` (a copy of srcBitmap) and the edge map.
  DetectionResult runDetection(DetectionRun& run, Bitmap& shown);
  void showDetection(const DetectionResult& result, const Bitmap& shown);
  void setResultLabels(std::int32_t x, std::int32_t y, std::int32_t radius);
  void setNumber(QLabel* label, std::int64_t value);
  void releaseImages();
  void markFoundEllipse(const DetectionResult& result);
  // Runs a command that lets messages run: the other commands are off
  // meanwhile; Exit, the close box or Escape take effect once it returned.
  void runLongCommand(const std::function<void()>& body);
  // Runs the detector on its own thread while the window's messages run.
  DetectorResult detectFaces(FaceDetector& detector, const Bitmap& source, const QString& name);
  void showDetectedFaces(const DetectorResult& result, const Bitmap& source, const QString& name);
  void schedulePendingClose();
  void finishPendingClose();

  QScrollArea* scroller_ = nullptr;
  QWidget* canvas_ = nullptr;
  QSize scrollRange_{0, 0};
  OpenPictureDialog* OpenPictureDialog1 = nullptr;  // created on first use
  FileChooser chooseFile_;
  PictureLoader loadPicture_;
  SaveNameChooser chooseSaveName_;
  QString picturePath_;  // the last picture opened, for suggested save names
  // The last run's score picture, made when asked for: the picture and its
  // legend, or only a note when the run gives none.
  struct ScorePicture {
    Bitmap picture;
    QImage legend;
    QString note;
  };
  std::function<ScorePicture()> scorePicture_;

  QMenu* viewMenu_ = nullptr;
  ImageView* menuView_ = nullptr;
  QAction* findFaces_ = nullptr;
  QMenu* detectorMenu_ = nullptr;
  QAction* fitViews_ = nullptr;
  QAction* showScores_ = nullptr;
  QAction* savePicture_ = nullptr;
  // The result view's and labels' own tooltips, before updateResultToolTips adds to them.
  std::vector<std::pair<QWidget*, QString>> resultTips_;
  QString leftDrawing_;           // what a run drew on the left view's picture; empty: nothing
  bool hasResult_ = false;        // the right view shows a command's result
  bool resultFromBefore_ = false; // ... made on the picture opened before this one
  QString resultPicture_;         // the file that result was made from
  QLabel* fitHint1_ = nullptr;
  QLabel* fitHint2_ = nullptr;

  bool running_ = false;
  PendingClose pendingClose_ = PendingClose::None;
};
