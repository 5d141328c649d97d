#ifndef DEMANGLEDNAMES_H
#define DEMANGLEDNAMES_H

#include <QObject>

class QAction;
class QWidget;

// The "Demangled names" choice, a checkable entry of the context menus of the
// lists that show symbol names: on at first, remembered in the settings
// (view/demangledNames) from one run to the next. Every entry shows the one
// choice; a window repaints its names on changed().
class DemangledNames : public QObject
{
    Q_OBJECT
public:
    // The program's one choice, read from the settings when first asked for.
    static DemangledNames* choice();

    // Adds a checkable "Demangled names" entry to the widget's context menu
    // (its actions), kept in step with the choice; the entry toggles it.
    QAction* addEntryTo(QWidget* widget);
    bool shown() const;
    void setShown(bool shown);

signals:
    void changed(bool shown);

private:
    explicit DemangledNames(QObject* parent);
};

#endif // DEMANGLEDNAMES_H
