#include "ui/Unit1.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QPainter>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QScrollBar>
#include <QShortcut>
#include <QStringList>
#include <QStyle>
#include <QUrl>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <cmath>
#include <exception>
#include <thread>

#include "face/exact/detection_run.h"
#include "face/landmark_drawing.h"
#include "face/registry.h"
#include "face/exact/score_map.h"
#include "face/exact/radius_text.h"
#include "maps/black_white.h"
#include "maps/edge_map.h"
#include "picture/image_file.h"
#include "picture/picture.h"
#include "skin/skin.h"
#include "ui/app_icon.h"
#include "ui/open_dialog.h"
#include "ui/save_dialog.h"
#include "ui/score_legend.h"

namespace {

template <class Widget>
Widget* place(QWidget* parent, const char* name, QRect geometry, const QString& text = {}) {
  auto* widget = new Widget(parent);
  widget->setObjectName(name);
  widget->setGeometry(geometry);
  if constexpr (requires { widget->setText(text); }) widget->setText(text);
  if constexpr (requires { widget->setTitle(text); }) widget->setTitle(text);
  return widget;
}

QFont windowFont() {
  QFont font;
  // Any of these draws the Traditional Chinese texts; the last is the generic fallback.
  font.setFamilies({"WenQuanYi Zen Hei", "Noto Sans CJK TC", "Noto Sans CJK JP",
                    "AR PL UMing TW", "Sans Serif"});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);  // 8 points at 96 dots per inch
  return font;
}

