#pragma once
// The open-picture dialog: Qt's own (non-native) file dialog with a preview of
// the selected picture beside the file list.
#include <QFileDialog>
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
  // Shows the picture at `path` scaled down to the preview box, or nothing
  // when it is not a picture that loads.
  void showPreview(const QString& path);

 private:
  void widenDetailColumns();

  QLabel* preview_;
};
