#include "ui/save_dialog.h"

#include <QFileDialog>

#include "ui/dialog_state.h"

namespace {

const QStringList kFilters = {"PNG pictures (*.png)", "Bitmaps (*.bmp)"};
const QStringList kSuffixes = {"png", "bmp"};

}  // namespace

std::optional<QString> askPictureSaveName(QWidget* parent, const QString& suggestedPath) {
  QFileDialog dialog((keepNoDialogState(), parent));
  dialog.setObjectName("SavePictureDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setWindowTitle("Save picture as");
  dialog.setNameFilters(kFilters);
  const bool bmp = suggestedPath.endsWith(".bmp", Qt::CaseInsensitive);
  dialog.selectNameFilter(kFilters[bmp ? 1 : 0]);
  dialog.setDefaultSuffix(kSuffixes[bmp ? 1 : 0]);
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
    dialog.setDefaultSuffix(kSuffixes[std::max<qsizetype>(0, kFilters.indexOf(filter))]);
  });
  dialog.selectFile(suggestedPath);
  dialog.resize(800, 520);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}
