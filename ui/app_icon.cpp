#include "ui/app_icon.h"

#include <QPixmap>

#include "ui/app_icon.xpm"

QIcon appIcon() { return QIcon(QPixmap(app_icon_xpm)); }
