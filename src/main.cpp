#include "mainwindow.h"
#include "sessionsettings.h"

#include <QApplication>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

// Installs the catalogue of the first interface language that has one; when none
// loads, the texts stay as they are written in the code.
static void installTranslation(QApplication& app, QTranslator& translator,
                               const QStringList& uiLanguages)
{
    for (const QString& language : uiLanguages) {
        const QString baseName = QStringLiteral("Quarnel") + QLocale(language).name();
        if (translator.load(QStringLiteral(":/i18n/") + baseName)) {
            app.installTranslator(&translator);
            return;
        }
    }
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Lets the desktop tie the window to its desktop entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quarnel.Quarnel"));
    SessionSettings::startSession();
    QTranslator translator;
    const QStringList uiLanguages = QLocale::system().uiLanguages();
    installTranslation(app, translator, uiLanguages);

    MainWindow window;
    window.show();
    return app.exec();
}
