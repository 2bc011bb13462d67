// The desktop package's icons, drawn from the program's own 32 x 32 picture: 64 and 128
// enlarge every pixel into a square block; 48 averages the picture enlarged three times
// over blocks of 2 x 2.
#include <QColor>
#include <QImage>
#include <QString>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

QImage Picture() {
  return QImage(QString(TALLYVANE_SOURCE) + "/assets/desktop/tallyvane.png").convertToFormat(QImage::Format_ARGB32);
}

QImage Icon(int size) {
  return QImage(QString(TALLYVANE_PACKAGE_FILES) + QString("/icons/%1x%1/apps/tallyvane.png").arg(size))
      .convertToFormat(QImage::Format_ARGB32);
}

TEST(DesktopIcons, WholeEnlargementsKeepEveryPixel) {
  const QImage picture = Picture();
  ASSERT_EQ(picture.size(), QSize(32, 32));
  for (const int size : {64, 128}) {
    const QImage icon = Icon(size);
    ASSERT_EQ(icon.size(), QSize(size, size)) << size;
    const int block = size / 32;
    int different = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) different += icon.pixel(x, y) != picture.pixel(x / block, y / block);
    }
    EXPECT_EQ(different, 0) << size;
  }
}

TEST(DesktopIcons, FortyEightAveragesThePictureEvenly) {
  const QImage picture = Picture();
  const QImage icon = Icon(48);
  ASSERT_EQ(icon.size(), QSize(48, 48));
  int checked = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      // The four pixels of the threefold picture under this one.
      int alpha = 0, red = 0, green = 0, blue = 0;
      bool opaque = true;
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          const QColor source = picture.pixelColor((2 * x + dx) / 3, (2 * y + dy) / 3);
          alpha += source.alpha();
          red += source.red();
          green += source.green();
          blue += source.blue();
          opaque = opaque && source.alpha() == 255;
        }
      }
      const QColor got = icon.pixelColor(x, y);
      EXPECT_LE(std::abs(got.alpha() - alpha / 4), 1) << x << "," << y;
      if (!opaque) continue;
      ++checked;
      EXPECT_LE(std::abs(got.red() - red / 4), 1) << x << "," << y;
      EXPECT_LE(std::abs(got.green() - green / 4), 1) << x << "," << y;
      EXPECT_LE(std::abs(got.blue() - blue / 4), 1) << x << "," << y;
    }
  }
  EXPECT_GT(checked, 48 * 48 / 4);  // the picture's screen is most of it
}

}  // namespace
