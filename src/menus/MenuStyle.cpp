/*
 * Measures and paints menus through a proxy over Qt's Fusion style, and swaps Option-key
 * alternates while a menu is open. styleMenu is the way in: it sets the shared style and font and
 * attaches one key watcher per menu, and newMenu and addSubmenu both go through it. Qt then asks
 * sizeFromContents for a row's size and drawControl for its pixels, so the two must agree on
 * fonts, columns and icon space. The panel behind the rows comes from drawPrimitive, and what is
 * not handled here falls through to Fusion.
 */
#include "menus/MenuStyle.h"

#include "menus/MenuItems.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QTimer>

#include <optional>

namespace {

// Measuring and drawing both take their font from here, so a width computed in one fits in the
// other. The size is in pixels because the row heights are fixed pixel counts too.
QFont menuFont()
{
    QFont font(QStringLiteral("Helvetica Neue"));
    font.setFamilies({ QStringLiteral("Helvetica Neue"), QStringLiteral("DejaVu Sans") });
    font.setPixelSize(13);
    return font;
}

QFont headerFont()
{
    QFont font = menuFont();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    return font;
}

// Swaps the Option-key alternates in and out while the menu is open. Key
// events reach the menu only while it holds the keyboard, so the keys' state
// is also looked at a few times a second, and only while it is shown.
class AlternateKeys : public QObject {
public:
    // The menu is the parent, so the watcher and its timer go when the menu does and m_menu stays
    // valid for as long as it is used.
    explicit AlternateKeys(QMenu* menu)
        : QObject(menu)
        , m_menu(menu)
    {
        m_poll.setInterval(50);
        connect(&m_poll, &QTimer::timeout, this,
            [this] { apply(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier); });
    }

protected:
    // Show applies the keys' state at once, so a menu opened with Option already held starts with
    // its alternates. Events other than the Option key's are passed on to the menu.
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            apply(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier);
            m_poll.start();
            break;
        case QEvent::Hide:
            m_poll.stop();
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() != Qt::Key_Alt)
                break;
            // Taken from the event itself, which spares the wait of up to 50 ms for the next poll.
            apply(event->type() == QEvent::KeyPress);
            return true; // Option only swaps entries; it never closes the menu
        }
        default:
            break;
        }
        return false;
    }

private:
    // Reached from key events and from 20 polls a second, so an unchanged state returns early and
    // the menu's entries are touched only on a change.
    void apply(bool option)
    {
        if (m_option == option)
            return;
        m_option = option;
        showAlternates(*m_menu, option);
    }

    QMenu* m_menu;
    QTimer m_poll;
    // Empty until the first apply, which therefore goes through even with Option up and brings the
    // menu into a known state.
    std::optional<bool> m_option;
};

} // namespace

// QProxyStyle takes ownership of the Fusion style. Naming it keeps the result independent of the
// application's own style.
MenuStyle::MenuStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

MenuStyle& MenuStyle::instance()
{
    // Made once, and parented to the application so it goes with it.
    static QPointer<MenuStyle> style;
    // The QPointer becomes null when the application deletes the style, so a later call makes a
    // new one and never returns a dangling reference.
    if (!style) {
        style = new MenuStyle;
        if (QCoreApplication::instance())
            style->setParent(QCoreApplication::instance());
    }
    return *style;
}

QColor MenuStyle::accentColor()
{
    return QColor(10, 99, 222);
}

void MenuStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    if (auto* menu = qobject_cast<QMenu*>(widget)) {
        // The panel draws its own rounded, translucent background.
        menu->setAttribute(Qt::WA_TranslucentBackground);
        // setWindowFlags hides a widget that is already visible, so a menu should get this style
        // before it is shown.
        menu->setWindowFlags(menu->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    }
}

int MenuStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_MenuPanelWidth:
        return 0;
    case PM_MenuHMargin:
    case PM_MenuVMargin:
        return padding;
    case PM_SubMenuOverlap:
        return -2;
    case PM_SmallIconSize:
        return 16;
    case PM_MenuDesktopFrameWidth:
        return 0;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int MenuStyle::styleHint(
    StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returnData) const
{
    switch (hint) {
    // With sections supported, QMenu treats a separator that has text as a header row; otherwise
    // it would be laid out as a plain line.
    case SH_Menu_SupportsSections:
    case SH_Menu_MouseTracking:
    case SH_Menu_SloppySubMenus:
        return 1;
    case SH_Menu_FlashTriggeredItem:
    case SH_Menu_Scrollable:
    // Alt is the key that swaps alternates here, so it must not also move the focus to a menu bar.
    case SH_MenuBar_AltKeyNavigation:
        return 0;
    case SH_Menu_SubMenuPopupDelay:
        return 150;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

// Returns the size of one row. A separator with text is a header and is measured in the header
// font; other items use the menu font, without the shortcut text that follows a tab.
QSize MenuStyle::sizeFromContents(
    ContentsType type, const QStyleOption* option, const QSize& size, const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (type != CT_MenuItem || !item)
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        if (item->text.isEmpty())
            return QSize(size.width(), separatorHeight);
        const QFontMetrics fm(headerFont());
        return QSize(checkColumn + fm.horizontalAdvance(item->text) + arrowColumn, headerHeight);
    }
    const QFontMetrics fm(menuFont());
    QString text = item->text;
    const qsizetype tab = text.indexOf(u'\t');
    if (tab >= 0)
        text.truncate(tab);
    // An escaped "&&" is drawn as one "&", so it is measured as one.
    int width = checkColumn + fm.horizontalAdvance(QString(text).replace(QStringLiteral("&&"), QStringLiteral("&")))
        + arrowColumn;
    // Room for a 16 pixel icon and a 6 pixel gap. It is also reserved on rows without an icon when
    // another item in the menu has one.
    if (!item->icon.isNull() || item->maxIconWidth > 0)
        width += 16 + 6;
    // A little air after the longest title, as the Mac leaves.
    return QSize(std::max(width + 12, 120), rowHeight);
}

void MenuStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    if (element == PE_PanelMenu || element == PE_FrameMenu) {
        if (element == PE_FrameMenu)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1 pixel outline on pixel centres, so it stays sharp and
        // inside the rectangle.
        const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, cornerRadius, cornerRadius);
        // A light material: mostly opaque so text stays legible over anything.
        painter->fillPath(path, QColor(240, 240, 242, 232));
        painter->setPen(QPen(QColor(0, 0, 0, 46), 1));
        painter->drawPath(path);
        painter->setPen(QPen(QColor(255, 255, 255, 150), 1));
        QPainterPath inner;
        // One pixel further in, with the radius reduced by one, so the light inner line runs
        // parallel to the dark outline.
        inner.addRoundedRect(r.adjusted(1, 1, -1, -1), cornerRadius - 1, cornerRadius - 1);
        painter->drawPath(inner);
        painter->restore();
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

// Paints one row in layers: highlight, check mark, icon, title, chevron. Separators and headers
// return early, and each path after the save must restore the painter.
void MenuStyle::drawControl(
    ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    if (element == CE_MenuEmptyArea || element == CE_MenuTearoff || element == CE_MenuScroller)
        return;
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !item) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect r = item->rect;
    const QColor text(30, 30, 32);
    const QColor secondary(0, 0, 0, 110);

    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        // In an 11 pixel row the integer centre is 5, and adding 0.5 places the line at 5.5, the
        // middle of that pixel row, with five clear rows on either side.
        if (item->text.isEmpty()) {
            // Inset from the panel's edges, as the Mac's are.
            const qreal y = r.center().y() + 0.5;
            painter->setPen(QPen(QColor(0, 0, 0, 36), 1));
            painter->drawLine(QPointF(r.left() + 9, y), QPointF(r.right() - 9, y));
        } else {
            painter->setFont(headerFont());
            painter->setPen(secondary);
            QString title = item->text;
            title.replace(QStringLiteral("&&"), QStringLiteral("&"));
            painter->drawText(r.adjusted(checkColumn - 12, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, title);
        }
        painter->restore();
        return;
    }

    const bool enabled = item->state & State_Enabled;
    // A disabled row can be the current one, but it gets no highlight.
    const bool selected = enabled && (item->state & State_Selected);
    if (selected) {
        QPainterPath row;
        row.addRoundedRect(QRectF(r).adjusted(0, 1, 0, -1), 5, 5);
        painter->fillPath(row, accentColor());
    }
    const QColor ink = selected ? QColor(Qt::white) : (enabled ? text : QColor(0, 0, 0, 75));

    if (item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked) {
        // The check mark, drawn so it needs no font of its own.
        const QPointF c(r.left() + 11.5, r.center().y() + 0.5);
        QPainterPath mark;
        mark.moveTo(c + QPointF(-4.5, 0.2));
        mark.lineTo(c + QPointF(-1.5, 3.4));
        mark.lineTo(c + QPointF(4.5, -4.2));
        painter->setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(mark);
    }

    int x = r.left() + checkColumn;
    if (!item->icon.isNull()) {
        const QPixmap pixmap = item->icon.pixmap(
            QSize(16, 16), painter->device()->devicePixelRatioF(), enabled ? QIcon::Normal : QIcon::Disabled);
        // In a 22 pixel row the integer centre is 10, so the icon starts at 3 and leaves 3 pixels
        // above and below.
        painter->drawPixmap(QRect(x, r.center().y() - 7, 16, 16), pixmap);
        x += 16 + 6;
    }
    QString title = item->text;
    const qsizetype tab = title.indexOf(u'\t');
    if (tab >= 0)
        title.truncate(tab);
    title.replace(QStringLiteral("&&"), QStringLiteral("&"));
    painter->setFont(menuFont());
    painter->setPen(ink);
    // Starts after the check column and any icon, and stops before the chevron column. A 100 pixel
    // title without an icon gets a 156 pixel row and 111 pixels here, so it is elided only when
    // the menu is narrower than its rows asked for.
    const QRect textRect(x, r.top(), r.right() - arrowColumn - x, r.height());
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
        QFontMetrics(menuFont()).elidedText(title, Qt::ElideMiddle, textRect.width()));

    if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
        const QPointF c(r.right() - 11, r.center().y() + 0.5);
        QPainterPath chevron;
        chevron.moveTo(c + QPointF(-2, -4));
        chevron.lineTo(c + QPointF(2, 0));
        chevron.lineTo(c + QPointF(-2, 4));
        painter->setPen(QPen(
            selected ? ink : QColor(0, 0, 0, enabled ? 150 : 60), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(chevron);
    }
    painter->restore();
}

void styleMenu(QMenu& menu)
{
    menu.setStyle(&MenuStyle::instance());
    menu.setFont(menuFont());
    static const char* const styled = "varnetMenuStyled";
    // The property marks a menu that already has its watcher, so styling it again does not install
    // a second filter and timer.
    if (!menu.property(styled).toBool()) {
        menu.setProperty(styled, true);
        menu.installEventFilter(new AlternateKeys(&menu));
    }
}

std::unique_ptr<QMenu> newMenu()
{
    auto menu = std::make_unique<QMenu>();
    styleMenu(*menu);
    return menu;
}

QMenu* addSubmenu(QMenu& menu, const QString& title)
{
    auto* submenu = new QMenu(&menu);
    styleMenu(*submenu);
    QAction* item = menu.addMenu(submenu);
    setItemTitle(*item, title);
    // The item is the submenu's own menu action, so this sets the text of that same item, with "&"
    // escaped.
    submenu->setTitle(menuText(title));
    return submenu;
}
