#include "ui/open_dialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QPixmap>
#include <QPromise>
#include <QThreadPool>
#include <atomic>
#include <exception>
#include <memory>

#include "picture/image_file.h"
#include "picture/picture.h"

namespace {

constexpr int kPreviewSide = 160;

// Metafiles are drawn straight at the preview's size: the cost follows the
// box, not the size a file claims.
QImage previewImage(const QString& path) {
  if (!QFileInfo(path).isFile()) return {};
  try {
    const Picture picture = loadPicture(path, QSize(kPreviewSide, kPreviewSide));
    return picture.kind == PictureKind::Bitmap ? toQImage(picture.bitmap) : picture.display;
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
  static const QStringList filters = {
      "All (*.bmp *.ico *.emf *.wmf)", "Bitmaps (*.bmp)", "Icons (*.ico)",
      "Enhanced Metafiles (*.emf)", "Metafiles (*.wmf)"};
  return filters;
}

OpenPictureDialog::OpenPictureDialog(QWidget* parent)
    : QFileDialog(parent), preview_(new QLabel(this)) {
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
