#pragma once

#include <QString>

// The system's sounds.
class Sound {
public:
    virtual ~Sound() = default;

    // The sound file the file manager plays when it empties the Trash, as the
    // Mac spells its path.
    static QString emptyTrashSoundPath()
    {
        return QStringLiteral("/System/Library/Components/CoreAudio.component/Contents/SharedSupport/SystemSounds/"
                              "finder/empty trash.aif");
    }

    // The alert sound.
    virtual void beep() = 0;
    // Plays a sound file (a path as the Mac spells it, or a real one); false
    // when the file cannot be loaded, and then nothing plays.
    virtual bool playFile(const QString& path) = 0;
};
