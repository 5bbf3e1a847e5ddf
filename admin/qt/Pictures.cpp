// Small vector drawings: they scale to any screen and need no image files beside the program.
#include "admin/qt/Pictures.h"

#include "admin/base/ActivityIndicator.h"
#include "admin/frame/CMainFrame.h"
#include "admin/ui/ListCtrl.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace adminqt {

namespace {

// A new QPixmap holds undefined pixels until it is filled, so every picture starts from this clear
// square and whatever the painter leaves alone stays see-through.
QPixmap blank(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

// Every id other than ICON_ONLINE gives the offline picture, a grey tile instead of a green one.
QIcon programIcon(int iconId) {
    const bool online = iconId == admin::CMainFrame::ICON_ONLINE;
    QPixmap pixmap = blank(32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.setBrush(online ? QColor(46, 160, 67) : QColor(150, 150, 150));
    p.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(20);
    p.setFont(font);
    p.drawText(QRectF(2, 2, 28, 28), Qt::AlignCenter, QStringLiteral("K"));
    // The red stroke goes on last so that it lies over the letter, from bottom left to top right.
    if (!online) {
        p.setPen(QPen(QColor(200, 30, 30), 3));
        p.drawLine(QPointF(6, 26), QPointF(26, 6));
    }
    return QIcon(pixmap);
}

QIcon rowImage(int image) {
    // A number outside this range gives a null icon. A new picture needs both a place within the
    // range and a case below; with no case it would come out as a transparent square.
    if (image < admin::IMAGE_PAGE || image > admin::IMAGE_WINDOW)
        return QIcon();
    QPixmap pixmap = blank(16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(12);
    p.setFont(font);
    switch (image) {
    case admin::IMAGE_PAGE:
        p.setPen(QColor(60, 60, 60));
        p.setBrush(Qt::white);
        // The half coordinates put a one-pixel pen on pixel centres, which keeps the edges sharp
        // under antialiasing: 3.5 plus 9 is 12.5, so the sides fill columns 3 and 12.
        p.drawRect(QRectF(3.5, 1.5, 9, 13));
        for (int y = 5; y <= 11; y += 3)
            p.drawLine(QPointF(5.5, y + 0.5), QPointF(10.5, y + 0.5));
        break;
    case admin::IMAGE_ARROW: {
        QPainterPath arrow;
        arrow.moveTo(2, 6);
        arrow.lineTo(9, 6);
        arrow.lineTo(9, 2);
        arrow.lineTo(15, 8);
        arrow.lineTo(9, 14);
        arrow.lineTo(9, 10);
        arrow.lineTo(2, 10);
        arrow.closeSubpath();
        p.fillPath(arrow, QColor(30, 90, 200));
        break;
    }
    case admin::IMAGE_CHECK:
        p.setPen(QPen(QColor(30, 150, 50), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(2.5, 8.5), QPointF(6, 12.5), QPointF(13.5, 3.5)}));
        break;
    case admin::IMAGE_EXCLAMATION: {
        QPainterPath triangle;
        triangle.moveTo(8, 1);
        triangle.lineTo(15, 14.5);
        triangle.lineTo(1, 14.5);
        triangle.closeSubpath();
        p.fillPath(triangle, QColor(235, 180, 20));
        p.setPen(Qt::black);
        p.drawText(QRectF(0, 3, 16, 12), Qt::AlignCenter, QStringLiteral("!"));
        break;
    }
    case admin::IMAGE_QUESTION:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 100, 210));
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setPen(Qt::white);
        p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, QStringLiteral("?"));
        break;
    case admin::IMAGE_WINDOW:
        p.setPen(QColor(40, 40, 40));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 2.5, 13, 11));
        // The bar fills columns 2 to 13 and rows 3 to 5, just inside the outline, which stays
        // visible round it.
        p.fillRect(QRectF(2, 3, 12, 3), QColor(30, 90, 200));
        break;
    }
    return QIcon(pixmap);
}

QPixmap activityFrame(int kind, int frame) {
    QPixmap pixmap = blank(14);
    if (kind < admin::ActivityIndicator::POSTING || kind > admin::ActivityIndicator::PUSH)
        return pixmap;
    // Indexed by kind less one, so kind 1 takes the first colour. A further kind needs an entry
    // here as well as a wider range test above.
    static const QColor colours[] = {QColor(30, 90, 200), QColor(30, 150, 50), QColor(220, 120, 20)};
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Four dots round a circle; the frame's dot is the bright one.
    for (int i = 0; i < admin::ActivityIndicator::FRAMES; ++i) {
        // A quarter turn per dot, which fits a FRAMES of four. Dot 0 sits at (11.5, 7) and dot 1
        // at (7, 11.5); y grows downwards, so rising frame numbers run clockwise.
        const double angle = i * M_PI / 2;
        const QPointF centre(7 + 4.5 * std::cos(angle), 7 + 4.5 * std::sin(angle));
        QColor colour = colours[kind - 1];
        // A frame number that matches no dot leaves them all dim.
        if (i != frame)
            colour.setAlpha(70);
        p.setBrush(colour);
        p.drawEllipse(centre, 2.2, 2.2);
    }
    return pixmap;
}

} // namespace adminqt
