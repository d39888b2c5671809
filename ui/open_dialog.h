#pragma once
// The open-picture dialog: Qt's own (non-native) file dialog with a preview of
// the selected picture beside the file list.
#include <QFileDialog>
#include <QFutureWatcher>
#include <QImage>
#include <QLabel>
#include <optional>

class OpenPictureDialog : public QFileDialog {
  Q_OBJECT
 public:
  // "All (...)" first and selected, then one entry per kind.
  static const QStringList& pictureFilters();

  explicit OpenPictureDialog(QWidget* parent = nullptr);

  // Runs the dialog; the chosen path, or nothing when the user cancels.
  // A typed name of a file that does not exist is accepted as chosen.
  std::optional<QString> choose();

  QLabel* preview() const { return preview_; }

 public slots:
  // Loads the picture at `path` away from the dialog's thread, so a slow file
  // never freezes the dialog; the preview then shows it scaled down to the
  // preview box, or nothing when it is not a picture that loads. A newer
  // selection replaces an older one still loading.
  void showPreview(const QString& path);

 signals:
  // The preview box changed (a picture shown or the box cleared).
  void previewUpdated();

 private:
  void widenDetailColumns();
  void previewLoaded();

  QLabel* preview_;
  QFutureWatcher<QImage> previewWatcher_;
};
