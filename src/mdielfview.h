#ifndef MDIELFVIEW_H
#define MDIELFVIEW_H

#include <QMdiSubWindow>
#include <QWidget>

class QPainter;
class QScrollArea;
class ElfData;
class ProjectElf;

// Paints the file header and the program headers as a column of boxes, each with
// its offset and size beside it.
class RenderArea : public QWidget
{
public:
    explicit RenderArea(QWidget* parent = nullptr);
    ~RenderArea() override;

    // Also makes the surface tall enough for every box.
    void setElfData(ElfData* model);
    void defineRect(QPainter* painter);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _drawBox(QPainter* painter, int top);

    ElfData* elfData = nullptr;
};

// The "Logical view" sub-window: the render area in a fixed-size scroll area.
class MdiElfView : public QMdiSubWindow
{
    Q_OBJECT
public:
    explicit MdiElfView(ProjectElf* project);
    ~MdiElfView() override;

private:
    ElfData* elfData;
    QScrollArea* scrollArea;
    RenderArea* renderArea;
};

#endif // MDIELFVIEW_H
