#include "demanglednames.h"

#include "shownnames.h"

#include <QAction>
#include <QCoreApplication>
#include <QPointer>
#include <QSettings>
#include <QWidget>

namespace {

const char* const settingKey = "view/demangledNames";

} // namespace

DemangledNames::DemangledNames(QObject* parent) : QObject(parent)
{
    setDemangledNamesShown(QSettings().value(QLatin1String(settingKey), true).toBool());
}

// Owned by the application, so that it goes with it.
DemangledNames* DemangledNames::choice()
{
    static QPointer<DemangledNames> only;
    if (!only)
        only = new DemangledNames(QCoreApplication::instance());
    return only;
}

QAction* DemangledNames::addEntryTo(QWidget* widget)
{
    auto* entry = new QAction(QStringLiteral("Demangled names"), widget);
    entry->setCheckable(true);
    entry->setChecked(shown());
    connect(entry, &QAction::toggled, this, &DemangledNames::setShown);
    connect(this, &DemangledNames::changed, entry, &QAction::setChecked);
    widget->addAction(entry);
    return entry;
}

bool DemangledNames::shown() const
{
    return demangledNamesShown();
}

void DemangledNames::setShown(bool shown)
{
    if (shown == demangledNamesShown())
        return;
    setDemangledNamesShown(shown);
    QSettings().setValue(QLatin1String(settingKey), shown);
    emit changed(shown);
}
