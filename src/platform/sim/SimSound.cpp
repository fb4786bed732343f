/*
 * Records each request for a beep or a sound file first, then decides whether it may be heard, so
 * the counts and lists are the same on a silent machine. A file request goes from the Mac path to
 * a host path, restores the built-in sound if that is the one asked for, checks the file's header
 * and only then reaches an external player. The built-in sound is synthesised here as a complete
 * AIFF file, put together from nested chunks.
 */
#include "platform/sim/SimSound.h"

#include "platform/sim/SimPlaces.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <cmath>

namespace {

// The 80-bit IEEE extended number AIFF uses for its sample rate.
QByteArray extended80(double value)
{
    // For 22050, frexp gives about 0.673 and exponent 15. The format wants a mantissa from 1 up to
    // 2, hence the exponent minus 1, stored as 16397. Its leading 1 is kept explicitly, so the
    // fraction fills all 64 bits, starting AC44.
    QByteArray out(10, '\0');
    int exponent = 0;
    const double mantissa = std::frexp(value, &exponent); // value = m * 2^e, 0.5 <= m < 1
    const quint16 biased = quint16(exponent - 1 + 16383);
    const quint64 bits = quint64(std::ldexp(mantissa, 64));
    qToBigEndian(biased, out.data());
    qToBigEndian(bits, out.data() + 2);
    return out;
}

QByteArray chunk(const char* id, const QByteArray& body)
{
    // The size field counts the body alone: a 5-byte body stores 5 but takes 6 bytes, since chunks
    // must start at even offsets.
    QByteArray out(id, 4);
    char size[4];
    qToBigEndian(quint32(body.size()), size);
    out.append(size, 4);
    out.append(body);
    if (body.size() % 2)
        out.append('\0');
    return out;
}

} // namespace

bool SimSound::isAudible() const
{
    // An explicit setAudible wins, even on the offscreen platform.
    if (m_audible)
        return *m_audible;
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        && QGuiApplication::platformName() != QLatin1String("offscreen")
        && QGuiApplication::platformName() != QLatin1String("minimal");
}

void SimSound::beep()
{
    ++m_beeps;
    if (isAudible() && qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}

bool SimSound::playFile(const QString& path)
{
    m_requested.append(path);
    const QString host = m_places.hostPath(path);
    // The system's own sounds are part of the system: restore one that is missing.
    if (path == Sound::emptyTrashSoundPath() || host == m_places.hostPath(Sound::emptyTrashSoundPath()))
        installSystemSounds(m_places);
    QFile file(host);
    if (!QFileInfo(host).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    // A file shorter than 12 bytes fails both tests below, because mid() then yields fewer than
    // four characters.
    const QByteArray head = file.read(12);
    // Only sound files load: AIFF, AIFF-C and WAVE.
    const bool aiff = head.startsWith("FORM") && (head.mid(8, 4) == "AIFF" || head.mid(8, 4) == "AIFC");
    const bool wave = head.startsWith("RIFF") && head.mid(8, 4) == "WAVE";
    if (!aiff && !wave)
        return false;
    m_played.append(path);
    if (isAudible())
        playAudibly(host);
    return true;
}

void SimSound::playAudibly(const QString& hostPath)
{
    // A player that reads AIFF, given the path as an argument, never through a shell.
    for (const char* player : { "paplay", "pw-play" }) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(player));
        if (!program.isEmpty()) {
            QProcess::startDetached(program, { hostPath });
            return;
        }
    }
}

QByteArray SimSound::makeAiff(double seconds)
{
    constexpr int rate = 22050;
    const quint32 frames = quint32(qMax(0.0, seconds) * rate);
    QByteArray samples(int(frames) * 2, '\0');
    // The fixed seed makes the output identical for the same length.
    quint32 noise = 0x1234567u;
    for (quint32 i = 0; i < frames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double t = double(i) / frames;
        const double white = (double((noise >> 8) & 0xffff) / 32768.0) - 1.0;
        // The noise lies in -1 to 1 and the other factors never exceed 1, so the peak stays near
        // 0.35 * 32767 = 11468 and fits 16 bits.
        const double value = white * 0.35 * std::pow(1.0 - t, 2.0) * (0.6 + 0.4 * std::sin(t * 40.0));
        qToBigEndian(qint16(std::lround(value * 32767.0)), samples.data() + 2 * i);
    }
    QByteArray comm;
    char word[4];
    qToBigEndian(quint16(1), word);
    comm.append(word, 2); // channels
    qToBigEndian(frames, word);
    comm.append(word, 4);
    qToBigEndian(quint16(16), word);
    comm.append(word, 2); // bits per sample
    comm.append(extended80(rate));
    QByteArray ssnd(8, '\0'); // offset and block size
    ssnd.append(samples);
    const QByteArray body = QByteArray("AIFF") + chunk("COMM", comm) + chunk("SSND", ssnd);
    return chunk("FORM", body);
}

void SimSound::installSystemSounds(const SimPlaces& places)
{
    const QString path = places.hostPath(Sound::emptyTrashSoundPath());
    if (QFileInfo::exists(path))
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(makeAiff(0.6));
}