// While alive, marks a detection run as active and keeps the commands disabled.
class RunScope {
 public:
  RunScope(bool& running, std::function<void()> update) : running_(running), update_(std::move(update)) {
    running_ = true;
    update_();
  }
  ~RunScope() {
    running_ = false;
    update_();
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  bool& running_;
  std::function<void()> update_;
};

// The local file a drag carries, or nothing: one picture is opened at a time.
std::optional<QString> droppedFile(const QMimeData* data) {
  if (!data || !data->hasUrls() || data->urls().size() != 1) return std::nullopt;
  const QUrl url = data->urls().first();
  if (!url.isLocalFile()) return std::nullopt;
  return url.toLocalFile();
}

// A view's picture as a working image, for saving. Transparent parts (of an
// icon) come out white.
Bitmap bitmapFromImage(const QImage& image) {
  if (image.isNull()) return {};
  QImage opaque(image.size(), QImage::Format_RGB888);
  opaque.fill(Qt::white);
  QPainter(&opaque).drawImage(0, 0, image);
  Bitmap out(opaque.width(), opaque.height());
  for (int y = 0; y < opaque.height(); ++y) {
    const uchar* line = opaque.constScanLine(y);
    for (int x = 0; x < opaque.width(); ++x)
      out.setPixel(x, y, rgb(line[3 * x], line[3 * x + 1], line[3 * x + 2]));
  }
  return out;
}


QString detectorName(std::string_view name) { return QString::fromUtf8(name.data(), qsizetype(name.size())); }

// The least score a detector reports as a face, where its declaration fixes
// it and it gives a score picture to show it on.
std::optional<int> detectorFloor(const QString& name) {
  const DetectorDeclaration* d = findDetectorDeclaration(name.toStdString());
  if (!d || !d->scoreGrid || !d->scoreFloor) return std::nullopt;
  return int(std::lround(*d->scoreFloor * d->scoreScale));
}

const QString kEllipseScoreTip = "Score of the found ellipse: outline points on edges, per thousand";

QString runTitle(const QString& what, double fraction) {
  return QString::fromUtf8("樣形識別期末作業 \u2014 %1: %2 % done (Escape stops)")
      .arg(what)
      .arg(int(std::clamp(fraction, 0.0, 1.0) * 100));
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  setObjectName("Form1");
  setWindowTitle(QString::fromUtf8("樣形識別期末作業"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowIcon(appIcon());
  setFont(windowFont());
  QPalette buttonFace = palette();
  buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
  setPalette(buttonFace);
  setAutoFillBackground(true);
  move(191, 114);
  setFixedSize(kClientWidth, kClientHeight);

  scroller_ = new QScrollArea(this);
  scroller_->setObjectName("scroller");
  scroller_->setFrameShape(QFrame::NoFrame);
  scroller_->setFocusPolicy(Qt::NoFocus);
  scroller_->setGeometry(0, 0, kClientWidth, kClientHeight);
  scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The canvas fills the viewport and grows to the scroll range where a bar shows.
  scroller_->setWidgetResizable(true);
  canvas_ = new QWidget;
  canvas_->setObjectName("clientArea");
  canvas_->setAutoFillBackground(true);
  createControls();
  scroller_->setWidget(canvas_);

  arrangeTabOrder();
  connectHandlers();
  setToolTips();
  createShortcuts();
  createViewMenu();
  createFitHints();
  setAcceptDrops(true);
  chooseFile_ = [this] { return runOpenPictureDialog(); };
  chooseSaveName_ = [this](const QString& suggested) { return askPictureSaveName(this, suggested); };
  // The images start empty (Bitmap's default); the radius fields match the boxes.
}

TForm1::~TForm1() = default;

void TForm1::createControls() {
  QWidget* w = canvas_;
  Label1 = place<QLabel>(w, "Label1", {729, 567, 6, 13}, "0");
  Label2 = place<QLabel>(w, "Label2", {729, 583, 6, 13}, "0");
  Label3 = place<QLabel>(w, "Label3", {841, 567, 6, 13}, "0");
  Label4 = place<QLabel>(w, "Label4", {680, 568, 43, 13}, QString::fromUtf8("位置X："));
  Label5 = place<QLabel>(w, "Label5", {680, 584, 43, 13}, QString::fromUtf8("位置Y："));
  Label6 = place<QLabel>(w, "Label6", {800, 568, 36, 13}, QString::fromUtf8("半徑："));
  Label7 = place<QLabel>(w, "Label7", {841, 584, 6, 13}, "0");
  Label12 = place<QLabel>(w, "Label12", {800, 584, 36, 13}, QString::fromUtf8("分數："));

  GroupBox1 = place<QGroupBox>(w, "GroupBox1", {1, 8, 520, 553}, "1");
  Image1 = place<ImageView>(GroupBox1, "Image1", {8, 16, 505, 505});
  Label8 = place<QLabel>(GroupBox1, "Label8", {35, 528, 6, 13}, "0");
  Label9 = place<QLabel>(GroupBox1, "Label9", {106, 528, 6, 13}, "0");
  Label10 = place<QLabel>(GroupBox1, "Label10", {14, 528, 19, 13}, QString::fromUtf8("X："));
  Label11 = place<QLabel>(GroupBox1, "Label11", {87, 528, 19, 13}, QString::fromUtf8("Y："));

  GroupBox2 = place<QGroupBox>(w, "GroupBox2", {520, 8, 522, 553}, "2");
  Image2 = place<ImageView>(GroupBox2, "Image2", {8, 16, 505, 505});
  Label13 = place<QLabel>(GroupBox2, "Label13", {21, 530, 60, 13}, QString::fromUtf8("自最小半徑"));
  Label14 = place<QLabel>(GroupBox2, "Label14", {117, 530, 84, 13}, QString::fromUtf8("偵測至最大半徑"));
  Label15 = place<QLabel>(GroupBox2, "Label15", {240, 529, 60, 13}, QString::fromUtf8("間距最大25"));
  Edit1 = place<QLineEdit>(GroupBox2, "Edit1", {80, 528, 33, 17}, "16");
  Edit2 = place<QLineEdit>(GroupBox2, "Edit2", {200, 528, 33, 17}, "25");

  Button1 = place<QPushButton>(w, "Button1", {32, 571, 105, 25}, QString::fromUtf8("開啟圖形檔"));
  Button2 = place<QPushButton>(w, "Button2", {160, 571, 113, 25}, QString::fromUtf8("膚色偵測(HSV)"));
  Button3 = place<QPushButton>(w, "Button3", {912, 572, 121, 25}, "Exit");
  Button4 = place<QPushButton>(w, "Button4", {272, 571, 113, 25}, QString::fromUtf8("膚色偵測(CrCb)"));
  Button7 = place<QPushButton>(w, "Button7", {384, 571, 57, 25}, QString::fromUtf8("黑白"));
  Button6 = place<QPushButton>(w, "Button6", {440, 571, 57, 25}, QString::fromUtf8("輪廓"));
  Button5 = place<QPushButton>(w, "Button5", {496, 571, 121, 25}, QString::fromUtf8("人臉偵測(橢圓)"));
}

void TForm1::arrangeTabOrder() {
  const QWidget* order[] = {GroupBox1, GroupBox2, Edit1, Edit2, Button1, Button2,
                            Button3,   Button4,   Button5, Button6, Button7};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i)
    QWidget::setTabOrder(const_cast<QWidget*>(order[i]), const_cast<QWidget*>(order[i + 1]));
}

void TForm1::connectHandlers() {
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
  connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
  connect(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
  // Enter in a radius box starts the face detector with the range just typed.
  connect(Edit1, &QLineEdit::returnPressed, this, &TForm1::Button5Click);
  connect(Edit2, &QLineEdit::returnPressed, this, &TForm1::Button5Click);
}

void TForm1::setToolTips() {
  const QString kViewKeys =
      "Drag or wheel: move a large picture (Shift+wheel: sideways).\n"
      "Ctrl+wheel: zoom. Double click or Ctrl+F: whole pictures / back to 1:1.";
  const std::pair<QWidget*, QString> tips[] = {
      {Label1, "Centre x of the found ellipse, in edge-map coordinates (the picture's x minus 3)"},
      {Label2, "Centre y of the found ellipse, in edge-map coordinates (the picture's y minus 3)"},
      {Label3, "Horizontal radius (half-width) of the found ellipse, in pixels"},
      {Label4, "Centre x of the found ellipse, in edge-map coordinates"},
      {Label5, "Centre y of the found ellipse, in edge-map coordinates"},
      {Label6, "Horizontal radius of the found ellipse, in pixels"},
      {Label7, kEllipseScoreTip},
      {Label12, "Score: outline points on edges, per thousand"},
      {GroupBox1, "The picture"},
      {Image1, "The picture. Right click for more.\n" + kViewKeys},
      {Label8, "Width of the picture, in pixels"},
      {Label9, "Height of the picture, in pixels"},
      {Label10, "Width of the picture, in pixels"},
      {Label11, "Height of the picture, in pixels"},
      {GroupBox2, "The result"},
      {Image2, "The last command's result. Right click for more.\n" + kViewKeys},
      {Label13, "Smallest horizontal radius the face detector tries, in pixels"},
      {Label14, "Largest horizontal radius the face detector tries, in pixels"},
      {Label15, "At most 25 radii in one run"},
      {Edit1, "Smallest horizontal radius for the face detector, in pixels (Enter starts it)"},
      {Edit2, "Largest horizontal radius for the face detector, in pixels (Enter starts it)"},
      {Button1, "Open a picture: .bmp, or .ico, .emf, .wmf for viewing only (Ctrl+O, or drop a file on the window)"},
      {Button2, "Skin pixels by hue, saturation and value, on white"},
      {Button3, "Leave the program (during a run: stop it, then leave)"},
      {Button4, "Skin pixels by the two chrominance components (Cr, Cb), on white"},
      {Button7, "Black where the red channel is below 160, white elsewhere"},
      {Button6, "Edge map of the red channel"},
      {Button5, "Face detector: fits an upright ellipse to the edge map, trying every radius in the range (Escape stops it)"},
  };
  for (const auto& [widget, tip] : tips) widget->setToolTip(tip);
  for (QWidget* widget : {static_cast<QWidget*>(Image2), static_cast<QWidget*>(Label1),
                          static_cast<QWidget*>(Label2), static_cast<QWidget*>(Label3),
                          static_cast<QWidget*>(Label7)})
    resultTips_.push_back({widget, widget->toolTip()});
}

void TForm1::updateResultToolTips() {
  QString left = Image1->toolTip();
  left = (leftDrawing_.isEmpty() ? QString("The picture") : "The picture, with " + leftDrawing_) +
         left.mid(left.indexOf(". Right click"));
  Image1->setToolTip(left);
  const QString before =
      QString("Made on the picture opened before (%1), not on this one; a command replaces it.\n")
          .arg(QFileInfo(resultPicture_).fileName());
  for (const auto& [widget, tip] : resultTips_) widget->setToolTip(resultFromBefore_ ? before + tip : tip);
}

void TForm1::pictureReplaced() {
  leftDrawing_.clear();
  resultFromBefore_ = hasResult_;
  if (resultFromBefore_) {
    // The marks' tooltips name the ellipses and faces of the picture before.
    std::vector<ImageView::Mark> marks = Image2->marks();
    for (ImageView::Mark& mark : marks)
      if (!mark.what.startsWith("On the picture opened before")) mark.what = "On the picture opened before: " + mark.what;
    Image2->setMarks(std::move(marks));
  }
  updateResultToolTips();
}

void TForm1::createShortcuts() {
  auto shortcut = [this](QKeySequence keys, auto handler) {
    auto* s = new QShortcut(keys, this);
    connect(s, &QShortcut::activated, this, handler);
  };
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), &TForm1::Button1Click);
  shortcut(QKeySequence(Qt::Key_Escape), &TForm1::stopRun);
  shortcut(QKeySequence(Qt::Key_Menu), &TForm1::openViewMenuFromKeyboard);
  shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), &TForm1::openViewMenuFromKeyboard);
}

