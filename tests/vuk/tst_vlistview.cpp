// The toolkit's list view: rows the item spacing apart, the last one without
// a gap below it.
#include <QApplication>
#include <QStandardItemModel>
#include <QtTest>

#include "vlistview.h"

class TestVListView : public QObject
{
    Q_OBJECT
private slots:
    void itemSpacing_data();
    void itemSpacing();
};

void TestVListView::itemSpacing_data()
{
    QTest::addColumn<int>("spacing"); // -1: the default
    QTest::addColumn<int>("gap");
    QTest::newRow("default") << -1 << 10;
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("six") << 6 << 6;
    QTest::newRow("negative is none") << -5 << 0;
}

void TestVListView::itemSpacing()
{
    QFETCH(int, spacing);
    QFETCH(int, gap);
    VListView view;
    QStandardItemModel model;
    for (const char *name : {"a", "b", "c"})
        model.appendRow(new QStandardItem(QString::fromLatin1(name)));
    view.setModel(&model);
    if (spacing != -1)
        view.setItemSpacing(spacing);
    QCOMPARE(view.itemSpacing(), gap);
    view.resize(200, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();

    const QRect first = view.visualRect(model.index(0, 0));
    const QRect second = view.visualRect(model.index(1, 0));
    const QRect last = view.visualRect(model.index(2, 0));
    QCOMPARE(second.top(), first.bottom() + 1);
    // Every row but the last carries the gap below its content.
    QCOMPARE(first.height(), last.height() + gap);
    QCOMPARE(second.height(), first.height());
}

QTEST_MAIN(TestVListView)
#include "tst_vlistview.moc"
