#pragma once

#include <QThread>

// Plays the prompt tone before a recording, on a thread of its own while the
// caller waits, and the desktop's error sound.
class DingPlayer : public QThread
{
    Q_OBJECT
public:
    static DingPlayer *getInstance();
    // Ends the tone's thread, destroys it and stops the error sounds still
    // playing, once the event loop has ended (as AudioPlayerStream's).
    static void destroyInstance();

    // Returns when the tone has played.
    bool playDing();
    static void playErrorSound();

protected:
    void run() override;

private:
    DingPlayer();
    ~DingPlayer() override;
};
