#pragma once

#include <QObject>
#include <QStringList>

// Whether the assistant's dock icon is hidden; every change is signalled.
class DockIcon : public QObject
{
    Q_OBJECT
public:
    explicit DockIcon(bool hidden) : m_hidden(hidden) {}
    QStringList calls;

    void change(bool hide)
    {
        if (hide == m_hidden)
            return;
        m_hidden = hide;
        emit dockHideChange(hide);
    }

public slots:
    bool getDockHideStatus()
    {
        calls << QStringLiteral("getDockHideStatus");
        return m_hidden;
    }
    bool setDockHideStatus(bool hide)
    {
        calls << QStringLiteral("setDockHideStatus ") + (hide ? "true" : "false");
        change(hide);
        return true;
    }

signals:
    void dockHideChange(bool hide);

private:
    bool m_hidden;
};

// Steering of the peer: the hidden state changed elsewhere, and the calls.
class DockIconControl : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "local.dockicon.Control")
public:
    explicit DockIconControl(DockIcon *icon) : m_icon(icon) {}

public slots:
    void SetHidden(bool hide) { m_icon->change(hide); }
    QStringList Calls() const { return m_icon->calls; }

private:
    DockIcon *m_icon;
};