// ---- the views' menu ---------------------------------------------------------

void TForm1::createViewMenu() {
  viewMenu_ = new QMenu(this);
  viewMenu_->setObjectName("viewMenu");
  viewMenu_->setToolTipsVisible(true);
  const DefaultDetector chosen = defaultDetector();
  findFaces_ = viewMenu_->addAction("Find faces");
  detectorMenu_ = viewMenu_->addMenu("Find faces with");
  detectorMenu_->setObjectName("detectorMenu");
  detectorMenu_->setToolTipsVisible(true);
  for (const DetectorDeclaration* declaration : detectorDeclarations()) {
    const QString detector = detectorName(declaration->name);
    QAction* action = detectorMenu_->addAction(detector);
    connect(action, &QAction::triggered, this, [this, detector] { runFaceDetector(detector); });
  }
  showScores_ = viewMenu_->addAction("Show score picture");
  savePicture_ = viewMenu_->addAction(QString::fromUtf8("Save picture as…"));
  fitViews_ = viewMenu_->addAction("Fit pictures in the views");
  fitViews_->setCheckable(true);
  fitViews_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  fitViews_->setShortcutContext(Qt::WindowShortcut);
  addAction(fitViews_);  // the key works with the menu closed
  connect(findFaces_, &QAction::triggered, this, &TForm1::runFaceFinder);
  connect(showScores_, &QAction::triggered, this, &TForm1::showScorePicture);
  connect(savePicture_, &QAction::triggered, this, [this] { savePicture(menuView_ ? menuView_ : Image1); });
  connect(fitViews_, &QAction::toggled, this, [this](bool fit) {
    Image1->setFitToView(fit);
    Image2->setFitToView(fit);
  });
  findFaces_->setToolTip(QString("Every face on the picture, found by the default detector (%1; "
                                 "\"Find faces with\" picks another): drawn in both views, each "
                                 "named in the views' tooltips, the best in the labels (Escape stops it)")
                             .arg(QString::fromStdString(chosen.why)));
  updateDetectorActions();
  detectorMenu_->menuAction()->setToolTip("Find faces with the detector picked here");
  showScores_->setToolTip(
      "The last run's best score at each centre in the right view, with a colour bar "
      "(dark: low, yellow: this picture's best) and the floor a face must reach");
  savePicture_->setToolTip("Saves the picture this view shows, as .png or .bmp");
  fitViews_->setToolTip(
      "Both views show their whole picture, shrunk to fit; off: 1:1 (also a double click "
      "on a view; Ctrl+wheel zooms one view)");
  for (ImageView* view : {Image1, Image2}) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](QPoint at) { popUpViewMenu(view, view->mapToGlobal(at)); });
    connect(view, &ImageView::fitToggleRequested, fitViews_, &QAction::toggle);
  }
}

