// Shows a critical message box with one OK button, the given title and text,
// and nothing else: what the program's error box for that text should look
// like, to compare the two pictures. Ends when the box is closed.
#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) return 2;
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(argv[1]), QString::fromUtf8(argv[2]),
                  QMessageBox::Ok);
  box.exec();
  return 0;
}
