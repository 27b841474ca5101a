#pragma once

// The desktop toolkit's system sound effects.
class VSoundEffect
{
public:
    enum SystemSoundEffect {
        ErrorSound = 14,
    };

    // Starts the effect on the default output device and returns at once;
    // false when the effect is unknown or no output device can play it. The
    // calling thread's event loop releases the output when it has played.
    static bool playSystemSoundEffect(int effect);
    // Stops and destroys the effects still playing that were started on
    // the calling thread.
    static void stopAll();
};
