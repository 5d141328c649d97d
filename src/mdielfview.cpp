#include "mdielfview.h"

#include "elfdata.h"
#include "elffile.h"
#include "functions.h"
#include "projectelf.h"

#include <QPainter>
#include <QScrollArea>

namespace {

const int boxLeft = 50;
const int boxWidth = 300;
const int boxHeight = 50;
const int surfaceWidth = 1000;
const int surfaceMinimumHeight = 500;

} // namespace

RenderArea::RenderArea(QWidget* parent)
    : QWidget(parent)
{
    setBackgroundRole(QPalette::Base);
    setMinimumSize(surfaceWidth, surfaceMinimumHeight);
}

RenderArea::~RenderArea() = default;

void RenderArea::setElfData(ElfData* model)
{
    elfData = model;
    // The header box and one box per program header stand in one column; the
    // surface grows with it so that the scroll area reaches the last box, whose
    // lower outline lies on the row just below its 50 rows.
    const int boxes = 1 + int(elfData->getProgramHeaders()->size());
    // With 13 program headers there are 14 boxes and the height is 14 * 50 + 1 = 701; with 8 or
    // fewer the result is at most 451, so the minimum of 500 holds.
    setMinimumSize(surfaceWidth, qMax(surfaceMinimumHeight, boxes * boxHeight + 1));
    resize(minimumSize());
}

void RenderArea::defineRect(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QColor(Qt::black));
}

void RenderArea::paintEvent(QPaintEvent*)
{
    if (!elfData)
        return;
    QPainter painter(this);
    _drawBox(&painter, 0);
    painter.drawText(70, 30, QStringLiteral("ELF Header"));
    painter.drawText(360, 20, QStringLiteral("Offset: 0x0 bytes"));
    painter.drawText(360, 40, QStringLiteral("Size: ") + QString::number(elfData->getSizeofElf_Ehdr()) +
                                  QStringLiteral(" bytes"));

    int y = 70;
    size_t index = 0;
    for (elfProgram* program : *elfData->getProgramHeaders()) {
        const ElfFile* file = elfData->file();
        const QString type = elfData->mapProgramType(file ? file->programType(index++) : PT_NULL);
        _drawBox(&painter, y - 20);
        painter.drawText(70, y + 10, QStringLiteral("Prog Header: ") + type);
        painter.drawText(360, y, QStringLiteral("Offset: 0x") + QString::fromLatin1(program->p_offset.toHex()) +
                                     QStringLiteral(" bytes"));
        painter.drawText(360, y + 20, QStringLiteral("Size: 0x") + QString::fromLatin1(program->p_filesz.toHex()) +
                                          QStringLiteral(" bytes"));
        y += boxHeight;
    }
}

// Boxes are drawn with the outline settings, texts with the widget's own.
void RenderArea::_drawBox(QPainter* painter, int top)
{
    painter->save();
    defineRect(painter);
    painter->drawRect(boxLeft, top, boxWidth, boxHeight);
    painter->restore();
}

MdiElfView::MdiElfView(ProjectElf* project)
    : QMdiSubWindow(nullptr)
{
    setWindowTitle(QStringLiteral("Logical view"));
    elfData = project->getElfData();
    scrollArea = new QScrollArea;
    scrollArea->setWidgetResizable(false);
    renderArea = new RenderArea;
    renderArea->setElfData(elfData);
    scrollArea->setFixedSize(surfaceWidth, surfaceMinimumHeight);
    scrollArea->setWidget(renderArea);
    setWidget(scrollArea);
}

MdiElfView::~MdiElfView()
{
    // The render area goes first: its destructor detaches it from the scroll area, which would
    // otherwise delete it as its child and leave this pointer dangling for a second delete.
    delete renderArea;
    delete scrollArea;
}
