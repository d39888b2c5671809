#include "ui/open_dialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileInfo>
#include <QDateTime>
#include <QGridLayout>
#include <QHeaderView>
#include <QLocale>
#include <QLineEdit>
#include <QPixmap>
#include <QPromise>
#include <QThreadPool>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "picture/image_file.h"
#include "picture/photo.h"
#include "picture/picture.h"
#include "ui/dialog_state.h"

namespace {

constexpr int kPreviewSide = 160;
// Wide enough for the detail view's name, size, type and date columns beside
// the preview, small enough for a 1024 x 768 screen.
constexpr QSize kDialogSize(960, 600);

// At most `side` x `side` pixels of the bitmap, nearest neighbour: the preview
// reads a bounded number of pixels whatever size the header claims, and none
// that were never written (a missing pixel's memory stays untouched).
QImage sampledPreview(const Bitmap& image, int side) {
  if (image.empty()) return {};
  const double scale = std::min(1.0, double(side) / std::max(image.width(), image.height()));
  const int w = std::max(1, int(image.width() * scale)), h = std::max(1, int(image.height() * scale));
  const std::vector<bool> written = image.pixelPagesWritten();
  QImage out(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    const int sy = int(std::int64_t(y) * image.height() / h);
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const int sx = int(std::int64_t(x) * image.width() / w);
      const TColor c = image.pixelWritten(written, sx, sy) ? image.pixel(sx, sy) : clBlack;
      line[x] = qRgb(redOf(c), greenOf(c), blueOf(c));
    }
  }
  return out;
}

// Metafiles are drawn straight at the preview's size: the cost follows the
// box, not the size a file claims.
QImage previewImage(const QString& path) {
  if (!QFileInfo(path).isFile()) return {};
  try {
    const Picture picture = loadPicture(path, QSize(kPreviewSide, kPreviewSide));
    return picture.kind == PictureKind::Bitmap ? sampledPreview(picture.bitmap, 2 * kPreviewSide)
                                               : picture.display;
  } catch (const std::exception&) {
    return {};  // the preview only shows what loads; the open command reports errors
  }
}

// One loading thread for every dialog, never torn down while a load runs; a
// load that a newer selection has overtaken before it starts is skipped.
QThreadPool& previewThreads() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(1);
    return p;
  }();
  return *pool;
}
std::atomic<int> gLatestPreview{0};

}  // namespace

const QStringList& OpenPictureDialog::pictureFilters() {
  // "All" lists the photo patterns too: with only the four kinds there, a
  // folder of photos looked empty until the last entry was picked.
  static const QString photos = QString::fromStdString(photoExtensionPatterns());
  static const QStringList filters = {
      "All (*.bmp *.ico *.emf *.wmf " + photos + ")", "Bitmaps (*.bmp)", "Icons (*.ico)",
      "Enhanced Metafiles (*.emf)", "Metafiles (*.wmf)", "Photos (" + photos + ")"};
  return filters;
}

OpenPictureDialog::OpenPictureDialog(QWidget* parent)
    // Qt reads the dialog's saved state while it builds its widgets, inside
    // QFileDialog's constructor: settings are pointed nowhere before that.
    : QFileDialog((keepNoDialogState(), parent)), preview_(new QLabel(this)) {
  setObjectName("OpenPictureDialog1");
  setOption(QFileDialog::DontUseNativeDialog);
  setAcceptMode(QFileDialog::AcceptOpen);
  // AnyFile lets a typed name of a missing file through; loading it then fails.
  setFileMode(QFileDialog::AnyFile);
  setNameFilters(pictureFilters());
  selectNameFilter(pictureFilters().first());
  // No title of its own.
  setWindowTitle(QString());

  preview_->setObjectName("preview");
  preview_->setFixedSize(kPreviewSide, kPreviewSide);
  preview_->setAlignment(Qt::AlignCenter);
  preview_->setFrameShape(QFrame::StyledPanel);
  if (auto* grid = qobject_cast<QGridLayout*>(layout()))
    grid->addWidget(preview_, 0, grid->columnCount(), grid->rowCount(), 1);
  connect(this, &QFileDialog::currentChanged, this, &OpenPictureDialog::showPreview);
  connect(&previewWatcher_, &QFutureWatcher<QImage>::finished, this,
          &OpenPictureDialog::previewLoaded);
  resize(kDialogSize);
  widenDetailColumns();
}

void OpenPictureDialog::widenDetailColumns() {
  // Qt sizes the columns for short dates; the locale's dates and long names
  // were cut. The dialog is wide enough for all four at these widths.
  auto* tree = findChild<QTreeView*>("treeView");
  if (!tree) return;
  const QFontMetrics metrics(tree->font());
  const QString sampleDate =
      QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 58)), QLocale::ShortFormat);
  const int padding = 3 * metrics.horizontalAdvance(u'M');
  QHeaderView* header = tree->header();
  header->resizeSection(0, metrics.horizontalAdvance(QString(32, u'n')));
  header->resizeSection(1, metrics.horizontalAdvance("999.99 MiB") + padding);
  header->resizeSection(2, metrics.horizontalAdvance("Folder bmp File") + padding);
  header->resizeSection(3, metrics.horizontalAdvance(sampleDate) + padding);
}

std::optional<QString> OpenPictureDialog::choose() {
  preview_->clear();
  // The name box still holds the last chosen name: select it, so a typed name
  // replaces it instead of being appended to it.
  if (auto* nameBox = findChild<QLineEdit*>("fileNameEdit")) nameBox->selectAll();
  const int result = exec();
  // The typed name's completion list can outlive the dialog and would swallow
  // the next click on the main window.
  for (QCompleter* completer : findChildren<QCompleter*>())
    if (completer->popup()->isVisible()) completer->popup()->hide();
  if (result != QDialog::Accepted) return std::nullopt;
  const QStringList files = selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.first();
}

void OpenPictureDialog::showPreview(const QString& path) {
  // The load holds no pointer to the dialog: only the promise, whose watcher
  // goes with the dialog.
  auto promise = std::make_shared<QPromise<QImage>>();
  const int request = ++gLatestPreview;
  previewWatcher_.setFuture(promise->future());
  promise->start();
  previewThreads().start([promise, path, request] {
    if (request == gLatestPreview) promise->addResult(previewImage(path));
    promise->finish();
  });
}

void OpenPictureDialog::previewLoaded() {
  const QFuture<QImage> future = previewWatcher_.future();
  const QImage image = future.resultCount() > 0 ? future.result() : QImage();
  if (image.isNull()) {
    preview_->clear();
  } else {
    QPixmap pixmap = QPixmap::fromImage(image);
    if (pixmap.width() > kPreviewSide || pixmap.height() > kPreviewSide)
      pixmap = pixmap.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
    preview_->setPixmap(pixmap);
  }
  emit previewUpdated();
}
