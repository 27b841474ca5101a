// Stand-in for the desktop's privacy-consent dialog program
// "ovd-license-dialog": records its arguments, as a JSON array, in the file
// named by TZ_LICENSE_DIALOG_RECORD and exits with TZ_LICENSE_DIALOG_EXIT
// (a number, default 0; "crash" makes it die of a signal). A test puts its
// folder first on PATH.
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QJsonArray arguments;
    for (const QString &argument : app.arguments().mid(1))
        arguments.append(argument);
    const QString record = qEnvironmentVariable("TZ_LICENSE_DIALOG_RECORD");
    if (!record.isEmpty()) {
        QFile file(record);
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(arguments).toJson()) < 0) {
            std::fprintf(stderr, "ovd-license-dialog stand-in: cannot write %s\n", qPrintable(record));
            return 2;
        }
    }
    const QString exit = qEnvironmentVariable("TZ_LICENSE_DIALOG_EXIT", QStringLiteral("0"));
    if (exit == QLatin1String("crash")) {
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
    }
    return exit.toInt();
}
