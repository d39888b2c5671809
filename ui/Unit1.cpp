#include "ui/Unit1.h"

TForm1::TForm1(QWidget* parent) : QWidget(parent) { resize(1048, 604); }
