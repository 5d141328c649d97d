#include "mdielfhandler.h"

#include "centralwidget.h"
#include "elfdata.h"
#include "mainwindow.h"
#include "mdielf.h"
#include "mdielfdisassembled.h"
#include "mdielfview.h"

MdiElfHandler::MdiElfHandler(CentralWidget* mdiArea, ProjectElf* openProject)
    : area(mdiArea), project(openProject)
{
    mdiElf = new MdiElf(project);
    mdiElfView = new MdiElfView(project);
    mdiElfDisassembled = new MdiElfDisassembled(project);
    QObject::connect(mdiElf, SIGNAL(showInDisassembly(quint32, uint64_t)), mdiElfDisassembled,
                     SLOT(showAddress(quint32, uint64_t)));
    QObject::connect(mdiElf, &MdiElf::referencesRequested, mdiElfDisassembled,
                     &MdiElfDisassembled::showReferencesOfSymbol);
    QObject::connect(mdiElf, &MdiElf::rangeReferencesRequested, mdiElfDisassembled,
                     [disassembled = mdiElfDisassembled](quint64 address, quint64 size, quint32 section,
                                                         const QString& name) {
                         disassembled->showReferences(ReferenceTarget{address, size, section, name});
                     });
    QObject::connect(mdiElfDisassembled, &MdiElfDisassembled::bytesRequested, mdiElf, &MdiElf::showCodeBytes);
    // Followed to data: its bytes, or what the bar says of an address without them.
    QObject::connect(mdiElfDisassembled, &MdiElfDisassembled::dataFollowed, mdiElf, [this](quint64 address) {
        const QString why = mdiElf->showAddressBytes(address);
        if (!why.isEmpty())
            mdiElfDisassembled->explainTarget(why);
    });
    QObject::connect(mdiElfDisassembled, &MdiElfDisassembled::absoluteFollowed, mdiElf, [this](quint64 address) {
        QString why;
        if (mdiElf->showDataBytes(address, &why) && !why.isEmpty())
            mdiElfDisassembled->explainTarget(why);
    });
}

// The windows go while the model is still there, each stopping the work it
// runs aside over it.
MdiElfHandler::~MdiElfHandler()
{
    delete mdiElf;
    delete mdiElfDisassembled;
    delete mdiElfView;
}

// Added in this order, the tabs read "Disassembly", "Hex dump", "Logical view";
// the inspection window is filled once it is in the area.
void MdiElfHandler::showMdiSubWindow()
{
    area->addSubWindow(mdiElfDisassembled);
    mdiElfDisassembled->show();
    area->addSubWindow(mdiElf);
    mdiElf->show();
    area->addSubWindow(mdiElfView);
    mdiElfView->show();
    if (auto* main = qobject_cast<MainWindow*>(area->window())) {
        QObject::connect(mdiElfDisassembled, SIGNAL(placeDescribed(QString)), main, SLOT(describePlace(QString)));
        QObject::connect(mdiElf, SIGNAL(placeDescribed(QString)), main, SLOT(describePlace(QString)));
    }
    area->setActiveSubWindow(mdiElf);
    mdiElf->addBinaryCodeElf();
}
