#ifndef TESTSHARD_H
#define TESTSHARD_H

// A test program declared with SHARDS N (tests/CMakeLists.txt) runs as N CTest
// entries side by side, the K-th with QUARNEL_TEST_SHARD=K/N: each runs every
// N-th row of the program's test functions, counted in the order of the whole
// run, so that together they run every row once and their times stay near a
// share of the whole. Run without the variable, the program runs every row.
// The test class's init() skips the rows of the other entries:
//
//     void init()
//     {
//         if (rowOfAnotherShard())
//             QSKIP("run by another CTest entry of this program");
//     }

#include <QByteArray>
#include <QtGlobal>

#include <utility>

// Whether the row about to run belongs to another entry; each call counts a row.
inline bool rowOfAnotherShard()
{
    static const std::pair<int, int> shard = [] {
        const QByteArray value = qgetenv("QUARNEL_TEST_SHARD");
        if (value.isEmpty())
            return std::pair<int, int>(0, 1);
        const QList<QByteArray> parts = value.split('/');
        bool indexRead = false;
        bool countRead = false;
        const int index = parts.value(0).toInt(&indexRead);
        const int count = parts.value(1).toInt(&countRead);
        // A wrong value would run no row, or every row, and pass unnoticed.
        if (parts.size() != 2 || !indexRead || !countRead || index < 1 || index > count)
            qFatal("QUARNEL_TEST_SHARD must read K/N with 1 <= K <= N, not \"%s\"", value.constData());
        return std::pair<int, int>(index - 1, count);
    }();
    static int row = 0;
    return row++ % shard.second != shard.first;
}

#endif // TESTSHARD_H
