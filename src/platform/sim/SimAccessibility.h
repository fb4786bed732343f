#pragma once

#include "platform/Accessibility.h"

#include <QHash>
#include <QSet>
#include <QUrl>

#include <optional>

class Places;
class Preferences;
class SimWorkspace;

// Accessibility over the simulated applications: their windows, and the
// macOS Dock's tiles built from its preferences and the running
// applications, with a badge table per bundle identifier.
class SimAccessibility : public Accessibility {
    Q_OBJECT
public:
    SimAccessibility(
        SimWorkspace& workspace, Preferences& preferences, const Places& places, QObject* parent = nullptr);

    bool isProcessTrusted(bool prompt = false) override;
    AXElement applicationElement(qint32 pid) const override;
    AXError setMessagingTimeout(const AXElement& element, double seconds) override;
    AXResult attributeValue(const AXElement& element, const QString& attribute) const override;
    AXError setAttributeValue(const AXElement& element, const QString& attribute, const QVariant& value) override;
    AXError performAction(const AXElement& element, const QString& action) override;
    std::optional<quint32> windowNumber(const AXElement& element) const override;
    quint64 createObserver(qint32 pid, AXObserverCallback callback, AXError* error = nullptr) override;
    AXError addNotification(quint64 observer, const AXElement& element, const QString& notification) override;
    void scheduleObserver(quint64 observer, bool scheduled) override;

    // Observers that can be made from now on; a refused one fails creation.
    void setObserversAvailable(bool available) { m_observersAvailable = available; }
    int scheduledObserverCount() const;

    void setTrusted(bool trusted) { m_trusted = trusted; }
    bool isTrusted() const { return m_trusted; }
    int promptCount() const { return m_prompts; }

    // The badge the macOS Dock shows on an application's tile; an empty text
    // takes it away.
    void setBadge(const QString& bundleIdentifier, const QString& text);
    QString badge(const QString& bundleIdentifier) const { return m_badges.value(bundleKey(bundleIdentifier)); }

    // An application that does not answer: every call on its elements fails
    // with cannotComplete once its messaging timeout has passed.
    void setResponding(qint32 pid, bool responding);
    double messagingTimeout(const AXElement& element) const;

    struct DockTile {
        int section = 0; // 0: applications, 1: documents, folders and the Trash
        QString title;
        QUrl url;
        QString subrole;
        QString bundleIdentifier;
        quint64 id = 0;
    };
    // The macOS Dock's tiles as it shows them now.
    QList<DockTile> dockTiles() const;

private:
    static QString bundleKey(const QString& bundleIdentifier);
    AXResult applicationAttribute(qint32 pid, const QString& attribute) const;
    AXResult windowAttribute(qint32 pid, quint32 number, const QString& attribute) const;
    AXResult dockAttribute(const AXElement& element, const QString& attribute) const;
    AXError checkElement(const AXElement& element) const;
    // The tiles as last built; rebuilt when asked to, or when applications
    // started or ended since. Reading a list's children asks, so each pass
    // over the Dock reads its preferences once, not once per attribute.
    const QList<DockTile>& cachedTiles(bool refresh) const;
    void deliverWindowEvent(qint32 pid, quint32 number, int event);

    struct Observer {
        qint32 pid = 0;
        AXObserverCallback callback;
        QSet<QString> notifications; // registered on the application element
        bool scheduled = false;
    };
    QHash<quint64, Observer> m_observers;
    quint64 m_nextObserver = 1;
    bool m_observersAvailable = true;

    SimWorkspace& m_workspace;
    Preferences& m_preferences;
    const Places& m_places;
    bool m_trusted = true;
    int m_prompts = 0;
    QHash<QString, QString> m_badges;
    QSet<qint32> m_silent;
    QHash<AXElement, double> m_timeouts;
    mutable QList<DockTile> m_tiles;
    mutable std::optional<quint64> m_tilesGeneration;
};