void TForm1::createFitHints() {
  // Beside each view's bottom row of controls, right-aligned to the view's edge.
  const std::pair<QLabel**, QRect> hints[] = {{&fitHint1_, {150, 528, 363, 13}},
                                              {&fitHint2_, {304, 529, 209, 13}}};
  for (const auto& [hint, geometry] : hints) {
    QGroupBox* box = hint == &fitHint1_ ? GroupBox1 : GroupBox2;
    *hint = place<QLabel>(box, hint == &fitHint1_ ? "fitHint1" : "fitHint2", geometry);
    (*hint)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    (*hint)->setToolTip("The picture is larger than its view and shows 1:1 from its top-left corner: "
                        "Ctrl+F or a double click fits it; drag or turn the wheel to move it");
    (*hint)->hide();
  }
  fitHint1_->setText("Larger than the view, shown 1:1 from its top-left: Ctrl+F fits it");
  fitHint2_->setText("Larger than the view: Ctrl+F fits it");
  for (ImageView* view : {Image1, Image2}) {
    connect(view, &ImageView::pictureShown, this, [this, view] { updateFitHint(view); });
    connect(view, &ImageView::zoomed, this, [this, view] { updateFitHint(view); });
  }
}

void TForm1::updateFitHint(ImageView* view) { fitHint(view)->setVisible(view->overflowsAtOneToOne()); }

// A detector whose model is missing is shown greyed, the reason in its tooltip;
// looked at again each time the menu opens, so a model put in place shows up.
void TForm1::updateDetectorActions() {
  for (QAction* action : detectorMenu_->actions()) {
    const DetectorDeclaration* declaration = findDetectorDeclaration(action->text().toStdString());
    if (!declaration) continue;
    const Availability available = declaration->available();
    action->setEnabled(available.available);
    // A CNN's entry names the model file it runs ("its model ... was found").
    const QString reason = QString::fromStdString(available.reason);
    action->setToolTip(detectorName(declaration->description) +
                       (!available.available ? "; not available: " + reason
                        : reason.isEmpty()   ? QString(" (Escape stops it)")
                                             : "; " + reason + " (Escape stops it)"));
  }
}

void TForm1::popUpViewMenu(ImageView* view, QPoint globalPos) {
  menuView_ = view;
  updateDetectorActions();
  findFaces_->setEnabled(!running_ && !srcBitmap.empty());
  detectorMenu_->setEnabled(!running_ && !srcBitmap.empty());
  showScores_->setEnabled(!running_ && hasScorePicture());
  savePicture_->setEnabled(!running_ && !view->picture().isNull());
  viewMenu_->popup(globalPos);
}

void TForm1::openViewMenuFromKeyboard() {
  // The keys belong to the views' menu wherever the focus is (the radius boxes
  // keep their editing menu on the right mouse button): the menu of the view
  // under the pointer, else of the left view, at its corner.
  ImageView* view = Image1;
  if (Image2->rect().contains(Image2->mapFromGlobal(QCursor::pos()))) view = Image2;
  popUpViewMenu(view, view->mapToGlobal(QPoint(8, 8)));
}

void TForm1::contextMenuEvent(QContextMenuEvent* event) {
  // Platforms that turn the menu key into a context-menu request send it to
  // the focused control, whence it comes up here unhandled.
  if (event->reason() == QContextMenuEvent::Keyboard) return openViewMenuFromKeyboard();
  event->ignore();
}

void TForm1::savePicture(ImageView* view) {
  if (running_ || view->picture().isNull()) return;
  const QString base = picturePath_.isEmpty()
                           ? QString("ovalface")
                           : QFileInfo(picturePath_).absolutePath() + "/" +
                                 QFileInfo(picturePath_).completeBaseName();
  const QString suggested = base + (view == Image1 ? "-picture.png" : "-result.png");
  if (const std::optional<QString> path = chooseSaveName_(suggested))
    saveBitmap(bitmapFromImage(view->picture()), *path);
}

// ---- dropping a picture ------------------------------------------------------

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!running_ && droppedFile(event->mimeData())) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const std::optional<QString> path = droppedFile(event->mimeData());
  if (running_ || !path) return;
  event->acceptProposedAction();
  openPicture(*path);  // the same rules and messages as the open dialog
}

void TForm1::updateCommandStates() {
  const auto commands = {Button1, Button2, Button4, Button5, Button6, Button7};
  // Disabling the focused button would pass the focus on to the next one, and
  // the scroll area scrolls every newly focused control into view with a
  // margin: the window jumped when a run started on a picture with scroll bars.
  if (running_ && std::ranges::find(commands, focusWidget()) != commands.end())
    focusWidget()->clearFocus();
  for (QPushButton* button : commands) button->setEnabled(!running_);
}

// ---- opening a picture -----------------------------------------------------

std::optional<QString> TForm1::runOpenPictureDialog() {
  if (!OpenPictureDialog1) OpenPictureDialog1 = new OpenPictureDialog(this);
  return OpenPictureDialog1->choose();
}

void TForm1::Button1Click() {
  if (running_) return;
  if (const std::optional<QString> path = chooseFile_()) openPicture(*path);
}

void TForm1::openPicture(const QString& path) {
  const std::optional<Picture> decoded = decodePicture(path);  // a failure here changes nothing
  if (!decoded) return;  // stopped: nothing changes either
  const Picture& picture = *decoded;
  picturePath_ = path;
  // Icons and metafiles are shown, then refused as working images: nothing else changes.
  if (picture.kind != PictureKind::Bitmap) {
    Image1->showImage(picture.display);
    pictureReplaced();
  }
  setSourcePicture(toBitmap(picture));
}

