// The main window's layout: controls, texts, tab order, the window itself,
// the picture views and the scroll-bar rule.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QSet>
#include <QScrollBar>
#include <vector>

#include "maps/black_white.h"
#include "maps/edge_map.h"
#include "skin/skin.h"
#include "picture/image_file.h"
#include "ui/Unit1.h"
#include "ui/app_icon.h"
#include "ui/image_view.h"
#include "ui_fixtures.h"

namespace {

struct ControlRow {
  const char* name;
  const char* kind;
  const char* parent;  // "window" is the client area
  QRect geometry;
  const char* text;
};

// The whole layout, in creation order.
const ControlRow kControls[] = {
    {"Label1", "QLabel", "window", {729, 567, 6, 13}, "0"},
    {"Label2", "QLabel", "window", {729, 583, 6, 13}, "0"},
    {"Label3", "QLabel", "window", {841, 567, 6, 13}, "0"},
    {"Label4", "QLabel", "window", {680, 568, 43, 13}, "位置X："},
    {"Label5", "QLabel", "window", {680, 584, 43, 13}, "位置Y："},
    {"Label6", "QLabel", "window", {800, 568, 36, 13}, "半徑："},
    {"Label7", "QLabel", "window", {841, 584, 6, 13}, "0"},
    {"Label12", "QLabel", "window", {800, 584, 36, 13}, "分數："},
    {"GroupBox1", "QGroupBox", "window", {1, 8, 520, 553}, "1"},
    {"Image1", "ImageView", "GroupBox1", {8, 16, 505, 505}, ""},
    {"Label8", "QLabel", "GroupBox1", {35, 528, 6, 13}, "0"},
    {"Label9", "QLabel", "GroupBox1", {106, 528, 6, 13}, "0"},
    {"Label10", "QLabel", "GroupBox1", {14, 528, 19, 13}, "X："},
    {"Label11", "QLabel", "GroupBox1", {87, 528, 19, 13}, "Y："},
    {"GroupBox2", "QGroupBox", "window", {520, 8, 522, 553}, "2"},
    {"Image2", "ImageView", "GroupBox2", {8, 16, 505, 505}, ""},
    {"Label13", "QLabel", "GroupBox2", {21, 530, 60, 13}, "自最小半徑"},
    {"Label14", "QLabel", "GroupBox2", {117, 530, 84, 13}, "偵測至最大半徑"},
    {"Label15", "QLabel", "GroupBox2", {240, 529, 60, 13}, "間距最大25"},
    {"Edit1", "QLineEdit", "GroupBox2", {80, 528, 33, 17}, "16"},
    {"Edit2", "QLineEdit", "GroupBox2", {200, 528, 33, 17}, "25"},
    {"Button1", "QPushButton", "window", {32, 571, 105, 25}, "開啟圖形檔"},
    {"Button2", "QPushButton", "window", {160, 571, 113, 25}, "膚色偵測(HSV)"},
    {"Button3", "QPushButton", "window", {912, 572, 121, 25}, "Exit"},
    {"Button4", "QPushButton", "window", {272, 571, 113, 25}, "膚色偵測(CrCb)"},
    {"Button7", "QPushButton", "window", {384, 571, 57, 25}, "黑白"},
    {"Button6", "QPushButton", "window", {440, 571, 57, 25}, "輪廓"},
    {"Button5", "QPushButton", "window", {496, 571, 121, 25}, "人臉偵測(橢圓)"},
};

QString textOf(const QWidget* widget) {
  if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (auto* box = qobject_cast<const QGroupBox*>(widget)) return box->title();
  if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
  if (auto* button = qobject_cast<const QPushButton*>(widget)) return button->text();
  return {};
}

// Named widget children of `parent`, in the order they were created.
std::vector<QString> namedChildren(const QWidget* parent) {
  std::vector<QString> names;
  for (const QObject* child : parent->children())
    if (child->isWidgetType() && !child->objectName().isEmpty()) names.push_back(child->objectName());
  return names;
}

TEST(MainWindow, ControlsMatchTheLayoutTable) {
  TForm1 form;
  for (const ControlRow& row : kControls) {
    SCOPED_TRACE(row.name);
    auto* widget = form.findChild<QWidget*>(row.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_STREQ(widget->metaObject()->className(), row.kind);
    const QWidget* parent = row.parent == std::string("window")
                                ? form.clientArea()
                                : form.findChild<QWidget*>(row.parent);
    EXPECT_EQ(widget->parentWidget(), parent);
    EXPECT_EQ(widget->geometry(), row.geometry);
    EXPECT_EQ(textOf(widget), QString::fromUtf8(row.text));
  }
}

TEST(MainWindow, ControlsAreCreatedInLayoutOrder) {
  TForm1 form;
  std::vector<QString> window, box1, box2;
  for (const ControlRow& row : kControls) {
    const std::string parent = row.parent;
    (parent == "window" ? window : parent == "GroupBox1" ? box1 : box2).push_back(row.name);
  }
  // After the specified controls, each group box holds only its view's fit hint.
  box1.push_back("fitHint1");
  box2.push_back("fitHint2");
  EXPECT_EQ(namedChildren(form.clientArea()), window);
  EXPECT_EQ(namedChildren(form.GroupBox1), box1);
  EXPECT_EQ(namedChildren(form.GroupBox2), box2);
}

TEST(MainWindow, MembersAreTheNamedControls) {
  TForm1 form;
  const std::pair<const char*, QWidget*> members[] = {
      {"Label1", form.Label1},   {"Label2", form.Label2},   {"Label3", form.Label3},
      {"Label4", form.Label4},   {"Label5", form.Label5},   {"Label6", form.Label6},
      {"Label7", form.Label7},   {"Label8", form.Label8},   {"Label9", form.Label9},
      {"Label10", form.Label10}, {"Label11", form.Label11}, {"Label12", form.Label12},
      {"Label13", form.Label13}, {"Label14", form.Label14}, {"Label15", form.Label15},
      {"GroupBox1", form.GroupBox1}, {"GroupBox2", form.GroupBox2},
      {"Image1", form.Image1},   {"Image2", form.Image2},
      {"Edit1", form.Edit1},     {"Edit2", form.Edit2},
      {"Button1", form.Button1}, {"Button2", form.Button2}, {"Button3", form.Button3},
      {"Button4", form.Button4}, {"Button5", form.Button5}, {"Button6", form.Button6},
      {"Button7", form.Button7}};
  for (const auto& [name, member] : members) {
    SCOPED_TRACE(name);
    EXPECT_EQ(form.findChild<QWidget*>(name), member);
  }
}

TEST(MainWindow, TabOrderFollowsTheList) {
  TForm1 form;
  const std::vector<QWidget*> expected = {form.GroupBox1, form.GroupBox2, form.Edit1,
                                          form.Edit2,     form.Button1,   form.Button2,
                                          form.Button3,   form.Button4,   form.Button5,
                                          form.Button6,   form.Button7};
  const QSet<QWidget*> listed(expected.begin(), expected.end());
  std::vector<QWidget*> chain;
  QWidget* w = form.GroupBox1;
  do {
    if (listed.contains(w)) chain.push_back(w);
    w = w->nextInFocusChain();
  } while (w != form.GroupBox1 && chain.size() < expected.size());
  EXPECT_EQ(chain, expected);
}

TEST(MainWindow, WindowIsFixedWithCaptionAndCloseBoxOnly) {
  TForm1 form;
  EXPECT_EQ(form.windowTitle(), QString::fromUtf8("樣形識別期末作業"));
  EXPECT_EQ(form.size(), QSize(1048, 604));
  EXPECT_EQ(form.minimumSize(), QSize(1048, 604));
  EXPECT_EQ(form.maximumSize(), QSize(1048, 604));
  EXPECT_EQ(form.pos(), QPoint(191, 114));
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(form.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
}

TEST(MainWindow, FontIsElevenPixelsAndDrawsTheChineseTexts) {
  TForm1 form;
  EXPECT_EQ(form.Label4->font().pixelSize(), 11);
  EXPECT_EQ(form.Button5->font().pixelSize(), 11);
  const QFontMetrics metrics(form.Label14->font());
  for (const QChar c : QString::fromUtf8("樣形識別偵測至最大半徑"))
    EXPECT_TRUE(metrics.inFont(c)) << QString(c).toStdString();
}

TEST(MainWindow, IconIs32PixelsIn16ColoursOrFewer) {
  const QIcon icon = appIcon();
  ASSERT_FALSE(icon.isNull());
  const QImage image = icon.pixmap(32, 32).toImage();
  ASSERT_EQ(image.size(), QSize(32, 32));
  QSet<QRgb> colours;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if (qAlpha(image.pixel(x, y)) != 0) colours.insert(image.pixel(x, y));
  EXPECT_LE(colours.size(), 16);
  EXPECT_GE(colours.size(), 3);
  TForm1 form;
  EXPECT_FALSE(form.windowIcon().isNull());
}

TEST(MainWindow, StartsWithEmptyImagesAndDefaultRadii) {
  TForm1 form;
  EXPECT_TRUE(form.srcBitmap.empty());
  EXPECT_TRUE(form.resultBitmap.empty());
  EXPECT_EQ(form.minRadius, 16);
  EXPECT_EQ(form.maxRadius, 25);
  EXPECT_TRUE(form.Image1->snapshot().isNull());
  EXPECT_TRUE(form.Image2->snapshot().isNull());
  EXPECT_EQ(form.scrollRange(), QSize(0, 0));
  EXPECT_FALSE(form.scrollArea()->horizontalScrollBar()->isVisibleTo(&form));
  EXPECT_FALSE(form.scrollArea()->verticalScrollBar()->isVisibleTo(&form));
}

TEST(MainWindow, CommandsOnEmptyImagesShowAnEmptyResult) {
  TForm1 form;
  for (auto handler : {&TForm1::Button2Click, &TForm1::Button4Click, &TForm1::Button6Click,
                       &TForm1::Button7Click}) {
    (form.*handler)();
    EXPECT_TRUE(form.resultBitmap.empty());
    EXPECT_TRUE(form.Image2->snapshot().isNull());
  }
}

TEST(MainWindow, ImageCommandsShowTheirResultAndLeaveTheSource) {
  TForm1 form;
  form.srcBitmap = patternBitmap(40, 30);
  const Bitmap source = form.srcBitmap;
  struct Command {
    const char* name;
    void (TForm1::*handler)();
    Bitmap (*operation)(const Bitmap&);
  };
  const Command commands[] = {{"hsv", &TForm1::Button2Click, detectSkinHsv},
                              {"crcb", &TForm1::Button4Click, detectSkinCrCb},
                              {"edges", &TForm1::Button6Click, smoothImage},
                              {"bw", &TForm1::Button7Click, trans_BW}};
  for (const Command& c : commands) {
    SCOPED_TRACE(c.name);
    (form.*c.handler)();
    EXPECT_EQ(form.resultBitmap, c.operation(source));
    EXPECT_EQ(form.srcBitmap, source);
    EXPECT_EQ(form.Image2->snapshot(), toQImage(form.resultBitmap, {505, 505}));
  }
}

// ---- the picture views -------------------------------------------------------

TEST(ImageView, SnapshotKeepsPixelsAndChannelOrder) {
  Bitmap image(3, 2, clWhite);
  image.setPixel(0, 0, rgb(255, 0, 0));
  image.setPixel(1, 0, rgb(0, 255, 0));
  image.setPixel(2, 1, rgb(0, 0, 255));
  const QImage shot = toQImage(image, {505, 505});
  ASSERT_EQ(shot.size(), QSize(3, 2));
  EXPECT_EQ(shot.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(shot.pixel(1, 0), qRgb(0, 255, 0));
  EXPECT_EQ(shot.pixel(2, 1), qRgb(0, 0, 255));
  EXPECT_EQ(shot.pixel(0, 1), qRgb(255, 255, 255));
}

TEST(ImageView, ShowsTheTopLeftPartUnscaled) {
  ImageView view;
  view.resize(505, 505);
  const Bitmap image = patternBitmap(600, 510);
  view.showBitmap(image);
  ASSERT_EQ(view.snapshot().size(), QSize(505, 505));
  for (const QPoint p : {QPoint(0, 0), QPoint(504, 0), QPoint(0, 504), QPoint(504, 504), QPoint(17, 301)}) {
    const TColor c = image.pixel(p.x(), p.y());
    EXPECT_EQ(view.snapshot().pixel(p), qRgb(redOf(c), greenOf(c), blueOf(c)));
  }
}

TEST(ImageView, ShowsASnapshotNotTheLiveImage) {
  ImageView view;
  view.resize(505, 505);
  Bitmap image(4, 4, clWhite);
  view.showBitmap(image);
  image.setPixel(1, 1, clBlack);
  EXPECT_EQ(view.snapshot().pixel(1, 1), qRgb(255, 255, 255));
  view.showBitmap(image);
  EXPECT_EQ(view.snapshot().pixel(1, 1), qRgb(0, 0, 0));
  view.showBitmap(Bitmap());
  EXPECT_TRUE(view.snapshot().isNull());
}

}  // namespace
