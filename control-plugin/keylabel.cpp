/*
 * Turns one key name into the caption of a key cap and paints it through the widget style's
 * push-button drawing. The constructor settles the caption and the width it needs; paintEvent()
 * afterwards only reads it, so a cap for another key is a new KeyLabel.
 */
#include "keylabel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionButton>

const QMap<QString, QString> &keyDisplayMap()
{
    // Built on the first call and shared from then on.
    static const QMap<QString, QString> map {
        {"exclam", "!"},        {"at", "@"},           {"numbersign", "#"},    {"dollar", "$"},
        {"percent", "%"},       {"asciicircum", "^"},  {"ampersand", "&"},     {"asterisk", "*"},
        {"parenleft", "("},     {"parenright", ")"},   {"underscore", "_"},    {"plus", "+"},
        {"braceleft", "{"},     {"braceright", "}"},   {"Up", "\u2191"},       {"Left", "\u2190"},
        {"Down", "\u2193"},     {"Right", "\u2192"},   {"Control", "Ctrl"},    {"Super_R", "Super"},
        {"bar", "|"},           {"colon", ":"},        {"quotedbl", "\""},     {"less", "<"},
        {"greater", ">"},       {"question", "?"},     {"minus", "-"},         {"equal", "="},
        {"bracketleft", "["},   {"bracketright", "]"}, {"backslash", "\\"},    {"semicolon", ";"},
        {"apostrophe", "'"},    {"comma", ","},        {"period", "."},        {"slash", "/"},
        {"asciitilde", "~"},    {"grave", "`"},        {"Super_L", "Super"},
    };
    return map;
}

KeyLabel::KeyLabel(const QString &text, QWidget *parent)
    : QWidget(parent)
{
    // value() gives an empty string for a name the map lacks, so "F5" is shown as it stands while
    // "Control" becomes "Ctrl". An empty name is caught first and shown as the translated "None".
    const QString shown = keyDisplayMap().value(text);
    m_text = text.isEmpty() ? tr("None") : (shown.isEmpty() ? text : shown);
    setMinimumWidth(QFontMetrics(QApplication::font()).horizontalAdvance(m_text) + 18);
}

void KeyLabel::setEnter(bool enter)
{
    m_isEnter = enter;
    update();
}

void KeyLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = rect();
    option.text = m_text;
    // Replaces the state that initFrom() copied from the widget, so hover, focus or a disabled row
    // don't alter the cap.
    option.state = QStyle::State_None;
    QPalette palette = option.palette;
    // The edge roles take the base colour and the shadow becomes transparent, which flattens the
    // bevel in styles that draw it from these roles.
    palette.setBrush(QPalette::Light, palette.brush(QPalette::Base));
    palette.setBrush(QPalette::Dark, palette.brush(QPalette::Base));
    palette.setBrush(QPalette::ButtonText, palette.brush(QPalette::Highlight));
    palette.setBrush(QPalette::Shadow, QBrush(Qt::transparent));
    option.palette = palette;
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
}
