#pragma once

#include <QtGlobal>

#include <functional>

// One event as a key-down tap sees it.
struct KeyEvent {
    static constexpr quint32 keyDown = 10;
    // The tap was switched off because its callback took too long, or by
    // user input; the two highest event type numbers.
    static constexpr quint32 tapDisabledByTimeout = 0xFFFFFFFEu;
    static constexpr quint32 tapDisabledByUserInput = 0xFFFFFFFFu;

    // Modifier bits of the flags.
    static constexpr quint64 capsLockFlag = 0x10000;
    static constexpr quint64 shiftFlag = 0x20000;
    static constexpr quint64 controlFlag = 0x40000;
    static constexpr quint64 optionFlag = 0x80000;
    static constexpr quint64 commandFlag = 0x100000;
    static constexpr quint64 numericPadFlag = 0x200000;
    static constexpr quint64 functionFlag = 0x800000;

    quint32 type = keyDown;
    qint64 keyCode = 0; // the keyboard key-code field
    qint64 autorepeat = 0; // the autorepeat field, not 0 for a held key
    quint64 flags = 0;
};

// Active filters of the key-down events of the user's login session.
class KeyTap {
public:
    // Runs on the tap's thread; true swallows the event, false passes it on
    // unchanged.
    using Callback = std::function<bool(const KeyEvent& event)>;

    virtual ~KeyTap() = default;

    // A tap at the head of the session's stream; 0 when it cannot be made.
    virtual quint64 createKeyDownTap(Callback callback) = 0;
    virtual void enableTap(quint64 port, bool enabled) = 0;
    // Serves the tap from the calling thread's run loop; returns only once
    // the tap is invalidated.
    virtual void runTap(quint64 port) = 0;
    virtual void invalidateTap(quint64 port) = 0;
};
