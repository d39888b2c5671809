#include "ui/Unit1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "face/detection_run.h"
#include "face/radius_text.h"
#include "maps/black_white.h"
#include "maps/edge_map.h"
#include "picture/image_file.h"
#include "picture/picture.h"
#include "skin/skin.h"
#include "ui/app_icon.h"
#include "ui/open_dialog.h"
#include "ui/window_scroll.h"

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
  chooseFile_ = [this] { return runOpenPictureDialog(); };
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
  const Picture picture = loadPicture(path);  // a failure here changes nothing
  // Icons and metafiles are shown, then refused as working images: nothing else changes.
  if (picture.kind != PictureKind::Bitmap) Image1->showImage(picture.display);
  setSourcePicture(toBitmap(picture));
}

void TForm1::setSourcePicture(Bitmap picture) {
  srcBitmap = std::move(picture);
  Image1->showBitmap(srcBitmap);
  setScrollRange({srcBitmap.width(), srcBitmap.height()});
  setNumber(Label8, srcBitmap.width());
  setNumber(Label9, srcBitmap.height());
}

void TForm1::setScrollRange(QSize range) {
  scrollRange_ = range;
  const int barExtent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller_);
  const ScrollBars bars = scrollBarsFor(range, size(), barExtent);
  scroller_->setHorizontalScrollBarPolicy(bars.horizontal ? Qt::ScrollBarAlwaysOn
                                                          : Qt::ScrollBarAlwaysOff);
  scroller_->setVerticalScrollBarPolicy(bars.vertical ? Qt::ScrollBarAlwaysOn
                                                      : Qt::ScrollBarAlwaysOff);
  // Where no bar shows the canvas just fills the viewport (and nothing scrolls).
  canvas_->setMinimumSize(bars.horizontal ? range.width() : 0,
                          bars.vertical ? range.height() : 0);
  if (!bars.horizontal) scroller_->horizontalScrollBar()->setValue(0);
  if (!bars.vertical) scroller_->verticalScrollBar()->setValue(0);
}

// ---- image commands ----------------------------------------------------------

void TForm1::showResult() { Image2->showBitmap(resultBitmap); }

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

void TForm1::finishPendingClose() {
  const PendingClose pending = std::exchange(pendingClose_, PendingClose::None);
  if (pending == PendingClose::Exit) Button3Click();
  if (pending == PendingClose::CloseBox) close();
}

// ---- face detection --------------------------------------------------------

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
  try {
    const RunScope scope(running_, [this] { updateCommandStates(); });
    showDetection(runDetection(run));
  } catch (...) {
    schedulePendingClose();
    throw;
  }
  schedulePendingClose();
}

void TForm1::schedulePendingClose() {
  // Exit or the close box was used during the run: act on it once this handler
  // has returned to the message loop.
  if (pendingClose_ != PendingClose::None)
    QMetaObject::invokeMethod(this, &TForm1::finishPendingClose, Qt::QueuedConnection);
}

DetectionResult TForm1::runDetection(DetectionRun& run) {
  setResultLabels(0, 0, 0);
  QCoreApplication::processEvents();
  QElapsedTimer sincePump;
  DetectionHooks hooks;
  hooks.edgeMapReady = [this, &sincePump](const Bitmap&) {
    showResult();
    QCoreApplication::processEvents();
    sincePump.start();
  };
  hooks.progress = [this, &sincePump](const SearchProgress& p) { searchProgress(p, sincePump); };
  hooks.stopRequested = [this] { return pendingClose_ != PendingClose::None; };
  return run.run(srcBitmap, resultBitmap, hooks);
}

void TForm1::showDetection(const DetectionResult& result) {
  if (result.stopped) return;  // the window is closing: it ends quietly
  if (result.drawn()) {
    Image1->showBitmap(srcBitmap);
    showResult();
    setResultLabels(result.search.head.x, result.search.head.y, result.search.radius);
  } else {
    // The progress pumps may have shown candidates; nothing was found.
    setResultLabels(0, 0, 0);
  }
  if (result.search.candidates > 0) setNumber(Label7, result.search.bestScore);
}

void TForm1::searchProgress(const SearchProgress& progress, QElapsedTimer& sincePump) {
  // The labels change only when they can repaint: updating them for every
  // candidate would cost more than the search itself.
  if (sincePump.elapsed() >= kPumpIntervalMs) {
    setResultLabels(progress.x, progress.y, progress.radius);
    setNumber(Label7, progress.bestScore);
    QCoreApplication::processEvents();
    sincePump.restart();
  }
}