std::optional<Picture> TForm1::decodePicture(const QString& path) {
  // A decode cannot be cut short: when the wait is stopped its thread ends on
  // its own and its picture is dropped, so it shares nothing with the window.
  struct Decode {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::optional<Picture> picture;
    std::exception_ptr failure;
  };
  const auto decode = std::make_shared<Decode>();
  std::thread([decode, load = loadPicture_, path] {
    std::optional<Picture> picture;
    std::exception_ptr failure;
    try {
      picture = load ? load(path) : loadPicture(path);
    } catch (...) {
      failure = std::current_exception();
    }
    const std::lock_guard lock(decode->mutex);
    decode->picture = std::move(picture);
    decode->failure = failure;
    decode->done = true;
    decode->finished.notify_all();
  }).detach();
  const auto takeResult = [&]() -> std::optional<Picture> {
    if (decode->failure) std::rethrow_exception(decode->failure);
    return std::move(decode->picture);
  };
  {
    // Most pictures are decoded within a moment the window may take to
    // answer: they open as they always did, the commands never off (input
    // meanwhile waits, and is not dropped by a command that is off).
    std::unique_lock lock(decode->mutex);
    if (decode->finished.wait_for(lock, std::chrono::milliseconds(200), [&] { return decode->done; }))
      return takeResult();
  }
  // A slow one: the other commands are off and the title counts the seconds
  // until it is decoded or the wait is stopped.
  std::optional<Picture> result;
  runLongCommand([&] {
    const QString name = QFileInfo(path).fileName();
    QElapsedTimer elapsed;
    elapsed.start();
    const auto showTime = [&] {
      setWindowTitle(QString::fromUtf8("樣形識別期末作業 \u2014 opening %1: %2 s (Escape stops)")
                         .arg(name)
                         .arg(elapsed.elapsed() / 1000));
    };
    QEventLoop loop;
    QTimer watch;
    watch.setInterval(kPumpIntervalMs);
    connect(&watch, &QTimer::timeout, &loop, [&] {
      const std::lock_guard lock(decode->mutex);
      if (decode->done || pendingClose_ != PendingClose::None) loop.quit();
      showTime();
    });
    watch.start();
    showTime();
    loop.exec();
    watch.stop();
    const std::lock_guard lock(decode->mutex);
    if (pendingClose_ == PendingClose::None && decode->done) result = takeResult();
  });
  return result;
}

void TForm1::setSourcePicture(Bitmap picture) {
  srcBitmap = std::move(picture);
  scorePicture_ = nullptr;  // it described a search on the picture before
  Image1->showBitmap(srcBitmap);
  pictureReplaced();
  setScrollRange({srcBitmap.width(), srcBitmap.height()});
  setNumber(Label8, srcBitmap.width());
  setNumber(Label9, srcBitmap.height());
}

void TForm1::setScrollRange(QSize range) {
  // The range is kept, but the window shows no scroll bars: they covered the
  // bottom row of controls. A large picture is fitted, zoomed or panned in
  // its view instead.
  scrollRange_ = range;
}

// ---- image commands ----------------------------------------------------------

void TForm1::showResult() {
  Image2->showBitmap(resultBitmap);
  hasResult_ = true;
  resultFromBefore_ = false;
  resultPicture_ = picturePath_;
  updateResultToolTips();
}

void TForm1::runImageCommand(const std::function<Bitmap(const Bitmap&)>& operation) {
  if (running_) return;
  resultBitmap = operation(srcBitmap);
  showResult();
}

void TForm1::Button2Click() {
  runImageCommand([](const Bitmap& src) { return detectSkinHsv(src); });
}

void TForm1::Button4Click() {
  runImageCommand([](const Bitmap& src) { return detectSkinCrCb(src); });
}

void TForm1::Button7Click() {
  runImageCommand([](const Bitmap& src) { return trans_BW(src); });
}

void TForm1::Button6Click() {
  runImageCommand([](const Bitmap& src) { return smoothImage(src); });
}

// ---- leaving -------------------------------------------------------------------

void TForm1::releaseImages() {
  srcBitmap = Bitmap();
  resultBitmap = Bitmap();
}

void TForm1::Button3Click() {
  if (running_) {
    // The run is using the images: stop it first, release and close once it returned.
    pendingClose_ = PendingClose::Exit;
    return;
  }
  releaseImages();
  close();
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (running_) {
    if (pendingClose_ == PendingClose::None) pendingClose_ = PendingClose::CloseBox;
    event->ignore();
    return;
  }
  event->accept();
}

void TForm1::stopRun() {
  if (running_ && pendingClose_ == PendingClose::None) pendingClose_ = PendingClose::StopOnly;
}

void TForm1::finishPendingClose() {
  const PendingClose pending = std::exchange(pendingClose_, PendingClose::None);
  if (pending == PendingClose::Exit) Button3Click();
  if (pending == PendingClose::CloseBox) close();
}

// ---- face detection --------------------------------------------------------

namespace {

// The share of the exact search's candidates scanned up to a progress
// report, in the search's order (outline, then row, then column).
class SearchShare {
 public:
  SearchShare(std::span<const TOutline> table, int width, int height) {
    for (const TOutline& e : table) {
      const std::int64_t columns = e.count > 0 ? std::max<std::int64_t>(0, std::int64_t(width) - 2 * e.a) : 0;
      const std::int64_t rows = e.count > 0 ? std::max<std::int64_t>(0, std::int64_t(height) - 2 * e.b) : 0;
      outlines_.push_back({total_, columns, e.a, e.b});
      total_ += columns * rows;
    }
  }
  double at(const SearchProgress& p) const {
    if (total_ == 0 || p.index < 0 || std::size_t(p.index) >= outlines_.size()) return 0;
    const Outline& o = outlines_[std::size_t(p.index)];
    const std::int64_t done = o.before + std::int64_t(p.y - o.b) * o.columns + (p.x - o.a + 1);
    return std::clamp(double(done) / double(total_), 0.0, 1.0);
  }

 private:
  struct Outline {
    std::int64_t before;   // candidates of the outlines before it
    std::int64_t columns;  // candidates per row
    std::int32_t a, b;
  };
  std::vector<Outline> outlines_;
  std::int64_t total_ = 0;
};

}  // namespace

