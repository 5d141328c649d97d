/*
 * Keeps two stacks of places: visit() pushes onto one and empties the other, while back() and
 * forward() run _step() with them swapped.
 */
#include "navigationhistory.h"

void NavigationHistory::visit(const Place& from, const Place& to)
{
    if (!from.isValid() || from == to)
        return;
    // Equality ignores topOffset, so a repeated place is still overwritten to keep its newest
    // screen position.
    if (backList.isEmpty() || backList.last() != from)
        backList.append(from);
    else
        backList.last() = from;
    forwardList.clear();
}

std::optional<Place> NavigationHistory::_step(QList<Place>& from, QList<Place>& to, const Place& current)
{
    // A place equal to where the list is would be a step that shows nothing.
    while (!from.isEmpty() && from.last() == current)
        from.removeLast();
    if (from.isEmpty())
        return std::nullopt;
    // A failed step never gets here to store current. With backList [A, B] at B, A is returned and
    // B goes to forwardList.
    if (current.isValid() && (to.isEmpty() || to.last() != current))
        to.append(current);
    return from.takeLast();
}

std::optional<Place> NavigationHistory::back(const Place& current)
{
    return _step(backList, forwardList, current);
}

std::optional<Place> NavigationHistory::forward(const Place& current)
{
    return _step(forwardList, backList, current);
}

void NavigationHistory::clear()
{
    backList.clear();
    forwardList.clear();
}
