// Linked into every test program: the settings of the windows a test makes go
// to a directory of the test's own, never to the user's. It is a new empty
// directory for each run, removed at its end, unless QUARNEL_TEST_SETTINGS
// names one that two runs share (a window left by one and met by the next).

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

namespace {

void keepSettingsInTestDirectory()
{
    static QTemporaryDir temporary;
    const QString shared = qEnvironmentVariable("QUARNEL_TEST_SETTINGS");
    const QString directory = shared.isEmpty() ? temporary.path() : shared;
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, directory);
        QSettings::setPath(format, QSettings::SystemScope, directory);
    }
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(keepSettingsInTestDirectory)