void TForm1::setNumber(QLabel* label, std::int64_t value) {
  label->setText(QString::number(value));
  // Number labels size themselves to their text, like the "0" they start with.
  label->resize(std::max(label->fontMetrics().horizontalAdvance(label->text()), 6),
                label->height());
}

void TForm1::setResultLabels(std::int32_t x, std::int32_t y, std::int32_t radius) {
  setNumber(Label1, x);
  setNumber(Label2, y);
  setNumber(Label3, radius);
}

void TForm1::Button5Click() {
  if (running_) return;
  minRadius = radiusFromText(Edit1->text().toStdString());
  maxRadius = radiusFromText(Edit2->text().toStdString());
  DetectionRun run(minRadius, maxRadius);  // refuses a range it cannot use
  runLongCommand([&] {
    // The ellipse is drawn on what the left view shows, never into srcBitmap:
    // the next command, and the next run, read the picture as it was opened.
    Bitmap shown = srcBitmap;
    const DetectionResult result = runDetection(run, shown);
    if (!result.stopped)
      scorePicture_ = [source = srcBitmap, min = minRadius, max = maxRadius, head = result.search.head,
                       found = result.search.found, font = font()] {
        const DetectionRun outlines(min, max);  // the run's table, built again
        const ScoreGrid grid = exactSearchScores(smoothImage(source), outlines.outlines());
        ScorePicture shown{scorePicture(grid), {}, {}};
        if (found) {
          Bitmap unused;  // displayEllipse also draws on the source; not wanted here
          displayEllipse(unused, shown.picture, outlines.outlines(), head);
        }
        // A candidate counts when it scores above 0.
        shown.legend = scoreLegend({bestScore(grid), 1, "Best score per centre (per thousand)"}, font);
        return shown;
      };
    showDetection(result, shown);
  });
}

void TForm1::runLongCommand(const std::function<void()>& body) {
  try {
    const RunScope scope(running_, [this] {
      updateCommandStates();
      if (!running_) setWindowTitle(QString::fromUtf8("樣形識別期末作業"));
    });
    body();
  } catch (...) {
    schedulePendingClose();
    throw;
  }
  schedulePendingClose();
}

void TForm1::schedulePendingClose() {
  // Escape has done its work; Exit or the close box was used during the run:
  // act on it once this handler has returned to the message loop.
  if (pendingClose_ == PendingClose::StopOnly) pendingClose_ = PendingClose::None;
  if (pendingClose_ != PendingClose::None)
    QMetaObject::invokeMethod(this, &TForm1::finishPendingClose, Qt::QueuedConnection);
}

DetectionResult TForm1::runDetection(DetectionRun& run, Bitmap& shown) {
  setResultLabels(0, 0, 0);
  setWindowTitle(runTitle("face detector, edge map", 0));
  QCoreApplication::processEvents();
  QElapsedTimer sincePump;
  const SearchShare share(run.outlines(), shown.width(), shown.height());
  DetectionHooks hooks;
  hooks.edgeMapReady = [this, &sincePump](const Bitmap&) {
    showResult();
    setWindowTitle(runTitle("face detector", 0));
    QCoreApplication::processEvents();
    sincePump.start();
  };
  hooks.progress = [this, &sincePump, &share](const SearchProgress& p) {
    // The labels change only when they can repaint: updating them for every
    // candidate would cost more than the search itself.
    if (sincePump.elapsed() >= kPumpIntervalMs) {
      setResultLabels(p.x, p.y, p.radius);
      setNumber(Label7, p.bestScore);
      setWindowTitle(runTitle("face detector", share.at(p)));
      QCoreApplication::processEvents();
      sincePump.restart();
    }
  };
  hooks.stopRequested = [this] { return pendingClose_ != PendingClose::None; };
  return run.run(shown, resultBitmap, hooks);
}

void TForm1::showDetection(const DetectionResult& result, const Bitmap& shown) {
  // Exit or the close box stopped it: the window is closing, it ends quietly.
  if (result.stopped && pendingClose_ != PendingClose::StopOnly) return;
  // Both views show their images whatever was found: the source with this
  // run's ellipse, or as it is when nothing was found or Escape stopped the run.
  Image1->showBitmap(shown);
  showResult();
  leftDrawing_ = result.drawn() ? "the found ellipse in red" : "";
  setScoreToolTip(QString());
  if (result.drawn()) {
    setResultLabels(result.search.head.x, result.search.head.y, result.search.radius);
    markFoundEllipse(result);
  } else {
    // The progress pumps may have shown candidates; nothing was found.
    setResultLabels(0, 0, 0);
    if (result.stopped)
      Image2->setNote("Stopped: no result.");
    else if (result.search.candidates == 0)
      Image2->setNote(QString("No face found: no ellipse of half-width %1 to %2 fits in the picture.")
                          .arg(minRadius).arg(maxRadius));
    else
      Image2->setNote(QString("No face found: no ellipse of half-width %1 to %2 scored above 0 on the edge map.")
                          .arg(minRadius).arg(maxRadius));
  }
  // A stopped run leaves no result: its score label goes back to 0 as well.
  if (result.stopped)
    setNumber(Label7, 0);
  else if (result.search.candidates > 0)
    setNumber(Label7, result.search.bestScore);
}

