// Draws the desktop package's icons from the program's own picture (32 x 32 pixels):
// each size is the picture enlarged pixel for pixel (no blurring) to a whole multiple of
// the size, then reduced to it by averaging whole blocks, so 64 and 128 keep every pixel
// sharp and 48 (96 averaged 2 x 2) stays even.
//
//   tallyvane_make_icons <picture> <folder> <size>...
// writes <folder>/<size>x<size>/apps/tallyvane.png for each size.
#include <QDir>
#include <QImage>
#include <QString>

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: tallyvane_make_icons <picture> <folder> <size>..." << std::endl;
    return 2;
  }
  const QImage picture = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_ARGB32);
  if (picture.isNull() || picture.width() != picture.height()) {
    std::cerr << "tallyvane_make_icons: " << argv[1] << " is not a square picture" << std::endl;
    return 1;
  }
  const QString folder = QString::fromLocal8Bit(argv[2]);
  for (int i = 3; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size <= 0 || size > 1024) {
      std::cerr << "tallyvane_make_icons: " << argv[i] << " is not a size" << std::endl;
      return 2;
    }
    // The smallest enlargement at or above the size that the size divides (within reason:
    // past that the reduction is merely smooth).
    int factor = (size + picture.width() - 1) / picture.width();
    while ((picture.width() * factor) % size != 0 && factor < 16) ++factor;
    QImage icon = picture.scaled(picture.width() * factor, picture.height() * factor, Qt::IgnoreAspectRatio,
                                 Qt::FastTransformation);
    if (icon.width() != size) icon = icon.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QString apps = folder + QString("/%1x%1/apps").arg(size);
    if (!QDir().mkpath(apps) || !icon.save(apps + "/tallyvane.png", "PNG")) {
      std::cerr << "tallyvane_make_icons: " << apps.toStdString() << "/tallyvane.png cannot be written" << std::endl;
      return 1;
    }
  }
  return 0;
}
