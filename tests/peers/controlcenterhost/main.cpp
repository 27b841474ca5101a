// controlcenter-host [--modules DIR] [--no-frame] STEP...
//
// Loads the control-centre module found in DIR (the build's module folder
// by default) and runs the steps in order: preInitialize, initialize,
// active, deactive, reset, load=TEXT, report, show. Every frame call is
// printed as it happens ("call " and the host's record); "report" prints
// one JSON line: the module's name and display name, the rows of the last
// pushed list with its current row, and how many language changes the
// application saw (one per installed, non-empty catalog). "show" keeps the
// window open until it is closed. Exits 1 when no module loads.
#include "controlcenterhost.h"
#include "moduleinterface.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListView>

#include <cstdio>

namespace {

void print(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class LanguageChanges : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == qApp && event->type() == QEvent::LanguageChange)
            ++count;
        return false;
    }
};

QJsonObject report(const ControlCenterHost &host, const LanguageChanges &changes)
{
    QJsonObject out {{"name", host.module()->name()},
                     {"displayName", host.module()->displayName()},
                     {"languageChanges", changes.count}};
    const QList<QWidget *> pushed = host.pushedWidgets();
    for (int i = pushed.size() - 1; i >= 0; --i) {
        auto *list = pushed[i]->findChild<QListView *>();
        if (!list)
            continue;
        QJsonArray rows;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            rows << list->model()->index(row, 0).data().toString();
        out.insert("rows", rows);
        out.insert("currentRow", list->currentIndex().row());
        break;
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    LanguageChanges changes;
    app.installEventFilter(&changes);

    QStringList args = app.arguments().mid(1);
    QString folder = QStringLiteral(TZ_CONTROL_MODULE_DIR);
    bool frame = true;
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--modules") && !args.isEmpty())
            folder = args.takeFirst();
        else if (option == QLatin1String("--no-frame"))
            frame = false;
        else {
            std::fprintf(stderr, "controlcenter-host: unknown option %s\n", qPrintable(option));
            return 2;
        }
    }

    ControlCenterHost host;
    QObject::connect(&host, &ControlCenterHost::called, [](const QString &call) { print("call " + call.toUtf8()); });
    if (!host.loadModule(folder)) {
        std::fprintf(stderr, "controlcenter-host: %s\n", qPrintable(host.error()));
        return 1;
    }
    if (frame)
        host.attachFrame();
    vccV20::ModuleInterface *module = host.module();
    for (const QString &step : qAsConst(args)) {
        if (step == QLatin1String("preInitialize"))
            module->preInitialize(false, vccV20::FrameProxyInterface::Normal);
        else if (step == QLatin1String("initialize"))
            module->initialize();
        else if (step == QLatin1String("active"))
            module->active();
        else if (step == QLatin1String("deactive"))
            module->deactive();
        else if (step == QLatin1String("reset"))
            module->reset();
        else if (step.startsWith(QLatin1String("load=")))
            print("load " + QByteArray::number(module->load(step.mid(5))));
        else if (step == QLatin1String("report"))
            print("report " + QJsonDocument(report(host, changes)).toJson(QJsonDocument::Compact));
        else if (step == QLatin1String("show")) {
            host.show();
            app.exec();
        } else {
            std::fprintf(stderr, "controlcenter-host: unknown step %s\n", qPrintable(step));
            return 2;
        }
    }
    return 0;
}