void TForm1::markFoundEllipse(const DetectionResult& result) {
  // The drawn outlines have half-widths a and, when it was built, a + 1.
  const SearchResult& found = result.search;
  const int a = found.radius < maxRadius ? found.radius + 1 : found.radius;
  const int b = verticalSemiAxis(a);
  const QRect onMap(found.head.x - a, found.head.y - b, 2 * a + 1, 2 * b + 1);
  const auto what = [&](int x, int y) {
    return QString("The found ellipse (centre %1, %2, half-axes %3 x %4, score %5)")
        .arg(x).arg(y).arg(found.radius).arg(found.height).arg(found.bestScore);
  };
  Image2->setMarks({{onMap, what(found.head.x, found.head.y)}});
  // The source carries it 3 px right and down, where the edges that scored it are.
  constexpr int shift = EdgeMapOffset::shift;
  Image1->setMarks({{onMap.translated(shift, shift),
                     what(EdgeMapOffset::toPicture(found.head.x), EdgeMapOffset::toPicture(found.head.y))}});
}

// ---- finding faces with a detector ----------------------------------------------

namespace {

std::vector<FoundFace> asFoundFaces(const std::vector<DetectedFace>& faces, int shift = 0) {
  std::vector<FoundFace> out;
  for (const DetectedFace& f : faces)
    out.push_back({f.x + shift, f.y + shift, f.radius, f.height, int(std::lround(f.score)), 0});
  return out;
}

// How the window shows a detector's score, as its declaration says. Labels
// and the score picture's legend hold integers: the score itself where it is
// one (the template rule's per thousand, haar's count of agreeing
// detections), else its thousandths (hog's 2.721 is 2721), the unit the score
// pictures are painted in.
struct ScoreForm {
  double perScore;  // the window's integer per unit of the detector's score
  QString unit;     // what the integer counts
};

ScoreForm scoreForm(const QString& name) {
  const DetectorDeclaration* d = findDetectorDeclaration(name.toStdString());
  if (!d) return {1000, "thousandths"};
  return {d->scoreScale, detectorName(d->scaledUnit)};
}

// The score to four decimals, as ovalface-cli find's JSON writes it.
QString ownScore(double score) { return QString::number(std::round(score * 1e4) / 1e4); }

std::int64_t scoreInteger(const ScoreForm& form, double score) { return std::llround(score * form.perScore); }

// A face's score for the tooltips: the integer the labels show, with the
// detector's own figure (as the command line prints it) where they differ.
QString scoreText(const ScoreForm& form, double score) {
  const QString integer = QString("%1 %2").arg(scoreInteger(form, score)).arg(form.unit);
  if (form.perScore == 1) return integer;
  return QString("%1 (%2)").arg(ownScore(score)).arg(integer);
}

constexpr TColor kEdgeMapLandmarkGreen = rgb(0, 160, 0);

// A face's landmarks for a view's tooltip, each named as the detector
// declares it and placed where its cross is drawn: ", landmarks: eye 141,97,
// eye 177,96, nose 160,117, ..."; nothing without any.
QString landmarksText(const QString& detector, const std::vector<FacePoint>& points, int shift) {
  const DetectorDeclaration* d = findDetectorDeclaration(detector.toStdString());
  QStringList shown;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const FacePoint& p = points[i];
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > 1e9 || std::fabs(p.y) > 1e9) continue;
    const QString at = QString("%1,%2").arg(std::lround(p.x) + shift).arg(std::lround(p.y) + shift);
    shown << (d && i < d->landmarkNames.size() ? detectorName(d->landmarkNames[i]) + " " + at : at);
  }
  return shown.isEmpty() ? QString() : ", landmarks: " + shown.join(", ");
}

// A face's place for a view's tooltip: the doubled outline's bounds.
ImageView::Mark faceMark(const QString& what, int x, int y, int radius, int height) {
  const int a = radius + 1, b = height + 1;
  return {QRect(x - a, y - b, 2 * a + 1, 2 * b + 1), what};
}

}  // namespace

void TForm1::runFaceFinder() { runFaceDetector(QString::fromStdString(defaultDetector().name)); }

void TForm1::runFaceDetector(const QString& name) {
  if (running_ || srcBitmap.empty()) return;
  DetectorOptions options;
  options.wantScores = true;
  // An unknown name or a detector that cannot start fails here, before anything changes.
  const std::unique_ptr<FaceDetector> detector = makeDetector(name.toStdString(), options);
  runLongCommand([&] {
    setResultLabels(0, 0, 0);
    setNumber(Label7, 0);
    setWindowTitle(runTitle("Find faces (" + name + ")", 0));
    QCoreApplication::processEvents();
    const Bitmap source = srcBitmap;
    DetectorResult result = detectFaces(*detector, source, name);
    showDetectedFaces(result, source, name);
  });
}

