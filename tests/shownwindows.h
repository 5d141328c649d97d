#ifndef SHOWNWINDOWS_H
#define SHOWNWINDOWS_H

// A compiled fixture's three windows in a shown area, built by the project
// handler as an open builds them, for the tests that drive them together.

#include "centralwidget.h"
#include "mdielf.h"
#include "mdielfdisassembled.h"
#include "mdielfhandler.h"
#include "openedelf.h"
#include "testsupport.h"

#include <QFile>
#include <QMdiSubWindow>
#include <QSize>

class ShownWindows
{
public:
    // The area takes areaSize before it is shown, when one is given.
    explicit ShownWindows(const QString& name, const QSize& areaSize = QSize())
    {
        if (areaSize.isValid())
            area.resize(areaSize);
        area.show();
        QFile file(fixturePath(name));
        if (opened.open(file) != OpenedElf::Opened)
            return;
        handler = new MdiElfHandler(&area, opened.getProjectElf());
        handler->showMdiSubWindow();
        for (QMdiSubWindow* window : area.subWindowList()) {
            if (!inspection)
                inspection = qobject_cast<MdiElf*>(window);
            if (!disassembly)
                disassembly = qobject_cast<MdiElfDisassembled*>(window);
        }
    }

    ~ShownWindows()
    {
        opened.close([this] { delete handler; });
    }

    ShownWindows(const ShownWindows&) = delete;
    ShownWindows& operator=(const ShownWindows&) = delete;

    CentralWidget area{nullptr};
    MdiElf* inspection = nullptr;
    MdiElfDisassembled* disassembly = nullptr;

private:
    OpenedElf opened;
    MdiElfHandler* handler = nullptr;
};

#endif // SHOWNWINDOWS_H
