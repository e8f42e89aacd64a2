#include "platform/vcl/WaitCursor.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tessaly {

namespace {

constexpr int kCursorSize = 32;

bool HaveGuiApplication() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

QPixmap DrawSqlWaitPicture() {
    QImage image(kCursorSize, kCursorSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // The hourglass: two frames and the glass between them, sand in the lower bulb.
    QPainterPath glass;
    glass.moveTo(9, 3);
    glass.lineTo(23, 3);
    glass.lineTo(17, 11);
    glass.lineTo(23, 19);
    glass.lineTo(9, 19);
    glass.lineTo(15, 11);
    glass.closeSubpath();
    painter.setPen(QPen(Qt::black, 1.2));
    painter.setBrush(Qt::white);
    painter.drawPath(glass);
    QPainterPath sand;
    sand.moveTo(16, 13);
    sand.lineTo(21, 18.5);
    sand.lineTo(11, 18.5);
    sand.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xC0, 0x90, 0x30));
    painter.drawPath(sand);
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(QPointF(7, 2), QPointF(25, 2));
    painter.drawLine(QPointF(7, 20), QPointF(25, 20));

    // "SQL" underneath on a white plate so it reads on any background.
    const QRect plate(3, 21, 26, 10);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    painter.drawRect(plate);
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(9);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0x00, 0x00, 0x80));
    painter.drawText(plate, Qt::AlignCenter, QStringLiteral("SQL"));
    painter.end();
    return QPixmap::fromImage(image);
}

const QCursor& SqlWaitCursor() {
    // Drawn once; every later QCursor shares the same picture, which is also
    // how CurrentScreenCursor() recognises it. Never freed: a pixmap must not
    // outlive the application object, and this one would at exit.
    static const QCursor* const cursor =
        new QCursor(DrawSqlWaitPicture(), kCursorSize / 2, kCursorSize / 2);
    return *cursor;
}

} // namespace

QCursor CursorFor(TCursor cursor) {
    switch (cursor) {
    case crHourGlass:
        return QCursor(Qt::WaitCursor);
    case crSQLWait:
        return SqlWaitCursor();
    case crDefault:
        break;
    }
    return QCursor(Qt::ArrowCursor);
}

TScopedCursor::TScopedCursor(TCursor cursor) {
    if (!HaveGuiApplication())
        return;
    // crDefault inside a wait shows the plain arrow for the inner stretch;
    // outside any wait there is nothing to override.
    if (cursor == crDefault && QGuiApplication::overrideCursor() == nullptr)
        return;
    QGuiApplication::setOverrideCursor(CursorFor(cursor));
    shown_ = true;
}

TScopedCursor::~TScopedCursor() {
    // The override cursors form a stack, so taking ours off brings back the
    // one that was showing when we were made.
    if (shown_ && HaveGuiApplication())
        QGuiApplication::restoreOverrideCursor();
}

TCursor CurrentScreenCursor() {
    if (!HaveGuiApplication())
        return crDefault;
    const QCursor* current = QGuiApplication::overrideCursor();
    if (current == nullptr)
        return crDefault;
    if (current->shape() == Qt::WaitCursor)
        return crHourGlass;
    if (current->shape() == Qt::BitmapCursor &&
        current->pixmap().cacheKey() == SqlWaitCursor().pixmap().cacheKey())
        return crSQLWait;
    return crDefault;
}

} // namespace tessaly
