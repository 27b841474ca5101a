#pragma once

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

// The guide texts "guide.json": {"message": [{"title": ..., "value": [...]}, ...]}.
namespace GuideFile {

using Groups = QVector<QPair<QString, QVector<QString>>>;

// The groups in file order; none for a document that is not JSON or has no
// "message". A title or an example that is no string reads as empty.
Groups parse(const QByteArray &json);

} // namespace GuideFile
