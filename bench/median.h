/*
 * Sorts its own copy of the values to find their middle.
 */
#ifndef MEDIAN_H
#define MEDIAN_H

#include <QList>

#include <algorithm>

inline double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    // Four values average indexes 1 and 2.
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

#endif // MEDIAN_H
