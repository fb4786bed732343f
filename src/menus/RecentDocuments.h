#pragma once

#include <QList>
#include <QString>
#include <QUrl>

struct DockItem;
struct Platform;
class DockModel;
class Places;
class QAction;
class QObject;

// The folder of the per-application recent-document lists macOS keeps.
QString recentDocumentsFolder(const Places& places);
// The documents of the tile's application that still exist, as listed
// (most recent first), at most ten.
QList<QUrl> recentDocumentURLs(const DockItem& item, Platform& platform);
// One item per document, the oldest of the ten first; each opens its
// document with the tile's application. The parent owns them.
QList<QAction*> recentDocumentItems(const DockItem& item, DockModel& model, QObject* parent);
// Whether the lists may be read: false without Full Disk Access.
bool canReadRecentDocuments(Platform& platform);
