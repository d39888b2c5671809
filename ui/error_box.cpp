#include "ui/error_box.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <utility>

std::string errorBoxText(const std::string& message) {
  if (message.empty()) return message;
  const auto last = static_cast<unsigned char>(message.back());
  return last > static_cast<unsigned char>('.') ? message + '.' : message;
}

QString programTitle(const QString& executablePath) {
  QString name = QFileInfo(executablePath).fileName();
  if (const qsizetype dot = name.indexOf(u'.'); dot >= 0) name.truncate(dot);
  if (name.isEmpty()) return name;
  // The first letter stays as it is (a surrogate pair counts as one letter);
  // every later one is lowered.
  const qsizetype firstLength = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
  return name.left(firstLength) + name.mid(firstLength).toLower();
}

namespace {

void showModalBox(const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

ErrorBoxPresenter& currentPresenter() {
  static ErrorBoxPresenter presenter = showModalBox;
  return presenter;
}

}  // namespace

ErrorBoxPresenter setErrorBoxPresenter(ErrorBoxPresenter presenter) {
  if (!presenter) presenter = showModalBox;
  return std::exchange(currentPresenter(), std::move(presenter));
}

void showErrorBox(const std::string& message) {
  const QString title = programTitle(QCoreApplication::applicationFilePath());
  currentPresenter()(title, QString::fromStdString(errorBoxText(message)));
}
