#pragma once

#include <QList>
#include <QSignalSpy>
#include <QVariant>

namespace krv::test {

// The first argument of every emission a spy recorded, in order: compares a whole sequence of progress
// values or enable flags in one go.
template<typename T>
QList<T> firstArguments(const QSignalSpy& spy)
{
    QList<T> values;
    for (const QList<QVariant>& call : spy)
        values.append(call.at(0).value<T>());
    return values;
}

inline QList<int> ints(const QSignalSpy& spy)
{
    return firstArguments<int>(spy);
}

inline QList<bool> flags(const QSignalSpy& spy)
{
    return firstArguments<bool>(spy);
}

} // namespace krv::test
