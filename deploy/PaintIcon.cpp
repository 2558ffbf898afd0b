// Paints the program's icon, a record sheet with an upward arrow on a blue
// tile, as PNG files of the given sizes: paint_icon FOLDER SIZE... writes
// FOLDER/SIZExSIZE/apps/tovrenza.png (the hicolor layout).
#include <QDir>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>

namespace {

// Drawn on a 256 x 256 canvas, scaled to the size.
void Paint(QPainter& painter) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1d, 0x4e, 0x89));
    painter.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);

    painter.setBrush(Qt::white);   // the page with its corner folded
    painter.drawPolygon(QPolygonF({{58, 36}, {160, 36}, {198, 74}, {198, 220}, {58, 220}}));
    painter.setBrush(QColor(0xc8, 0xd6, 0xe8));
    painter.drawPolygon(QPolygonF({{160, 36}, {160, 74}, {198, 74}}));

    painter.setBrush(QColor(0x8a, 0x9b, 0xb0));   // lines of text
    for (int y : {92, 118, 144}) painter.drawRect(QRectF(78, y, 100, 10));

    painter.setBrush(QColor(0xf0, 0x8c, 0x1a));
    painter.setPen(QPen(Qt::white, 8, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.drawPolygon(QPolygonF(   // upload
        {{188, 130}, {234, 178}, {206, 178}, {206, 232}, {170, 232}, {170, 178}, {142, 178}}));
}

bool Save(const QString& folder, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 256.0, size / 256.0);
    Paint(painter);
    painter.end();
    const QString apps = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
    return QDir().mkpath(apps) && image.save(apps + QStringLiteral("/tovrenza.png"));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: paint_icon FOLDER SIZE...\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        if (!Save(QString::fromLocal8Bit(argv[1]), std::atoi(argv[i]))) {
            std::fprintf(stderr, "paint_icon: cannot write the %s pixel icon\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
