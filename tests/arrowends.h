#ifndef ARROWENDS_H
#define ARROWENDS_H

#include "jumparrows.h"

// How the tables of expected arrows write an arrow's end.
inline const char* endName(ArrowEnd end)
{
    switch (end) {
    case ArrowEnd::AtRow: return "row";
    case ArrowEnd::TopEdge: return "top";
    case ArrowEnd::BottomEdge: return "bottom";
    }
    return "";
}

#endif // ARROWENDS_H
