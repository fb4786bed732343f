/*
 * Builds the welcome window and keeps its two permission rows in step with the system. Showing the
 * view reads both permissions and starts a poll that arms itself again after each beat; hiding it
 * cancels the poll. The results live in two flags, and the rows are switched between "Allowed" and
 * their button only when a flag changes. The controller decides from three preferences whether the
 * window is due, builds it on the first show() and gives the view a callback that closes it.
 */
#include "windows/WelcomeView.h"

#include "platform/ApplicationObject.h"
#include "platform/IconSource.h"
#include "platform/Platform.h"
#include "platform/PollBeat.h"
#include "platform/Preferences.h"
#include "ui/View.h"
#include "windows/FormControls.h"
#include "windows/Permissions.h"
#include "windows/WindowPresentation.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// The font must be sized in points: one set in pixels reports -1 here. 13 points at a factor of
// 1.55 become 20.15. Without the last argument a bold font turns regular.
QFont sized(QFont font, double factor, bool bold = false)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

// The row's number on a disc of the accent colour.
class NumberBadge : public QWidget {
public:
    NumberBadge(int number, QWidget* parent)
        : QWidget(parent)
        , m_number(number)
    {
        // The square size is what makes the ellipse over rect() a circle.
        setFixedSize(26, 26);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(FormStyle::accent());
        p.drawEllipse(QRectF(rect()));
        // The pen was off so that the disc has no outline; text is drawn with the pen, so it needs
        // one again.
        p.setPen(Qt::white);
        p.setFont(sized(font(), 1.0, true));
        p.drawText(rect(), Qt::AlignCenter, QString::number(m_number));
    }

private:
    int m_number;
};

// Gives a null pixmap when there is no icon; the header's label keeps its 56 by 56 space all the
// same.
QPixmap appIcon(Platform& platform)
{
    QImage image = platform.icons.iconForFile(platform.application.bundleURL().toLocalFile());
    if (image.isNull())
        return {};
    // Both steps fit the image inside the square and keep its proportions: 200 by 100 becomes 112
    // by 56, then 56 by 28.
    return QPixmap::fromImage(image.scaled(112, 112, Qt::KeepAspectRatio, Qt::SmoothTransformation))
        .scaled(56, 56, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QWidget* allowedLabel(QWidget* parent)
{
    const QColor green(40, 160, 70);
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* icon = new QLabel(box);
    QPixmap pixmap(16, 16);
    // A new pixmap starts with undefined content, so it is cleared before the symbol is painted on
    // it.
    pixmap.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is handed to the label.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path = ui::symbolPath(QStringLiteral("checkmark.circle.fill"), QRectF(0, 0, 16, 16));
        // With the odd-even rule an inner outline stays open whichever way it runs, so the tick
        // isn't filled over.
        if (ui::symbolHasHoles(QStringLiteral("checkmark.circle.fill")))
            path.setFillRule(Qt::OddEvenFill);
        p.fillPath(path, green);
    }
    icon->setPixmap(pixmap);
    auto* text = new QLabel(QStringLiteral("Allowed"), box);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, green);
    text->setPalette(palette);
    layout->addWidget(icon);
    layout->addWidget(text);
    return box;
}

} // namespace

// The folder path is declared before m_hasFullDiskAccess, so it is ready when the initializer of
// that flag uses it. Keep that order in the header.
WelcomeView::WelcomeView(Platform& platform, ui::Clock& clock, std::function<void()> onDone, QWidget* parent)
    : QWidget(parent)
    , m_platform(platform)
    , m_clock(clock)
    , m_onDone(std::move(onDone))
    , m_recentDocuments(Permissions::recentDocumentsFolder(platform.places))
    , m_hasAccessibility(Permissions::hasAccessibility(platform))
    , m_hasFullDiskAccess(Permissions::canListRecentDocuments(platform, m_recentDocuments))
{
    setFixedWidth(width);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(20);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    auto* icon = new QLabel(this);
    icon->setFixedSize(56, 56);
    icon->setPixmap(appIcon(platform));
    header->addWidget(icon, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("Welcome to Varnet"), this);
    title->setObjectName(QStringLiteral("welcomeTitle"));
    title->setFont(sized(font(), 1.55, true));
    titles->addWidget(title);
    titles->addWidget(FormStyle::secondaryLabel(
        QStringLiteral("Varnet works best with these two permissions. You can change them later in System Settings."),
        true, this));
    header->addLayout(titles, 1);
    layout->addLayout(header);

    // permissionRow() fills the two members passed last, so they can be used only after this call.
    layout->addWidget(permissionRow(
        1, QStringLiteral("Accessibility"),
        QStringLiteral("Lists each app's windows in its menu, shows badges and minimised windows, and keeps maximised "
                       "windows above the dock."),
        QStringLiteral("Allow…"), [this] { Permissions::requestAccessibility(m_platform); }, m_accessibilityGranted,
        m_accessibilityRequest));
    layout->addWidget(permissionRow(
        2, QStringLiteral("Full Disk Access"),
        QStringLiteral("Shows what's in the Trash, and each app's recent documents in its menu. Turn on Varnet in the "
                       "list that opens."),
        QStringLiteral("Open Settings…"), [this] { Permissions::openFullDiskAccessPane(m_platform); }, m_diskGranted,
        m_diskRequest));
    m_accessibilityRequest->setObjectName(QStringLiteral("allowAccessibility"));
    m_diskRequest->setObjectName(QStringLiteral("openFullDiskAccess"));

    QLabel* note = FormStyle::secondaryLabel(
        QStringLiteral("Varnet takes the macOS Dock's place at the bottom of the screen. The macOS Dock waits hidden "
                       "underneath (press ⌥⌘D to use it) and comes back whenever Varnet quits."),
        true, this);
    note->setFont(sized(font(), 0.95));
    layout->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_done = new ProminentButton(QStringLiteral("Done"), this);
    m_done->setObjectName(QStringLiteral("done"));
    m_done->setDefault(true);
    m_done->setAutoDefault(true);
    m_done->setMinimumSize(96, 32);
    // onDone may be empty; the button then does nothing.
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_onDone)
            m_onDone();
    });
    buttons->addWidget(m_done);
    layout->addLayout(buttons);
    // Needs all four row widgets, and has to run before the height is measured: hidden widgets
    // take no room in the layout, so the height depends on which ones show.
    updateRows();
    // 520 points wide, as high as the wrapped texts need.
    setFixedHeight(layout->totalHeightForWidth(width));
}

