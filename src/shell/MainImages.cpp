#include "shell/MainImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tessaly {

namespace {

using Painter = void (*)(QPainter&);

QIcon Draw(Painter paint) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return QIcon(pixmap);
}

void Database(QPainter& p, const QColor& body, const QColor& top) {
    p.setPen(QPen(body.darker(160), 1));
    p.setBrush(body);
    p.drawRect(QRectF(2.5, 4.5, 10, 9));
    p.drawEllipse(QRectF(2.5, 11, 10, 4));
    p.setBrush(top);
    p.drawEllipse(QRectF(2.5, 2.5, 10, 4));
}

void Badge(QPainter& p, const QColor& colour, bool plus) {
    p.setPen(QPen(colour, 2.2));
    p.drawLine(QPointF(9.5, 12.5), QPointF(15, 12.5));
    if (plus)
        p.drawLine(QPointF(12.25, 9.75), QPointF(12.25, 15.25));
}

void Plug(QPainter& p, double gap) {
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(230, 190, 60));
    p.drawRect(QRectF(1.5, 5.5, 6 - gap / 2, 5));
    p.setPen(QPen(QColor(90, 90, 90), 1.5));
    p.drawLine(QPointF(7.5 - gap / 2, 6.5), QPointF(9.5 - gap / 2, 6.5));
    p.drawLine(QPointF(7.5 - gap / 2, 9.5), QPointF(9.5 - gap / 2, 9.5));
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(9.5 + gap / 2, 5.5, 5 - gap / 2, 5));
}

} // namespace

QVector<QIcon> MakeMainImages() {
    QVector<QIcon> images;
    images << Draw([](QPainter& p) {
        p.setPen(QPen(QColor(0, 70, 160), 1));
        p.setBrush(QColor(60, 130, 220));
        p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(12);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
    });
    images << Draw([](QPainter& p) {
        Database(p, QColor(90, 140, 210), QColor(150, 190, 240));
        Badge(p, QColor(0, 150, 0), true);
    });
    images << Draw([](QPainter& p) {
        Database(p, QColor(90, 140, 210), QColor(150, 190, 240));
        Badge(p, QColor(210, 0, 0), false);
    });
    images << Draw([](QPainter& p) { Plug(p, 0); });
    images << Draw([](QPainter& p) { Plug(p, 3); });
    images << Draw([](QPainter& p) { Database(p, QColor(220, 160, 40), QColor(250, 210, 110)); });
    images << Draw([](QPainter& p) { Database(p, QColor(160, 160, 160), QColor(205, 205, 205)); });
    images << Draw([](QPainter& p) {
        p.setPen(QPen(QColor(80, 80, 80), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2.5, 0.5, 11, 15));
        p.setPen(QPen(QColor(60, 100, 180), 1));
        for (double y = 3.5; y < 14; y += 2.5)
            p.drawLine(QPointF(4.5, y), QPointF(11.5, y));
    });
    images << Draw([](QPainter& p) {
        p.setPen(QPen(QColor(150, 110, 20), 1));
        p.setBrush(QColor(240, 200, 90));
        QPainterPath path;
        path.moveTo(0.5, 3.5);
        path.lineTo(6, 3.5);
        path.lineTo(7.5, 5);
        path.lineTo(15.5, 5);
        path.lineTo(15.5, 14.5);
        path.lineTo(0.5, 14.5);
        path.closeSubpath();
        p.drawPath(path);
    });
    return images;
}

} // namespace tessaly