DetectorResult TForm1::detectFaces(FaceDetector& detector, const Bitmap& source, const QString& name) {
  // The detector works on a thread of its own, so the window answers however
  // seldom it reports; its hook only passes the fraction done and the stop.
  std::atomic<double> fraction{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};
  DetectorResult result;
  std::exception_ptr failure;
  QEventLoop loop;
  QTimer watch;
  watch.setInterval(kPumpIntervalMs);
  connect(&watch, &QTimer::timeout, &loop, [&] {
    stop = pendingClose_ != PendingClose::None;
    setWindowTitle(runTitle("Find faces (" + name + ")", fraction));
  });
  watch.start();
  std::thread worker([&] {
    try {
      result = detector.detect(source, [&](const DetectorProgress& p) {
        fraction = p.fraction;
        return !stop.load();
      });
    } catch (...) {
      failure = std::current_exception();
    }
    finished = true;
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  {
    // Whatever happens here, the detector is stopped and waited for before
    // the picture it reads goes away.
    struct Joiner {
      std::thread& worker;
      std::atomic<bool>& stop;
      ~Joiner() {
        if (!worker.joinable()) return;
        stop = true;
        worker.join();
      }
    } joiner{worker, stop};
    if (!finished) loop.exec();
    worker.join();
  }
  watch.stop();
  QCoreApplication::removePostedEvents(&loop);
  if (failure) std::rethrow_exception(failure);
  // Escape or Exit during the run stops it, even when the detector finished first.
  if (pendingClose_ != PendingClose::None) result.stopped = true;
  return result;
}

void TForm1::showDetectedFaces(const DetectorResult& result, const Bitmap& source, const QString& name) {
  if (result.stopped && pendingClose_ != PendingClose::StopOnly) return;  // closing
  if (result.stopped) {
    // Escape: nothing is drawn and the labels show no result.
    setResultLabels(0, 0, 0);
    setNumber(Label7, 0);
    Image2->setNote("Find faces stopped: no result.");
    return;
  }
  // As the face detector draws: on the picture shown (never into srcBitmap),
  // and 3 px up-left on its edge map.
  // The landmarks (where the detector gives them) as green crosses over the
  // red ellipses; a darker green on the edge map's white, where the bright
  // one hardly shows.
  Bitmap shown = source;
  drawFaces(shown, asFoundFaces(result.faces));
  drawLandmarks(shown, result.faces);
  resultBitmap = smoothImage(source);
  drawFaces(resultBitmap, asFoundFaces(result.faces, -EdgeMapOffset::shift));
  drawLandmarks(resultBitmap, result.faces, -EdgeMapOffset::shift, kEdgeMapLandmarkGreen);
  Image1->showBitmap(shown);
  showResult();

  const std::optional<int> floor = detectorFloor(name);
  scorePicture_ = [result, name, floor, unit = scoreForm(name).unit, font = font()]() -> ScorePicture {
    if (result.scores.width <= 0 || result.scores.height <= 0)
      return {{}, {}, QString("The %1 detector gives no score picture.").arg(name)};
    ScorePicture shown{scorePicture(result.scores), {}, {}};
    drawFaces(shown.picture, asFoundFaces(result.faces), clRed);
    shown.legend =
        scoreLegend({bestScore(result.scores), floor, "Best score per position (" + name + ", " + unit + ")"}, font);
    return shown;
  };

  const ScoreForm form = scoreForm(name);
  std::vector<ImageView::Mark> left, right;
  const int count = int(result.faces.size());
  for (int i = 0; i < count; ++i) {
    const DetectedFace& f = result.faces[std::size_t(i)];
    const auto what = [&](int shift) {
      return QString("Face %1 of %2 by %3: centre %4, %5, half-axes %6 x %7, score %8, box %9")
          .arg(i + 1).arg(count).arg(name)
          .arg(f.x + shift).arg(f.y + shift).arg(f.radius).arg(f.height)
          .arg(scoreText(form, f.score))
          .arg(QString("%1, %2, %3 x %4").arg(f.box.left + shift).arg(f.box.top + shift)
                   .arg(f.box.width).arg(f.box.height)) +
             landmarksText(name, f.landmarks, shift);
    };
    left.push_back(faceMark(what(0), f.x, f.y, f.radius, f.height));
    constexpr int shift = EdgeMapOffset::shift;
    right.push_back(faceMark(what(-shift), EdgeMapOffset::toMap(f.x), EdgeMapOffset::toMap(f.y), f.radius, f.height));
  }
  Image1->setMarks(std::move(left));
  leftDrawing_ = count == 0   ? ""
                 : count == 1 ? "the face found by " + name + " in red"
                              : "the faces found by " + name + " in red";
  const bool points = std::any_of(result.faces.begin(), result.faces.end(),
                                  [](const DetectedFace& f) { return !f.landmarks.empty(); });
  if (points) leftDrawing_ += count == 1 ? ", its landmarks in green" : ", their landmarks in green";
  updateResultToolTips();
  Image2->setMarks(std::move(right));
  if (result.faces.empty()) {
    setResultLabels(0, 0, 0);
    setNumber(Label7, 0);
    QString note = QString("No face found by the %1 detector").arg(name);
    if (!result.scores.best.empty() && floor)
      note += QString(" (best score %1, floor %2, %3)").arg(bestScore(result.scores)).arg(*floor).arg(form.unit);
    Image2->setNote(note + ".");
    setScoreToolTip(QString());
    return;
  }
  // The best face in the face detector's coordinates (the edge map's).
  const DetectedFace& best = result.faces.front();
  setResultLabels(EdgeMapOffset::toMap(best.x), EdgeMapOffset::toMap(best.y), best.radius);
  setNumber(Label7, scoreInteger(form, best.score));
  setScoreToolTip(form.perScore == 1
                      ? QString("Score of the best face by %1, %2").arg(name, form.unit)
                      : QString("Score of the best face by %1, in %2 of its score: %3 is %4, as "
                                "ovalface-cli find gives it")
                            .arg(name, form.unit)
                            .arg(scoreInteger(form, best.score))
                            .arg(ownScore(best.score)));
}

void TForm1::setScoreToolTip(const QString& tip) {
  for (auto& [widget, text] : resultTips_)
    if (widget == Label7) text = tip.isEmpty() ? kEllipseScoreTip : tip;
  updateResultToolTips();
}

void TForm1::showScorePicture() {
  if (running_ || !scorePicture_) return;
  // The right view only: resultBitmap, which the commands read, stays.
  const ScorePicture shown = scorePicture_();
  if (shown.picture.empty() && !shown.note.isEmpty()) {
    Image2->setNote(shown.note);  // over what the right view shows
    return;
  }
  Image2->showBitmap(shown.picture);
  Image2->setLegend(shown.legend);
  Image2->setNote(shown.note);
}