// Builds one row and returns it, handing back the "Allowed" label and the button through the last
// two references. Both sit at the row's right end, and updateRows() shows one of them at a time.
// The action is tied to this view as its context, so it is disconnected when the view goes.
QWidget* WelcomeView::permissionRow(int number, const QString& title, const QString& detail, const QString& button,
    std::function<void()> action, QWidget*& granted, QPushButton*& request)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(new NumberBadge(number, row), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* heading = new QLabel(title, row);
    heading->setFont(sized(font(), 1.0, true));
    texts->addWidget(heading);
    QLabel* body = FormStyle::secondaryLabel(detail, true, row);
    body->setFont(sized(font(), 0.95));
    texts->addWidget(body);
    layout->addLayout(texts, 1);
    layout->addSpacing(12);
    granted = allowedLabel(row);
    request = new QPushButton(button, row);
    connect(request, &QPushButton::clicked, this, std::move(action));
    // Keeps Return from pressing this button while it has focus; the key travels up to
    // keyPressEvent(), which clicks "Done".
    request->setAutoDefault(false);
    layout->addWidget(granted, 0, Qt::AlignTop);
    layout->addWidget(request, 0, Qt::AlignTop);
    return row;
}

// Full disk access is judged by whether the recent documents can be listed, using the path stored
// at construction.
void WelcomeView::refresh()
{
    const bool accessibility = Permissions::hasAccessibility(m_platform);
    const bool disk = Permissions::canListRecentDocuments(m_platform, m_recentDocuments);
    // Most polls find nothing new: the rows are left alone then.
    if (accessibility == m_hasAccessibility && disk == m_hasFullDiskAccess)
        return;
    // The flags are set first because updateRows() reads them, not the permissions.
    m_hasAccessibility = accessibility;
    m_hasFullDiskAccess = disk;
    updateRows();
}

void WelcomeView::updateRows()
{
    m_accessibilityGranted->setVisible(m_hasAccessibility);
    m_accessibilityRequest->setVisible(!m_hasAccessibility);
    m_diskGranted->setVisible(m_hasFullDiskAccess);
    m_diskRequest->setVisible(!m_hasFullDiskAccess);
}

// Each sleep runs its callback once, and the callback arms the next. Holding it in m_poll lets
// hideEvent() cancel it and isPolling() report it.
void WelcomeView::schedule()
{
    // Every second while shown, granted or not: a permission taken away
    // shows too.
    m_poll = ui::Task::sleep(m_clock, PollBeat::secondsToNext(m_clock.date().toMSecsSinceEpoch(), 1.0), [this] {
        refresh();
        schedule();
    });
}

void WelcomeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Catches what changed while the view was hidden, without waiting for the first beat.
    refresh();
    schedule();
}

void WelcomeView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Cancelling the pending sleep ends the whole chain, since only its callback would arm
    // another; showEvent() starts a new one.
    m_poll.cancel();
}

void WelcomeView::keyPressEvent(QKeyEvent* event)
{
    // Key_Return is the main key, Key_Enter the one on the keypad. Other keys go to the base
    // class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_done->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Only keeps references, so the platform and the clock must outlive the controller.
WelcomeWindowController::WelcomeWindowController(Platform& platform, ui::Clock& clock)
    : m_platform(platform)
    , m_clock(clock)
{
}

WelcomeWindowController::~WelcomeWindowController() = default;

// The order decides: showWelcome wins even when welcomed is set, and welcomed wins over the last
// key. With all three false the answer is true; with only askedToHideSystemDock set it is false.
// Nothing is written here.
bool WelcomeWindowController::shouldShow(const PreferenceDomain& defaults)
{
    if (defaults.boolForKey(showWelcomeKey))
        return true;
    if (defaults.boolForKey(welcomedKey))
        return false;
    return !defaults.boolForKey(askedToHideSystemDockKey);
}

void WelcomeWindowController::show()
{
    if (!m_window) {
        auto window = std::make_unique<TitledWindow>(
            Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint, m_clock);
        window->setWindowTitle(QStringLiteral("Welcome to Varnet"));
        window->setObjectName(QStringLiteral("welcomeWindow"));
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Holds the window at the layout's size hint, so it follows the view's fixed width and
        // height and can't be resized by hand.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        // The callback holds a QPointer, which turns null once the window is destroyed, and owns
        // nothing.
        QPointer<QWidget> weak(window.get());
        m_view = new WelcomeView(m_platform, m_clock, [weak] {
            if (weak)
                weak->close();
        });
        layout->addWidget(m_view);
        // Gives the window its real size before it is centred; the height isn't a constant here,
        // as it comes from the wrapped texts.
        window->adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // A 520 point wide window on an area 1440 wide from 0 lands at x = 719 - 260 = 459.
            window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
        }
        // Set up once, with the window's creation, so later calls of show() don't add it again. It
        // comes before the move, which leaves the local pointer null.
        returnToAccessoryOnClose(window.get(), m_platform.application);
        m_window = std::move(window);
    }
    bringToFront(m_window.get(), m_platform.application);
}
