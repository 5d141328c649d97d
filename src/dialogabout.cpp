#include "dialogabout.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtGlobal>

DialogAbout::DialogAbout()
    : QDialog(nullptr, Qt::WindowFlags())
{
    setWindowTitle(QStringLiteral("About Quarnel"));

    QVBoxLayout* layout = new QVBoxLayout();
    _addTitle(layout);
    _addInformation(layout);
    _addCloseButton(layout);
    layout->addStretch(0);
    // The labels and the button have no parent until this call; installing the layout makes them
    // children of the dialog, which then deletes them.
    setLayout(layout);
}

DialogAbout::~DialogAbout() = default;

void DialogAbout::_addTitle(QVBoxLayout* layout)
{
    QLabel* title = new QLabel(QStringLiteral("Quarnel 0.1.1"));
    QFont font;
    font.setPointSize(15);
    font.setWeight(QFont::Bold);
    title->setFont(font);
    layout->addWidget(title);
}

// The licence line is there because the GNU opcodes library the tool links
// is itself under the GPL.
void DialogAbout::_addInformation(QVBoxLayout* layout)
{
    static const char* const lines[] = {
        ("Based on Qt " QT_VERSION_STR),
        "Quarnel developers",
        "Licensed under GPL-3.0-or-later",
        "See the project's page for more information.",
    };
    for (const char* line : lines)
        layout->addWidget(new QLabel(QString::fromLatin1(line)));
}

void DialogAbout::_addCloseButton(QVBoxLayout* layout)
{
    QPushButton* close = new QPushButton(QStringLiteral("Close"));
    close->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // SLOT() turns its argument into text, so the local variable named close does not get in the
    // way of the slot.
    connect(close, SIGNAL(clicked()), this, SLOT(close()));

    QHBoxLayout* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(close, 0, Qt::AlignRight);
    layout->addLayout(row);
}
