#pragma once

#include <QObject>
#include <QString>

#include <memory>

// Reads the primary selection of a Wayland session through the compositor's
// data-control protocol: on each new primary-selection offer its "text/plain"
// data is read through a pipe, on a reader thread with a deadline and a size
// cap (at most 16 at once; a later offer waits for a free one), and kept in
// one process-wide text: the newest offer's, an older read that ends later is
// dropped. Without a compositor it stays idle and the text stays null.
class WaylandCopySelection : public QObject
{
    Q_OBJECT
public:
    static const int kReadTimeoutMs = 3000;
    static const int kMaxSelectionBytes = 4 * 1024 * 1024;

    explicit WaylandCopySelection(QObject *parent = nullptr);
    ~WaylandCopySelection() override;

    // The text of the newest offer's read; null before the first and while
    // that read is under way.
    static QString lastSelectedText();

    // Seams for tests: the read's deadline and size cap (before the first offer).
    void setReadLimits(int timeoutMs, int maxBytes);
    // Whether the compositor gave a data-control device for the seat.
    bool hasDataDevice() const;

signals:
    // Declared for listeners; the text is published through lastSelectedText.
    void copySelectContext(const QString &text);

private:
    class Client;
    std::unique_ptr<Client> m_client;
};
