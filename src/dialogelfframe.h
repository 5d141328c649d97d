#ifndef DIALOGELFFRAME_H
#define DIALOGELFFRAME_H

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QSize>
#include <QStringList>
#include <QVBoxLayout>

#include "functions.h"

// The frame every detail dialog shares: title, fixed size, one row of caption and
// value label per caption, and a right-aligned "Close" button that hides the
// dialog. The identification and header dialogs pack their grid tightly.
// Returns the value labels in row order; the dialog owns them through its layout.
inline QList<QLabel*> buildDetailFrame(QDialog* dialog, const QString& title, const QSize& size,
                                       const QStringList& captions, bool tightGrid)
{
    dialog->setWindowTitle(title);
    dialog->setFixedSize(size);

    auto* outer = new QVBoxLayout;
    auto* grid = new QGridLayout;
    if (tightGrid) {
        grid->setSpacing(0);
        grid->setContentsMargins(0, 0, 0, 0);
    }
    QList<QLabel*> values;
    for (int row = 0; row < captions.size(); ++row) {
        grid->addWidget(new QLabel(captions.at(row)), row, 0);
        values.append(new QLabel);
        grid->addWidget(values.last(), row, 1);
    }

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setAlignment(Qt::AlignRight);
    auto* close = new QPushButton(QStringLiteral("Close"));
    QObject::connect(close, SIGNAL(clicked()), dialog, SLOT(close()));
    buttonRow->addWidget(close);

    outer->addLayout(grid);
    outer->addLayout(buttonRow);
    dialog->setLayout(outer);
    return values;
}

// The value formats of the dialogs, for a field of value bytes (or one raw
// identification byte): "0x" and its digits, the digits alone, or a name
// followed by the hex form in parentheses.
inline QString hexValue(const QByteArray& field)
{
    return printHex(field.toHex());
}

inline QString bareValue(const QByteArray& field)
{
    return QString::fromLatin1(field.toHex());
}

inline QString namedValue(const QString& name, const QByteArray& field)
{
    return name + QStringLiteral(" (") + hexValue(field) + QStringLiteral(")");
}

#endif // DIALOGELFFRAME_H
