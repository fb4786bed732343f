#pragma once

#include <QProxyStyle>

#include <memory>

class QMenu;

// The look of every menu of the system, drawn as the Mac's: a translucent
// rounded panel with a hairline, the system font, rows highlighted in the
// accent colour with rounded ends, check marks, section headers, inset
// separators and the submenu chevron.
class MenuStyle : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr int cornerRadius = 10;
    static constexpr int rowHeight = 22;
    static constexpr int separatorHeight = 11;
    static constexpr int headerHeight = 22;
    static constexpr int padding = 5; // panel edge to the rows
    static constexpr int checkColumn = 22; // the check mark before the titles
    static constexpr int arrowColumn = 22; // the chevron after them

    static MenuStyle& instance();
    static QColor accentColor();

    void polish(QWidget* widget) override;
    int pixelMetric(
        PixelMetric metric, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
        QStyleHintReturn* returnData = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
        const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;

private:
    MenuStyle();
};

// Gives a menu the system's look and its Option-key alternates.
void styleMenu(QMenu& menu);
// A new menu with that look.
std::unique_ptr<QMenu> newMenu();
// A submenu of the menu, titled, with that look; the menu owns it.
QMenu* addSubmenu(QMenu& menu, const QString& title);
