#pragma once

#include "platform/Sound.h"

#include <QStringList>

#include <optional>

class SimPlaces;

// Sounds of the simulated Mac: every request is recorded; with audible on
// (the varnet binary), they are also played where the machine can.
class SimSound : public Sound {
public:
    explicit SimSound(const SimPlaces& places)
        : m_places(places)
    {
    }

    void beep() override;
    bool playFile(const QString& path) override;

    int beepCount() const { return m_beeps; }
    // Files that were asked for and could be loaded, as asked (Mac paths).
    QStringList playedFiles() const { return m_played; }
    // Every file asked for, loadable or not.
    QStringList requestedFiles() const { return m_requested; }
    // Whether requests are also played. By default only where there is a
    // screen to hear it with: not on the offscreen platform the tests use.
    void setAudible(bool audible) { m_audible = audible; }
    bool isAudible() const;

    // Writes the sounds the Mac ships with (a short AIFF each) under the
    // root, where they are missing.
    static void installSystemSounds(const SimPlaces& places);
    // A short AIFF sound: a falling rustle, 16-bit mono at 22050 Hz.
    static QByteArray makeAiff(double seconds);

private:
    void playAudibly(const QString& hostPath);

    const SimPlaces& m_places;
    int m_beeps = 0;
    QStringList m_played;
    QStringList m_requested;
    std::optional<bool> m_audible;
};
