#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

// One HTTP(S) download for the updater. Qt's network library (with its proxy,
// Kerberos and resolver libraries, a megabyte of pages) lives in a module of
// its own, loaded when the first download starts: most runs of the dock never
// check for an update.
class Download {
public:
    struct Request {
        QUrl url;
        qint64 limit = 0; // bytes; a larger body is refused
        int timeoutMs = 0;
        bool direct = false; // no proxy (loopback)
        std::function<bool(const QUrl&)> allowsRedirect;
    };
    // The body, or why there is none. Called once, unless the download is
    // destroyed first; it may destroy the download.
    using Done = std::function<void(const QByteArray& body, const QString& error)>;

    virtual ~Download() = default;

    // Starts a download; null, with the reason, when the module cannot be loaded.
    static std::unique_ptr<Download> start(const Request& request, Done done, QString* error);
};

// What the module exports.
extern "C" {
using StartDownloadFunction = Download* (*)(const Download::Request* request, Download::Done* done);
}
#define VARNET_START_DOWNLOAD "varnetStartDownload"
