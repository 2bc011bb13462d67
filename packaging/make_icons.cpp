// Draws the desktop icons from the program's one vector picture: each size is rendered
// from the drawing itself, never enlarged from a smaller picture, so its edges are as
// sharp at 256 pixels as at 16. The drawing itself becomes the scalable icon.
//
//   tallyvane_make_icons <picture.svg> <folder> <size>...
// writes <folder>/<size>x<size>/apps/tallyvane.png for each size and
// <folder>/scalable/apps/tallyvane.svg, a copy of the drawing.
//
// The same drawing gives the same bytes: the PNG files carry no time stamp, no text and
// a fixed resolution, so a package built twice holds the same icons.
//
// assets/desktop/tallyvane.png, the program's own window and tray picture, is this
// program's 32 x 32 rendering: after a change of the drawing, copy
// <folder>/32x32/apps/tallyvane.png over it (the icon tests compare the two).
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRectF>
#include <QSaveFile>
#include <QString>
#include <QSvgRenderer>

#include <iostream>
#include <string>

namespace {

void Fail(const std::string& text) { std::cerr << "tallyvane_make_icons: " << text << std::endl; }

// The drawing rendered on a transparent square of `size` pixels.
QImage Render(QSvgRenderer& renderer, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(0, 0, size, size));
  }
  QImage icon = image.convertToFormat(QImage::Format_ARGB32);
  // The resolution the PNG states, fixed at 96 dots per inch rather than taken from
  // whatever screen the build machine has.
  icon.setDotsPerMeterX(3780);
  icon.setDotsPerMeterY(3780);
  return icon;
}

// Written through a working file, so an interrupted build never leaves half an icon
// that a later build would take as made.
bool WriteFile(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool WritePng(const QString& path, const QImage& icon) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QImageWriter writer(&file, "png");
  // Quality 0 is the PNG writer's strongest compression (zlib level 9); its default
  // stores the pixels almost as they are.
  writer.setQuality(0);
  return writer.write(icon) && file.commit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    Fail("usage: tallyvane_make_icons <picture.svg> <folder> <size>...");
    return 2;
  }
  const QString picturePath = QString::fromLocal8Bit(argv[1]);
  QFile picture(picturePath);
  if (!picture.open(QIODevice::ReadOnly)) {
    Fail(std::string(argv[1]) + " cannot be read: " + picture.errorString().toStdString());
    return 1;
  }
  const QByteArray drawing = picture.readAll();
  QSvgRenderer renderer(drawing);
  if (!renderer.isValid()) {
    Fail(std::string(argv[1]) + " is not a drawing the SVG renderer can read");
    return 1;
  }
  const QRectF box = renderer.viewBoxF();
  if (box.width() <= 0 || box.width() != box.height()) {
    Fail(std::string(argv[1]) + " is not a square drawing (its viewBox)");
    return 1;
  }
  const QString folder = QString::fromLocal8Bit(argv[2]);
  for (int i = 3; i < argc; ++i) {
    bool isNumber = false;
    const int size = QString::fromLocal8Bit(argv[i]).toInt(&isNumber);
    if (!isNumber || size <= 0 || size > 1024) {
      Fail(std::string(argv[i]) + " is not a size");
      return 2;
    }
    const QString apps = folder + QString("/%1x%1/apps").arg(size);
    if (!QDir().mkpath(apps) || !WritePng(apps + "/tallyvane.png", Render(renderer, size))) {
      Fail(apps.toStdString() + "/tallyvane.png cannot be written");
      return 1;
    }
  }
  const QString scalable = folder + "/scalable/apps";
  if (!QDir().mkpath(scalable) || !WriteFile(scalable + "/tallyvane.svg", drawing)) {
    Fail(scalable.toStdString() + "/tallyvane.svg cannot be written");
    return 1;
  }
  return 0;
}
