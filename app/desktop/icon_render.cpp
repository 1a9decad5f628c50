// Renders the application icon from its SVG source into square PNG files, one per size, at build
// time; the PNG files are never kept in the repository.
//   tarnix-icon-render ICON.svg OUTPUT_DIR SIZE...   writes OUTPUT_DIR/<SIZE>.png
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <QSvgRenderer>

#include <cstdio>

namespace {

bool renderSize(QSvgRenderer& renderer, int size, const QString& output) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
    }
    return image.save(output, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    // Painting shapes into an image needs neither a display nor an application object.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    if (arguments.size() < 4) {
        std::fputs("usage: tarnix-icon-render ICON.svg OUTPUT_DIR SIZE...\n", stderr);
        return 2;
    }
    QSvgRenderer renderer(arguments[1]);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "tarnix-icon-render: cannot read %s\n", qPrintable(arguments[1]));
        return 1;
    }
    for (qsizetype i = 3; i < arguments.size(); ++i) {
        bool isNumber = false;
        const int size = arguments[i].toInt(&isNumber);
        const QString output = arguments[2] + QStringLiteral("/%1.png").arg(arguments[i]);
        if (!isNumber || size <= 0 || size > 4096 || !renderSize(renderer, size, output)) {
            std::fprintf(stderr, "tarnix-icon-render: cannot write %s\n", qPrintable(output));
            return 1;
        }
    }
    return 0;
}
