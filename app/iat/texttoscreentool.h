#pragma once

#include <QString>

class AssistantFcitxInterface;
class AtspiDesktop;
class WaylandCopySelection;

// Puts the text of a finished dictation into the application that has the
// keyboard focus: over the accessibility bus when the listener holds the
// focused editable text, else through the input method's commit, else
// through the clipboard and Shift+Insert. Starts the accessibility-bus
// listener's thread and owns the Wayland selection reader.
class TextToScreenTool
{
public:
    TextToScreenTool();
    ~TextToScreenTool();
    TextToScreenTool(const TextToScreenTool &) = delete;
    TextToScreenTool &operator=(const TextToScreenTool &) = delete;

    // status 0 begin (pasted at once on the fallback), 1 replace (held back
    // on the fallback), 2 finish (puts out what was held back); type is not used.
    void insertText(int type, const QString &text, const int &status, const bool &isLast);
    // The dictation stopped: nothing held back is put out later.
    void clearText();

private:
    void fcitxInsertText(int type, const QString &text, const int &status, const bool &isLast);
    // Replaces the clipboard's text and sends Shift+Insert; false (logged,
    // the clipboard untouched) without an X display.
    static bool pasteThroughClipboard(const QString &text);

    AtspiDesktop *m_atspiDesktop;
    QString m_lastText;
    AssistantFcitxInterface *m_fcitxInterface;
    WaylandCopySelection *m_waylandSelection;
};
