#ifndef DISASSEMBLYTEXT_H
#define DISASSEMBLYTEXT_H

#include "disassemblylistmodel.h"

#include <QByteArray>
#include <QList>
#include <QPair>

#include <atomic>
#include <functional>
#include <vector>

// The texts of a disassembly list's rows, for the copy and the export: as the
// list shows them, with or without annotations, or as a listing that reads as
// objdump's (see DisassemblyListModel::TextForm), formatted by several threads
// a piece of rows at a time.
class DisassemblyText : private DisassemblyRowWords
{
public:
    explicit DisassemblyText(const DisassemblyListModel& list) : model(list) {}

    // See DisassemblyListModel::rowsText and writeText.
    QByteArray rowsText(const QList<QPair<int, int>>& ranges, int threads, bool withAnnotations) const;
    bool writeText(const QList<QPair<int, int>>& ranges, DisassemblyListModel::TextForm form, int threads,
                   const std::function<bool(const QByteArray&)>& write, std::atomic<qint64>* rowsDone,
                   const std::atomic<bool>* cancel) const;

private:
    using TextForm = DisassemblyListModel::TextForm;

    // The rows of the ranges, bounded to the list, in pieces of at most
    // rowsPerPiece rows.
    std::vector<QList<QPair<int, int>>> pieces(const QList<QPair<int, int>>& ranges, int rowsPerPiece) const;
    QByteArray _linesOf(const QList<QPair<int, int>>& ranges, bool withAnnotations) const;
    QByteArray _listingOf(const QList<QPair<int, int>>& ranges, int byteColumn) const;

    const DisassemblyListModel& model;
};

#endif // DISASSEMBLYTEXT_H
